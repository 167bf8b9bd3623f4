#pragma once

#include "core/text/String.h"

namespace qd {

// The LaTeX document that typesets a Markdown text.
zkc::String latexFromMarkdown(const zkc::String &markdown);

} // namespace qd
