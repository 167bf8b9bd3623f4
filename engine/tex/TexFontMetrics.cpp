// Font metrics as the core sees them: every value comes from the font layer.
// Until fonts load, every font is the null font.

#include "engine/tex/ZKTexCore.h"

namespace zkt {

void ZKTexCore::printFontName(int32_t f) { print(f == null_font ? str(TS::nullfont) : str(TS::nullfont)); }
int32_t ZKTexCore::zktexGetFirstCharacter(int32_t) { return 1; }
int32_t ZKTexCore::zktexGetLastCharacter(int32_t) { return 0; }
bool ZKTexCore::zktexGetCharacterExists(int32_t, int32_t) { return false; }
scaled ZKTexCore::zktexGetCharacterWidth(int32_t, int32_t) { return 0; }
scaled ZKTexCore::zktexGetCharacterHeight(int32_t, int32_t) { return 0; }
scaled ZKTexCore::zktexGetCharacterDepth(int32_t, int32_t) { return 0; }
scaled ZKTexCore::zktexGetCharacterItalicCorrection(int32_t, int32_t) { return 0; }
scaled ZKTexCore::zktexGetFontParameter(int32_t, int32_t) { return 0; }
int32_t ZKTexCore::zktexGetHyphenChar(int32_t) { return '-'; }
int32_t ZKTexCore::zktexGetSkewChar(int32_t) { return -1; }

} // namespace zkt
