#include "ui/widgets/table/QDOSXTableRowView.h"

#include <QPainter>

#include <algorithm>
#include <iterator>

#include "ui/platform/Graphics.h"

void QDOSXTableRowView::drawSelectionInRect(QPainter &painter, const QRect &rect)
{
    painter.save();
    painter.fillRect(rect, QColor(0, 128, 255));
    painter.restore();
}
