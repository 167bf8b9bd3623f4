#include "ui/platform/InterfaceIcons.h"

#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "app/resources/platform/PlatformImage.h"
#include "core/base/Log.h"
#include "core/base/Resources.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/platform/Graphics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>
#include <map>
#include <mutex>

namespace pf {

namespace {

QStringList themed(std::initializer_list<const char *> names)
{
    QStringList list;
    for (const char *name : names) {
        list << QLatin1String(name) + QLatin1String("-symbolic") << QLatin1String(name);
    }
    return list;
}

const std::vector<InterfaceIconSource> &sources()
{
    static const std::vector<InterfaceIconSource> table = {
        {"autocompleteCellIconGeneric", {}, "completion-generic", false},
        {"autocompleteCellIconCommand", {}, "completion-command", false},
        {"autocompleteCellIconCitation", {}, "completion-citation", false},
        {"autocompleteCellIconLabel", {}, "completion-label", false},
        {"autocompleteInfoIcon", themed({"dialog-information"}), nullptr, false},
        {"connectIcon", {}, "cloud", false},
        {"connectProjectDelete", themed({"edit-delete"}), nullptr, false},
        {"connectProjectSortByTitleAscending", themed({"view-sort-ascending"}), nullptr, false},
        {"connectProjectSortByTitleDescending", themed({"view-sort-descending"}), nullptr, false},
        {"connectProjectSortByDateAscending", {}, "sort-date-ascending", false},
        {"connectProjectSortByDateDescending", {}, "sort-date-descending", false},
        {"connectEventTimeline", {}, "timeline", false},
        {"connectEventTimelineEllipsis", {}, "timeline-ellipsis", false},
        {"addIconCircled", themed({"list-add"}), nullptr, false},
        {"editorToolbarRootFile", {}, "root-file", false},
        {"editorToolbarPaletteIcon", {}, "symbol-palette", false},
        {"warningTriangleRed", {}, "warning-red", true},
        {"sharedDocumentsIcon", themed({"folder-publicshare"}), "folder", false},
        {"fileIconTEX", {}, "file-tex", false},
        {"fileIconBIB", {}, "file-bib", false},
        {"fileIconPDF", {}, "file-pdf", false},
        {"fileIconImage", themed({"image-x-generic"}), "figure", false},
        {"fileIconMarkdown", {}, "file-markdown", false},
        {"fileIconRNW", {}, "file-rnw", false},
        {"fileIconTXT", {}, "file-text", false},
        {"fileIconUnknown", {}, "file-unknown", false},
        // The windows tint the logo: its mark, with the letter cut out.
        {"macOrganiserLogoLarge", {}, "logo-mark", false},
        {"macOrganiserLogoSmall", {}, "logo-mark", false},
        {"aboutMarqelWindowLogo", {}, "logo-mark", false},
        {"structureMarkerSetContents", {}, "list", false},
        {"structureMarkerSetFigures", {}, "figure", false},
        {"structureMarkerSetTables", {}, "table", false},
        {"structureMarkerSetLabels", {}, "label", false},
        {"structureMarkerSettings", {}, "gear", false},
        {"structureMarkerSetCitations", {}, "citation", false},
        {"structureMarkerTarget", {}, "target", false},
        {"tocMarkerDocumentBegin", {}, "document-begin", false},
        {"tocMarkerDocumentEnd", {}, "document-end", false},
        {"tocMarkerAddBibliography", {}, "bibliography", false},
        {"tocMarkerAbstract", {}, "abstract", false},
        {"tocMarkerPart", {}, "part", false},
        {"tocMarkerChapter", {}, "chapter", false},
        {"tocMarkerSection", {}, "section", false},
        {"tocMarkerSubSection", {}, "subsection", false},
        {"tocMarkerSubSubSection", {}, "subsubsection", false},
        {"tocMarkerParagraph", {}, "paragraph", false},
        {"tocMarkerFigure", {}, "figure", false},
        {"tocMarkerTable", {}, "table", false},
        {"tocMarkerLabel", {}, "label", false},
        {"tocMarkerCitation", {}, "citation", false},
        {"tocMarkerGeneric", {}, "marker", false},
        {"downloadIcon", {}, "download", false},
        {"pdfViewMoreOptionsMenu", {}, "more", false},
        {"pdfViewPlaceholderViewGearIcon", {}, "typeset-cog", false},
        {"pdfToolbarGridModeIcon", {}, "grid", false},
        {"pdfToolbarGridModeIconSelected", {}, "grid-selected", false},
        {"pdfToolbarAttachExternalMonitor", {}, "monitor-attach", false},
        {"pdfToolbarDetachExternalMonitor", {}, "monitor-detach", false},
        {"pdfToolbarZoomIn", themed({"zoom-in"}), nullptr, false},
        {"pdfToolbarZoomOut", themed({"zoom-out"}), nullptr, false},
        {"pdfToolbarLiveTypesetUnpause", themed({"media-playback-start"}), nullptr, false},
        {"pdfToolbarLiveTypesetPause", themed({"media-playback-pause"}), nullptr, false},
        {"pdfViewUpdatePDFAndRevealIcon", themed({"view-refresh"}), nullptr, false},
        {"pdfViewUpdatePDFAndRevealIconSelected", themed({"view-refresh"}), nullptr, false},
        {"pdfToolbarSyncLockIcon", themed({"changes-allow"}), nullptr, false},
        {"pdfToolbarSyncLockIconSelected", themed({"changes-prevent"}), nullptr, false},
        {"pdfToolbarPagePrevious", themed({"go-up"}), nullptr, false},
        {"pdfToolbarPageNext", themed({"go-down"}), nullptr, false},
        {"pdfToolbarPageFirst", themed({"go-top"}), nullptr, false},
        {"pdfToolbarPageLast", themed({"go-bottom"}), nullptr, false},
        {"pdfToolbarRevealPDF", themed({"folder-open", "folder"}), "folder", false},
        {"exportMultipleIcon", themed({"document-send"}), nullptr, false},
        {"createNewTabIcon", themed({"tab-new"}), nullptr, false},
        {"sidebarLeftIcon", {}, "sidebar", false},
        {"workspacePaneConfigEditorOnly", {}, "pane-editor", false},
        {"workspacePaneConfigDocumentViewerOnly", {}, "pane-viewer", false},
        {"workspacePaneConfigEditorOnLeftOfDocumentViewer", {}, "pane-editor-viewer", false},
        {"projectToolbarBack", themed({"go-previous"}), nullptr, false},
        {"projectToolbarForward", themed({"go-next"}), nullptr, false},
        {"settingsGeneralPane", themed({"preferences-system"}), "gear", false},
        {"settingsSidebarPane", {}, "sidebar", false},
        {"settingsEditorPane", themed({"accessories-text-editor"}), "file-text", false},
        {"settingsPDFViewerPane", {}, "page", false},
        {"settingsTypesetPane", {}, "typeset-cog", false},
        {"settingsDistributionHealthCheckTick", {}, "check-passed", true},
        {"sidebarTabIconStructure", {}, "structure", false},
        {"sidebarTabIconSearch", {}, "search", false},
        {"sidebarTabIconTODOs", {}, "todos", false},
        {"sidebarTabIconFileBrowser", {}, "folder", false},
        {"sidebarTabIconTypesetIssues", {}, "issues", false},
        {"sidebarTabIconConnect", {}, "cloud", false},
        {"slideshowArrowHeadFirst", themed({"go-first"}), nullptr, false},
        {"slideshowArrowHeadPrevious", themed({"go-previous"}), nullptr, false},
        {"slideshowArrowHeadNext", themed({"go-next"}), nullptr, false},
        {"slideshowArrowHeadLast", themed({"go-last"}), nullptr, false},
        {"tableFilter", {}, "filter", false},
        {"tableDisclosureButtonIconClosed", {}, "disclosure-closed", false},
        {"tableDisclosureButtonIconOpen", {}, "disclosure-open", false},
        {"tagSearchResultSection", {}, "section", false},
        {"tagSearchResultFigure", {}, "figure", false},
        {"tagSearchResultTable", {}, "table", false},
        {"tagSearchResultLabel", {}, "label", false},
        {"tagSearchResultBibliography", {}, "bibliography", false},
        {"tagSearchResultFile", {}, "file-tex", false},
        {"todoMarkerSquare", {}, "todo-square", false},
        {"todoMarkerBorderless", {}, "todo-borderless", false},
        {"todoMarkerRound", {}, "todo-round", false},
        {"typesetBarSettingsThick", {}, "typeset-cog", false},
        {"typesetIssueGreen", {}, "issue-green", true},
        {"typesetIssueAmber", {}, "issue-amber", true},
        {"typesetIssueRed", {}, "issue-red", true},
        {"showTypesetIssueInLog", {}, "show-in-log", false},
        {"typesetConfigFurtherSettingsIcon", {}, "typeset-cog", false},
        {"typesetBarTypesetterChainSeparator", {}, "chain-separator", false},
        {"typesetMissingBundleDownloadIcon", {}, "download", false},
        {"webviewBack", themed({"go-previous"}), nullptr, false},
        {"webviewForward", themed({"go-next"}), nullptr, false},
        {"closeWorkspaceTab", {}, "close-tab", false},
        {"closeWindow", themed({"window-close"}), "close-tab", false},
        {"syncPDFViewWithCurrentEditorLocation", {}, "sync-to-pdf", false},
        {"syncEditorWithCurrentPDFViewLocation", {}, "sync-to-editor", false},
    };
    return table;
}

// The icon's side in points: the logos are large pictures.
int pointsOf(const QString &icon)
{
    return icon.endsWith(QLatin1String("Logo")) || icon.contains(QLatin1String("LogoLarge")) ||
                   icon.contains(QLatin1String("LogoSmall"))
               ? 64
               : 16;
}

QImage painted(const QImage &image, const QColor &colour)
{
    QImage result = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&result);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(result.rect(), colour);
    painter.end();
    return result;
}

QImage fromSvg(const char *name, int pixels)
{
    // Read once per run: a handful of small files.
    static std::mutex mutex;
    static std::map<std::string, QByteArray> files;
    QByteArray bytes;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto found = files.find(name);
        if (found == files.end()) {
            const zkc::String path = zkc::pathForResourceFile(zkc::String("icons/") + zkc::String(name) + ".svg");
            QFile file(zkc::qStringFromString(path));
            QByteArray read;
            if (!path.isEmpty() && file.open(QIODevice::ReadOnly)) {
                read = file.read(256 * 1024);
            }
            found = files.emplace(name, read).first;
        }
        bytes = found->second;
    }
    QSvgRenderer renderer(bytes);
    if (bytes.isEmpty() || !renderer.isValid()) {
        return {};
    }
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    painter.end();
    return image;
}

// The theme's icon, on the main thread only (the icon loader is not safe
// elsewhere); whether it is a symbolic one goes to `symbolic`.
QImage fromTheme(const QStringList &names, int pixels, bool *symbolic)
{
    for (const QString &name : names) {
        if (!QIcon::hasThemeIcon(name)) {
            continue;
        }
        QImage image = QIcon::fromTheme(name).pixmap(QSize(pixels, pixels), 1.0).toImage();
        if (image.isNull()) {
            continue;
        }
        if (image.size() != QSize(pixels, pixels)) {
            image = image.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        *symbolic = name.endsWith(QLatin1String("-symbolic"));
        return image;
    }
    return {};
}

QImage draw(const InterfaceIconSource &source, int pixels, const QColor &colour, bool allowTheme)
{
    bool symbolic = false;
    QImage image = allowTheme ? fromTheme(source.themeNames, pixels, &symbolic) : QImage();
    if (!image.isNull()) {
        return symbolic && !source.keepsColours ? painted(image, colour) : image;
    }
    if (source.svg) {
        image = fromSvg(source.svg, pixels);
        if (!image.isNull()) {
            return source.keepsColours ? image : painted(image, colour);
        }
    }
    return {};
}

// The provider's state: what was drawn from the theme at installation.
struct ProviderState {
    QColor colour;
    double scale = 1;
    QHash<QString, std::shared_ptr<qd::Image>> themed;
};

std::mutex providerMutex;
std::shared_ptr<ProviderState> providerState;

std::shared_ptr<qd::Image> imageOf(const QImage &pixels, int points)
{
    auto platform = platformImageFromQImage(pixels, zkc::Size(points, points));
    return platform ? qd::Image::createWithPlatformImage(platform) : nullptr;
}

} // namespace

const InterfaceIconSource *interfaceIconSource(const QString &icon)
{
    static const QHash<QString, const InterfaceIconSource *> index = [] {
        QHash<QString, const InterfaceIconSource *> map;
        for (const auto &source : sources()) {
            map.insert(QLatin1String(source.icon), &source);
        }
        return map;
    }();
    return index.value(icon, nullptr);
}

QImage drawInterfaceIcon(const QString &icon, int pixels, const QColor &colour)
{
    const auto *source = interfaceIconSource(icon);
    return source && pixels > 0 ? draw(*source, pixels, colour, true) : QImage();
}

QIcon interfaceIcon(const QString &icon, const QColor &colour, int points)
{
    QIcon result;
    for (int scale : {1, 2}) {
        QImage image = drawInterfaceIcon(icon, points * scale, colour);
        if (!image.isNull()) {
            image.setDevicePixelRatio(scale);
            result.addPixmap(QPixmap::fromImage(image));
        }
    }
    return result;
}

void installInterfaceIconProvider(const QColor &colour)
{
    // Without a desktop that names its icon theme, the standard icons come
    // from the theme every GTK desktop installs.
    if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor")) {
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    }
    // Platforms without a desktop theme (offscreen) look only in Qt's own
    // resources: the desktop's icon folders too, and hicolor as the theme.
    QStringList paths = QIcon::themeSearchPaths();
    bool added = false;
    for (const QString &data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        const QString icons = QDir(data).filePath(QStringLiteral("icons"));
        if (!paths.contains(icons) && QFileInfo(icons).isDir()) {
            paths << icons;
            added = true;
        }
    }
    if (added) {
        QIcon::setThemeSearchPaths(paths);
    }
    if (QIcon::themeName().isEmpty()) {
        QIcon::setThemeName(QStringLiteral("hicolor"));
    }
    auto state = std::make_shared<ProviderState>();
    state->colour = colour;
    const double factor = qd::platform::backingScaleFactor();
    state->scale = std::isfinite(factor) && factor >= 1 ? std::min(factor, 8.0) : 1;
    // The theme's icons now, on this thread.
    for (const auto &source : sources()) {
        if (source.themeNames.isEmpty()) {
            continue;
        }
        const int points = pointsOf(QLatin1String(source.icon));
        const int pixels = int(std::ceil(points * state->scale));
        bool symbolic = false;
        QImage image = fromTheme(source.themeNames, pixels, &symbolic);
        if (!image.isNull()) {
            if (symbolic && !source.keepsColours) {
                image = painted(image, colour);
            }
            state->themed.insert(QLatin1String(source.icon), imageOf(image, points));
        }
    }
    {
        std::lock_guard<std::mutex> lock(providerMutex);
        providerState = state;
    }
    qd::ImageCache::shared()->setProvider([](const zkc::String &name) -> std::shared_ptr<qd::Image> {
        std::shared_ptr<ProviderState> state;
        {
            std::lock_guard<std::mutex> lock(providerMutex);
            state = providerState;
        }
        if (!state) {
            return nullptr;
        }
        // "modules/<area>/osx-<icon>"
        QString icon = zkc::qStringFromString(name);
        icon = icon.mid(icon.lastIndexOf(QLatin1Char('/')) + 1);
        if (!icon.startsWith(QLatin1String("osx-"))) {
            return nullptr;
        }
        icon = icon.mid(4);
        const auto *source = interfaceIconSource(icon);
        if (!source) {
            return nullptr;
        }
        if (auto found = state->themed.value(icon)) {
            return found;
        }
        const int points = pointsOf(icon);
        QImage image = draw(*source, int(std::ceil(points * state->scale)), state->colour, false);
        if (image.isNull()) {
            zkc::error("No icon for '", name, "': neither the icon theme nor the application's icons have it");
            return nullptr;
        }
        return imageOf(image, points);
    });
}

void removeInterfaceIconProvider()
{
    qd::ImageCache::shared()->setProvider(nullptr);
    std::lock_guard<std::mutex> lock(providerMutex);
    providerState.reset();
}

} // namespace pf
