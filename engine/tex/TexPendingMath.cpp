// Procedures of the core that are not built yet: each ends the run with a
// fatal error naming itself. They go as the real ones arrive.

#include "engine/tex/ZKTexCore.h"

namespace zkt {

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
