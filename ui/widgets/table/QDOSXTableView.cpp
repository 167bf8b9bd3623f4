#include "ui/widgets/table/QDOSXTableView.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QUrl>

#include <algorithm>
#include <iterator>

#include "app/resources/QDColour.h"
#include "ui/platform/Graphics.h"
#include "ui/widgets/QDOSXFilterField.h"
#include "ui/widgets/table/QDOSXOutlineAccessible.h"

namespace {

constexpr double kDefaultRowHeight = 24;

double heightOfRow(const QDOSXTableRowData &row)
{
    const double height = row.rowHeight().second;
    return height != 0 ? height : kDefaultRowHeight;
}

} // namespace

// Row views.

void QDOSXTableRowView::drawSelectionInRect(QPainter &painter, const QRect &rect)
{
    painter.save();
    painter.fillRect(rect, QColor(0, 128, 255));
    painter.restore();
}

// The model.

struct QDOSXTableModel::Node {
    QDOSXTableRowPtr row;
    // The first cell the row had when it was last shown: a row given a new
    // one is drawn again.
    QDOSXTableCellPtr shownCell;
    Node *parent = nullptr;
    int index = 0;
    std::vector<std::unique_ptr<Node>> children;
    bool loaded = false;
    bool counted = false;
};

QDOSXTableModel::QDOSXTableModel(QDOSXTableView *table) : QAbstractItemModel(table), _table(table)
{
    _root = std::make_unique<Node>();
}

QDOSXTableModel::~QDOSXTableModel() = default;

void QDOSXTableModel::reset()
{
    beginResetModel();
    _root = std::make_unique<Node>();
    _root->row = _table->rootRow();
    _pass = 0;
    endResetModel();
}

QDOSXTableModel::Node *QDOSXTableModel::nodeFor(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<Node *>(index.internalPointer()) : _root.get();
}

std::vector<QDOSXTableRowPtr> QDOSXTableModel::currentChildren(const Node *node) const
{
    if (!node->row) {
        return {};
    }
    if (!_table->isFiltering()) {
        return node->row->childRows();
    }
    // One pass for as long as the rows and the text stay: a row's survival is
    // then worked out once, however many levels ask about it.
    QDOSXTableRowData::FilterPass pass(&_pass);
    return node->row->childRowsSurvivingFilter(_table->currentFilterText());
}

void QDOSXTableModel::ensureLoaded(Node *node) const
{
    if (node->loaded) {
        return;
    }
    node->loaded = true;
    int i = 0;
    for (auto &row : currentChildren(node)) {
        if (!row) {
            continue;
        }
        auto child = std::make_unique<Node>();
        child->row = std::move(row);
        child->shownCell = child->row->primaryCell();
        child->parent = node;
        child->index = i++;
        node->children.push_back(std::move(child));
    }
}

void QDOSXTableModel::loadChildren(const QModelIndex &parent) const
{
    Node *node = nodeFor(parent);
    ensureLoaded(node);
    if (_table->isFiltering() && !node->counted) {
        node->counted = true;
        uint64_t participating = 0;
        for (const auto &child : node->children) {
            participating += child->row->participatesInFilterResultCount() ? 1 : 0;
        }
        _table->addToFilterCount(participating);
    }
}

void QDOSXTableModel::syncChildren(const QModelIndex &parent)
{
    Node *node = nodeFor(parent);
    if (!node->loaded) {
        return;
    }
    struct Changing {
        int &depth;
        explicit Changing(int &depth) : depth(depth) { ++depth; }
        ~Changing() { --depth; }
    } changing(_changingRows);
    auto now = currentChildren(node);
    now.erase(std::remove(now.begin(), now.end(), nullptr), now.end());
    auto &children = node->children;
    bool same = now.size() == children.size();
    for (size_t i = 0; same && i < now.size(); ++i) {
        same = now[i] == children[i]->row;
    }
    if (same) {
        return;
    }
    auto renumber = [&](size_t from) {
        for (size_t i = from; i < children.size(); ++i) {
            children[i]->index = int(i);
        }
    };
    // The rows shown that are still listed stay, with what lies below them
    // (so their selection and expansion stay too): the most of them that
    // keep their order (a longest increasing run of their new places); a
    // row that moved past them goes and comes back.
    std::unordered_map<const QDOSXTableRowData *, long> position;
    position.reserve(now.size());
    for (size_t i = 0; i < now.size(); ++i) {
        position.emplace(now[i].get(), long(i));
    }
    std::vector<long> place(children.size(), -1);
    for (size_t j = 0; j < children.size(); ++j) {
        if (auto found = position.find(children[j]->row.get()); found != position.end()) {
            place[j] = found->second;
        }
    }
    std::vector<size_t> tails;
    std::vector<long> previous(children.size(), -1);
    for (size_t j = 0; j < children.size(); ++j) {
        if (place[j] < 0) {
            continue;
        }
        auto at = std::lower_bound(tails.begin(), tails.end(), place[j],
                                   [&](size_t tail, long value) { return place[tail] < value; });
        if (at != tails.begin()) {
            previous[j] = long(*(at - 1));
        }
        if (at == tails.end()) {
            tails.push_back(j);
        } else {
            *at = j;
        }
    }
    std::vector<char> keep(children.size(), 0);
    for (long j = tails.empty() ? -1 : long(tails.back()); j >= 0; j = previous[size_t(j)]) {
        keep[size_t(j)] = 1;
    }
    // The others go, a run at a time from the end.
    for (long j = long(children.size()) - 1; j >= 0;) {
        if (keep[size_t(j)]) {
            --j;
            continue;
        }
        const long lastGone = j;
        while (j >= 0 && !keep[size_t(j)]) {
            --j;
        }
        beginRemoveRows(parent, int(j + 1), int(lastGone));
        children.erase(children.begin() + (j + 1), children.begin() + (lastGone + 1));
        renumber(size_t(j + 1));
        endRemoveRows();
    }
    // The new rows come in between, a run at a time from the front.
    size_t j = 0;
    for (size_t i = 0; i < now.size();) {
        if (j < children.size() && children[j]->row == now[i]) {
            ++i;
            ++j;
            continue;
        }
        size_t k = i;
        while (k < now.size() && !(j < children.size() && children[j]->row == now[k])) {
            ++k;
        }
        std::vector<std::unique_ptr<Node>> fresh;
        for (size_t n = i; n < k; ++n) {
            auto child = std::make_unique<Node>();
            child->row = now[n];
            child->shownCell = child->row->primaryCell();
            child->parent = node;
            fresh.push_back(std::move(child));
        }
        beginInsertRows(parent, int(j), int(j + fresh.size()) - 1);
        children.insert(children.begin() + long(j), std::make_move_iterator(fresh.begin()),
                        std::make_move_iterator(fresh.end()));
        renumber(j);
        endInsertRows();
        j += k - i;
        i = k;
    }
}

void QDOSXTableModel::syncSubtree(const QModelIndex &top)
{
    // Rows may have changed anywhere below: whether a row survives the
    // filter is worked out again.
    _pass = 0;
    std::vector<Node *> stack{nodeFor(top)};
    while (!stack.empty()) {
        Node *node = stack.back();
        stack.pop_back();
        if (!node->loaded) {
            continue;
        }
        const QModelIndex parent = node == _root.get() ? QModelIndex() : createIndex(node->index, 0, node);
        syncChildren(parent);
        // Rows that stayed but show another cell now are drawn again, a run
        // at a time.
        const int columns = columnCount();
        auto &children = node->children;
        for (size_t i = 0; i < children.size();) {
            if (children[i]->shownCell == children[i]->row->primaryCell()) {
                ++i;
                continue;
            }
            size_t k = i;
            while (k < children.size() && children[k]->shownCell != children[k]->row->primaryCell()) {
                children[k]->shownCell = children[k]->row->primaryCell();
                ++k;
            }
            emit dataChanged(createIndex(int(i), 0, children[i].get()),
                             createIndex(int(k - 1), columns - 1, children[k - 1].get()));
            i = k;
        }
        for (const auto &child : children) {
            if (child->loaded) {
                stack.push_back(child.get());
            }
        }
    }
}

QModelIndex QDOSXTableModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= std::max(_table->columnCount(), 1)) {
        return QModelIndex();
    }
    Node *node = nodeFor(parent);
    ensureLoaded(node);
    if (row >= int(node->children.size())) {
        return QModelIndex();
    }
    return createIndex(row, column, node->children[size_t(row)].get());
}

QModelIndex QDOSXTableModel::parent(const QModelIndex &child) const
{
    if (!child.isValid()) {
        return QModelIndex();
    }
    Node *parent = static_cast<Node *>(child.internalPointer())->parent;
    if (!parent || parent == _root.get()) {
        return QModelIndex();
    }
    return createIndex(parent->index, 0, parent);
}

int QDOSXTableModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() && parent.column() != 0) {
        return 0;
    }
    loadChildren(parent);
    return int(nodeFor(parent)->children.size());
}

int QDOSXTableModel::columnCount(const QModelIndex &) const
{
    return std::max(_table->columnCount(), 1);
}

bool QDOSXTableModel::hasChildren(const QModelIndex &parent) const
{
    if (parent.isValid() && parent.column() != 0) {
        return false;
    }
    Node *node = nodeFor(parent);
    if (node->row && node->row->isGroup()) {
        return true;
    }
    ensureLoaded(node);
    return !node->children.empty();
}

QDOSXTableRowPtr QDOSXTableModel::rowAt(const QModelIndex &index) const
{
    return index.isValid() ? nodeFor(index)->row : nullptr;
}

QDOSXTableCellPtr QDOSXTableModel::cellAt(const QModelIndex &index) const
{
    auto row = rowAt(index);
    if (!row) {
        return nullptr;
    }
    // A row with fewer cells than the table has columns shows nothing in the
    // columns it has no cell for.
    const auto &cells = row->cells();
    return index.column() < int(cells.size()) ? cells[size_t(index.column())] : nullptr;
}

QModelIndex QDOSXTableModel::indexOfRow(const QDOSXTableRowData *row) const
{
    // Loading children on the way (loading counts nothing: only the view's
    // questions do).
    std::vector<Node *> stack{_root.get()};
    while (!stack.empty()) {
        Node *node = stack.back();
        stack.pop_back();
        ensureLoaded(node);
        for (const auto &child : node->children) {
            if (child->row.get() == row) {
                return createIndex(child->index, 0, child.get());
            }
        }
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) {
            stack.push_back(it->get());
        }
    }
    return QModelIndex();
}

QVariant QDOSXTableModel::data(const QModelIndex &index, int role) const
{
    auto row = rowAt(index);
    if (!row) {
        return QVariant();
    }
    switch (role) {
    case Qt::DisplayRole: {
        auto cell = cellAt(index);
        return cell ? cell->title() : QString();
    }
    case Qt::AccessibleTextRole: {
        auto cell = cellAt(index);
        return cell ? cell->accessibleText() : QString();
    }
    case Qt::SizeHintRole:
    case RowHeightRole:
        return QSize(-1, int(std::lround(heightOfRow(*row))));
    default:
        return QVariant();
    }
}

Qt::ItemFlags QDOSXTableModel::flags(const QModelIndex &index) const
{
    auto row = rowAt(index);
    if (!row) {
        return Qt::ItemIsDropEnabled;
    }
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsDropEnabled;
    if (row->selectable()) {
        flags |= Qt::ItemIsSelectable;
    }
    if (row->dragDropType() != 0) {
        flags |= Qt::ItemIsDragEnabled;
    }
    return flags;
}

QStringList QDOSXTableModel::mimeTypes() const
{
    return _table->registeredDragTypes();
}

QMimeData *QDOSXTableModel::mimeData(const QModelIndexList &indexes) const
{
    std::vector<QDOSXTableRowPtr> rows;
    for (const QModelIndex &index : indexes) {
        if (index.column() != 0) {
            continue;
        }
        if (auto row = rowAt(index)) {
            rows.push_back(row);
        }
    }
    return _table->writeItems(rows);
}

// The delegate.

void QDOSXTableCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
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

// The outline view.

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
            rowView->drawSelectionInRect(*painter, QRect(0, option.rect.y(), viewport()->width(), option.rect.height()));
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

// The table.

QDOSXTableView::QDOSXTableView(const pf::Rect &frame, std::shared_ptr<QDOSXTableDisplayParameters> parameters,
                               QDOSXUtilityBar *utilityBar, QWidget *parent)
    : QDOSXView(frame, parent),
      _parameters(parameters ? std::move(parameters) : std::make_shared<QDOSXTableDisplayParameters>())
{
    _backing = new QDOSXView(bounds());
    if (!_parameters->isTransparent()) {
        _backing->setBackgroundColour(_parameters->backgroundColour());
    }
    _backing->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
    addSubview(_backing);
    setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);

    _utilityBar = utilityBar;
    if (utilityBar) {
        utilityBar->setAutoresizingMask(pf::ViewWidthSizable);
        if (QDOSXFilterField *field = utilityBar->filterField()) {
            _currentFilterText = QString(QLatin1String(""));
            QPointer<QDOSXTableView> weak(this);
            field->setTextChangeHandler([weak](const QString &text) {
                if (weak) {
                    weak->filterTextChanged(text);
                }
            });
        }
    }

    _scrollView = new QDOSXView(pf::Rect(0, 0, 10, 10));
    _scrollView->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
    _model = new QDOSXTableModel(this);
    _outlineView = new QDOSXOutlineView(this);
    _outlineView->setModel(_model);
    _delegate = new QDOSXTableCellDelegate(this);
    _delegate->setParent(_outlineView);
    _outlineView->setItemDelegate(_delegate);
    _outlineView->setIndentation(int(std::lround(_parameters->indentationPerLevel())));
    _outlineView->setAlternatingRowColors(_parameters->usesAlternatingRowBackgroundColors());
    _outlineView->setSelectionMode(_parameters->allowsMultipleSelection() ? QAbstractItemView::ExtendedSelection
                                                                          : QAbstractItemView::SingleSelection);
    _outlineView->header()->setStretchLastSection(true);
    _outlineView->header()->setSectionResizeMode(QHeaderView::Stretch);
    _scrollView->addFillingWidget(_outlineView);
    _scrollView->setFocusProxy(_outlineView);
    setFocusProxy(_outlineView);

    connect(_outlineView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { onSelectionChanged(); });
    connect(_outlineView, &QTreeView::clicked, this, [this] { handleSingleClick(); });
    connect(_outlineView, &QTreeView::doubleClicked, this, [this] { handleDoubleClick(); });
    connect(_outlineView, &QTreeView::expanded, this, [this](const QModelIndex &index) { onExpanded(index); });
    connect(_outlineView, &QTreeView::collapsed, this, [this](const QModelIndex &index) { onCollapsed(index); });
    connect(_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { forgetViews(); });

    _rootTessellation = new QDOSXTessellation(_backing->bounds(), QDOSXTessellationOrientationVertical);
    _rootTessellation->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
    _backing->addSubview(_rootTessellation);
    auto scrollTile = std::make_shared<QDOSXTile>(pf::Size(0, 100), pf::EdgeInsets(), _scrollView);
    _rootTessellation->setHeadTiles({scrollTile});
    _rootTessellation->designateTileAsMainTile(scrollTile, pf::Size(0, 100));
    if (utilityBar) {
        _rootTessellation->setTailTiles(
            {std::make_shared<QDOSXTile>(pf::Size(0, utilityBar->barHeight()), pf::EdgeInsets(), utilityBar)});
    }
    _rootTessellation->retile();
}

QDOSXTableView::~QDOSXTableView()
{
    // The views and the model go before the rows they show.
    _outlineView->setModel(nullptr);
    forgetViews();
}

QDOSXView *QDOSXTableView::backingView() const
{
    return _parameters->isTransparent() ? nullptr : _backing;
}

void QDOSXTableView::setRootRow(const QDOSXTableRowPtr &row)
{
    _rootRow = row;
    configure();
    _currentFilterResultsCount = 0;
    _model->reset();
}

void QDOSXTableView::configure()
{
    updateColumns();
}

QString QDOSXTableView::columnIdentifier(int column)
{
    return QStringLiteral("%1.QDOSXTableViewColumn.%2").arg(QLatin1String(kQDOSXTableIdentifierPrefix)).arg(column);
}

void QDOSXTableView::updateColumns()
{
    size_t n = 0;
    if (_rootRow) {
        std::vector<const QDOSXTableRowData *> stack{_rootRow.get()};
        while (!stack.empty()) {
            const QDOSXTableRowData *row = stack.back();
            stack.pop_back();
            n = std::max(n, row->cells().size());
            for (const auto &child : row->childRows()) {
                if (child) {
                    stack.push_back(child.get());
                }
            }
        }
    }
    if (int(n) != _columnCount) {
        _model->layoutAboutToBeChanged();
        _columnCount = int(n);
        _model->reset();
        _model->layoutChanged();
    }
}

void QDOSXTableView::walkRows(const std::function<bool(const QModelIndex &)> &visit) const
{
    std::vector<QModelIndex> stack{QModelIndex()};
    while (!stack.empty()) {
        const QModelIndex parent = stack.back();
        stack.pop_back();
        const int count = _model->rowCount(parent);
        for (int i = 0; i < count; ++i) {
            const QModelIndex index = _model->index(i, 0, parent);
            if (visit(index)) {
                stack.push_back(index);
            }
        }
    }
}

std::vector<QDOSXTableRowPtr> QDOSXTableView::expandedRows() const
{
    std::vector<QDOSXTableRowPtr> rows;
    walkRows([&](const QModelIndex &index) {
        if (!_outlineView->isExpanded(index)) {
            return false;
        }
        rows.push_back(_model->rowAt(index));
        return true;
    });
    return rows;
}

void QDOSXTableView::reexpand(const std::vector<QDOSXTableRowPtr> &rows)
{
    if (rows.empty()) {
        return;
    }
    std::unordered_map<const QDOSXTableRowData *, bool> wanted;
    for (const auto &row : rows) {
        wanted[row.get()] = true;
    }
    QSignalBlocker block(_outlineView);
    walkRows([&](const QModelIndex &index) {
        if (!wanted.count(_model->rowAt(index).get())) {
            return false;
        }
        _outlineView->expand(index);
        return true;
    });
}

void QDOSXTableView::reloadData()
{
    const auto expanded = expandedRows();
    const auto selected = selectedRows();
    const QPoint scroll(_outlineView->horizontalScrollBar()->value(), _outlineView->verticalScrollBar()->value());
    // The rows are counted afresh: a reload under the same text counts each
    // surviving row once, as the first load did.
    _currentFilterResultsCount = 0;
    _model->reset();
    if (isFiltering()) {
        _model->loadChildren(QModelIndex());
    }
    reexpand(expanded);
    reselect(selected);
    _outlineView->horizontalScrollBar()->setValue(scroll.x());
    _outlineView->verticalScrollBar()->setValue(scroll.y());
}

void QDOSXTableView::expandRow(const QDOSXTableRowPtr &row, bool recursively)
{
    if (!row) {
        return;
    }
    if (row == _rootRow) {
        if (recursively) {
            expandEverything();
        } else {
            const int count = _model->rowCount();
            for (int i = 0; i < count; ++i) {
                _outlineView->expand(_model->index(i, 0));
            }
        }
        return;
    }
    const QModelIndex index = _model->indexOfRow(row.get());
    if (!index.isValid()) {
        return;
    }
    if (recursively) {
        _outlineView->expandRecursively(index);
    } else {
        _outlineView->expand(index);
    }
}

void QDOSXTableView::reloadRow(const QDOSXTableRowPtr &row, bool recursively)
{
    if (!row || row == _rootRow) {
        reloadData();
        return;
    }
    const QModelIndex index = _model->indexOfRow(row.get());
    if (!index.isValid()) {
        return;
    }
    forgetViews();
    _model->syncChildren(index);
    if (recursively) {
        std::vector<QModelIndex> stack{index};
        while (!stack.empty()) {
            const QModelIndex parent = stack.back();
            stack.pop_back();
            _model->syncChildren(parent);
            const int count = _model->rowCount(parent);
            for (int i = 0; i < count; ++i) {
                stack.push_back(_model->index(i, 0, parent));
            }
        }
    }
    emit _model->dataChanged(index, index.siblingAtColumn(_model->columnCount() - 1));
}

void QDOSXTableView::updateRow(const QDOSXTableRowPtr &row)
{
    QModelIndex index;
    if (row && row != _rootRow) {
        index = _model->indexOfRow(row.get());
        if (!index.isValid()) {
            return;
        }
    }
    _model->syncSubtree(index);
    _outlineView->viewport()->update();
}

QDOSXTableRowPtr QDOSXTableView::convertItemToRow(const QModelIndex &index) const
{
    return index.isValid() ? _model->rowAt(index) : _rootRow;
}

void QDOSXTableView::setCellViewGenerator(CellViewGenerator generator)
{
    _cellViewGenerator = std::move(generator);
    forgetViews();
    _outlineView->viewport()->update();
}

void QDOSXTableView::forgetViews()
{
    _cellViews.clear();
    _rowViews.clear();
}

QDOSXTableCellView *QDOSXTableView::cellViewFor(const QDOSXTableRowPtr &row, const QDOSXTableCellPtr &cell)
{
    auto found = _cellViews.find(cell.get());
    if (found != _cellViews.end() && found->second.cell.lock() == cell) {
        return found->second.view.get();
    }
    // Views are kept for the cells drawn lately; many more than a screenful
    // means the rows scrolled a long way, and the old ones go.
    if (_cellViews.size() > 2000) {
        _cellViews.clear();
    }
    QDOSXTableCellView *view = nullptr;
    if (_cellViewGenerator) {
        view = _cellViewGenerator(row, cell);
    }
    if (!view) {
        view = new QDOSXTableDetailCellView(
            pf::Rect(), std::make_shared<QDOSXTableDetailCellData>(cell->title(), QString(QLatin1String("")), cell->icon()));
    }
    view->setObjectValue(cell);
    CachedView &entry = _cellViews[cell.get()];
    entry.cell = cell;
    entry.view.reset(view);
    return view;
}

std::shared_ptr<QDOSXTableRowView> QDOSXTableView::rowViewFor(const QDOSXTableRowPtr &row)
{
    if (!row) {
        return nullptr;
    }
    auto found = _rowViews.find(row.get());
    if (found != _rowViews.end() && found->second->data() == row) {
        return found->second;
    }
    std::shared_ptr<QDOSXTableRowView> view = _rowViewGenerator ? _rowViewGenerator(row) : nullptr;
    if (!view) {
        view = std::make_shared<QDOSXTableRowView>(row);
    }
    _rowViews[row.get()] = view;
    return view;
}

// Filtering.

void QDOSXTableView::addToFilterCount(uint64_t count)
{
    _currentFilterResultsCount += count;
    if (_utilityBar) {
        if (QDOSXFilterField *field = _utilityBar->filterField()) {
            field->updateFilterResultCount(_currentFilterResultsCount);
        }
    }
}

void QDOSXTableView::filterTextChanged(const QString &text)
{
    if (text == _currentFilterText && text.isNull() == _currentFilterText.isNull()) {
        return;
    }
    _currentFilterText = text;
    _currentFilterResultsCount = 0;
    const auto selected = selectedRows();
    _model->reset();
    expandEverything();
    reselect(selected);
}

void QDOSXTableView::reselect(const std::vector<QDOSXTableRowPtr> &rows)
{
    // The rows that are still shown stay selected, without a click.
    QSignalBlocker block(_outlineView->selectionModel());
    for (const auto &row : rows) {
        const QModelIndex index = _model->indexOfRow(row.get());
        if (index.isValid()) {
            _outlineView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::Select |
                                                                       QItemSelectionModel::Rows);
        }
    }
    _outlineView->viewport()->update();
}

void QDOSXTableView::expandEverything()
{
    // Every expandable row is announced to the handlers, depth first in the
    // order the rows are shown, then the view opens them all at once.
    _model->loadChildren(QModelIndex());
    std::vector<QModelIndex> stack;
    auto pushChildren = [&](const QModelIndex &parent) {
        for (int i = _model->rowCount(parent) - 1; i >= 0; --i) {
            stack.push_back(_model->index(i, 0, parent));
        }
    };
    pushChildren(QModelIndex());
    while (!stack.empty()) {
        const QModelIndex index = stack.back();
        stack.pop_back();
        if (!_model->hasChildren(index)) {
            continue;
        }
        auto row = _model->rowAt(index);
        if (_groupRowExpansionHandler) {
            _groupRowExpansionHandler(row);
            _model->syncChildren(index);
        }
        _model->loadChildren(index);
        if (_rowExpansionStatusChangeHandler) {
            _rowExpansionStatusChangeHandler(row, true);
        }
        pushChildren(index);
    }
    {
        QSignalBlocker block(_outlineView);
        _outlineView->expandAll();
    }
}

void QDOSXTableView::onExpanded(const QModelIndex &index)
{
    auto row = _model->rowAt(index);
    if (!row) {
        return;
    }
    if (_groupRowExpansionHandler) {
        _groupRowExpansionHandler(row);
        _model->syncChildren(index);
    }
    if (_rowExpansionStatusChangeHandler) {
        _rowExpansionStatusChangeHandler(row, true);
    }
}

void QDOSXTableView::onCollapsed(const QModelIndex &index)
{
    auto row = _model->rowAt(index);
    if (!row) {
        return;
    }
    if (!row->collapsable()) {
        QSignalBlocker block(_outlineView);
        _outlineView->expand(index);
        return;
    }
    if (_rowExpansionStatusChangeHandler) {
        _rowExpansionStatusChangeHandler(row, false);
    }
}

// Selection.

QDOSXTableRowPtr QDOSXTableView::selectedRow() const
{
    const QModelIndex current = _outlineView->currentIndex().siblingAtColumn(0);
    if (current.isValid() && _outlineView->selectionModel()->isRowSelected(current.row(), current.parent())) {
        return _model->rowAt(current);
    }
    const auto rows = selectedRows();
    return rows.empty() ? nullptr : rows.front();
}

std::vector<QDOSXTableRowPtr> QDOSXTableView::selectedRows() const
{
    std::vector<QDOSXTableRowPtr> rows;
    // In the order the rows are shown.
    QModelIndex index = _model->index(0, 0);
    auto *selection = _outlineView->selectionModel();
    if (!selection->hasSelection()) {
        return rows;
    }
    while (index.isValid()) {
        if (selection->isSelected(index)) {
            rows.push_back(_model->rowAt(index));
        }
        index = _outlineView->indexBelow(index);
    }
    return rows;
}

long QDOSXTableView::indexOfRowItem(const QDOSXTableRowPtr &row) const
{
    long i = 0;
    for (QModelIndex index = _model->index(0, 0); index.isValid(); index = _outlineView->indexBelow(index), ++i) {
        if (_model->rowAt(index) == row) {
            return i;
        }
    }
    return -1;
}

long QDOSXTableView::indexOfSelectedRow() const
{
    auto row = selectedRow();
    return row ? indexOfRowItem(row) : -1;
}

void QDOSXTableView::selectIndex(const QModelIndex &index)
{
    if (index.isValid()) {
        _outlineView->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
}

void QDOSXTableView::selectRow(const QDOSXTableRowPtr &row)
{
    selectIndex(row ? _model->indexOfRow(row.get()) : QModelIndex());
}

void QDOSXTableView::selectNextRow()
{
    auto row = selectedRow();
    selectIndex(row ? _outlineView->indexBelow(_model->indexOfRow(row.get())) : _model->index(0, 0));
}

void QDOSXTableView::selectPreviousRow()
{
    if (auto row = selectedRow()) {
        selectIndex(_outlineView->indexAbove(_model->indexOfRow(row.get())));
    }
}

void QDOSXTableView::saveScrollPoint()
{
    _savedScrollPoint = QPoint(_outlineView->horizontalScrollBar()->value(), _outlineView->verticalScrollBar()->value());
}

void QDOSXTableView::restoreScrollPoint()
{
    _outlineView->horizontalScrollBar()->setValue(_savedScrollPoint.x());
    _outlineView->verticalScrollBar()->setValue(_savedScrollPoint.y());
}

// Events.

void QDOSXTableView::handleClicksOnCurrentRow(int32_t count)
{
    if (!_clickHandler) {
        return;
    }
    auto row = selectedRow();
    if (row) {
        _clickHandler(row, row->primaryCell(), count);
    }
}

void QDOSXTableView::onSelectionChanged()
{
    // The selection model reports rows coming and going around the selected
    // ones; that is no click.
    if (_model->changingRows()) {
        return;
    }
    if (!_outlineView->inMouseSequence() || _outlineView->eventStamp() != _lastEventHandled) {
        handleClicksOnCurrentRow(1);
    }
    if (_outlineView->inMouseSequence()) {
        _lastEventHandled = _outlineView->eventStamp();
    }
}

void QDOSXTableView::handleSingleClick()
{
    if (_outlineView->eventStamp() != _lastEventHandled) {
        handleClicksOnCurrentRow(1);
    }
    _lastEventHandled = _outlineView->eventStamp();
}

void QDOSXTableView::handleDoubleClick()
{
    handleClicksOnCurrentRow(2);
}

bool QDOSXTableView::keyDown(int key, Qt::KeyboardModifiers modifiers)
{
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        return false;
    }
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        outlineViewDidRecieveEnterOrSpaceKey();
        return true;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        outlineViewDidRecieveDeleteKey();
        return true;
    default:
        return false;
    }
}

void QDOSXTableView::outlineViewDidRecieveEnterOrSpaceKey()
{
    handleClicksOnCurrentRow(2);
}

void QDOSXTableView::outlineViewDidRecieveDeleteKey()
{
    if (!_deleteKeyPressHandler) {
        return;
    }
    if (auto row = selectedRow()) {
        _deleteKeyPressHandler(row);
    }
}
