// Procedures of the core that are not built yet: each ends the run with a
// fatal error naming itself. They go as the real ones arrive.

#include "engine/tex/ZKTexCore.h"

namespace zkt {

int32_t ZKTexCore::read_font_info(pointer /*u*/, str_number /*nom*/, str_number /*aire*/, scaled /*s*/) { notYetAvailable("read_font_info"); }
void ZKTexCore::char_warning(int32_t /*f*/, int32_t /*c*/) { notYetAvailable("char_warning"); }
pointer ZKTexCore::new_character(int32_t /*f*/, int32_t /*c*/) { notYetAvailable("new_character"); }

void ZKTexCore::zktexGetWordMetrics(int32_t /*f*/, const std::u32string & /*word*/, scaled & /*width*/, scaled & /*depth*/, scaled & /*height*/) { notYetAvailable("zktexGetWordMetrics"); }

} // namespace zkt
