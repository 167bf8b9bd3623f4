#include "ui/preferences/QDOSXPreferencesTypesettingPaneSupport.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QThread>

#include "app/resources/Image.h"
#include "ui/platform/Graphics.h"

QColor typesettingPrefsRedColour()
{
    return QColor(0xd7, 0x26, 0x1e);
}

QColor typesettingPrefsOrangeColour()
{
    return QColor(0xe0, 0x7a, 0x10);
}

QPixmap typesettingPrefsPixmap(const std::shared_ptr<qd::Image> &image, const QSize &size)
{
    if (!image) {
        return QPixmap();
    }
    QImage picture = pf::qImageFromPlatformImage(image->platformImage());
    if (picture.isNull()) {
        return QPixmap();
    }
    qreal scale = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QPixmap pixmap = QPixmap::fromImage(picture.scaled(size * scale, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(scale);
    return pixmap;
}

void typesettingPrefsOnMainThread(std::function<void()> work)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        return;
    }
    if (QThread::currentThread() == app->thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}
