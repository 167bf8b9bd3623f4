// Procedures of the core that are not built yet: each ends the run with a
// fatal error naming itself. They go as the real ones arrive.

#include "engine/tex/ZKTexCore.h"

namespace zkt {

void ZKTexCore::line_break(int32_t /*final_widow_penalty*/) { notYetAvailable("line_break"); }
pointer ZKTexCore::finite_shrink(pointer /*p*/) { notYetAvailable("finite_shrink"); }
void ZKTexCore::try_break(int32_t /*pi*/, small_number /*break_type*/) { notYetAvailable("try_break"); }
void ZKTexCore::post_line_break(int32_t /*final_widow_penalty*/) { notYetAvailable("post_line_break"); }
void ZKTexCore::hyphenate() { notYetAvailable("hyphenate"); }
small_number ZKTexCore::reconstitute(small_number /*j*/, small_number /*n*/, halfword /*bchar*/, halfword /*hchar*/) { notYetAvailable("reconstitute"); }
void ZKTexCore::new_hyph_exceptions() { notYetAvailable("new_hyph_exceptions"); }
int32_t ZKTexCore::new_trie_op(small_number /*d*/, small_number /*n*/, int32_t /*v*/) { notYetAvailable("new_trie_op"); }
int32_t ZKTexCore::trie_node(int32_t /*p*/) { notYetAvailable("trie_node"); }
int32_t ZKTexCore::compress_trie(int32_t /*p*/) { notYetAvailable("compress_trie"); }
void ZKTexCore::first_fit(int32_t /*p*/) { notYetAvailable("first_fit"); }
void ZKTexCore::trie_pack(int32_t /*p*/) { notYetAvailable("trie_pack"); }
void ZKTexCore::trie_fix(int32_t /*p*/) { notYetAvailable("trie_fix"); }
void ZKTexCore::new_patterns() { notYetAvailable("new_patterns"); }
void ZKTexCore::init_trie() { notYetAvailable("init_trie"); }

} // namespace zkt
