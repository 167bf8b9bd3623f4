#include "ui/widgets/table/QDOSXTableCellDelegate.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <iterator>

#include "ui/platform/Graphics.h"
#include "ui/widgets/table/QDOSXOutlineAccessible.h"
#include "ui/widgets/table/QDOSXTableModel.h"

void QDOSXTableCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    auto row = _table->model()->rowAt(index);
    auto cell = _table->model()->cellAt(index);
    if (!row || !cell) {
        return;
    }
    QDOSXTableCellView *view = _table->cellViewFor(row, cell);
    if (!view) {
        return;
    }
    const QRect rect = _table->underlyingOutlineView()->frameOfCellAtColumn(index, option.rect);
    if (rect.width() <= 0 || rect.height() <= 0) {
        return;
    }
    if (view->frame().size.width != rect.width() || view->frame().size.height != rect.height()) {
        view->setFrame(pf::Rect(0, 0, rect.width(), rect.height()));
    }
    view->setBackgroundStyle((option.state & QStyle::State_Selected) ? QDOSXTableBackgroundStyleEmphasized
                                                                     : QDOSXTableBackgroundStyleNormal);
    // The cell is drawn into an image of its own, then onto the row: a
    // widget rendered straight into the painter of another widget's paint
    // event draws nothing on some window systems (X11's backing store among
    // them), while an image is the same everywhere.
    const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QSize pixels = rect.size() * scale;
    if (_cellImage.size() != pixels || _cellImage.devicePixelRatio() != scale) {
        _cellImage = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        _cellImage.setDevicePixelRatio(scale);
    }
    _cellImage.fill(Qt::transparent);
    view->render(&_cellImage, QPoint(), QRegion(), QWidget::DrawChildren);
    painter->drawImage(rect.topLeft(), _cellImage);
}

QSize QDOSXTableCellDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    return index.data(QDOSXTableModel::RowHeightRole).toSize().expandedTo(QSize(0, 1));
}
