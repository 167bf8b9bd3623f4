// Procedures of the core that are not built yet: each ends the run with a
// fatal error naming itself. They go as the real ones arrive.

#include "engine/tex/ZKTexCore.h"

namespace zkt {

void ZKTexCore::store_fmt_file() { notYetAvailable("store_fmt_file"); }
bool ZKTexCore::load_fmt_file() { notYetAvailable("load_fmt_file"); }

} // namespace zkt
