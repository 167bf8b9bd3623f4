#include "ui/platform/Action.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include <unordered_set>

#include "ui/platform/CommandRegistry.h"
#include "ui/platform/View.h"

namespace pf {

namespace {

// The live actions (main thread only).
std::unordered_set<Action *> &liveActions()
{
    static std::unordered_set<Action *> actions;
    return actions;
}

// The window whose menu bar shows the action (in a menu or a submenu); none
// for the application's menus and for actions outside menu bars.
QWidget *menuBarWindow(const QAction &action)
{
    const auto objects = action.associatedObjects();
    for (QObject *object : objects) {
        // A menu (a window of its own while it shows) belongs to the menu or
        // the menu bar that holds it.
        auto *widget = qobject_cast<QWidget *>(object);
        while (qobject_cast<QMenu *>(widget)) {
            widget = widget->parentWidget();
        }
        if (qobject_cast<QMenuBar *>(widget) && widget->parentWidget()) {
            return widget->window();
        }
    }
    return nullptr;
}

// Where the action's chain starts: at the focus widget; an item of a
// window's menu bar speaks for that window whichever has the focus, from the
// window's own focus widget, else from the window. A window the window
// system has not yet given the focus (a new one, on a busy desktop) answers
// its menu all the same.
QObject *actionChainStart(const QAction &action, QObject *fallback)
{
    QWidget *window = menuBarWindow(action);
    if (!window) {
        return chainStart(fallback);
    }
    QWidget *focus = QApplication::focusWidget();
    if (focus && focus->window() == window) {
        return focus;
    }
    if (QWidget *inner = window->focusWidget()) {
        return inner;
    }
    return window;
}

} // namespace

Action::Action(const std::string &name, const QString &text, QObject *parent) : QAction(text, parent), _name(name)
{
    liveActions().insert(this);
    connect(this, &QAction::triggered, this, [this] { send(); });
    updateEnabled();
}

Action::~Action()
{
    liveActions().erase(this);
}

void Action::setTarget(QObject *target)
{
    _target = target;
    updateEnabled();
}

bool Action::send()
{
    if (_name.empty()) {
        return false;
    }
    if (_target) {
        Responder *responder = responderOf(_target);
        return responder && responder->respondsToAction(_name) && responder->performAction(_name, this);
    }
    // Outside menu bars, an action of a window starts at that window while
    // no window is active.
    QObject *fallback = nullptr;
    const auto widgets = associatedObjects();
    for (QObject *object : widgets) {
        if (auto *widget = qobject_cast<QWidget *>(object); widget && !qobject_cast<QMenu *>(widget)) {
            fallback = widget;
            break;
        }
    }
    Responder *responder = responderForAction(_name, actionChainStart(*this, fallback));
    return responder && responder->performAction(_name, this);
}

bool Action::updateEnabled()
{
    bool enabled = false;
    // Responders answer only what they registered: a name nobody did needs
    // no walk along the chain.
    if (!_name.empty() && CommandRegistry::isRegistered(_name)) {
        Responder *responder = nullptr;
        if (_target) {
            responder = responderOf(_target);
            if (responder && !responder->respondsToAction(_name)) {
                responder = nullptr;
            }
        } else {
            responder = responderForAction(_name, actionChainStart(*this, nullptr));
        }
        enabled = responder && responder->validateAction(_name, this);
    }
    setEnabled(enabled);
    return enabled;
}

void Action::updateAll()
{
    // A copy: validation may make or delete actions.
    const std::vector<Action *> actions(liveActions().begin(), liveActions().end());
    for (Action *action : actions) {
        if (liveActions().count(action)) {
            action->updateEnabled();
        }
    }
}

void Action::scheduleUpdateAll()
{
    static bool scheduled = false;
    QCoreApplication *application = QCoreApplication::instance();
    if (scheduled || !application) {
        return;
    }
    scheduled = true;
    QMetaObject::invokeMethod(
        application,
        [] {
            scheduled = false;
            updateAll();
        },
        Qt::QueuedConnection);
}

void Action::updateActionsOf(QWidget *widget)
{
    if (!widget) {
        return;
    }
    const auto actions = widget->actions();
    for (QAction *action : actions) {
        if (auto *named = qobject_cast<Action *>(action)) {
            named->updateEnabled();
        }
    }
}

} // namespace pf
