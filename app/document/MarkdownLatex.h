#pragma once

#include "app/document/MarkdownReader.h"
#include "core/text/String.h"

#include <string>

namespace qd {

// The font the generated documents are set in.
extern const char *const markdownMainFont;

// The LaTeX document that typesets a Markdown text: the book class with
// unnumbered sectioning, set with fontspec (XeLaTeX or LuaLaTeX).
zkc::String latexFromMarkdown(const zkc::String &markdown);

// A translation as the engine that typesets it reads it: for an engine that
// sets system fonts (XeLaTeX, LuaLaTeX) the text as it is; for every other
// (pdfLaTeX, LaTeX, the built-in engine) without the lines that load
// fontspec and choose the system font, which such an engine cannot run;
// the built-in engine in Unicode mode chooses the same font its own way.
zkc::String translationForEngine(const zkc::String &translation, bool systemFonts);
// The lines by which the built-in engine in Unicode mode sets a translation
// in the main font (nothing in its 8-bit mode).
std::string builtInEngineMainFont();

// Appends the bytes with LaTeX's special characters escaped.
void escapeLatex(MarkdownBuffer *output, const uint8_t *bytes, uint64_t length);

// The callbacks that write LaTeX.
extern const MarkdownRenderer latexMarkdownRenderer;

} // namespace qd
