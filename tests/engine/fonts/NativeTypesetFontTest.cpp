#include <gtest/gtest.h>

#include <map>

#include "engine/fonts/FontInspectionCommands.h"
#include "engine/fonts/NativeTypesetFont.h"
#include "engine/fonts/TypesetFontManager.h"
#include "engine/output/OutputFontManager.h"
#include "tests/engine/fonts/FontTestSupport.h"

namespace zkt::test {

namespace {

// A platform font with fixed answers: every character but 'Q' has a glyph,
// 1000 sp wide per unit of its code mod 10, 7000 sp high and 2000 sp deep;
// a word measures as the sum of its characters.
class FixedRepresentation : public INativeFontRepresentation {
public:
    bool hasSpace = true;
    double size = 10;
    std::optional<TexCharacterMetrics> createTexMetricsForCharacter(uint32_t c) override
    {
        if (c == 'Q' || (c == ' ' && !hasSpace))
            return std::nullopt;
        TexCharacterMetrics m;
        m.exists = true;
        m.width = int64_t(c % 10) * 1000;
        m.height = 7000;
        m.depth = 2000;
        return m;
    }
    std::optional<std::array<int64_t, 3>> metricsForWord(const std::vector<uint32_t> &word) override
    {
        if (word.empty())
            return std::nullopt;
        int64_t w = 0;
        for (uint32_t c : word)
            w += int64_t(c % 10) * 1000;
        return std::array<int64_t, 3>{w, 2000, 7000};
    }
    double pointSize() override { return size; }
    std::array<double, 4> characterInsets(uint32_t c) override
    {
        return c == 'Q' ? std::array<double, 4>{0, 0, 0, 0} : std::array<double, 4>{0.5, 7, 0.25, -1};
    }
    double slant() override { return 0.25; }
    double descent() override { return 2; }
    double ascent() override { return 8; }
    double xHeight() override { return 4; }
    const zkc::String &name() override { return _name; }
    uint32_t firstCharacter() override { return 0; }
    uint32_t lastCharacter() override { return 65536; }
    uint32_t numberOfGlyphs() override { return 10; }
    void layoutCharacters(const uint32_t *, size_t, std::vector<PositionedGlyph> &out) override { out.clear(); }
    const zkc::String &filePath() override { return _name; }
    std::shared_ptr<zkc::Data> fileBytes() override { return nullptr; }
    int32_t faceIndex() override { return 0; }

private:
    zkc::String _name = "Fixed";
};

// Knows only the font named "Fixed"; counts what it is asked.
class CountingBackend : public NativeFontManagerPlatformBackend {
public:
    std::map<std::string, int> asked;
    int cleared = 0;
    std::shared_ptr<INativeFontRepresentation> representationForIdentifier(const BackendFontIdentifier &b) override
    {
        asked[b.name.stdString()]++;
        if (b.name != "Fixed")
            return nullptr;
        auto r = std::make_shared<FixedRepresentation>();
        r->size = b.size;
        return r;
    }
    void clearCache() override { cleared++; }
};

TypesetFontIdentifier spec(const char *text)
{
    return NativeFontManager::parseFontSpecIdentifier(zkc::String(text));
}

} // namespace

TEST(FontSpecification, ParsesNamesPathsStylesAndColours)
{
    struct Case {
        const char *text;
        const char *name;
        const char *path;
        int32_t variant;
        bool coloured;
        uint32_t rgb;
    };
    const Case cases[] = {
        {"Helvetica", "Helvetica", "", 0, false, 0},
        {"Helvetica/BI:color=FF0000", "Helvetica", "", 3, true, 0xFF0000},
        {"[fonts/MyFont.otf]/I", "MyFont.otf", "fonts/MyFont.otf", 1, false, 0},
        {"cmr10", "cmr10", "", 0, false, 0},
        {"[Times]", "Times", "", 0, false, 0},
        {"[/a/b/X.ttf]", "X.ttf", "/a/b/X.ttf", 0, false, 0},
        {"[My Font]/B", "My Font", "", 2, false, 0},
        {"Name /I", "Name ", "", 1, false, 0},
        {"  Name/B  ", "Name", "", 2, false, 0},
        {"N/x/i", "N", "", 1, false, 0},
        {"N/B/I", "N", "", 1, false, 0},
        {"N/ib", "N", "", 3, false, 0},
        {"N/", "N", "", 0, false, 0},
        {"N:", "N", "", 0, false, 0},
        {"N:color=GG0000", "N", "", 0, false, 0},
        {"N:color=00FF00;color=0000FF", "N", "", 0, true, 0x0000FF},
        {"N:colour=FF0000;Color=FF0000;mapping=tex-text", "N", "", 0, false, 0},
        {"N: color = 00FF0080 ; =x; y=", "N", "", 0, true, 0x00FF00},
        {"[a.otf]/B:color=0000FF", "a.otf", "a.otf", 2, true, 0x0000FF},
        // A face of a collection: the index stays on the path, not the name.
        {"[/f/c.ttc:1]", "c.ttc", "/f/c.ttc:1", 0, false, 0},
        {"[c.ttc:12]/I:color=0000FF", "c.ttc", "c.ttc:12", 1, true, 0x0000FF},
        {"[c.ttc:]", "c.ttc:", "c.ttc:", 0, false, 0},
        {"[c.ttc:x1]", "c.ttc:x1", "c.ttc:x1", 0, false, 0},
        {"[dir.d/noext:1]", "noext:1", "", 0, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        TypesetFontIdentifier id = spec(c.text);
        EXPECT_EQ(id.name.stdString(), c.name);
        EXPECT_EQ(id.path.stdString(), c.path);
        EXPECT_EQ(id.variant, c.variant);
        EXPECT_EQ(id.overridesColour, c.coloured);
        if (c.coloured) {
            EXPECT_DOUBLE_EQ(id.overrideColour.red(), double((c.rgb >> 16) & 255) / 255.0);
            EXPECT_DOUBLE_EQ(id.overrideColour.green(), double((c.rgb >> 8) & 255) / 255.0);
            EXPECT_DOUBLE_EQ(id.overrideColour.blue(), double(c.rgb & 255) / 255.0);
        }
    }
    EXPECT_NEAR(spec("N:color=00FF0080").overrideColour.alpha(), 128.0 / 255.0, 1e-12);
}

TEST(FontSpecification, SplitsTheFaceOfACollectionFromItsPath)
{
    struct Case {
        const char *path;
        const char *file;
        int32_t face;
    };
    // clang-format off
    const Case cases[] = {
        {"/f/c.ttc:1", "/f/c.ttc", 1}, {"c.otc:0", "c.otc", 0},     {"c.ttc", "c.ttc", 0},
        {"c.ttc:", "c.ttc:", 0},       {"c.ttc:1a", "c.ttc:1a", 0}, {"a.b/c:2", "a.b/c:2", 0},
        {"c.ttc:123456", "c.ttc:123456", 0}, {":3", ":3", 0},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        auto [file, face] = NativeFontManager::splitCollectionFace(c.path);
        EXPECT_EQ(file, c.file);
        EXPECT_EQ(face, c.face);
    }
}

TEST(NativeFontManager, CachesFontsAndFailuresUntilCleared)
{
    auto backend = std::make_shared<CountingBackend>();
    NativeFontManager manager;
    manager.setPlatformBackend(backend);
    TypesetFontIdentifier missing = spec("Nowhere");
    missing.size = 10 * 65536;
    EXPECT_FALSE(manager.nativeFontWithIdentifier(missing));
    EXPECT_FALSE(manager.nativeFontWithIdentifier(missing));
    EXPECT_EQ(backend->asked["Nowhere"], 1);
    TypesetFontIdentifier fixed = spec("Fixed");
    fixed.size = 12 * 65536;
    auto font = manager.nativeFontWithIdentifier(fixed);
    ASSERT_TRUE(font);
    EXPECT_EQ(manager.nativeFontWithIdentifier(fixed), font);
    manager.clearCache();
    EXPECT_EQ(backend->cleared, 1);
    EXPECT_FALSE(manager.nativeFontWithIdentifier(missing));
    EXPECT_EQ(backend->asked["Nowhere"], 2);
    EXPECT_NE(manager.nativeFontWithIdentifier(fixed), font);

    // The output font manager drops the native caches with its own.
    OutputFontManager output;
    auto shared = std::make_shared<NativeFontManager>();
    shared->setPlatformBackend(backend);
    output.setNativeFontManager(shared);
    output.dropCache();
    EXPECT_EQ(backend->cleared, 2);
}

TEST(NativeTypesetFont, ParametersSizesAndCharacters)
{
    auto backend = std::make_shared<CountingBackend>();
    NativeFontManager manager;
    manager.setPlatformBackend(backend);
    TypesetFontIdentifier at = spec("Fixed/B");
    at.size = 12 * 65536;
    auto font = manager.nativeFontWithIdentifier(at);
    ASSERT_TRUE(font);
    // ' ' is code 32: 2000 sp wide.
    EXPECT_EQ(font->numberOfFontParameters(), 7);
    EXPECT_EQ(font->fontParameter(2), 2000);
    EXPECT_EQ(font->fontParameter(3), 1000);
    EXPECT_EQ(font->fontParameter(4), 666);
    EXPECT_EQ(font->fontParameter(7), 666);
    EXPECT_EQ(font->fontParameter(5), int64_t(4 * 65781.76));
    EXPECT_EQ(font->fontParameter(6), 12 * 65536);
    EXPECT_EQ(font->fontParameter(1), 16384);
    EXPECT_EQ(font->designSize(), 12 * 65536);
    EXPECT_TRUE(font->shouldCollectWords());
    EXPECT_EQ(font->outputFontDescription().kind, nativeOutputFont);
    EXPECT_EQ(font->outputFontDescription().identifier.variant, 2);
    EXPECT_TRUE(font->characterExists(65536));
    EXPECT_FALSE(font->characterExists(65537));
    EXPECT_EQ(font->metricsForCharacter('Q'), &TexCharacterMetrics::empty());
    EXPECT_EQ(font->metricsForCharacter('A'), font->metricsForCharacter('A'));
    EXPECT_EQ(font->metricsForCharacter('A')->width, 5000);
    EXPECT_EQ(font->metricsForWord({'A', 'B'}), (std::array<int64_t, 3>{11000, 2000, 7000}));
    EXPECT_EQ(font->metricsForWord({}), (std::array<int64_t, 3>{0, 0, 0}));
    EXPECT_EQ(font->characterInsets('A'), (std::array<int64_t, 4>{32890, 460472, 16445, -65781}));
    // \fontdimen changes are undone.
    font->setFontParameter(2, 1);
    font->resetParameters();
    EXPECT_EQ(font->fontParameter(2), 2000);

    // Without an "at" size: 10pt, scaled by the magnification.
    TypesetFontIdentifier scaled = spec("Fixed");
    scaled.size = -2000;
    auto big = manager.nativeFontWithIdentifier(scaled);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->designSize(), 10 * 65536);
    EXPECT_NEAR(std::static_pointer_cast<FixedRepresentation>(big->representation())->size, 20 * 72 / 72.27, 1e-9);
}

TEST(NativeTypesetFont, AFontWithoutASpaceHasNoInterwordGlue)
{
    auto r = std::make_shared<FixedRepresentation>();
    r->hasSpace = false;
    NativeTypesetFont font;
    TypesetFontIdentifier id = spec("Fixed");
    id.size = 10 * 65536;
    ASSERT_FALSE(font.init(id, r));
    for (int n : {2, 3, 4, 7})
        EXPECT_EQ(font.fontParameter(n), 0) << n;
}

TEST(FontInspectionCommands, TypeAndInsetsOfTheTablesFonts)
{
    auto files = std::make_shared<MemoryFontFiles>();
    auto manager = std::make_shared<TypesetFontManager>();
    manager->safeInit(files, true);
    auto native = std::make_shared<NativeFontManager>();
    native->setPlatformBackend(std::make_shared<CountingBackend>());
    manager->setNativeFontManager(native, true);
    manager->appendFontWithIdentifier(TypesetFontIdentifier("nullfont", 0));
    ASSERT_TRUE(manager->appendFontWithIdentifier(TypesetFontIdentifier("Fixed:color=FF0000", 10 * 65536)));
    EXPECT_FALSE(manager->appendFontWithIdentifier(TypesetFontIdentifier("Nowhere", 10 * 65536)));
    // The font keeps the parsed specification; the entry the name as given.
    const auto &entry = std::as_const(*manager).entryAtIndex(1);
    EXPECT_EQ(entry.font->identifier().name, "Fixed");
    EXPECT_TRUE(entry.font->identifier().overridesColour);

    auto commands = manager->commands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0]->name(), "MarqelTeXFontType");
    EXPECT_EQ(commands[1]->name(), "MarqelTeXCharacterInsets");
    EXPECT_EQ(commands[0]->value({0}), ReadonlyCommand::integerValue(0));
    EXPECT_EQ(commands[0]->value({1}), ReadonlyCommand::integerValue(1));
    EXPECT_EQ(commands[0]->value({2}), ReadonlyCommand::integerValue(0));
    const std::pair<int32_t, int32_t> insets[] = {{1, 32890}, {2, 460472}, {3, 16445}, {4, -65781}, {5, 0}, {0, 0}};
    for (auto [n, value] : insets)
        EXPECT_EQ(commands[1]->value({1, n, 'A'}), ReadonlyCommand::dimensionValue(value)) << n;
    EXPECT_EQ(commands[1]->value({1, 1, 'Q'}), ReadonlyCommand::dimensionValue(0));
    EXPECT_EQ(commands[1]->value({0, 1, 'A'}), ReadonlyCommand::dimensionValue(0));
    // Without Unicode mode no system font is found.
    manager->setNativeFontManager(native, false);
    EXPECT_FALSE(manager->appendFontWithIdentifier(TypesetFontIdentifier("Fixed", 11 * 65536)));
    // The commands never keep the table alive.
    std::weak_ptr<TypesetFontManager> weak = manager;
    manager.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(commands[0]->value({1}), ReadonlyCommand::integerValue(0));
}

} // namespace zkt::test
