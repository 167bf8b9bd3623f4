// Procedures of the core that are not built yet: each ends the run with a
// fatal error naming itself. They go as the real ones arrive.

#include "engine/tex/ZKTexCore.h"

namespace zkt {

int32_t ZKTexCore::half(int32_t /*x*/) { notYetAvailable("half"); }
halfword ZKTexCore::badness(scaled /*t*/, scaled /*s*/) { notYetAvailable("badness"); }
void ZKTexCore::print_word(memory_word /*w*/) { notYetAvailable("print_word"); }
pointer ZKTexCore::new_null_box() { notYetAvailable("new_null_box"); }
pointer ZKTexCore::new_rule() { notYetAvailable("new_rule"); }
pointer ZKTexCore::new_ligature(int32_t /*f*/, int32_t /*c*/, pointer /*q*/) { notYetAvailable("new_ligature"); }
pointer ZKTexCore::new_lig_item(int32_t /*c*/) { notYetAvailable("new_lig_item"); }
pointer ZKTexCore::new_disc() { notYetAvailable("new_disc"); }
pointer ZKTexCore::new_math(scaled /*w*/, small_number /*s*/) { notYetAvailable("new_math"); }
pointer ZKTexCore::new_param_glue(small_number /*n*/) { notYetAvailable("new_param_glue"); }
pointer ZKTexCore::new_glue(pointer /*q*/) { notYetAvailable("new_glue"); }
pointer ZKTexCore::new_skip_param(small_number /*n*/) { notYetAvailable("new_skip_param"); }
pointer ZKTexCore::new_kern(scaled /*w*/) { notYetAvailable("new_kern"); }
pointer ZKTexCore::new_penalty(int32_t /*m*/) { notYetAvailable("new_penalty"); }
void ZKTexCore::short_display(int32_t /*p*/) { notYetAvailable("short_display"); }
void ZKTexCore::print_font_and_char(int32_t /*p*/) { notYetAvailable("print_font_and_char"); }
void ZKTexCore::print_mark(int32_t /*p*/) { notYetAvailable("print_mark"); }
void ZKTexCore::print_rule_dimen(scaled /*d*/) { notYetAvailable("print_rule_dimen"); }
void ZKTexCore::show_node_list(int32_t /*p*/) { notYetAvailable("show_node_list"); }
void ZKTexCore::show_box(pointer /*p*/) { notYetAvailable("show_box"); }
void ZKTexCore::show_activities() { notYetAvailable("show_activities"); }
void ZKTexCore::print_skip_param(int32_t /*n*/) { notYetAvailable("print_skip_param"); }
void ZKTexCore::print_param(int32_t /*n*/) { notYetAvailable("print_param"); }
void ZKTexCore::print_length_param(int32_t /*n*/) { notYetAvailable("print_length_param"); }
void ZKTexCore::scan_spec(int32_t /*c*/, bool /*three_codes*/) { notYetAvailable("scan_spec"); }
pointer ZKTexCore::hpack(pointer /*p*/, scaled /*w*/, small_number /*m*/) { notYetAvailable("hpack"); }
pointer ZKTexCore::vpackage(pointer /*p*/, scaled /*h*/, small_number /*m*/, scaled /*l*/) { notYetAvailable("vpackage"); }
void ZKTexCore::append_to_vlist(pointer /*b*/) { notYetAvailable("append_to_vlist"); }
void ZKTexCore::show_save_groups() { notYetAvailable("show_save_groups"); }

} // namespace zkt
