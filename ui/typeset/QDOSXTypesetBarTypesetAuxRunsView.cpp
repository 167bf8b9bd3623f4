#include "ui/typeset/QDOSXTypesetBarTypesetAuxRunsView.h"

#include <algorithm>
#include <cmath>

#include "app/resources/Image.h"
#include "app/resources/InterfaceStyle.h"
#include "app/typeset/TypesetConfig.h"
#include "core/base/Log.h"
#include "ui/platform/Graphics.h"
#include "ui/typeset/TypesetBarSupport.h"

using typesetbar::barLabelTextWidth;
using typesetbar::barResizeTile;
using typesetbar::barSingleLineLabel;
using typesetbar::barTileStyle;

QDOSXTypesetBarTypesetAuxRunsView::QDOSXTypesetBarTypesetAuxRunsView(const QString &title, const QString &pluralTitle,
                                                                     QWidget *parent)
    : QDOSXTessellation(pf::Rect(0, 0, 10, 10), QDOSXTessellationOrientationHorizontal, parent), _title(title),
      _pluralTitle(pluralTitle)
{
    _label = barSingleLineLabel(pf::Rect(0, 0, 10, 20), barTileStyle()->standardFont(), 0);
    _label->setTextColour(barTileStyle()->tertiaryTextColour());
    _label->setText(title);
    _countBadge = barSingleLineLabel(pf::Rect(0, 0, 10, 16), barTileStyle()->standardFont(), 1);
    _countBadge->setTextColour(barTileStyle()->tertiaryTextColour());
    _countBadge->setText(QStringLiteral("-"));
    _labelTile = std::make_shared<QDOSXTile>(pf::Size(barLabelTextWidth(_label) + 2 * labelHorizontalPadding(), 0),
                                             pf::EdgeInsets{}, _label);
    auto spacing = std::make_shared<QDOSXTile>(pf::Size(2, 0), pf::EdgeInsets{}, nullptr);
    _countBadgeTile = std::make_shared<QDOSXTile>(pf::Size(5, 0), pf::EdgeInsets{}, _countBadge);
    setHeadTiles({_labelTile, spacing, _countBadgeTile});
    designateTileAsMainTile(_labelTile, _labelTile->size());
}

void QDOSXTypesetBarTypesetAuxRunsView::updateNumberOfRuns(uint64_t runs)
{
    _label->setText(runs == 1 ? _title : _pluralTitle);
    barResizeTile(_labelTile, barLabelTextWidth(_label) + 4);
    const bool badge = runs >= 2;
    _countBadgeTile->setActive(badge);
    if (badge) {
        _countBadge->setText(QStringLiteral("x%1").arg(runs));
        _countBadge->setToolTip(QStringLiteral("%1 %2 calls during the typeset").arg(runs).arg(_label->text()));
        barResizeTile(_countBadgeTile, barLabelTextWidth(_countBadge) + 4);
    } else {
        _countBadge->setToolTip(QString());
    }
    designateTileAsMainTile(_labelTile, _labelTile->size());
    retile();
}

double QDOSXTypesetBarTypesetAuxRunsView::requiredWidth() const
{
    return _labelTile->size().width + (_countBadgeTile->active() ? _countBadgeTile->size().width : 0) + 2;
}
