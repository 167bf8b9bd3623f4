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
#include "ui/widgets/QDOSXUtilityBar.h"
#include "ui/widgets/table/QDOSXOutlineAccessible.h"
#include "ui/widgets/table/QDOSXTableDetailCellView.h"
#include "ui/widgets/table/QDOSXTableRowView.h"
#include "ui/widgets/table/QDOSXOutlineView.h"
#include "ui/widgets/table/QDOSXTableModel.h"
#include "ui/widgets/table/QDOSXTableCellDelegate.h"

// Row views.

// The model.

// The delegate.

// The outline view.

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
        view = new QDOSXTableDetailCellView(pf::Rect(), std::make_shared<QDOSXTableDetailCellData>(
                                                            cell->title(), QString(QLatin1String("")), cell->icon()));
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
            _outlineView->selectionModel()->setCurrentIndex(index,
                                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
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
        _outlineView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                                   QItemSelectionModel::Rows);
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
    _savedScrollPoint =
        QPoint(_outlineView->horizontalScrollBar()->value(), _outlineView->verticalScrollBar()->value());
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
    case Qt::Key_Space: outlineViewDidRecieveEnterOrSpaceKey(); return true;
    case Qt::Key_Delete:
    case Qt::Key_Backspace: outlineViewDidRecieveDeleteKey(); return true;
    default: return false;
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
