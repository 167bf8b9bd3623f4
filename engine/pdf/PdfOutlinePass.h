#pragma once

#include <string>
#include <vector>

#include "engine/output/OutputContext.h"
#include "engine/pdf/PdfFilePass.h"

namespace zkt {

// Gives the finished PDF file the document's outline (the reader's
// bookmarks): one outline item per entry, nested as the entries' counts say
// (see OutlineEntry), with its title, its action (a named destination, a
// page of the file with a view, or an action dictionary) and its
// attributes. An open item's /Count is its number of children, a closed
// one's that number negated, as pdfTeX writes them. An entry whose action
// or attributes cannot be read keeps its place in the tree without them;
// `dropped` (when given, outliving the pass) gets a line for each. Nothing
// changes when there are no entries.
PdfFileStep pdfOutlinesStep(std::vector<OutlineEntry> entries, std::vector<std::string> *dropped = nullptr);

} // namespace zkt
