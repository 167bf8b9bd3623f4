#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "ui/widgets/table/QDOSXTableCellView.h"
#include "ui/widgets/table/QDOSXTableRowData.h"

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
