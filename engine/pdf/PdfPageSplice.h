#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "core/base/Error.h"

namespace zkt {

// Writes `target`: the pages of the PDF file `base` with those from index
// `first` on replaced, in order, by the pages of the PDF file `pages`. The
// base's pages after the replaced ones stay unless `dropRest`, which ends
// the document with the new pages. A replaced page keeps its place in the
// page tree (outlines and links that name it still find it) and takes the
// new page's contents, resources, size and annotations; new pages past the
// base's end are added. The named destinations of `pages` replace those of
// the base that pointed into the replaced pages. `target` is written in a
// file beside it and moved over it when whole.
//
// When pages are only replaced in place and the base is smaller than
// `appendLimit` bytes (and keeps its cross-references in a table), the
// result is the base's bytes with an update appended: the new and changed
// objects and a cross-reference section that continues the base's. The
// objects the replaced pages no longer use stay in the file, so the caller
// bounds its growth; otherwise the document is written anew. `appended`,
// when given, tells which was done.
std::shared_ptr<zkc::BaseError<>> splicePdfPages(const std::string &base, const std::string &pages, size_t first,
                                                 bool dropRest, const std::string &target, size_t appendLimit = 0,
                                                 bool *appended = nullptr);

} // namespace zkt
