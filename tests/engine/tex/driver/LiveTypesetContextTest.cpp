// The live typeset context's choice of resume state and stop points, its
// forgetting of stale states and its taking over of finished jobs.

#include <gtest/gtest.h>

#include "engine/tex/driver/LiveTypesetContext.h"

#include <set>
#include <vector>

namespace zkt::test {
namespace {

const zkc::String kFile("chapter.tex");

StopPoint line(uint64_t position, const zkc::String &path = kFile, int32_t action = stopPointActionSave)
{
    return StopPoint(position, path, stopPointKindLine, action);
}

StopPoint page(uint64_t index)
{
    return StopPoint(index, kFile, stopPointKindPage, stopPointActionStop);
}

LiveTypesetWorkspaceSnapshot snapshot(int64_t line1Based, zkc::Range visible = zkc::Range(3, 3),
                                      OutputContext::PageRevision revision = {2, 0})
{
    LiveTypesetWorkspaceSnapshot s;
    s.visiblePages = visible;
    s.revision = revision;
    s.path = kFile;
    s.line = line1Based;
    return s;
}

// Hands the context a finished job that saved states at the given points.
std::shared_ptr<TexResult> resultOf(const std::shared_ptr<TexJob> &job, const std::vector<StopPoint> &points,
                                    int32_t failed = 0)
{
    auto result = std::make_shared<TexResult>();
    result->job = job;
    result->failed = failed;
    for (const auto &point : points) {
        auto state = SavedState::create();
        state->stopPoint = point;
        result->savedStates[point] = state;
    }
    return result;
}

std::shared_ptr<LiveTypesetContext> contextWithStates(const std::vector<StopPoint> &points)
{
    auto context = std::make_shared<LiveTypesetContext>();
    context->init(0);
    context->setRootPath(zkc::String("/project/main.tex"));
    auto job = TexJob::make(zkc::String("/project/main.tex"), 0, {}, nullptr);
    context->adoptResult(resultOf(job, points), false);
    return context;
}

std::set<uint64_t> positionsOf(const std::map<StopPoint, std::shared_ptr<SavedState>> &states)
{
    std::set<uint64_t> positions;
    for (const auto &[point, state] : states)
        positions.insert(point.position);
    return positions;
}

} // namespace

TEST(LiveTypesetContext, ResumesFromTheNearestStateAtOrBeforeTheLineAndStopsAfterTheLastVisiblePage)
{
    struct Case {
        const char *what;
        std::vector<StopPoint> states;
        int64_t line;
        int64_t resumeAt; // -1: from the start
        std::set<StopPoint> requests;
    };
    const std::vector<Case> cases = {
        {"no state", {}, 46, -1, {line(0), line(45), page(5)}},
        {"nearest before", {line(10), line(40)}, 46, 40, {line(45), page(5)}},
        {"at the line itself", {line(10), line(40)}, 41, 40, {page(5)}},
        {"line 0 counts as the first", {line(0)}, 0, 0, {page(5)}},
        {"other files and pages are never chosen",
         {line(3, zkc::String("other.tex")), StopPoint(2, kFile, stopPointKindPage, stopPointActionSave)},
         10,
         -1,
         {line(0), line(9), page(5)}},
    };
    for (const auto &c : cases) {
        auto context = contextWithStates(c.states);
        auto job = context->makeLiveJob(snapshot(c.line));
        ASSERT_TRUE(job) << c.what;
        EXPECT_EQ(job->stopPoints, c.requests) << c.what;
        if (c.resumeAt < 0)
            EXPECT_FALSE(job->savedState) << c.what;
        else
            ASSERT_TRUE(job->savedState && job->savedState->stopPoint.position == uint64_t(c.resumeAt)) << c.what;
        EXPECT_EQ(job->inputPath, "/project/main.tex") << c.what;
        EXPECT_EQ(job->revision, OutputContext::PageRevision(2, 0));
    }
    // Nothing on screen: no job.
    EXPECT_FALSE(contextWithStates({})->makeLiveJob(snapshot(5, zkc::Range(0, 0))));

    // In the root file no state is asked for at its first line: a run from
    // the top starts there anyway.
    for (int64_t at : {1, 46}) {
        auto inRoot = snapshot(at);
        inRoot.path = zkc::String("main.tex");
        auto job = contextWithStates({})->makeLiveJob(inRoot);
        ASSERT_TRUE(job);
        std::set<StopPoint> expected{StopPoint(5, inRoot.path, stopPointKindPage, stopPointActionStop)};
        if (at > 1)
            expected.insert(line(uint64_t(at - 1), inRoot.path));
        EXPECT_EQ(job->stopPoints, expected) << "line " << at;
    }
}

TEST(LiveTypesetContext, NoJobWhileTheViewerIsCurrentOrTheSourceFailedUntilAnEdit)
{
    struct Revisions : LivePageRevisionSource {
        std::vector<OutputContext::PageRevision> pages;
        void getPageRevisions(std::vector<OutputContext::PageRevision> &out) override { out = pages; }
    };
    auto source = std::make_shared<Revisions>();
    source->pages = std::vector<OutputContext::PageRevision>(6, {2, 0});
    auto context = contextWithStates({});
    context->setPageRevisionSource(source);
    EXPECT_FALSE(context->makeLiveJob(snapshot(5)));
    source->pages[4] = {1, 9};
    EXPECT_TRUE(context->makeLiveJob(snapshot(5)));
    source->pages.resize(5); // the last visible page is not held at all
    source->pages[4] = {2, 0};
    EXPECT_TRUE(context->makeLiveJob(snapshot(5)));

    context->setPageRevisionSource(nullptr);
    auto job = context->makeLiveJob(snapshot(5));
    context->adoptResult(resultOf(job, {line(4)}, 1), false);
    EXPECT_TRUE(context->savedStates().empty()) << "a failed job's states are not taken over";
    EXPECT_FALSE(context->makeLiveJob(snapshot(5)));
    EXPECT_TRUE(context->makeLiveJob(snapshot(5, zkc::Range(3, 3), {3, 0})));
    context->noteEdit(2, kFile);
    EXPECT_TRUE(context->makeLiveJob(snapshot(5)));
}

TEST(LiveTypesetContext, AnEditKeepsTheStatesBeforeItEverMoreSparselyFurtherBack)
{
    std::vector<StopPoint> every;
    for (uint64_t k = 0; k < 120; k++)
        every.push_back(line(k));
    every.push_back(line(5, zkc::String("other.tex")));
    every.push_back(StopPoint(1, kFile, stopPointKindPage, stopPointActionSave));
    auto context = contextWithStates(every);
    context->noteEdit(100, kFile);
    EXPECT_EQ(positionsOf(context->savedStates()), (std::set<uint64_t>{0, 64, 80, 88, 96, 98, 99}));
    context->noteEdit(0, kFile);
    EXPECT_TRUE(context->savedStates().empty());
}

TEST(LiveTypesetContext, KeepsOnlyTheNewestStatesWithinItsBudget)
{
    auto context = contextWithStates({line(10), line(20)});
    auto job = TexJob::make(zkc::String("/project/main.tex"), 0, {}, nullptr);
    // Saved later, so newer, at lines before and after the first two.
    context->adoptResult(resultOf(job, {line(5), line(30), line(40)}), false);
    context->keepNewestSavedStates(8);
    EXPECT_EQ(positionsOf(context->savedStates()), (std::set<uint64_t>{5, 10, 20, 30, 40}));
    context->keepNewestSavedStates(3);
    EXPECT_EQ(positionsOf(context->savedStates()), (std::set<uint64_t>{5, 30, 40}));
    auto resumed = context->makeLiveJob(snapshot(25));
    ASSERT_TRUE(resumed && resumed->savedState);
    EXPECT_EQ(resumed->savedState->stopPoint.position, 5u) << "a dropped state was chosen";
    context->keepNewestSavedStates(0);
    EXPECT_TRUE(context->savedStates().empty());
}

TEST(LiveTypesetContext, EditsWhileAJobRunsMakeItsLaterStatesStale)
{
    auto context = contextWithStates({line(2)});
    auto job = context->makeLiveJob(snapshot(30));
    ASSERT_TRUE(job);
    EXPECT_EQ(context->liveSavedStateNumbers().size(), 1u);
    // (The state at 2 is five lines before the edit: kept only at multiples
    // of four.)
    context->noteEdit(7, kFile);
    context->adoptResult(resultOf(job, {line(3), line(6), line(7), line(20),
                                        StopPoint(4, kFile, stopPointKindPage, stopPointActionSave)}),
                         false);
    EXPECT_EQ(positionsOf(context->savedStates()), (std::set<uint64_t>{3, 6}));

    // An edit in another file drops every state of this one, and the
    // running job's too.
    job = context->makeLiveJob(snapshot(30));
    context->noteEdit(1, zkc::String("other.tex"));
    context->adoptResult(resultOf(job, {line(12)}), false);
    EXPECT_TRUE(context->savedStates().empty());
    job = context->makeLiveJob(snapshot(30));
    context->adoptResult(resultOf(job, {line(12)}), true);
    EXPECT_EQ(positionsOf(context->savedStates()), (std::set<uint64_t>{12}));
    EXPECT_EQ(context->liveSavedStateNumbers().size(), 1u);
    context->clearSavedStates();
    EXPECT_TRUE(context->savedStates().empty());
}

TEST(LiveTypesetContext, PassedRequestsBringTheLineCheckedJustBefore)
{
    auto context = contextWithStates({});
    auto job = context->makeLiveJob(snapshot(46));
    auto result = resultOf(job, {});
    result->stopPointRecords[line(45)] = line(44);
    context->adoptResult(result, false);
    auto next = context->makeLiveJob(snapshot(46));
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->stopPoints.count(line(44)));
    EXPECT_TRUE(next->stopPoints.count(line(45)));
}

} // namespace zkt::test
