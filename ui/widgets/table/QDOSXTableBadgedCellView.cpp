#include "ui/widgets/table/QDOSXTableBadgedCellView.h"

#include <QAccessible>

#include <algorithm>
#include <cmath>

#include "app/resources/Font.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/QDColour.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/platform/Graphics.h"
#include "ui/widgets/table/QDOSXTableCellView.h"
#include "ui/widgets/table/TableCellViewSupport.h"

using tablecells::existing;
using tablecells::makeIconView;
using tablecells::makeLabel;
using tablecells::setHead;

QDOSXTableBadgedCellView::QDOSXTableBadgedCellView(const pf::Rect &frame,
                                                   const std::shared_ptr<QDOSXTableBadgedCellData> &data)
    : QDOSXTableCellView(frame), _data(data)
{
    _titleField = makeLabel(pf::Rect(0, 0, 10, 10), false);
    _titleField->setVerticalAlignment(1);
    _titleField->setHorizontalAlignment(1);
    refreshTitle();
    if (_data && !_data->badge().isEmpty()) {
        _badgeField = makeLabel(pf::Rect(0, 0, 50, 30), false);
        _badgeField->setVerticalAlignment(1);
        _badgeField->setHorizontalAlignment(2);
        _badgeField->setOutlineShape(QDOSXOutlineShapeRoundedRectangle);
        _badgeField->setBorderComponents(QDOSXBorderAll);
        _badgeField->setBorderColour(defaultBadgeBorderColour());
        _badgeField->setBorderWidth(qd::InterfaceStyle::shared()->borderWidth());
        _badgeField->setAccessibilityRole(QAccessible::StaticText);
    }
    if (_data && _data->icon()) {
        _iconView = makeIconView(_data->icon(), pf::EdgeInsets(), 1);
    }
    styleAllLabels();
    if (_badgeField) {
        _badgeField->setTextColour(defaultBadgeTextColour());
        _badgeField->setFont(qd::InterfaceStyle::shared()->smallFont());
        refreshBadgeValue();
    }
}

std::shared_ptr<qd::QDColour> QDOSXTableBadgedCellView::defaultBadgeBorderColour()
{
    return qd::InterfaceStyle::shared()->borderColour();
}

std::shared_ptr<qd::QDColour> QDOSXTableBadgedCellView::defaultBadgeTextColour()
{
    return qd::InterfaceStyle::shared()->secondaryTextColour();
}

void QDOSXTableBadgedCellView::setObjectValue(const std::shared_ptr<QDOSXTableCellData> &cell)
{
    if (auto badged = std::dynamic_pointer_cast<QDOSXTableBadgedCellData>(cell)) {
        _data = badged;
    }
    QDOSXTableCellView::setObjectValue(cell);
}

void QDOSXTableBadgedCellView::refreshTitle()
{
    _titleField->setText(_data ? _data->title() : QString());
}

void QDOSXTableBadgedCellView::refreshBadgeValue()
{
    if (_badgeField) {
        _badgeField->setText(_data ? _data->badge() : QString());
    }
    updateBadgeTileWidth();
    contentView()->retile();
}

void QDOSXTableBadgedCellView::updateBadgeTileWidth()
{
    if (!_badgeTile) {
        return;
    }
    double w = 0;
    if (_badgeField && _badgeField->font()) {
        w = _badgeField->font()->widthOfString(zkc::stringFromQString(_badgeField->text()));
    }
    w = std::max(w, 16.0);
    _badgeTile->setSize(pf::Size(w + 2 * badgeTextBorderPadding(), 0));
}

void QDOSXTableBadgedCellView::recomputeContentViewTessellation()
{
    std::vector<QDOSXTilePtr> tiles;
    if (_iconView) {
        tiles.push_back(std::make_shared<QDOSXTile>(
            pf::Size(iconTileWidth(), 0), pf::EdgeInsets{0, 1, 0, iconTileWidth() - iconWidth() - 1}, _iconView));
    }
    auto title = std::make_shared<QDOSXTile>(pf::Size(20, 0), defaultTextInsets(), _titleField);
    tiles.push_back(title);
    if (_badgeField) {
        _badgeTile = std::make_shared<QDOSXTile>(pf::Size(10, 0), pf::EdgeInsets{3, 0, 3, 0}, _badgeField);
        updateBadgeTileWidth();
        tiles.push_back(_badgeTile);
    }
    setHead(contentView(), tiles);
    contentView()->designateTileAsMainTile(title, pf::Size(20, 0));
}

void QDOSXTableBadgedCellView::updateLabelTextColoursForBackgroundStyle(int style)
{
    QDOSXTableCellView::updateLabelTextColoursForBackgroundStyle(style);
    if (!_badgeField) {
        return;
    }
    if (style == QDOSXTableBackgroundStyleEmphasized) {
        _badgeField->setTextColour(qd::QDColour::white());
        _badgeField->setBorderColour(qd::QDColour::white());
    } else if (style == QDOSXTableBackgroundStyleNormal) {
        _badgeField->setTextColour(defaultBadgeTextColour());
        _badgeField->setBorderColour(defaultBadgeBorderColour());
    }
}

std::vector<QDOSXLabel *> QDOSXTableBadgedCellView::primaryLabels() const
{
    return existing(_titleField, _badgeField);
}
