#include "ui/sidebar/SidebarRowImages.h"

#include <QIcon>
#include <QImage>
#include <QMimeDatabase>
#include <QPainter>

#include "ui/platform/Graphics.h"

namespace sidebar {

namespace {

std::shared_ptr<qd::platform::PlatformImage> dot(const QColor &colour)
{
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(colour.darker(130));
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(6, 6, 20, 20));
    painter.end();
    return pf::platformImageFromQImage(image, zkc::Size(12, 12));
}

} // namespace

std::shared_ptr<qd::platform::PlatformImage> tickImage()
{
    static auto image = dot(QColor(52, 199, 89));
    return image;
}

std::shared_ptr<qd::platform::PlatformImage> noStatusImage()
{
    static auto image = dot(QColor(160, 160, 160));
    return image;
}

std::shared_ptr<qd::platform::PlatformImage> fileIcon(const QString &path)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    if (icon.isNull()) {
        icon = pf::standardIcon(pf::StandardImage::Document);
    }
    QImage image = icon.pixmap(32, 32).toImage();
    if (image.isNull()) {
        return noStatusImage();
    }
    return pf::platformImageFromQImage(image, zkc::Size(16, 16));
}

} // namespace sidebar
