#include "ui/widgets/QDOSXClickableImageView.h"

#include <QMouseEvent>

#include <cmath>

#include "ui/platform/Graphics.h"
#include "ui/widgets/QDOSXImageView.h"

void QDOSXClickableImageView::viewMouseDown(const pf::Point &point, QMouseEvent *event)
{
    QDOSXImageView::viewMouseDown(point, event);
    if (_clickHandler) {
        event->accept();
        auto handler = _clickHandler;
        handler(event);
    }
}
