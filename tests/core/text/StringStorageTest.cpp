#include "core/text/String.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zkc;

namespace {

std::string bytes(std::initializer_list<unsigned char> list)
{
    return std::string(list.begin(), list.end());
}

} // namespace

TEST(StringStorageUTF8, WalksForwardAndBackwardByBytePositions)
{
    // a, euro sign, musical G clef: 1 + 3 + 4 bytes.
    std::string text = bytes({0x61, 0xE2, 0x82, 0xAC, 0xF0, 0x9D, 0x84, 0x9E});
    UTF8StringStorage s;
    ASSERT_TRUE(s.loadBytes(text.data(), text.size()));
    EXPECT_EQ(s.length(), 3u);
    EXPECT_EQ(s.byteLength(), 8u);

    std::vector<unsigned long long> positions;
    std::vector<char32_t> codepoints;
    StringStorage::Iterator it = s.begin(), end = s.end();
    while (it != end) {
        positions.push_back(it.position);
        codepoints.push_back(it.codepoint);
        s.iterateOverCodepoints(it, 1);
    }
    positions.push_back(it.position);
    EXPECT_EQ(positions, (std::vector<unsigned long long>{0, 1, 4, 8}));
    EXPECT_EQ(codepoints, (std::vector<char32_t>{0x61, 0x20AC, 0x1D11E}));
    // Moving onto the end keeps the last codepoint read.
    EXPECT_EQ(it.codepoint, 0x1D11Eu);

    std::vector<unsigned long long> back;
    it = s.end();
    while (it.index > 0) {
        s.iterateOverCodepoints(it, -1);
        back.push_back(it.position);
    }
    EXPECT_EQ(back, (std::vector<unsigned long long>{4, 1, 0}));
}

TEST(StringStorageUTF8, StructureCheck)
{
    struct Case {
        std::string input;
        bool valid;
        unsigned long long count;
    } cases[] = {
        {bytes({0xC3, 0x28}), false, 0},
        {bytes({0xE2, 0x82}), false, 0},
        {bytes({0xF8, 0x88, 0x80, 0x80, 0x80}), false, 0},
        {bytes({0x80}), false, 0},
        {bytes({0xC0, 0xAF}), true, 1},       // overlong, but structurally sound
        {bytes({0xED, 0xA0, 0x80}), true, 1}, // encoded surrogate
        {bytes({0x00, 0x41}), true, 2},       // NUL is an ordinary codepoint
        {std::string("plain ascii text, longer than eight bytes"), true, 41},
        {std::string("caf\xC3\xA9 na\xC3\xAFve"), true, 10},
    };
    for (const Case &c : cases) {
        UTF8StringStorage s;
        EXPECT_EQ(s.loadBytes(c.input.data(), c.input.size()), c.valid) << c.input;
        EXPECT_EQ(s.length(), c.count) << c.input;
        unsigned long long count = 99;
        EXPECT_EQ(UTF8StringStorage::validateUTF8(c.input.data(), c.input.size(), count), c.valid);
        EXPECT_EQ(count, c.count);
    }
}

TEST(StringStorageUTF8, RandomAccessInLongMixedText)
{
    // Long non-ASCII text goes through the checkpoints; check every index
    // against a plain decode.
    std::u32string expected;
    std::string utf8;
    for (int i = 0; i < 5000; ++i) {
        char32_t c = (i % 7 == 0) ? U'é' : (i % 11 == 0 ? U'\U0001F600' : (char32_t)(U'a' + i % 26));
        expected.push_back(c);
        unsigned char buffer[4];
        size_t n;
        encodeUTF8Codepoint(buffer, c, n);
        utf8.append((const char *)buffer, n);
    }
    String s(utf8);
    ASSERT_EQ(s.length(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(s.codepointAtIndex(i), expected[i]) << i;
    auto storage = s.utf8Storage();
    StringStorage::Iterator it = storage->begin();
    storage->iterateOverCodepoints(it, 4321);
    EXPECT_EQ(it.codepoint, expected[4321]);
    storage->iterateOverCodepoints(it, -4000);
    EXPECT_EQ(it.codepoint, expected[321]);
    EXPECT_EQ(it.index, 321u);
}

TEST(StringStorageUTF32, EmptyAndOutOfRangeIterators)
{
    UTF32StringStorage s;
    s.setCodepoints(nullptr, 0);
    EXPECT_EQ(s.begin(), s.end());
    EXPECT_EQ(s.begin().codepoint, 0u);

    const char32_t abc[] = {U'a', U'b', U'c'};
    s.setCodepoints(abc, 3);
    StringStorage::Iterator it = s.begin();
    s.iterateOverCodepoints(it, 3);
    EXPECT_EQ(it.codepoint, 0u);
    it = s.begin();
    s.iterateOverCodepoints(it, -1);
    EXPECT_EQ(it.codepoint, 0u);
}

TEST(StringStorageUTF32, ReplaceCodepoints)
{
    UTF32StringStorage s;
    const char32_t abcd[] = {U'a', U'b', U'c', U'd'};
    s.setCodepoints(abcd, 4);
    UTF32StringStorage xyz;
    const char32_t x[] = {U'X', U'Y', U'Z'};
    xyz.setCodepoints(x, 3);
    s.replaceCodepointsInRange(Range(1, 2), xyz.begin(), xyz.end(), &xyz);
    EXPECT_EQ(std::u32string(s.codepoints()), U"aXYZd");
    EXPECT_EQ(s.length(), 5u);
    EXPECT_EQ(s.codepoints()[5], 0u);

    SingleCharacterStorage e(U'e');
    s.replaceCodepointsInRange(Range(5, 0), e.begin(), e.end(), &e);
    EXPECT_EQ(std::u32string(s.codepoints()), U"aXYZde");

    // Replace by nothing, then with itself as the source.
    s.replaceCodepointsInRange(Range(0, 1), e.begin(), e.begin(), &e);
    EXPECT_EQ(std::u32string(s.codepoints()), U"XYZde");
    s.replaceCodepointsInRange(Range(5, 0), s.begin(), s.end(), &s);
    EXPECT_EQ(std::u32string(s.codepoints()), U"XYZdeXYZde");
}

static void replaceBeyondEnd()
{
    UTF32StringStorage s;
    const char32_t abcd[] = {U'a', U'b', U'c', U'd'};
    s.setCodepoints(abcd, 4);
    SingleCharacterStorage e(U'e');
    s.replaceCodepointsInRange(Range(3, 2), e.begin(), e.end(), &e);
}

static void changeWindow()
{
    String digits("0123456789");
    auto window = std::make_shared<SubstringStorage>();
    window->init(digits, 1, 3);
    SingleCharacterStorage e(U'e');
    window->replaceCodepointsInRange(Range(0, 0), e.begin(), e.end(), &e);
}

TEST(StringStorageDeathTest, FatalStops)
{
    EXPECT_EXIT(replaceBeyondEnd(), testing::ExitedWithCode(1),
                "UTF32StringStorage::replaceCodepointsInRange: out of range");
    EXPECT_EXIT(changeWindow(), testing::ExitedWithCode(1), "Cannot mutate a null storage");
}

TEST(StringStorageSubstring, WindowOfWindowRefersToBase)
{
    String digits("0123456789");
    String outer = digits.substring(1, 5);
    String inner = outer.substring(2, 3);
    EXPECT_EQ(inner, String("345"));
    auto *window = dynamic_cast<SubstringStorage *>(inner.storage.get());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->base(), digits.storage);
    EXPECT_EQ(window->location(), 3u);

    std::u32string walked;
    for (auto it = window->begin(); it != window->end(); window->iterateOverCodepoints(it, 1))
        walked.push_back(it.codepoint);
    EXPECT_EQ(walked, U"345");
}

TEST(StringStorageConversion, UnencodableCodepointsKeepCountAndBytesInStep)
{
    UTF32StringStorage s;
    const char32_t text[] = {U'a', 0xD800, U'b'};
    s.setCodepoints(text, 3);
    UTF8StringStorage u;
    EXPECT_FALSE(u.loadFromStorage(s));
    unsigned long long count = 0;
    ASSERT_TRUE(UTF8StringStorage::validateUTF8(u.bytes(), u.byteLength(), count));
    EXPECT_EQ(count, u.length());
}

TEST(StringStorageCoders, DecodeAndEncode)
{
    const unsigned char euro[] = {0xE2, 0x82, 0xAC};
    char32_t c = 1;
    size_t n = 0;
    EXPECT_EQ(decodeUTF8Codepoint(euro, 3, c, n), 0);
    EXPECT_EQ(c, 0x20ACu);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(decodeUTF8Codepoint(euro, 2, c, n), 2);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(c, 0u);
    EXPECT_EQ(decodeUTF8Codepoint(euro, 0, c, n), 1);

    // Every scalar value round-trips through the two coders.
    for (char32_t v = 0; v <= 0x10FFFF; v += (v < 0x1000 ? 1 : 97)) {
        if (v >= 0xD800 && v <= 0xDFFF)
            continue;
        unsigned char buffer[4];
        size_t written;
        ASSERT_EQ(encodeUTF8Codepoint(buffer, v, written), 0);
        char32_t back;
        size_t read;
        ASSERT_EQ(decodeUTF8Codepoint(buffer, written, back, read), 0);
        ASSERT_EQ(back, v);
        ASSERT_EQ(read, written);
    }
    unsigned char buffer[4];
    EXPECT_EQ(encodeUTF8Codepoint(buffer, 0x10FFFF, n), 0);
    EXPECT_EQ(std::string((char *)buffer, n), bytes({0xF4, 0x8F, 0xBF, 0xBF}));
    EXPECT_EQ(encodeUTF8Codepoint(buffer, 0x110000, n), 1);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(encodeUTF8Codepoint(buffer, 0xDC00, n), 1);
}

// ---------------------------------------------------------------------------
// The C library's iconv as an outside oracle for the UTF-8 coders.

#include <iconv.h>

#include <random>
#include <thread>

namespace {

std::u32string iconvDecode(const std::string &utf8)
{
    iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
    std::u32string out(utf8.size() + 1, 0);
    char *in = const_cast<char *>(utf8.data());
    size_t inLeft = utf8.size();
    char *o = (char *)out.data();
    size_t outLeft = out.size() * 4;
    size_t result = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    if (result == (size_t)-1)
        return U"<iconv failed>";
    out.resize((out.size() * 4 - outLeft) / 4);
    return out;
}

std::string randomText(std::mt19937 &random, size_t count)
{
    // Codepoints from every UTF-8 length, skipping surrogates.
    std::u32string text;
    for (size_t i = 0; i < count; ++i) {
        char32_t c;
        switch (random() % 4) {
        case 0: c = random() % 0x80; break;
        case 1: c = 0x80 + random() % (0x800 - 0x80); break;
        case 2: c = 0x800 + random() % (0x10000 - 0x800); break;
        default: c = 0x10000 + random() % (0x110000 - 0x10000); break;
        }
        if (c >= 0xD800 && c <= 0xDFFF)
            c = U'x';
        text.push_back(c);
    }
    iconv_t cd = iconv_open("UTF-8", "UTF-32LE");
    std::string out(text.size() * 4 + 4, 0);
    char *in = (char *)text.data();
    size_t inLeft = text.size() * 4;
    char *o = out.data();
    size_t outLeft = out.size();
    iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

} // namespace

TEST(StringStorageOracle, DecodingAgreesWithIconv)
{
    std::mt19937 random(11);
    for (int round = 0; round < 50; ++round) {
        std::string utf8 = randomText(random, 1 + random() % 400);
        String s(utf8);
        std::u32string expected = iconvDecode(utf8);
        ASSERT_EQ(s.length(), expected.size());
        s.convertStorage(2);
        ASSERT_EQ(std::u32string(s.mutableCodepoints(), s.length()), expected);
        // And back: the UTF-8 written from the codepoints is the same bytes.
        s.convertStorage(0);
        ASSERT_EQ(s.stdString(), utf8);
    }
}

TEST(StringThreadSharing, OneStorageReadFromManyThreads)
{
    // Copies on several threads read (and index) one shared UTF-8 storage at
    // once; its lazily built index must come out the same for all of them.
    std::mt19937 random(5);
    std::string utf8 = randomText(random, 20000);
    String shared(utf8);
    std::u32string expected = iconvDecode(utf8);
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            String copy = shared;
            for (size_t i = t; i < expected.size(); i += 7)
                if (copy.codepointAtIndex(i) != expected[i])
                    ++mismatches;
            copy.appendCodepoint(U'!'); // a change stays with the copy
        });
    }
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(shared.length(), expected.size());
}
