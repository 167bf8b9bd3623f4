#include "ui/cloud/CloudIcons.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>

#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "ui/platform/Graphics.h"

namespace cloudicons {

namespace {

// A padlock in the palette's text colour: the body, and the shackle closed
// or swung open.
QIcon drawnCloudLock(bool open)
{
    QIcon icon;
    for (int size : {16, 22, 32, 44}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor colour = QApplication::palette().color(QPalette::WindowText);
        double unit = size / 16.0;
        QPen pen(colour, 1.6 * unit);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        QRectF shackle(4.5 * unit, 1.5 * unit, 7 * unit, 8 * unit);
        if (open) {
            shackle.translate(3 * unit, -0.5 * unit);
        }
        QPainterPath path;
        path.moveTo(shackle.left(), shackle.bottom());
        path.lineTo(shackle.left(), shackle.top() + shackle.width() / 2);
        path.arcTo(QRectF(shackle.left(), shackle.top(), shackle.width(), shackle.width()), 180, -180);
        path.lineTo(shackle.right(), open ? shackle.top() + shackle.width() : shackle.bottom());
        painter.drawPath(path);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawRoundedRect(QRectF(3 * unit, 7.5 * unit, 10 * unit, 7.5 * unit), 1.5 * unit, 1.5 * unit);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

QIcon iconOf(const std::shared_ptr<qd::Image> &image)
{
    auto platform = image ? image->platformImage() : nullptr;
    if (!platform) {
        return QIcon();
    }
    return QIcon(QPixmap::fromImage(pf::qImageFromPlatformImage(platform)));
}

QIcon lockIcon(bool open)
{
    QIcon themed = QIcon::fromTheme(open ? QStringLiteral("object-unlocked") : QStringLiteral("object-locked"));
    return themed.isNull() ? drawnCloudLock(open) : themed;
}

QIcon settingsIcon()
{
    QIcon themed = QIcon::fromTheme(QStringLiteral("preferences-system"));
    if (!themed.isNull()) {
        return themed;
    }
    return iconOf(qd::ImageCache::shared()->structureMarkerSettings());
}

QIcon deleteIcon()
{
    QIcon themed = QIcon::fromTheme(QStringLiteral("edit-delete"));
    if (!themed.isNull()) {
        return themed;
    }
    return iconOf(qd::ImageCache::shared()->connectProjectDelete());
}

} // namespace cloudicons
