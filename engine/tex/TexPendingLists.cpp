// Procedures of the core that are not built yet: each ends the run with a
// fatal error naming itself. They go as the real ones arrive.

#include "engine/tex/ZKTexCore.h"

namespace zkt {

pointer ZKTexCore::scan_rule_spec() { notYetAvailable("scan_rule_spec"); }
void ZKTexCore::push_alignment() { notYetAvailable("push_alignment"); }
void ZKTexCore::pop_alignment() { notYetAvailable("pop_alignment"); }
void ZKTexCore::init_align() { notYetAvailable("init_align"); }
void ZKTexCore::get_preamble_token() { notYetAvailable("get_preamble_token"); }
void ZKTexCore::align_peek() { notYetAvailable("align_peek"); }
void ZKTexCore::init_row() { notYetAvailable("init_row"); }
void ZKTexCore::init_span(pointer /*p*/) { notYetAvailable("init_span"); }
void ZKTexCore::init_col() { notYetAvailable("init_col"); }
bool ZKTexCore::fin_col() { notYetAvailable("fin_col"); }
void ZKTexCore::fin_row() { notYetAvailable("fin_row"); }
void ZKTexCore::fin_align() { notYetAvailable("fin_align"); }
void ZKTexCore::append_glue() { notYetAvailable("append_glue"); }
void ZKTexCore::append_kern() { notYetAvailable("append_kern"); }
void ZKTexCore::off_save() { notYetAvailable("off_save"); }
void ZKTexCore::handle_right_brace() { notYetAvailable("handle_right_brace"); }
void ZKTexCore::extra_right_brace() { notYetAvailable("extra_right_brace"); }
void ZKTexCore::normal_paragraph() { notYetAvailable("normal_paragraph"); }
void ZKTexCore::box_end(int32_t /*box_context*/) { notYetAvailable("box_end"); }
void ZKTexCore::begin_box(int32_t /*box_context*/) { notYetAvailable("begin_box"); }
void ZKTexCore::scan_box(int32_t /*box_context*/) { notYetAvailable("scan_box"); }
void ZKTexCore::package(small_number /*c*/) { notYetAvailable("package"); }
small_number ZKTexCore::norm_min(int32_t /*h*/) { notYetAvailable("norm_min"); }
void ZKTexCore::new_graf(bool /*indented*/) { notYetAvailable("new_graf"); }
void ZKTexCore::indent_in_hmode() { notYetAvailable("indent_in_hmode"); }
void ZKTexCore::head_for_vmode() { notYetAvailable("head_for_vmode"); }
void ZKTexCore::end_graf() { notYetAvailable("end_graf"); }
void ZKTexCore::begin_insert_or_adjust() { notYetAvailable("begin_insert_or_adjust"); }
void ZKTexCore::make_mark() { notYetAvailable("make_mark"); }
void ZKTexCore::append_penalty() { notYetAvailable("append_penalty"); }
void ZKTexCore::delete_last() { notYetAvailable("delete_last"); }
void ZKTexCore::unpackage() { notYetAvailable("unpackage"); }
void ZKTexCore::append_italic_correction() { notYetAvailable("append_italic_correction"); }
void ZKTexCore::append_discretionary() { notYetAvailable("append_discretionary"); }
void ZKTexCore::build_discretionary() { notYetAvailable("build_discretionary"); }
void ZKTexCore::make_accent() { notYetAvailable("make_accent"); }
void ZKTexCore::align_error() { notYetAvailable("align_error"); }
void ZKTexCore::no_align_error() { notYetAvailable("no_align_error"); }
void ZKTexCore::omit_error() { notYetAvailable("omit_error"); }
void ZKTexCore::do_endv() { notYetAvailable("do_endv"); }
void ZKTexCore::cs_error() { notYetAvailable("cs_error"); }
void ZKTexCore::get_x_or_protected() { notYetAvailable("get_x_or_protected"); }

} // namespace zkt
