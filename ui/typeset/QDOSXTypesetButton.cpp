#include "ui/typeset/QDOSXTypesetButton.h"

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>

#include <cmath>

#include "app/resources/InterfaceStyle.h"
#include "app/resources/QDLocalisationManager.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/platform/Button.h"
#include "ui/platform/Graphics.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/typeset/QDOSXTypesetButtonOverView.h"

QDOSXTypesetButton::QDOSXTypesetButton(const pf::Rect &frame, QWidget *parent) : QDOSXView(frame, parent)
{
    setObjectName(QStringLiteral("Typeset Button"));
    // No background or border of its own: the push button draws the bezel.
    setBorderComponents(QDOSXBorderNone);
    const QString title = zkc::qStringFromString(qd::QDLocalisationManager::defaultManager().typeset());

    _button = new pf::Button(QString());
    _button->setAutoRaise(true);
    _button->setFocusPolicy(Qt::NoFocus);
    _button->setClickHandler([this](pf::Button *) { didPushTypesetButton(); });
    addFillingWidget(_button);

    _overView = new QDOSXTypesetButtonOverView(bounds());
    _overView->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
    addSubview(_overView);
    _overView->raise();

    _overFlowItem = new QAction(title, this);
    _overFlowItem->setObjectName(title);
    connect(_overFlowItem, &QAction::triggered, this, [this] { didPushTypesetButton(); });

    setRespondToMouseOver(true);
    // The keyboard reaches it like the bar's other buttons.
    setFocusPolicy(Qt::TabFocus);
    setAccessibilityRole(QAccessible::Button);
    setAccessibilityLabel(title);
    setAccessibleName(title);
    updateAccessibilityLabel();
}

QDOSXTypesetButton::~QDOSXTypesetButton() = default;

void QDOSXTypesetButton::setState(int32_t state)
{
    if (state == _state) {
        return;
    }
    _state = state;
    _overView->setSpinning(state == 1);
    updateAccessibilityLabel();
}

void QDOSXTypesetButton::updateAccessibilityLabel()
{
    switch (_state) {
    case 0: setAccessibilityValue(QStringLiteral("Idle")); break;
    case 1: setAccessibilityValue(QStringLiteral("In Progress & Spinning")); break;
    case 2: setAccessibilityValue(QStringLiteral("In Progress & Silent")); break;
    default: setAccessibilityValue(QStringLiteral("")); break;
    }
}

void QDOSXTypesetButton::didPushTypesetButton()
{
    if (_clickHandler) {
        ++_pushes;
        // A copy: the handler may replace itself.
        auto handler = _clickHandler;
        handler();
    }
}

void QDOSXTypesetButton::mouseOccupancyChanged()
{
    QDOSXView::mouseOccupancyChanged();
    _overView->setMouseOver(mouseIsInside());
}

bool QDOSXTypesetButton::accessibilityPerformPress()
{
    didPushTypesetButton();
    return true;
}

void QDOSXTypesetButton::keyPressEvent(QKeyEvent *event)
{
    if (isActivationKey(event)) {
        event->accept();
        _button->setDown(true);
        didPushTypesetButton();
        _button->setDown(false);
        return;
    }
    QDOSXView::keyPressEvent(event);
}
