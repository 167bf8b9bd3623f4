#include "ui/widgets/QDOSXBorderlessWindow.h"

#include <QAccessible>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/QDColour.h"
#include "app/resources/platform/PlatformImage.h"
#include "ui/foundation/QDFoundation.h"
#include "ui/platform/Graphics.h"
#include "ui/widgets/QDOSXLabelWithIcon.h"

QDOSXBorderlessWindow::QDOSXBorderlessWindow(QWidget *parent)
    : QDOSXUtilityWindow(parent, Qt::FramelessWindowHint)
{
    commonBorderlessInit();
}

void QDOSXBorderlessWindow::commonBorderlessInit()
{
    // The desktop's control background: white in a light palette.
    _backgroundColour = qd::InterfaceStyle::shared()->controlBackgroundColour();
    if (!_backgroundColour) {
        _backgroundColour = qd::QDColour::withWhite(1, 1);
    }
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

void QDOSXBorderlessWindow::setBackingView(pf::View *view)
{
    if (_closeButton) {
        delete _closeButton.data();
    }
    _backingView = view;
    if (!view) {
        update();
        return;
    }
    if (view->parentWidget() != this) {
        view->setParent(this);
    }
    view->setFrame(pf::Rect(0, 0, width(), height()));
    view->show();

    std::shared_ptr<qd::platform::PlatformImage> icon;
    if (auto image = qd::ImageCache::shared()->closeWindow()) {
        icon = image->platformImage();
    }
    const pf::Size iconSize = icon ? icon->size() : pf::Size(12, 12);
    auto *button = new QDOSXLabelWithIcon(pf::Rect(10, view->frame().size.height - 22, iconSize.width, iconSize.height),
                                          QString(), icon);
    button->setTarget(this);
    button->setAction("performClose:");
    button->setAutoresizingMask(pf::ViewMaxXMargin | pf::ViewMinYMargin);
    button->setAccessibilityRole(QAccessible::Button);
    button->setAccessibilityLabel(tr("Close"));
    view->addSubview(button);
    _closeButton = button;
    update();
}

void QDOSXBorderlessWindow::performClose()
{
    emit windowWillClose(QDUtils::dummyMarqelNotificationName());
    close();
}

void QDOSXBorderlessWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(outline, pf::qColorFromColour(_backgroundColour));
}

void QDOSXBorderlessWindow::resizeEvent(QResizeEvent *event)
{
    QDOSXUtilityWindow::resizeEvent(event);
    if (_backingView) {
        _backingView->setFrame(pf::Rect(0, 0, width(), height()));
    }
}

void QDOSXBorderlessWindow::mousePressEvent(QMouseEvent *event)
{
    // Dragging the background moves the window.
    if (event->button() == Qt::LeftButton && windowHandle()) {
        windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    QDOSXUtilityWindow::mousePressEvent(event);
}
