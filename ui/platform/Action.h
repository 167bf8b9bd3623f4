#pragma once

// Named actions as Qt actions. A pf::Action is a QAction (text, shortcut,
// icon, checkable: set them with QAction's own setters) that carries the name
// of an action. Triggered (from a menu, a tool bar, its shortcut), it sends
// the name to its target, or, without one, along the responder chain from
// the focus widget (see ui/platform/View.h); an item of a window's menu bar
// starts from that window's own focus widget, or the window, while the focus
// is elsewhere. It is enabled while someone
// answers it: the target, or a responder of the chain, whose validateAction
// may also refuse it or set its checked state. The application asks again
// when a menu is about to show, when the focus moves and soon after a
// responder registers an action or the chain is re-linked; call
// Action::updateAll() after any other change that the chain's answers depend
// on (a respondsToAction that answers by state).
//
//     auto *copy = new pf::Action(cmd::copy, tr("Copy"), window);
//     copy->setShortcut(QKeySequence::Copy);
//     window->menuBar()->addMenu(tr("Edit"))->addAction(copy);
//     window->addAction(copy);   // the shortcut works anywhere in the window
//
// A responder answers it with registerAction(cmd::copy, its context, ...)
// (the application's ids: ui/platform/Commands.h); the sender of a
// SenderAction is the pf::Action (its tag(), isChecked() ...).

#include <QAction>
#include <QPointer>

#include <string>

class QMenu;

namespace pf {

class Action : public QAction {
    Q_OBJECT
public:
    Action(const std::string &name, const QString &text, QObject *parent = nullptr);
    ~Action() override;

    const std::string &actionName() const { return _name; }
    // The object that receives the action (held weakly); none sends it along
    // the responder chain.
    QObject *target() const { return _target; }
    void setTarget(QObject *target);
    // A number the receiver may read from its sender.
    long long tag() const { return _tag; }
    void setTag(long long tag) { _tag = tag; }

    // Sends the action as a trigger would; false when nobody answered.
    bool send();
    // Asks the target or the chain and sets the enabled state; answers it.
    bool updateEnabled();

    // Every action of the application, or those shown by one widget (a menu,
    // a tool bar, a window).
    static void updateAll();
    static void updateActionsOf(QWidget *widget);
    // updateAll once the events of now are handled (many requests, one
    // update); sent when responders register actions or the chain changes.
    static void scheduleUpdateAll();

private:
    std::string _name;
    QPointer<QObject> _target;
    long long _tag = 0;
};

} // namespace pf
