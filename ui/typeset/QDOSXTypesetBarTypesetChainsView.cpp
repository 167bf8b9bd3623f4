#include "ui/typeset/QDOSXTypesetBarTypesetChainsView.h"

#include <algorithm>
#include <cmath>

#include "app/resources/Font.h"
#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/QDColour.h"
#include "app/typeset/TypesetChoices.h"
#include "app/typeset/TypesetConfig.h"
#include "app/workspace/TypesetParams.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/platform/Graphics.h"
#include "ui/typeset/QDOSXTypesetBarTypesetAuxRunsView.h"
#include "ui/typeset/TypesetBarSupport.h"

using typesetbar::barLabelTextWidth;
using typesetbar::barResizeTile;
using typesetbar::barSingleLineLabel;
using typesetbar::barTileStyle;
using zkc::qStringFromString;

QDOSXTypesetBarTypesetChainsView::QDOSXTypesetBarTypesetChainsView(QWidget *parent)
    : QDOSXTessellation(pf::Rect(0, 0, 10, 10), QDOSXTessellationOrientationHorizontal, parent)
{
    _texEngineLabel = barSingleLineLabel(pf::Rect(0, 0, 10, 20), barTileStyle()->standardFont(), 2);
    _texEngineLabel->setText(QStringLiteral("TEX"));
    _texEngineLabel->setAccessibilityLabel(QStringLiteral("Typeset Chain"));
    _bibRunsView =
        new QDOSXTypesetBarTypesetAuxRunsView(QStringLiteral("Bibliography"), QStringLiteral("Bibliographies"));
    _indexRunsView = new QDOSXTypesetBarTypesetAuxRunsView(QStringLiteral("Index"), QStringLiteral("Indices"));
    auto separatorImage = [] {
        auto *image = new QDOSXImageView(pf::Rect(0, 0, 8, 8), pf::EdgeInsets{});
        if (auto art = qd::ImageCache::shared()->typesetBarTypesetterChainSeparator()) {
            image->setImage(art->platformImage());
        }
        image->setVerticalAlignment(1);
        image->setHorizontalAlignment(2);
        return image;
    };
    _texEngineLabelTile = std::make_shared<QDOSXTile>(pf::Size(10, 0), pf::EdgeInsets{}, _texEngineLabel);
    _separator1Tile = std::make_shared<QDOSXTile>(pf::Size(14, 0), pf::EdgeInsets{}, separatorImage());
    _bibRunsViewTile = std::make_shared<QDOSXTile>(pf::Size(10, 0), pf::EdgeInsets{}, _bibRunsView);
    _separator2Tile = std::make_shared<QDOSXTile>(pf::Size(14, 0), pf::EdgeInsets{}, separatorImage());
    _indexRunsViewTile = std::make_shared<QDOSXTile>(pf::Size(10, 0), pf::EdgeInsets{}, _indexRunsView);
    setHeadTiles({_texEngineLabelTile, _separator1Tile, _bibRunsViewTile, _separator2Tile, _indexRunsViewTile});
    // A new bar shows "TEX" alone.
    barResizeTile(_texEngineLabelTile, barLabelTextWidth(_texEngineLabel) + 4);
    for (const auto &tile : {_separator1Tile, _bibRunsViewTile, _separator2Tile, _indexRunsViewTile}) {
        tile->setActive(false);
    }
    updateForLightDark();
}

void QDOSXTypesetBarTypesetChainsView::update(const std::shared_ptr<qd::TypesetConfig> &config)
{
    if (!config || !config->params()) {
        return;
    }
    auto params = config->params();
    const bool noScript = params->buildScript().isEmpty();
    if (noScript) {
        _texEngineLabel->setText(
            qStringFromString(qd::typesetEngineChainDisplayName(params->format(), params->typesetEngine())));
        _texEngineLabel->setToolTip(
            qStringFromString(qd::typesetEngineDisplayName(params->format(), params->typesetEngine())));
    } else {
        const QString name = qStringFromString(params->buildScriptDisplayName());
        _texEngineLabel->setText(name);
        _texEngineLabel->setToolTip(name);
    }
    _texEngineLabel->setAccessibilityValue(_texEngineLabel->text());
    barResizeTile(_texEngineLabelTile, barLabelTextWidth(_texEngineLabel) + 4);
    if (noScript) {
        const auto bibliographies = params->bibliographyRuns().size();
        _bibRunsViewTile->setActive(bibliographies > 0);
        _bibRunsView->updateNumberOfRuns(bibliographies);
        barResizeTile(_bibRunsViewTile, _bibRunsView->requiredWidth());
        const auto indices = params->indexerRuns().size();
        _indexRunsViewTile->setActive(indices > 0);
        _indexRunsView->updateNumberOfRuns(indices);
        barResizeTile(_indexRunsViewTile, _indexRunsView->requiredWidth());
    } else {
        _bibRunsViewTile->setActive(false);
        _indexRunsViewTile->setActive(false);
    }
    _separator1Tile->setActive(_bibRunsViewTile->active() || _indexRunsViewTile->active());
    _separator2Tile->setActive(_bibRunsViewTile->active() && _indexRunsViewTile->active());
    retile();
}

double QDOSXTypesetBarTypesetChainsView::requiredWidth() const
{
    double width = _texEngineLabelTile->size().width;
    if (_separator1Tile->active()) {
        width += _separator1Tile->size().width;
    }
    if (_bibRunsViewTile->active()) {
        width += _bibRunsView->requiredWidth();
    }
    if (_separator2Tile->active()) {
        width += _separator2Tile->size().width;
    }
    if (_indexRunsViewTile->active()) {
        width += _indexRunsView->requiredWidth();
    }
    return width;
}

void QDOSXTypesetBarTypesetChainsView::updateForLightDark()
{
    _texEngineLabel->setTextColour(barTileStyle()->lightOrDarkColour());
}

void QDOSXTypesetBarTypesetChainsView::viewDidChangeEffectiveAppearance()
{
    QDOSXTessellation::viewDidChangeEffectiveAppearance();
    updateForLightDark();
}
