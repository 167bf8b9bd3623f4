// The project controller between the editor, the output pane and the
// viewers: display binding, grading types, the numbering it hands the sync
// controller, dropped nested requests, the find indicator and untitled
// projects.

#include "app/viewer/SyncController.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceTabState.h"
#include "tests/app/document/DocumentTestSupport.h"
#include "tests/app/workspace/ProjectTestSupport.h"
#include "tests/app/workspace/WorkspaceSyncTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qd {
namespace {

using namespace qd::testing;

// Answers with one box and one source place, and records what it is asked.
class ScriptedDatabase : public SyncDatabase {
public:
    std::vector<SyncBox> boxesForSourceLine(const zkc::String &path, long long line, long long column,
                                            long long) override
    {
        asked.push_back(path.stdString() + ":" + std::to_string(line) + ":" + std::to_string(column));
        return {SyncBox{1, zkc::Rect(zkc::Point(72, 200), zkc::Size(300, 10))}};
    }
    std::optional<SyncSourcePlace> sourcePlaceAtPoint(long long, zkc::Point) override { return place; }
    std::vector<SyncPageRecord> pageRecords(long long) override { return records; }

    std::vector<std::string> asked;
    std::optional<SyncSourcePlace> place;
    std::vector<SyncPageRecord> records;
};

class ScriptedOutput : public DisplayableDocument {
public:
    explicit ScriptedOutput(std::shared_ptr<SyncDatabase> database) : database(std::move(database)) {}
    int pageCount() const override { return 3; }
    std::shared_ptr<SyncDatabase> syncDatabase() override { return database; }
    bool openedFromDisk() const override { return false; }
    std::shared_ptr<SyncDatabase> database;
};

class WorkspaceSync : public ProjectFixture {
protected:
    // Opens a project of two files and binds a window with an editor on
    // the chapter and a typeset output over the scripted database.
    std::shared_ptr<SyncJumpController> openBound(const std::string &chapterText)
    {
        write("main.tex", "\\documentclass{article}\n\\begin{document}\n\\input{chapter}\n\\end{document}\n");
        write("chapter.tex", chapterText);
        auto controller = open<SyncJumpController>("main.tex");
        EXPECT_TRUE(pumpUntil([&] { return loaded && quiet(controller); }));
        display = std::make_shared<SyncWindowDisplay>();
        controller->setWorkspaceDisplay(display);
        controller->createEditorController(display->editor);
        chapter = controller->documentForPath(zkc::String("chapter.tex"));
        EXPECT_TRUE(chapter);
        controller->setCurrentDocumentCommon(chapter);
        database = std::make_shared<ScriptedDatabase>();
        controller->typesetOutputDidChange(std::make_shared<ScriptedOutput>(database));
        return controller;
    }

    std::shared_ptr<SyncWindowDisplay> display;
    std::shared_ptr<DocumentCommon> chapter;
    std::shared_ptr<ScriptedDatabase> database;
};

TEST_F(WorkspaceSync, CharacterIndexesGoOutAsLinesAndColumnsFromOne)
{
    // Lines end at LF, CR LF and a lone CR.
    auto controller = openBound("first line\r\nsecond\rthird\n\nfifth line here\n");
    std::string path = file("chapter.tex");
    struct Case {
        long long index;
        std::string asked;
    } cases[] = {{0, ":1:1"}, {3, ":1:4"}, {10, ":1:11"}, {12, ":2:1"}, {15, ":2:4"},
                 {19, ":3:1"}, {25, ":4:1"}, {30, ":5:5"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        size_t jumps = display->output->jumps.size();
        controller->syncPDFToCharacterIndex(c.index);
        ASSERT_FALSE(database->asked.empty());
        EXPECT_EQ(database->asked.back(), path + c.asked);
        ASSERT_EQ(display->output->jumps.size(), jumps + 1);
        EXPECT_EQ(display->output->jumps.back().page, 1);
    }
    // The window's command: the selection's start, or without a selection
    // the editor's top line (from 0) as a scroll position.
    display->editor->selection = zkc::Range(15, 4);
    controller->syncPDFWithEditor();
    EXPECT_EQ(database->asked.back(), path + ":2:4");
    display->editor->selection = zkc::Range(-1, 0);
    display->editor->topLine = 3.25;
    controller->syncPDFWithEditor();
    // Line 4 (from 1) placed, line 5 asked for the fraction below it.
    ASSERT_GE(database->asked.size(), 2u);
    EXPECT_EQ(database->asked[database->asked.size() - 2], path + ":4:0");
    EXPECT_EQ(database->asked.back(), path + ":5:0");
    EXPECT_TRUE(display->output->jumps.back().isScrollPosition);
    EXPECT_FALSE(display->output->jumpFlags.back());
    // Scrolling the editor moves the viewer only if it follows the editor.
    controller->editorDidScroll();
    EXPECT_TRUE(display->output->jumpFlags.back());
    closeAndWait(controller);
}

TEST_F(WorkspaceSync, ARequestMadeWhileASyncMovesTheViewsIsDropped)
{
    auto controller = openBound("one\ntwo\nthree\nfour\n");
    database->records = {{100, zkc::String(file("chapter.tex")), 2}, {120, zkc::String(file("chapter.tex")), 3}};

    // The viewer answers the scroll by reporting its new top: the editor
    // must not jump back.
    ViewerPosition top;
    top.point = zkc::Point(0, 110);
    display->output->onJump = [&] { controller->alignTopOfTextViewWith(top); };
    controller->alignTopOfPDFWithOnlyIfAutosyncing(EditorPosition{true, zkc::String(file("chapter.tex")), 1.0, 0},
                                                   false);
    EXPECT_EQ(display->output->jumps.size(), 1u);
    EXPECT_TRUE(display->editor->topLinesSet.empty());
    EXPECT_FALSE(controller->isSynctexSuppressed());

    // Outside a synchronisation the same request moves the editor.
    display->output->onJump = nullptr;
    controller->alignTopOfTextViewWith(top);
    ASSERT_EQ(display->editor->topLinesSet.size(), 1u);
    EXPECT_DOUBLE_EQ(display->editor->topLinesSet[0], 1.5);

    // Nested blocks are dropped, not queued, and the flag never stays set.
    std::vector<std::string> ran;
    controller->synctexSuppressBlock([&] {
        ran.push_back("outer");
        controller->synctexSuppressBlock([&] { ran.push_back("inner"); });
    });
    EXPECT_EQ(ran, std::vector<std::string>({"outer"}));
    EXPECT_THROW(controller->synctexSuppressBlock([] { throw std::runtime_error("stop"); }), std::runtime_error);
    EXPECT_FALSE(controller->isSynctexSuppressed());
    controller->synctexSuppressBlock([&] { ran.push_back("after"); });
    EXPECT_EQ(ran.back(), "after");
    closeAndWait(controller);
}

TEST_F(WorkspaceSync, AMatchedClickFlashesAWidenedRange)
{
    std::string text = "abcdefghij klmnopqrst\nxy zw\nlast word ends it";
    auto controller = openBound(text);
    std::string path = file("chapter.tex");
    struct Case {
        long long line;
        const char *before;
        const char *after;
        zkc::Range jump;
        std::optional<zkc::Range> flash;
    } cases[] = {
        // Lines from 1; the match is a place (an empty range) within the line.
        {1, "abcdefghij", "klmnopqrst", zkc::Range(10, 0), zkc::Range(7, 6)},
        {2, "xy", "zw", zkc::Range(24, 0), zkc::Range(21, 6)},
        {1, "ab", "cdefghij", zkc::Range(2, 0), zkc::Range(0, 5)},
        // Near the end of the text the range stops at its length.
        {3, "last word ends i", "t", zkc::Range(44, 0), zkc::Range(41, 4)},
        // No text to match: the whole line, and no flash.
        {2, "", "", zkc::Range(22, 6), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.line) + " " + c.before);
        database->place = SyncSourcePlace{zkc::String(path), c.line, 0};
        size_t jumps = controller->jumps.size();
        size_t flashes = display->editor->flashes.size();
        int focus = display->focusCount;
        controller->syncEditorToPDFPoint(zkc::Point(100, 100), 0, zkc::String(c.before), zkc::String(c.after));
        ASSERT_EQ(controller->jumps.size(), jumps + 1);
        EXPECT_EQ(controller->jumps.back().path, path);
        EXPECT_EQ(controller->jumps.back().range, c.jump);
        EXPECT_EQ(display->focusCount, focus + 1);
        if (c.flash) {
            ASSERT_EQ(display->editor->flashes.size(), flashes + 1);
            EXPECT_EQ(display->editor->flashes.back(), *c.flash);
        } else {
            EXPECT_EQ(display->editor->flashes.size(), flashes);
        }
    }
    // A line beyond the file moves nothing.
    database->place = SyncSourcePlace{zkc::String(path), 40, 0};
    size_t jumps = controller->jumps.size();
    controller->syncEditorToPDFPoint(zkc::Point(1, 1), 0, zkc::String(), zkc::String());
    EXPECT_EQ(controller->jumps.size(), jumps);
    // Opening a file at a line (from 1) of the project.
    controller->jumpToFileLine(2, zkc::String("chapter.tex"));
    EXPECT_EQ(controller->jumps.back().line, 2);
    closeAndWait(controller);
}

TEST_F(WorkspaceSync, AnUntitledProjectSynchronisesAsRootTex)
{
    auto workspace = std::make_shared<Workspace>();
    workspace->initForRootItem(nullptr);
    auto controller = WorkspaceController::create<SyncJumpController>(app, workspace);
    auto root = DocumentCommon::create(std::make_shared<FakeBackend>(), nullptr, false);
    ASSERT_EQ(root->readFromData(bytesOf("one\ntwo\nthree\n")), nullptr);
    controller->setRootDocument(root);
    auto shown = std::make_shared<SyncWindowDisplay>();
    controller->setWorkspaceDisplay(shown);
    auto scripted = std::make_shared<ScriptedDatabase>();
    controller->typesetOutputDidChange(std::make_shared<ScriptedOutput>(scripted));
    EXPECT_EQ(shown->output->shown.size(), 1u);

    std::string typesetFolder = workspace->temporaryTypesetPath().stdString();
    ASSERT_FALSE(typesetFolder.empty());
    EXPECT_TRUE(controller->syncPDFToFileLine(zkc::String(), 2, 1));
    EXPECT_EQ(scripted->asked.back(), typesetFolder + "/root.tex:2:1");

    // A click opens the untitled root document, whatever file the data
    // names inside its folder.
    scripted->place = SyncSourcePlace{zkc::String(typesetFolder + "/root.tex"), 3, 0};
    controller->syncEditorToPDFPoint(zkc::Point(1, 1), 0, zkc::String(), zkc::String());
    ASSERT_EQ(controller->jumps.size(), 1u);
    EXPECT_EQ(controller->jumps[0].line, 3);
    // ... but nothing outside it.
    scripted->place = SyncSourcePlace{zkc::String("/etc/passwd"), 1, 0};
    controller->syncEditorToPDFPoint(zkc::Point(1, 1), 0, zkc::String(), zkc::String());
    EXPECT_EQ(controller->jumps.size(), 1u);
    closeAndWait(controller);
}

TEST_F(WorkspaceSync, BindingAWindowShowsOnlyAPDFFoundBesideTheRootFile)
{
    struct Case {
        const char *name;
        const char *pdf;
        size_t shown;
    } cases[] = {{"none", nullptr, 0}, {"broken", "not a PDF at all\n", 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = std::string(c.name) + ".tex";
        write(name, "\\documentclass{article}\n\\begin{document}\nx\n\\end{document}\n");
        if (c.pdf) {
            write(std::string(c.name) + ".pdf", c.pdf);
        }
        auto controller = open<SyncJumpController>(name);
        ASSERT_TRUE(pumpUntil([&] { return loaded && quiet(controller); }));
        auto shown = std::make_shared<SyncWindowDisplay>();
        controller->setWorkspaceDisplay(shown);
        // A PDF that cannot be opened empties the pane.
        ASSERT_EQ(shown->output->shown.size(), c.shown);
        if (c.shown) {
            EXPECT_FALSE(shown->output->shown[0]);
        }
        EXPECT_EQ(controller->syncController()->forwardSearch(zkc::String(file(name)), 1, 1).status,
                  kSyncStatusNoDatabase);
        closeAndWait(controller);
    }
}

TEST_F(WorkspaceSync, ViewersFollowTheWorkspacesGradingTypeAndTheCurrentTab)
{
    write("main.tex", "\\documentclass{article}\n\\begin{document}\nx\n\\end{document}\n");
    auto controller = open<SyncJumpController>("main.tex");
    ASSERT_TRUE(pumpUntil([&] { return loaded && quiet(controller); }));
    auto workspace = controller->projectWorkspace();
    workspace->setDarkModeImageGradingType(zkt::kNoGrading);

    auto shown = std::make_shared<SyncWindowDisplay>();
    auto first = std::make_shared<SyncViewer>();
    auto second = std::make_shared<SyncViewer>();
    shown->shownViewers = {first, second};
    controller->setWorkspaceDisplay(shown);
    // Bound after the project opened: told once, on a later turn.
    EXPECT_EQ(shown->loadCompleteCount, 0);
    pump();
    EXPECT_EQ(shown->loadCompleteCount, 1);
    controller->setWorkspaceDisplay(shown);
    pump();
    EXPECT_EQ(shown->loadCompleteCount, 1);

    // New viewers start with the workspace's type, not the default.
    controller->registerNewGPUViewer(first);
    controller->registerNewGPUViewer(second);
    EXPECT_EQ(first->darkModeImageGradingType(), zkt::kNoGrading);
    EXPECT_EQ(first->hub.lock().get(), static_cast<SyncTexHubProtocol *>(controller.get()));
    ASSERT_TRUE(first->pageRangeChanged);
    first->pageRangeChanged();

    // A change in one viewer reaches the other and the saved workspace.
    first->setDarkModeImageGradingType(zkt::kGradeEverythingApartFromImages);
    pump();
    EXPECT_EQ(second->darkModeImageGradingType(), zkt::kGradeEverythingApartFromImages);
    EXPECT_EQ(workspace->darkModeImageGradingType(), zkt::kGradeEverythingApartFromImages);

    // The current tab's PDF state goes to every viewer; a null one to none.
    int updates = 0;
    controller->setTabDisplayUpdatedCallback([&] { ++updates; });
    auto tab = workspace->currentTabState();
    ASSERT_TRUE(tab);
    tab->setCurrentPDFState(PDFViewState::nullState());
    controller->updateDisplayToMatchCurrentTabState();
    EXPECT_TRUE(first->restored.empty());
    PDFViewState state = PDFViewState::at(2, zkc::Point(10, 20), 1.5, false, 0);
    tab->setCurrentPDFState(state);
    controller->updateDisplayToMatchCurrentTabState();
    ASSERT_EQ(first->restored.size(), 1u);
    EXPECT_EQ(first->restored[0], state);
    EXPECT_EQ(second->restored.size(), 1u);
    EXPECT_EQ(updates, 2);
    closeAndWait(controller);
}

} // namespace
} // namespace qd
