#include "ui/platform/Graphics.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QFontMetricsF>
#include <QTextLine>

#include <cmath>
#include <filesystem>

#include "app/resources/Font.h"
#include "app/filesystem/platform/DesktopIcons.h"
#include "app/resources/Image.h"
#include "app/resources/QDColour.h"
#include "app/resources/platform/FontBackend.h"
#include "app/resources/platform/PlatformImage.h"
#include "core/platform/qt/QtBridge.h"

namespace pf {

bool graphicsDeviceAvailable(const std::string &devicesFolder)
{
    namespace fs = std::filesystem;
    std::error_code failed;
    if (fs::exists(fs::path(devicesFolder) / "nvidia0", failed)) {
        return true;
    }
    for (fs::directory_iterator entry(fs::path(devicesFolder) / "dri", failed), end; !failed && entry != end;
         entry.increment(failed)) {
        std::string name = entry->path().filename().string();
        if (name.rfind("renderD", 0) == 0 || name.rfind("card", 0) == 0) {
            return true;
        }
    }
    return false;
}

void chooseOpenGLBeforeTheApplication()
{
    if (graphicsDeviceAvailable()) {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        return;
    }
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION")) {
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    }
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) {
        qputenv("QT_QUICK_BACKEND", "software");
    }
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS")) {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    }
}

QColor qColorFromColour(const zkc::Colour &colour)
{
    auto unit = [](double value) { return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0; };
    return QColor::fromRgbF(float(unit(colour.red())), float(unit(colour.green())), float(unit(colour.blue())),
                            float(unit(colour.alpha())));
}

QColor qColorFromColour(const std::shared_ptr<qd::QDColour> &colour)
{
    if (!colour) {
        return QColor(0, 0, 0, 0);
    }
    return qColorFromColour(colour->rgbaComponents());
}

namespace {

// The family of the application's system face (what fonts made as "the
// system font" hold).
const zkc::String &systemFamily()
{
    static const zkc::String family = [] {
        auto face = qd::platform::PlatformFont::systemFont(kStandardPointSize);
        return face ? face->familyName() : zkc::String();
    }();
    return family;
}

// A desktop font's size in points (a font set in pixels counts 96 per inch).
double pointsOf(const QFont &font)
{
    if (font.pointSizeF() > 0) {
        return font.pointSizeF();
    }
    return font.pixelSize() > 0 ? font.pixelSize() * 72.0 / 96.0 : kStandardPointSize;
}

} // namespace

QFont qFontFromFont(const std::shared_ptr<qd::Font> &font)
{
    double size = font ? font->pointSize() : kStandardPointSize;
    if (!std::isfinite(size) || size <= 0) {
        size = kStandardPointSize;
    }
    const bool haveApp = QCoreApplication::instance() != nullptr;
    QFont result;
    bool bold = false;
    double points = size;
    if (font && (font->name() == zkc::String(qd::kFixedPitchFontName) || font->isFixedPitchSystemFont())) {
        const QFont fixed =
            haveApp ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont(QStringLiteral("monospace"));
        result = QFont(fixed.families());
        result.setStyleHint(QFont::Monospace);
        points = size * pointsOf(fixed) / kStandardPointSize;
    } else {
        auto face = font ? font->platformFont() : nullptr;
        if (face) {
            bold = face->isBold();
        }
        if (!face || face->familyName() == systemFamily()) {
            const QFont desktop = haveApp ? QGuiApplication::font() : QFont();
            result = QFont(desktop.families());
            points = size * pointsOf(desktop) / kStandardPointSize;
        } else {
            result = QFont(zkc::qStringFromString(face->familyName()));
        }
    }
    result.setPointSizeF(std::clamp(points, 1.0, 10000.0));
    result.setBold(bold);
    // Text is laid out with unhinted advances, as the interface measures.
    result.setHintingPreference(QFont::PreferNoHinting);
    return result;
}

QImage qImageFromBitmap(const std::shared_ptr<qd::platform::PlatformBitmap> &bitmap)
{
    if (!bitmap || bitmap->width() <= 0 || bitmap->height() <= 0) {
        return QImage();
    }
    QImage image(bitmap->width(), bitmap->height(), QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull()) {
        return image;
    }
    for (int y = 0; y < bitmap->height(); ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < bitmap->width(); ++x) {
            auto rgba = bitmap->pixel(x, y);
            line[4 * x] = rgba[0];
            line[4 * x + 1] = rgba[1];
            line[4 * x + 2] = rgba[2];
            line[4 * x + 3] = rgba[3];
        }
    }
    return image;
}

QImage qImageFromPlatformImage(const std::shared_ptr<qd::platform::PlatformImage> &image)
{
    if (!image) {
        return QImage();
    }
    QImage result = qImageFromBitmap(image->bitmap());
    if (!result.isNull() && image->size().width > 0) {
        result.setDevicePixelRatio(result.width() / image->size().width);
    }
    return result;
}

std::shared_ptr<qd::platform::PlatformImage> platformImageFromQImage(const QImage &image, const zkc::Size &size)
{
    if (image.isNull()) {
        return nullptr;
    }
    QImage rgba = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    auto bitmap = qd::platform::PlatformBitmap::create(rgba.width(), rgba.height());
    if (!bitmap) {
        return nullptr;
    }
    for (int y = 0; y < rgba.height(); ++y) {
        const uchar *line = rgba.constScanLine(y);
        for (int x = 0; x < rgba.width(); ++x) {
            bitmap->setPixel(x, y, {line[4 * x], line[4 * x + 1], line[4 * x + 2], line[4 * x + 3]});
        }
    }
    return qd::platform::PlatformImage::withBitmap(bitmap, size);
}

namespace {

// The application's own drawing of a standard image: a folder or a page
// outline from the application's artwork, a magnifying glass drawn here.
QPixmap drawnStandardImage(StandardImage image, int side)
{
    if (image != StandardImage::Search) {
        auto artwork = qd::platform::builtInIcon(image == StandardImage::Folder);
        const QImage pixels = artwork ? qImageFromPlatformImage(artwork->platformImage()) : QImage();
        if (!pixels.isNull()) {
            return QPixmap::fromImage(pixels.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        }
    }
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(80, 80, 80));
    pen.setWidthF(std::max(1.0, side / 10.0));
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const double s = side;
    if (image == StandardImage::Search) {
        painter.drawEllipse(QRectF(s * 0.15, s * 0.15, s * 0.5, s * 0.5));
        painter.drawLine(QPointF(s * 0.58, s * 0.58), QPointF(s * 0.85, s * 0.85));
    } else if (image == StandardImage::Folder) {
        painter.drawRect(QRectF(s * 0.1, s * 0.3, s * 0.8, s * 0.55));
        painter.drawLine(QPointF(s * 0.1, s * 0.3), QPointF(s * 0.2, s * 0.18));
        painter.drawLine(QPointF(s * 0.2, s * 0.18), QPointF(s * 0.45, s * 0.18));
    } else {
        painter.drawRect(QRectF(s * 0.22, s * 0.1, s * 0.56, s * 0.8));
    }
    return pixmap;
}

const char *themeName(StandardImage image)
{
    switch (image) {
    case StandardImage::Folder: return "folder";
    case StandardImage::Document: return "text-x-generic";
    case StandardImage::Search: return "edit-find";
    }
    return "";
}

} // namespace

QIcon standardIcon(StandardImage image)
{
    const QString name = QLatin1String(themeName(image));
    if (QIcon::hasThemeIcon(name)) {
        return QIcon::fromTheme(name);
    }
    QIcon drawn;
    for (int side : {16, 32, 64}) {
        drawn.addPixmap(drawnStandardImage(image, side));
    }
    return drawn;
}

std::shared_ptr<qd::platform::PlatformImage> standardPlatformImage(StandardImage image, const zkc::Size &size)
{
    const double w = std::isfinite(size.width) && size.width > 0 ? std::min(size.width, 1024.0) : 16;
    const double h = std::isfinite(size.height) && size.height > 0 ? std::min(size.height, 1024.0) : 16;
    const double scale = qd::platform::backingScaleFactor();
    const QSize pixels(std::max(1, int(std::ceil(w * scale))), std::max(1, int(std::ceil(h * scale))));
    QImage picture = standardIcon(image).pixmap(pixels).toImage();
    if (picture.size() != pixels) {
        picture = picture.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return platformImageFromQImage(picture, zkc::Size(w, h));
}

AttributedString AttributedString::withText(const QString &other) const
{
    AttributedString result = *this;
    result.text = other;
    result.formats.clear();
    for (const auto &range : formats) {
        if (range.start >= other.size()) {
            continue;
        }
        auto cut = range;
        cut.length = std::min(range.length, int(other.size()) - range.start);
        result.formats.append(cut);
    }
    return result;
}

TextFrame::TextFrame(const AttributedString &string, double width, double height, int length)
{
    int whole = int(string.text.size());
    _length = length < 0 || length > whole ? whole : length;
    QString text = string.text.left(_length);
    // Line feeds become the line separator that QTextLayout breaks at.
    // (a carriage return with a line feed breaks once; the second unit stays
    // as a zero-width space so that indices keep their meaning).
    text.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator) + QChar(0x200B));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    text.replace(QLatin1Char('\r'), QChar::LineSeparator);
    _layout = std::make_unique<QTextLayout>(text, string.font);
    QList<QTextLayout::FormatRange> formats;
    if (string.hasColour) {
        QTextLayout::FormatRange all;
        all.start = 0;
        all.length = _length;
        all.format.setForeground(string.colour);
        formats.append(all);
    }
    for (const auto &range : string.formats) {
        if (range.start < _length) {
            auto cut = range;
            cut.length = std::min(range.length, _length - range.start);
            formats.append(cut);
        }
    }
    _layout->setFormats(formats);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    switch (string.alignment) {
    case 0: option.setAlignment(Qt::AlignRight | Qt::AlignAbsolute); break;
    case 1: option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute); break;
    case 2: option.setAlignment(Qt::AlignHCenter); break;
    default: option.setAlignment(Qt::AlignLeading); break;
    }
    _layout->setTextOption(option);
    // Frames are drawn again and again: keep the shaped glyphs.
    _layout->setCacheEnabled(true);
    const double lineWidth = std::isfinite(width) ? std::max(width, 0.0) : 0.0;
    const double limit = std::isfinite(height) ? height : 0.0;
    // Lines are spaced by the fonts' unrounded line spacing (ascent, descent
    // and leading), as the application measures text, not by the whole
    // pixels QTextLine rounds its height to.
    double spacing = QFontMetricsF(string.font).lineSpacing();
    for (const auto &range : formats) {
        if (range.format.hasProperty(QTextFormat::FontFamilies) ||
            range.format.hasProperty(QTextFormat::FontPointSize) ||
            range.format.hasProperty(QTextFormat::FontPixelSize) || range.format.hasProperty(QTextFormat::FontWeight)) {
            spacing = std::max(spacing, QFontMetricsF(range.format.font().resolve(string.font)).lineSpacing());
        }
    }
    double y = 0;
    double widest = 0;
    _layout->beginLayout();
    while (true) {
        QTextLine line = _layout->createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(lineWidth);
        if (y + spacing > limit + 1e-6) {
            break;
        }
        line.setPosition(QPointF(0, y));
        y += spacing;
        widest = std::max(widest, line.naturalTextWidth());
        _fittedLength = line.textStart() + line.textLength();
        ++_lines;
    }
    _layout->endLayout();
    if (_length == 0) {
        _fittedLength = 0;
    }
    _suggested = zkc::Size(std::ceil(widest * 64) / 64, y);
}

void TextFrame::draw(QPainter &painter, const zkc::Point &topLeft) const
{
    painter.save();
    painter.translate(topLeft.x, topLeft.y);
    painter.scale(1, -1);
    for (int i = 0; i < _lines; ++i) {
        _layout->lineAt(i).draw(&painter, QPointF(0, 0));
    }
    painter.restore();
}

} // namespace pf
