// Jumps of the editor with the current tab's history, replacing search
// results, and the tag search database of an opened project.

#include "app/search/GlobalSearchResults.h"
#include "app/search/TagSearch.h"
#include "tests/app/workspace/WorkspaceWindowTestSupport.h"

namespace qd {
namespace {

using namespace qd::testing;

class WorkspaceNavigation : public WindowProjectFixture {
protected:
    void SetUp() override
    {
        WindowProjectFixture::SetUp();
        openProject();
    }
    std::shared_ptr<WorkspaceTabState> tab() { return controller->currentTabState(); }
};

TEST_F(WorkspaceNavigation, JumpsMoveTheEditorAndKeepTheBackAndForwardHistory)
{
    ASSERT_EQ(jump(at("a.tex", 16, 5)), 1);
    EXPECT_EQ(shownFile(), "a.tex");
    EXPECT_EQ(window->editor->selection, zkc::Range(16, 5));
    ASSERT_FALSE(window->editor->flashes.empty());
    EXPECT_EQ(window->editor->flashes.back(), zkc::Range(16, 5));
    // The target state's line is the line of the range's start.
    EXPECT_EQ(tab()->currentEditorState().line, 1.0);
    size_t back = tab()->backwardEditorStates().size();
    int scrolls = window->scrolls;

    // The same place again changes nothing, not even the scroll position.
    ASSERT_EQ(jump(at("a.tex", 16, 5)), 1);
    EXPECT_EQ(tab()->backwardEditorStates().size(), back);
    EXPECT_EQ(window->scrolls, scrolls);

    // CR LF counts as one line break.
    ASSERT_EQ(jump(at("b.tex", 26, 4)), 1);
    EXPECT_EQ(shownFile(), "b.tex");
    EXPECT_EQ(tab()->currentEditorState().line, 2.0);
    ASSERT_EQ(tab()->backwardEditorStates().size(), back + 1);
    ASSERT_TRUE(tab()->backwardEditorStates().back().location);
    EXPECT_EQ(tab()->backwardEditorStates().back().location->range(), zkc::Range(16, 5));

    // Back: the newest backward state is restored, the current one goes
    // onto the forward list.
    controller->navigateBackward();
    EXPECT_EQ(shownFile(), "a.tex");
    EXPECT_EQ(window->editor->selection, zkc::Range(16, 5));
    ASSERT_EQ(tab()->forwardEditorStates().size(), 1u);
    EXPECT_EQ(tab()->forwardEditorStates().back().location->range(), zkc::Range(26, 4));
    controller->navigateForward();
    EXPECT_EQ(shownFile(), "b.tex");
    EXPECT_TRUE(tab()->forwardEditorStates().empty());

    // A jump after going back clears the forward list.
    controller->navigateBackward();
    ASSERT_EQ(tab()->forwardEditorStates().size(), 1u);
    ASSERT_EQ(jump(at("main.tex", 0, 0)), 1);
    EXPECT_TRUE(tab()->forwardEditorStates().empty());
    EXPECT_EQ(shownFile(), "main.tex");

    // A jump that is not recorded moves the editor but not the history.
    size_t before = tab()->backwardEditorStates().size();
    ASSERT_EQ(jump(at("a.tex", 0, 5), false), 1);
    EXPECT_EQ(shownFile(), "a.tex");
    EXPECT_EQ(tab()->backwardEditorStates().size(), before);

    // Many jumps keep the newest twenty.
    for (int i = 0; i < 25; ++i) {
        ASSERT_EQ(jump(at("a.tex", i, 1)), 1);
    }
    EXPECT_EQ(tab()->backwardEditorStates().size(), 20u);
    EXPECT_GT(window->historyRefreshes, 0);
}

TEST_F(WorkspaceNavigation, RefusedJumpsAlwaysReportFalse)
{
    auto parked = std::make_shared<DocumentModelLocation>();
    {
        auto json = std::make_shared<zkc::JSONDictionary>();
        json->dictionary["range"] = zkc::Range(2, 1).jsonRepresentation();
        json->dictionary["model_path"] = std::make_shared<zkc::JSONString>(zkc::String(file("closed.tex")));
        ASSERT_FALSE(parked->initWithJSONRepresentation(json));
    }
    struct Case {
        const char *name;
        std::function<std::shared_ptr<DocumentModelLocation>()> location;
        bool withWindow;
    } cases[] = {
        {"no location", [] { return std::shared_ptr<DocumentModelLocation>(); }, true},
        {"closed document", [&] { return parked; }, true},
        {"empty range", [&] { return at("a.tex", -1, 0); }, true},
        {"no window", [&] { return at("a.tex", 3, 2); }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        controller->setWorkspaceDisplay(c.withWindow ? window : nullptr);
        size_t back = tab()->backwardEditorStates().size();
        EXPECT_EQ(jump(c.location()), 0);
        EXPECT_EQ(tab()->backwardEditorStates().size(), back);
    }
    controller->setWorkspaceDisplay(window);
    // A range of length 0 moves the editor without flashing.
    size_t flashes = window->editor->flashes.size();
    EXPECT_EQ(jump(at("b.tex", 4, 0)), 1);
    EXPECT_EQ(window->editor->flashes.size(), flashes);
}

TEST_F(WorkspaceNavigation, AJumpToADocumentShownInAnotherWindowRevealsThatWindow)
{
    write("other.tex", "\\documentclass{article}\n\\begin{document}\nOther.\n\\end{document}\n");
    auto other = open("other.tex");
    ASSERT_TRUE(pumpUntil([&] { return loaded; }));
    auto otherWindow = std::make_shared<RecordingWindow>();
    other->setWorkspaceDisplay(otherWindow);
    other->createEditorController(otherWindow->editor);
    auto shared = document("a.tex");
    other->setCurrentDocumentCommon(shared);
    shared->addWorkspaceController(other);
    std::vector<std::shared_ptr<WorkspaceControllerDisplay>> revealed;
    app->setRevealDisplayHandler(
        [&](const std::shared_ptr<WorkspaceControllerDisplay> &shown) { revealed.push_back(shown); });
    std::string before = shownFile();

    EXPECT_EQ(jump(at("a.tex", 6, 4)), 1);
    ASSERT_EQ(revealed.size(), 1u);
    EXPECT_EQ(revealed[0], otherWindow);
    EXPECT_EQ(shownFile(), before);
    EXPECT_EQ(window->jumpPreparations, 0);

    shared->removeWorkspaceController(other);
    app->setRevealDisplayHandler(nullptr);
    closeAndWait(other);
}

TEST_F(WorkspaceNavigation, ReplaceHappensOnlyWhereTheFoundTextStillStands)
{
    auto model = [&](const std::string &name) { return document(name)->documentModel(); };
    auto result = [&](const std::string &name, long long location, unsigned long long length, bool caseSensitive) {
        return GlobalSearchResult::make(model(name), location, length, caseSensitive, 500, {});
    };
    auto replace = [&](const std::shared_ptr<GlobalSearchResult> &found, const std::string &with) {
        int heard = -1;
        controller->implementReplace(found, zkc::String(with), [&heard](bool done) { heard = done ? 1 : 0; });
        pump();
        return heard;
    };
    auto text = [&](const std::string &name) { return model(name)->text().stdString(); };

    // Still there: replaced, through the editor.
    EXPECT_EQ(replace(result("a.tex", 0, 5, true), "ALPHA"), 1);
    EXPECT_EQ(text("a.tex").substr(0, 16), "ALPHA line one.\n");

    // Edited after the search: refused, nothing replaced.
    auto edited = result("a.tex", 6, 4, true);
    model("a.tex")->replaceCharactersInRange(zkc::Range(6, 4), zkc::String("LINE"));
    EXPECT_EQ(replace(edited, "row"), 0);
    EXPECT_EQ(text("a.tex").substr(0, 16), "ALPHA LINE one.\n");

    // Found ignoring case; the text now differs only in case: replaced.
    auto anyCase = result("a.tex", 11, 3, false);
    model("a.tex")->replaceCharactersInRange(zkc::Range(11, 3), zkc::String("ONE"));
    EXPECT_EQ(replace(anyCase, "1"), 1);
    EXPECT_EQ(text("a.tex").substr(0, 14), "ALPHA LINE 1.\n");

    // Moved by an edit before it: the result follows its text.
    auto moved = result("b.tex", 5, 5, true);
    model("b.tex")->replaceCharactersInRange(zkc::Range(0, 0), zkc::String(">> "));
    EXPECT_EQ(replace(moved, "last"), 1);
    EXPECT_EQ(text("b.tex").substr(0, 13), ">> Beta last.");

    // Ending exactly at the end of the text: replaced.
    auto length = (long long)model("b.tex")->length();
    EXPECT_EQ(replace(result("b.tex", length - 7, 7, true), "end"), 1);
    EXPECT_EQ(text("b.tex").substr(text("b.tex").size() - 3), "end");

    // Out of range: refused.
    auto beyond = GlobalSearchResult::makeKnown(model("a.tex"), (long long)model("a.tex")->length() - 2, 10,
                                                GlobalSearchConfiguration(), {}, zkc::String("0123456789"), 3);
    std::string kept = text("a.tex");
    EXPECT_EQ(replace(beyond, "x"), 0);
    EXPECT_EQ(text("a.tex"), kept);

    // A document that is not open: refused at once, so a replace across the
    // project does not wait for it.
    auto parked = std::make_shared<GlobalSearchResult>();
    {
        auto json = std::make_shared<zkc::JSONDictionary>();
        json->dictionary["range"] = zkc::Range(0, 1).jsonRepresentation();
        json->dictionary["model_path"] = std::make_shared<zkc::JSONString>(zkc::String(file("gone.tex")));
        ASSERT_FALSE(parked->initWithJSONRepresentation(json));
    }
    EXPECT_EQ(replace(parked, "x"), 0);
}

TEST_F(WorkspaceNavigation, SearchControllerIsMadeOnceTheWindowOffersASearchDisplay)
{
    EXPECT_FALSE(controller->globalSearchController());
    window->search = std::make_shared<RecordingSearchDisplay>();
    auto made = controller->globalSearchController();
    ASSERT_TRUE(made);
    EXPECT_EQ(controller->globalSearchController(), made);
    EXPECT_EQ(controller->documentsToSearch().size(), 3u);
}

TEST_F(WorkspaceNavigation, TagSearchDatabaseListsFilesThenOutline)
{
    document("a.tex")->documentModel()->replaceCharactersInRange(
        zkc::Range(0, 0), zkc::String("\\section{Alpha Section}\n\\label{sec:alpha}\n"));
    controller->requestReparseOfAllDocuments();
    ASSERT_TRUE(pumpUntil([&] {
        bool label = false, section = false;
        auto database = controller->tagSearchDatabase();
        for (const auto &tag : database->tags()) {
            label = label || tag->type() == ETagSearchResultType::Label;
            section = section || tag->name() == zkc::String("Alpha Section");
        }
        return label && section;
    }));
    auto database = controller->tagSearchDatabase();
    std::vector<std::string> kinds;
    // Files, outline entries, figures, tables, then citations, then labels.
    const int rank[] = {0, 1, 2, 3, 5, 4};
    int last = 0;
    for (const auto &tag : database->tags()) {
        int kind = (int)tag->type();
        EXPECT_GE(rank[kind], last) << tag->name().stdString();
        last = rank[kind];
        kinds.push_back(std::to_string(kind) + " " + tag->name().stdString());
    }
    ASSERT_GE(kinds.size(), 5u);
    EXPECT_EQ(kinds[0], "0 main.tex");
    std::vector<std::string> files(kinds.begin() + 1, kinds.begin() + 3);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"0 a.tex", "0 b.tex"}));
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), "1 Alpha Section"), kinds.end()) << ::testing::PrintToString(kinds);
    EXPECT_EQ(kinds.back(), "4 sec:alpha");
    EXPECT_EQ(database->lineModel(), controller->currentDocumentCommon()->documentModel());
}

} // namespace
} // namespace qd
