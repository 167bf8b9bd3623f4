#include "ui/widgets/QDDragthroughImageView.h"

#include <QMouseEvent>
#include <QWindow>

#include <cmath>

#include "ui/platform/Graphics.h"
#include "ui/widgets/QDOSXImageView.h"

void QDDragthroughImageView::viewMouseDown(const pf::Point &point, QMouseEvent *event)
{
    QDOSXImageView::viewMouseDown(point, event);
    if (QWindow *handle = window()->windowHandle(); handle && event->button() == Qt::LeftButton) {
        event->accept();
        handle->startSystemMove();
    }
}
