#pragma once

#include <memory>
#include <vector>

#include <QTextCharFormat>

#include "ui/platform/Graphics.h"

namespace qd {

class DocumentModelLocation;
class EditorTheme;
struct SyntaxClassAttributes;
struct TypesetLogEntry;

// A syntax class's attributes as a text format: font, foreground, and the
// background only when the class has one.
QTextCharFormat platformTextAttributes(const SyntaxClassAttributes &attributes);
// Only the class's colour, as the editor shows highlighting (the editor's
// own font stays). Black without a theme.
QTextCharFormat syntaxClassFormat(const std::shared_ptr<EditorTheme> &theme, uint8_t syntaxClass);

// The text with the theme's attributes on every run of one syntax class, the
// lexer started in the syntax kind's mode (0 plain, 1 LaTeX, 2 BibTeX,
// 3 Markdown, 5 R).
pf::AttributedString highlightedAttributedString(const QString &text, int syntaxKind,
                                                 const std::shared_ptr<EditorTheme> &theme);
// The preferences' sample, highlighted as LaTeX.
pf::AttributedString themePreviewAttributedString(const std::shared_ptr<EditorTheme> &theme);

// A typeset log's entries: headings and kind-0 parts bold, kind-1 parts in
// the log font, other parts plain.
pf::AttributedString typesetLogAttributedString(const std::vector<TypesetLogEntry> &entries);

// The one-line snippet of a search match: up to 20 characters of its line
// before and after it in the secondary colour, the match itself emphasised.
pf::AttributedString searchResultAttributedString(const std::shared_ptr<DocumentModelLocation> &location,
                                                  double pointSize);

} // namespace qd
