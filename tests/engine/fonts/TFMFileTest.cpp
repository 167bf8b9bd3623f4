#include <gtest/gtest.h>

#include <random>

#include "engine/fonts/TFMFile.h"
#include "tests/engine/fonts/FontTestSupport.h"

namespace zkt::test {

namespace {

bool reads(const TfmBuilder &b, TFMFile &file)
{
    StringSource s(b.bytes());
    return file.initWithReader(s.reader);
}

bool reads(const std::string &bytes)
{
    StringSource s(bytes);
    TFMFile file;
    return file.initWithReader(s.reader);
}

bool reads(const TfmBuilder &b)
{
    TFMFile file;
    return reads(b, file);
}

// A font whose 'A' has a program: kern with B, ligature AB->C, stop.
TfmBuilder withProgram()
{
    TfmBuilder b = TfmBuilder::simple();
    b.chars[0].tag = 1;
    b.chars[0].remainder = 0;
    b.kerns = {int32_t(0xFFF00000) /* -1.0 */, 1 << 18};
    // clang-format off
    b.ligKern = {
        {0, 'B', 128, 0},    // kern A B by kerns[0]
        {0, 'C', 128, 1},    // kern A C by kerns[1]
        {128, 'A', 0, 'C'},  // ligature A A -> C, stop
    };
    // clang-format on
    return b;
}

} // namespace

TEST(TFMFile, ReadsASimpleFont)
{
    TFMFile f;
    ASSERT_TRUE(reads(TfmBuilder::simple(), f));
    EXPECT_EQ(f.firstCharacter(), 65u);
    EXPECT_EQ(f.lastCharacter(), 67u);
    EXPECT_EQ(f.checksum(), 0x12345678u);
    EXPECT_EQ(f.designSize(), 10 * 65536);
    EXPECT_EQ(f.rightBoundaryCharacter(), TFMFile::noBoundaryCharacter);
    EXPECT_EQ(f.character('A').width, 1 << 19);
    EXPECT_EQ(f.character('A').height, 7 << 17);
    EXPECT_EQ(f.character('A').italicCorrection, 1 << 15);
    EXPECT_TRUE(f.character('C').exists);
    EXPECT_FALSE(f.character('D').exists);
    EXPECT_EQ(f.character('D').nextLarger, -1);
    EXPECT_EQ(f.numberOfParameters(), 7);
    EXPECT_EQ(f.parameter(0), 0);
    EXPECT_EQ(f.parameter(8), 0);
    EXPECT_EQ(f.parameter(1), int32_t(0xFFFC0000) >> 4); // the slant keeps 16 fraction bits
    EXPECT_EQ(f.parameter(2), 1 << 18);                  // others stay raw
}

TEST(TFMFile, ScalesAsTeXDoes)
{
    TFMFile f;
    ASSERT_TRUE(reads(TfmBuilder::simple(), f));
    // Half the design size of a 10pt font is 5pt.
    EXPECT_EQ(f.scaleFixWord(1 << 19, -1000), 5 * 65536);
    EXPECT_EQ(f.resolveSize(-2000), 20 * 65536);
    EXPECT_EQ(f.resolveSize(-1000), 10 * 65536);
    EXPECT_EQ(f.resolveSize(12345), 12345);
    EXPECT_EQ(f.scaleFixWord(int32_t(0xFFF00000), 10 * 65536), -10 * 65536);
    EXPECT_LT(f.scaleFixWord(int32_t(0xFFFFF000), 10 * 65536), 0);
    // A first byte other than 0 or 255 comes back unscaled.
    EXPECT_EQ(f.scaleFixWord(0x01000000, 10 * 65536), 0x01000000);
    // The truncations of TeX's store_scaled: 0.333334 of 10pt and of a size
    // past 2^23 sp (where z is halved).
    EXPECT_EQ(f.scaleFixWord(349526, 655360), 218453);
    EXPECT_EQ(f.scaleFixWord(349526, 10000000), 3333339);
    TexCharacterMetrics m = f.metricsForCharacter('B', -2000);
    EXPECT_EQ(m.width, 15 * 65536);
    EXPECT_TRUE(m.exists);
    EXPECT_FALSE(f.metricsForCharacter('D', -1000).exists);
    EXPECT_FALSE(f.metricsForCharacter(-3, -1000).exists);
    EXPECT_FALSE(f.metricsForCharacter(300, -1000).exists);
}

TEST(TFMFile, CollectsProgramsAndBoundaries)
{
    TfmBuilder b = withProgram();
    TFMFile f;
    ASSERT_TRUE(reads(b, f));
    const auto p = f.characterProgram('A');
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[0].kind(), LigKernInstruction::kernKind);
    EXPECT_EQ(p[0].kernAmount(), int32_t(0xFFF00000));
    EXPECT_EQ(p[2].kind(), LigKernInstruction::ligatureKind);
    EXPECT_EQ(p[2].ligatureCharacter(), 'C');
    EXPECT_EQ(p[3].kind(), 0);
    EXPECT_EQ(p[3].nextCharacter(), 'A');
    TexCharacterMetrics m = f.metricsForCharacter('A', -1000);
    EXPECT_EQ(m.ligKernProgram[0].kernAmount(), -10 * 65536);
    EXPECT_EQ(m.ligKernProgram[1].kernAmount(), 10 * 65536 / 4);

    // Boundary characters: instruction 0 with skip 255 names the right
    // boundary; the last with skip 255 points at the left boundary program.
    TfmBuilder c = TfmBuilder::simple();
    c.chars[1].tag = 1;
    c.chars[1].remainder = 1;
    c.kerns = {1 << 16};
    c.ligKern = {{255, 'C', 0, 0}, {128, 'A', 128, 0}, {255, 0, 0, 1}};
    TFMFile g;
    ASSERT_TRUE(reads(c, g));
    EXPECT_EQ(g.rightBoundaryCharacter(), 'C');
    ASSERT_EQ(g.leftBoundaryProgram().size(), 2u);
    EXPECT_EQ(g.leftBoundaryProgram()[0].nextCharacter(), 'A');
    EXPECT_TRUE(g.metricsForCharacter(-2, -1000).exists);
    EXPECT_EQ(g.metricsForCharacter(-3, -1000).width, 10 * 65536);

    // A first instruction with a skip above 128 restarts elsewhere.
    TfmBuilder r = TfmBuilder::simple();
    r.chars[0].tag = 1;
    r.kerns = {1 << 16};
    r.ligKern = {{200, 0, 0, 1}, {128, 'B', 128, 0}};
    TFMFile h;
    ASSERT_TRUE(reads(r, h));
    ASSERT_EQ(h.characterProgram('A').size(), 2u);
    EXPECT_EQ(h.characterProgram('A')[0].nextCharacter(), 'B');
}

TEST(TFMFile, LigatureOperationsGiveTheirFlags)
{
    struct Case {
        uint8_t op;
        bool left, right;
        uint64_t skip;
    } cases[] = {{0, true, true, 0},   {1, true, false, 0},  {2, false, true, 0},
                 {3, false, false, 0}, {7, false, false, 1}, {11, false, false, 2}};
    for (const Case &c : cases) {
        TfmBuilder b = TfmBuilder::simple();
        b.chars[0].tag = 1;
        b.ligKern = {{128, 'B', c.op, 'C'}};
        TFMFile f;
        ASSERT_TRUE(reads(b, f));
        const LigKernInstruction i = f.characterProgram('A')[0];
        EXPECT_EQ(i.replacesLeft(), c.left) << int(c.op);
        EXPECT_EQ(i.replacesRight(), c.right) << int(c.op);
        EXPECT_EQ(i.skipCount(), c.skip) << int(c.op);
    }
}

TEST(TFMFile, RefusesMalformedFiles)
{
    struct Case {
        const char *what;
        void (*change)(TfmBuilder &);
        bool ok;
    };
    // clang-format off
    const Case cases[] = {
        {"design size just under 1pt", [](TfmBuilder &b) { b.designSize = (1 << 20) - 1; }, false},
        {"design size 1pt", [](TfmBuilder &b) { b.designSize = 1 << 20; }, true},
        {"design size 0", [](TfmBuilder &b) { b.designSize = 0; }, false},
        {"negative design size", [](TfmBuilder &b) { b.designSize = -(10 << 20); }, false},
        {"lf one word short", [](TfmBuilder &b) { b.lfOverride = int32_t(b.bytes().size() / 4) - 1; }, false},
        {"lf one word long", [](TfmBuilder &b) { b.lfOverride = int32_t(b.bytes().size() / 4) + 1; }, false},
        {"width index beyond the table", [](TfmBuilder &b) { b.chars[0].width = 9; }, false},
        {"height index beyond the table", [](TfmBuilder &b) { b.chars[0].height = 5; }, false},
        {"depth index beyond the table", [](TfmBuilder &b) { b.chars[1].depth = 3; }, false},
        {"italic index beyond the table", [](TfmBuilder &b) { b.chars[2].italic = 2; }, false},
        {"width index 0 with junk elsewhere",
         [](TfmBuilder &b) { b.chars[0] = {0, 15, 15, 63, 3, 255}; }, true},
        {"character codes beyond 255",
         [](TfmBuilder &b) {
             b.bc = 255;
             b.ec = 257;
         },
         false},
        {"lig/kern index beyond the table",
         [](TfmBuilder &b) {
             b.chars[0].tag = 1;
             b.chars[0].remainder = 4;
         },
         false},
        {"kern index beyond the table",
         [](TfmBuilder &b) {
             b.chars[0].tag = 1;
             b.ligKern = {{128, 'B', 128 + 1, 0}};
             b.kerns = {5};
         },
         false},
        {"restart beyond the table",
         [](TfmBuilder &b) {
             b.chars[0].tag = 1;
             b.ligKern = {{200, 'B', 1, 0}};
         },
         false},
        {"ligature to a missing character",
         [](TfmBuilder &b) {
             b.chars[0].tag = 1;
             b.ligKern = {{128, 'B', 0, 'Z'}};
         },
         false},
        {"ligature to character 0",
         [](TfmBuilder &b) {
             b.chars[0].tag = 1;
             b.ligKern = {{128, 'B', 0, 0}};
         },
         true},
        {"extensible index beyond the table",
         [](TfmBuilder &b) {
             b.chars[0].tag = 3;
             b.chars[0].remainder = 1;
             b.exten = {{'B', 'B', 'B', 'B'}};
         },
         false},
        {"extensible piece missing",
         [](TfmBuilder &b) {
             b.chars[0].tag = 3;
             b.exten = {{'B', 0, 'Y', 'C'}};
         },
         false},
        {"extensible pieces present",
         [](TfmBuilder &b) {
             b.chars[0].tag = 3;
             b.exten = {{'B', 0, 0, 'C'}};
         },
         true},
        {"charlist cycle of two",
         [](TfmBuilder &b) {
             b.chars[0].tag = 2;
             b.chars[0].remainder = 'B';
             b.chars[1].tag = 2;
             b.chars[1].remainder = 'A';
         },
         false},
        {"charlist cycle further on",
         [](TfmBuilder &b) {
             b.chars[0].tag = 2;
             b.chars[0].remainder = 'B';
             b.chars[1].tag = 2;
             b.chars[1].remainder = 'C';
             b.chars[2].tag = 2;
             b.chars[2].remainder = 'B';
         },
         false},
        {"charlist chain", [](TfmBuilder &b) {
             b.chars[0].tag = 2;
             b.chars[0].remainder = 'B';
             b.chars[1].tag = 2;
             b.chars[1].remainder = 'C';
         },
         true},
        {"left boundary program beyond the table",
         [](TfmBuilder &b) { b.ligKern = {{128, 'A', 0, 'A'}, {255, 0, 1, 0}}; }, false},
        {"an extra header word", [](TfmBuilder &b) { b.extraHeader = {1, 2, 3}; }, true},
        {"a header length far past the file", [](TfmBuilder &b) { b.lhOverride = 40000; }, false},
        {"lengths that add up to more than the file",
         [](TfmBuilder &b) {
             b.lfOverride = int32_t(b.bytes().size() / 4) + 1000;
             b.lhOverride = 2 + 1000;
         },
         false},
        {"no characters", [](TfmBuilder &b) {
             b.bc = 1;
             b.ec = 0;
             b.chars.clear();
         },
         true},
    };
    // clang-format on
    for (const Case &c : cases) {
        TfmBuilder b = TfmBuilder::simple();
        c.change(b);
        EXPECT_EQ(reads(b), c.ok) << c.what;
    }
}

TEST(TFMFile, RefusesTruncatedFilesAtEveryLength)
{
    std::string whole = withProgram().bytes();
    ASSERT_TRUE(reads(whole));
    for (size_t n = 0; n < whole.size(); n++)
        EXPECT_FALSE(reads(whole.substr(0, n))) << n;
    // Bytes after the declared length are not looked at.
    EXPECT_TRUE(reads(whole + std::string(8, '\x7F')));
}

// Random damage to a valid file must either be refused or give a file whose
// every answer stays inside its tables.
TEST(TFMFile, SurvivesRandomDamage)
{
    std::string whole = withProgram().bytes();
    std::mt19937 random(12345);
    int accepted = 0;
    for (int round = 0; round < 20000; round++) {
        std::string damaged = whole;
        int changes = 1 + int(random() % 4);
        for (int k = 0; k < changes; k++)
            damaged[random() % damaged.size()] = char(random() & 255);
        if (random() % 8 == 0)
            damaged.resize(random() % damaged.size());
        StringSource s(damaged);
        TFMFile f;
        if (!f.initWithReader(s.reader))
            continue;
        accepted++;
        EXPECT_GE(f.designSize(), 65536);
        for (int32_t c = -3; c < 260; c++) {
            TexCharacterMetrics m = f.metricsForCharacter(c, 12 * 65536);
            for (const auto &step : m.ligKernProgram)
                EXPECT_LE(step.kind(), 2);
            if (c >= 0 && c < 256 && m.tag == 2) {
                EXPECT_LT(m.nextLarger, 256);
            }
        }
        for (int32_t n = 0; n <= f.numberOfParameters() + 1; n++)
            (void)f.scaleFixWord(f.parameter(n), 12 * 65536);
    }
    EXPECT_GT(accepted, 0);
}

TEST(TFMFile, NullFont)
{
    TFMFile f;
    EXPECT_TRUE(f.initAsNullFont());
    EXPECT_EQ(f.firstCharacter(), 1u);
    EXPECT_EQ(f.lastCharacter(), 0u);
    EXPECT_EQ(f.designSize(), 0);
    EXPECT_EQ(f.numberOfParameters(), 7);
    EXPECT_EQ(f.rightBoundaryCharacter(), 256);
}

TEST(TFMManager, ReadsEachFileOnceAndCachesOnlyGoodFiles)
{
    auto files = std::make_shared<MemoryFontFiles>();
    files->files["good.tfm"] = TfmBuilder::simple().bytes();
    TfmBuilder bad = TfmBuilder::simple();
    bad.designSize = 0;
    files->files["bad.tfm"] = bad.bytes();
    TFMManager m(files);
    auto a = m.tfmFileForName("good");
    ASSERT_TRUE(a);
    EXPECT_EQ(m.tfmFileForName("good"), a);
    EXPECT_EQ(files->requests.size(), 1u);
    EXPECT_FALSE(m.tfmFileForName("bad"));
    EXPECT_TRUE(m.wasRefused("bad"));
    EXPECT_FALSE(m.tfmFileForName("bad"));
    EXPECT_EQ(files->requests.size(), 3u); // failures are looked for again
    EXPECT_FALSE(m.tfmFileForName("missing"));
    EXPECT_FALSE(m.wasRefused("missing"));
    m.clearCache();
    EXPECT_NE(m.tfmFileForName("good"), a);
}

} // namespace zkt::test
