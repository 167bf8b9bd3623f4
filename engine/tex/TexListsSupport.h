#pragma once

// Shorthands shared by the list-building and alignment sources.

#include "engine/tex/ZKTexCore.h"

namespace zkt::lists {

inline int32_t &listSpaceFactor(ZKTexCore &c) { return c.aux().hh.lh; }
inline int32_t &listClang(ZKTexCore &c) { return c.aux().hh.rh; }
inline int32_t &listPrevDepth(ZKTexCore &c) { return c.aux().sc; }
inline int32_t &listIncompleatNoad(ZKTexCore &c) { return c.aux().cint; }
inline void tailAppend(ZKTexCore &c, pointer p)
{
    c.link(c.tail()) = p;
    c.tail() = p;
}
// e-TeX keeps the LR stack of an interrupted paragraph (vertical modes) or
// the prototype box of a display (math mode) beside the aux word.
inline int32_t &LRSave(ZKTexCore &c) { return c.eTeX_aux(); }
inline int32_t &LRBox(ZKTexCore &c) { return c.eTeX_aux(); }
inline bool charNodeIn(const ZKTexCore &c, pointer p) { return p >= c.hi_mem_min; }
// The preamble of the alignment in progress.
inline int32_t &alignPreamble(ZKTexCore &c) { return c.link(align_head); }

} // namespace zkt::lists
