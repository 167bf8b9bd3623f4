// Procedures of the core that are not built yet: each ends the run with a
// fatal error naming itself. They go as the real ones arrive.

#include "engine/tex/ZKTexCore.h"

namespace zkt {

small_number ZKTexCore::reconstitute(small_number /*j*/, small_number /*n*/, halfword /*bchar*/, halfword /*hchar*/) { notYetAvailable("reconstitute"); }

} // namespace zkt
