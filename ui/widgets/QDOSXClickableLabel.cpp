#include "ui/widgets/QDOSXClickableLabel.h"

#include <QAccessible>
#include <QMouseEvent>

#include <algorithm>

#include "ui/widgets/QDOSXLabel.h"

QDOSXClickableLabel::QDOSXClickableLabel(const pf::Rect &frame, QWidget *parent) : QDOSXLabel(frame, parent)
{
    setAccessibilityRole(QAccessible::Button);
}

void QDOSXClickableLabel::viewMouseDown(const pf::Point &, QMouseEvent *event)
{
    if (_clickHandler) {
        auto handler = _clickHandler;
        handler(event);
    }
    // The click goes on to the enclosing views as well.
    event->ignore();
}

bool QDOSXClickableLabel::accessibilityPerformPress()
{
    if (!_clickHandler) {
        return false;
    }
    auto handler = _clickHandler;
    handler(nullptr);
    return true;
}
