#include <gtest/gtest.h>

#include <memory>

#include "core/observe/SafeShared.h"

using namespace zkc;

namespace {

struct Unmakeable {
    static std::shared_ptr<Unmakeable> create(std::shared_ptr<BaseError<>> &error)
    {
        error = makeError("Unmakeable::create: no way");
        return nullptr;
    }
};

} // namespace

TEST(SafeSharedTest, FailedCreationStopsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(makeSafeShared<Unmakeable>(), ::testing::ExitedWithCode(1), "Panic called with error: .*no way");
}
