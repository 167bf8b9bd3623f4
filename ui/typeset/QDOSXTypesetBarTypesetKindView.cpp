#include "ui/typeset/QDOSXTypesetBarTypesetKindView.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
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
#include "ui/typeset/TypesetBarSupport.h"

using typesetbar::barSingleLineLabel;
using typesetbar::barTextWidth;
using typesetbar::barTileStyle;
using zkc::qStringFromString;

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
        widest = std::max(widest,
                          barTextWidth(barTileStyle()->standardFont(), qStringFromString(qd::typesetKindLabel(kind))));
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

double QDOSXTypesetBarTypesetKindView::labelOpacity() const
{
    return _opacity->opacity();
}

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
