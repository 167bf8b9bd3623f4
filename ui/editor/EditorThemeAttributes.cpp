#include "ui/editor/EditorThemeAttributes.h"

#include "app/document/DocumentModel.h"
#include "app/document/DocumentModelLocation.h"
#include "app/document/Lexer.h"
#include "app/editor/EditorTheme.h"
#include "app/resources/Font.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/QDColour.h"
#include "app/typeset/TypesetLog.h"
#include "core/platform/qt/QtBridge.h"

namespace qd {

QTextCharFormat platformTextAttributes(const SyntaxClassAttributes &attributes)
{
    QTextCharFormat format;
    if (attributes.font) {
        format.setFont(pf::qFontFromFont(attributes.font));
    }
    format.setForeground(pf::qColorFromColour(attributes.foregroundColour));
    if (attributes.backgroundColour) {
        format.setBackground(pf::qColorFromColour(attributes.backgroundColour));
    }
    return format;
}

QTextCharFormat syntaxClassFormat(const std::shared_ptr<EditorTheme> &theme, uint8_t syntaxClass)
{
    QTextCharFormat format;
    if (theme) {
        format.setForeground(pf::qColorFromColour(theme->attributesForSyntaxClass(syntaxClass).foregroundColour));
    }
    return format;
}

pf::AttributedString highlightedAttributedString(const QString &text, int syntaxKind,
                                                 const std::shared_ptr<EditorTheme> &theme)
{
    pf::AttributedString out;
    out.text = text;
    const qsizetype n = text.size();
    if (n == 0) {
        return out;
    }
    auto addRun = [&](qsizetype start, qsizetype end, uint8_t syntaxClass) {
        QTextLayout::FormatRange range;
        range.start = (int)start;
        range.length = (int)(end - start);
        range.format = theme ? platformTextAttributes(theme->attributesForSyntaxClass(syntaxClass)) : QTextCharFormat();
        out.formats.push_back(range);
    };
    // One window slid along the text, a unit at a time.
    LexerWindow window;
    window.fill([&](int i) { return i < n ? (char32_t)text.at(i).unicode() : char32_t(0); });
    HighlightState previous;
    previous.mode = (LexerMode)syntaxKind;
    const bool woven = false;
    qsizetype runStart = 0;
    uint8_t current = 0;
    for (qsizetype i = 0; i < n; ++i) {
        HighlightState state;
        lexStep(window, previous, &state, &woven);
        previous = state;
        if (i == 0) {
            current = state.syntaxClass;
        } else if (state.syntaxClass != current) {
            addRun(runStart, i, current);
            runStart = i;
            current = state.syntaxClass;
        }
        const qsizetype ahead = i + LexerWindow::size;
        LexerWindow::shift(window, ahead < n ? (char32_t)text.at(ahead).unicode() : char32_t(0));
    }
    addRun(runStart, n, current);
    return out;
}

pf::AttributedString themePreviewAttributedString(const std::shared_ptr<EditorTheme> &theme)
{
    static const QString sample =
        QStringLiteral("% Sample text to demonstrate highlighting using the selected theme\n"
                       "...\n"
                       "{\\bf Lemma.} For a particle of mass $m$ moving with speed $v \\ll c$, the\n"
                       "kinetic energy approaches its classical value:\n"
                       "\\begin{equation}\n"
                       "  \\lim_{v/c \\to 0} \\left( \\gamma_v - 1 \\right) m c^2 = \\frac{1}{2} m v^2 ,\n"
                       "\\end{equation}\n"
                       "where $\\gamma_v = (1 - \\beta^2)^{-1/2}$ and $\\beta = v/c$ (see also \\cite{ref}).\n"
                       "...\n"
                       "\\bibitem{ref} is cited above.\n"
                       "\\begin{thebibliography}{9}\n"
                       "  \\bibitem{ref} A. Author and B. Author, ``A title in quotes'',\n"
                       "  \\emph{Journal of Examples} {\\bf 12}, 345 (1973).\n"
                       "\\end{thebibliography}\n"
                       "...\n");
    return highlightedAttributedString(sample, 1, theme);
}

namespace {

QTextCharFormat logFormat(bool bold)
{
    static std::shared_ptr<Font> font = Font::create(zkc::String("Menlo"), 11);
    static std::shared_ptr<Font> boldFont = font->boldVariant();
    SyntaxClassAttributes attributes;
    attributes.font = bold ? boldFont : font;
    attributes.foregroundColour = InterfaceStyle::shared() ? InterfaceStyle::shared()->primaryTextColour() : nullptr;
    return platformTextAttributes(attributes);
}

void append(pf::AttributedString &out, const QString &text, const QTextCharFormat *format)
{
    if (text.isEmpty()) {
        return;
    }
    if (format) {
        QTextLayout::FormatRange range;
        range.start = (int)out.text.size();
        range.length = (int)text.size();
        range.format = *format;
        out.formats.push_back(range);
    }
    out.text += text;
}

} // namespace

pf::AttributedString typesetLogAttributedString(const std::vector<TypesetLogEntry> &entries)
{
    pf::AttributedString out;
    const QTextCharFormat heading = logFormat(true);
    const QTextCharFormat body = logFormat(false);
    for (const TypesetLogEntry &entry : entries) {
        append(out, zkc::qStringFromString(entry.title), &heading);
        for (const auto &[kind, text] : entry.messages) {
            append(out, zkc::qStringFromString(text), kind == 0 ? &heading : kind == 1 ? &body : nullptr);
        }
    }
    return out;
}

pf::AttributedString searchResultAttributedString(const std::shared_ptr<DocumentModelLocation> &location,
                                                  double pointSize)
{
    pf::AttributedString out;
    auto model = location ? location->documentModel() : nullptr;
    if (!model) {
        return out;
    }
    InterfaceStyle *style = InterfaceStyle::shared();
    const QFont font = pf::qFontFromFont(Font::systemFont(pointSize));
    QTextCharFormat plain;
    plain.setFont(font);
    QTextCharFormat match = plain;
    if (style) {
        plain.setForeground(pf::qColorFromColour(style->secondaryTextColour()));
        match.setForeground(pf::qColorFromColour(style->primaryTextColour()));
        if (style->lightTintColour() && style->controlBackgroundColour()) {
            match.setBackground(
                pf::qColorFromColour(style->lightTintColour()->blend(style->controlBackgroundColour(), 0.5)));
        }
    }
    const zkc::String text = model->text();
    const zkc::Range range = location->range();
    const unsigned long long start = (unsigned long long)std::max<long long>(range.location, 0);
    const unsigned long long end = std::min<unsigned long long>(start + range.length, text.length());
    // Up to 20 characters either side, within the match's line.
    unsigned long long before = start >= 20 ? start - 20 : 0;
    for (unsigned long long i = start; i > before; --i) {
        const char32_t c = text.characterAtIndex(i - 1);
        if (c == U'\n' || c == U'\r') {
            before = i;
            break;
        }
    }
    unsigned long long after = std::min<unsigned long long>(end + 20, text.length());
    for (unsigned long long i = end; i < after; ++i) {
        const char32_t c = text.characterAtIndex(i);
        if (c == U'\n' || c == U'\r') {
            after = i;
            break;
        }
    }
    append(out, zkc::qStringFromString(text.substring(before, start - before)), &plain);
    append(out, zkc::qStringFromString(text.substring(start, end - start)), &match);
    append(out, zkc::qStringFromString(text.substring(end, after - end)), &plain);
    return out;
}

} // namespace qd
