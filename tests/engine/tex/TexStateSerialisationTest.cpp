#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sanitizer/asan_interface.h>

#include "core/base/Data.h"
#include "core/base/Error.h"
#include "core/base/Reader.h"
#include "core/base/Writer.h"
#include "engine/tex/StateImage.h"
#include "tests/engine/tex/TexTestSupport.h"

namespace zkt::test {
namespace {

std::vector<uint8_t> serialise(ZKTexCore &c)
{
    auto data = std::make_shared<zkc::Data>();
    zkc::DataWriter writer;
    EXPECT_TRUE(writer.init(data));
    auto error = c.serialiseTexState(writer);
    EXPECT_FALSE(error);
    return std::vector<uint8_t>(data->bytes(), data->bytes() + data->length());
}

// Restores from the first `length` bytes of `bytes` (all of them by default).
std::shared_ptr<zkc::BaseError<>> restore(ZKTexCore &c, const std::vector<uint8_t> &bytes, size_t length = SIZE_MAX)
{
    zkc::BytesReader reader;
    reader.init(bytes.data(), std::min(length, bytes.size()));
    return c.restoreTexState(reader);
}

// A state with something in every table: strings, nodes in both memory
// areas, a grown upper pool, a group on the save stack, flags of check_mem.
std::vector<uint8_t> busyState(CoreFixture &f, int32_t &string, pointer &node, pointer &far)
{
    std::vector<uint8_t> bytes;
    f.run([&](ZKTexCore &c) {
        string = c.insertStringInCurrentMode("saved state");
        node = c.get_node(7);
        c.mem(node + 3).cint = 123456;
        for (int k = 0; k < 5000; k++)
            far = c.get_avail();
        c.info(far) = 4242;
        c.count(17) = -99;
        c.new_save_level(simple_group);
        c.eq_word_define(int_base + tolerance_code, 777);
        c.check_mem(false);
        bytes = serialise(c);
    });
    return bytes;
}

TEST(TexStateSerialisation, RoundTripIntoFreshCore)
{
    CoreFixture a;
    int32_t string = 0;
    pointer node = 0, far = 0;
    std::vector<uint8_t> saved = busyState(a, string, node, far);
    ASSERT_FALSE(saved.empty());

    CoreFixture b;
    std::vector<uint8_t> again;
    b.run([&](ZKTexCore &c) {
        auto error = restore(c, saved);
        if (error) {
            ADD_FAILURE() << error->description().stdString();
            return;
        }
        EXPECT_EQ(c.length(string), 11);
        EXPECT_EQ(c.mem(node + 3).cint, 123456);
        EXPECT_EQ(c.info(far), 4242);
        EXPECT_EQ(c.count(17), -99);
        EXPECT_EQ(c.tolerance(), 777);
        EXPECT_EQ(c.cur_level, level_one + 1);
        // Leaving the group restores the value saved before it.
        c.unsave();
        EXPECT_NE(c.tolerance(), 777);
        EXPECT_EQ(c.cur_level, level_one);
        c.new_save_level(simple_group);
        c.eq_word_define(int_base + tolerance_code, 777);
    });
    // A restored state written again restores to the same values (a pool
    // that is larger in the resuming core stays larger, so the bytes may grow).
    CoreFixture d;
    d.run([&](ZKTexCore &c) {
        EXPECT_FALSE(restore(c, saved));
        again = serialise(c);
    });
    CoreFixture e;
    e.run([&](ZKTexCore &c) {
        EXPECT_FALSE(restore(c, again));
        EXPECT_EQ(c.mem(node + 3).cint, 123456);
        EXPECT_EQ(c.info(far), 4242);
        EXPECT_EQ(c.length(string), 11);
    });
}

TEST(TexStateSerialisation, DamagedStreamsAreRefused)
{
    CoreFixture a;
    int32_t string = 0;
    pointer node = 0, far = 0;
    std::vector<uint8_t> saved = busyState(a, string, node, far);
    const size_t region = 2 + sizeof(ntexstate);

    struct Case {
        const char *what;
        std::function<void(std::vector<uint8_t> &)> damage;
        const char *message;
    };
    auto setWord = [](std::vector<uint8_t> &b, size_t at, int64_t v) { std::memcpy(b.data() + at, &v, 8); };
    std::vector<Case> cases = {
        {"empty", [](std::vector<uint8_t> &b) { b.clear(); }, "Unable to deserialise the bulk of the ntexstate"},
        {"cut in the record", [&](std::vector<uint8_t> &b) { b.resize(region - 1); },
         "Unable to deserialise the bulk of the ntexstate"},
        {"bad mode byte", [](std::vector<uint8_t> &b) { b[0] = 7; }, "Unable to deserialise the bulk of the ntexstate"},
        {"cut after the record", [&](std::vector<uint8_t> &b) { b.resize(region + 3); },
         "Unable to deserialise main memory block: MemoryPool::restoreFrom: unable to deserialise _loMemMax"},
        {"negative upper pool", [&](std::vector<uint8_t> &b) { setWord(b, region + 24, -1); },
         "Unable to deserialise main memory block: MemoryPool::restoreFrom: unable to deserialise _upperPoolSize"},
        {"huge lower pool", [&](std::vector<uint8_t> &b) { setWord(b, region + 32, int64_t(1) << 40); },
         "Unable to deserialise main memory block: MemoryPool::restoreFrom: unable to deserialise _lowerPoolSize"},
        {"cut in the pools", [&](std::vector<uint8_t> &b) { b.resize(region + 100); },
         "Unable to deserialise main memory block: MemoryPool::restoreFrom: unable to deserialise _lowerPool"},
        {"cut at the end", [](std::vector<uint8_t> &b) { b.pop_back(); }, "Unable to deserialise the font manager"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> damaged = saved;
        c.damage(damaged);
        CoreFixture b;
        b.run([&](ZKTexCore &core) {
            auto error = restore(core, damaged);
            if (!error) {
                ADD_FAILURE() << "accepted";
                return;
            }
            EXPECT_EQ(error->description().stdString().rfind(c.message, 0), 0u) << error->description().stdString();
        });
    }
    // Every cut of the stream is refused, never read past its end.
    // The bytes after the cut are made unreadable for the address sanitizer,
    // as the end of a copy of the first bytes would be, without the copy.
    for (size_t cut = region; cut < saved.size(); cut += 4099) {
        ASAN_POISON_MEMORY_REGION(saved.data() + cut, saved.size() - cut);
        CoreFixture b;
        b.run([&](ZKTexCore &core) { EXPECT_TRUE(restore(core, saved, cut)) << cut; });
        ASAN_UNPOISON_MEMORY_REGION(saved.data() + cut, saved.size() - cut);
    }
}

// The form a saved state holds: an image of the large tables whose unchanged
// chunks are shared with the image saved before, and a stream of the rest.
// Put back into a fresh core it gives the same stream as the state it was
// taken from.
TEST(TexStateSerialisation, ImagesShareUnchangedChunksAndRestoreAsTheStreamDoes)
{
    CoreFixture a;
    StateImage first, second;
    std::vector<uint8_t> firstRest, secondRest, whole;
    int32_t string = 0;
    pointer node = 0;
    a.run([&](ZKTexCore &c) {
        string = c.insertStringInCurrentMode("saved state");
        node = c.get_node(7);
        c.mem(node + 3).cint = 123456;
        for (int k = 0; k < 5000; k++)
            c.info(c.get_avail()) = k;
        auto capture = [&](StateImage &image, std::vector<uint8_t> &rest) {
            auto data = std::make_shared<zkc::Data>();
            zkc::DataWriter writer;
            ASSERT_TRUE(writer.init(data));
            auto error = c.captureTexState(image, writer);
            ASSERT_FALSE(error) << error->description().stdString();
            rest.assign(data->bytes(), data->bytes() + data->length());
            c.lastStateImage = std::make_shared<StateImage>(image);
        };
        capture(first, firstRest);
        c.count(17) = -99;
        c.mem(node + 4).cint = 77;
        capture(second, secondRest);
        whole = serialise(c);
    });
    // Two words changed: the record and the lower memory each lose one chunk
    // (the lower memory's first, which may be shorter than a whole chunk).
    const size_t chunk = ChunkedRegion::kChunkBytes;
    EXPECT_EQ(second.length(), first.length());
    EXPECT_EQ(second.bytesSharedWith(first), first.length() - chunk - std::min(chunk, first.lowerMemory.length()));

    CoreFixture b;
    b.run([&](ZKTexCore &c) {
        zkc::BytesReader reader;
        reader.init(secondRest.data(), secondRest.size());
        auto error = c.restoreTexState(second, reader);
        if (error) {
            ADD_FAILURE() << error->description().stdString();
            return;
        }
        EXPECT_EQ(c.count(17), -99);
        EXPECT_EQ(c.mem(node + 4).cint, 77);
        EXPECT_EQ(c.length(string), 11);
        EXPECT_TRUE(serialise(c) == whole) << "the restored core writes another stream";
        // A stream cut short is refused.
        zkc::BytesReader cut;
        cut.init(secondRest.data(), secondRest.size() / 2);
        EXPECT_TRUE(c.restoreTexState(second, cut));
    });
}

} // namespace
} // namespace zkt::test
