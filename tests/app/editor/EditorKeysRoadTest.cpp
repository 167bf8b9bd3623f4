// The keys on the road a keystroke takes: the editor controller with the
// behaviours it installs itself, a LaTeX document's model, and a view that
// echoes every replacement back as the real one does.
#include "EditorKeysTestSupport.h"

#include <gtest/gtest.h>

namespace qd::testing {
namespace {

class ShowingPopup : public IAutocompleteDisplay {
public:
    bool autocompleteWindowShowing() override { return showing; }
    void setAutocompleteWindowShowing(bool show) override { showing = show; }
    void setAutocompleteList(const std::vector<std::shared_ptr<AutocompleteItem>> &items,
                             const std::shared_ptr<AutocompletePartial> &) override
    {
        rows = items.size();
    }
    int64_t selectedRow() override { return row; }
    void selectRow(int64_t selected) override { row = selected; }
    bool showing = false;
    int64_t row = -1;
    size_t rows = 0;
};

class EditorKeysRoad : public DocumentFixture {
protected:
    void SetUp() override
    {
        DocumentFixture::SetUp();
        previousWrap = Settings::shared().editorWrapMode();
        Settings::shared().setEditorWrapMode(2);
        settings.set(2);
        auto base = AutocompleteItemContainer::make();
        for (const char *name : {"section", "sectionmark", "subsection"}) {
            auto item = AutocompleteItem::make();
            item->setKind(AutocompleteItem::Command);
            item->setSortKey(zkc::String(name));
            item->setDisplayText(zkc::String("\\") + zkc::String(name));
            base->addItem(item);
        }
        manager = std::make_shared<AutocompleteManager>();
        manager->initialise({}, base);
        display = std::make_shared<EchoDisplay>();
        popup = std::make_shared<ShowingPopup>();
        display->popup = popup;
        controller = EditorController::create(display, manager);
    }
    void TearDown() override
    {
        if (controller) {
            controller->setCurrentDocument(nullptr);
        }
        Settings::shared().setEditorWrapMode(previousWrap);
        DocumentFixture::TearDown();
    }
    void show(const std::string &markedText)
    {
        const MarkedText m = parseMarked(markedText);
        document = openDocument(encodeUtf8(m.text));
        controller->setCurrentDocument(document);
        display->selection = m.selection;
    }
    std::string state()
    {
        EXPECT_EQ(utf8(display->text), utf8(controller->documentModel()->text())) << "view and model agree";
        return marked(controller->documentModel()->text().codepoints(), display->selection);
    }

    EditorSettingsScope settings;
    int64_t previousWrap = 2;
    std::shared_ptr<AutocompleteManager> manager;
    std::shared_ptr<EchoDisplay> display;
    std::shared_ptr<ShowingPopup> popup;
    std::shared_ptr<EditorController> controller;
    std::shared_ptr<DocumentCommon> document;
};

TEST_F(EditorKeysRoad, TheControllerInstallsTheBehavioursInTheirOrder)
{
    const auto &behaviours = controller->manipulations();
    ASSERT_EQ(behaviours.size(), 7u);
    EXPECT_TRUE(std::dynamic_pointer_cast<AutocompleteManipulation>(behaviours[0]));
    EXPECT_TRUE(std::dynamic_pointer_cast<NewlineManipulation>(behaviours[1]));
    EXPECT_TRUE(std::dynamic_pointer_cast<IndentTransformation>(behaviours[2]));
    EXPECT_TRUE(std::dynamic_pointer_cast<CommentTransformation>(behaviours[3]));
    EXPECT_TRUE(std::dynamic_pointer_cast<ToggleCommentTransformation>(behaviours[4]));
    EXPECT_TRUE(std::dynamic_pointer_cast<TabManipulation>(behaviours[5]));
    EXPECT_TRUE(std::dynamic_pointer_cast<BackspaceManipulation>(behaviours[6]));
}

TEST_F(EditorKeysRoad, ReturnAndBackspaceOnAnItemList)
{
    show("\\begin{itemize}\n  \\item one‸\n\\end{itemize}");
    EXPECT_TRUE(controller->passControlKey(EditorControlKey::Return));
    EXPECT_EQ(state(), "\\begin{itemize}\n  \\item one\n  \\item ‸\n\\end{itemize}");
    EXPECT_TRUE(controller->passControlKey(EditorControlKey::Backspace));
    EXPECT_EQ(state(), "\\begin{itemize}\n  \\item one\n  ‸\n\\end{itemize}");
    EXPECT_TRUE(controller->passControlKey(EditorControlKey::Backspace));
    EXPECT_EQ(state(), "\\begin{itemize}\n  \\item one\n‸\n\\end{itemize}");
}

TEST_F(EditorKeysRoad, ReturnClosesAnEnvironmentAndBlockKeysWork)
{
    show("\\begin{proof}‸");
    EXPECT_TRUE(controller->passControlKey(EditorControlKey::Return));
    EXPECT_EQ(state(), "\\begin{proof}\n  ‸\n\\end{proof}\n");
    display->selection = zkc::Range(0, 28);
    EXPECT_TRUE(controller->passControlKey(EditorControlKey::ToggleBlockComment));
    EXPECT_EQ(state(), "«%\\begin{proof}\n%  \n%\\end{proof}\n»");
    EXPECT_TRUE(controller->passControlKey(EditorControlKey::BlockUncomment));
    EXPECT_EQ(state(), "«\\begin{proof}\n  \n\\end{proof}\n»");
    EXPECT_TRUE(controller->passControlKey(EditorControlKey::BlockIndent));
    EXPECT_EQ(state(), "«  \\begin{proof}\n    \n  \\end{proof}\n»");
    display->selection = zkc::Range(3, 0);
    EXPECT_TRUE(controller->passControlKey(EditorControlKey::Tab));
    EXPECT_EQ(state(), "  \\ ‸begin{proof}\n    \n  \\end{proof}\n");
    EXPECT_FALSE(controller->passControlKey(EditorControlKey::Other));
}

TEST_F(EditorKeysRoad, TypingACommandPreviewsItsCompletion)
{
    show("Text \\se‸");
    EXPECT_TRUE(controller->passControlKey(EditorControlKey::Escape));
    EXPECT_TRUE(popup->showing);
    EXPECT_EQ(popup->rows, 2u);
    EXPECT_EQ(state(), "Text \\se«ction»");
    // A typed "c": the key passes, the view replaces the tail, the caret moves.
    EXPECT_FALSE(controller->passControlKey(EditorControlKey::Other));
    display->type(controller, "c");
    display->moveCaret(display->selection.location);
    EXPECT_EQ(state(), "Text \\sec«tion»");
    EXPECT_TRUE(controller->passControlKey(EditorControlKey::Return));
    EXPECT_EQ(utf8(controller->documentModel()->text()), "Text \\section");
}

} // namespace
} // namespace qd::testing
