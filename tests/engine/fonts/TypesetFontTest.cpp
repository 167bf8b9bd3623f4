#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "core/base/Data.h"
#include "core/base/Reader.h"
#include "core/base/Writer.h"
#include "engine/fonts/TFMTypesetFont.h"
#include "engine/fonts/TypesetFontManager.h"
#include "tests/engine/fonts/FontTestSupport.h"

namespace zkt::test {

namespace {

std::shared_ptr<TFMTypesetFont> loadFont(const TfmBuilder &b, int64_t size, const char *name = "x")
{
    auto files = std::make_shared<MemoryFontFiles>();
    files->files[std::string(name) + ".tfm"] = b.bytes();
    TFMManager manager(files);
    auto font = std::make_shared<TFMTypesetFont>();
    if (font->init(TypesetFontIdentifier(name, size), manager))
        return nullptr;
    return font;
}

std::shared_ptr<zkc::Data> written(const std::function<std::shared_ptr<zkc::BaseError<>>(zkc::Writer &)> &write)
{
    auto data = std::make_shared<zkc::Data>();
    zkc::DataWriter w;
    w.init(data);
    EXPECT_FALSE(write(w));
    return data;
}

} // namespace

TEST(TypesetFontIdentifier, DescribesOrdersAndSerialises)
{
    TypesetFontIdentifier a("cmr10", 655360);
    EXPECT_EQ(a.description().stdString(), "cmr10 @ 655360");
    TypesetFontIdentifier b("cmr12", 655360);
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    TypesetFontIdentifier c("aaa", 655360);
    c.path = "/z";
    TypesetFontIdentifier d("zzz", 655360);
    d.path = "/a";
    EXPECT_TRUE(d < c); // the path decides before the name
    TypesetFontIdentifier e("cmr10", -1000);
    EXPECT_TRUE(e < a); // the size first
    TypesetFontIdentifier f = a;
    f.overrideColour = zkc::Colour(1, 0, 0);
    EXPECT_FALSE(a < f);
    EXPECT_FALSE(f < a); // colours count only when both flags are set
    f.overridesColour = true;
    EXPECT_TRUE(a < f);

    auto plain = written([&](zkc::Writer &w) { return a.serialiseTo(w); });
    EXPECT_EQ(plain->length(), 8 + 5 + 1 + 8 + 8u);
    auto coloured = written([&](zkc::Writer &w) { return f.serialiseTo(w); });
    EXPECT_EQ(coloured->length(), plain->length() + 32);
    zkc::DataReader r;
    r.init(coloured);
    TypesetFontIdentifier back;
    back.path = "/somewhere";
    ASSERT_FALSE(back.initWithReader(r));
    EXPECT_FALSE(back < f);
    EXPECT_FALSE(f < back);
    EXPECT_TRUE(back.path.isEmpty());

    for (int64_t variant : {int64_t(4), int64_t(-1)}) {
        zkc::Data bytes(*plain);
        std::memcpy(bytes.mutableBytes() + bytes.length() - 8, &variant, 8);
        zkc::DataReader br;
        br.init(std::make_shared<zkc::Data>(bytes));
        TypesetFontIdentifier bad;
        auto error = bad.initWithReader(br);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message.stdString(), "TypesetFontIdentifier::initWithReader: read bad font variant");
        EXPECT_EQ(bad.variant, 0);
    }
}

TEST(TFMTypesetFont, ScalesToItsSizeAndAnswersFromTables)
{
    auto design = loadFont(TfmBuilder::simple(), -1000);
    auto doubled = loadFont(TfmBuilder::simple(), -2000);
    auto atSize = loadFont(TfmBuilder::simple(), 12 * 65536);
    ASSERT_TRUE(design && doubled && atSize);
    EXPECT_EQ(doubled->identifier().size, 20 * 65536);
    EXPECT_EQ(design->identifier().size, 10 * 65536);
    EXPECT_EQ(atSize->identifier().size, 12 * 65536);
    for (uint32_t c = 'A'; c <= 'C'; c++)
        EXPECT_EQ(doubled->metricsForCharacter(c)->width, 2 * design->metricsForCharacter(c)->width);
    EXPECT_EQ(design->metricsForCharacter('A')->width, 5 * 65536);
    EXPECT_EQ(design->designSize(), 10 * 65536);
    EXPECT_EQ(design->firstCharacter(), 'A');
    EXPECT_EQ(design->lastCharacter(), 'C');
    EXPECT_FALSE(design->characterExists('D'));
    EXPECT_FALSE(design->characterExists(300));
    // The plain table ends at the last character: the codes past it answer
    // as codes without a character, in the table's place.
    EXPECT_EQ(design->plainMetrics().count, uint32_t('C') + 1);
    for (uint32_t c = 'D'; c < 256; c++) {
        EXPECT_FALSE(design->characterExists(c)) << c;
        EXPECT_EQ(design->characterTag(c), 0) << c;
        EXPECT_EQ(design->ligKernInstructionForCharPair(c, 'A').kind(), 0) << c;
    }
    EXPECT_EQ(design->metricsForCharacter('D'), &TexCharacterMetrics::empty());
    EXPECT_EQ(design->metricsForCharacter(70000), &TexCharacterMetrics::empty());
    EXPECT_EQ(design->nextCharacter('A'), -1);
    EXPECT_EQ(design->extensibleRecipe('A'), (std::array<int32_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(design->rightBoundaryCharacter(), -1);
    EXPECT_FALSE(design->characterExists(uint32_t(TFMTypesetFont::rightBoundaryKey)));
    EXPECT_FALSE(design->shouldCollectWords());
    // Parameters: the slant unscaled, the rest at the size.
    EXPECT_EQ(design->numberOfFontParameters(), 7);
    EXPECT_EQ(design->fontParameter(1), int32_t(0xFFFC0000) >> 4);
    EXPECT_EQ(design->fontParameter(2), 10 * 65536 / 4);
    EXPECT_EQ(doubled->fontParameter(2), 20 * 65536 / 4);
    EXPECT_EQ(design->outputFontDescription().kind, texOutputFont);
}

TEST(TFMTypesetFont, SharedProgramsTakeTheKernsOfEachSize)
{
    // 'A' and 'B' start at the same instruction: one program of the file,
    // read at two sizes, through the font and through its plain records.
    TfmBuilder b = TfmBuilder::simple();
    b.chars[0].tag = 1;
    b.chars[1].tag = 1;
    b.kerns = {1 << 18, -(1 << 19)};
    b.ligKern = {{0, 'C', 128, 0}, {0, 'A', 128, 1}, {128, 'B', 0, 'C'}};
    auto files = std::make_shared<MemoryFontFiles>();
    files->files["x.tfm"] = b.bytes();
    TFMManager manager(files);
    auto design = std::make_shared<TFMTypesetFont>();
    auto doubled = std::make_shared<TFMTypesetFont>();
    ASSERT_FALSE(design->init(TypesetFontIdentifier("x", -1000), manager));
    ASSERT_FALSE(doubled->init(TypesetFontIdentifier("x", 20 * 65536), manager));
    ASSERT_EQ(design->tfmFile(), doubled->tfmFile());
    for (auto [font, size] : {std::pair{design, 10}, std::pair{doubled, 20}}) {
        SCOPED_TRACE(size);
        for (uint32_t left : {uint32_t('A'), uint32_t('B')}) {
            for (const LigKernInstruction &k : {font->ligKernInstructionForCharPair(left, 'C'),
                                                font->plainMetrics().ligKernInstructionFor(left, 'C')}) {
                EXPECT_EQ(k.kind(), LigKernInstruction::kernKind);
                EXPECT_EQ(k.kernAmount(), size * 65536 / 4);
            }
            LigKernInstruction k = font->plainMetrics().ligKernInstructionFor(left, 'A');
            EXPECT_EQ(k.kernAmount(), -size * 65536 / 2);
            LigKernInstruction l = font->plainMetrics().ligKernInstructionFor(left, 'B');
            EXPECT_EQ(l.kind(), LigKernInstruction::ligatureKind);
            EXPECT_EQ(l.ligatureCharacter(), 'C');
            EXPECT_EQ(font->plainMetrics().ligKernInstructionFor(left, 'Z').kind(), 0);
        }
        EXPECT_EQ(font->plainMetrics().ligKernInstructionFor('C', 'A').kind(), 0);
    }
}

TEST(TFMTypesetFont, ProgramStepsKeepEveryOperationAndKernIndex)
{
    // One program with a ligature of every operation TeX knows and kerns
    // from both ends of a table of 300 (an index past 255 takes the
    // operation byte's low bits), read at two sizes through the plain
    // table, through the font and as the file's program.
    // Characters A to L; A's program has a step for each of the others.
    TfmBuilder b = TfmBuilder::simple();
    b.ec = 'L';
    b.chars.resize(12, TfmBuilder::CharInfo{1, 0, 0, 0, 0, 0});
    b.chars[0].tag = 1;
    for (int32_t k = 0; k < 300; k++)
        b.kerns.push_back((k + 1) << 12); // (k + 1)/256 of the design size
    struct Case {
        uint8_t next, op, remainder;
    };
    const std::vector<Case> cases = {{'B', 0, 'B'},      {'C', 1, 'B'}, {'D', 2, 'C'},  {'E', 3, 'B'},
                                     {'F', 5, 'C'},      {'G', 6, 'B'}, {'H', 7, 'C'},  {'I', 11, 'B'},
                                     {'J', 128 + 1, 43}, {'K', 128, 0}, {'L', 128, 255}};
    for (const Case &c : cases)
        b.ligKern.push_back({0, c.next, c.op, c.remainder});
    b.ligKern.back()[0] = 128;
    auto files = std::make_shared<MemoryFontFiles>();
    files->files["x.tfm"] = b.bytes();
    TFMManager manager(files);
    for (int32_t size : {10, 20}) {
        SCOPED_TRACE(size);
        TFMTypesetFont font;
        ASSERT_FALSE(font.init(TypesetFontIdentifier("x", size * 65536), manager));
        std::vector<LigKernInstruction> program = font.tfmFile()->characterProgram('A');
        ASSERT_EQ(program.size(), cases.size() + 1);
        EXPECT_EQ(program.back().kind(), 0);
        for (size_t k = 0; k < cases.size(); k++) {
            const Case &c = cases[k];
            SCOPED_TRACE(c.next);
            bool kern = c.op >= 128;
            int32_t index = 256 * (c.op & 127) + c.remainder;
            for (const LigKernInstruction &i : {font.plainMetrics().ligKernInstructionFor('A', c.next),
                                                font.ligKernInstructionForCharPair('A', c.next), program[k]}) {
                EXPECT_EQ(i.nextCharacter(), c.next);
                ASSERT_EQ(i.kind(), kern ? LigKernInstruction::kernKind : LigKernInstruction::ligatureKind);
                if (kern)
                    continue;
                EXPECT_EQ(i.ligatureCharacter(), c.remainder);
                EXPECT_EQ(i.replacesLeft(), (c.op & 2) == 0);
                EXPECT_EQ(i.replacesRight(), (c.op & 1) == 0);
                EXPECT_EQ(i.skipCount(), uint64_t(c.op >> 2));
            }
            if (kern) {
                EXPECT_EQ(font.plainMetrics().ligKernInstructionFor('A', c.next).kernAmount(),
                          size * 256 * (index + 1));
                EXPECT_EQ(font.ligKernInstructionForCharPair('A', c.next).kernAmount(), size * 256 * (index + 1));
                EXPECT_EQ(program[k].kernAmount(), (index + 1) << 12);
            }
        }
        EXPECT_EQ(font.plainMetrics().ligKernInstructionFor('A', 'A').kind(), 0);
        EXPECT_EQ(font.plainMetrics().ligKernInstructionFor('B', 'C').kind(), 0);
    }
}

TEST(TFMTypesetFont, AnswersLigKernPairs)
{
    TfmBuilder b = TfmBuilder::simple();
    b.chars[0].tag = 1;
    b.kerns = {1 << 18, 1 << 19};
    b.ligKern = {{0, 'B', 128, 0},
                 {0, 'B', 128, 1},
                 {0, 'A', 0, 'C'},
                 {128, 'C', 2, 'B'},
                 {255, 0, 0, 0}}; // the last points at instruction 0: a left boundary program
    auto font = loadFont(b, -1000);
    ASSERT_TRUE(font);
    LigKernInstruction k = font->ligKernInstructionForCharPair('A', 'B');
    EXPECT_EQ(k.kind(), LigKernInstruction::kernKind);
    EXPECT_EQ(k.kernAmount(), 10 * 65536 / 4); // the first of two wins
    LigKernInstruction l = font->ligKernInstructionForCharPair('A', 'A');
    EXPECT_EQ(l.kind(), LigKernInstruction::ligatureKind);
    EXPECT_EQ(l.ligatureCharacter(), 'C');
    EXPECT_EQ(font->ligKernInstructionForCharPair('A', 'Z').kind(), 0);
    EXPECT_EQ(font->ligKernInstructionForCharPair('B', 'A').kind(), 0);
    EXPECT_EQ(font->ligKernInstructionForCharPair(1000, 'A').kind(), 0);
    EXPECT_EQ(font->characterTag('A'), 1);
    EXPECT_TRUE(font->hasLeftBoundary());
    uint32_t left = uint32_t(TFMTypesetFont::leftBoundaryKey);
    EXPECT_TRUE(font->characterExists(left));
    EXPECT_EQ(font->characterTag(left), 1);
    EXPECT_EQ(font->ligKernInstructionForCharPair(left, 'B').kind(), LigKernInstruction::kernKind);
}

TEST(TFMTypesetFont, AnswersDoNotDependOnTheOrderOfAsking)
{
    // Codes A-F: D has no character; E is a charlist step to F, F an
    // extensible; A has a program; a right boundary character (C) and a
    // left boundary program.
    TfmBuilder b = TfmBuilder::simple();
    b.ec = 'F';
    b.chars = {{1, 1, 1, 1, 1, 0}, {2, 1, 0, 0, 0, 0},   {3, 0, 1, 0, 0, 0},
               {0, 0, 0, 0, 0, 0}, {2, 1, 1, 0, 2, 'F'}, {3, 1, 0, 1, 3, 0}};
    b.exten = {{'A', 'B', 'C', 'E'}};
    b.kerns = {1 << 18};
    b.ligKern = {{255, 'C', 0, 0}, {128, 'B', 128, 0}, {255, 0, 0, 1}};
    b.chars[0].remainder = 1;
    auto files = std::make_shared<MemoryFontFiles>();
    files->files["x.tfm"] = b.bytes();
    TFMManager manager(files);
    struct Answers {
        bool exists;
        int32_t tag, next;
        std::array<int32_t, 4> recipe;
        std::array<int64_t, 4> dimensions;
        int32_t kernKind;
        int64_t kern;
        bool operator==(const Answers &) const = default;
    };
    auto ask = [](TFMTypesetFont &font, uint32_t c) {
        const TexCharacterMetrics *m = font.metricsForCharacter(c);
        std::array<int64_t, 4> dimensions{m->width, m->height, m->depth, m->italicCorrection};
        LigKernInstruction k = font.ligKernInstructionForCharPair(c, 'B');
        return Answers{font.characterExists(c),
                       font.characterTag(c),
                       font.nextCharacter(c),
                       font.extensibleRecipe(c),
                       dimensions,
                       k.kind(),
                       k.kernAmount()};
    };
    std::vector<uint32_t> codes;
    for (uint32_t c = 0; c < 256; c++)
        codes.push_back(c);
    for (int32_t key : {-1, TFMTypesetFont::leftBoundaryKey, TFMTypesetFont::rightBoundaryKey})
        codes.push_back(uint32_t(key));
    codes.push_back(300);
    for (int64_t size : {int64_t(-1000), int64_t(7 * 65536), int64_t(-1440)}) {
        SCOPED_TRACE(size);
        // Asked in order, all questions per code, parameters first.
        TFMTypesetFont first;
        ASSERT_FALSE(first.init(TypesetFontIdentifier("x", size), manager));
        int64_t space = first.fontParameter(2);
        std::vector<Answers> expected;
        for (uint32_t c : codes)
            expected.push_back(ask(first, c));
        // Another size of the file in between, then the same size asked
        // backwards with each record read after another code's was made.
        TFMTypesetFont other;
        ASSERT_FALSE(other.init(TypesetFontIdentifier("x", 3 * 65536), manager));
        ASSERT_EQ(other.tfmFile(), first.tfmFile());
        TFMTypesetFont second;
        ASSERT_FALSE(second.init(TypesetFontIdentifier("x", size), manager));
        for (size_t i = codes.size(); i-- > 0;) {
            other.metricsForCharacter(codes[i]);
            second.metricsForCharacter(codes[(i + 1) % codes.size()]);
            EXPECT_EQ(ask(second, codes[i]), expected[i]) << codes[i];
        }
        EXPECT_EQ(second.fontParameter(2), space);
        // The file's own answers at the size.
        int64_t z = first.identifier().size;
        for (uint32_t c : {uint32_t('A'), uint32_t('C'), uint32_t('E'), uint32_t('F')}) {
            TexCharacterMetrics m = first.tfmFile()->metricsForCharacter(int32_t(c), z);
            EXPECT_EQ(ask(first, c).dimensions,
                      (std::array<int64_t, 4>{m.width, m.height, m.depth, m.italicCorrection}));
            const PlainFontMetrics &plain = first.plainMetrics();
            EXPECT_EQ(
                (std::array<int64_t, 4>{plain.width(c), plain.height(c), plain.depth(c), plain.italicCorrection(c)}),
                (std::array<int64_t, 4>{m.width, m.height, m.depth, m.italicCorrection}));
            EXPECT_EQ(plain.tag(c), m.tag);
        }
        EXPECT_EQ(ask(first, 'D'), ask(first, 'Z'));
        EXPECT_EQ(first.metricsForCharacter('D'), &TexCharacterMetrics::empty());
        EXPECT_EQ(ask(first, 'E').next, 'F');
        EXPECT_EQ(ask(first, 'F').recipe, (std::array<int32_t, 4>{'A', 'B', 'C', 'E'}));
        EXPECT_EQ(ask(first, 'A').kernKind, LigKernInstruction::kernKind);
        EXPECT_EQ(ask(first, 'A').kern, first.tfmFile()->metricsForCharacter('A', z).ligKernProgram.at(0).kernAmount());
        EXPECT_TRUE(ask(first, uint32_t(TFMTypesetFont::rightBoundaryKey)).exists);
        EXPECT_EQ(ask(first, uint32_t(TFMTypesetFont::leftBoundaryKey)).tag, 1);
        EXPECT_EQ(first.rightBoundaryCharacter(), 'C');
        EXPECT_TRUE(first.hasLeftBoundary());
    }
}

TEST(TFMTypesetFont, NullFontAndMissingFiles)
{
    auto files = std::make_shared<MemoryFontFiles>();
    TFMManager manager(files);
    auto null = std::make_shared<TFMTypesetFont>();
    ASSERT_FALSE(null->init(TypesetFontIdentifier("nullfont", 0), manager));
    EXPECT_EQ(null->firstCharacter(), 1);
    EXPECT_EQ(null->lastCharacter(), 0);
    EXPECT_EQ(null->designSize(), 0);
    EXPECT_EQ(null->rightBoundaryCharacter(), -1);
    EXPECT_FALSE(null->hasLeftBoundary());
    EXPECT_EQ(null->numberOfFontParameters(), 7);
    for (int n = 1; n <= 7; n++)
        EXPECT_EQ(null->fontParameter(n), 0);
    for (uint32_t c = 0; c < 256; c++)
        EXPECT_FALSE(null->characterExists(c));
    auto missing = std::make_shared<TFMTypesetFont>();
    auto error = missing->init(TypesetFontIdentifier("cmr99", -1000), manager);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message.stdString(), "Unable to find tfmcmr99");
    // Sizes that TeX's arithmetic cannot scale are refused.
    EXPECT_FALSE(loadFont(TfmBuilder::simple(), int64_t(1) << 27));
    EXPECT_TRUE(loadFont(TfmBuilder::simple(), (int64_t(1) << 27) - 1));
}

TEST(TypesetFont, ParametersGrowAndSerialise)
{
    auto font = loadFont(TfmBuilder::simple(), -1000);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->fontParameter(20), 0);
    EXPECT_EQ(font->numberOfFontParameters(), 20);
    font->setFontParameter(25, 77);
    EXPECT_EQ(font->numberOfFontParameters(), 25);
    EXPECT_EQ(font->fontParameter(25), 77);
    EXPECT_EQ(font->convertFromVfIndexToTexIndex(3), 0);
    font->setVfIndexMap({{0, 5}, {3, 9}});
    EXPECT_EQ(font->convertFromVfIndexToTexIndex(3), 9);

    auto data = written([&](zkc::Writer &w) { return font->serialiseTo(w); });
    EXPECT_EQ(data->length(), 8 + 26 * 8 + 8 + 2 * 8u);
    auto other = loadFont(TfmBuilder::simple(), -1000);
    zkc::DataReader r;
    r.init(data);
    ASSERT_FALSE(other->restoreFrom(r));
    EXPECT_EQ(other->numberOfFontParameters(), 25);
    EXPECT_EQ(other->fontParameter(25), 77);
    EXPECT_EQ(other->convertFromVfIndexToTexIndex(0), 5);

    // A long table of zeros with a few values, across the blocks records
    // are read in: every entry reads as set, and the record holds every
    // entry.
    font->setFontParameter(70000, 0);
    EXPECT_EQ(font->numberOfFontParameters(), 70000);
    font->setFontParameter(513, -5);
    font->setFontParameter(50000, 9);
    font->setFontParameter(1024, 3);
    font->setFontParameter(1024, 0);
    auto longData = written([&](zkc::Writer &w) { return font->serialiseTo(w); });
    EXPECT_EQ(longData->length(), 8 + 70001 * 8 + 8 + 2 * 8u);
    zkc::DataReader lr;
    lr.init(longData);
    ASSERT_FALSE(other->restoreFrom(lr));
    for (auto *f : {font.get(), other.get()}) {
        EXPECT_EQ(f->numberOfFontParameters(), 70000);
        EXPECT_EQ(f->fontParameter(513), -5);
        EXPECT_EQ(f->fontParameter(512), 0);
        EXPECT_EQ(f->fontParameter(1024), 0);
        EXPECT_EQ(f->fontParameter(50000), 9);
        EXPECT_EQ(f->fontParameter(69999), 0);
        EXPECT_EQ(f->fontParameter(2), 10 * 65536 / 4);
        EXPECT_EQ(f->fontParameter(25), 77);
    }
    auto again = written([&](zkc::Writer &w) { return other->serialiseTo(w); });
    EXPECT_EQ(again->length(), longData->length());
    EXPECT_EQ(std::memcmp(again->bytes(), longData->bytes(), longData->length()), 0);
    // Reading past the end grows the table too.
    EXPECT_EQ(other->fontParameter(80000), 0);
    EXPECT_EQ(other->numberOfFontParameters(), 80000);

    font->resetParameters();
    EXPECT_EQ(font->numberOfFontParameters(), 7);
    EXPECT_EQ(font->fontParameter(2), 10 * 65536 / 4);
    EXPECT_EQ(font->fontParameter(50000), 0);

    // A record cut short reports the field it stopped at.
    auto cut = std::make_shared<zkc::Data>(data->bytes(), 20);
    zkc::DataReader cr;
    cr.init(cut);
    auto error = other->restoreFrom(cr);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message.stdString(), "TypesetFont::restoreFrom: unable to read parameter entries");
}

TEST(TypesetFontManager, BuildsCachesResetsAndSavesItsTable)
{
    auto files = std::make_shared<MemoryFontFiles>();
    files->files["x.tfm"] = TfmBuilder::simple().bytes();
    auto manager = std::make_shared<TypesetFontManager>();
    manager->safeInit(files, false);
    EXPECT_TRUE(manager->appendFontWithIdentifier(TypesetFontIdentifier("nullfont", 0)));
    EXPECT_FALSE(manager->appendFontWithIdentifier(TypesetFontIdentifier("missing", -1000)));
    size_t requests = files->requests.size();
    EXPECT_FALSE(manager->appendFontWithIdentifier(TypesetFontIdentifier("missing", -1000)));
    EXPECT_EQ(files->requests.size(), requests); // taken from the cache
    auto x = manager->appendFontWithIdentifier(TypesetFontIdentifier("x", -1000));
    ASSERT_TRUE(x);
    EXPECT_EQ(manager->numberOfEntries(), 4u);
    EXPECT_EQ(manager->entryAtIndex(3).font, x);
    EXPECT_FALSE(manager->entryAtIndex(1).font);
    manager->withdrawLastEntry();
    EXPECT_EQ(manager->numberOfEntries(), 3u);

    // Saving: count, then identifier and flag (and font record) per entry.
    manager->appendFontWithIdentifier(TypesetFontIdentifier("x", -1000));
    x->setFontParameter(2, 1234);
    auto data = written([&](zkc::Writer &w) { return manager->serialiseTo(w); });
    manager->reset();
    EXPECT_EQ(manager->numberOfEntries(), 0u);
    EXPECT_EQ(x->fontParameter(2), 10 * 65536 / 4); // the next job sees the file's value
    zkc::DataReader r;
    r.init(data);
    ASSERT_FALSE(manager->restoreFrom(r));
    ASSERT_EQ(manager->numberOfEntries(), 4u);
    EXPECT_FALSE(manager->entryAtIndex(2).font);
    EXPECT_EQ(manager->entryAtIndex(3).font->fontParameter(2), 1234);

    // After the files change, lookups build new entries; the table stays.
    manager->dropCaches();
    auto again = manager->fontWithIdentifier(TypesetFontIdentifier("x", -1000));
    EXPECT_NE(again, x);
    EXPECT_EQ(manager->entryAtIndex(3).font, x);

    // The process's last job has ended: the table, the cached entries and
    // the files read go back; nothing of them stays held by the manager.
    std::weak_ptr<TypesetFont> tabled = x, cached = again;
    x.reset();
    again.reset();
    manager->releaseFonts();
    EXPECT_EQ(manager->numberOfEntries(), 0u);
    EXPECT_TRUE(tabled.expired());
    EXPECT_TRUE(cached.expired());
    requests = files->requests.size();
    EXPECT_TRUE(manager->fontWithIdentifier(TypesetFontIdentifier("x", -1000)));
    EXPECT_GT(files->requests.size(), requests); // the file is read afresh

    // System fonts are not available: the lookup fails cleanly.
    auto unicode = std::make_shared<TypesetFontManager>();
    unicode->safeInit(files, true);
    EXPECT_FALSE(unicode->appendFontWithIdentifier(TypesetFontIdentifier("Helvetica", 655360)));
}

TEST(TypesetFontManager, FindsTheVirtualFontOfTheSameName)
{
    auto files = std::make_shared<MemoryFontFiles>();
    files->files["v.tfm"] = TfmBuilder::simple().bytes();
    files->files["v.vf"] = vfBytes("");
    auto manager = std::make_shared<TypesetFontManager>();
    manager->safeInit(files, false);
    manager->appendFontWithIdentifier(TypesetFontIdentifier("v", -1000));
    EXPECT_TRUE(manager->entryAtIndex(0).vfFile);
    EXPECT_TRUE(manager->entryAtIndex(0).font);
}

} // namespace zkt::test
