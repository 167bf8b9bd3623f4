#include <gtest/gtest.h>

#include "engine/tex/TexTestSupport.h"
#include "engine/tex/driver/SavedState.h"
#include "engine/tex/driver/StoppingPointManager.h"

namespace zkt::test {
namespace {

TEST(TexSavedStatePool, SequenceNumbersFollowOneAnotherAndReusedStatesComeBackEmpty)
{
    std::shared_ptr<SavedState> first = SavedState::create();
    first->data->appendBytes(reinterpret_cast<const uint8_t *>("abc"), 3);
    first->logLength = 12;
    first->outputState = std::make_shared<int>(5);
    uint64_t number = first->stopPointIndex();
    SavedState *address = first.get();
    first.reset(); // back to the pool
    std::shared_ptr<SavedState> second = SavedState::create();
    EXPECT_EQ(second->stopPointIndex(), number + 1);
    EXPECT_EQ(second.get(), address);
    EXPECT_EQ(second->data->length(), 0u);
    EXPECT_EQ(second->logLength, 0u);
    EXPECT_EQ(second->outputState, nullptr);
    std::shared_ptr<SavedState> third = SavedState::create();
    EXPECT_EQ(third->stopPointIndex(), number + 2);
}

// File services that cannot carry open files over (the test services keep
// their files in memory under pointers): a save request is logged as a
// failure and the run goes on to its end.
TEST(TexSavedStatePool, ASaveThatFailsIsLoggedAndTheRunGoesOn)
{
    CoreFixture f;
    auto manager = std::make_shared<StoppingPointManager>();
    manager->noteFileId(zkc::String("main.tex"), 7);
    manager->setRequests({StopPoint(1, zkc::String("main.tex"), stopPointKindLine, stopPointActionSave)});
    manager->resolveStopPoints();
    f.core->stoppingPoints = manager;
    f.files->inputs["main.tex"] = "\\catcode`\\{=1 \\catcode`\\}=2\n\\relax\n\\message{after}\n\\end\n";
    EXPECT_EQ(f.core->runJob(f.job), TexRunOutcome::succeeded);
    EXPECT_NE(f.files->errors.find("Failed to serialise: ZKTexCore::serialiseTo: Failed to serialise the search "
                                   "paths: TexFileServices::serialiseTo: these file services cannot save their "
                                   "open files"),
              std::string::npos)
        << f.files->errors;
    EXPECT_TRUE(f.core->savedStates.empty());
    EXPECT_NE(f.log().find("after"), std::string::npos);
}

} // namespace
} // namespace zkt::test
