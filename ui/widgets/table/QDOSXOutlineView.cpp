#include "ui/widgets/table/QDOSXOutlineView.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <iterator>

#include "app/resources/QDColour.h"
#include "ui/platform/Graphics.h"
#include "ui/widgets/QDOSXFilterField.h"
#include "ui/widgets/table/QDOSXOutlineAccessible.h"

QDOSXOutlineView::QDOSXOutlineView(QDOSXTableView *table, double minimumIndent)
    : QTreeView(), _table(table), _minimumIndent(minimumIndent)
{
    setHeaderHidden(true);
    setIndentation(10);
    setUniformRowHeights(false);
    setExpandsOnDoubleClick(false);
    setFrameShape(QFrame::NoFrame);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDropIndicatorShown(false);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
    setAllColumnsShowFocus(true);
    // Hover buttons of cells follow the pointer.
    viewport()->setMouseTracking(true);
    QDOSXOutlineAccessible::install();
}

QDOSXTableRowPtr QDOSXOutlineView::rowForIndex(const QModelIndex &index) const
{
    return _table->model()->rowAt(index);
}

QRectF QDOSXOutlineView::adjustedFrameOfCellWithFrame(const QRectF &frame) const
{
    double d = maximumIndentAdjustment();
    if (frame.x() - d < _minimumIndent) {
        d = std::max(frame.x() - _minimumIndent, 0.0);
    }
    return QRectF(frame.x() - d, frame.y(), frame.width() + d, frame.height());
}

QRect QDOSXOutlineView::frameOfCellAtColumn(const QModelIndex &index, const QRect &platformFrame) const
{
    auto row = rowForIndex(index);
    if (!row || index.column() != 0) {
        return platformFrame;
    }
    // The frame is in viewport pixels; the shift is measured from the
    // viewport's left edge (the outline's origin when not scrolled sideways).
    auto adjusted = [&] { return adjustedFrameOfCellWithFrame(QRectF(platformFrame)).toAlignedRect(); };
    if (!row->collapsable()) {
        return adjusted();
    }
    if (row->expandable()) {
        return platformFrame;
    }
    return index.parent().isValid() ? platformFrame : adjusted();
}

void QDOSXOutlineView::keyPressEvent(QKeyEvent *event)
{
    ++_stamp;
    if (_table->keyDown(event->key(), event->modifiers())) {
        event->accept();
        return;
    }
    // With nothing selected, the first arrow up or down selects the row the
    // cursor is on (the first row at first) rather than the one after it.
    if ((event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) && event->modifiers() == Qt::NoModifier &&
        selectionModel() && !selectionModel()->hasSelection()) {
        QModelIndex start = currentIndex().isValid() ? currentIndex() : model()->index(0, 0);
        if (start.isValid()) {
            selectionModel()->setCurrentIndex(start.siblingAtColumn(0),
                                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            event->accept();
            return;
        }
    }
    QTreeView::keyPressEvent(event);
}

QDOSXTableCellView *QDOSXOutlineView::laidOutCellView(const QModelIndex &index, QRect *frame) const
{
    auto row = index.isValid() ? _table->model()->rowAt(index) : nullptr;
    auto cell = index.isValid() ? _table->model()->cellAt(index) : nullptr;
    QDOSXTableCellView *view = row && cell ? _table->cellViewFor(row, cell) : nullptr;
    if (!view) {
        return nullptr;
    }
    const QRect at = frameOfCellAtColumn(index, visualRect(index));
    if (at.isValid() && (view->frame().size.width != at.width() || view->frame().size.height != at.height())) {
        view->setFrame(pf::Rect(0, 0, at.width(), at.height()));
    }
    if (frame) {
        *frame = at;
    }
    return view;
}

bool QDOSXOutlineView::cellButtonAt(const QPoint &point, QDOSXTableCellButton *button) const
{
    QRect frame;
    const QModelIndex index = indexAt(point);
    QDOSXTableCellView *view = laidOutCellView(index, &frame);
    if (!view) {
        return false;
    }
    for (const auto &candidate : view->cellButtons()) {
        if (candidate.byPointer && candidate.rect.contains(point - frame.topLeft())) {
            *button = candidate;
            return true;
        }
    }
    return false;
}

void QDOSXOutlineView::setHoveredIndex(const QModelIndex &index)
{
    const QModelIndex now = index.isValid() ? index.siblingAtColumn(0) : QModelIndex();
    if (now == _hovered) {
        return;
    }
    const QModelIndex was = _hovered;
    for (int column = 0; was.isValid() && column < model()->columnCount(was.parent()); ++column) {
        if (QDOSXTableCellView *view = laidOutCellView(was.siblingAtColumn(column), nullptr)) {
            view->mouseExited();
        }
    }
    if (was.isValid()) {
        viewport()->update(visualRect(was).adjusted(-viewport()->width(), 0, viewport()->width(), 0));
    }
    _hovered = now;
    for (int column = 0; now.isValid() && column < model()->columnCount(now.parent()); ++column) {
        if (QDOSXTableCellView *view = laidOutCellView(now.siblingAtColumn(column), nullptr)) {
            view->mouseEntered();
        }
    }
    if (now.isValid()) {
        viewport()->update(visualRect(now).adjusted(-viewport()->width(), 0, viewport()->width(), 0));
    }
}

void QDOSXOutlineView::mouseMoveEvent(QMouseEvent *event)
{
    setHoveredIndex(indexAt(event->position().toPoint()));
    QTreeView::mouseMoveEvent(event);
}

bool QDOSXOutlineView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Leave) {
        setHoveredIndex(QModelIndex());
    }
    return QTreeView::viewportEvent(event);
}

bool QDOSXOutlineView::takeCellButtonPress(QMouseEvent *event)
{
    QDOSXTableCellButton button;
    if (event->button() != Qt::LeftButton || !cellButtonAt(event->position().toPoint(), &button)) {
        return false;
    }
    _pressedButton = button.name;
    _pressedButtonIndex = indexAt(event->position().toPoint());
    event->accept();
    return true;
}

void QDOSXOutlineView::mousePressEvent(QMouseEvent *event)
{
    // A button drawn in the cell takes the click; the row stays as it is.
    if (takeCellButtonPress(event)) {
        return;
    }
    ++_stamp;
    _inMouse = true;
    QTreeView::mousePressEvent(event);
}

void QDOSXOutlineView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second click of a quick pair presses the button again.
    if (takeCellButtonPress(event)) {
        return;
    }
    QTreeView::mouseDoubleClickEvent(event);
}

void QDOSXOutlineView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!_pressedButton.isEmpty()) {
        QDOSXTableCellButton button;
        const bool same = cellButtonAt(event->position().toPoint(), &button) && button.name == _pressedButton &&
                          indexAt(event->position().toPoint()) == _pressedButtonIndex;
        _pressedButton.clear();
        _pressedButtonIndex = QPersistentModelIndex();
        if (same && button.press) {
            // After the event: the press may open a menu.
            QRect frame;
            laidOutCellView(indexAt(event->position().toPoint()), &frame);
            const QRect onScreen = button.rect.translated(viewport()->mapToGlobal(frame.topLeft()));
            QMetaObject::invokeMethod(
                this, [press = button.press, onScreen] { press(onScreen); }, Qt::QueuedConnection);
        }
        event->accept();
        return;
    }
    QTreeView::mouseReleaseEvent(event);
    _inMouse = false;
}

std::pair<QModelIndex, long> QDOSXOutlineView::dropTargetAt(const QPoint &point) const
{
    const QModelIndex hit = indexAt(point);
    if (!hit.isValid()) {
        return {QModelIndex(), kQDOSXTableDropOnItemIndex};
    }
    const QModelIndex index = hit.siblingAtColumn(0);
    const QRect rect = visualRect(index);
    const int margin = std::clamp(rect.height() / 4, 2, 12);
    if (point.y() < rect.top() + margin) {
        return {index.parent(), index.row()};
    }
    if (point.y() > rect.bottom() - margin && !(isExpanded(index) && model()->rowCount(index) > 0)) {
        return {index.parent(), index.row() + 1};
    }
    return {index, kQDOSXTableDropOnItemIndex};
}

void QDOSXOutlineView::startDrag(Qt::DropActions supportedActions)
{
    QModelIndexList indexes;
    for (const QModelIndex &index : selectionModel()->selectedRows(0)) {
        if (model()->flags(index) & Qt::ItemIsDragEnabled) {
            indexes.append(index);
        }
    }
    if (indexes.isEmpty()) {
        return;
    }
    QMimeData *data = model()->mimeData(indexes);
    if (!data) {
        return;
    }
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    QRect area;
    for (const QModelIndex &index : indexes) {
        area |= visualRect(index);
    }
    area &= viewport()->rect();
    if (!area.isEmpty()) {
        QPixmap picture = viewport()->grab(area);
        drag->setPixmap(picture);
        drag->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - area.topLeft());
    }
    drag->exec(supportedActions, Qt::CopyAction);
    _table->draggingSessionEnded();
}

void QDOSXOutlineView::dragEnterEvent(QDragEnterEvent *event)
{
    const QStringList types = _table->registeredDragTypes();
    for (const QString &format : event->mimeData()->formats()) {
        if (types.contains(format)) {
            event->accept();
            dragMoveEvent(event);
            return;
        }
    }
    event->ignore();
}

void QDOSXOutlineView::dragMoveEvent(QDragMoveEvent *event)
{
    const QPoint point = event->position().toPoint();
    const auto [target, child] = dropTargetAt(point);
    const Qt::DropActions allowed = _table->validateDrop(event->mimeData(), _table->convertItemToRow(target), child);
    const QRect old = _dropIndicator;
    if (allowed == Qt::IgnoreAction) {
        _dropIndicator = QRect();
        event->ignore();
    } else {
        if (allowed & event->proposedAction()) {
            event->acceptProposedAction();
        } else {
            event->setDropAction(Qt::CopyAction);
            event->accept();
        }
        if (child == kQDOSXTableDropOnItemIndex) {
            _dropIndicator = target.isValid() ? visualRect(target) : viewport()->rect();
        } else {
            const QModelIndex at = model()->index(int(child), 0, target);
            const int y = at.isValid() ? visualRect(at).top() : visualRect(indexAt(point)).bottom() + 1;
            _dropIndicator = QRect(0, y - 1, viewport()->width(), 2);
        }
    }
    if (old != _dropIndicator) {
        viewport()->update();
    }
}

void QDOSXOutlineView::dragLeaveEvent(QDragLeaveEvent *event)
{
    _dropIndicator = QRect();
    viewport()->update();
    event->accept();
}

void QDOSXOutlineView::dropEvent(QDropEvent *event)
{
    _dropIndicator = QRect();
    viewport()->update();
    const auto [target, child] = dropTargetAt(event->position().toPoint());
    _table->acceptDrop(event->mimeData(), _table->convertItemToRow(target), child);
    // The drop is taken by the handlers alone: the source is never told to
    // remove anything.
    event->setDropAction(Qt::CopyAction);
    event->ignore();
}

void QDOSXOutlineView::paintEvent(QPaintEvent *event)
{
    QTreeView::paintEvent(event);
    if (!_dropIndicator.isNull()) {
        QPainter painter(viewport());
        const QColor accent = palette().color(QPalette::Highlight);
        if (_dropIndicator.height() <= 2) {
            painter.fillRect(_dropIndicator, accent);
        } else {
            painter.setPen(QPen(accent, 2));
            painter.drawRoundedRect(_dropIndicator.adjusted(1, 1, -1, -1), 3, 3);
        }
    }
}

void QDOSXOutlineView::drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    if (selectionModel() && selectionModel()->isSelected(index)) {
        if (auto rowView = _table->rowViewFor(rowForIndex(index))) {
            rowView->drawSelectionInRect(*painter,
                                         QRect(0, option.rect.y(), viewport()->width(), option.rect.height()));
        }
        // The row view has painted the selection; the style paints none.
        opt.palette.setBrush(QPalette::Highlight, Qt::transparent);
        opt.palette.setBrush(QPalette::Inactive, QPalette::Highlight, Qt::transparent);
    }
    if (opt.state & QStyle::State_HasFocus) {
        opt.state &= ~QStyle::State_HasFocus;
    }
    QTreeView::drawRow(painter, opt, index);
}

void QDOSXOutlineView::drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const
{
    // Rows that cannot be collapsed show no disclosure triangle.
    if (!_table->isRowCollapsable(rowForIndex(index))) {
        return;
    }
    QTreeView::drawBranches(painter, rect, index);
}
