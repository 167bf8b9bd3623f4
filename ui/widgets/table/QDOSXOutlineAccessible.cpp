#include "ui/widgets/table/QDOSXOutlineAccessible.h"

#include <QItemSelectionModel>
#include <QScrollBar>

#include <algorithm>

#include "ui/widgets/table/QDOSXOutlineCellAccessible.h"
#include "ui/widgets/table/QDOSXTableView.h"
#include "ui/widgets/table/QDOSXOutlineView.h"

namespace {

QAccessibleInterface *outlineFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("QDOSXOutlineView")) {
        if (auto *view = qobject_cast<QDOSXOutlineView *>(object)) {
            return new QDOSXOutlineAccessible(view);
        }
    }
    return nullptr;
}

} // namespace

QDOSXOutlineAccessible::QDOSXOutlineAccessible(QDOSXOutlineView *view) : QAccessibleWidget(view, QAccessible::Tree)
{
    // Rows shown come and go with the model and with each expansion; the
    // view's accessibility events tell of most, not of every one.
    auto forget = [this] { rowsChanged(); };
    QObject::connect(view, &QTreeView::expanded, view, forget);
    QObject::connect(view, &QTreeView::collapsed, view, forget);
    if (QAbstractItemModel *model = view->model()) {
        QObject::connect(model, &QAbstractItemModel::rowsInserted, view, forget);
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, view, forget);
        QObject::connect(model, &QAbstractItemModel::rowsMoved, view, forget);
        QObject::connect(model, &QAbstractItemModel::modelReset, view, forget);
        QObject::connect(model, &QAbstractItemModel::layoutChanged, view, forget);
    }
}

QDOSXOutlineAccessible::~QDOSXOutlineAccessible()
{
    for (const auto &[index, id] : _cells) {
        QAccessible::deleteAccessibleInterface(id);
    }
    for (QAccessible::Id id : _headers) {
        QAccessible::deleteAccessibleInterface(id);
    }
}

void QDOSXOutlineAccessible::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(outlineFactory);
        return true;
    }();
    (void)installed;
}

QDOSXOutlineView *QDOSXOutlineAccessible::outline() const
{
    return static_cast<QDOSXOutlineView *>(widget());
}

void *QDOSXOutlineAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TableInterface) {
        return static_cast<QAccessibleTableInterface *>(this);
    }
    return QAccessibleWidget::interface_cast(type);
}

void QDOSXOutlineAccessible::ensureRows() const
{
    if (_rowsKnown) {
        return;
    }
    _rows.clear();
    _rowsKnown = true;
    QDOSXOutlineView *view = outline();
    QAbstractItemModel *model = view ? view->model() : nullptr;
    if (!model) {
        return;
    }
    // Depth first, as drawn: only the children of expanded rows, so that
    // counting asks no folded row for its children.
    std::vector<std::pair<QModelIndex, int>> pending{{view->rootIndex(), 0}};
    while (!pending.empty()) {
        auto &[parent, next] = pending.back();
        if (next >= model->rowCount(parent)) {
            pending.pop_back();
            continue;
        }
        const int row = next++;
        const QModelIndex parentIndex = parent;
        if (view->isRowHidden(row, parentIndex)) {
            continue;
        }
        const QModelIndex index = model->index(row, 0, parentIndex);
        _rows.emplace_back(index);
        if (view->isExpanded(index)) {
            pending.emplace_back(index, 0);
        }
    }
}

void QDOSXOutlineAccessible::rowsChanged()
{
    _rowsKnown = false;
    auto gone =
        std::stable_partition(_cells.begin(), _cells.end(), [](const auto &entry) { return entry.first.isValid(); });
    for (auto it = gone; it != _cells.end(); ++it) {
        QAccessible::deleteAccessibleInterface(it->second);
    }
    _cells.erase(gone, _cells.end());
}

void QDOSXOutlineAccessible::modelChange(QAccessibleTableModelChangeEvent *)
{
    rowsChanged();
}

int QDOSXOutlineAccessible::columnCount() const
{
    QDOSXOutlineView *view = outline();
    return view && view->model() ? view->model()->columnCount(view->rootIndex()) : 0;
}

int QDOSXOutlineAccessible::rowCount() const
{
    ensureRows();
    return int(_rows.size());
}

int QDOSXOutlineAccessible::visualRow(const QModelIndex &index) const
{
    if (!index.isValid()) {
        return -1;
    }
    ensureRows();
    const QModelIndex first = index.siblingAtColumn(0);
    for (size_t i = 0; i < _rows.size(); ++i) {
        if (_rows[i] == first) {
            return int(i);
        }
    }
    return -1;
}

QAccessibleInterface *QDOSXOutlineAccessible::cellFor(const QModelIndex &index) const
{
    if (!index.isValid()) {
        return nullptr;
    }
    for (const auto &[held, id] : _cells) {
        if (held == index) {
            return QAccessible::accessibleInterface(id);
        }
    }
    auto *cell = new QDOSXOutlineCellAccessible(outline(), index, -1);
    _cells.emplace_back(QPersistentModelIndex(index), QAccessible::registerAccessibleInterface(cell));
    return cell;
}

QAccessibleInterface *QDOSXOutlineAccessible::headerFor(int column) const
{
    if (column < 0 || column >= columnCount()) {
        return nullptr;
    }
    while (int(_headers.size()) <= column) {
        auto *cell = new QDOSXOutlineCellAccessible(outline(), QModelIndex(), int(_headers.size()));
        _headers.push_back(QAccessible::registerAccessibleInterface(cell));
    }
    return QAccessible::accessibleInterface(_headers[size_t(column)]);
}

QAccessibleInterface *QDOSXOutlineAccessible::cellAt(int row, int column) const
{
    ensureRows();
    if (row < 0 || row >= int(_rows.size()) || column < 0 || column >= columnCount()) {
        return nullptr;
    }
    const QModelIndex first = _rows[size_t(row)];
    return cellFor(first.siblingAtColumn(column));
}

int QDOSXOutlineAccessible::childCount() const
{
    const int columns = columnCount();
    return columns == 0 ? 0 : (rowCount() + 1) * columns;
}

QAccessibleInterface *QDOSXOutlineAccessible::child(int index) const
{
    const int columns = columnCount();
    if (index < 0 || columns == 0) {
        return nullptr;
    }
    if (index < columns) {
        return headerFor(index);
    }
    return cellAt(index / columns - 1, index % columns);
}

int QDOSXOutlineAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    auto *cell = dynamic_cast<const QDOSXOutlineCellAccessible *>(child);
    if (!cell) {
        return -1;
    }
    const int columns = columnCount();
    if (cell->isHeader()) {
        return cell->columnIndex();
    }
    const int row = visualRow(cell->index());
    return row < 0 ? -1 : (row + 1) * columns + cell->index().column();
}

QAccessibleInterface *QDOSXOutlineAccessible::childAt(int x, int y) const
{
    QDOSXOutlineView *view = outline();
    if (!view) {
        return nullptr;
    }
    const QPoint point = view->viewport()->mapFromGlobal(QPoint(x, y));
    return cellFor(view->indexAt(point));
}

int QDOSXOutlineAccessible::selectedCellCount() const
{
    return int(selectedCells().size());
}

QList<QAccessibleInterface *> QDOSXOutlineAccessible::selectedCells() const
{
    QList<QAccessibleInterface *> cells;
    QDOSXOutlineView *view = outline();
    if (!view || !view->selectionModel()) {
        return cells;
    }
    for (const QModelIndex &index : view->selectionModel()->selectedIndexes()) {
        if (visualRow(index) >= 0) {
            cells.append(cellFor(index));
        }
    }
    return cells;
}

QString QDOSXOutlineAccessible::columnDescription(int column) const
{
    QDOSXOutlineView *view = outline();
    return view && view->model() ? view->model()->headerData(column, Qt::Horizontal).toString() : QString();
}

QList<int> QDOSXOutlineAccessible::selectedRows() const
{
    QList<int> rows;
    QDOSXOutlineView *view = outline();
    if (!view || !view->selectionModel()) {
        return rows;
    }
    for (const QModelIndex &index : view->selectionModel()->selectedRows(0)) {
        const int row = visualRow(index);
        if (row >= 0) {
            rows.append(row);
        }
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

int QDOSXOutlineAccessible::selectedRowCount() const
{
    return int(selectedRows().size());
}

bool QDOSXOutlineAccessible::isRowSelected(int row) const
{
    return selectedRows().contains(row);
}

bool QDOSXOutlineAccessible::selectRow(int row)
{
    ensureRows();
    QDOSXOutlineView *view = outline();
    if (!view || row < 0 || row >= int(_rows.size()) ||
        !(view->model()->flags(_rows[size_t(row)]) & Qt::ItemIsSelectable)) {
        return false;
    }
    view->selectionModel()->setCurrentIndex(_rows[size_t(row)],
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    return true;
}

bool QDOSXOutlineAccessible::unselectRow(int row)
{
    ensureRows();
    QDOSXOutlineView *view = outline();
    if (!view || row < 0 || row >= int(_rows.size())) {
        return false;
    }
    view->selectionModel()->select(_rows[size_t(row)], QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    return true;
}
