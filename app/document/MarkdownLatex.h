#pragma once

#include "app/document/MarkdownReader.h"
#include "core/text/String.h"

namespace qd {

// The font the generated documents are set in.
extern const char *const markdownMainFont;

// The LaTeX document that typesets a Markdown text: the book class with
// unnumbered sectioning, set with fontspec (XeLaTeX or LuaLaTeX).
zkc::String latexFromMarkdown(const zkc::String &markdown);

// Appends the bytes with LaTeX's special characters escaped.
void escapeLatex(MarkdownBuffer *output, const uint8_t *bytes, uint64_t length);

// The callbacks that write LaTeX.
extern const MarkdownRenderer latexMarkdownRenderer;

} // namespace qd
