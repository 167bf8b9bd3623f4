#include "EditorTestSupport.h"

#include "app/core/Snippets.h"
#include "app/core/Symbols.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace qd::testing {
namespace {

class EditorControllerTest : public DocumentFixture {
protected:
    void SetUp() override
    {
        DocumentFixture::SetUp();
        previousWrap = Settings::shared().editorWrapMode();
        Settings::shared().setEditorWrapMode(2);
        log = std::make_shared<std::vector<std::string>>();
        for (const char *name : {"complete", "newline", "indent", "comment", "toggle", "tab", "backspace"}) {
            behaviours.push_back(std::make_shared<RecordingManipulation>(name, log));
        }
        std::vector<std::shared_ptr<IEditorManipulation>> list(behaviours.begin(), behaviours.end());
        manager = std::make_shared<AutocompleteManager>();
        manager->initialise({}, AutocompleteItemContainer::make());
        display = std::make_shared<EchoDisplay>();
        controller = EditorController::create(display, manager, list);
    }
    void TearDown() override
    {
        if (controller) {
            controller->setCurrentDocument(nullptr);
        }
        Settings::shared().setEditorWrapMode(previousWrap);
        DocumentFixture::TearDown();
    }
    std::shared_ptr<DocumentCommon> show(const std::string &text)
    {
        auto document = openDocument(text);
        display->selection = zkc::Range(0, 0);
        controller->setCurrentDocument(document);
        return document;
    }
    std::string modelText() { return utf8(controller->documentModel()->text()); }

    int64_t previousWrap = 2;
    std::shared_ptr<std::vector<std::string>> log;
    std::vector<std::shared_ptr<RecordingManipulation>> behaviours;
    std::shared_ptr<AutocompleteManager> manager;
    std::shared_ptr<EchoDisplay> display;
    std::shared_ptr<EditorController> controller;
};

TEST_F(EditorControllerTest, KeystrokeReachesTheModelAtOnceAndTheBehavioursAfterTheOutermostEdit)
{
    show("ab");
    display->selection = zkc::Range(2, 0);
    // The newline behaviour indents after every line break it sees; its own
    // change travels the same road and reaches everyone after the first.
    behaviours[1]->onEvent = [&](const EditorEvent &event) {
        if (event.type == 0 && event.text == "\n") {
            behaviours[1]->manipulator.lock()->replaceRange(zkc::String("  "), zkc::Range(3, 0));
        }
    };
    std::string modelDuringEdit;
    controller->performEdit([&] {
        display->replaceTextInRange(zkc::Range(2, 0), zkc::String("\n"));
        modelDuringEdit = modelText();
        EXPECT_TRUE(log->empty());
    });
    EXPECT_EQ(modelDuringEdit, "ab\n");
    EXPECT_EQ(modelText(), "ab\n  ");
    EXPECT_EQ(utf8(display->text), "ab\n  ");
    EXPECT_TRUE(controller->hasEditedText());
    // clang-format off
    const std::vector<std::string> expected = {
        "complete event 0 \n", "newline event 0 \n", "indent event 0 \n", "comment event 0 \n",
        "toggle event 0 \n",   "tab event 0 \n",     "backspace event 0 \n",
        "complete event 0   ", "newline event 0   ", "indent event 0   ", "comment event 0   ",
        "toggle event 0   ",   "tab event 0   ",     "backspace event 0   ",
    };
    // clang-format on
    EXPECT_EQ(*log, expected);
    EXPECT_EQ(controller->editDepth(), 0);
}

TEST_F(EditorControllerTest, KeystrokeSequencesKeepViewAndModelTheSame)
{
    // Each step replaces (at, length) by the text through the view, as typing,
    // pasting and deleting do; a plain code-point string replays the same
    // steps as the reference.
    struct Step {
        int64_t at;
        uint64_t length;
        const char *text;
    };
    struct Case {
        const char *start;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"", {{0, 0, "\\"}, {1, 0, "s"}, {2, 0, "e"}, {3, 0, "c"}, {4, 0, "{"}, {5, 0, "}"}, {5, 0, "A"}}},
        {"h\u00e9llo w\u00f6rld", {{1, 1, "e"}, {7, 1, "o"}, {0, 0, "\u00bb"}, {12, 0, "\u00ab"}}},
        {"a\U0001D400b", {{1, 1, "x"}, {0, 3, ""}, {0, 0, "\U0001F600\U0001F600"}, {1, 1, "-"}}},
        {"line1\nline2\r\nline3", {{5, 1, ""}, {10, 2, "\n"}, {0, 0, "\n\n"}}},
        {"paste here", {{6, 4, "a longer\npasted text\twith tab"}, {0, 5, ""}}},
    };
    for (const auto &c : cases) {
        auto document = show(c.start);
        std::u32string reference = zkc::String(c.start).codepoints();
        log->clear();
        for (const auto &step : c.steps) {
            display->selection = zkc::Range(step.at, step.length);
            display->type(controller, step.text);
            reference.replace((size_t)step.at, (size_t)step.length, zkc::String(step.text).codepoints());
            EXPECT_EQ(controller->documentModel()->text().codepoints(), reference) << c.start;
            EXPECT_EQ(display->text.codepoints(), reference) << c.start;
        }
        // Each keystroke reached every behaviour once, in order.
        size_t textEvents = 0;
        for (const auto &line : *log) {
            textEvents += line.rfind("complete event 0", 0) == 0;
        }
        EXPECT_EQ(textEvents, c.steps.size()) << c.start;
    }
}

TEST_F(EditorControllerTest, EventsInsideNestedTransactionsKeepTheirArrivalOrder)
{
    show("0123456789");
    controller->beginEdit();
    controller->beginEdit();
    display->replaceTextInRange(zkc::Range(0, 1), zkc::String("A"));
    controller->endEdit();
    display->replaceTextInRange(zkc::Range(9, 1), zkc::String("Z"));
    display->moveCaret(4);
    EXPECT_EQ(modelText(), "A12345678Z");
    EXPECT_TRUE(log->empty());
    controller->endEdit();
    std::vector<std::string> seen;
    for (const auto &line : *log) {
        if (line.rfind("complete ", 0) == 0) {
            seen.push_back(line);
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"complete event 0 A", "complete event 0 Z", "complete event 2"}));
}

TEST_F(EditorControllerTest, ControlKeysAreOfferedInOrderUntilOneHandlesThem)
{
    show("x");
    behaviours[2]->handledKeys = {19};
    EXPECT_TRUE(controller->passControlKey(19));
    EXPECT_EQ(*log,
              (std::vector<std::string>{"complete key 19", "newline key 19", "indent key 19", "complete event 1 19",
                                        "newline event 1 19", "indent event 1 19", "comment event 1 19",
                                        "toggle event 1 19", "tab event 1 19", "backspace event 1 19"}));
    log->clear();
    EXPECT_FALSE(controller->passControlKey(7));
    EXPECT_EQ(log->size(), 7u + 7u);

    // Delete backward keeps the range the behaviours left; other keys clear it.
    *controller->manipulationRange() = zkc::Range(0, 1);
    controller->passControlKey(16);
    EXPECT_EQ(*controller->manipulationRange(), zkc::Range(0, 1));
    controller->passControlKey(20);
    EXPECT_EQ(*controller->manipulationRange(), zkc::Range(-1, 0));

    // Marked input-method text: nothing is offered.
    log->clear();
    display->provisional = true;
    EXPECT_FALSE(controller->passControlKey(19));
    EXPECT_TRUE(log->empty());
}

TEST_F(EditorControllerTest, BehavioursHoldTheControllerWeakly)
{
    show("x");
    std::weak_ptr<EditorController> weak = controller;
    auto behaviour = behaviours[0];
    EXPECT_FALSE(behaviour->manipulator.expired());
    controller->setCurrentDocument(nullptr);
    controller.reset();
    // The idle timer's thread may hold the controller for the length of one callback.
    for (int i = 0; i < 500 && !weak.expired(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(behaviour->manipulator.expired());
}

TEST_F(EditorControllerTest, HighlightingFlushesTheUnionOfReportedRangesOnce)
{
    show(std::string(60, 'a'));
    struct Case {
        std::vector<int> requests; // -1 full, else pairs of (location, length)
        zkc::Range flushed;
    };
    const Case cases[] = {
        {{10, 5, 40, 2}, zkc::Range(10, 32)},
        {{10, 5, -1}, zkc::Range(0, 60)},
        {{-1, 10, 5}, zkc::Range(0, 60)},
        {{50, 30}, zkc::Range(50, 10)}, // clamped to the text
    };
    for (const auto &c : cases) {
        display->runs.clear();
        display->calls.clear();
        controller->beginEdit();
        for (size_t i = 0; i < c.requests.size(); ++i) {
            if (c.requests[i] < 0) {
                controller->highlightingInvalidated();
            } else {
                controller->highlightingChangedInRange(zkc::Range(c.requests[i], c.requests[i + 1]));
                ++i;
            }
        }
        controller->textDidChange();
        EXPECT_TRUE(display->runs.empty());
        controller->endEdit();
        ASSERT_FALSE(display->runs.empty());
        EXPECT_EQ(display->runs.front().range.location, c.flushed.location);
        EXPECT_EQ((long long)display->runs.back().range.max(), (long long)c.flushed.max());
        EXPECT_EQ(std::count(display->calls.begin(), display->calls.end(), "will"), 1);
        EXPECT_EQ(std::count(display->calls.begin(), display->calls.end(), "did"), 1);
        EXPECT_EQ(controller->highlightState(), 0);
    }
}

TEST_F(EditorControllerTest, HighlightRunsAreMaximalAndFollowTheModelsClasses)
{
    const std::string text = "\\section{Intro} Text $x^2$ % note\n\\begin{verbatim}%a\\b\\end{verbatim}\nend";
    show(text);
    display->runs.clear();
    controller->settingsDidChange();
    auto model = controller->documentModel();
    int64_t at = 0;
    ASSERT_FALSE(display->runs.empty());
    for (size_t i = 0; i < display->runs.size(); ++i) {
        const auto &run = display->runs[i];
        EXPECT_EQ(run.range.location, at);
        for (int64_t k = run.range.location; k < (int64_t)run.range.max(); ++k) {
            EXPECT_EQ(model->syntaxClassAtIndex(k), run.syntaxClass) << k;
        }
        if (i > 0) {
            EXPECT_NE(display->runs[i - 1].syntaxClass, run.syntaxClass);
        }
        at = (int64_t)run.range.max();
    }
    EXPECT_EQ(at, (int64_t)zkc::String(text).length());
    EXPECT_GT(display->runs.size(), 4u);
}

TEST_F(EditorControllerTest, BracketMatchingFlashesTheMatchingBracket)
{
    struct Case {
        const char *text;
        int64_t caret;
        int64_t flashed; // -1: nothing
    };
    // clang-format off
    const Case cases[] = {
        {"\\frac{a}{b}", 11, 8},  {"{a}", 0, 2},          {"(a)(b)", 3, 0},     {"{a{b}c}", 7, 0},
        {"{a{b}c", 0, -1},        {"a{b}", 0, -1},        {"x[y]", 1, 3},       {"x[y]", 4, 1},
        {"{(})", 1, 3},           {"", 0, -1},            {"a)", 2, -1},        {"{a}{b}", 3, 0},
    };
    // clang-format on
    for (const auto &c : cases) {
        show(c.text);
        display->flashes.clear();
        display->moveCaret(c.caret);
        if (c.flashed < 0) {
            EXPECT_TRUE(display->flashes.empty()) << c.text << " @" << c.caret;
        } else {
            ASSERT_EQ(display->flashes.size(), 1u) << c.text << " @" << c.caret;
            EXPECT_EQ(display->flashes[0], zkc::Range(c.flashed, 1)) << c.text << " @" << c.caret;
        }
    }
}

TEST_F(EditorControllerTest, DocumentSwitchingShowsTextAndPlaceholders)
{
    auto document = show("hello");
    EXPECT_EQ(utf8(display->text), "hello");
    EXPECT_EQ(display->viewMode.mode, 0);
    display->calls.clear();
    controller->setCurrentDocument(document);
    EXPECT_EQ(display->calls, (std::vector<std::string>{"break undo"}));
    controller->setCurrentDocument(nullptr);
    EXPECT_EQ(display->viewMode.mode, 1);
    EXPECT_EQ(utf8(display->viewMode.message), "Project subfile is not editable");
    EXPECT_EQ(std::count(display->calls.begin(), display->calls.end(), "info hide"), 1);
    EXPECT_EQ(document->editorController(), nullptr);

    // The selection is kept with the document, except while switching.
    auto other = show("some more text");
    display->moveCaret(5);
    EXPECT_EQ(other->savedSelectedRange(), zkc::Range(5, 0));
}

// Every line of the text is at most the column long, unless it has no break
// outside comments; the non-blank characters are those of the original.
void expectWrapped(const std::string &original, const std::string &wrapped, int64_t column)
{
    auto nonBlank = [](const std::string &s) {
        std::string out;
        for (char c : s) {
            if (c != ' ' && c != '\t' && c != '\n') {
                out += c;
            }
        }
        return out;
    };
    EXPECT_EQ(nonBlank(original), nonBlank(wrapped));
    // Every line end of the original survives.
    EXPECT_GE(std::count(wrapped.begin(), wrapped.end(), '\n'), std::count(original.begin(), original.end(), '\n'));
    size_t start = 0;
    while (start <= wrapped.size()) {
        size_t end = wrapped.find('\n', start);
        if (end == std::string::npos) {
            end = wrapped.size();
        }
        std::string line = wrapped.substr(start, end - start);
        size_t comment = line.find('%');
        std::string code = line.substr(0, comment);
        bool breakable = code.find(' ', 1) != std::string::npos && code.find(' ', 1) < code.size() - 1;
        if ((int64_t)line.size() + 1 > column) {
            EXPECT_FALSE(breakable && (int64_t)code.size() > column) << "[" << line << "]";
        }
        start = end + 1;
    }
}

TEST_F(EditorControllerTest, HardWrapBreaksLongLinesAsTheyAreTyped)
{
    show("");
    Settings::shared().setEditorWrapMode(3);
    std::string typed;
    for (int i = 0; i < 30; ++i) {
        typed += "word" + std::to_string(i) + " ";
    }
    display->selection = zkc::Range(0, 0);
    display->type(controller, typed);
    expectWrapped(typed, modelText(), 80);
    EXPECT_EQ(modelText(), utf8(display->text));
    EXPECT_NE(modelText().find('\n'), std::string::npos);

    // A remainder of exactly 80 characters (with its line end) stays whole.
    show("");
    std::string first(70, 'a'), second(79, 'b');
    display->type(controller, first + " " + second + "\n");
    EXPECT_EQ(modelText(), first + "\n" + second + "\n");

    // One long word cannot be broken; a comment line never is.
    show("");
    std::string word(100, 'w');
    display->type(controller, word);
    EXPECT_EQ(modelText(), word);
    show("");
    std::string comment = "% " + std::string(40, 'c') + " " + std::string(50, 'd');
    display->type(controller, comment);
    EXPECT_EQ(modelText(), comment);
    // Code followed by a comment breaks in the code only.
    show("");
    std::string mixed = std::string(30, 'x') + " " + std::string(30, 'y') + " % " + std::string(30, 'z') + " q";
    display->type(controller, mixed);
    EXPECT_EQ(modelText(), std::string(30, 'x') + " " + std::string(30, 'y') + "\n% " + std::string(30, 'z') + " q");
}

TEST_F(EditorControllerTest, HardWrapWaitsForInputMethodText)
{
    show("");
    Settings::shared().setEditorWrapMode(3);
    display->provisional = true;
    std::string typed(50, 'a');
    typed += " " + std::string(50, 'b');
    display->type(controller, typed);
    EXPECT_EQ(modelText(), typed);
}

TEST_F(EditorControllerTest, OpeningADocumentWithHardWrapWrapsItBeforeTheViewSeesIt)
{
    Settings::shared().setEditorWrapMode(3);
    std::string line;
    for (int i = 0; i < 40; ++i) {
        line += "lorem" + std::to_string(i) + " ";
    }
    std::string text = line + "\n% " + line + "\n";
    show(text);
    EXPECT_EQ(utf8(display->text), modelText());
    expectWrapped(text, modelText(), 80);
    // The comment line is left as it was.
    EXPECT_NE(modelText().find("% " + line), std::string::npos);
}

TEST_F(EditorControllerTest, JumpsToLineAndCharacterTexts)
{
    std::string text;
    for (int i = 1; i <= 40; ++i) {
        text += "line number " + std::to_string(i) + "\n";
    }
    show(text);
    zkc::String t(text);
    struct Case {
        const char *input;
        bool ok;
        int64_t line, character;
    };
    const Case cases[] = {
        {"12", true, 11, 0},        {"12:5", true, 11, 4}, {"line 3, col 4", true, 33, 0}, {"1:2:3", false, 0, 0},
        {"0:0", true, 0, 0},        {"5:", true, 4, 0},    {"12::5", true, 11, 4},         {":", false, 0, 0},
        {"no digits", false, 0, 0}, {"2:99", false, 0, 0},
    };
    for (const auto &c : cases) {
        display->selection = zkc::Range(0, 0);
        EXPECT_EQ(controller->jumpToLineAndCharacterString(zkc::String(c.input)), c.ok) << c.input;
        if (c.ok) {
            EXPECT_EQ(display->selection, zkc::Range(t.rangeOfLine(c.line).location + c.character, 0)) << c.input;
        } else {
            EXPECT_EQ(display->selection, zkc::Range(0, 0)) << c.input;
        }
    }
}

TEST_F(EditorControllerTest, InsertionsOfFilesSnippetsAndSymbols)
{
    auto root = openDocument("", "/proj/main.tex");
    controller->setRootDocument(root);
    struct Case {
        const char *path;
        const char *inserted;
    };
    const Case cases[] = {
        {"/proj/figures/plot.PDF", "\\includegraphics{figures/plot}"},
        {"/proj/chapter.tex", "\\include{chapter}"},
        {"/proj/refs.bib", "\\bibliography{refs}"},
        {"/proj/notes.txt", ""},
    };
    for (const auto &c : cases) {
        show("ab");
        controller->insertFileReference(zkc::String(c.path), 1);
        EXPECT_EQ(modelText(), std::string("a") + c.inserted + "b") << c.path;
    }

    show("say word now");
    display->selection = zkc::Range(4, 4);
    auto snippet = Snippet::parse("\\textbf{<SELECTION>}", zkc::String("bold"), 0);
    ASSERT_TRUE(snippet);
    ASSERT_EQ(utf8(snippet->contents()), "\\textbf{<SELECTION>}");
    controller->insertSnippet(snippet);
    EXPECT_EQ(modelText(), "say \\textbf{word} now");
    EXPECT_EQ(display->selection, zkc::Range(12, 4));
    display->selection = zkc::Range(0, 0);
    controller->insertSnippet(snippet);
    EXPECT_EQ(modelText(), "\\textbf{}say \\textbf{word} now");
    EXPECT_EQ(display->selection, zkc::Range(8, 0));

    show("0123456789 end");
    display->selection = zkc::Range(10, 0);
    controller->insertSymbol(std::make_shared<Symbol>(zkc::String("\\alpha"), zkc::String()));
    EXPECT_EQ(display->selection, zkc::Range(16, 0));
    EXPECT_EQ(modelText(), "0123456789\\alpha end");
}

TEST_F(EditorControllerTest, InformationBoxFollowsCitationsUnderTheCaret)
{
    auto documentItems = AutocompleteItemContainer::make();
    auto cite = std::make_shared<AutocompleteCiteItem>(zkc::String("knuth84"), zkc::String("article"), nullptr,
                                                       std::map<zkc::String, zkc::String>{});
    documentItems->addItem(cite);
    manager->setDocumentContainer(documentItems, {}, zkc::String("/p/refs.bib"));
    show("See \\cite{knuth84} and \\ref{nowhere}.");
    display->moveCaret(12);
    std::shared_ptr<AutocompletePartial> partial;
    EXPECT_EQ(controller->infoBoxItemForSelection(&partial), cite);
    ASSERT_TRUE(partial);
    EXPECT_EQ(utf8(partial->commandName()), "cite");
    display->infoItem = cite;
    display->moveCaret(27);
    EXPECT_EQ(display->infoItem, nullptr); // another item (none) hides the box
    EXPECT_EQ(controller->infoBoxItemForSelection(nullptr), nullptr);
    display->moveCaret((int64_t)display->text.length());
    EXPECT_EQ(controller->infoBoxItemForSelection(nullptr), nullptr);
}

} // namespace
} // namespace qd::testing
