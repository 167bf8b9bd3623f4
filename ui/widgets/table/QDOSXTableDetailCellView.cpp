#include "ui/widgets/table/QDOSXTableDetailCellView.h"

#include <algorithm>
#include <cmath>

#include "app/resources/QDColour.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/platform/Graphics.h"
#include "ui/widgets/table/QDOSXTableCellView.h"
#include "ui/widgets/table/TableCellViewSupport.h"

using tablecells::existing;
using tablecells::makeIconView;
using tablecells::makeLabel;
using tablecells::setHead;
using tablecells::textTile;

QDOSXTableDetailCellView::QDOSXTableDetailCellView(const pf::Rect &frame,
                                                   const std::shared_ptr<QDOSXTableDetailCellData> &data)
    : QDOSXTableCellView(frame), _data(data)
{
    _titleField = makeLabel(pf::Rect(0, 0, 10, 10), false);
    _titleField->setText(_data ? _data->title() : QString());
    if (_data && !_data->detail().isEmpty()) {
        _detailField = makeLabel(pf::Rect(0, 0, 10, 10), false);
        _detailField->setText(_data->detail());
        _detailField->setVerticalAlignment(2);
        _detailField->setHorizontalAlignment(1);
    }
    if (_data && _data->icon()) {
        _iconView = makeIconView(_data->icon(), pf::EdgeInsets(), 1);
    }
}

void QDOSXTableDetailCellView::setObjectValue(const std::shared_ptr<QDOSXTableCellData> &cell)
{
    if (auto detail = std::dynamic_pointer_cast<QDOSXTableDetailCellData>(cell)) {
        _data = detail;
    }
    QDOSXTableCellView::setObjectValue(cell);
}

void QDOSXTableDetailCellView::recomputeContentViewTessellation()
{
    const pf::Rect r = effectiveBoundsRect();
    double w = r.size.width;
    std::vector<QDOSXTilePtr> tiles;
    if (_iconView) {
        tiles.push_back(std::make_shared<QDOSXTile>(pf::Size(24, 0), pf::EdgeInsets{5, 0, 0, 0}, _iconView));
        w -= 24;
    }
    QDOSXTessellation *inner = findChild<QDOSXTessellation *>(QStringLiteral("detailText"));
    auto text = textTile(_titleField, _detailField, w, r.size.height, 16, defaultTextInsets(), inner);
    if (inner) {
        inner->setObjectName(QStringLiteral("detailText"));
    }
    tiles.push_back(text);
    setHead(contentView(), tiles);
}

std::vector<QDOSXLabel *> QDOSXTableDetailCellView::primaryLabels() const
{
    return existing(_titleField);
}

std::vector<QDOSXLabel *> QDOSXTableDetailCellView::secondaryLabels() const
{
    return existing(_detailField);
}

QString QDOSXTableDetailCellView::description() const
{
    return QStringLiteral("{%1} %2 (%3)")
        .arg(QString::asprintf("%p", static_cast<const void *>(this)), _data ? _data->title() : QString(),
             _data ? _data->detail() : QString());
}
