#include "ui/widgets/table/QDOSXTableRowData.h"

#include "app/resources/InterfaceStyle.h"
#include "core/base/Log.h"
#include "core/observe/SafeShared.h"
#include "ui/widgets/table/QDOSXTableDragCarriage.h"

namespace {

// The open filter pass (0: none) and the last one handed out.
uint64_t gOpenPass = 0;
uint64_t gLastPass = 0;

} // namespace

QDOSXTableDragCarriage QDOSXTableDragCarriageForType(int32_t type)
{
    switch (type) {
    case 0: return {false, false, false};
    case 1: return {false, true, true};
    case 3: return {true, false, true};
    case 4: return {true, true, true};
    default: return {false, false, true};
    }
}

QDOSXTableRowData::QDOSXTableRowData(bool isGroup)
    : _isGroup(isGroup), _cells{std::make_shared<QDOSXTableCellData>()},
      _observable(zkc::makeSafeShared<zkc::BaseObservable<>>())
{}

QDOSXTableRowData::~QDOSXTableRowData() = default;

void QDOSXTableRowData::setChildRows(std::vector<QDOSXTableRowPtr> rows)
{
    _childRows = std::move(rows);
    _memoPass = 0;
    _observable->notifyObservers();
}

void QDOSXTableRowData::setCells(std::vector<QDOSXTableCellPtr> cells)
{
    if (cells.empty()) {
        zkc::error("Setting an empty array of cells for a data row");
    } else {
        _cells = std::move(cells);
        _memoPass = 0;
    }
    _observable->notifyObservers();
}

void QDOSXTableRowData::setRowHeight(std::pair<bool, double> height)
{
    _rowHeight = height;
    _observable->notifyObservers();
}

bool QDOSXTableRowData::survivesFilter(const QString &text) const
{
    if (text.isEmpty()) {
        return true;
    }
    if (gOpenPass != 0 && _memoPass == gOpenPass && _memoText == text) {
        return _memoSurvives;
    }
    bool survives = false;
    for (const auto &cell : _cells) {
        if (cell && cell->survivesFilter(text)) {
            survives = true;
            break;
        }
    }
    if (!survives) {
        for (const auto &child : _childRows) {
            if (child && child->survivesFilter(text)) {
                survives = true;
                break;
            }
        }
    }
    if (gOpenPass != 0) {
        _memoPass = gOpenPass;
        _memoText = text;
        _memoSurvives = survives;
    }
    return survives;
}

std::vector<QDOSXTableRowPtr> QDOSXTableRowData::childRowsSurvivingFilter(const QString &text) const
{
    if (text.isEmpty()) {
        return _childRows;
    }
    std::vector<QDOSXTableRowPtr> surviving;
    for (const auto &child : _childRows) {
        if (child && child->survivesFilter(text)) {
            surviving.push_back(child);
        }
    }
    return surviving;
}

QString QDOSXTableRowData::description() const
{
    return QString::asprintf("{%p} A %lu-cell row with %lu children", static_cast<const void *>(this),
                             static_cast<unsigned long>(_cells.size()), static_cast<unsigned long>(_childRows.size()));
}

QDOSXTableRowData::FilterPass::FilterPass(uint64_t *keep) : _previous(gOpenPass)
{
    if (keep) {
        if (*keep == 0) {
            *keep = ++gLastPass;
        }
        gOpenPass = *keep;
    } else if (gOpenPass == 0) {
        gOpenPass = ++gLastPass;
    }
}

QDOSXTableRowData::FilterPass::~FilterPass()
{
    gOpenPass = _previous;
}
