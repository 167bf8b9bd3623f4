#pragma once

#include "core/text/String.h"

#include <vector>

namespace qd {

// The folders BibTeX searches besides the document's own: for databases
// (.bib) the BibTeX folders of the settings, for styles (.bst) the style
// folders, each list followed by the custom BibTeX folder of the support
// folder. The same folders the installed tools get in BIBINPUTS and
// BSTINPUTS.
std::vector<zkc::String> bibliographySearchFolders(bool styles);

// The file BibTeX reads for the name of a \bibliography or \bibliographystyle
// (`extension`, "bib" or "bst", added when the name has none) from those
// folders: each folder first, then the folders below it (as a search path
// entry ending in "//" makes kpathsea look). Empty when none holds it, and
// for an absolute name.
zkc::String findInBibliographySearchFolders(const zkc::String &name, const zkc::String &extension);

} // namespace qd
