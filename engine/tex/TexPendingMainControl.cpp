// Procedures of the core that are not built yet: each ends the run with a
// fatal error naming itself. They go as the real ones arrive.

#include "engine/tex/ZKTexCore.h"

namespace zkt {

void ZKTexCore::app_space() { notYetAvailable("app_space"); }
void ZKTexCore::insert_dollar_sign() { notYetAvailable("insert_dollar_sign"); }
void ZKTexCore::you_cant() { notYetAvailable("you_cant"); }
void ZKTexCore::report_illegal_case() { notYetAvailable("report_illegal_case"); }
bool ZKTexCore::privileged() { notYetAvailable("privileged"); }
bool ZKTexCore::its_all_over() { notYetAvailable("its_all_over"); }
void ZKTexCore::prefixed_command() { notYetAvailable("prefixed_command"); }
void ZKTexCore::get_r_token() { notYetAvailable("get_r_token"); }
void ZKTexCore::trap_zero_glue() { notYetAvailable("trap_zero_glue"); }
void ZKTexCore::do_register_command(small_number /*a*/) { notYetAvailable("do_register_command"); }
void ZKTexCore::alter_aux() { notYetAvailable("alter_aux"); }
void ZKTexCore::alter_prev_graf() { notYetAvailable("alter_prev_graf"); }
void ZKTexCore::alter_page_so_far() { notYetAvailable("alter_page_so_far"); }
void ZKTexCore::alter_integer() { notYetAvailable("alter_integer"); }
void ZKTexCore::alter_box_dimen() { notYetAvailable("alter_box_dimen"); }
void ZKTexCore::new_font(small_number /*a*/) { notYetAvailable("new_font"); }
void ZKTexCore::new_interaction() { notYetAvailable("new_interaction"); }
void ZKTexCore::do_assignments() { notYetAvailable("do_assignments"); }
void ZKTexCore::open_or_close_in() { notYetAvailable("open_or_close_in"); }
void ZKTexCore::issue_message() { notYetAvailable("issue_message"); }
void ZKTexCore::shift_case() { notYetAvailable("shift_case"); }
void ZKTexCore::show_whatever() { notYetAvailable("show_whatever"); }
void ZKTexCore::store_fmt_file() { notYetAvailable("store_fmt_file"); }
bool ZKTexCore::load_fmt_file() { notYetAvailable("load_fmt_file"); }
bool ZKTexCore::eTeX_enabled(bool /*b*/, int32_t /*j*/, halfword /*k*/) { notYetAvailable("eTeX_enabled"); }

} // namespace zkt
