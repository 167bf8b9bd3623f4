#include "ui/platform/Action.h"

#include <QApplication>
#include <QMenu>

#include <unordered_set>

#include "ui/platform/View.h"

namespace pf {

namespace {

// The live actions (main thread only).
std::unordered_set<Action *> &liveActions()
{
    static std::unordered_set<Action *> actions;
    return actions;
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
    // The chain starts at the focus widget; a window's action outside any
    // active window starts at that window.
    QObject *fallback = nullptr;
    const auto widgets = associatedObjects();
    for (QObject *object : widgets) {
        if (auto *widget = qobject_cast<QWidget *>(object); widget && !qobject_cast<QMenu *>(widget)) {
            fallback = widget;
            break;
        }
    }
    Responder *responder = responderForAction(_name, chainStart(fallback));
    return responder && responder->performAction(_name, this);
}

bool Action::updateEnabled()
{
    bool enabled = false;
    if (!_name.empty()) {
        Responder *responder = nullptr;
        if (_target) {
            responder = responderOf(_target);
            if (responder && !responder->respondsToAction(_name)) {
                responder = nullptr;
            }
        } else {
            responder = responderForAction(_name, chainStart(nullptr));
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
