#pragma once

#include <QPointer>

#include <cfloat>
#include <functional>
#include <memory>
#include <string>

#include "ui/platform/View.h"
#include "ui/widgets/QDOSXView.h"

// A view with a target and action, or a click handler, fired by subclasses.
class QDOSXControl : public QDOSXView {
    Q_OBJECT
public:
    using QDOSXView::QDOSXView;

    QObject *target() const { return _target; }
    void setTarget(QObject *target) { _target = target; }
    // Held weakly as well: once its object is gone it no longer answers.
    QObject *unsafeTarget() const { return _unsafeTarget; }
    void setUnsafeTarget(QObject *target) { _unsafeTarget = target; }
    const std::string &action() const { return _action; }
    void setAction(const std::string &action) { _action = action; }
    std::function<void(QEvent *)> clickHandler() const { return _clickHandler; }
    void setClickHandler(std::function<void(QEvent *)> handler) { _clickHandler = std::move(handler); }

    // The handler when there is one; else the target (or the unsafe target)
    // when it answers the action, with this control as sender unless the
    // action takes none; else the action up the responder chain.
    void invokeTargetAction(QEvent *argument);

private:
    QPointer<QObject> _target;
    QPointer<QObject> _unsafeTarget;
    std::string _action;
    std::function<void(QEvent *)> _clickHandler;
};
