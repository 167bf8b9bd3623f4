#pragma once

// Shorthands shared by the list-building and alignment sources.

#include "engine/tex/ZKTexCore.h"

namespace zkt::lists {

// e-TeX keeps the LR stack of an interrupted paragraph (vertical modes) or
// the prototype box of a display (math mode) beside the aux word.
inline int32_t &LRSave(ZKTexCore &c)
{
    return c.eTeX_aux();
}
inline int32_t &LRBox(ZKTexCore &c)
{
    return c.eTeX_aux();
}
// The preamble of the alignment in progress.
inline int32_t &alignPreamble(ZKTexCore &c)
{
    return c.link(align_head);
}

} // namespace zkt::lists
