// Standard images come from the desktop's icon theme when it has them, and
// from the application's own drawing when it does not; as interface images
// they have the asked size in points at the screen's scale. Every icon of the
// interface's cache is the theme's or one of the application's own vector
// icons, legible at 1x and 2x in light and dark text colours; none is read
// from the old placeholder pictures.

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QIcon>
#include <QImage>
#include <QSet>

#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "app/resources/platform/PlatformImage.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/platform/Graphics.h"
#include "ui/platform/InterfaceIcons.h"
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

QString iconOf(const zkc::String &asset)
{
    const QString name = zkc::qStringFromString(asset);
    return name.mid(name.lastIndexOf(QLatin1String("/osx-")) + 5);
}

// The mean colour of the opaque pixels.
QColor inkColour(const QImage &picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    double r = 0, g = 0, b = 0;
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) > 200) {
                r += qRed(p), g += qGreen(p), b += qBlue(p), ++n;
            }
        }
    }
    return n ? QColor(int(r / n), int(g / n), int(b / n)) : QColor();
}

TEST(InterfaceIcons, EveryIconIsTheThemesOrOursAndLegibleAtOneAndTwoInLightAndDark)
{
    pf::installInterfaceIconProvider(Qt::black);
    const auto &assets = qd::ImageCache::iconAssetNames();
    ASSERT_EQ(assets.size(), 120u);
    const QColor colours[] = {QColor(0x20, 0x20, 0x20), QColor(0xee, 0xee, 0xee)};
    for (const auto &asset : assets) {
        const QString icon = iconOf(asset);
        SCOPED_TRACE(icon.toStdString());
        const pf::InterfaceIconSource *source = pf::interfaceIconSource(icon);
        ASSERT_NE(source, nullptr) << "no source for the icon";
        EXPECT_TRUE(!source->themeNames.isEmpty() || source->svg);
        for (int side : {16, 32}) {
            for (const QColor &colour : colours) {
                const QImage drawn = pf::drawInterfaceIcon(icon, side, colour);
                ASSERT_FALSE(drawn.isNull());
                EXPECT_EQ(drawn.width(), side);
                // Thin line art still marks a 24th of its square.
                EXPECT_GT(inkOf(drawn), side * side / 24) << side;
                if (!source->keepsColours) {
                    // Monochrome icons take the text colour given, so
                    // they read on light and dark palettes alike
                    // (a full-colour theme icon keeps its own).
                    const QColor ink = inkColour(drawn);
                    const bool themed = !source->themeNames.isEmpty() &&
                                        !pf::drawInterfaceIcon(icon, side, Qt::red).isNull() &&
                                        inkColour(pf::drawInterfaceIcon(icon, side, Qt::red)) != QColor(Qt::red);
                    if (!themed) {
                        EXPECT_LT(std::abs(ink.lightness() - colour.lightness()), 40) << side;
                    }
                }
            }
        }
    }
}

TEST(InterfaceIcons, TheCacheDrawsThemAtTheScreensScaleAndPanesCanBeToldApart)
{
    auto *cache = qd::ImageCache::shared();
    pf::installInterfaceIconProvider(Qt::black);
    const double scale = qd::platform::backingScaleFactor();
    for (const auto &asset : qd::ImageCache::iconAssetNames()) {
        SCOPED_TRACE(asset.stdString());
        auto image = cache->imageNamed(asset);
        ASSERT_TRUE(image && image->platformImage());
        const double side = iconOf(asset).contains(QLatin1String("Logo")) ? 64 : 16;
        EXPECT_EQ(image->platformImage()->size().width, side);
        EXPECT_EQ(image->platformImage()->bitmap()->width(), int(std::ceil(side * scale)));
    }
    // The six sidebar panes, the three pane layouts and the four completion
    // kinds each look different.
    const std::vector<std::vector<const char *>> groups = {
        {"sidebarTabIconStructure", "sidebarTabIconSearch", "sidebarTabIconTODOs", "sidebarTabIconFileBrowser",
         "sidebarTabIconTypesetIssues", "sidebarTabIconConnect"},
        {"workspacePaneConfigEditorOnly", "workspacePaneConfigEditorOnLeftOfDocumentViewer",
         "workspacePaneConfigDocumentViewerOnly", "sidebarLeftIcon"},
        {"autocompleteCellIconGeneric", "autocompleteCellIconCommand", "autocompleteCellIconCitation",
         "autocompleteCellIconLabel"},
        {"typesetIssueGreen", "typesetIssueAmber", "typesetIssueRed"}};
    for (const auto &group : groups) {
        QSet<QByteArray> seen;
        for (const char *icon : group) {
            const QImage image =
                pf::drawInterfaceIcon(QLatin1String(icon), 32, Qt::black).convertToFormat(QImage::Format_ARGB32);
            const QByteArray bytes(reinterpret_cast<const char *>(image.constBits()), int(image.sizeInBytes()));
            EXPECT_FALSE(seen.contains(bytes)) << icon << " looks like another of its group";
            seen.insert(bytes);
        }
    }
    // A palette change draws them anew in its text colour.
    pf::installInterfaceIconProvider(Qt::white);
    EXPECT_EQ(inkColour(pf::qImageFromPlatformImage(cache->tableFilter()->platformImage())).lightness(), 255);
    pf::installInterfaceIconProvider(Qt::black);
    EXPECT_EQ(inkColour(pf::qImageFromPlatformImage(cache->tableFilter()->platformImage())).lightness(), 0);
}

// The placeholder pictures (a rounded frame around a pattern of dots) have
// left the resources: the only PNGs left in the artwork folder are the about
// window's logo, which is the logo drawn from our own vector file.
TEST(InterfaceIcons, NoPlaceholderPictureIsLeftInTheResources)
{
    QDirIterator files(QStringLiteral(ZK_SOURCE_DIR "/resources"), {QStringLiteral("*.png")}, QDir::Files,
                       QDirIterator::Subdirectories);
    QStringList artwork;
    while (files.hasNext()) {
        const QString path = files.next();
        if (path.contains(QLatin1String("/artwork-osx/"))) {
            artwork << QFileInfo(path).fileName();
        }
    }
    artwork.sort();
    EXPECT_EQ(artwork, (QStringList{QStringLiteral("osx-aboutMarqelWindowLogo.png"),
                                    QStringLiteral("osx-aboutMarqelWindowLogo@2x.png")}));
    for (const QString &name : artwork) {
        SCOPED_TRACE(name.toStdString());
        QImage file(QStringLiteral(ZK_SOURCE_DIR "/resources/artwork-osx/modules/logos/") + name);
        ASSERT_FALSE(file.isNull());
        const QImage drawn = pf::drawInterfaceIcon(QStringLiteral("aboutMarqelWindowLogo"), file.width(), Qt::black)
                                 .convertToFormat(QImage::Format_ARGB32);
        file = file.convertToFormat(QImage::Format_ARGB32);
        int far = 0;
        for (int y = 0; y < file.height(); ++y) {
            for (int x = 0; x < file.width(); ++x) {
                const QRgb a = file.pixel(x, y), b = drawn.pixel(x, y);
                far += std::abs(qAlpha(a) - qAlpha(b)) + std::abs(qRed(a) - qRed(b)) > 64 ? 1 : 0;
            }
        }
        EXPECT_LT(far, file.width() * file.height() / 100);
    }
}

} // namespace
