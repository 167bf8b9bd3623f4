// Standard images come from the desktop's icon theme when it has them, and
// from the application's own drawing when it does not; as interface images
// they have the asked size in points at the screen's scale.

#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>

#include "app/resources/platform/PlatformImage.h"
#include "ui/platform/Graphics.h"
#include "ui/support/UiEnvironment.h"

namespace {

// Opaque pixels in the picture.
int inkOf(const QImage &picture)
{
    int ink = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            ink += qAlpha(picture.pixel(x, y)) > 128 ? 1 : 0;
        }
    }
    return ink;
}

TEST(StandardImages, FromTheThemeOrDrawnNeverEmpty)
{
    struct Case {
        pf::StandardImage image;
        const char *themeName;
    };
    const Case cases[] = {{pf::StandardImage::Folder, "folder"},
                          {pf::StandardImage::Document, "text-x-generic"},
                          {pf::StandardImage::Search, "edit-find"}};
    const QString theme = QIcon::themeName();
    for (bool withTheme : {true, false}) {
        // A theme that does not exist leaves only the fallback theme, and
        // without that the drawing.
        const QString fallback = QIcon::fallbackThemeName();
        if (!withTheme) {
            QIcon::setThemeName(QStringLiteral("no-such-theme"));
            QIcon::setFallbackThemeName(QStringLiteral("no-such-theme"));
        }
        for (const Case &c : cases) {
            SCOPED_TRACE(c.themeName);
            SCOPED_TRACE(withTheme);
            const QIcon icon = pf::standardIcon(c.image);
            ASSERT_FALSE(icon.isNull());
            if (withTheme && QIcon::hasThemeIcon(QLatin1String(c.themeName))) {
                EXPECT_EQ(icon.name(), QLatin1String(c.themeName));
            } else {
                EXPECT_TRUE(icon.name().isEmpty());
            }
            EXPECT_GT(inkOf(icon.pixmap(32, 32).toImage()), 10);
            auto image = pf::standardPlatformImage(c.image, pf::Size(20, 20));
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(image->size().width, 20);
            const int pixels = int(std::ceil(20 * qd::platform::backingScaleFactor()));
            EXPECT_EQ(image->bitmap()->width(), pixels);
            EXPECT_GT(inkOf(pf::qImageFromPlatformImage(image)), 10);
        }
        QIcon::setThemeName(theme);
        QIcon::setFallbackThemeName(fallback);
    }
    // Sizes that are not sizes give a small image, never none.
    auto odd = pf::standardPlatformImage(pf::StandardImage::Search, pf::Size(-3, std::nan("")));
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd->size().width, 16);
}

} // namespace
