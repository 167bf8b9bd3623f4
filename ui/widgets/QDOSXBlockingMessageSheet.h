#pragma once

#include <QPointer>
#include <QToolButton>

#include <functional>
#include <memory>

#include "core/text/String.h"
#include "ui/widgets/QDOSXTessellation.h"
#include "ui/widgets/platform/SheetWindow.h"
#include "ui/widgets/QDOSXBlockingMessageActionView.h"

namespace qd {
class Action;
}
class QDOSXPlaceholderView;
class QDPlaceholderMessage;

// A message that blocks a window: its title (the sheet's name, not shown),
// its text, and an optional action offered as a button.
struct UserAlertMessage {
    zkc::String title;
    zkc::String text;
    std::shared_ptr<qd::Action> action;
};

// The sheet with which a window shows a blocking message: the message's text
// above a spinner, or above a spinner and the action's button. One sheet
// serves all the blocking messages of its window. Every completion handed to
// showWithCompletion or hideWithCompletion runs exactly once, on a later turn
// of the main loop and in the order of the calls, whatever the state of the
// sheet or of its window.
class QDOSXBlockingMessageSheet : public pf::SheetWindow {
    Q_OBJECT
public:
    explicit QDOSXBlockingMessageSheet(QWidget *owner);
    ~QDOSXBlockingMessageSheet() override;

    void setMessage(const UserAlertMessage &message);
    void showWithCompletion(std::function<void()> completion);
    void hideWithCompletion(std::function<void()> completion);
    // Whether the sheet is meant to show (it appears on the next turn).
    bool currentlyShown() const { return _currentlyVisible; }
    // Runs the message's action, when it has one; the sheet stays up.
    void actionButtonPressed();

    QDOSXPlaceholderView *placeholderView() const { return _placeholderView; }
    std::shared_ptr<QDPlaceholderMessage> placeholderViewMessage() const { return _placeholderViewMessage; }
    const UserAlertMessage &originalMessage() const { return _originalMessage; }
    QWidget *owningWindow() const { return _owningWindow; }
    QDOSXBlockingMessageActionView *actionView() const { return _actionView; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void scheduleSync();
    void syncPresentation();

    QDOSXPlaceholderView *_placeholderView;
    std::shared_ptr<QDPlaceholderMessage> _placeholderViewMessage;
    UserAlertMessage _originalMessage;
    QPointer<QWidget> _owningWindow;
    QPointer<QDOSXBlockingMessageActionView> _actionView;
    bool _currentlyVisible = false;
    bool _syncScheduled = false;
    std::shared_ptr<bool> _alive;
};
