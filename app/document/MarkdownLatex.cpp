#include "app/document/MarkdownLatex.h"

#include "core/base/Data.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qd {

// A system font of the TeX distribution (Debian fonts-texgyre) in the place of
// the platform's sans-serif face.
const char *const markdownMainFont = "TeX Gyre Heros";

namespace {

void putSeparator(MarkdownBuffer *output)
{
    if (output->size) {
        markdownBufferPutc(output, '\n');
    }
}

void put(MarkdownBuffer *output, const MarkdownBuffer *text)
{
    if (text) {
        markdownBufferPut(output, text->data, text->size);
    }
}

// A link target as hyperref reads it inside another command's argument too:
// "#", "%" and "&" escaped, and the characters that would end or open a
// group or a command percent-encoded.
void putLinkTarget(MarkdownBuffer *output, const MarkdownBuffer *link)
{
    if (!link) {
        return;
    }
    for (uint64_t i = 0; i < link->size; ++i) {
        uint8_t c = link->data[i];
        switch (c) {
        case '#': markdownBufferPuts(output, "\\#"); break;
        case '%': markdownBufferPuts(output, "\\%"); break;
        case '&': markdownBufferPuts(output, "\\&"); break;
        case '{': markdownBufferPuts(output, "\\%7B"); break;
        case '}': markdownBufferPuts(output, "\\%7D"); break;
        case '\\': markdownBufferPuts(output, "\\%5C"); break;
        case '^': markdownBufferPuts(output, "\\%5E"); break;
        case '~': markdownBufferPuts(output, "\\%7E"); break;
        case ' ': markdownBufferPuts(output, "\\%20"); break;
        case '\n': markdownBufferPuts(output, "\\%0A"); break;
        default: markdownBufferPutc(output, c); break;
        }
    }
}

void trimTrailingLineFeeds(const MarkdownBuffer *text, uint64_t *size)
{
    *size = text ? text->size : 0;
    while (*size && text->data[*size - 1] == '\n') {
        --*size;
    }
}

void prolog(MarkdownBuffer *output, void *)
{
    markdownBufferPuts(output, "\\documentclass[12pt]{book}\n"
                               "\\usepackage{graphicx}\n"
                               "\\usepackage{fontspec}\n"
                               "\\usepackage[utf8]{inputenc}\n"
                               "\\usepackage[a4paper,left=.5in,right=.5in,top=.3in,bottom=0.3in]{geometry}\n"
                               "\\setlength\\parindent{0pt}\n"
                               "\\setlength{\\parskip}{\\baselineskip}\n"
                               "\\setmainfont{");
    markdownBufferPuts(output, markdownMainFont);
    markdownBufferPuts(output, "}\n"
                               "\\usepackage{hyperref}\n"
                               "\\pagestyle{plain}\n"
                               "\\begin{document}\n");
}

void epilog(MarkdownBuffer *output, void *)
{
    markdownBufferPuts(output, "\n\\end{document}\n");
}

void blockcode(MarkdownBuffer *output, const MarkdownBuffer *text, void *)
{
    putSeparator(output);
    markdownBufferPuts(output, "\\begin{verbatim}\n");
    put(output, text);
    markdownBufferPuts(output, "\\end{verbatim}\n");
}

void blockquote(MarkdownBuffer *output, const MarkdownBuffer *text, void *)
{
    putSeparator(output);
    markdownBufferPuts(output, "\\begin{quote}\n");
    put(output, text);
    markdownBufferPuts(output, "\\end{quote}\n");
}

void header(MarkdownBuffer *output, const MarkdownBuffer *text, int level, void *)
{
    static const char *const commands[] = {"\\chapter*{",       "\\section*{",   "\\subsection*{",
                                           "\\subsubsection*{", "\\paragraph*{", "\\subparagraph*{"};
    if (level < 1 || level > 6) {
        std::fprintf(stderr, "Warning: ignoring header level %d\n", level);
        put(output, text);
        return;
    }
    putSeparator(output);
    markdownBufferPuts(output, commands[level - 1]);
    put(output, text);
    markdownBufferPuts(output, "}\n");
}

void hrule(MarkdownBuffer *output, void *)
{
    putSeparator(output);
    markdownBufferPuts(output, "\\hrule");
}

void listBlock(MarkdownBuffer *output, const MarkdownBuffer *text, int flags, void *)
{
    putSeparator(output);
    bool ordered = flags & MarkdownListOrdered;
    markdownBufferPuts(output, ordered ? "\\begin{enumerate}\n" : "\\begin{itemize}\n");
    put(output, text);
    markdownBufferPuts(output, ordered ? "\\end{enumerate}\n" : "\\end{itemize}\n");
}

void listitem(MarkdownBuffer *output, const MarkdownBuffer *text, int, void *)
{
    markdownBufferPuts(output, "\\item ");
    uint64_t size = 0;
    trimTrailingLineFeeds(text, &size);
    // Text that opens with a bracket is the item's text, not its label.
    if (size && text->data[0] == '[') {
        markdownBufferPuts(output, "{}");
    }
    if (size) {
        markdownBufferPut(output, text->data, size);
    }
    markdownBufferPutc(output, '\n');
}

void paragraph(MarkdownBuffer *output, const MarkdownBuffer *text, void *)
{
    putSeparator(output);
    put(output, text);
    markdownBufferPutc(output, '\n');
}

int autolink(MarkdownBuffer *output, const MarkdownBuffer *link, int type, void *)
{
    if (!link || link->size == 0) {
        return 0;
    }
    markdownBufferPuts(output, "\\href{");
    if (type == MarkdownAutolinkEmail) {
        markdownBufferPuts(output, "mailto:");
    }
    putLinkTarget(output, link);
    markdownBufferPuts(output, "}{");
    if (type == MarkdownAutolinkExplicitEmail && link->size > 7) {
        escapeLatex(output, link->data + 7, link->size - 7);
    } else {
        escapeLatex(output, link->data, link->size);
    }
    markdownBufferPuts(output, "}");
    return 1;
}

int codespan(MarkdownBuffer *output, const MarkdownBuffer *text, void *)
{
    markdownBufferPuts(output, "\\texttt{");
    if (text) {
        escapeLatex(output, text->data, text->size);
    }
    markdownBufferPuts(output, "}");
    return 1;
}

int doubleEmphasis(MarkdownBuffer *output, const MarkdownBuffer *text, char, void *)
{
    if (!text || text->size == 0) {
        return 0;
    }
    markdownBufferPuts(output, "\\textbf{");
    put(output, text);
    markdownBufferPuts(output, "}");
    return 1;
}

int emphasis(MarkdownBuffer *output, const MarkdownBuffer *text, char, void *)
{
    if (!text || text->size == 0) {
        return 0;
    }
    markdownBufferPuts(output, "\\emph{");
    put(output, text);
    markdownBufferPuts(output, "}");
    return 1;
}

int image(MarkdownBuffer *output, const MarkdownBuffer *link, const MarkdownBuffer *, const MarkdownBuffer *, void *)
{
    if (!link || link->size == 0) {
        return 0;
    }
    // A picture that is not there (a web address, a file never shipped)
    // would stop the run: its path is shown instead.
    bool plainPath = true;
    for (uint64_t i = 0; i < link->size; ++i) {
        if (std::strchr("#%&{}\\^~$ \n", link->data[i])) {
            plainPath = false;
        }
    }
    if (plainPath) {
        markdownBufferPuts(output, "\\IfFileExists{");
        put(output, link);
        markdownBufferPuts(output, "}{\\includegraphics{");
        put(output, link);
        markdownBufferPuts(output, "}}{\\texttt{");
        escapeLatex(output, link->data, link->size);
        markdownBufferPuts(output, "}}");
    } else {
        markdownBufferPuts(output, "\\texttt{");
        escapeLatex(output, link->data, link->size);
        markdownBufferPuts(output, "}");
    }
    return 1;
}

int linebreak(MarkdownBuffer *output, void *)
{
    // The braces keep a following "[" or "*" from reading as an argument.
    markdownBufferPuts(output, "\\\\{}");
    return 1;
}

int link(MarkdownBuffer *output, const MarkdownBuffer *link, const MarkdownBuffer *, const MarkdownBuffer *content,
         void *)
{
    markdownBufferPuts(output, "\\href{");
    putLinkTarget(output, link);
    markdownBufferPuts(output, "}{");
    put(output, content);
    markdownBufferPuts(output, "}");
    return 1;
}

int rawHtmlTag(MarkdownBuffer *output, const MarkdownBuffer *tag, void *opaque)
{
    return codespan(output, tag, opaque);
}

int tripleEmphasis(MarkdownBuffer *output, const MarkdownBuffer *text, char, void *)
{
    if (!text || text->size == 0) {
        return 0;
    }
    markdownBufferPuts(output, "\\textbf{\\emph{");
    put(output, text);
    markdownBufferPuts(output, "}}");
    return 1;
}

struct EntityRow {
    const char *entity;
    const char *latex;
};

// Sorted by entity text (byte order), for halving search.
// clang-format off
const EntityRow entities[] = {
    {"&AElig;", "\\AE{}"},    {"&Aacute;", "\\'A"},    {"&Acirc;", "\\^A"},     {"&Agrave;", "\\`A"},
    {"&Aring;", "\\AA{}"},    {"&Atilde;", "\\~A"},    {"&Auml;", "\\\"A"},     {"&Ccedil;", "\\c{C}"},
    {"&Eacute;", "\\'E"},     {"&Ecirc;", "\\^E"},     {"&Egrave;", "\\`E"},    {"&Euml;", "\\\"E"},
    {"&Iacute;", "\\'I"},     {"&Icirc;", "\\^I"},     {"&Igrave;", "\\`I"},    {"&Iuml;", "\\\"I"},
    {"&Ntilde;", "\\~N"},     {"&Oacute;", "\\'O"},    {"&Ocirc;", "\\^O"},     {"&Ograve;", "\\`O"},
    {"&Oslash;", "\\O{}"},    {"&Otilde;", "\\~O"},    {"&Ouml;", "\\\"O"},     {"&Uacute;", "\\'U"},
    {"&Ucirc;", "\\^U"},      {"&Ugrave;", "\\`U"},    {"&Uuml;", "\\\"U"},     {"&Ygrave;", "\\`Y"},
    {"&aacute;", "\\'a"},     {"&acirc;", "\\^a"},     {"&aelig;", "\\ae{}"},   {"&agrave;", "\\`a"},
    {"&amp;", "\\&"},         {"&apos;", "'"},         {"&aring;", "\\aa{}"},   {"&atilde;", "\\~a"},
    {"&auml;", "\\\"a"},      {"&ccedil;", "\\c{c}"},  {"&cedil;", "\\c{}"},    {"&copy;", "\\copyright{}"},
    {"&eacute;", "\\'e"},     {"&ecirc;", "\\^e"},     {"&egrave;", "\\`e"},    {"&euml;", "\\\"e"},
    {"&gt;", "$>$"},          {"&iacute;", "\\'\\i{}"}, {"&icirc;", "\\^\\i{}"}, {"&iexcl;", "\\textexclamdown{}"},
    {"&igrave;", "\\`\\i{}"}, {"&iquest;", "\\textquestiondown{}"}, {"&iuml;", "\\\"\\i{}"}, {"&lt;", "$<$"},
    {"&middot;", "\\textperiodcentered{}"}, {"&nbsp;", "~"}, {"&ntilde;", "\\~n"}, {"&oacute;", "\\'o"},
    {"&ocirc;", "\\^o"},      {"&ograve;", "\\`o"},    {"&ordf;", "\\textordfeminine{}"},
    {"&ordm;", "\\textordmasculine{}"}, {"&oslash;", "\\o{}"}, {"&otilde;", "\\~o"}, {"&ouml;", "\\\"o"},
    {"&para;", "\\P{}"},      {"&pound;", "\\textsterling{}"}, {"&quot;", "\""}, {"&reg;", "\\textregistered{}"},
    {"&sect;", "\\S{}"},      {"&shy;", "\\-"},        {"&szlig;", "\\ss{}"},   {"&uacute;", "\\'u"},
    {"&ucirc;", "\\^u"},      {"&ugrave;", "\\`u"},    {"&uuml;", "\\\"u"},     {"&yacute;", "\\'y"},
    {"&yuml;", "\\\"y"},
};
// clang-format on

void entity(MarkdownBuffer *output, const MarkdownBuffer *text, void *)
{
    std::string key(reinterpret_cast<const char *>(text->data), text->size);
    const EntityRow *begin = std::begin(entities);
    const EntityRow *end = std::end(entities);
    const EntityRow *found = std::lower_bound(begin, end, key, [](const EntityRow &row, const std::string &k) {
        return std::strcmp(row.entity, k.c_str()) < 0;
    });
    if (found != end && key == found->entity) {
        markdownBufferPuts(output, found->latex);
        return;
    }
    // Shown as it stands: "&" and "#" escaped, so that TeX reads it as text.
    markdownBufferPuts(output, "\\texttt{");
    escapeLatex(output, text->data, text->size);
    markdownBufferPuts(output, "}");
}

void normalText(MarkdownBuffer *output, const MarkdownBuffer *text, void *)
{
    escapeLatex(output, text->data, text->size);
}

} // namespace

void escapeLatex(MarkdownBuffer *output, const uint8_t *bytes, uint64_t length)
{
    uint64_t start = 0;
    for (uint64_t i = 0; i < length; ++i) {
        const char *replacement = nullptr;
        switch (bytes[i]) {
        case '#': replacement = "\\#"; break;
        case '$': replacement = "\\$"; break;
        case '%': replacement = "\\%"; break;
        case '&': replacement = "\\&"; break;
        case '<': replacement = "$<$"; break;
        case '>': replacement = "$>$"; break;
        case '\\': replacement = "\\textbackslash{}"; break;
        case '^': replacement = "\\textasciicircum{}"; break;
        case '_': replacement = "\\_"; break;
        case '{': replacement = "\\{"; break;
        case '|': replacement = "$\\vert$"; break;
        case '}': replacement = "\\}"; break;
        case '~': replacement = "\\textasciitilde{}"; break;
        default:
            // Control characters TeX refuses to read become blanks.
            if ((bytes[i] < 0x20 && bytes[i] != '\t' && bytes[i] != '\n') || bytes[i] == 0x7F) {
                replacement = " ";
            }
            break;
        }
        if (replacement) {
            markdownBufferPut(output, bytes + start, i - start);
            markdownBufferPuts(output, replacement);
            start = i + 1;
        }
    }
    markdownBufferPut(output, bytes + start, length - start);
}

// clang-format off
const MarkdownRenderer latexMarkdownRenderer = {
    prolog,     epilog,     blockcode, blockquote, blockcode, header,   hrule,      listBlock,
    listitem,   paragraph,  nullptr,   nullptr,    nullptr,   autolink, codespan,   doubleEmphasis,
    emphasis,   image,      linebreak, link,       rawHtmlTag, tripleEmphasis, entity, normalText,
    64,         "*_",       nullptr,
};
// clang-format on

std::string builtInEngineMainFont()
{
    // The built-in engine in Unicode mode sets OpenType fonts by file (its
    // pack holds these), as XeTeX names them; the 8-bit mode, like pdfTeX,
    // has no TU encoding and keeps the format's fonts.
    std::string font = "\\ifcsname T@TU\\endcsname\n"
                       "\\DeclareFontFamily{TU}{marqelmain}{}\n";
    const char *const shapes[][3] = {
        {"m", "n", "regular"}, {"b", "n", "bold"}, {"m", "it", "italic"}, {"b", "it", "bolditalic"}};
    for (const auto &shape : shapes) {
        font += std::string("\\DeclareFontShape{TU}{marqelmain}{") + shape[0] + "}{" + shape[1] +
                "}{<->\"[texgyreheros-" + shape[2] + ".otf]:mapping=tex-text;\"}{}\n";
    }
    font += "\\DeclareFontShape{TU}{marqelmain}{bx}{n}{<->ssub*marqelmain/b/n}{}\n"
            "\\DeclareFontShape{TU}{marqelmain}{bx}{it}{<->ssub*marqelmain/b/it}{}\n"
            "\\renewcommand\\rmdefault{marqelmain}\n"
            "\\fi\n";
    return font;
}

zkc::String translationForEngine(const zkc::String &translation, bool systemFonts)
{
    if (systemFonts) {
        return translation;
    }
    std::string text = translation.stdString();
    // Only the prolog's own lines, each whole and once, before the document
    // begins: the same words in the body stay. The font line becomes the
    // built-in engine's choice of the same font, so that the text keeps the
    // letters fontspec's font has and the format's fonts lack (Greek).
    size_t begin = text.find("\\begin{document}");
    if (begin == std::string::npos) {
        return translation;
    }
    const std::pair<std::string, std::string> lines[] = {
        {"\\usepackage{fontspec}\n", std::string()},
        {std::string("\\setmainfont{") + markdownMainFont + "}\n", builtInEngineMainFont()}};
    for (const auto &[line, replacement] : lines) {
        size_t at = text.find(line);
        if (at != std::string::npos && at < begin && (at == 0 || text[at - 1] == '\n')) {
            text.replace(at, line.size(), replacement);
            begin = begin - line.size() + replacement.size();
        }
    }
    return zkc::String(text);
}

zkc::String latexFromMarkdown(const zkc::String &markdown)
{
    auto bytes = markdown.utf8Data();
    uint64_t length = bytes ? bytes->length() : 0;
    MarkdownBuffer *input = markdownBufferNew(1024);
    markdownBufferGrow(input, length + 1);
    if (length) {
        markdownBufferPut(input, bytes->bytes(), length);
    }
    MarkdownBuffer *output = markdownBufferNew(64);
    renderMarkdown(output, input, &latexMarkdownRenderer);
    auto [text, ok] = zkc::String::decodeBytes(output->data, output->size, 0);
    markdownBufferRelease(input);
    markdownBufferRelease(output);
    return ok ? text : zkc::String();
}

} // namespace qd
