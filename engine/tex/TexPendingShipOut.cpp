// Procedures of the core that are not built yet: each ends the run with a
// fatal error naming itself. They go as the real ones arrive.

#include "engine/tex/ZKTexCore.h"

namespace zkt {

void ZKTexCore::hlist_out() { notYetAvailable("hlist_out"); }
void ZKTexCore::vlist_out() { notYetAvailable("vlist_out"); }
void ZKTexCore::ship_out(pointer /*p*/) { notYetAvailable("ship_out"); }
void ZKTexCore::special_out(pointer /*p*/) { notYetAvailable("special_out"); }
void ZKTexCore::write_out(pointer /*p*/) { notYetAvailable("write_out"); }
void ZKTexCore::out_what(pointer /*p*/) { notYetAvailable("out_what"); }
pointer ZKTexCore::new_edge(small_number /*s*/, scaled /*w*/) { notYetAvailable("new_edge"); }
pointer ZKTexCore::reverse(pointer /*this_box*/, pointer /*t*/, scaled &/*cur_g*/, double &/*cur_glue*/) { notYetAvailable("reverse"); }
pointer ZKTexCore::new_segment(small_number /*s*/, pointer /*f*/) { notYetAvailable("new_segment"); }
bool ZKTexCore::has_whatsit(pointer /*p*/) { notYetAvailable("has_whatsit"); }

} // namespace zkt
