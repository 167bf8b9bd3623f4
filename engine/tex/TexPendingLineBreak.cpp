// Procedures of the core that are not built yet: each ends the run with a
// fatal error naming itself. They go as the real ones arrive.

#include "engine/tex/ZKTexCore.h"

namespace zkt {

void ZKTexCore::line_break(bool /*d*/) { notYetAvailable("line_break"); }
pointer ZKTexCore::finite_shrink(pointer /*p*/) { notYetAvailable("finite_shrink"); }
void ZKTexCore::try_break(int32_t /*pi*/, small_number /*break_type*/) { notYetAvailable("try_break"); }
void ZKTexCore::post_line_break(bool /*d*/) { notYetAvailable("post_line_break"); }
void ZKTexCore::clean_up_break_nodes() { notYetAvailable("clean_up_break_nodes"); }
scaled ZKTexCore::nodeWidthInDiscretionary(pointer, TS) { notYetAvailable("nodeWidthInDiscretionary"); }
void ZKTexCore::tryToHyphenateFollowingWord() { notYetAvailable("tryToHyphenateFollowingWord"); }
bool ZKTexCore::collectNativeWordLetters() { notYetAvailable("collectNativeWordLetters"); }
void ZKTexCore::hyphenateNativeWord() { notYetAvailable("hyphenateNativeWord"); }
void ZKTexCore::hyphenate() { notYetAvailable("hyphenate"); }
small_number ZKTexCore::reconstitute(small_number /*j*/, small_number /*n*/, halfword /*bchar*/, halfword /*hchar*/) { notYetAvailable("reconstitute"); }

} // namespace zkt
