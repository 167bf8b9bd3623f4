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
    for (const char *open : {"\\begin{x}", "{", "$", "\\(", "\\[", "\\begin{a}{", "\\section{", "\\todo[",
                             "\\verb|", "\\Configure{", "\\begin{verbatim}", "{\\begin{b}$"}) {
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
    const char *pieces[] = {"\\begin{x}", "\\end{x}", "\\begin{y}", "\\end{y}", "{", "}", "[", "]", "$", "\\(",
                            "\\)", "\\section{S}", "\\subsection{T}", "word ", "% todo: n\n", "\\label{l}",
                            "\\caption{c}", "\\begin{figure}", "\\end{figure}", "\\verb|", "|", "\\end{document}"};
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
        {"\\", true},
        {std::string("a\0b\0\\\0{\0}", 9), true},
        {"}}}", false},
        {"{{{", false},
        {"\\begin{", false},
        {"\\end{x}", true},
        {"$$$", false},
        {binary, -1},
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
