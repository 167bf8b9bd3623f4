// Procedures of the core that are not built yet: each ends the run with a
// fatal error naming itself. They go as the real ones arrive.

#include "engine/tex/ZKTexCore.h"

namespace zkt {

pointer ZKTexCore::prune_page_top(pointer /*p*/) { notYetAvailable("prune_page_top"); }
pointer ZKTexCore::vert_break(pointer /*p*/, scaled /*h*/, scaled /*d*/) { notYetAvailable("vert_break"); }
pointer ZKTexCore::vsplit(int32_t /*n*/, scaled /*h*/) { notYetAvailable("vsplit"); }
void ZKTexCore::print_totals() { notYetAvailable("print_totals"); }
void ZKTexCore::freeze_page_specs(small_number /*s*/) { notYetAvailable("freeze_page_specs"); }
void ZKTexCore::box_error(int32_t /*n*/) { notYetAvailable("box_error"); }
void ZKTexCore::ensure_vbox(int32_t /*n*/) { notYetAvailable("ensure_vbox"); }
void ZKTexCore::build_page() { notYetAvailable("build_page"); }
void ZKTexCore::fire_up(pointer /*c*/) { notYetAvailable("fire_up"); }
void ZKTexCore::do_extension() { notYetAvailable("do_extension"); }
void ZKTexCore::new_whatsit(small_number /*s*/, small_number /*w*/) { notYetAvailable("new_whatsit"); }
void ZKTexCore::new_write_whatsit(small_number /*w*/) { notYetAvailable("new_write_whatsit"); }
void ZKTexCore::fix_language() { notYetAvailable("fix_language"); }
bool ZKTexCore::do_marks(small_number /*a*/, small_number /*l*/, pointer /*q*/) { notYetAvailable("do_marks"); }

} // namespace zkt
