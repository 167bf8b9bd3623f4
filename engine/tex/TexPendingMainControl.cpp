// Procedures of the core that are not built yet: each ends the run with a
// fatal error naming itself. They go as the real ones arrive.

#include "engine/tex/ZKTexCore.h"

namespace zkt {

void ZKTexCore::new_font(small_number /*a*/) { notYetAvailable("new_font"); }
void ZKTexCore::assignFontDimension() { notYetAvailable("assignFontDimension"); }
void ZKTexCore::assignFontInteger() { notYetAvailable("assignFontInteger"); }
pointer ZKTexCore::textSpaceGlue(int32_t /*f*/) { notYetAvailable("textSpaceGlue"); }
int32_t ZKTexCore::loadLigKernInstruction(int32_t /*left*/) { notYetAvailable("loadLigKernInstruction"); }
scaled ZKTexCore::ligKernKernAmount(int32_t, int32_t, int32_t) { notYetAvailable("ligKernKernAmount"); }
int32_t ZKTexCore::ligKernPassOverCount(int32_t, int32_t, int32_t) { notYetAvailable("ligKernPassOverCount"); }
bool ZKTexCore::ligKernReplacesLeft(int32_t, int32_t, int32_t) { notYetAvailable("ligKernReplacesLeft"); }
bool ZKTexCore::ligKernReplacesRight(int32_t, int32_t, int32_t) { notYetAvailable("ligKernReplacesRight"); }
int32_t ZKTexCore::ligKernLigatureCharacter(int32_t, int32_t, int32_t) { notYetAvailable("ligKernLigatureCharacter"); }

} // namespace zkt
