#include "core/base/Error.h"

#include <gtest/gtest.h>

using namespace zkc;

namespace {
enum class ReadResult : int32_t { ok = 0, missing = 3 };
}

TEST(Error, JoiningMessages)
{
    auto inner = makeError(String("Size::serialiseTo: unable to write width"));
    auto outer = makeError(String("Rect::serialiseTo: unable to write size"), inner);
    EXPECT_EQ(outer->message,
              String("Rect::serialiseTo: unable to write size: Size::serialiseTo: unable to write width"));
    auto top = makeError(String("T"), outer);
    EXPECT_EQ(top->description(), String("T: ") + outer->message);

    EXPECT_EQ(makeError(String("A"), nullptr)->message, String("A: (null error passed to makeError(,))"));

    auto empty = makeError(String());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->message, String());
}

TEST(Error, CodedErrorDescribesOnlyItsMessage)
{
    auto coded = std::make_shared<BaseError<ReadResult>>(String("File::read: missing"), ReadResult::missing);
    EXPECT_EQ(coded->code, ReadResult::missing);
    EXPECT_EQ(coded->description(), String("File::read: missing"));
    const ILoggable &loggable = *coded;
    EXPECT_EQ(loggable.description(), String("File::read: missing"));
}
