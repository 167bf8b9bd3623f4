// Hostile text: deep nesting, unclosed structures, binary bytes, no line
// breaks. Every text yields a tree; remembered failures change the work,
// never the result.
#include "tests/app/parser/ParserTestSupport.h"

#include "app/core/Settings.h"
#include "app/core/Utilities.h"
#include "app/editor/EditorController.h"
#include "app/parser/FileKinds.h"
#include "app/workspace/WorkspaceController.h"
#include "core/queue/MainLoop.h"
#include "core/queue/Queue.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdio>
#include <functional>
#include <random>

namespace {

using namespace qd::testing;

std::string repeat(const std::string &piece, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += piece;
    }
    return text;
}

// Runs the function on a thread with the given stack size.
void runOnStack(size_t stackSize, const std::function<void()> &function)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stackSize);
    pthread_t thread;
    auto *work = new std::function<void()>(function);
    int made = pthread_create(
        &thread, &attributes,
        [](void *argument) -> void * {
            auto *run = static_cast<std::function<void()> *>(argument);
            (*run)();
            delete run;
            return nullptr;
        },
        work);
    pthread_attr_destroy(&attributes);
    ASSERT_EQ(made, 0);
    pthread_join(thread, nullptr);
}

// The tree (with ranges), the word count, the markers and completeness.
std::string everything(const std::string &text, bool memoise, bool flat = false)
{
    ParseOptions options;
    options.memoise = memoise;
    options.flatBraces = flat;
    auto parsed = parseLatex(zkc::String(text), options);
    std::string out = dumpChildren(parsed.root, true) + " | words " + std::to_string(parsed.parser->wordCount()) +
                      (parsed.complete ? " complete" : " incomplete");
    for (const auto &line : markerSummary(parsed.results())) {
        out += " | " + line;
    }
    return out;
}

TEST(LatexParserRobustness, RememberedFailuresGiveTheSameParse)
{
    std::vector<std::string> texts;
    // Nested unclosed structures of every kind, to depth 12.
    // (Without remembering, the last mix costs seconds at depth 12: its
    // work triples with every level.)
    for (const char *open : {"\\begin{x}", "{", "$", "\\(", "\\[", "\\begin{a}{", "\\section{", "\\todo[", "\\verb|",
                             "\\Configure{", "\\begin{verbatim}", "{\\begin{b}$"}) {
        bool costly = std::string(open) == "{\\begin{b}$";
        for (int depth : {1, 2, 3, 5, 8, 12}) {
            if (costly && depth > 5) {
                break;
            }
            texts.push_back(repeat(std::string(open) + "word ", depth) + " tail");
            texts.push_back(repeat(std::string(open) + "a ", depth) + "\\end{x} } $ \\) \\]");
        }
    }
    // Random mixes of the pieces that open and close structures.
    const char *pieces[] = {"\\begin{x}",
                            "\\end{x}",
                            "\\begin{y}",
                            "\\end{y}",
                            "{",
                            "}",
                            "[",
                            "]",
                            "$",
                            "\\(",
                            "\\)",
                            "\\section{S}",
                            "\\subsection{T}",
                            "word ",
                            "% todo: n\n",
                            "\\label{l}",
                            "\\caption{c}",
                            "\\begin{figure}",
                            "\\end{figure}",
                            "\\verb|",
                            "|",
                            "\\end{document}"};
    std::mt19937 random(7);
    for (int i = 0; i < 200; ++i) {
        std::string text;
        int length = 1 + (int)(random() % 24);
        for (int j = 0; j < length; ++j) {
            text += pieces[random() % (sizeof pieces / sizeof pieces[0])];
        }
        texts.push_back(text);
    }
    for (const auto &text : texts) {
        EXPECT_EQ(everything(text, true), everything(text, false)) << text;
        EXPECT_EQ(everything(text, true, true), everything(text, false, true)) << text;
    }
}

// A long dump as its length and an FNV-1a digest, a short one as it is.
std::string digest(const std::string &dump)
{
    if (dump.size() <= 600) {
        return dump;
    }
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : dump) {
        hash = (hash ^ c) * 1099511628211ull;
    }
    char out[40];
    std::snprintf(out, sizeof out, "%zu:%016llx", dump.size(), (unsigned long long)hash);
    return out;
}

// Texts whose tokens are long (beyond any short length a token store may
// keep), many (beyond a page of them) or deeply nested: every tree, range,
// word count and marker is what the parser gave before its tokens were
// stored in less room, with remembered failures and without.
TEST(LatexParserRobustness, LongAndManyTokensKeepTheirPlaces)
{
    const std::string x5000(5000, 'x');
    struct Case {
        std::string text;
        const char *expected;
    } cases[] = {
        // A comment line longer than 4,095 characters, a label after it.
        {"\\section{A}%" + x5000 + "\n\\label{b} tail % todo: after\n",
         "sec4@0+5042(cmd:section@0+11 cmd:label@5013+9 marker@5029+13) | words 1 complete | sec4:A | item1:b | "
         "todo:after || flat sec4@0+5042(cmd:section@0+11 cmd:label@5013+9 marker@5029+13) | words 1 complete | sec4:A "
         "| item1:b | todo:after"},
        // Words of 4,095, 4,096 and 70,000 letters between commands.
        {"\\label{a}" + std::string(4095, 'w') + " \\label{c}" + std::string(4096, 'v') + "\\ref{d}" +
             std::string(70000, 'u') + " \\cite{e}",
         "cmd:label@0+9 cmd:label@4105+9 bare:ref@8210+4 scope@8214+3 bare:cite@78218+5 scope@78223+3 | words 5 "
         "complete | item1:a | item1:c || flat cmd:label@0+9 cmd:label@4105+9 bare:ref@8210+4 bare:cite@78218+5 | "
         "words 5 complete | item1:a | item1:c"},
        // White space as long, then math.
        {"a" + std::string(4096, ' ') + "$b$" + std::string(9000, '\n') + "\\(c\\)",
         "scope@4097+3 scope@13100+5 | words 1 complete || flat scope@4097+3 scope@13100+5 | words 1 complete"},
        // Inline verbatim and a verbatim environment around long text.
        {"\\verb|" + std::string(9000, 'v') + "| after \\begin{verbatim}" + x5000 + "\\end{verbatim} end",
         "bare:verb@0+9007 env:verbatim@9014+5030(cmd:begin@9014+16 cmd:end@14030+14) | words 2 complete || flat "
         "bare:verb@0+9007 env:verbatim@9014+5030(cmd:begin@9014+16 cmd:end@14030+14) | words 2 complete"},
        // An environment whose \end follows a long comment, and a starred one.
        {"\\begin{itemize}%" + x5000 + "\n\\item a\\end{itemize} \\begin{align*}" + x5000 + "\\end{align*}",
         "env:itemize@0+5037(cmd:begin@0+15 bare:item@5017+5 cmd:end@5024+13) env:align*@5038+5026(cmd:begin@5038+14 "
         "cmd:end@10052+12) | words 2 complete || flat env:itemize@0+5037(cmd:begin@0+15 bare:item@5017+5 "
         "cmd:end@5024+13) env:align*@5038+5026(cmd:begin@5038+14 cmd:end@10052+12) | words 2 complete"},
        // Failing groups read again around long words (remembered parses are
        // taken again past them).
        {repeat("\\begin{x}{" + x5000 + " \\label{l} $m$ ", 3) + " tail",
         "bare:begin@0+6 scope@6+3 | words 1 incomplete || flat bare:begin@0+6 cmd:label@5011+9 scope@5021+3 "
         "bare:begin@5025+6 cmd:label@10036+9 scope@10046+3 bare:begin@10050+6 cmd:label@15061+9 scope@15071+3 | words "
         "7 complete | item1:l | item1:l | item1:l"},
        {repeat("{\\section{" + std::string(6000, 'q') + "} ", 4) + "}",
         " | words 0 incomplete || flat 18209:00d7bdee824099b6"},
        // Over a hundred thousand tokens, structures on either side of every
        // 32,768th.
        {repeat("a ", 16383) + "\\begin{itemize}\\item x\\end{itemize}" + repeat("b ", 16380) + "{$y$}" +
             repeat("\\label{z} c ", 20000),
         "577257:ba7440212577be8f || flat 577242:c9d131bb28506fe5"},
        // Deep nesting and a long line of commands.
        {repeat("{", 200) + "x" + repeat("}", 200), "1339:5518ba0f5b701907 || flat  | words 1 complete"},
        {repeat("word \\cmd{arg} $x$ ", 3000), "133267:4cc9c7aa894a1fd5 || flat 91852:07f3a5022995e7e8"},
    };
    for (const auto &c : cases) {
        const std::string remembered = everything(c.text, true);
        const std::string flat = everything(c.text, true, true);
        EXPECT_EQ(digest(remembered) + " || flat " + digest(flat), c.expected) << c.text.substr(0, 40);
        EXPECT_EQ(remembered, everything(c.text, false)) << c.text.substr(0, 40);
        EXPECT_EQ(flat, everything(c.text, false, true)) << c.text.substr(0, 40);
    }
}

TEST(LatexParserRobustness, DeepNestingOnASmallStack)
{
    // Beyond the nesting cap braces are read as text, so a "}" that would
    // have closed a deeper group ends an outer one early and the rest
    // stays unparsed: a tree all the same.
    struct Case {
        std::string text;
        bool complete;
    } cases[] = {
        {repeat("\\begin{x}", 2000), true},
        {repeat("{", 100000), false},
        {repeat("{", 100000) + repeat("}", 100000), false},
        {repeat("{", 50) + repeat("}", 50), true},
        {repeat("\\begin{x}{", 5000) + repeat("}\\end{x}", 5000), false},
        {repeat("\\begin{x}{", 30) + repeat("}\\end{x}", 30), true},
        {repeat("\\section{", 20000), false},
        {repeat("$\\label{", 20000), false},
        {repeat("\\(", 50000), true},
    };
    for (const auto &c : cases) {
        bool complete = !c.complete;
        bool ran = false;
        runOnStack(512 * 1024, [&] {
            auto parsed = parseLatex(zkc::String(c.text));
            complete = parsed.complete;
            parsed.results();
            ran = true;
        });
        EXPECT_TRUE(ran);
        EXPECT_EQ(complete, c.complete) << c.text.substr(0, 30);
    }
}

TEST(LatexParserRobustness, BadInputStillParses)
{
    std::string binary;
    for (int i = 0; i < 4096; ++i) {
        binary.push_back((char)(i * 37 % 256));
    }
    std::string longLine = repeat("a \\b{c} [d] $e$ % f ", 50000); // 1 MB without a line break
    struct Case {
        std::string text;
        int complete; // -1: either
    } cases[] = {
        {"\\", true},        {std::string("a\0b\0\\\0{\0}", 9), true},
        {"}}}", false},      {"{{{", false},
        {"\\begin{", false}, {"\\end{x}", true},
        {"$$$", false},      {binary, -1},
        {longLine, true},
    };
    for (const auto &c : cases) {
        auto parsed = parseLatex(zkc::String(c.text));
        ASSERT_TRUE(parsed.root);
        if (c.complete >= 0) {
            EXPECT_EQ(parsed.complete, (bool)c.complete) << c.text.substr(0, 20);
        }
        parsed.results();
    }
}

TEST(LatexParserRobustness, CharactersBeyondSixteenBits)
{
    // U+1005C shares its low 16 bits with "\": it must not read as one.
    auto parsed = parseLatex(zkc::String("\xf0\x90\x81\x9csection{A}"));
    EXPECT_EQ(dumpChildren(parsed.root), "scope");
    auto model = qd::DocumentModel::make(zkc::String("\xf0\x90\x81\x9c"));
    EXPECT_EQ(model->characterAtIndex(0), 0xFFFD);
}

TEST(ParserBase, SkipRangesAndFilters)
{
    auto parsed = parseLatex(zkc::String("0123456789012345678901234567890"));
    auto parser = parsed.parser;
    parser->setFlatBraces(true);
    parser->addSkipRange(zkc::Range(10, 5));
    auto at = [&](long long location, unsigned long long length) { return parser->makeLocation(location, length); };
    EXPECT_FALSE(parser->isOutsideSkipRanges(at(12, 2)));
    EXPECT_TRUE(parser->isOutsideSkipRanges(at(15, 3)));
    EXPECT_TRUE(parser->isOutsideSkipRanges(at(12, 0)));
    parser->parse(parsed.model);
    EXPECT_FALSE(parser->flatBraces());
    EXPECT_TRUE(parser->isOutsideSkipRanges(at(12, 2)));
    parser->addSkipRange(zkc::Range(12, 0));
    EXPECT_FALSE(parser->isOutsideSkipRanges(at(10, 5)));
    EXPECT_FALSE(parser->isOutsideSkipRanges(at(12, 0)));
    EXPECT_TRUE(parser->isOutsideSkipRanges(at(10, 2)));
    EXPECT_TRUE(parser->isOutsideSkipRanges(at(13, 0)));

    auto subfile = qd::ParserSubfile::make(zkc::String("ch1.tex"));
    auto scope = std::make_shared<qd::ParserSubfileScope>();
    scope->safeInit(at(0, 1), subfile);
    EXPECT_EQ(subfile->registeredScopeCount(), 1u);
    EXPECT_FALSE(parser->isScopeRejected(scope));
    parser->setSubfileFilter([](std::shared_ptr<qd::ParserSubfile>) { return false; });
    EXPECT_TRUE(parser->isScopeRejected(scope));

    auto empty = std::make_shared<qd::LatexParser>();
    empty->initWithDocumentModel(qd::DocumentModel::make(zkc::String("\xe3\x81\x82 word")), false);
    auto results = std::make_shared<qd::ParseResults>();
    results->init();
    empty->updateScopeTraits(results);
    EXPECT_EQ(results->wordCount(), 2u);
    EXPECT_TRUE(results->scopeTraits()->hasTrait(qd::EQDScopeTraitContainsKana));
}

TEST(ParserBase, FileKindsAndSettings)
{
    EXPECT_TRUE(qd::rFileExtensions().count(zkc::String("R")) && qd::rFileExtensions().count(zkc::String("r")));
    EXPECT_FALSE(qd::texFileExtensions().count(zkc::String("TEX")));
    EXPECT_TRUE(qd::imageFileExtensions().count(zkc::String("eps")));
    EXPECT_FALSE(qd::imageFileExtensions().count(zkc::String("svg")));
    EXPECT_TRUE(qd::markdownFileExtensions().count(zkc::String("qdmarkdown")));
    EXPECT_TRUE(qd::otherTextFileExtensions().count(zkc::String("ist")));
    EXPECT_EQ(utf8(qd::sectionCommandForLevel(4)), "\\section");
    EXPECT_EQ(utf8(qd::sectionCommandForLevel(7)), "");
    EXPECT_EQ(utf8(qd::structureTypeName(7)), "ROOT");
    EXPECT_EQ(qd::includeFileTypeForExtension(zkc::String("PNG")), qd::EQDDocumentIncludeFileTypeImage);
    EXPECT_EQ(qd::includeFileTypeForExtension(zkc::String("sty")), qd::EQDDocumentIncludeFileTypePackage);
    EXPECT_EQ(qd::includeFileTypeForExtension(zkc::String("")), qd::EQDDocumentIncludeFileTypeNone);
    EXPECT_EQ(qd::extensionsForIncludeFileType(8).front(), zkc::String("bmp"));
    EXPECT_TRUE(qd::extensionsForIncludeFileType(10).empty());
    qd::Settings::shared().setIgnoredExtensions({zkc::String("PDF")});
    EXPECT_TRUE(qd::hasIgnoredExtension(zkc::String("figs/plot.pdf")));
    EXPECT_FALSE(qd::hasIgnoredExtension(zkc::String("figs/plot.png")));
    qd::Settings::shared().setIgnoredExtensions({});
    EXPECT_EQ(qd::placeholderCharacter(), (char32_t)0xFFFC);
}

// An editor whose selection the test sets.
class TestDisplay : public qd::IEditorDisplay {
public:
    zkc::Range selected{-1, 0};
    zkc::Range selectedRange() override { return selected; }
};
class TestEditor : public qd::EditorController {
public:
    std::shared_ptr<TestDisplay> display = std::make_shared<TestDisplay>();
    std::shared_ptr<qd::DocumentModel> model;
    std::shared_ptr<qd::IEditorDisplay> editorDisplay() override { return display; }
    std::shared_ptr<qd::DocumentModel> currentDocumentModel() override { return model; }
};
class TestWorkspace : public qd::WorkspaceController {
public:
    std::shared_ptr<TestEditor> editor = std::make_shared<TestEditor>();
    std::shared_ptr<qd::EditorController> editorController() override { return editor; }
    std::shared_ptr<qd::ParserSubfileScope> tryCreateSubfileScope(const zkc::String &, const zkc::String &, bool,
                                                                  const std::shared_ptr<qd::DocumentModelLocation> &,
                                                                  qd::EQDDocumentIncludeFileType,
                                                                  const std::shared_ptr<qd::ParserSubfile> &) override
    {
        return nullptr;
    }
};

void drainMainQueue()
{
    zkc::Queue::mainQueue()->async([] { zkc::MainLoop::shared().stop(); });
    zkc::MainLoop::shared().run();
}

TEST(LatexParserMarkers, CursorHandlersRunOnTheMainQueue)
{
    auto model = qd::DocumentModel::make(zkc::String("\\section{A}\nabc\n\\section{B}\ndef\n"));
    auto document = qd::DocumentCommon::make(zkc::String("/tmp/cursor.tex"));
    auto workspace = std::make_shared<TestWorkspace>();
    workspace->editor->model = model;
    document->addWorkspaceController(workspace);
    model->setDocumentCommon(document);
    auto parser = std::make_shared<qd::LatexParser>();
    parser->initWithDocumentModel(model, false);
    auto results = std::make_shared<qd::ParseResults>();
    results->init();
    parser->updateScopeTraits(results);
    ASSERT_EQ(results->markers().size(), 2u);
    auto first = results->markers()[0];

    std::vector<bool> calls;
    std::thread::id mainThread = std::this_thread::get_id();
    bool onMain = true;
    first->setCursorChangeHandler([&](bool inside) {
        calls.push_back(inside);
        onMain = onMain && std::this_thread::get_id() == mainThread;
    });
    EXPECT_TRUE(calls.empty()); // never called from inside the setter
    drainMainQueue();
    EXPECT_EQ(calls, std::vector<bool>{false});

    workspace->editor->display->selected = zkc::Range(13, 0);
    qd::EditorController::postSelectionChanged();
    drainMainQueue();
    drainMainQueue();
    EXPECT_EQ(calls, (std::vector<bool>{false, true}));
    workspace->editor->display->selected = zkc::Range(14, 1);
    qd::EditorController::postSelectionChanged();
    drainMainQueue();
    drainMainQueue();
    EXPECT_EQ(calls.size(), 2u);
    workspace->editor->display->selected = zkc::Range(20, 0);
    qd::EditorController::postSelectionChanged();
    drainMainQueue();
    drainMainQueue();
    EXPECT_EQ(calls, (std::vector<bool>{false, true, false}));

    first->setCursorChangeHandler(nullptr);
    workspace->editor->display->selected = zkc::Range(13, 0);
    qd::EditorController::postSelectionChanged();
    drainMainQueue();
    drainMainQueue();
    EXPECT_EQ(calls.size(), 3u);
    EXPECT_TRUE(onMain);
}

} // namespace
