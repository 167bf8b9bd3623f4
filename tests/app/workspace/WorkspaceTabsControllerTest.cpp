// The tabs of an opened project as the tab bar drives them, checked in the
// project's state file as Python's json reads it.

#include "tests/app/workspace/WorkspaceWindowTestSupport.h"

#include <map>

namespace qd {
namespace {

using namespace qd::testing;

class WorkspaceTabsController : public WindowProjectFixture {
protected:
    void SetUp() override
    {
        WindowProjectFixture::SetUp();
        openProject();
        controller->setTabItemsChangedCallback([this] { ++itemChanges; });
    }
    std::vector<std::shared_ptr<WorkspaceTabState>> tabs() { return controller->projectWorkspace()->tabStates(); }
    int64_t currentIndex()
    {
        auto all = tabs();
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i] == controller->currentTabState()) {
                return (int64_t)i;
            }
        }
        return -1;
    }
    // The tabs by the names makeTabs gave them; the current one in brackets.
    std::string layout()
    {
        std::string out;
        for (const auto &tab : tabs()) {
            std::string name = names.count(tab.get()) ? names[tab.get()] : "?";
            out += (out.empty() ? "" : " ") + (tab == controller->currentTabState() ? "[" + name + "]" : name);
        }
        return out;
    }
    // n tabs named t0, t1, ..., the last current.
    void makeTabs(int n)
    {
        while (tabs().size() > 1) {
            controller->closeTab(tabs().back());
        }
        names.clear();
        names[tabs()[0].get()] = "t0";
        for (int i = 1; i < n; ++i) {
            controller->createNewTabForLocation(at("a.tex", 10 * i, 0));
            names[tabs().back().get()] = "t" + std::to_string(i);
        }
        pump();
    }
    std::string saved(const std::string &member)
    {
        return memberOf(writtenFile(controller->projectWorkspace()), member);
    }
    int itemChanges = 0;
    std::map<void *, std::string> names;
};

TEST_F(WorkspaceTabsController, NewTabsStartWhereTheFileIsShownOrAtItsSavedSelection)
{
    ASSERT_EQ(tabs().size(), 1u);
    document("a.tex")->setSavedSelectedRange(zkc::Range(6, 4));
    controller->createNewTabForItem(localItem(file("a.tex")));
    ASSERT_EQ(tabs().size(), 2u);
    EXPECT_EQ(controller->currentTabState(), tabs()[1]);
    auto first = tabs()[1]->currentEditorState();
    ASSERT_TRUE(first.location);
    EXPECT_EQ(first.location->range(), zkc::Range(6, 4));
    EXPECT_EQ(first.line, 0.5);
    EXPECT_EQ(itemChanges, 1);
    EXPECT_GE(window->tabUpdates, 1);
    EXPECT_GE(window->scrolls, 1);

    // A second tab on the file takes the location object of the rightmost
    // tab that shows it (the tab left then stores the editor's own place).
    auto shown = tabs()[1]->currentEditorState().location;
    controller->createNewTabForItem(localItem(file("a.tex")));
    ASSERT_EQ(tabs().size(), 3u);
    EXPECT_EQ(tabs()[2]->currentEditorState().location, shown);
    EXPECT_NE(tabs()[1]->currentEditorState().location, shown);

    // A file that is not a document of the project opens no tab.
    write("loose.tex", "x\n");
    controller->createNewTabForItem(localItem(file("loose.tex")));
    EXPECT_EQ(tabs().size(), 3u);

    // Duplicating with no item duplicates the current tab.
    controller->duplicateTab(nullptr);
    ASSERT_EQ(tabs().size(), 4u);
    EXPECT_EQ(currentIndex(), 3);
    EXPECT_EQ(saved("[\"current_tab_state_index\"]"), "3");
    EXPECT_EQ(saved("[\"tab_states\", 3, \"current_editor_state\", \"location\", \"range\"]"),
              "{\"length\": 4, \"location\": 6}");
    EXPECT_EQ(saved("[\"tab_states\", 3, \"current_editor_state\", \"line\"]"), "0.5");
}

TEST_F(WorkspaceTabsController, ClosingKeepsANeighbourCurrentAndNeverTheLastTab)
{
    struct Case {
        const char *name;
        int tabs;
        int current;
        int closed; // -1: the current tab through an empty item
        const char *after;
    } cases[] = {
        {"current in the middle", 3, 1, 1, "t0 [t2]"},
        {"current and last", 3, 2, 2, "t0 [t1]"},
        {"not the current one", 3, 2, 0, "t1 [t2]"},
        {"empty item", 3, 0, -1, "[t1] t2"},
        {"the only tab", 1, 0, 0, "[t0]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        makeTabs(c.tabs);
        controller->selectTab(tabs()[c.current]);
        ASSERT_EQ(currentIndex(), c.current);
        controller->closeTab(c.closed < 0 ? nullptr : tabs()[c.closed]);
        pump();
        EXPECT_EQ(layout(), c.after);
        std::string state = saved("[\"current_tab_state_index\"]");
        EXPECT_EQ(state, std::to_string(currentIndex()));
    }
}

TEST_F(WorkspaceTabsController, MovingAndWalkingTabs)
{
    makeTabs(3);
    controller->selectTab(tabs()[0]);
    int changes = itemChanges;
    auto movedRange = tabs()[1]->currentEditorState().location->range();
    controller->moveTabAtIndex(1, 0);
    EXPECT_EQ(layout(), "[t1] t0 t2");
    EXPECT_EQ(itemChanges, changes + 1);
    EXPECT_EQ(saved("[\"current_tab_state_index\"]"), "0");
    EXPECT_EQ(saved("[\"tab_states\", 0, \"current_editor_state\", \"location\", \"range\"]"),
              "{\"length\": " + std::to_string(movedRange.length) +
                  ", \"location\": " + std::to_string(movedRange.location) + "}");

    controller->moveTabAtIndex(2, 3);
    controller->moveTabAtIndex(-1, 0);
    EXPECT_EQ(layout(), "[t1] t0 t2");
    EXPECT_EQ(itemChanges, changes + 1);
    controller->moveTabAtIndex(1, 1);
    EXPECT_EQ(itemChanges, changes + 2);

    controller->goToPreviousTab();
    EXPECT_EQ(layout(), "t1 t0 [t2]");
    controller->goToNextTab();
    EXPECT_EQ(layout(), "[t1] t0 t2");
}

TEST_F(WorkspaceTabsController, SwitchingStoresTheEditorAndViewerIntoTheTabLeft)
{
    makeTabs(2);
    controller->selectTab(tabs()[0]);
    ASSERT_EQ(jump(at("b.tex", 12, 3)), 1);
    window->output->state = PDFViewState::at(3, zkc::Point(10, 20), 1.5, false, 0);
    auto left = controller->currentTabState();
    controller->selectTab(tabs()[1]);
    EXPECT_EQ(controller->currentTabState(), tabs()[1]);
    auto stored = left->currentEditorState();
    ASSERT_TRUE(stored.location);
    EXPECT_EQ(stored.location->range(), zkc::Range(12, 3));
    EXPECT_EQ(stored.location->documentModel(), document("b.tex")->documentModel());
    EXPECT_EQ(left->currentPDFState(), window->output->state);

    // A null viewer state is not stored over the tab's own.
    window->output->state = PDFViewState::nullState();
    controller->selectTab(tabs()[0]);
    EXPECT_FALSE(tabs()[1]->currentPDFState() == PDFViewState::at(3, zkc::Point(10, 20), 1.5, false, 0));
    EXPECT_EQ(left->currentPDFState(), PDFViewState::at(3, zkc::Point(10, 20), 1.5, false, 0));

    // Revealing a model shown by two tabs selects the rightmost of them.
    controller->createNewTabForLocation(at("b.tex", 1, 0));
    controller->createNewTabForLocation(at("a.tex", 2, 0));
    pump();
    controller->revealDocumentModel(document("b.tex")->documentModel());
    EXPECT_EQ(currentIndex(), 2);
}

} // namespace
} // namespace qd
