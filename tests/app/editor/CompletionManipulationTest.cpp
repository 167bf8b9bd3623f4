// The completion behaviour over a text-backed editor and a popup that
// records what it is told.
#include "EditorKeysTestSupport.h"

#include <gtest/gtest.h>

namespace qd::testing {
namespace {

class RecordingPopup : public IAutocompleteDisplay {
public:
    bool autocompleteWindowShowing() override { return showing; }
    void setAutocompleteWindowShowing(bool show) override
    {
        calls.push_back(show ? "show" : "hide");
        showing = show;
        if (!show) {
            // The popup reports every hide, after the current key.
            EditorEvent event;
            event.type = EditorEventType::AutocompleteHidden;
            queued.push_back(event);
        }
    }
    void setAutocompleteList(const std::vector<std::shared_ptr<AutocompleteItem>> &items,
                             const std::shared_ptr<AutocompletePartial> &partial) override
    {
        rows.clear();
        for (const auto &item : items) {
            rows.push_back(utf8(item->displayText()));
        }
        anchor = partial ? partial->range().location : -1;
        calls.push_back("list " + std::to_string(rows.size()));
    }
    int64_t selectedRow() override { return row; }
    void selectRow(int64_t selected) override { row = selected; }

    bool showing = false;
    int64_t row = -1;
    int64_t anchor = -1;
    std::vector<std::string> rows;
    std::vector<std::string> calls;
    std::vector<EditorEvent> queued;
};

std::shared_ptr<AutocompleteItem> commandItem(const std::string &name, int64_t priority = 0,
                                              const std::string &example = "")
{
    auto item = AutocompleteItem::make();
    item->setKind(AutocompleteItem::Command);
    item->setSortKey(zkc::String(name));
    item->setDisplayText(zkc::String("\\" + name));
    item->setPriority(priority);
    item->setExample(zkc::String(example));
    return item;
}

class CompletionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings.set(4);
        base = AutocompleteItemContainer::make();
        for (const auto &item :
             {commandItem("section"), commandItem("sectionmark"), commandItem("setlength"), commandItem("sqrt"),
              commandItem("frac", 0, "\\frac{a}{\\sqrt{b}}"), commandItem("Alpha"), commandItem("alpha")}) {
            base->addItem(item);
            items[utf8(item->displayText())] = item;
        }
        manager = std::make_shared<AutocompleteManager>();
        manager->initialise({}, base);
        behaviours = makeEditorManipulations(manager);
        completion = std::dynamic_pointer_cast<AutocompleteManipulation>(behaviours.front());
        editor.popup = &popup;
        for (const auto &behaviour : behaviours) {
            behaviour->setManipulator(owner);
        }
    }

    void show(const std::string &markedText)
    {
        const MarkedText m = parseMarked(markedText);
        editor.setText(m.text);
        editor.selection = m.selection;
    }
    std::string state() { return marked(editor.text(), editor.selection); }
    void deliver(const EditorEvent &event)
    {
        for (const auto &behaviour : behaviours) {
            behaviour->handleEvent(event);
        }
    }
    // A key as the controller passes it, then the popup's queued events.
    bool key(int64_t k)
    {
        bool handled = passKey(behaviours, editor, k);
        flushPopup();
        return handled;
    }
    void flushPopup()
    {
        while (!popup.queued.empty()) {
            EditorEvent event = popup.queued.front();
            popup.queued.erase(popup.queued.begin());
            deliver(event);
        }
    }
    void selectionChanged()
    {
        EditorEvent event;
        event.type = EditorEventType::SelectionChanged;
        deliver(event);
        flushPopup();
    }
    // A typed character: the key passes, the view replaces the selection,
    // then reports the selection change.
    void type(const std::string &text)
    {
        EXPECT_FALSE(key(EditorControlKey::Other));
        editor.replaceRange(zkc::String(text), editor.selection);
        selectionChanged();
    }

    EditorSettingsScope settings;
    std::shared_ptr<AutocompleteItemContainer> base;
    std::map<std::string, std::shared_ptr<AutocompleteItem>> items;
    std::shared_ptr<AutocompleteManager> manager;
    std::vector<std::shared_ptr<IEditorManipulation>> behaviours;
    std::shared_ptr<AutocompleteManipulation> completion;
    TextManipulator editor;
    std::shared_ptr<IEditorManipulator> owner{&editor, [](IEditorManipulator *) {}};
    RecordingPopup popup;
};

TEST_F(CompletionTest, EscapeOpensThePreviewAndDismissingKeepsExactlyTheTypedPrefix)
{
    show("x \\se‸");
    EXPECT_TRUE(key(EditorControlKey::Escape));
    EXPECT_TRUE(popup.showing);
    EXPECT_EQ(popup.rows, (std::vector<std::string>{"\\section", "\\sectionmark", "\\setlength"}));
    EXPECT_EQ(popup.anchor, 2);
    EXPECT_EQ(popup.row, 0);
    EXPECT_EQ(state(), "x \\se«ction»");
    EXPECT_TRUE(key(EditorControlKey::Escape));
    EXPECT_FALSE(popup.showing);
    EXPECT_EQ(state(), "x \\se‸");
    EXPECT_FALSE(completion->previewActive());
}

TEST_F(CompletionTest, TypingReplacesTheTailAndTheChoiceFollowsItsItem)
{
    show("\\se‸");
    key(EditorControlKey::Escape);
    EXPECT_TRUE(key(EditorControlKey::Down));
    EXPECT_EQ(state(), "\\se«ctionmark»");
    type("c");
    EXPECT_EQ(popup.rows, (std::vector<std::string>{"\\section", "\\sectionmark"}));
    EXPECT_EQ(state(), "\\sec«tionmark»") << "the user's choice stays chosen";
    EXPECT_TRUE(key(EditorControlKey::Down));
    EXPECT_EQ(state(), "\\sec«tionmark»") << "the last row stays";
    EXPECT_TRUE(key(EditorControlKey::Up));
    EXPECT_TRUE(key(EditorControlKey::Up));
    EXPECT_EQ(state(), "\\sec«tion»") << "the first row stays";
    type("tionx");
    EXPECT_FALSE(popup.showing) << "no candidate hides the popup";
    EXPECT_EQ(state(), "\\sectionx‸");
}

TEST_F(CompletionTest, BackspaceTakesTheLastTypedCharacterWithTheTail)
{
    show("\\sec‸");
    key(EditorControlKey::Escape);
    EXPECT_EQ(state(), "\\sec«tion»");
    EXPECT_TRUE(key(EditorControlKey::Backspace));
    EXPECT_EQ(state(), "\\se«ction»");
    EXPECT_TRUE(completion->previewActive());
    EXPECT_TRUE(key(EditorControlKey::LineBackspace));
    EXPECT_EQ(state(), "‸");
    EXPECT_FALSE(popup.showing);
}

TEST_F(CompletionTest, LeftAndRightMoveFromTheEndOfThePrefix)
{
    show("\\se‸");
    key(EditorControlKey::Escape);
    EXPECT_TRUE(key(EditorControlKey::Left));
    EXPECT_EQ(state(), "\\s‸e");
    EXPECT_FALSE(popup.showing);
    show("\\se‸");
    key(EditorControlKey::Escape);
    EXPECT_TRUE(key(EditorControlKey::Right));
    EXPECT_EQ(state(), "\\se‸") << "beyond the text the caret stops at its end";
    EXPECT_FALSE(key(EditorControlKey::Left)) << "with the popup hidden the view moves the caret";
}

TEST_F(CompletionTest, ApplyingAnExamplePlacesPlaceholdersPairedByNesting)
{
    show("\\fr‸ x");
    key(EditorControlKey::Escape);
    EXPECT_EQ(state(), "\\fr«ac» x");
    EXPECT_TRUE(key(EditorControlKey::Return));
    EXPECT_EQ(encodeUtf8(editor.text()), "\\frac{\xEF\xBF\xBC}{\xEF\xBF\xBC} x");
    EXPECT_EQ(editor.tokens, (std::vector<std::string>{"\\sqrt{b}", "a"}));
    EXPECT_EQ(editor.selection, zkc::Range(6, 1));
    EXPECT_EQ(items["\\frac"]->priority(), 1) << "the use is recorded";
    EXPECT_FALSE(popup.showing);
    EXPECT_TRUE(key(EditorControlKey::Tab));
    EXPECT_EQ(editor.selection, zkc::Range(9, 1));
    EXPECT_TRUE(key(EditorControlKey::Tab)) << "Tab on the last placeholder is consumed";
    EXPECT_EQ(editor.selection, zkc::Range(9, 1));
    editor.selection = zkc::Range(11, 0);
    EXPECT_FALSE(completion->handleControlKey(EditorControlKey::Tab)) << "no placeholder: the tab key goes on";
}

TEST_F(CompletionTest, PlaceholderGroupsTable)
{
    struct Case {
        const char *example;
        std::vector<std::string> contents;
    };
    const std::vector<Case> cases = {
        {"\\frac{a}{b}", {"a", "b"}},
        {"\\frac{a}{\\sqrt{b}}", {"a", "\\sqrt{b}"}},
        {"\\sqrt[n]{x}", {"x", "n"}},
        {"\\foo{[a]}[b]", {"[a]", "b"}},
        {"\\foo{a", {}},
        {"\\foo{}", {""}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> contents;
        for (const auto &[range, content] : placeholderGroups(zkc::String(c.example), 10)) {
            contents.push_back(utf8(content));
            EXPECT_EQ(utf8(zkc::String(c.example).substringWithRange(zkc::Range(range.location - 10, range.length))),
                      utf8(content));
        }
        EXPECT_EQ(contents, c.contents) << c.example;
    }
}

TEST_F(CompletionTest, PlaceholdersThatCannotBeInsertedLeaveEmptyBrackets)
{
    editor.tabbablesWork = false;
    show("\\fr‸");
    key(EditorControlKey::Escape);
    key(EditorControlKey::Return);
    EXPECT_EQ(state(), "\\frac{‸}{}");
}

TEST_F(CompletionTest, AGeneratorsCaretAndRemovableRangeAreKept)
{
    auto item = commandItem("begin");
    item->setGenerator([](const zkc::String &, const zkc::String &, const std::shared_ptr<AutocompleteItem> &) {
        return AutocompleteItem::Completion(zkc::String("\\begin{list}\n  \\item \n\\end{list}"), zkc::Range(15, 6),
                                            21);
    });
    base->addItem(item);
    manager->initialise({}, base);
    show("\\beg‸");
    key(EditorControlKey::Escape);
    key(EditorControlKey::Return);
    EXPECT_EQ(state(), "\\begin{list}\n  \\item ‸\n\\end{list}");
    EXPECT_TRUE(key(EditorControlKey::Backspace));
    EXPECT_EQ(state(), "\\begin{list}\n  ‸\n\\end{list}");
}

TEST_F(CompletionTest, ASelectionOutsideThePreviewRemovesTheTail)
{
    show("ab \\se‸");
    key(EditorControlKey::Escape);
    editor.selection = zkc::Range(0, 1);
    selectionChanged();
    EXPECT_EQ(state(), "«a»b \\se");
    EXPECT_FALSE(popup.showing);
    show("ab \\se‸");
    key(EditorControlKey::Escape);
    editor.selection = zkc::Range(0, 11);
    selectionChanged();
    EXPECT_EQ(state(), "«ab \\se»") << "a selection around the preview loses the tail's length";
}

TEST_F(CompletionTest, RowsChosenAndDoubleClicked)
{
    show("\\se‸");
    key(EditorControlKey::Escape);
    EditorEvent event;
    event.type = EditorEventType::AutocompleteRowSelected;
    event.range = zkc::Range(2, 0);
    deliver(event);
    EXPECT_EQ(state(), "\\se«tlength»");
    event.type = EditorEventType::AutocompleteRowDoubleClicked;
    event.range = zkc::Range(1, 0);
    deliver(event);
    flushPopup();
    EXPECT_EQ(encodeUtf8(editor.text()), "\\sectionmark");
    LogCapture capture;
    event.range = zkc::Range(7, 0);
    deliver(event);
    bool logged = false;
    for (const auto &message : capture.messages()) {
        logged = logged || message.find("_forceChoice() suggestion out of range") != std::string::npos;
    }
    EXPECT_TRUE(logged);
}

TEST_F(CompletionTest, WhereNoListIsMade)
{
    struct Case {
        const char *text;
        bool latexAtCaret;
    };
    for (const Case &c :
         {Case{"\\‸", true}, Case{"\\se‸x", true}, Case{"\\se‸{", true}, Case{"\\se‸", false}, Case{"se‸", true}}) {
        show(c.text);
        editor.latexAtIndex = c.latexAtCaret;
        EXPECT_TRUE(key(EditorControlKey::Escape));
        EXPECT_FALSE(popup.showing) << c.text;
        EXPECT_EQ(state(), c.text);
    }
    // The caret before a closing brace or a blank still completes.
    editor.latexAtIndex = true;
    show("{\\se‸}");
    key(EditorControlKey::Escape);
    EXPECT_EQ(state(), "{\\se«ction»}");
}

TEST_F(CompletionTest, OutsideLaTeXOrSwitchedOffNothingIsTaken)
{
    for (int round = 0; round < 2; ++round) {
        settings.set(4, true, true, round == 1);
        editor.latex = round == 1 ? false : true;
        show("\\se‸");
        for (int64_t k : {EditorControlKey::Escape, EditorControlKey::Up, EditorControlKey::Down,
                          EditorControlKey::Return, EditorControlKey::Tab, EditorControlKey::Backspace}) {
            EXPECT_EQ(completion->handleControlKey(k), false) << k;
        }
        EXPECT_FALSE(popup.showing);
        EXPECT_EQ(state(), "\\se‸");
    }
}

TEST_F(CompletionTest, RankingTable)
{
    struct Case {
        const char *text;
        int64_t index;
        std::vector<int64_t> priorities;
        int64_t row;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"\\se", 3, {0, 0, 0}, 0},         // all gain the 50: the first row
        {"\\se", 3, {0, 3, 2}, 1},         // the most used
        {"\\se", 3, {0, 60, 49}, 1},       // capped at 49: the earlier of the tie
        {"\\se", 3, {0, 49, 60}, 1},
        {"\\section", 3, {0, 0, 0}, -1},   // the command goes on after the caret: no text match
        {"\\section", 3, {0, 0, 5}, 2},
    };
    // clang-format on
    for (const Case &c : cases) {
        auto partial = AutocompletePartial::partialAtIndex(c.index, zkc::String(c.text));
        ASSERT_TRUE(partial);
        std::vector<std::shared_ptr<AutocompleteItem>> list;
        for (size_t i = 0; i < c.priorities.size(); ++i) {
            list.push_back(commandItem("se" + std::string(i, 'a'), c.priorities[i]));
        }
        EXPECT_EQ(AutocompleteManipulation::bestRankedRow(list, *partial), c.row) << c.text;
    }
}

TEST_F(CompletionTest, CandidatesSortByCodePoints)
{
    auto sortedFor = [&](const char *text) {
        std::vector<std::string> sorted;
        const zkc::String t(text);
        auto partial = AutocompletePartial::partialAtIndex((int64_t)t.length(), t);
        EXPECT_TRUE(partial) << text;
        if (partial) {
            for (const auto &item : AutocompleteManipulation::sortedCandidates(*manager, partial, false)) {
                sorted.push_back(utf8(item->displayText()));
            }
        }
        return sorted;
    };
    EXPECT_EQ(sortedFor("\\"), (std::vector<std::string>{"\\Alpha", "\\alpha", "\\frac", "\\section", "\\sectionmark",
                                                         "\\setlength", "\\sqrt"}));
    EXPECT_EQ(sortedFor("\\s"), (std::vector<std::string>{"\\section", "\\sectionmark", "\\setlength", "\\sqrt"}));
    // A project's own commands come as further sorted runs, merged in.
    for (const char *path : {"/p/main.tex", "/p/b.tex"}) {
        auto document = AutocompleteItemContainer::make();
        for (const auto &item :
             {commandItem(std::string("sb") + path[3]), commandItem("Beta"), commandItem("aardvark")}) {
            document->addItem(item);
        }
        manager->setDocumentContainer(document, {}, zkc::String(path));
    }
    EXPECT_EQ(sortedFor("\\"),
              (std::vector<std::string>{"\\Alpha", "\\Beta", "\\Beta", "\\aardvark", "\\aardvark", "\\alpha", "\\frac",
                                        "\\sbb", "\\sbm", "\\section", "\\sectionmark", "\\setlength", "\\sqrt"}));
}

TEST_F(CompletionTest, UndoAbandonsWithoutTouchingTheText)
{
    show("\\se‸");
    key(EditorControlKey::Escape);
    completion->willUndoOrRedo();
    flushPopup();
    EXPECT_FALSE(popup.showing);
    EXPECT_FALSE(completion->previewActive());
    EXPECT_EQ(state(), "\\se«ction»");
}

} // namespace
} // namespace qd::testing
