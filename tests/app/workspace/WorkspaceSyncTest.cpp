// The project controller between the editor, the output pane and the
// viewers: display binding, grading types, the numbering it hands the sync
// controller, dropped nested requests, the find indicator and untitled
// projects.

#include "app/core/platform/AlertPresenter.h"
#include "app/viewer/SyncController.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceTabState.h"
#include "tests/app/document/DocumentTestSupport.h"
#include "tests/app/workspace/ProjectTestSupport.h"
#include "tests/app/workspace/WorkspaceSyncTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <functional>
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
    } cases[] = {{0, ":1:1"},  {3, ":1:4"},  {10, ":1:11"}, {12, ":2:1"},
                 {15, ":2:4"}, {19, ":3:1"}, {25, ":4:1"},  {30, ":5:5"}};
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

// A one-page PDF with a correct cross-reference table.
std::string tinyPdf()
{
    const char *objects[] = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"};
    std::string out = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < 3; ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t xref = out.size();
    out += "xref\n0 4\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    out += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// The PDF beside the root file has SyncTeX data that is refused: the window
// binds at once, and Ctrl+click in the editor or the PDF, Ctrl+D and
// Ctrl+Shift+D each say why nothing is found.
TEST_F(WorkspaceSync, RefusedSyncDataIsSaidByEachJump)
{
    struct Case {
        const char *name;
        std::function<void(const std::string &)> make;
        SyncReadProblem problem;
    } cases[] = {
        {"wide",
         [](const std::string &path) {
             // 600,000 records on one page: the parser library would
             // overflow the stack freeing them.
             std::string body = "SyncTeX Version:1\nInput:1:main.tex\nOutput:pdf\nMagnification:1000\nUnit:1\n"
                                "X Offset:0\nY Offset:0\nContent:\n!100\n{1\n[1,1:0,0:100,100,0\n";
             for (int i = 0; i < 600000; ++i) {
                 body += "g1,1:0,10\n";
             }
             body += "]\n}1\nPostamble:\nCount:1\n!100\nPost scriptum:\n";
             gzFile file = gzopen(path.c_str(), "wb9");
             ASSERT_TRUE(file);
             ASSERT_EQ(gzwrite(file, body.data(), (unsigned)body.size()), (int)body.size());
             ASSERT_EQ(gzclose(file), Z_OK);
         },
         SyncReadProblem::tooLarge},
        {"fifo", [](const std::string &path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, SyncReadProblem::damaged},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root = std::string(c.name) + ".tex";
        write(root, "\\documentclass{article}\n\\begin{document}\nx\n\\end{document}\n");
        write(std::string(c.name) + ".pdf", tinyPdf());
        c.make(file(std::string(c.name) + ".synctex.gz"));
        auto controller = open<SyncJumpController>(root);
        ASSERT_TRUE(pumpUntil([&] { return loaded && quiet(controller); }));
        auto shown = std::make_shared<SyncWindowDisplay>();
        controller->setWorkspaceDisplay(shown);
        ASSERT_EQ(shown->output->shown.size(), 1u);
        controller->createEditorController(shown->editor);
        controller->setCurrentDocumentCommon(controller->documentForPath(zkc::String(root)));
        ASSERT_TRUE(pumpUntil([&] { return controller->syncController()->syncReadProblem() == c.problem; }));
        std::vector<std::string> alerts;
        platform::setAlertPresenter([&](const platform::AlertPresentation &alert) {
            alerts.push_back(alert.title.stdString() + ": " + alert.message.stdString());
            return platform::AlertAnswer();
        });
        controller->syncPDFToCharacterIndex(0);
        controller->syncEditorToPDFPoint(zkc::Point(100, 100), 0, zkc::String(), zkc::String());
        shown->editor->selection = zkc::Range(-1, 0);
        controller->syncPDFWithEditor();
        controller->syncEditorWithPDF();
        // The alerts go out on the main queue, one at a time.
        pumpUntil([&] { return alerts.size() >= 4; }, 5);
        platform::setAlertPresenter(nullptr);
        ASSERT_EQ(alerts.size(), 4u);
        for (const std::string &alert : alerts) {
            EXPECT_EQ(alert.rfind("The sync data is too large or damaged: ", 0), 0u) << alert;
            EXPECT_NE(alert.find(std::string(c.name) + ".pdf"), std::string::npos) << alert;
            EXPECT_NE(alert.find(c.problem == SyncReadProblem::tooLarge ? "too large to read" : "damaged"),
                      std::string::npos)
                << alert;
        }
        EXPECT_TRUE(controller->jumps.empty());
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
