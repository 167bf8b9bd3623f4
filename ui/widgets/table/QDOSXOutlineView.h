#pragma once

#include <QTreeView>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "ui/widgets/QDOSXTessellation.h"
#include "ui/widgets/QDOSXView.h"
#include "ui/widgets/table/QDOSXTableCellView.h"
#include "ui/widgets/table/QDOSXTableRowData.h"

class QDOSXTableView;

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
