#include "ui/typeset/QDOSXTypesetBarSeparator.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPropertyAnimation>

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

using zkc::qStringFromString;
using zkc::stringFromQString;

namespace {

qd::InterfaceStyle *barTileStyle() { return qd::InterfaceStyle::shared(); }

// The width of a text in the face and size a label draws it with (the
// desktop's interface font), or as the font measures it where that is wider.
double barTextWidth(const std::shared_ptr<qd::Font> &font, const QString &text)
{
    const double drawn = QFontMetricsF(pf::qFontFromFont(font)).horizontalAdvance(text);
    return std::max(drawn, font ? font->widthOfString(stringFromQString(text)) : 0.0);
}

double barLabelTextWidth(const QDOSXLabel *label)
{
    return barTextWidth(label->font() ? label->font() : barTileStyle()->standardFont(), label->text());
}

QDOSXLabel *barSingleLineLabel(const pf::Rect &frame, const std::shared_ptr<qd::Font> &font, int horizontal)
{
    auto *label = new QDOSXLabel(frame);
    label->setFont(font);
    label->setVerticalAlignment(1);
    label->setHorizontalAlignment(horizontal);
    label->setMultiline(false);
    label->setTruncateWithEllipsis(true);
    return label;
}

void barResizeTile(const QDOSXTilePtr &tile, double width)
{
    tile->setSize(pf::Size(width, tile->size().height));
}

} // namespace

// ----- separator

QDOSXTypesetBarSeparator::QDOSXTypesetBarSeparator(double verticalPadding)
    : QDOSXTile(pf::Size(10, 20), pf::EdgeInsets{verticalPadding, 4.5, verticalPadding, 4.5}, nullptr)
{
    auto *line = new QDOSXView(pf::Rect(0, 0, 1, 20 - 2 * verticalPadding));
    line->setBorderWidth(barTileStyle()->borderWidth());
    line->setBorderColour(barTileStyle()->strongBorderColour());
    line->setBorderComponents(QDOSXBorderRight);
    line->setAttribute(Qt::WA_TransparentForMouseEvents);
    updatePayload(line);
}

// ----- kind

QDOSXTypesetBarTypesetKindView::QDOSXTypesetBarTypesetKindView(QWidget *parent)
    : pf::View(pf::Rect(0, 0, requiredWidth(), requiredHeight()), parent)
{
    _label = barSingleLineLabel(bounds(), barTileStyle()->standardFont(), 2);
    _label->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
    _label->setBorderComponents(QDOSXBorderAll);
    _label->setOutlineShape(QDOSXOutlineShapeRoundedRectangle);
    _label->setBorderWidth(barTileStyle()->borderWidth());
    _label->setCornerRadius(2);
    addSubview(_label);
    _opacity = new QGraphicsOpacityEffect(_label);
    _opacity->setOpacity(1.0);
    _label->setGraphicsEffect(_opacity);
    setupLabelForStatus(5);
    setAccessibilityRole(QAccessible::StaticText);
    setAccessibilityLabel(QStringLiteral("Typeset Kind"));
}

void QDOSXTypesetBarTypesetKindView::setupLabelForStatus(int kind)
{
    _shownKind = kind;
    _label->setText(qStringFromString(qd::typesetKindLabel(kind)));
    const QString tooltip = qStringFromString(qd::typesetKindTooltip(kind));
    _label->setToolTip(tooltip);
    setToolTip(tooltip);
    auto colour = qd::typesetKindColour(kind);
    _label->setTextColour(colour);
    _label->setBorderColour(colour);
    setAccessibilityValue(_label->text());
}

double QDOSXTypesetBarTypesetKindView::requiredWidth()
{
    double widest = 0;
    for (int kind = 0; kind <= 6; ++kind) {
        widest = std::max(widest, barTextWidth(barTileStyle()->standardFont(),
                                               qStringFromString(qd::typesetKindLabel(kind))));
    }
    // The rounded frame's edges and a point beside each.
    return std::max(60.0, std::ceil(widest + 4));
}

double QDOSXTypesetBarTypesetKindView::requiredHeight()
{
    // 16, or a line of the drawn font and the frame's edges.
    const double line = QFontMetricsF(pf::qFontFromFont(barTileStyle()->standardFont())).lineSpacing();
    return std::max(16.0, std::ceil(line + 2));
}

double QDOSXTypesetBarTypesetKindView::labelOpacity() const { return _opacity->opacity(); }

void QDOSXTypesetBarTypesetKindView::setStatus(int kind)
{
    if (kind == _status) {
        return;
    }
    _status = kind;
    if (!_fadingOut) {
        fadeOut();
    }
}

void QDOSXTypesetBarTypesetKindView::fadeOut()
{
    _fadingOut = true;
    ++_fadeOuts;
    if (_animation) {
        _animation->stop();
        _animation->deleteLater();
    }
    auto *animation = new QPropertyAnimation(_opacity, "opacity", this);
    animation->setDuration(static_cast<int>(halfTransitionTime() * 1000));
    animation->setStartValue(_opacity->opacity());
    animation->setEndValue(0.0);
    QPointer<QDOSXTypesetBarTypesetKindView> weak(this);
    connect(animation, &QPropertyAnimation::finished, this, [weak] {
        if (weak) {
            weak->_fadingOut = false;
            weak->fadeInForCurrentStatus();
        }
    });
    _animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void QDOSXTypesetBarTypesetKindView::fadeInForCurrentStatus()
{
    setupLabelForStatus(_status);
    auto *animation = new QPropertyAnimation(_opacity, "opacity", this);
    animation->setDuration(static_cast<int>(halfTransitionTime() * 1000));
    animation->setStartValue(_opacity->opacity());
    animation->setEndValue(1.0);
    _animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// ----- run counts

QDOSXTypesetBarTypesetAuxRunsView::QDOSXTypesetBarTypesetAuxRunsView(const QString &title, const QString &pluralTitle,
                                                                     QWidget *parent)
    : QDOSXTessellation(pf::Rect(0, 0, 10, 10), QDOSXTessellationOrientationHorizontal, parent),
      _title(title), _pluralTitle(pluralTitle)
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

// ----- chains

QDOSXTypesetBarTypesetChainsView::QDOSXTypesetBarTypesetChainsView(QWidget *parent)
    : QDOSXTessellation(pf::Rect(0, 0, 10, 10), QDOSXTessellationOrientationHorizontal, parent)
{
    _texEngineLabel = barSingleLineLabel(pf::Rect(0, 0, 10, 20), barTileStyle()->standardFont(), 2);
    _texEngineLabel->setText(QStringLiteral("TEX"));
    _texEngineLabel->setAccessibilityLabel(QStringLiteral("Typeset Chain"));
    _bibRunsView = new QDOSXTypesetBarTypesetAuxRunsView(QStringLiteral("Bibliography"), QStringLiteral("Bibliographies"));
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

void QDOSXTypesetBarTypesetChainsView::updateForLightDark() { _texEngineLabel->setTextColour(barTileStyle()->lightOrDarkColour()); }

void QDOSXTypesetBarTypesetChainsView::viewDidChangeEffectiveAppearance()
{
    QDOSXTessellation::viewDidChangeEffectiveAppearance();
    updateForLightDark();
}

// ----- error status

QDOSXTypesetBarErrorStatusView::QDOSXTypesetBarErrorStatusView(QWidget *parent)
    : QDOSXTessellation(pf::Rect(0, 0, 10, 10), QDOSXTessellationOrientationHorizontal, parent)
{
    QPointer<QDOSXTypesetBarErrorStatusView> weak(this);
    auto jump = [weak](QEvent *) {
        if (weak && weak->_jumptToTypesetIssuesCallback) {
            auto callback = weak->_jumptToTypesetIssuesCallback;
            callback();
        }
    };
    auto countLabel = [&](const std::shared_ptr<qd::QDColour> &colour, const QString &name) {
        auto *label = new QDOSXClickableLabel(pf::Rect(0, 0, 10, 10));
        label->setText(QStringLiteral("-"));
        label->setFont(barTileStyle()->standardFont()->boldVariant());
        label->setTextColour(colour);
        label->setVerticalAlignment(1);
        label->setHorizontalAlignment(2);
        label->setMultiline(false);
        label->setTruncateWithEllipsis(true);
        label->setClickHandler(jump);
        label->setAccessibilityLabel(name);
        return label;
    };
    _errorsLabel = countLabel(qd::QDColour::systemRed(), QStringLiteral("Typeset Errors Count"));
    _warningsLabel = countLabel(qd::QDColour::systemOrange(), QStringLiteral("Typeset Warnings Count"));
    _failedTypesetView = new QDOSXTessellation(pf::Rect(0, 0, 10, 10), QDOSXTessellationOrientationHorizontal);
    _errorsLabelTile = std::make_shared<QDOSXTile>(pf::Size(10, 0), pf::EdgeInsets{}, _errorsLabel);
    _warningsLabelTile = std::make_shared<QDOSXTile>(pf::Size(10, 0), pf::EdgeInsets{}, _warningsLabel);
    _errorGroupSubSeparator = std::make_shared<QDOSXTypesetBarSeparator>(8.0);
    _failedTypesetView->setHeadTiles({_errorsLabelTile, _errorGroupSubSeparator, _warningsLabelTile});
    _failedTypesetTile = std::make_shared<QDOSXTile>(pf::Size(10, 0), pf::EdgeInsets{}, _failedTypesetView);

    _tickIconView = new QDOSXTickIconView();
    _tickIconView->setToolTip(QStringLiteral("Typeset Successful"));
    _tickIconView->setAccessibilityRole(QAccessible::StaticText);
    _tickIconView->setAccessibilityLabel(QStringLiteral("Typeset Successful"));
    _cleanTypesetTile = std::make_shared<QDOSXTile>(pf::Size(noErrorGroupTileWidth(), 0), pf::EdgeInsets{},
                                                    _tickIconView, QDOSXTilePayloadPlacementCentre);
    _stoppedLabel = countLabel(qd::QDColour::systemRed(), QStringLiteral("Typeset Stopped"));
    _stoppedLabel->setText(QStringLiteral("Stopped"));
    _stoppedTile = std::make_shared<QDOSXTile>(
        pf::Size(barLabelTextWidth(_stoppedLabel) + 2 * labelHorizontalPadding(), 0), pf::EdgeInsets{}, _stoppedLabel);
    setHeadTiles({_failedTypesetTile, _cleanTypesetTile, _stoppedTile});
    _failedTypesetTile->setActive(false);
    _stoppedTile->setActive(false);
}

void QDOSXTypesetBarErrorStatusView::setStopReason(const QString &reason)
{
    if (reason == _stopReason) {
        return;
    }
    _stopReason = reason;
    _stoppedLabel->setToolTip(reason);
    _stoppedLabel->setAccessibleDescription(reason);
    showTiles();
    retile();
}

void QDOSXTypesetBarErrorStatusView::showTiles()
{
    const bool stopped = !_stopReason.isEmpty();
    const bool clean = _errorCount == 0 && _warningCount == 0;
    _stoppedTile->setActive(stopped);
    _cleanTypesetTile->setActive(!stopped && clean);
    _failedTypesetTile->setActive(!stopped && !clean);
}

void QDOSXTypesetBarErrorStatusView::updateErrorCount(uint64_t errors, uint64_t warnings)
{
    if (errors == _errorCount && warnings == _warningCount) {
        return;
    }
    _errorCount = errors;
    _warningCount = warnings;
    const bool clean = errors == 0 && warnings == 0;
    if (clean && !_wasClean) {
        ++_tickAnimations;
        _tickIconView->animateTicking();
    }
    _wasClean = clean;
    showTiles();
    if (!clean) {
        double width = 0;
        auto fill = [&](QDOSXClickableLabel *label, const QDOSXTilePtr &tile, uint64_t count, const char *tooltip) {
            tile->setActive(count != 0);
            label->setText(QString::number(count));
            label->setToolTip(QString::fromLatin1(tooltip).arg(count));
            label->setAccessibilityValue(QString::number(count));
            if (count != 0) {
                tile->setSize(pf::Size(barLabelTextWidth(label) + 2 * labelHorizontalPadding(), 0));
                width += tile->size().width;
            }
        };
        fill(_errorsLabel, _errorsLabelTile, errors, "%1 errors found in the last typeset");
        fill(_warningsLabel, _warningsLabelTile, warnings, "%1 warnings found in the last typeset");
        _errorGroupSubSeparator->setActive(errors != 0 && warnings != 0);
        if (_errorGroupSubSeparator->active()) {
            width += QDOSXTypesetBarSeparator::requiredWidth();
        }
        _failedTypesetTile->setSize(pf::Size(width, 0));
        _failedTypesetView->retile();
    }
    retile();
}

double QDOSXTypesetBarErrorStatusView::requiredWidth() const
{
    if (_stoppedTile->active()) {
        return _stoppedTile->size().width;
    }
    const bool failed = _failedTypesetTile->active(), clean = _cleanTypesetTile->active();
    if (failed && clean) {
        zkc::error("[TypesetBar] Both failed and clean tiles are active.");
        return _failedTypesetTile->size().width;
    }
    if (failed) {
        return _failedTypesetTile->size().width;
    }
    if (clean) {
        return _cleanTypesetTile->size().width;
    }
    zkc::error("[TypesetBar] Both failed and clean tiles are in-active.");
    return 10;
}

// ----- background

QDOSXProjecToolbarDeadButton::QDOSXProjecToolbarDeadButton(const pf::Rect &frame, QWidget *parent)
    : QDOSXView(frame, parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setBorderComponents(QDOSXBorderNone);
}

void QDOSXProjecToolbarDeadButton::drawRect(pf::GraphicsContext &context, const pf::Rect &)
{
    // The rounded face of a tool button, in the palette's button colours.
    QPainter &painter = context.painter();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const pf::Rect b = bounds();
    QRectF face(b.origin.x + 0.5, b.origin.y + 0.5, b.size.width - 1, b.size.height - 1);
    QColor fill = palette().color(QPalette::Button);
    fill.setAlphaF(0.6);
    QColor edge = palette().color(QPalette::Mid);
    painter.setPen(QPen(edge, 1.0 / context.backingScale()));
    painter.setBrush(fill);
    painter.drawRoundedRect(face, 5, 5);
    painter.restore();
}
