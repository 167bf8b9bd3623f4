#include <gtest/gtest.h>

#include <random>

#include "engine/fonts/VFFile.h"
#include "tests/engine/fonts/FontTestSupport.h"

namespace zkt::test {

namespace {

// A short packet for `code` with the given commands.
std::string packet(uint8_t code, const std::string &commands)
{
    std::string p;
    p.push_back(char(commands.size()));
    p.push_back(char(code));
    p.append("\x00\x00\x00", 3);
    return p + commands;
}

std::string fontDefinition(uint8_t k, const std::string &name, uint32_t scaled)
{
    std::string d;
    d.push_back(char(243));
    d.push_back(char(k));
    d.append("\x00\x00\x00\x00", 4);
    for (int s = 24; s >= 0; s -= 8)
        d.push_back(char((scaled >> s) & 255));
    d.append("\x00\xa0\x00\x00", 4);
    d.push_back(char(0));
    d.push_back(char(name.size()));
    return d + name;
}

std::vector<std::pair<int32_t, std::vector<std::string>>> listOf(const std::vector<VFCommand> *commands)
{
    std::vector<std::pair<int32_t, std::vector<std::string>>> out;
    for (const VFCommand &c : *commands)
        out.push_back({c.kind, c.arguments});
    return out;
}

using Commands = std::vector<std::pair<int32_t, std::vector<std::string>>>;

} // namespace

TEST(VFFile, DecodesPackets)
{
    struct Case {
        std::string commands;
        Commands expected;
    };
    const Case cases[] = {
        {std::string("\x41\x8f\xf0\x42", 4),
         {{vfSetCharacter, {"65"}}, {vfMoveRight, {"-0.000015"}}, {vfSetCharacter, {"66"}}}},
        {std::string("\x84\x00\x10\x00\x00\x00\x08\x00\x00", 9), {{vfSetRule, {"0.500000", "1.000000"}}}},
        {std::string("\x89\xff\xf0\x00\x00\x00\x08\x00\x00", 9), {{vfPutRule, {"0.500000", "-1.000000"}}}},
        {std::string("\x94\x10\x93", 3), {{vfMoveRight, {"0.000015"}}, {vfMoveRight, {"0.000015"}}}},
        {std::string("\x93", 1), {{vfMoveRight, {"0.000000"}}}},
        // push saves the spacing registers and pop restores them
        {std::string("\x94\x10\x8d\x94\x20\x8e\x93", 7),
         {{vfMoveRight, {"0.000015"}},
          {vfPush, {}},
          {vfMoveRight, {"0.000031"}},
          {vfPop, {}},
          {vfMoveRight, {"0.000015"}}}},
        {std::string("\x8d\xa6\xa3\x10\x00\x8e", 6),
         {{vfPush, {}}, {vfMoveDown, {"0.000000"}}, {vfMoveDown, {"0.003906"}}, {vfPop, {}}}},
        {std::string("\xef\x02xy\x41", 5), {{vfSetCharacter, {"65"}}}},
        {std::string("\xac\xeb\x05\x85\x00\x85\xc8", 7),
         {{vfSelectFont, {"1"}}, {vfSelectFont, {"5"}}, {vfPutCharacter, {"0"}}, {vfPutCharacter, {"200"}}}},
        {std::string("\x83\xff\xff\xff\xfe", 5), {{vfSetCharacter, {"-2"}}}},
        {std::string("\x8a\x8b\x8c\xf3\xff", 5), {}},
    };
    for (const Case &c : cases) {
        StringSource s(vfBytes(packet('A', c.commands)));
        VFFile f;
        ASSERT_TRUE(f.initWithReader(s.reader));
        const std::vector<VFCommand> *commands = f.commandsForCharacterIndex('A');
        ASSERT_TRUE(commands);
        EXPECT_EQ(listOf(commands), c.expected);
    }
}

TEST(VFFile, ReadsCharactersFontsAndRefusesBadFiles)
{
    std::string body = fontDefinition(0, "first", 1 << 20) + fontDefinition(0, "second", 0xCCCCC) +
                       fontDefinition(3, "third", 1 << 19) + packet('A', "") + packet('B', std::string("\x94\x10", 2)) +
                       packet('C', std::string("\x93", 1));
    StringSource s(vfBytes(body));
    VFFile f;
    ASSERT_TRUE(f.initWithReader(s.reader));
    EXPECT_EQ(f.checksum(), 0x01020304u);
    EXPECT_DOUBLE_EQ(f.designSize(), 10.0);
    ASSERT_EQ(f.localFonts().size(), 2u);
    EXPECT_EQ(f.localFont(0).name, "second");
    EXPECT_NEAR(f.localFont(0).scaledSize, 0.8, 1e-6);
    EXPECT_EQ(f.localFont(3).name, "third");
    EXPECT_EQ(f.localFont(7).name, "");
    EXPECT_EQ(f.localFont(7).scaledSize, 0);
    ASSERT_TRUE(f.commandsForCharacterIndex('A'));
    EXPECT_TRUE(f.commandsForCharacterIndex('A')->empty());
    EXPECT_FALSE(f.commandsForCharacterIndex('D'));
    EXPECT_FALSE(f.commandsForCharacterIndex(256));
    // w is 0 again at the start of the next packet.
    EXPECT_EQ(f.commandsForCharacterIndex('C')->at(0).arguments[0], "0.000000");

    // A long packet for a code beyond the table is read and dropped.
    std::string longPacket = std::string("\xf2\x00\x00\x00\x01\x00\x00\x01\x00\x00\x00\x00\x00", 13) + "A";
    StringSource l(vfBytes(longPacket + packet('B', "B")));
    VFFile g;
    ASSERT_TRUE(g.initWithReader(l.reader));
    EXPECT_TRUE(g.commandsForCharacterIndex('B'));

    // A wrong preamble, and lengths that run past the end of the file.
    struct Bad {
        const char *what;
        std::string bytes;
    } bad[] = {
        {"identification byte", std::string("\xf7\xcb\x00", 3)},
        {"first byte", std::string("\xf8\xca\x00", 3)},
        {"short preamble", std::string("\xf7\xca\x05"
                                       "ab",
                                       5)},
        {"short packet", vfBytes(std::string("\x05\x41\x00\x00\x00\x41", 6), false)},
        {"huge long packet", vfBytes(std::string("\xf2\xff\xff\xff\xff\x00\x00\x00\x41\x00\x00\x00\x00", 13), false)},
        {"short font definition", vfBytes(std::string("\xf3\x00\x00\x00", 4), false)},
    };
    for (const Bad &b : bad) {
        StringSource bs(b.bytes);
        VFFile h;
        EXPECT_FALSE(h.initWithReader(bs.reader)) << b.what;
    }

    // No postamble: read up to the end.
    StringSource n(vfBytes(packet('A', "A"), false));
    VFFile k;
    EXPECT_TRUE(k.initWithReader(n.reader));
    EXPECT_TRUE(k.commandsForCharacterIndex('A'));
}

TEST(VFManager, FindsAndCachesFiles)
{
    auto files = std::make_shared<MemoryFontFiles>();
    files->files["v.vf"] = vfBytes(packet('A', "A"));
    files->files["bad.vf"] = "xx";
    VFManager m(files);
    auto v = m.vfFileForName("v");
    ASSERT_TRUE(v);
    EXPECT_EQ(m.vfFileForName("v"), v);
    EXPECT_FALSE(m.vfFileForName("bad"));
    EXPECT_FALSE(m.vfFileForName("none"));
    m.clearCache();
    EXPECT_NE(m.vfFileForName("v"), v);
}

// A name without a file is looked for once; a file that appears later is
// found after the missing names are forgotten (each job starts so), or
// after the cache is cleared.
TEST(VFManager, LooksForMissingFilesOncePerJob)
{
    auto files = std::make_shared<MemoryFontFiles>();
    VFManager m(files);
    EXPECT_FALSE(m.vfFileForName("late"));
    files->files["late.vf"] = vfBytes(packet('A', "A"));
    EXPECT_FALSE(m.vfFileForName("late"));
    m.forgetMissingFiles();
    EXPECT_TRUE(m.vfFileForName("late"));
    EXPECT_FALSE(m.vfFileForName("other"));
    files->files["other.vf"] = vfBytes(packet('A', "A"));
    m.clearCache();
    EXPECT_TRUE(m.vfFileForName("other"));
}

} // namespace zkt::test

namespace zkt::test {

// Random damage to a valid file is either refused or read, never read out
// of bounds.
TEST(VFFile, SurvivesRandomDamage)
{
    std::string body;
    body += std::string("\xf3\x00\x00\x00\x00\x00\x00\x10\x00\x00\x00\xa0\x00\x00\x00\x04"
                        "cmr1",
                        20);
    body += std::string("\x0c\x41\x00\x00\x00\x8d\x94\x10\xa3\x10\x00\x42\x8e\x85\x43\xef\x01", 17);
    body += std::string("\xf2\x00\x00\x00\x05\x00\x00\x00\x44\x00\x00\x00\x00\x41\x84\x00\x00\x01", 18);
    std::string whole = vfBytes(body);
    {
        StringSource s(whole);
        VFFile f;
        ASSERT_TRUE(f.initWithReader(s.reader));
    }
    std::mt19937 random(777);
    for (int round = 0; round < 20000; round++) {
        std::string damaged = whole;
        for (int k = 0, n = 1 + int(random() % 4); k < n; k++)
            damaged[random() % damaged.size()] = char(random() & 255);
        if (random() % 8 == 0)
            damaged.resize(random() % damaged.size());
        StringSource s(damaged);
        VFFile f;
        if (!f.initWithReader(s.reader))
            continue;
        for (uint32_t c = 0; c < 256; c++)
            if (const std::vector<VFCommand> *commands = f.commandsForCharacterIndex(c)) {
                for (const VFCommand &command : *commands)
                    EXPECT_TRUE(command.kind >= vfMoveRight && command.kind <= vfSelectFont);
            }
    }
}

} // namespace zkt::test
