#include "app/document/MarkdownLatex.h"

namespace qd {

zkc::String latexFromMarkdown(const zkc::String &markdown) { return markdown; }

} // namespace qd
