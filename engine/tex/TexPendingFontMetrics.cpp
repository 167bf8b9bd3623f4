// Procedures of the core that are not built yet: each ends the run with a
// fatal error naming itself. They go as the real ones arrive.

#include "engine/tex/ZKTexCore.h"

namespace zkt {

int32_t ZKTexCore::read_font_info(pointer /*u*/, str_number /*nom*/, str_number /*aire*/, scaled /*s*/) { notYetAvailable("read_font_info"); }
void ZKTexCore::char_warning(int32_t /*f*/, int32_t /*c*/) { notYetAvailable("char_warning"); }
pointer ZKTexCore::new_character(int32_t /*f*/, int32_t /*c*/) { notYetAvailable("new_character"); }

} // namespace zkt

// Declared for main control.
namespace zkt {
int32_t ZKTexCore::zktexGetCharacterTag(int32_t, int32_t) { notYetAvailable("zktexGetCharacterTag"); }
int32_t ZKTexCore::zktexGetRightBoundaryCharacter(int32_t) { notYetAvailable("zktexGetRightBoundaryCharacter"); }
int32_t ZKTexCore::zktexGetFalseRightBoundaryCharacter(int32_t) { notYetAvailable("zktexGetFalseRightBoundaryCharacter"); }
bool ZKTexCore::shouldCollectWordsForFont(int32_t) { notYetAvailable("shouldCollectWordsForFont"); }
} // namespace zkt
