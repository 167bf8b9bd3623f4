#include "ui/widgets/QDOSXSlideshow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QScreen>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "core/platform/qt/QtBridge.h"
#include "app/core/platform/PlatformAppController.h"
#include "app/core/AppController.h"
#include "ui/widgets/QDOSXSlideshowDefaultSlideContainer.h"
#include "ui/widgets/QDOSXSlideshowWindow.h"

QDOSXSlideshow::QDOSXSlideshow(const QString &title, QDOSXSlideshowDefaultSlideContainer *container, QObject *parent)
    : QObject(parent), _window(new QDOSXSlideshowWindow(title, container))
{}

QDOSXSlideshow::~QDOSXSlideshow()
{
    if (_window) {
        _window->closeHandler = nullptr;
        delete _window;
    }
}

void QDOSXSlideshow::show()
{
    if (!_window) {
        return;
    }
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        _window->move(area.center() - QPoint(_window->width() / 2, _window->height() / 2));
    }
    _window->show();
    _window->raise();
    _window->activateWindow();
    _window->setFocus();
}

void QDOSXSlideshow::setCloseHandler(std::function<void()> handler)
{
    if (_window) {
        _window->closeHandler = std::move(handler);
    }
}
