#pragma once

// One row of a table's tree with its cells (one per column) and its child
// rows, the look chosen when a table is made, and what a drag of a row
// carries.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/observe/Observable.h"
#include "ui/widgets/table/QDOSXTableCellData.h"
#include "ui/widgets/table/QDOSXTableRowDragDropAttributes.h"
#include "ui/widgets/table/QDOSXTableDragCarriage.h"

namespace qd {
class QDColour;
}

class QDOSXTableRowData;
using QDOSXTableRowPtr = std::shared_ptr<QDOSXTableRowData>;
using QDOSXTableCellPtr = std::shared_ptr<QDOSXTableCellData>;

QDOSXTableDragCarriage QDOSXTableDragCarriageForType(int32_t dragDropType);

class QDOSXTableRowData : public std::enable_shared_from_this<QDOSXTableRowData> {
public:
    // A group row is expandable even without child rows. The row starts with
    // one cell without title or icon.
    explicit QDOSXTableRowData(bool isGroup = false);
    virtual ~QDOSXTableRowData();

    static QDOSXTableRowPtr create(bool isGroup = false) { return std::make_shared<QDOSXTableRowData>(isGroup); }

    bool isGroup() const { return _isGroup; }
    void setIsGroup(bool flag) { _isGroup = flag; }

    const std::vector<QDOSXTableRowPtr> &childRows() const { return _childRows; }
    // Stores the list, then notifies the observable.
    void setChildRows(std::vector<QDOSXTableRowPtr> rows);
    const std::vector<QDOSXTableCellPtr> &cells() const { return _cells; }
    // An empty list keeps the cells there were and logs an error; the
    // observable is notified in both cases.
    void setCells(std::vector<QDOSXTableCellPtr> cells);
    QDOSXTableCellPtr primaryCell() const { return _cells.empty() ? nullptr : _cells.front(); }
    // Only the height is read; 0 stands for the table's default of 24.
    std::pair<bool, double> rowHeight() const { return _rowHeight; }
    void setRowHeight(std::pair<bool, double> height);
    std::shared_ptr<zkc::BaseObservable<>> observable() const { return _observable; }

    bool participatesInFilterResultCount() const { return _participates; }
    void setParticipatesInFilterResultCount(bool flag) { _participates = flag; }
    int32_t dragDropType() const { return _dragDropType; }
    void setDragDropType(int32_t type) { _dragDropType = type; }
    virtual std::shared_ptr<QDOSXTableRowDragDropAttributes> dragDropAttributes() const { return _attributes; }
    void setDragDropAttributes(std::shared_ptr<QDOSXTableRowDragDropAttributes> attributes)
    {
        _attributes = std::move(attributes);
    }

    // True for an empty text; otherwise when a cell matches it or any row
    // below this one does.
    virtual bool survivesFilter(const QString &text) const;
    // All child rows for an empty text; otherwise those that survive it.
    virtual std::vector<QDOSXTableRowPtr> childRowsSurvivingFilter(const QString &text) const;

    virtual bool expandable() const { return _isGroup || !_childRows.empty(); }
    virtual bool selectable() const { return true; }
    virtual bool collapsable() const { return true; }

    QString description() const;

    // While a pass is open, each row's answer to survivesFilter is worked out
    // once and kept: a table asks about every row of the tree when the filter
    // text changes, and without it each question walks the row's subtree
    // again. Passes nest; a change of the row's children or cells forgets it.
    class FilterPass {
    public:
        // With `keep`, the pass it names is opened again (a new one when it
        // holds 0, whose name is stored there), so answers last across calls
        // until the owner sets it to 0.
        explicit FilterPass(uint64_t *keep = nullptr);
        ~FilterPass();
        FilterPass(const FilterPass &) = delete;
        FilterPass &operator=(const FilterPass &) = delete;

    private:
        uint64_t _previous;
    };

private:
    bool _isGroup;
    std::vector<QDOSXTableRowPtr> _childRows;
    std::vector<QDOSXTableCellPtr> _cells;
    std::pair<bool, double> _rowHeight{false, 0};
    std::shared_ptr<zkc::BaseObservable<>> _observable;
    bool _participates = true;
    int32_t _dragDropType = 0;
    std::shared_ptr<QDOSXTableRowDragDropAttributes> _attributes;
    mutable uint64_t _memoPass = 0;
    mutable bool _memoSurvives = false;
    mutable QString _memoText;
};

// The pasteboard formats of the table: text, file names (as a URI list) and
// promised files.
inline const QString kQDOSXTablePasteboardTypeString = QStringLiteral("text/plain");
inline const QString kQDOSXTablePasteboardTypeFileNames = QStringLiteral("text/uri-list");
inline const QString kQDOSXTablePasteboardTypeFilesPromise = QStringLiteral("application/x-marqel-file-promise");
