#pragma once

#include <QImage>
#include <QStyledItemDelegate>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "ui/widgets/QDOSXTessellation.h"

class QDOSXTableView;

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
