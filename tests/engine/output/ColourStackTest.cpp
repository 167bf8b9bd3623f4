#include <gtest/gtest.h>

#include <string>

#include "engine/files/FilesTestSupport.h"
#include "engine/output/ColourStack.h"

namespace zkt {
namespace {

using testing::Record;

TEST(ColourStackRecord, RoundTripsTheStackAndThePageColour)
{
    ColourStack stack;
    stack.push(zkc::Colour(0.25, 0.5, 0.75, 1));
    stack.push(zkc::Colour(1, 0, 0, 0.5));
    stack.setPageColour(zkc::Colour(0.1, 0.2, 0.3, 1));
    Record record;
    ASSERT_FALSE(stack.serialiseTo(record.writer));
    // Flag, page colour, count, three colours.
    EXPECT_EQ(record.data->length(), 1u + 32 + 8 + 3 * 32);

    ColourStack back;
    back.push(zkc::Colour(0, 1, 0, 1));
    ASSERT_FALSE(back.restoreFrom(*record.reader()));
    EXPECT_EQ(back.pageColour(), zkc::Colour(0.1, 0.2, 0.3, 1));
    EXPECT_EQ(back.currentColour(), zkc::Colour(1, 0, 0, 0.5));
    back.pop();
    EXPECT_EQ(back.currentColour(), zkc::Colour(0.25, 0.5, 0.75, 1));
    back.pop();
    EXPECT_EQ(back.currentColour(), zkc::Colour(0, 0, 0, 1));

    // No page colour: the background stays white after the round trip.
    ColourStack plain;
    Record plainRecord;
    ASSERT_FALSE(plain.serialiseTo(plainRecord.writer));
    ASSERT_FALSE(back.restoreFrom(*plainRecord.reader()));
    EXPECT_EQ(back.pageColour(), zkc::Colour(1, 1, 1, 1));
}

TEST(ColourStackRecord, ADamagedRecordIsRefusedAndLeavesAColourOnTheStack)
{
    ColourStack stack;
    stack.push(zkc::Colour(0.5, 0.5, 0.5, 1));
    Record record;
    ASSERT_FALSE(stack.serialiseTo(record.writer));
    struct Cut {
        size_t length;
        std::string message;
        zkc::Colour current;
    };
    const zkc::Colour black(0, 0, 0, 1), green(0, 1, 0, 1);
    const Cut cuts[] = {
        {0, "ColourStack::restoreFrom: unable to read backgroundSet flag", green},
        {10, "ColourStack::restoreFrom: unable to read backgroundSet flag: ", green},
        {33 + 4, "ColourStack::restoreFrom: unable to read colour stack size", green},
        {41 + 3, "ColourStack::restoreFrom: unable to read colour stack entry: ", black},
        {41 + 32 + 31, "ColourStack::restoreFrom: unable to read colour stack entry: ", black},
    };
    for (const auto &cut : cuts) {
        ColourStack back;
        back.push(green);
        auto error = back.restoreFrom(*record.readerOfPrefix(cut.length));
        ASSERT_TRUE(error) << cut.length;
        EXPECT_EQ(error->message.stdString().rfind(cut.message, 0), 0u) << error->message.stdString();
        EXPECT_EQ(back.currentColour(), cut.current) << cut.length;
    }

    // A stack written with no colour at all reads back as opaque black.
    Record empty;
    const uint8_t bytes[1 + 32 + 8] = {};
    empty.writer.writeBytes(bytes, sizeof bytes);
    ColourStack back;
    back.push(green);
    ASSERT_FALSE(back.restoreFrom(*empty.reader()));
    EXPECT_EQ(back.currentColour(), black);
}

TEST(ColourStackRecord, WriteFailuresNameTheField)
{
    ColourStack stack;
    const std::pair<size_t, std::string> limits[] = {
        {0, "ColourStack::serialiseTo: unable to write backgroundSet flag"},
        {1, "ColourStack::serialiseTo: unable to write backgroundSet flag: "},
        {33, "ColourStack::serialiseTo: unable to write colour stack size"},
        {41, "ColourStack::serialiseTo: unable to write colour stack entry: "},
    };
    for (const auto &[limit, message] : limits) {
        testing::LimitedWriter writer(limit);
        auto error = stack.serialiseTo(writer);
        ASSERT_TRUE(error) << limit;
        EXPECT_EQ(error->message.stdString().rfind(message, 0), 0u) << error->message.stdString();
    }
}

} // namespace
} // namespace zkt
