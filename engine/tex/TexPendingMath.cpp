// Procedures of the core that are not built yet: each ends the run with a
// fatal error naming itself. They go as the real ones arrive.

#include "engine/tex/ZKTexCore.h"

namespace zkt {

pointer ZKTexCore::new_noad() { notYetAvailable("new_noad"); }
pointer ZKTexCore::new_style(small_number /*s*/) { notYetAvailable("new_style"); }
pointer ZKTexCore::new_choice() { notYetAvailable("new_choice"); }
void ZKTexCore::print_fam_and_char(pointer /*p*/) { notYetAvailable("print_fam_and_char"); }
void ZKTexCore::print_delimiter(pointer /*p*/) { notYetAvailable("print_delimiter"); }
void ZKTexCore::print_subsidiary_data(pointer /*p*/, int32_t /*c*/) { notYetAvailable("print_subsidiary_data"); }
void ZKTexCore::show_info() { notYetAvailable("show_info"); }
void ZKTexCore::print_style(int32_t /*c*/) { notYetAvailable("print_style"); }
pointer ZKTexCore::fraction_rule(scaled /*t*/) { notYetAvailable("fraction_rule"); }
pointer ZKTexCore::overbar(pointer /*b*/, scaled /*k*/, scaled /*t*/) { notYetAvailable("overbar"); }
pointer ZKTexCore::var_delimiter(pointer /*d*/, small_number /*s*/, scaled /*v*/) { notYetAvailable("var_delimiter"); }
pointer ZKTexCore::char_box(int32_t /*f*/, int32_t /*c*/) { notYetAvailable("char_box"); }
void ZKTexCore::stack_into_box(pointer /*b*/, int32_t /*f*/, int32_t /*c*/) { notYetAvailable("stack_into_box"); }
scaled ZKTexCore::height_plus_depth(int32_t /*f*/, int32_t /*c*/) { notYetAvailable("height_plus_depth"); }
pointer ZKTexCore::rebox(pointer /*b*/, scaled /*w*/) { notYetAvailable("rebox"); }
pointer ZKTexCore::math_glue(pointer /*g*/, scaled /*m*/) { notYetAvailable("math_glue"); }
void ZKTexCore::math_kern(pointer /*p*/, scaled /*m*/) { notYetAvailable("math_kern"); }
void ZKTexCore::flush_math() { notYetAvailable("flush_math"); }
pointer ZKTexCore::clean_box(pointer /*p*/, small_number /*s*/) { notYetAvailable("clean_box"); }
void ZKTexCore::fetch(pointer /*a*/) { notYetAvailable("fetch"); }
void ZKTexCore::mlist_to_hlist() { notYetAvailable("mlist_to_hlist"); }
void ZKTexCore::make_over(pointer /*q*/) { notYetAvailable("make_over"); }
void ZKTexCore::make_under(pointer /*q*/) { notYetAvailable("make_under"); }
void ZKTexCore::make_vcenter(pointer /*q*/) { notYetAvailable("make_vcenter"); }
void ZKTexCore::make_radical(pointer /*q*/) { notYetAvailable("make_radical"); }
void ZKTexCore::make_math_accent(pointer /*q*/) { notYetAvailable("make_math_accent"); }
void ZKTexCore::make_fraction(pointer /*q*/) { notYetAvailable("make_fraction"); }
scaled ZKTexCore::make_op(pointer /*q*/) { notYetAvailable("make_op"); }
void ZKTexCore::make_ord(pointer /*q*/) { notYetAvailable("make_ord"); }
void ZKTexCore::make_scripts(pointer /*q*/, scaled /*delta*/) { notYetAvailable("make_scripts"); }
small_number ZKTexCore::make_left_right(pointer /*q*/, small_number /*style*/, scaled /*max_d*/, scaled /*max_h*/) { notYetAvailable("make_left_right"); }
void ZKTexCore::push_math(int32_t /*c*/) { notYetAvailable("push_math"); }
void ZKTexCore::init_math() { notYetAvailable("init_math"); }
void ZKTexCore::start_eq_no() { notYetAvailable("start_eq_no"); }
void ZKTexCore::scan_math(pointer /*p*/) { notYetAvailable("scan_math"); }
void ZKTexCore::set_math_char(int32_t /*c*/) { notYetAvailable("set_math_char"); }
void ZKTexCore::math_limit_switch() { notYetAvailable("math_limit_switch"); }
void ZKTexCore::scan_delimiter(pointer /*p*/, bool /*r*/) { notYetAvailable("scan_delimiter"); }
void ZKTexCore::math_radical() { notYetAvailable("math_radical"); }
void ZKTexCore::math_ac() { notYetAvailable("math_ac"); }
void ZKTexCore::append_choices() { notYetAvailable("append_choices"); }
void ZKTexCore::build_choices() { notYetAvailable("build_choices"); }
void ZKTexCore::sub_sup() { notYetAvailable("sub_sup"); }
void ZKTexCore::math_fraction() { notYetAvailable("math_fraction"); }
pointer ZKTexCore::fin_mlist(pointer /*p*/) { notYetAvailable("fin_mlist"); }
void ZKTexCore::math_left_right() { notYetAvailable("math_left_right"); }
void ZKTexCore::after_math() { notYetAvailable("after_math"); }
void ZKTexCore::resume_after_display() { notYetAvailable("resume_after_display"); }
void ZKTexCore::just_copy(pointer /*p*/, pointer /*h*/, pointer /*t*/) { notYetAvailable("just_copy"); }
void ZKTexCore::just_reverse(pointer /*p*/) { notYetAvailable("just_reverse"); }
void ZKTexCore::app_display(pointer /*j*/, pointer /*b*/, scaled /*d*/) { notYetAvailable("app_display"); }

} // namespace zkt
