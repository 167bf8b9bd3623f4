#pragma once

#include <string>
#include <vector>

#include "core/base/Error.h"
#include "core/base/Geometry.h"
#include "core/text/String.h"
#include "engine/output/OutputContext.h"
#include "engine/pdf/PdfFilePass.h"

namespace zkt {

// The links and jump targets of one page, in the page's PDF space (origin at
// the lower left corner, y upwards, big points).
struct PdfPageLinks {
    struct Link {
        zkc::Rect rect;
        std::string target; // UTF-8: a destination's name, or a URL
        bool url = false;
        // The annotation's border and highlight; without a border it gets
        // none ("/Border [0 0 0]").
        LinkAppearance appearance;
    };
    struct Destination {
        std::string name; // UTF-8
        zkc::Point location;
    };
    std::vector<Link> links;
    std::vector<Destination> destinations;
};

// Adds to the finished PDF file at `path` (rewritten in place through a new
// file moved over it) one link annotation per link, with a GoTo action to a
// named destination or a URI action, and the named destinations of every
// page in the catalogue's name tree, each showing its page at its point.
// `pages` is indexed like the file's pages. A link to a name no page
// defines, and a URL link without a URL, is left out; `dropped` (when given)
// gets one line for each. Nothing is written when there is nothing to add.
// The same additions as a step of a pass over the file (see rewritePdfFile);
// `dropped` must outlive the pass.
PdfFileStep pdfLinksStep(std::vector<PdfPageLinks> pages, std::vector<std::string> *dropped = nullptr);

std::shared_ptr<zkc::BaseError<>> addLinksAndDestinations(const zkc::String &path,
                                                          const std::vector<PdfPageLinks> &pages,
                                                          std::vector<std::string> *dropped = nullptr);

} // namespace zkt
