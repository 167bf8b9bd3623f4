#include "EditorTestSupport.h"

#include "app/editor/AutocompleteAppearance.h"
#include "app/resources/Font.h"
#include "app/resources/QDColour.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qd::testing {
namespace {

TEST(AutocompleteAppearanceTest, ColoursFollowTheAppearanceAndTheFontIsCapped)
{
    auto appearance = AutocompleteViewAppearance::shared();
    ASSERT_TRUE(appearance->infoViewAppearance);
    EXPECT_EQ(appearance->iconColumnWidth, 30.0);
    auto rgba = [](const std::shared_ptr<QDColour> &c) {
        return std::vector<double>{std::round(c->red() * 1000) / 1000, std::round(c->green() * 1000) / 1000,
                                   std::round(c->blue() * 1000) / 1000, c->alpha()};
    };
    appearance->updateFromSettings(true);
    EXPECT_EQ(rgba(appearance->iconBackgroundColour), (std::vector<double>{0.73, 0.82, 0.898, 1}));
    EXPECT_EQ(rgba(appearance->tableBackgroundColour), (std::vector<double>{0.82, 0.88, 0.932, 1}));
    EXPECT_EQ(rgba(appearance->infoViewAppearance->detailBackgroundColour), rgba(appearance->tableBackgroundColour));
    EXPECT_EQ(appearance->editorThemeType, 7);
    appearance->updateFromSettings(false);
    EXPECT_EQ(rgba(appearance->iconBackgroundColour), (std::vector<double>{0.2, 0.2, 0.2, 1}));
    EXPECT_EQ(rgba(appearance->infoViewAppearance->backgroundColour), (std::vector<double>{0.2, 0.2, 0.2, 1}));
    EXPECT_EQ(rgba(appearance->tableBackgroundColour), (std::vector<double>{0.3, 0.3, 0.3, 1}));
    EXPECT_EQ(appearance->editorThemeType, 2);

    const int64_t size = Settings::shared().fontPointSize();
    for (int64_t points : {24, 18, 12}) {
        Settings::shared().setFontPointSize(points);
        appearance->updateFromSettings(true);
        ASSERT_TRUE(appearance->font);
        EXPECT_EQ(appearance->font->pointSize(), std::min<double>(points, 18)) << points;
    }
    Settings::shared().setFontPointSize(size);
}

TEST(AutocompleteAppearanceTest, PopupPlacement)
{
    const zkc::Rect screen(0, 0, 1000, 800);
    struct Case {
        zkc::Rect anchor;
        zkc::Size size;
        zkc::Rect frame;
        bool below;
    };
    const Case cases[] = {
        {zkc::Rect(100, 400, 50, 20), zkc::Size(200, 300), zkc::Rect(100, 100, 200, 300), true},
        {zkc::Rect(100, 50, 50, 20), zkc::Size(200, 300), zkc::Rect(100, 70, 200, 300), false},
        // Taller than either side: the side that overflows less, below on a tie.
        {zkc::Rect(100, 500, 50, 20), zkc::Size(200, 700), zkc::Rect(100, -200, 200, 700), true},
        {zkc::Rect(100, 200, 50, 20), zkc::Size(200, 700), zkc::Rect(100, 220, 200, 700), false},
        {zkc::Rect(100, 390, 50, 20), zkc::Size(200, 800), zkc::Rect(100, -410, 200, 800), true},
        // Near the right edge it moves left, never past the left edge.
        {zkc::Rect(900, 400, 50, 20), zkc::Size(300, 100), zkc::Rect(700, 300, 300, 100), true},
        {zkc::Rect(900, 400, 50, 20), zkc::Size(1200, 100), zkc::Rect(0, 300, 1200, 100), true},
    };
    for (const auto &c : cases) {
        auto [frame, below] = autocompleteWindowFrame(c.size, screen, c.anchor);
        EXPECT_EQ(frame.origin.x, c.frame.origin.x);
        EXPECT_EQ(frame.origin.y, c.frame.origin.y);
        EXPECT_EQ(frame.size.height, c.frame.size.height);
        EXPECT_EQ(below, c.below) << c.anchor.origin.y;
    }
}

TEST(AutocompleteAppearanceTest, PreferenceValuesNamesAndChoices)
{
    struct Wrap {
        int64_t stored, sanitised;
    };
    for (auto w : {Wrap{0, 2}, Wrap{4, 2}, Wrap{-1, 2}, Wrap{1, 1}, Wrap{3, 3}, Wrap{2, 2}}) {
        EXPECT_EQ(sanitiseEditorWrapMode(w.stored), w.sanitised) << w.stored;
    }
    EXPECT_EQ(sanitiseHangingIndentSize(3), 0);
    EXPECT_EQ(sanitiseHangingIndentSize(2), 2);
    EXPECT_EQ(sanitiseEditorThemeType(8), 0);
    EXPECT_EQ(sanitiseEditorThemeType(7), 7);
    EXPECT_EQ(utf8(editorWrapModeName(0)), "Standard soft wrap");
    EXPECT_EQ(utf8(editorWrapModeName(3)), "Hard 80-character wrap");
    EXPECT_EQ(utf8(hangingIndentSizeName(5)), "Flush");
    EXPECT_EQ(utf8(hangingIndentSizeName(1)), "Half tab width");
    EXPECT_EQ(editorWrapModeChoices(), (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(hangingIndentSizeChoices(), (std::vector<int64_t>{2, 1, 0}));
}

} // namespace
} // namespace qd::testing
