#include "ui/widgets/QDOSXBlockingMessageSheet.h"

#include <QAccessible>
#include <QResizeEvent>

#include "app/core/Alerts.h"
#include "app/resources/InterfaceStyle.h"
#include "core/platform/qt/QtBridge.h"
#include "core/queue/Queue.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/QDOSXPlaceholderView.h"
#include "ui/widgets/QDOSXBlockingMessageActionView.h"

namespace {

void post(std::function<void()> completion)
{
    if (completion) {
        zkc::Queue::mainQueue()->async(std::move(completion));
    }
}

} // namespace

QDOSXBlockingMessageSheet::QDOSXBlockingMessageSheet(QWidget *owner)
    : pf::SheetWindow(Qt::FramelessWindowHint), _owningWindow(owner ? owner->window() : nullptr),
      _alive(std::make_shared<bool>(true))
{
    resize(400, 400);
    _placeholderView = new QDOSXPlaceholderView(pf::Rect(0, 0, 400, 400), this);
    _placeholderView->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
    _placeholderView->setBackgroundColour(qd::InterfaceStyle::shared()->controlBackgroundColour());
    _placeholderView->setBorderColour(qd::InterfaceStyle::shared()->strongBorderColour());
    _placeholderView->setBorderComponents(QDOSXBorderAll);
}

QDOSXBlockingMessageSheet::~QDOSXBlockingMessageSheet()
{
    *_alive = false;
}

void QDOSXBlockingMessageSheet::resizeEvent(QResizeEvent *event)
{
    pf::SheetWindow::resizeEvent(event);
    _placeholderView->setFrame(pf::Rect(0, 0, width(), height()));
}

void QDOSXBlockingMessageSheet::setMessage(const UserAlertMessage &message)
{
    _originalMessage = message;
    PlaceholderMessageAppearance appearance = qd::defaultPlaceholderMessageAppearance();
    appearance.arrangement = 1;
    appearance.scale = 2;
    appearance.auxiliaryViewEdgeInsets = pf::EdgeInsets{0, 0, 30, 0};
    const QString text = zkc::qStringFromString(message.text);
    // The placeholder view may take the old action view away with its message.
    QPointer<QDOSXBlockingMessageActionView> oldActionView = _actionView;
    std::shared_ptr<QDPlaceholderMessage> placeholder;
    if (message.action) {
        auto *actionView = new QDOSXBlockingMessageActionView();
        actionView->button()->setText(zkc::qStringFromString(message.action->title()));
        QPointer<QDOSXBlockingMessageSheet> self(this);
        connect(actionView->button(), &QToolButton::clicked, this, [self] {
            if (self) {
                self->actionButtonPressed();
            }
        });
        appearance.auxiliaryViewSize = pf::Size(200, 200);
        placeholder = QDPlaceholderMessage::withCustomAuxView(text, actionView, appearance);
        _actionView = actionView;
    } else {
        placeholder = QDPlaceholderMessage::withProgressIndicator(text, appearance);
        _actionView = nullptr;
    }
    _placeholderViewMessage = placeholder;
    _placeholderView->setMessages({placeholder});
    if (oldActionView && oldActionView != _actionView) {
        oldActionView->deleteLater();
    }
    // Screen readers name the sheet after the message's title (its text when
    // it has none).
    const QString title = zkc::qStringFromString(message.title);
    setWindowTitle(title.isEmpty() ? text : title);
    setAccessibleName(windowTitle());
    setAccessibleDescription(text);
    if (_actionView && isVisible()) {
        _actionView->button()->setFocus(Qt::OtherFocusReason);
    }
}

void QDOSXBlockingMessageSheet::showWithCompletion(std::function<void()> completion)
{
    if (!_currentlyVisible) {
        _currentlyVisible = true;
        scheduleSync();
    }
    post(std::move(completion));
}

void QDOSXBlockingMessageSheet::hideWithCompletion(std::function<void()> completion)
{
    if (_currentlyVisible) {
        _currentlyVisible = false;
        scheduleSync();
    }
    post(std::move(completion));
}

void QDOSXBlockingMessageSheet::scheduleSync()
{
    if (_syncScheduled) {
        return;
    }
    _syncScheduled = true;
    std::weak_ptr<bool> alive = _alive;
    QDOSXBlockingMessageSheet *self = this;
    zkc::Queue::mainQueue()->async([alive, self] {
        if (auto flag = alive.lock(); flag && *flag) {
            self->syncPresentation();
        }
    });
}

void QDOSXBlockingMessageSheet::syncPresentation()
{
    _syncScheduled = false;
    if (_currentlyVisible && !isPresented()) {
        std::weak_ptr<bool> alive = _alive;
        QDOSXBlockingMessageSheet *self = this;
        const bool begun = beginSheet(_owningWindow, [alive, self](long code) {
            // The window closed under the sheet: it is no longer up.
            if (auto flag = alive.lock(); flag && *flag && code != pf::kModalResponseContinue) {
                self->_currentlyVisible = false;
            }
        });
        if (begun && _actionView) {
            _actionView->button()->setFocus(Qt::OtherFocusReason);
        }
    } else if (!_currentlyVisible && isPresented()) {
        endSheet(pf::kModalResponseContinue);
    }
}

void QDOSXBlockingMessageSheet::actionButtonPressed()
{
    if (_originalMessage.action) {
        if (auto callback = _originalMessage.action->callback()) {
            callback();
        }
    }
}
