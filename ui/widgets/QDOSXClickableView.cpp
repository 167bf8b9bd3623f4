#include "ui/widgets/QDOSXClickableView.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>

#include <cmath>

#include "ui/platform/Graphics.h"
#include "ui/widgets/QDOSXControl.h"

QDOSXClickableView::QDOSXClickableView(const pf::Rect &frame, QWidget *parent) : QDOSXControl(frame, parent)
{
    setAccessibilityRole(QAccessible::Button);
    setFocusPolicy(Qt::StrongFocus);
}

void QDOSXClickableView::keyPressEvent(QKeyEvent *event)
{
    if (!isActivationKey(event)) {
        QDOSXControl::keyPressEvent(event);
        return;
    }
    event->accept();
    if (auto handler = clickHandler()) {
        handler(event);
    }
}

bool QDOSXClickableView::accessibilityPerformPress()
{
    auto handler = clickHandler();
    if (!handler) {
        return false;
    }
    handler(nullptr);
    return true;
}

void QDOSXClickableView::viewMouseDown(const pf::Point &point, QMouseEvent *event)
{
    QDOSXControl::viewMouseDown(point, event);
    if (clickHandler()) {
        event->accept();
        clickHandler()(event);
    }
}
