// The LaTeX parser's scope loop: what each piece of text becomes, where the
// parse stops, and how many words count.
#include "tests/app/parser/ParserTestSupport.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include "core/base/Sanitizers.h"

namespace {

using namespace qd::testing;

struct LoopCase {
    const char *text;
    const char *tree;
    bool complete;
    long words;
};

void expectCases(const std::vector<LoopCase> &cases, ParseOptions options = {})
{
    for (const auto &c : cases) {
        auto parsed = parseLatex(zkc::String(c.text), options);
        EXPECT_EQ(dumpChildren(parsed.root), c.tree) << c.text;
        EXPECT_EQ(parsed.complete, c.complete) << c.text;
        if (c.words >= 0) {
            EXPECT_EQ((long)parsed.parser->wordCount(), c.words) << c.text;
        }
    }
}

TEST(LatexParserLoop, GroupsMathAndText)
{
    expectCases({
        {"", "", true, 0},
        {"a {b} c", "scope", true, 3},
        {"a }", "", false, 1},
        {"$x$", "scope", true, 0},
        {"$x", "", false, 0},
        {"\\(x", "bare:(", true, 1},
        {"\\[ x \\] y", "scope", true, 1},
        {"[a]", "", true, 1},
        {"Hello, world 42", "", true, 2},
        {"$a {b c}$", "scope(scope)", true, 2},
        {"{a {b} c", "", false, 0},
        {"x $ y", "", false, 1},
        {"$\\alpha % note\n$", "scope(bare:alpha)", true, 0},
    });
}

TEST(LatexParserLoop, FlatBracesReachOnlyTheRoot)
{
    ParseOptions flat;
    flat.flatBraces = true;
    expectCases(
        {
            {"a {b} c", "", true, 3},
            {"a }", "", true, 1},
            {"\\section{A} x } y", "sec4(cmd:section)", true, 2},
            {"\\begin{a} {x} \\end{a}", "env:a(cmd:begin scope cmd:end)", true, 1},
        },
        flat);
}

TEST(LatexParserLoop, Sectioning)
{
    expectCases({
        {"\\section{A} x \\subsection{B} y \\section{C} z", "sec4(cmd:section sec3(cmd:subsection)) sec4(cmd:section)",
         true, 3},
        {"\\section*{Intro}", "sec4(cmd:section)", true, 0},
        {"\\subsection{A}", "sec3(cmd:subsection)", true, 0},
        {"\\paragraph{P} \\subsubsection{S}", "sec1(cmd:paragraph) sec2(cmd:subsubsection)", true, 0},
        {"\\section{A} \\chapter{B} \\part{C}", "sec4(cmd:section) sec5(cmd:chapter) sec6(cmd:part)", true, 0},
        {"\\addchap{A} \\addsec{B}", "sec5(cmd:addchap sec4(cmd:addsec))", true, 0},
        {"{\\section{A}}", "scope(bare:section scope)", true, 1},
        {"\\section[a [b] c]{Title}", "bare:section scope", true, 4},
        {"\\begin{frame}\\section{A} x\\end{frame} y", "env:frame(cmd:begin sec4(cmd:section) cmd:end)", true, 2},
        {"\\section{A \\label{x}}", "sec4(cmd:section(cmd:label))", true, 0},
        {"\\section{A} x } y", "sec4(cmd:section)", false, 1},
    });
}

TEST(LatexParserLoop, Environments)
{
    expectCases({
        {"\\begin{itemize} \\item a \\end{itemize}", "env:itemize(cmd:begin bare:item cmd:end)", true, 1},
        {"\\begin{align*} x \\end{align*}", "env:align*(cmd:begin cmd:end)", true, 1},
        {"\\begin{align*} x \\end{align}", "bare:begin scope bare:end scope", true, 3},
        {"\\begin{figure} \\end{figura}", "bare:begin scope bare:end scope", true, 2},
        {"\\begin {figure}\\end{figure}", "bare:begin scope bare:end scope", true, 2},
        {"\\begin{my-env}\\end{my-env}", "bare:begin scope bare:end scope", true, 4},
        {"\\begin{Figure}\\end{Figure}", "env:Figure(cmd:begin cmd:end)", true, 0},
        {"\\begin{verbatim} \\end{itemize} % {\n\\end{verbatim}", "env:verbatim(cmd:begin cmd:end)", true, 0},
        {"\\begin{verbatim*} x \\end{verbatim*}", "bare:begin scope bare:end scope", true, 3},
        {"\\begin{comment} a } b \\end{comment} c", "env:comment(cmd:begin cmd:end)", true, 1},
        {"a \\end{document} }{ unparsed", "bare:end scope", false, 2},
        {"\\begin{document} a \\end{document} } { b", "env:document(cmd:begin cmd:end)", true, 1},
        {"\\begin{a}\\begin{b} x \\end{a}", "env:a(cmd:begin bare:begin scope cmd:end)", true, 2},
        {"\\begin{x} \\begin{x} y", "bare:begin scope bare:begin scope", true, 3},
        {"\\begin{a} $x \\end{a}", "bare:begin scope", false, 1},
    });
}

TEST(LatexParserLoop, CommandsAndArguments)
{
    expectCases({
        {"\\write18{ls}", "cmd:write scope", true, 1},
        {"\\write 18{ls}", "bare:write scope", true, 1},
        {"\\write\\x", "bare:write bare:x", true, 0},
        {"\\label{sec:a}", "cmd:label", true, 0},
        {"\\todo", "bare:todo", true, 0},
        {"\\todo[a [b] c]{x}", "bare:todo scope", true, 4},
        {"\\todo*{Fix}", "bare:todo scope", true, 1},
        {"\\foo{bar}", "bare:foo scope", true, 1},
        {"\\newcommand{\\x}[1]{#1}", "cmd:newcommand(bare:x)", true, 0},
        {"\\def\\foo{..}", "cmd:def scope", true, 0},
        {"\\tcbuselibrary minted", "cmd:tcbuselibrary", true, 0},
        {"\\graphicspath{{img/}{../figs/}}", "cmd:graphicspath(scope scope)", true, 0},
        {"\\graphicspath{{\\dir/}}", "bare:graphicspath scope(scope(bare:dir))", true, 0},
        {"\\verb|a{b| x", "bare:verb", true, 1},
        {"\\verb+x+ \\lstinline{a}", "bare:verb bare:lstinline", true, 0},
        {"{\\lstinline{a{b}}}", "scope(bare:lstinline)", false, 1},
        {"\\verb", "bare:verb", true, 0},
        {"\\path|C:\\dir| x", "bare:path", true, 1},
        {"\\Configure{a{b} c", "bare:Configure", true, 1},
        {"\\mintinline{py}|x| y", "bare:mintinline", true, 1},
        {"\\detokenize{a{b}c}", "scope(cmd:detokenize)", false, 1},
        // The bare form of the argument names the file.
        {"\\input chapters/intro.tex", "cmd:input", true, 0},
        {"\\makeglossaries % TODO: check\n\\label{x} % TODO: check\n", "cmd:makeglossaries cmd:label marker", true, 0},
        {"\\caption[Short]{Long \\ref{fig}}", "cmd:caption(bare:ref scope)", true, 0},
    });
}

// A text of ASCII alone is read from its bytes, one with a wider character
// from its code points: the same document parses to the same tree, the same
// ranges and words either way (the wider character stands in a plain
// comment, one code point for one).
TEST(LatexParserLoop, AsciiAndWiderTextsParseAlike)
{
    const std::string body = "\\documentclass{article}\n\\begin{document}\n\\section{Intro} Some words.\n"
                             "\\verb|a{b| \\lstinline{x} \\write18{ls} \\input chapters/intro.tex\n"
                             "% TODO: check this\n\\begin{itemize}\\item one \\item two\\end{itemize}\n"
                             "\\section{Intro} $a^2$ \\label{sec:a} \\ref{sec:a} %@\n\\end{document}\n";
    std::string wider = body;
    wider.replace(wider.find("%@") + 1, 1, "\xc3\xa9");
    auto ascii = parseLatex(zkc::String(body.c_str()));
    auto other = parseLatex(zkc::String(wider.c_str()));
    ASSERT_EQ(ascii.model->length(), other.model->length());
    EXPECT_EQ(dumpChildren(ascii.root, true), dumpChildren(other.root, true));
    EXPECT_EQ(ascii.complete, other.complete);
    EXPECT_EQ(ascii.parser->wordCount(), other.parser->wordCount());
    EXPECT_NE(dumpChildren(ascii.root).find("env:itemize"), std::string::npos) << dumpChildren(ascii.root);
    EXPECT_NE(dumpChildren(ascii.root).find("marker"), std::string::npos) << dumpChildren(ascii.root);
}

TEST(LatexParserLoop, ArgumentsOfMatchedTemplates)
{
    auto parsed = parseLatex(zkc::String("\\section [Short] {Long} \\newglossary{main}{gls}{glo} "
                                         "\\newtheorem*{remark}{Remark} \\todo{ spaced } \\todo[inline]{x}"));
    std::vector<std::shared_ptr<qd::ParserCommand>> commands;
    parsed.root->visitDescendants([&](const std::shared_ptr<qd::ParserScope> &scope) {
        if (auto command = std::dynamic_pointer_cast<qd::ParserCommand>(scope)) {
            commands.push_back(command);
        }
        return true;
    });
    ASSERT_EQ(commands.size(), 5u);
    auto texts = [](const std::shared_ptr<qd::ParserCommand> &command) {
        std::string out;
        for (const auto &argument : command->arguments()) {
            out += argument->isPresent() ? "[" + utf8(argument->textWithoutBrackets()) + "]" : "-";
        }
        return out;
    };
    EXPECT_EQ(texts(commands[0]), "[Short][Long]");
    EXPECT_EQ(texts(commands[1]), "-[main][gls][glo]");
    EXPECT_EQ(utf8(commands[2]->name()), "newtheorem");
    EXPECT_EQ(texts(commands[2]), "[remark]");
    EXPECT_EQ(texts(commands[3]), "-[ spaced ]");
    EXPECT_EQ(texts(commands[4]), "[inline][x]");
    EXPECT_EQ(commands[0]->commandTemplate(), qd::ParserCommandTemplate::sectioningCommand());
}

TEST(LatexParserLoop, WordsCountWhereTheTextStays)
{
    expectCases({
        {"\\section{Not counted} counted", "sec4(cmd:section)", true, 1},
        {"\\label{a b c}", "cmd:label", true, 0},
        {"\\section{\\begin{itemize} a b \\end{itemize}}", "sec4(cmd:section(env:itemize(cmd:begin cmd:end)))", true,
         2},
        {"% a comment with words\n", "", true, 0},
        {"\\begin{verbatim} a b c \\end{verbatim}", "env:verbatim(cmd:begin cmd:end)", true, 0},
        {"\\begin{x} a b", "bare:begin scope", true, 3},
    });
    ParseOptions woven;
    woven.wovenR = true;
    expectCases({{"<<>>=\nplot(x)\n@ text", "", true, 2}, {"<<>>=\n1\n@", "", true, 0}}, woven);
}

TEST(LatexParserLoop, RootIsParsedOnce)
{
    auto parsed = parseLatex(zkc::String("\\section{A}"));
    EXPECT_EQ(parsed.parser->rootScope(), parsed.root);
    EXPECT_EQ(parsed.root->location()->range(), zkc::Range(0, 11));
    EXPECT_FALSE(parsed.parser->location()->followsEdits());
}

// A long text's tokens (more of them than a quarter of its characters) are
// given back as soon as its tree is made, not kept while the parser waits
// for its results to be taken: the tree, the word count and the
// completeness are those the tokens gave.
TEST(LatexParserLoop, ALongTextsTokensGoOnceItsTreeIsMade)
{
    std::string text = "\\section{First}\n";
    const int lines = 30000;
    for (int n = 0; n < lines; ++n) {
        text += "text text text text text text text text text text text text ab\n";
    }
    text += "\\begin{itemize}\\item last\\end{itemize}\n";
    auto model = qd::DocumentModel::make(zkc::String(text));
    auto parser = std::make_shared<qd::LatexParser>();
    parser->initWithDocumentModel(model, false);
    EXPECT_GT(parser->tokenCount(), 26u * lines);
    EXPECT_GE(parser->tokenBuffer().tokenBytesHeld(), 2 * parser->tokenCount());
    auto root = parser->rootScope();
    EXPECT_EQ(parser->tokenBuffer().tokenBytesHeld(), 0u);
    EXPECT_EQ(dumpChildren(root), "sec4(cmd:section env:itemize(cmd:begin bare:item cmd:end))");
    EXPECT_TRUE(parser->isComplete());
    EXPECT_EQ((long)parser->wordCount(), 13L * lines + 1);
}

// The allocator's bytes in use (which the sanitizers' allocator does not
// report: the tests reading it are skipped under them).
size_t bytesInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The parse of an edited text reads its snapshot's blocks where they are,
// making no whole string of them (a second copy of a long text): the bytes
// in use grow by the tokens and little more while the parse holds them, and
// the snapshot goes on reading its text. Measured as the allocator's bytes
// in use.
TEST(LatexParserLoop, TheParseOfAnEditedTextMakesNoStringOfIt)
{
#if defined(ZK_ADDRESS_SANITIZER) || defined(ZK_THREAD_SANITIZER)
    GTEST_SKIP() << "the sanitizer's allocator does not report its bytes in use through mallinfo2";
#endif
    std::string text;
    for (int n = 0; n < 200000; ++n) {
        text += "text text text text text text text text text text text text ab\n";
    }
    auto model = qd::DocumentModel::make(zkc::String(text));
    model->replaceCharactersInRange(zkc::Range(4, 0), zkc::String("X"));
    auto snapshot = model->makeParseSnapshot();
    const size_t before = bytesInUse();
    auto parser = std::make_shared<qd::LatexParser>();
    parser->initWithDocumentModel(snapshot, false);
    const size_t tokens = parser->tokenBuffer().tokenBytesHeld();
    const size_t held = bytesInUse();
    ASSERT_GT(held, before);
    EXPECT_LT(held - before, tokens + text.size() / 8) << "tokens " << tokens << ", text " << text.size();
    ASSERT_TRUE(parser->rootScope());
    EXPECT_EQ((long)parser->wordCount(), 13L * 200000);
    const size_t after = bytesInUse();
    ASSERT_LT(after, held);
    // (Less what the tree took meanwhile.)
    EXPECT_GE(held - after, tokens - tokens / 10);
    EXPECT_EQ(snapshot->length(), text.size() + 1);
    EXPECT_EQ(snapshot->substringInRange(zkc::Range(0, 12)), zkc::String("textX text t"));
    EXPECT_EQ(snapshot->substringInRange(zkc::Range((long long)text.size() - 3, 4)), zkc::String(" ab\n"));
}

// The arguments a parse's results read (a section's title, an included
// file's name, a label) are read from the text a character at a time: the
// document is not made whole as one string for them (the model would keep
// that copy of a long text until its next edit). Measured as the
// allocator's bytes in use.
TEST(LatexParserLoop, ArgumentsAreReadWithoutMakingTheWholeText)
{
#if defined(ZK_ADDRESS_SANITIZER) || defined(ZK_THREAD_SANITIZER)
    GTEST_SKIP() << "the sanitizer's allocator does not report its bytes in use through mallinfo2";
#endif
    std::string text = "\\section{First}\\label{sec:first}\\input{chapter}\n";
    for (int n = 0; n < 200000; ++n) {
        text += "text text text text text text text text text text text text ab\n";
    }
    auto model = qd::DocumentModel::make(zkc::String(text));
    model->replaceCharactersInRange(zkc::Range((long long)text.size() - 2, 0), zkc::String("X"));
    auto snapshot = model->makeParseSnapshot();
    const size_t before = bytesInUse();
    auto parser = std::make_shared<qd::LatexParser>();
    parser->initWithDocumentModel(snapshot, false);
    Parsed parsed{snapshot, parser, parser->rootScope(), parser->isComplete()};
    auto results = parsed.results();
    ASSERT_TRUE(results);
    const std::vector<std::string> markers = markerSummary(results);
    EXPECT_NE(std::find(markers.begin(), markers.end(), "sec4:First"), markers.end()) << markers.size();
    EXPECT_LT(bytesInUse() - before, text.size() / 4) << "text " << text.size();
}

// What the parse of an edited text reads in place from its blocks parses to
// the tree (with ranges), the words, the markers and the completeness of
// the same text read from one string: blocks of ASCII and of Latin-1
// characters, edits across blocks' ends, tokens longer than a block, and a
// character wider than a byte (whose blocks are read through a string).
TEST(LatexParserLoop, AnEditedTextReadFromItsBlocksParsesAsFromAString)
{
    struct Edit {
        long long at;
        long long removed;
        const char *inserted;
    };
    struct Case {
        std::string text;
        std::vector<Edit> edits;
    };
    std::string structured;
    for (int n = 0; n < 600; ++n) {
        structured += "\\section{S" + std::to_string(n) +
                      "} words {group} $m$ \\begin{itemize}\\item a\\end{itemize} % todo: t\n\\label{l} ";
    }
    const Case cases[] = {
        {structured, {{4, 0, "X"}, {20000, 0, "\\label{new} {"}, {4090, 12, ""}, {30000, 5, "}"}}},
        {structured, {{8190, 0, "caf\xc3\xa9 \\ref{\xc3\xa9}"}, {100, 3, "\xc3\xa0"}}},
        {structured, {{5000, 0, "\xe2\x82\xac"}}},
        {"\\label{a}" + std::string(10000, 'w') + " %" + std::string(9000, 'c') + "\n\\section{B} " +
             std::string(5000, ' ') + "\\begin{x}y\\end{x}",
         {{9, 0, "v"}, {12000, 1, "\\ref{r}"}}},
    };
    for (const auto &c : cases) {
        auto model = qd::DocumentModel::make(zkc::String(c.text));
        for (const auto &edit : c.edits) {
            model->replaceCharactersInRange(zkc::Range(edit.at, edit.removed), zkc::String(edit.inserted));
        }
        auto snapshot = model->makeParseSnapshot();
        auto parser = std::make_shared<qd::LatexParser>();
        parser->initWithDocumentModel(snapshot, false);
        Parsed inPlace{snapshot, parser, parser->rootScope(), parser->isComplete()};
        Parsed whole = parseLatex(model->text());
        ASSERT_TRUE(inPlace.root);
        EXPECT_GT(dumpChildren(whole.root).size(), 20u) << c.text.substr(0, 30);
        EXPECT_EQ(dumpChildren(inPlace.root, true), dumpChildren(whole.root, true)) << c.text.substr(0, 30);
        EXPECT_EQ(inPlace.parser->wordCount(), whole.parser->wordCount()) << c.text.substr(0, 30);
        EXPECT_EQ(inPlace.complete, whole.complete) << c.text.substr(0, 30);
        EXPECT_EQ(markerSummary(inPlace.results()), markerSummary(whole.results())) << c.text.substr(0, 30);
    }
}

TEST(LatexParserLoop, GroupsAsScopes)
{
    auto model = qd::DocumentModel::make(zkc::String("$[a]$ {b}"));
    auto parser = std::make_shared<qd::LatexParser>();
    parser->initWithDocumentModel(model, false);
    EXPECT_FALSE(parser->groupsAsScopes());
    parser->setGroupsAsScopes(true);
    EXPECT_EQ(dumpChildren(parser->rootScope()), "scope scope");
}

} // namespace
