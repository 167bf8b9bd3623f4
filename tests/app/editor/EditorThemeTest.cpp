// The eight colour themes and the settings' current theme.
#include "EditorTestSupport.h"

#include "app/editor/EditorTheme.h"
#include "app/resources/Font.h"
#include "app/resources/QDColour.h"
#include "app/resources/platform/Palette.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace qd::testing {
namespace {

using RGB = std::array<int, 3>;

RGB components(const std::shared_ptr<QDColour> &colour)
{
    EXPECT_TRUE(colour);
    if (!colour) {
        return {-1, -1, -1};
    }
    EXPECT_DOUBLE_EQ(colour->alpha(), 1.0);
    return {(int)std::lround(colour->red() * 255), (int)std::lround(colour->green() * 255),
            (int)std::lround(colour->blue() * 255)};
}

TEST(EditorTheme, EveryKindHasItsColours)
{
    struct Row {
        uint64_t kind;
        RGB background, text, comment, command, maths, string, selection;
    };
    // 0.25 of 255 is 63.75, which rounds to 64.
    // clang-format off
    const std::vector<Row> rows = {
        {0, {255, 255, 255}, {0, 0, 0}, {51, 150, 102}, {14, 110, 208}, {208, 111, 14}, {161, 161, 161}, {182, 214, 253}},
        {7, {255, 255, 255}, {0, 0, 0}, {51, 150, 102}, {14, 110, 208}, {208, 111, 14}, {161, 161, 161}, {182, 214, 253}},
        {1, {235, 235, 235}, {0, 0, 0}, {51, 150, 102}, {14, 110, 208}, {208, 111, 14}, {161, 161, 161}, {182, 214, 253}},
        {2, {46, 46, 46}, {180, 180, 180}, {65, 182, 69}, {0, 160, 190}, {208, 111, 14}, {161, 161, 161}, {70, 70, 70}},
        {3, {253, 246, 227}, {101, 123, 131}, {133, 153, 0}, {38, 139, 210}, {203, 75, 22}, {161, 161, 161}, {238, 232, 213}},
        {4, {0, 43, 54}, {131, 148, 150}, {133, 153, 0}, {38, 139, 210}, {203, 75, 22}, {161, 161, 161}, {7, 54, 76}},
        {5, {29, 31, 33}, {197, 200, 198}, {150, 152, 150}, {129, 162, 190}, {222, 147, 95}, {161, 161, 161}, {55, 59, 65}},
        {6, {240, 240, 240}, {0, 0, 0}, {0, 204, 0}, {0, 64, 255}, {255, 64, 0}, {160, 160, 160}, {220, 220, 220}},
    };
    // clang-format on
    auto font = Font::create(zkc::String("Source Code Pro"), 12);
    for (const Row &row : rows) {
        auto theme = EditorTheme::create(row.kind, font);
        auto scheme = theme->colourScheme();
        EXPECT_EQ(scheme->themeKind(), row.kind);
        EXPECT_EQ(components(scheme->backgroundColour()), row.background) << row.kind;
        EXPECT_EQ(components(scheme->textColour()), row.text) << row.kind;
        EXPECT_EQ(components(scheme->selectionBackgroundColour()), row.selection) << row.kind;
        const RGB classes[] = {row.text, row.comment, row.command, row.maths, row.string};
        for (uint8_t c = 0; c < 5; ++c) {
            const SyntaxClassAttributes &attributes = theme->attributesForSyntaxClass(c);
            EXPECT_EQ(components(attributes.foregroundColour), classes[c]) << row.kind << " class " << (int)c;
            EXPECT_FALSE(attributes.backgroundColour);
            EXPECT_EQ(attributes.font, font);
        }
        EXPECT_EQ(scheme->colourForSyntaxClass(0), scheme->textColour()) << "the same colour object";
        EXPECT_EQ(components(theme->insertionPointColour()), row.text);
    }
}

TEST(EditorTheme, AClassWithoutColourFallsBackToPlainTextWithItsLogLine)
{
    auto theme = EditorTheme::create(3, Font::create(zkc::String("Menlo"), 11));
    LogCapture capture;
    const SyntaxClassAttributes &five = theme->attributesForSyntaxClass(5);
    EXPECT_EQ(five.foregroundColour, theme->attributesForSyntaxClass(0).foregroundColour);
    bool logged = false;
    for (const auto &message : capture.messages()) {
        logged = logged || message.find("EditorTheme::attributesForSyntaxClass: no data found for syntax class") !=
                               std::string::npos;
    }
    EXPECT_TRUE(logged);
    EXPECT_EQ(components(theme->attributesForSyntaxClass(2).foregroundColour), (RGB{38, 139, 210}));
}

TEST(EditorTheme, NamesOfTheKinds)
{
    // clang-format off
    const std::vector<std::pair<int64_t, std::string>> names = {
        {-1, "Marqel Default"},
        {0, "Marqel Default"},
        {1, "Marqel Light with Background"},
        {2, "Marqel Default (Dark)"},
        {3, "Solarized Light"},
        {4, "Solarized Dark"},
        {5, "Tomorrow Night"},
        {6, "High Contrast"},
        {7, "Marqel Default (Light)"},
        {8, "Marqel Default"},
    };
    // clang-format on
    for (const auto &[kind, name] : names) {
        EXPECT_EQ(utf8(editorThemeName(kind)), name) << kind;
    }
}

TEST(EditorTheme, LineNumbersFadeOverThreeSteps)
{
    auto scheme = EditorTheme::create(4, nullptr)->colourScheme();
    auto text = scheme->textColour()->rgbaComponents();
    auto background = scheme->backgroundColour()->rgbaComponents();
    // tinted = 0.96 background + 0.04 text; dimmed = 0.4 text + 0.6 tinted.
    auto mix = [](double a, double b, double f) { return a * (1 - f) + b * f; };
    const double tinted = mix(background.red(), text.red(), 0.04);
    const double dimmed = mix(text.red(), tinted, 0.6);
    EXPECT_NEAR(scheme->tintedBackgroundColour()->red(), tinted, 1e-9);
    EXPECT_NEAR(scheme->dimmedTextColour()->red(), dimmed, 1e-9);
    EXPECT_EQ(EditorColourscheme::lineNumberFadeSteps(), 3);
    EXPECT_NEAR(scheme->lineNumberColour(0)->red(), text.red(), 1e-9);
    for (int64_t d : {1, 2, 3}) {
        EXPECT_NEAR(scheme->lineNumberColour(d)->red(), mix(text.red(), dimmed, d / 3.0), 1e-9) << d;
        EXPECT_EQ(scheme->lineNumberColour(-d), scheme->lineNumberColour(d)) << "kept, and the same both ways";
    }
    EXPECT_EQ(scheme->lineNumberColour(4), scheme->dimmedTextColour());
    EXPECT_EQ(scheme->lineNumberColour(-40), scheme->dimmedTextColour());
}

TEST(EditorTheme, KindZeroFollowsTheAppearance)
{
    struct Restore {
        int64_t type = Settings::shared().editorThemeType();
        std::shared_ptr<const platform::PaletteProvider> palette = platform::paletteProvider();
        ~Restore()
        {
            platform::setPaletteProvider(palette);
            Settings::shared().setEditorThemeType(type);
            Settings::setEditorThemeFactory(nullptr, nullptr);
        }
    } restore;
    installEditorThemeFactory();
    Settings::shared().setEditorThemeType(0);
    platform::setPaletteProvider(std::make_shared<platform::BuiltInPalette>());
    auto light = Settings::shared().editorTheme();
    ASSERT_TRUE(light);
    EXPECT_EQ(light->colourScheme()->themeKind(), 7u) << "light by default";
    EXPECT_EQ(Settings::shared().editorTheme(), light) << "kept while nothing changes";
    platform::setPaletteProvider(std::make_shared<platform::BuiltInPalette>(platform::Appearance::DarkAqua));
    auto dark = Settings::shared().editorTheme();
    EXPECT_EQ(dark->colourScheme()->themeKind(), 2u);
    EXPECT_EQ(components(dark->colourScheme()->backgroundColour()), (RGB{46, 46, 46}));
    Settings::shared().setEditorThemeType(5);
    EXPECT_EQ(Settings::shared().editorTheme()->colourScheme()->themeKind(), 5u) << "a chosen kind stays";
    // An out-of-range stored kind is read as 0.
    EXPECT_TRUE(Settings::shared().restoreFromJSONString(zkc::String("{\"editor_theme_type\": 9}")));
    EXPECT_EQ(Settings::shared().editorThemeType(), 0);
    EXPECT_EQ(Settings::shared().editorTheme()->colourScheme()->themeKind(), 2u);
}

} // namespace
} // namespace qd::testing
