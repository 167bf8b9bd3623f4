// The synchronisation controller over a sync database that answers what it
// is told: statuses, refused files, interpolated lines and the page-table
// cache.

#include "app/viewer/SyncController.h"
#include "tests/app/AppTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qd {
namespace {

class ScriptedSyncDatabase : public SyncDatabase {
public:
    std::vector<SyncBox> boxesForSourceLine(const zkc::String &path, long long line, long long column,
                                            long long) override
    {
        asked.push_back(path.stdString() + ":" + std::to_string(line) + ":" + std::to_string(column));
        std::vector<SyncBox> found;
        for (const auto &[key, box] : boxes) {
            if (key.first == path.stdString() && key.second == line) {
                found.push_back(box);
            }
        }
        return found;
    }
    std::optional<SyncSourcePlace> sourcePlaceAtPoint(long long, zkc::Point) override { return place; }
    std::vector<SyncPageRecord> pageRecords(long long page) override
    {
        ++pageReads;
        return page == 0 ? records : page == 1 ? nextPage : std::vector<SyncPageRecord>();
    }

    std::vector<std::pair<std::pair<std::string, long long>, SyncBox>> boxes;
    std::optional<SyncSourcePlace> place;
    std::vector<SyncPageRecord> records;
    std::vector<SyncPageRecord> nextPage;
    std::vector<std::string> asked;
    int pageReads = 0;
};

SyncBox boxAt(long long page, double x, double y)
{
    return SyncBox{page, zkc::Rect(zkc::Point(x, y), zkc::Size(100, 10))};
}

TEST(SyncController, EveryQueryWithoutADatabaseSaysSo)
{
    SyncController controller;
    EXPECT_EQ(controller.inverseSearch(0, zkc::Point(1, 1), zkc::String()).status, kSyncStatusNoDatabase);
    EXPECT_EQ(controller.forwardSearch(zkc::String("/p/a.tex"), 1, 1).status, kSyncStatusNoDatabase);
    EXPECT_EQ(controller.editorPositionForViewerPosition(ViewerPosition()).status, kSyncStatusNoDatabase);
    EXPECT_EQ(controller.viewerPositionForEditorPosition(EditorPosition()).status, kSyncStatusNoDatabase);

    auto database = std::make_shared<ScriptedSyncDatabase>();
    controller.setSyncDatabase(database);
    EXPECT_EQ(controller.inverseSearch(0, zkc::Point(1, 1), zkc::String()).status, kSyncStatusNotFound);
    EXPECT_EQ(controller.forwardSearch(zkc::String("/p/a.tex"), 1, 1).status, kSyncStatusNotFound);
    controller.setSyncDatabase(nullptr);
    EXPECT_EQ(controller.forwardSearch(zkc::String("/p/a.tex"), 1, 1).status, kSyncStatusNoDatabase);
}

// The output's data read on another thread: queries wait with "no
// database", a refused file makes every query say so, and only the last
// read begun may set its result.
TEST(SyncController, ReadsOnAnotherThreadSetTheirDatabaseOrTheirReason)
{
    SyncController controller;
    auto statuses = [&] {
        return std::vector<int32_t>{controller.inverseSearch(0, zkc::Point(1, 1), zkc::String()).status,
                                    controller.forwardSearch(zkc::String("/p/a.tex"), 1, 1).status,
                                    controller.editorPositionForViewerPosition(ViewerPosition()).status,
                                    controller.viewerPositionForEditorPosition(EditorPosition()).status};
    };
    const std::vector<int32_t> none(4, kSyncStatusNoDatabase), refused(4, kSyncStatusUnreadable);
    struct Case {
        SyncReadProblem problem;
        std::vector<int32_t> expected;
    } cases[] = {
        {SyncReadProblem::tooLarge, refused},
        {SyncReadProblem::damaged, refused},
        {SyncReadProblem::missing, none},
    };
    for (const Case &c : cases) {
        long long ticket = controller.beginReading();
        EXPECT_EQ(statuses(), none);
        EXPECT_TRUE(controller.finishReading(ticket, nullptr, c.problem));
        EXPECT_EQ(controller.syncReadProblem(), c.problem);
        EXPECT_EQ(statuses(), c.expected);
    }
    // A later read, or a database set meanwhile, wins over an earlier read.
    auto database = std::make_shared<ScriptedSyncDatabase>();
    long long first = controller.beginReading();
    long long second = controller.beginReading();
    EXPECT_FALSE(controller.finishReading(first, nullptr, SyncReadProblem::tooLarge));
    EXPECT_EQ(statuses(), none);
    // The later read is still on: jumps asked for now wait for it.
    EXPECT_TRUE(controller.isReading());
    EXPECT_TRUE(controller.finishReading(second, database, SyncReadProblem::none));
    EXPECT_FALSE(controller.isReading());
    EXPECT_EQ(controller.forwardSearch(zkc::String("/p/a.tex"), 1, 1).status, kSyncStatusNotFound);
    long long third = controller.beginReading();
    EXPECT_TRUE(controller.isReading());
    controller.setSyncDatabase(database);
    EXPECT_FALSE(controller.isReading());
    EXPECT_FALSE(controller.finishReading(third, nullptr, SyncReadProblem::damaged));
    EXPECT_EQ(controller.syncDatabase(), database);
    EXPECT_EQ(controller.syncReadProblem(), SyncReadProblem::none);
}

TEST(SyncController, AnswersNamingFilesOutsideTheProjectAreRefused)
{
    zkc::testing::ScratchFolder scratch;
    std::string project = scratch / "project";
    std::filesystem::create_directories(project + "/chapters");
    std::filesystem::create_directories(scratch / "outside");
    // A link inside the project that leads out of it.
    std::filesystem::create_directory_symlink(scratch / "outside", project + "/escape");

    auto database = std::make_shared<ScriptedSyncDatabase>();
    SyncController controller;
    controller.setSyncDatabase(database);
    controller.setProjectFolder(zkc::String(project + "/"));
    struct Case {
        std::string named;
        int32_t status;
        std::string answered;
    } cases[] = {
        {project + "/main.tex", kSyncStatusSuccess, project + "/main.tex"},
        {project + "/./chapters/a.tex", kSyncStatusSuccess, project + "/chapters/a.tex"},
        {project + "/chapters/../main.tex", kSyncStatusSuccess, project + "/main.tex"},
        {"chapters/a.tex", kSyncStatusSuccess, project + "/chapters/a.tex"},
        {project + "/../outside/x.tex", kSyncStatusOutsideProject, ""},
        {"../outside/x.tex", kSyncStatusOutsideProject, ""},
        {project + "x/main.tex", kSyncStatusOutsideProject, ""},
        {project, kSyncStatusOutsideProject, ""},
        {"/usr/share/texlive/texmf-dist/tex/latex/base/article.cls", kSyncStatusOutsideProject, ""},
        {project + "/escape/x.tex", kSyncStatusOutsideProject, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.named);
        database->place = SyncSourcePlace{zkc::String(c.named), 7, 0};
        SyncSourceAnswer answer = controller.inverseSearch(2, zkc::Point(10, 10), zkc::String("after"));
        EXPECT_EQ(answer.status, c.status);
        if (c.status == kSyncStatusSuccess) {
            EXPECT_EQ(answer.path.stdString(), c.answered);
            EXPECT_EQ(answer.line, 7);
        }
    }
}

TEST(SyncController, TheTopOfAViewIsInterpolatedBetweenTheLinesOfItsPage)
{
    auto database = std::make_shared<ScriptedSyncDatabase>();
    // Lines 10, 11 and 13 of a.tex (from 1), with a class file's node that
    // lies between them and must not count.
    database->records = {{140, zkc::String("/p/a.tex"), 13},
                         {100, zkc::String("/p/a.tex"), 10},
                         {110, zkc::String("/usr/share/texmf/article.cls"), 400},
                         {120, zkc::String("/p/a.tex"), 11}};
    SyncController controller;
    controller.setSyncDatabase(database);
    controller.setProjectFolder(zkc::String("/p"));
    struct Case {
        double top;
        double line;
    } cases[] = {{100, 9.0}, {110, 9.5}, {115, 9.75}, {130, 11.0}, {50, 9.0}, {200, 12.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.top);
        ViewerPosition position;
        position.page = 0;
        position.point = zkc::Point(0, c.top);
        SyncEditorAnswer answer = controller.editorPositionForViewerPosition(position);
        ASSERT_EQ(answer.status, kSyncStatusSuccess);
        EXPECT_EQ(answer.position.path.stdString(), "/p/a.tex");
        EXPECT_DOUBLE_EQ(answer.position.line, c.line);
    }
    // Each page's table was read once (a top below the page's last line
    // asks for the next page's first); a new database clears the cache.
    EXPECT_EQ(database->pageReads, 2);
    ViewerPosition other;
    other.page = 1;
    EXPECT_EQ(controller.editorPositionForViewerPosition(other).status, kSyncStatusNotFound);
    auto next = std::make_shared<ScriptedSyncDatabase>();
    next->records = {{300, zkc::String("/p/b.tex"), 2}};
    controller.setSyncDatabase(next);
    ViewerPosition top;
    top.point = zkc::Point(0, 100);
    SyncEditorAnswer answer = controller.editorPositionForViewerPosition(top);
    EXPECT_EQ(answer.position.path.stdString(), "/p/b.tex");
    EXPECT_DOUBLE_EQ(answer.position.line, 1.0);
}

// A page's boxes name the line where they were closed: the empty head line
// at the top of a page names the line that broke the page, a paragraph's
// line box the paragraph's end. Where a page has typeset text, a view's top
// above it goes to its first line, and a top below the page's last line to
// the next page's first.
TEST(SyncController, TheTopOfAViewGoesToTheNearestLineOfTextBelowIt)
{
    auto database = std::make_shared<ScriptedSyncDatabase>();
    database->records = {{100, zkc::String("/p/a.tex"), 64, false}, // the empty head line
                         {135, zkc::String("/p/a.tex"), 5, false},  // the first line's box
                         {135, zkc::String("/p/a.tex"), 4, true},
                         {147, zkc::String("/p/a.tex"), 6, true},
                         {600, zkc::String("/p/a.tex"), 62, true}};
    database->nextPage = {{100, zkc::String("/p/a.tex"), 69, false}, {135, zkc::String("/p/a.tex"), 65, true}};
    SyncController controller;
    controller.setSyncDatabase(database);
    controller.setProjectFolder(zkc::String("/p"));
    struct Case {
        double top;
        double line;
    } cases[] = {{0, 3.0}, {120, 3.0}, {135, 3.0}, {141, 4.0}, {700, 64.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.top);
        ViewerPosition position;
        position.page = 0;
        position.point = zkc::Point(0, c.top);
        SyncEditorAnswer answer = controller.editorPositionForViewerPosition(position);
        ASSERT_EQ(answer.status, kSyncStatusSuccess);
        EXPECT_DOUBLE_EQ(answer.position.line, c.line);
    }
}

TEST(SyncController, EditorLinesMapToScrollPositionsAndSourceLinesToBoxes)
{
    auto database = std::make_shared<ScriptedSyncDatabase>();
    database->boxes = {{{"/p/a.tex", 10}, boxAt(2, 72, 100)},
                       {{"/p/a.tex", 11}, boxAt(2, 72, 120)},
                       {{"/p/a.tex", 30}, boxAt(3, 90, 80)}};
    SyncController controller;
    controller.setSyncDatabase(database);
    controller.setProjectFolder(zkc::String("/p"));

    // The editor's line 9.5 (from 0) is halfway down SyncTeX's line 10.
    EditorPosition position{true, zkc::String("/p/a.tex"), 9.5, 0};
    SyncViewerAnswer scroll = controller.viewerPositionForEditorPosition(position);
    ASSERT_EQ(scroll.status, kSyncStatusSuccess);
    EXPECT_EQ(scroll.position.page, 2);
    EXPECT_DOUBLE_EQ(scroll.position.point.y, 110);
    EXPECT_TRUE(scroll.position.isScrollPosition);

    // A relative path is the project's; the first box is shown.
    SyncViewerAnswer shown = controller.forwardSearch(zkc::String("a.tex"), 30, 4);
    ASSERT_EQ(shown.status, kSyncStatusSuccess);
    EXPECT_EQ(shown.position.page, 3);
    EXPECT_DOUBLE_EQ(shown.position.point.x, 90);
    EXPECT_TRUE(shown.position.hasRect);
    EXPECT_EQ(database->asked.back(), "/p/a.tex:30:4");

    EditorPosition nowhere{true, zkc::String("/p/a.tex"), -3, 0};
    EXPECT_EQ(controller.viewerPositionForEditorPosition(nowhere).status, kSyncStatusNotFound);
}

} // namespace
} // namespace qd
