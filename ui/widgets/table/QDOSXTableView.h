#pragma once

// The kit's table: a tree of QDOSXTableRowData shown in an outline view (a
// QTreeView over a model built from the rows), optionally above a utility
// bar whose filter field filters the rows as the user types. Clients hand it
// a root row and configure it with blocks: generators of row and cell views,
// and handlers of clicks, the delete key, expansion and drops.

#include <QAbstractItemModel>
#include <QMimeData>
#include <QPointer>
#include <QImage>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "ui/widgets/QDOSXFilterField.h"
#include "ui/widgets/QDOSXUtilityBar.h"
#include "ui/widgets/QDOSXTessellation.h"
#include "ui/widgets/QDOSXView.h"
#include "ui/widgets/table/QDOSXTableCellView.h"
#include "ui/widgets/table/QDOSXTableRowData.h"
#include "ui/widgets/table/QDOSXTableDisplayParameters.h"
#include "ui/widgets/table/QDOSXTableRowView.h"
#include "ui/widgets/table/QDTableIncomingDraggedPath.h"
#include "ui/widgets/table/QDOSXTableDragDropHandler.h"
#include "ui/widgets/table/QDOSXOutlineView.h"
#include "ui/widgets/table/QDOSXTableModel.h"
#include "ui/widgets/table/QDOSXTableCellDelegate.h"

class QDOSXTableView;

// The child index of a drop onto a row itself.
inline constexpr long kQDOSXTableDropOnItemIndex = -1;

class QDOSXTableView : public QDOSXView {
    Q_OBJECT
public:
    using RowViewGenerator = std::function<std::shared_ptr<QDOSXTableRowView>(const QDOSXTableRowPtr &)>;
    using CellViewGenerator = std::function<QDOSXTableCellView *(const QDOSXTableRowPtr &, const QDOSXTableCellPtr &)>;
    using ClickHandler = std::function<void(const QDOSXTableRowPtr &, const QDOSXTableCellPtr &, int32_t)>;
    using RowHandler = std::function<void(const QDOSXTableRowPtr &)>;
    using ExpansionHandler = std::function<void(const QDOSXTableRowPtr &, bool)>;

    // Nil parameters mean the defaults; the bar, when given, lies under the rows.
    QDOSXTableView(const pf::Rect &frame, std::shared_ptr<QDOSXTableDisplayParameters> parameters = nullptr,
                   QDOSXUtilityBar *utilityBar = nullptr, QWidget *parent = nullptr);
    ~QDOSXTableView() override;

    QDOSXTableRowPtr rootRow() const { return _rootRow; }
    void setRootRow(const QDOSXTableRowPtr &row);
    void configure();
    void updateColumns();
    int columnCount() const { return _columnCount; }
    // <prefix>.QDOSXTableViewColumn.<k>
    static QString columnIdentifier(int column);
    // Loads the rows again (keeping what was expanded).
    void reloadData();
    void expandRow(const QDOSXTableRowPtr &row, bool recursively);
    void reloadRow(const QDOSXTableRowPtr &row, bool recursively);
    // Brings what is shown below the row (the root for nil) in line with the
    // rows now, keeping the rows that stay with their selection, expansion
    // and views; a row given a new first cell is drawn again with a view of
    // that cell.
    void updateRow(const QDOSXTableRowPtr &row);
    QDOSXTableRowPtr convertItemToRow(const QModelIndex &index) const;
    bool isRowExpandable(const QDOSXTableRowPtr &row) const { return row && row->expandable(); }
    bool isRowCollapsable(const QDOSXTableRowPtr &row) const { return row && row->expandable() && row->collapsable(); }

    RowViewGenerator rowViewGenerator() const { return _rowViewGenerator; }
    void setRowViewGenerator(RowViewGenerator generator) { _rowViewGenerator = std::move(generator); }
    // The generator makes a new view for a cell (or answers nil for the
    // table's detail view); the table owns the views it is given.
    CellViewGenerator cellViewGenerator() const { return _cellViewGenerator; }
    void setCellViewGenerator(CellViewGenerator generator);
    ClickHandler clickHandler() const { return _clickHandler; }
    void setClickHandler(ClickHandler handler) { _clickHandler = std::move(handler); }
    RowHandler deleteKeyPressHandler() const { return _deleteKeyPressHandler; }
    void setDeleteKeyPressHandler(RowHandler handler) { _deleteKeyPressHandler = std::move(handler); }
    RowHandler groupRowExpansionHandler() const { return _groupRowExpansionHandler; }
    void setGroupRowExpansionHandler(RowHandler handler) { _groupRowExpansionHandler = std::move(handler); }
    ExpansionHandler rowExpansionStatusChangeHandler() const { return _rowExpansionStatusChangeHandler; }
    void setRowExpansionStatusChangeHandler(ExpansionHandler handler)
    {
        _rowExpansionStatusChangeHandler = std::move(handler);
    }

    // Null without a filter field, "" with one and no text.
    QString currentFilterText() const { return _currentFilterText; }
    // Rows that survive the filter and take part in the count, over the rows
    // loaded since the text (or the rows) last changed.
    uint64_t currentFilterResultsCount() const { return _currentFilterResultsCount; }
    // What the filter field reports on every change of its text.
    void filterTextChanged(const QString &text);

    QDOSXOutlineView *underlyingOutlineView() const { return _outlineView; }
    QDOSXTableModel *model() const { return _model; }
    QDOSXUtilityBar *utilityBar() const { return _utilityBar; }
    QDOSXTableDragDropHandler &dragDropHandler() { return _dragDropHandler; }
    // Nil while the parameters are transparent.
    QDOSXView *backingView() const;
    std::shared_ptr<QDOSXTableDisplayParameters> displayParameters() const { return _parameters; }

    // Selection.
    QDOSXTableRowPtr selectedRow() const;
    std::vector<QDOSXTableRowPtr> selectedRows() const;
    // The row's place among the rows shown, or -1.
    long indexOfRowItem(const QDOSXTableRowPtr &row) const;
    long indexOfSelectedRow() const;
    void selectNextRow();
    void selectPreviousRow();
    void selectRow(const QDOSXTableRowPtr &row);

    void saveScrollPoint();
    void restoreScrollPoint();

    // Events.
    void handleClicksOnCurrentRow(int32_t count);
    void handleSingleClick();
    void handleDoubleClick();
    // Return, Enter and space act as a double click; delete and backspace
    // call the delete handler. False for any other key.
    bool keyDown(int key, Qt::KeyboardModifiers modifiers);
    void outlineViewDidRecieveEnterOrSpaceKey();
    void outlineViewDidRecieveDeleteKey();

    // Drag and drop.
    // "MarqelTablePastboardType//" and the table's address.
    QString pasteboardType() const;
    QStringList registeredDragTypes() const;
    // The data a drag of the rows carries; nil when they carry nothing (the
    // drag does not start). The rows that move become the dragged rows.
    QMimeData *writeItems(const std::vector<QDOSXTableRowPtr> &rows);
    // The drag that started here has ended, dropped or not.
    void draggingSessionEnded();
    const std::vector<QDOSXTableRowPtr> &rowsBeingDragged() const { return _draggedRows; }
    // Every operation, or none.
    Qt::DropActions validateDrop(const QMimeData *data, const QDOSXTableRowPtr &target, long childIndex);
    // Hands the drop to the handler's blocks; always false.
    bool acceptDrop(const QMimeData *data, const QDOSXTableRowPtr &target, long childIndex);
    // Every local file the data names, in order.
    static QStringList externalRawPathsBeingDropped(const QMimeData *data);
    // Every file under the paths (folders walked at every depth, their
    // symbolic links to folders not followed, files whose names begin with "."
    // left out), with the relative path it takes when imported.
    static std::vector<QDTableIncomingDraggedPath> createRecursiveListAsRelativeDraggedPaths(const QStringList &paths);
    // The file names of the rows' dragged paths.
    static QStringList namesOfPromisedFilesDroppedAtDestination(const std::vector<QDOSXTableRowPtr> &rows);

    // Used by the outline view, its model and its delegate.
    QDOSXTableCellView *cellViewFor(const QDOSXTableRowPtr &row, const QDOSXTableCellPtr &cell);
    std::shared_ptr<QDOSXTableRowView> rowViewFor(const QDOSXTableRowPtr &row);
    void addToFilterCount(uint64_t count);
    bool isFiltering() const { return !_currentFilterText.isEmpty(); }
    void forgetViews();

private:
    // Selects the row of the index alone, as the current row; nothing for
    // an invalid index.
    void selectIndex(const QModelIndex &index);
    void onSelectionChanged();
    void onExpanded(const QModelIndex &index);
    void onCollapsed(const QModelIndex &index);
    // Expands every row, calling the expansion handlers for each.
    void expandEverything();
    // Calls `visit` for the rows shown under each row it answered true for,
    // starting with the top-level rows.
    void walkRows(const std::function<bool(const QModelIndex &)> &visit) const;
    std::vector<QDOSXTableRowPtr> expandedRows() const;
    void reexpand(const std::vector<QDOSXTableRowPtr> &rows);
    void reselect(const std::vector<QDOSXTableRowPtr> &rows);

    std::shared_ptr<QDOSXTableDisplayParameters> _parameters;
    QPointer<QDOSXUtilityBar> _utilityBar;
    QDOSXView *_backing = nullptr;
    QDOSXTessellation *_rootTessellation = nullptr;
    QDOSXView *_scrollView = nullptr;
    QDOSXOutlineView *_outlineView = nullptr;
    QDOSXTableModel *_model = nullptr;
    QDOSXTableCellDelegate *_delegate = nullptr;
    QDOSXTableRowPtr _rootRow;
    int _columnCount = 0;

    RowViewGenerator _rowViewGenerator;
    CellViewGenerator _cellViewGenerator;
    ClickHandler _clickHandler;
    RowHandler _deleteKeyPressHandler;
    RowHandler _groupRowExpansionHandler;
    ExpansionHandler _rowExpansionStatusChangeHandler;

    QString _currentFilterText;
    uint64_t _currentFilterResultsCount = 0;
    QDOSXTableDragDropHandler _dragDropHandler;
    std::vector<QDOSXTableRowPtr> _draggedRows;
    QPoint _savedScrollPoint;
    uint64_t _lastEventHandled = UINT64_MAX;

    // The views of the cells drawn lately, by cell.
    struct CachedView {
        std::weak_ptr<QDOSXTableCellData> cell;
        std::unique_ptr<QDOSXTableCellView> view;
    };
    std::unordered_map<const QDOSXTableCellData *, CachedView> _cellViews;
    std::unordered_map<const QDOSXTableRowData *, std::shared_ptr<QDOSXTableRowView>> _rowViews;
};
