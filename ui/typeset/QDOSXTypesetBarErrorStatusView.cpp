#include "ui/typeset/QDOSXTypesetBarErrorStatusView.h"

#include <QAccessible>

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
#include "ui/typeset/QDOSXTypesetBarSeparator.h"
#include "ui/typeset/TypesetBarSupport.h"

using typesetbar::barLabelTextWidth;
using typesetbar::barTileStyle;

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
