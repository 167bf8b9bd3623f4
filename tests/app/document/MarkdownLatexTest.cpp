#include "app/document/DocumentModel.h"
#include "app/document/DocumentModelKinds.h"
#include "app/document/MarkdownLatex.h"

#include "tests/support/MissingOracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace qd;

namespace {

const std::string prologText = "\\documentclass[12pt]{book}\n\\usepackage{graphicx}\n\\usepackage{fontspec}\n"
                               "\\usepackage[utf8]{inputenc}\n"
                               "\\usepackage[a4paper,left=.5in,right=.5in,top=.3in,bottom=0.3in]{geometry}\n"
                               "\\setlength\\parindent{0pt}\n\\setlength{\\parskip}{\\baselineskip}\n"
                               "\\setmainfont{TeX Gyre Heros}\n\\usepackage{hyperref}\n\\pagestyle{plain}\n"
                               "\\begin{document}\n";
const std::string epilogText = "\n\\end{document}\n";

// The body between prolog and epilogue.
std::string body(const std::string &markdown)
{
    std::string all = latexFromMarkdown(zkc::String(markdown)).stdString();
    EXPECT_EQ(all.compare(0, prologText.size(), prologText), 0) << all;
    EXPECT_GE(all.size(), prologText.size() + epilogText.size());
    if (all.size() < prologText.size() + epilogText.size()) {
        return all;
    }
    EXPECT_EQ(all.substr(all.size() - epilogText.size()), epilogText);
    return all.substr(prologText.size(), all.size() - prologText.size() - epilogText.size());
}

} // namespace

TEST(MarkdownLatex, PrologAndEpilogue)
{
    EXPECT_EQ(latexFromMarkdown(zkc::String()).stdString(), prologText + epilogText);
    // With the platform font's name in its place, the prolog keeps its 321 bytes.
    EXPECT_EQ(prologText.size() - std::string("TeX Gyre Heros").size() + std::string("Helvetica Neue").size(), 321u);
    EXPECT_EQ(body("# Title"), "\n\\chapter*{Title}\n");
}

TEST(MarkdownLatex, Blocks)
{
    struct Case {
        const char *markdown;
        const char *latex;
    } cases[] = {
        {"# Title #", "\n\\chapter*{Title}\n"},
        {"#", "\n\\#\n"},
        {"####### x", "\n\\subparagraph*{\\# x}\n"},
        {"Title\n===", "\n\\chapter*{Title}\n"},
        {"Title\n---", "\n\\section*{Title}\n"},
        {"a\nTitle\n---", "\na\n\n\\section*{Title}\n"},
        {"Text\n\n---", "\nText\n\n\\hrule"},
        {"* * *", "\n\\hrule"},
        {"para\n* item\n> quote\n    code", "\npara\n* item\n$>$ quote\n    code\n"},
        {"* a\n* b", "\n\\begin{itemize}\n\\item a\n\\item b\n\\end{itemize}\n"},
        {"1. a\n2. b", "\n\\begin{enumerate}\n\\item a\n\\item b\n\\end{enumerate}\n"},
        {"* a\n\n* b", "\n\\begin{itemize}\n\\item a\n\\item b\n\\end{itemize}\n"},
        {"* a\n    * b",
         "\n\\begin{itemize}\n\\item a\n\n\\begin{itemize}\n\\item b\n\\end{itemize}\n\\end{itemize}\n"},
        {"* a\n\n1. b",
         "\n\\begin{itemize}\n\\item a\n\\end{itemize}\n\n\\begin{enumerate}\n\\item b\n\\end{enumerate}\n"},
        {"1. a\n* b",
         "\n\\begin{enumerate}\n\\item a\n\\end{enumerate}\n\n\\begin{itemize}\n\\item b\n\\end{itemize}\n"},
        {"> quoted\n> more", "\n\\begin{quote}\nquoted\nmore\n\\end{quote}\n"},
        {"    \\a{b}\n    c", "\n\\begin{verbatim}\n\\a{b}\nc\n\\end{verbatim}\n"},
        {"<div>\nx\n</div>\n", "\n\\begin{verbatim}\n<div>\nx\n</div>\n\\end{verbatim}\n"},
        {"a\r\n\r\nb", "\na\n\nb\n"},
        {"[a]: http://x.org/L\nfoo [A] bar", "\nfoo \\href{http://x.org/L}{A} bar\n"},
        {"p\n[a]: http://x.org/L\nq", "\np\n\nq\n"},
        {"[a]: http://x.org/L more\n", "\n[a]: http://x.org/L more\n"},
        {"- [ ] todo", "\n\\begin{itemize}\n\\item {}[ ] todo\n\\end{itemize}\n"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(body(c.markdown), c.latex) << c.markdown;
    }
}

// The lists each Markdown text opens, in order ("ul"/"ol" as cmark writes
// them in HTML, "itemize"/"enumerate" in ours).
static std::vector<std::string> listOpenings(const std::string &text, const char *bullet, const char *ordered)
{
    std::vector<std::string> found;
    for (size_t at = 0; (at = text.find_first_of("<\\", at)) != std::string::npos; ++at) {
        for (const char *kind : {bullet, ordered}) {
            if (text.compare(at, std::strlen(kind), kind) == 0) {
                found.push_back(kind == bullet ? "bullet" : "ordered");
            }
        }
    }
    return found;
}

TEST(MarkdownLatex, ListsSplitWhereCmarkSplitsThem)
{
    if (std::system("command -v cmark >/dev/null 2>&1") != 0) {
        ZK_MISSING_ORACLE() << "cmark is not installed";
    }
    const char *cases[] = {
        "* a\n\n1. b\n",         "1. a\n\n* b\n",  "* a\n1. b\n",     "* a\n* b\n\n1. c\n2. d\n",
        "* a\n\n* b\n",          "1. a\n\n2. b\n", "* a\n    1. b\n", "- a\n\n  para\n\n1. b\n",
        "1. a\n\n* b\n\n1. c\n",
    };
    char name[] = "/tmp/zk-markdown-lists-XXXXXX";
    int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    for (const char *markdown : cases) {
        {
            std::ofstream out(name, std::ios::binary | std::ios::trunc);
            out << markdown;
        }
        std::string html;
        FILE *pipe = ::popen((std::string("cmark ") + name).c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
            html.append(chunk, n);
        }
        ASSERT_EQ(::pclose(pipe), 0) << markdown;
        std::vector<std::string> theirs = listOpenings(html, "<ul>", "<ol>");
        ASSERT_FALSE(theirs.empty()) << markdown << html;
        EXPECT_EQ(listOpenings(body(markdown), "\\begin{itemize}", "\\begin{enumerate}"), theirs) << markdown << "\n"
                                                                                                  << html;
    }
    std::remove(name);
}

TEST(MarkdownLatex, Spans)
{
    struct Case {
        const char *markdown;
        const char *latex;
    } cases[] = {
        {"50% off & more_stuff {x}", "\n50\\% off \\& more\\_stuff \\{x\\}\n"},
        {"~ and |", "\n\\textasciitilde{} and $\\vert$\n"},
        {"`a < b`", "\n\\texttt{a $<$ b}\n"},
        {"``` never closed", "\n``` never closed\n"},
        {"`` a ` b ``", "\n\\texttt{a ` b}\n"},
        {"**x**", "\n\\textbf{x}\n"},
        {"*x*", "\n\\emph{x}\n"},
        {"***x***", "\n\\textbf{\\emph{x}}\n"},
        {"2 * 3 * 4", "\n2 * 3 * 4\n"},
        {"snake_case_name", "\nsnake\\emph{case}name\n"},
        {"\\*not\\*", "\n*not*\n"},
        {"\\*x", "\n*x\n"},
        {"<http://x.org/a_b>", "\n\\href{http://x.org/a_b}{http://x.org/a\\_b}\n"},
        {"<mailto:me@x.org>", "\n\\href{mailto:me@x.org}{me@x.org}\n"},
        {"<me@x.org>", "\n\\href{mailto:me@x.org}{me@x.org}\n"},
        {"<span>", "\n\\texttt{$<$span$>$}\n"},
        {"&hellip; &eacute; &iuml; &amp; &#x1F602;",
         "\n\\texttt{\\&hellip;} \\'e \\\"\\i{} \\& \\texttt{\\&\\#x1F602;}\n"},
        {"caf\xc3\xa9", "\ncaf\xc3\xa9\n"},
        {"a  \nb", "\na \\\\{}b\n"},
        {"[t](http://x.org/p#s%20 \"T\")", "\n\\href{http://x.org/p\\#s\\%20}{t}\n"},
        {"# [t](http://x.org/#a)", "\n\\chapter*{\\href{http://x.org/\\#a}{t}}\n"},
        {"![alt](pic.png)", "\n\\IfFileExists{pic.png}{\\includegraphics{pic.png}}{\\texttt{pic.png}}\n"},
        {"![](http://x.org/b.svg?a=1&b=2)", "\n\\texttt{http://x.org/b.svg?a=1\\&b=2}\n"},
        {"[open", "\n[open\n"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(body(c.markdown), c.latex) << c.markdown;
    }
}

TEST(MarkdownLatex, DeepNestingIsCopiedAndAnyBytesConvert)
{
    std::string deep(200, '>');
    deep += " x";
    std::string out = body(deep);
    EXPECT_NE(out.find("\\begin{quote}"), std::string::npos);
    EXPECT_NE(out.find(">>>"), std::string::npos); // the part beyond the depth, as it stands

    std::string bytes;
    for (int i = 0; i < 4096; ++i) {
        bytes.push_back(char((i * 131 + 7) % 128));
    }
    bytes += std::string(3000, '`') + std::string(2000, '[') + "*a*a*a" + std::string(500, '<');
    zkc::String text(bytes);
    zkc::String latex = latexFromMarkdown(text);
    EXPECT_GT(latex.length(), prologText.size());
}

TEST(MarkdownLatex, EntityTableIsSortedForItsSearch)
{
    // Every row is found: the table is in byte order.
    const char *names[] = {
        "AElig",  "Aacute", "Acirc",  "Agrave", "Aring",  "Atilde", "Auml",   "Ccedil", "Eacute", "Ecirc",  "Egrave",
        "Euml",   "Iacute", "Icirc",  "Igrave", "Iuml",   "Ntilde", "Oacute", "Ocirc",  "Ograve", "Oslash", "Otilde",
        "Ouml",   "Uacute", "Ucirc",  "Ugrave", "Uuml",   "Ygrave", "aacute", "acirc",  "aelig",  "agrave", "amp",
        "apos",   "aring",  "atilde", "auml",   "ccedil", "cedil",  "copy",   "eacute", "ecirc",  "egrave", "euml",
        "gt",     "iacute", "icirc",  "iexcl",  "igrave", "iquest", "iuml",   "lt",     "middot", "nbsp",   "ntilde",
        "oacute", "ocirc",  "ograve", "ordf",   "ordm",   "oslash", "otilde", "ouml",   "para",   "pound",  "quot",
        "reg",    "sect",   "shy",    "szlig",  "uacute", "ucirc",  "ugrave", "uuml",   "yacute", "yuml"};
    EXPECT_EQ(std::size(names), 76u);
    for (const char *name : names) {
        std::string out = body(std::string("&") + name + ";");
        EXPECT_EQ(out.find("\\texttt"), std::string::npos) << name;
    }
}

TEST(SourceKinds, FactoryTableAndKindAnswers)
{
    struct Case {
        const char *extension;
        int sourceKind;
        LexerMode mode;
        bool latex;
        bool woven;
        bool translated;
    } cases[] = {
        {"TEX", 0, LexerModeLatex, true, false, false}, {".tex", 0, LexerModeLatex, true, false, false},
        {"Rnw", 0, LexerModeLatex, true, true, false},  {"bib", 3, LexerModeBibtex, false, false, false},
        {"txt", 2, LexerModeNone, false, false, true},  {"md", 1, LexerModeMarkdown, false, false, true},
        {"R", 2, LexerModeR, false, false, false},
    };
    for (const Case &c : cases) {
        auto model = documentModelForExtension(zkc::String(c.extension));
        ASSERT_TRUE(model) << c.extension;
        EXPECT_EQ(model->sourceKind(), c.sourceKind) << c.extension;
        EXPECT_EQ(model->startLexerMode(), c.mode) << c.extension;
        EXPECT_EQ(model->isLatexFamily(), c.latex) << c.extension;
        EXPECT_EQ(model->isWovenR(), c.woven) << c.extension;
        EXPECT_EQ(model->typesetsThroughTranslation(), c.translated) << c.extension;
    }
    EXPECT_EQ(documentModelForExtension(zkc::String("pdf")), nullptr);
    EXPECT_EQ(documentModelForExtension(zkc::String()), nullptr);
    EXPECT_TRUE(allDocumentModelExtensions().count(zkc::String("md")));

    auto base = std::make_shared<DocumentModel>();
    EXPECT_TRUE(std::dynamic_pointer_cast<DocumentModelLatex>(base->factoryFunctor()()));
    auto uneditable = std::make_shared<DocumentModelUneditable>();
    auto made = uneditable->factoryFunctor()();
    EXPECT_FALSE(std::dynamic_pointer_cast<DocumentModelLatex>(made));
    EXPECT_FALSE(uneditable->canParse());
    EXPECT_FALSE(uneditable->sharesMarkersWithIncluder());

    auto sty = documentModelForExtension(zkc::String("tex"));
    sty->safeInit();
    sty->setDocumentCommon(DocumentCommon::make(zkc::String("/p/chapter.sty")));
    EXPECT_TRUE(sty->sharesScopeTraitsWithIncluder());
    EXPECT_FALSE(sty->sharesMarkersWithIncluder());
    sty->setDocumentCommon(DocumentCommon::make(zkc::String("/p/figure.tikz")));
    EXPECT_TRUE(sty->sharesMarkersWithIncluder());

    auto r = documentModelForExtension(zkc::String("r"));
    EXPECT_EQ(r->typesettableSource().stdString(),
              "\\documentclass{article}\\begin{document}You can't typeset R!\\end{document}");
}

TEST(SourceKinds, PlainTextWrapping)
{
    auto model = documentModelForExtension(zkc::String("txt"));
    model->safeInit();
    model->setText(zkc::String("\na$b{c}\nx\\y %_^~|<>#&\n[1] z"));
    std::string source = model->typesettableSource().stdString();
    std::string head = "\\documentclass{article}\n\\usepackage[utf8]{inputenc}\n\\begin{document}\n";
    ASSERT_EQ(source.compare(0, head.size(), head), 0);
    EXPECT_EQ(source.substr(head.size()),
              "\na\\$b\\{c\\}\\\\{}%\nx\\textbackslash y \\%\\_\\textasciicircum{}\\textasciitilde{}\\textbar{}"
              "\\textless{}\\textgreater{}\\#\\&\\\\{}%\n[1] z\n\\end{document}");
}

// The translation as each engine reads it: with system fonts (XeLaTeX,
// LuaLaTeX) the prolog stays whole; for the others its fontspec line goes
// and its font line becomes the built-in engine's, and only those (the same words in the body, a text without a
// document, and a plain-text translation stay as they are).
TEST(MarkdownLatex, TranslationForEachEngine)
{
    const std::string withFontspecInBody = "Type `\\usepackage{fontspec}` and\n\n    \\setmainfont{TeX Gyre Heros}\n";
    std::string body = latexFromMarkdown(zkc::String(withFontspecInBody)).stdString().substr(prologText.size());
    std::string full = prologText + body;
    EXPECT_EQ(translationForEngine(zkc::String(full), true).stdString(), full);
    std::string plain = translationForEngine(zkc::String(full), false).stdString();
    std::string expectedProlog = prologText;
    const std::string fontspec = "\\usepackage{fontspec}\n", font = "\\setmainfont{TeX Gyre Heros}\n";
    expectedProlog.erase(expectedProlog.find(fontspec), fontspec.size());
    expectedProlog.replace(expectedProlog.find(font), font.size(), builtInEngineMainFont());
    EXPECT_EQ(plain, expectedProlog + body);
    EXPECT_NE(body.find("fontspec"), std::string::npos);
    EXPECT_NE(body.find("setmainfont"), std::string::npos);

    for (const char *unchanged : {"", "\\usepackage{fontspec}\nno document here\n",
                                  "\\documentclass{article}\n\\usepackage[utf8]{inputenc}\n\\begin{document}\nx\n"
                                  "\\end{document}"}) {
        EXPECT_EQ(translationForEngine(zkc::String(unchanged), false).stdString(), unchanged);
    }
}
