#include "ui/widgets/table/QDOSXOutlineCellAccessible.h"

#include <QItemSelectionModel>
#include <QWidget>
#include <QWindow>

#include "ui/widgets/table/QDOSXOutlineAccessible.h"
#include "ui/widgets/table/QDOSXTableButtonPress.h"
#include "ui/widgets/table/QDOSXTableCellButtonAccessible.h"
#include "ui/widgets/table/QDOSXTableView.h"
#include "ui/widgets/table/QDOSXOutlineView.h"

QDOSXOutlineCellAccessible::QDOSXOutlineCellAccessible(QDOSXOutlineView *view, const QModelIndex &index, int column)
    : _view(view), _index(index), _column(column)
{}

QDOSXOutlineCellAccessible::~QDOSXOutlineCellAccessible()
{
    for (QAccessible::Id id : _buttons) {
        QAccessible::deleteAccessibleInterface(id);
    }
}

bool QDOSXOutlineCellAccessible::isValid() const
{
    return _view && _view->model() && (isHeader() || _index.isValid());
}

QWindow *QDOSXOutlineCellAccessible::window() const
{
    return _view && _view->window() ? _view->window()->windowHandle() : nullptr;
}

QAccessibleInterface *QDOSXOutlineCellAccessible::parent() const
{
    return _view ? QAccessible::queryAccessibleInterface(_view.data()) : nullptr;
}

QRect QDOSXOutlineCellAccessible::cellFrame() const
{
    if (!_view || !_index.isValid()) {
        return QRect();
    }
    const QRect visual = _view->visualRect(_index);
    return visual.isNull() ? QRect() : _view->frameOfCellAtColumn(_index, visual);
}

QPoint QDOSXOutlineCellAccessible::frameOriginOnScreen() const
{
    return _view ? _view->viewport()->mapToGlobal(cellFrame().topLeft()) : QPoint();
}

std::vector<QDOSXTableCellButton> QDOSXOutlineCellAccessible::buttons() const
{
    if (!_view || !_index.isValid() || !_view->table()) {
        return {};
    }
    QDOSXTableView *table = _view->table();
    auto row = table->model()->rowAt(_index);
    auto cell = table->model()->cellAt(_index);
    QDOSXTableCellView *view = row && cell ? table->cellViewFor(row, cell) : nullptr;
    if (!view) {
        return {};
    }
    // The buttons lie where the view is laid out at the cell's size.
    const QRect frame = cellFrame();
    if (frame.isValid() && (view->frame().size.width != frame.width() || view->frame().size.height != frame.height())) {
        view->setFrame(pf::Rect(0, 0, frame.width(), frame.height()));
    }
    return view->cellButtons();
}

void QDOSXOutlineCellAccessible::refreshButtons() const
{
    QStringList names;
    QStringList helps;
    for (const auto &button : buttons()) {
        names.append(button.name);
        helps.append(button.help);
    }
    if (names == _buttonNames && int(_buttons.size()) == names.size()) {
        return;
    }
    for (QAccessible::Id id : _buttons) {
        QAccessible::deleteAccessibleInterface(id);
    }
    _buttons.clear();
    _buttonNames = names;
    auto *self = const_cast<QDOSXOutlineCellAccessible *>(this);
    for (int i = 0; i < names.size(); ++i) {
        _buttons.push_back(
            QAccessible::registerAccessibleInterface(new QDOSXTableCellButtonAccessible(self, i, names[i], helps[i])));
    }
}

int QDOSXOutlineCellAccessible::childCount() const
{
    if (isHeader()) {
        return 0;
    }
    refreshButtons();
    return int(_buttons.size());
}

QAccessibleInterface *QDOSXOutlineCellAccessible::child(int index) const
{
    if (index < 0 || index >= childCount()) {
        return nullptr;
    }
    return QAccessible::accessibleInterface(_buttons[size_t(index)]);
}

int QDOSXOutlineCellAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    const int count = childCount();
    for (int i = 0; i < count; ++i) {
        if (QAccessible::accessibleInterface(_buttons[size_t(i)]) == child) {
            return i;
        }
    }
    return -1;
}

QAccessibleInterface *QDOSXOutlineCellAccessible::childAt(int x, int y) const
{
    const int count = childCount();
    for (int i = 0; i < count; ++i) {
        QAccessibleInterface *button = QAccessible::accessibleInterface(_buttons[size_t(i)]);
        if (button && button->rect().contains(x, y)) {
            return button;
        }
    }
    return nullptr;
}

QString QDOSXOutlineCellAccessible::text(QAccessible::Text t) const
{
    if (!isValid()) {
        return QString();
    }
    if (isHeader()) {
        return t == QAccessible::Name ? _view->model()->headerData(_column, Qt::Horizontal).toString() : QString();
    }
    switch (t) {
    case QAccessible::Name: {
        QString name = _index.data(Qt::AccessibleTextRole).toString();
        return name.isEmpty() ? _index.data(Qt::DisplayRole).toString() : name;
    }
    case QAccessible::Description: return _index.data(Qt::AccessibleDescriptionRole).toString();
    default: return QString();
    }
}

QRect QDOSXOutlineCellAccessible::rect() const
{
    if (!_view || isHeader()) {
        return QRect();
    }
    const QRect visual = _view->visualRect(_index);
    if (visual.isNull()) {
        return QRect();
    }
    return visual.translated(_view->viewport()->mapToGlobal(QPoint(0, 0)));
}

QAccessible::Role QDOSXOutlineCellAccessible::role() const
{
    return isHeader() ? QAccessible::ColumnHeader : QAccessible::TreeItem;
}

QAccessible::State QDOSXOutlineCellAccessible::state() const
{
    QAccessible::State state;
    if (!isValid()) {
        state.invalid = true;
        return state;
    }
    if (isHeader()) {
        state.invisible = _view->isHeaderHidden();
        return state;
    }
    QRect shown = _view->viewport()->rect();
    shown.translate(_view->viewport()->mapToGlobal(QPoint(0, 0)));
    if (!shown.intersects(rect())) {
        state.invisible = true;
        state.offscreen = true;
    }
    if (QItemSelectionModel *selection = _view->selectionModel()) {
        state.selected = selection->isSelected(_index);
        state.focused = selection->currentIndex() == _index && _view->hasFocus();
    }
    if (_index.flags() & Qt::ItemIsSelectable) {
        state.selectable = true;
        state.focusable = true;
    }
    if (_view->model()->hasChildren(QModelIndex(_index).siblingAtColumn(0))) {
        state.expandable = true;
        state.expanded = _view->isExpanded(QModelIndex(_index).siblingAtColumn(0));
    }
    return state;
}

void *QDOSXOutlineCellAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TableCellInterface && !isHeader()) {
        return static_cast<QAccessibleTableCellInterface *>(this);
    }
    if (type == QAccessible::ActionInterface && !isHeader()) {
        return static_cast<QAccessibleActionInterface *>(this);
    }
    return nullptr;
}

bool QDOSXOutlineCellAccessible::isSelected() const
{
    return _view && _view->selectionModel() && _view->selectionModel()->isSelected(_index);
}

QList<QAccessibleInterface *> QDOSXOutlineCellAccessible::columnHeaderCells() const
{
    auto *outline = dynamic_cast<QDOSXOutlineAccessible *>(parent());
    QAccessibleInterface *header = outline ? outline->headerFor(columnIndex()) : nullptr;
    return header ? QList<QAccessibleInterface *>{header} : QList<QAccessibleInterface *>();
}

int QDOSXOutlineCellAccessible::columnIndex() const
{
    return isHeader() ? _column : _index.column();
}

int QDOSXOutlineCellAccessible::rowIndex() const
{
    auto *outline = dynamic_cast<QDOSXOutlineAccessible *>(parent());
    return outline && !isHeader() ? outline->visualRow(_index) : -1;
}

QStringList QDOSXOutlineCellAccessible::actionNames() const
{
    if (!isValid() || !(_index.flags() & Qt::ItemIsSelectable)) {
        return {};
    }
    return {pressAction(), toggleAction()};
}

void QDOSXOutlineCellAccessible::doAction(const QString &actionName)
{
    if (!isValid() || !(_index.flags() & Qt::ItemIsSelectable)) {
        return;
    }
    QItemSelectionModel *selection = _view->selectionModel();
    if (actionName == toggleAction()) {
        if (isSelected()) {
            selection->select(_index, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        } else {
            selection->setCurrentIndex(_index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
    } else if (actionName == pressAction()) {
        // As a click: the row becomes the selected one, which the table
        // reports as a click; a click on the row already selected is
        // reported all the same.
        QPointer<QDOSXOutlineView> view = _view;
        const QPersistentModelIndex index = _index;
        qdosxTableLater(view, [view, index] {
            if (!view || !index.isValid() || !view->table()) {
                return;
            }
            if (view->selectionModel()->isSelected(index)) {
                view->table()->handleClicksOnCurrentRow(1);
                return;
            }
            view->selectionModel()->setCurrentIndex(index,
                                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        });
    }
}
