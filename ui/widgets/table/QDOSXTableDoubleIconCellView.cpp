#include "ui/widgets/table/QDOSXTableDoubleIconCellView.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

#include "app/resources/Font.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/platform/Graphics.h"
#include "ui/widgets/table/QDOSXTableCellView.h"
#include "ui/widgets/table/TableCellViewSupport.h"

using tablecells::existing;
using tablecells::makeIconView;
using tablecells::makeLabel;
using tablecells::setHead;
using tablecells::setTail;
using tablecells::textTile;

QDOSXTableDoubleIconCellView::QDOSXTableDoubleIconCellView(
    const pf::Rect &frame, const std::shared_ptr<QDOSXTableCellDataWithSecondaryIcon> &data)
    : QDOSXTableCellView(frame), _data(data)
{
    _titleField = makeLabel(pf::Rect(0, 0, 10, 10), false);
    _titleField->setText(_data ? _data->title() : QString());
    if (_data && !_data->detail().isEmpty()) {
        _detailField = makeLabel(pf::Rect(0, 0, 10, 10), true);
        _detailField->setText(_data->detail());
        _detailField->setVerticalAlignment(2);
        _detailField->setHorizontalAlignment(1);
    }
    if (_data && _data->icon()) {
        _iconView = makeIconView(_data->icon(), pf::EdgeInsets{4, 0, 0, 4}, 2);
    }
    if (_data && _data->secondaryIcon()) {
        _secondaryIconView = makeIconView(_data->secondaryIcon(), pf::EdgeInsets{4, 0, 0, 4}, 2);
    }
    styleAllLabels();
}

void QDOSXTableDoubleIconCellView::setObjectValue(const std::shared_ptr<QDOSXTableCellData> &cell)
{
    if (auto data = std::dynamic_pointer_cast<QDOSXTableCellDataWithSecondaryIcon>(cell)) {
        _data = data;
    }
    QDOSXTableCellView::setObjectValue(cell);
}

void QDOSXTableDoubleIconCellView::recomputeContentViewTessellation()
{
    const pf::Rect r = effectiveBoundsRect();
    double w = r.size.width;
    std::vector<QDOSXTilePtr> tiles;
    if (_iconView) {
        tiles.push_back(std::make_shared<QDOSXTile>(pf::Size(30, 0), pf::EdgeInsets(), _iconView));
        w -= 30;
    }
    if (_secondaryIconView) {
        w -= 30;
    }
    // A title wider than its room wraps onto a second line rather than
    // losing its end (a file name is what the row is about).
    double titleHeight = 20;
    if (_titleField) {
        const pf::EdgeInsets insets = defaultTextInsets();
        const QFontMetricsF metrics(pf::qFontFromFont(_titleField->font()));
        const bool wraps = metrics.horizontalAdvance(_titleField->text()) > w - insets.left - insets.right;
        _titleField->setMultiline(wraps);
        if (wraps) {
            titleHeight = std::min(std::ceil(2 * metrics.lineSpacing()) + insets.top + insets.bottom,
                                   std::max(r.size.height - 16, 20.0));
        }
    }
    QDOSXTessellation *inner = findChild<QDOSXTessellation *>(QStringLiteral("detailText"));
    auto text = textTile(_titleField, _detailField, w, r.size.height, titleHeight, defaultTextInsets(), inner);
    if (inner) {
        inner->setObjectName(QStringLiteral("detailText"));
    }
    tiles.push_back(text);
    setHead(contentView(), tiles);
    if (_secondaryIconView) {
        setTail(contentView(), {std::make_shared<QDOSXTile>(pf::Size(30, 0), pf::EdgeInsets(), _secondaryIconView)});
    }
}

std::vector<QDOSXLabel *> QDOSXTableDoubleIconCellView::primaryLabels() const
{
    return existing(_titleField);
}

std::vector<QDOSXLabel *> QDOSXTableDoubleIconCellView::secondaryLabels() const
{
    return existing(_detailField);
}
