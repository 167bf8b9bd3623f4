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
#include "ui/widgets/QDOSXTessellation.h"
#include "ui/widgets/QDOSXView.h"
#include "ui/widgets/table/QDOSXTableCellView.h"
#include "ui/widgets/table/QDOSXTableRowData.h"

class QDOSXTableView;

// The view that paints a row's selection: a plain fill of opaque
// (0, 0.5, 1) unless a subclass paints otherwise.
class QDOSXTableRowView {
public:
    explicit QDOSXTableRowView(const QDOSXTableRowPtr &data) : _data(data) {}
    virtual ~QDOSXTableRowView() = default;
    QDOSXTableRowPtr data() const { return _data; }
    virtual void drawSelectionInRect(QPainter &painter, const QRect &rect);
    // Always the source-list style (1), whatever was set.
    int selectionHighlightStyle() const { return 1; }
    void setSelectionHighlightStyle(int) {}
    double overallRightIndent() const { return 0; }

private:
    QDOSXTableRowPtr _data;
};

// One file of a dropped file or folder: where it lies, and the relative path
// it should take where it is imported.
struct QDTableIncomingDraggedPath {
    QString originalPath;
    QString importPath;
    bool operator==(const QDTableIncomingDraggedPath &other) const
    {
        return originalPath == other.originalPath && importPath == other.importPath;
    }
};

// The client's answers to drags and drops; each is optional.
struct QDOSXTableDragDropHandler {
    // (dragged row, its parent or nil at the top level, target row): 1 refuses.
    std::function<int32_t(const QDOSXTableRowPtr &, const QDOSXTableRowPtr &, const QDOSXTableRowPtr &)>
        dragPermissibilityChecker;
    // (dragged row, its parent, target row, child index): non-zero ends the handling.
    std::function<int32_t(const QDOSXTableRowPtr &, const QDOSXTableRowPtr &, const QDOSXTableRowPtr &, long)>
        dropHandlerForRows;
    // (absolute paths, target row, child index): non-zero ends the handling.
    std::function<int32_t(const QStringList &, const QDOSXTableRowPtr &, long)> dropHandlerForRawPaths;
    // (every file under the dropped paths, target row, child index).
    std::function<int32_t(const std::vector<QDTableIncomingDraggedPath> &, const QDOSXTableRowPtr &, long)>
        dropHandlerForRecursiveFileList;
};

// The child index of a drop onto a row itself.
inline constexpr long kQDOSXTableDropOnItemIndex = -1;

// The outline view inside every table: rows that show no disclosure
// triangle move left into the room it would take, the branch indicators come
// from the style, and keys, clicks and drags go to the table.
class QDOSXOutlineView : public QTreeView {
    Q_OBJECT
public:
    explicit QDOSXOutlineView(QDOSXTableView *table, double minimumIndent = defaultMinimumIndent());

    static double maximumIndentAdjustment() { return 20; }
    static double defaultMinimumIndent() { return 2; }
    double minimumIndent() const { return _minimumIndent; }
    // The cell moved left by up to 20 points, never left of the minimum indent.
    QRectF adjustedFrameOfCellWithFrame(const QRectF &frame) const;
    // Where the cell of a column of a row is drawn.
    QRect frameOfCellAtColumn(const QModelIndex &index, const QRect &platformFrame) const;

    // Clicks of one press and release count as one event.
    bool inMouseSequence() const { return _inMouse; }
    uint64_t eventStamp() const { return _stamp; }
    // Where a drop at a point of the viewport goes: the target row (nil for
    // the root) and the child index.
    std::pair<QModelIndex, long> dropTargetAt(const QPoint &point) const;
    void startDrag(Qt::DropActions supportedActions) override;
    QDOSXTableRowPtr rowForIndex(const QModelIndex &index) const;
    QDOSXTableView *table() const { return _table; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const override;
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    // The view of the cell at the index, laid out at the cell's size, and
    // where it is drawn in the viewport.
    QDOSXTableCellView *laidOutCellView(const QModelIndex &index, QRect *frame) const;
    // The button of the cell under the point that the pointer may click.
    bool cellButtonAt(const QPoint &point, QDOSXTableCellButton *button) const;
    // Keeps a left press on a cell's button for its release; false elsewhere.
    bool takeCellButtonPress(QMouseEvent *event);
    void setHoveredIndex(const QModelIndex &index);

    QDOSXTableView *_table;
    double _minimumIndent;
    QPersistentModelIndex _hovered;
    // The button a press began on, pressed when the release comes there.
    QString _pressedButton;
    QPersistentModelIndex _pressedButtonIndex;
    bool _inMouse = false;
    uint64_t _stamp = 0;
    QRect _dropIndicator;
};

// The rows of a table as an item model: each index stands for a row of the
// tree (filtered while there is a filter text), its columns for the row's
// cells. Children are worked out the first time they are asked for.
class QDOSXTableModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Roles { CellRole = Qt::UserRole + 1, RowHeightRole };

    explicit QDOSXTableModel(QDOSXTableView *table);
    ~QDOSXTableModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction | Qt::MoveAction; }

    QDOSXTableRowPtr rowAt(const QModelIndex &index) const;
    QDOSXTableCellPtr cellAt(const QModelIndex &index) const;
    // The index of the row's first appearance among the children loaded so
    // far (an invalid index for the root or a row not loaded).
    QModelIndex indexOfRow(const QDOSXTableRowData *row) const;
    // Drops every loaded row and starts a new filter pass.
    void reset();
    // Loads (and counts) the children of the index's row.
    void loadChildren(const QModelIndex &parent) const;
    // Brings the loaded children of the row in line with its rows now: the
    // rows still listed keep their place in the model (and so their
    // selection and expansion), the others go and the new ones come.
    void syncChildren(const QModelIndex &parent);
    // The same at every loaded level below the index, announcing the rows
    // that stayed but were given another first cell.
    void syncSubtree(const QModelIndex &top);
    // While rows are added or taken away by the two above.
    bool changingRows() const { return _changingRows > 0; }

private:
    struct Node;
    Node *nodeFor(const QModelIndex &index) const;
    void ensureLoaded(Node *node) const;
    std::vector<QDOSXTableRowPtr> currentChildren(const Node *node) const;

    QDOSXTableView *_table;
    std::unique_ptr<Node> _root;
    mutable uint64_t _pass = 0;
    int _changingRows = 0;
};

// Draws each cell through its view: the client's cell view, or a detail
// view made from the cell's title and icon.
class QDOSXTableCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit QDOSXTableCellDelegate(QDOSXTableView *table) : QStyledItemDelegate(), _table(table) {}
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QDOSXTableView *_table;
    // The picture each cell is drawn into, kept while cells keep its size.
    mutable QImage _cellImage;
};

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
