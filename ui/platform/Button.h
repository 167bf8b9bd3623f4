#pragma once

// A push button (or an icon button of a tool bar) over QToolButton that sends
// a named action when pressed: to its target when it answers, else along the
// responder chain (ui/platform/View.h), with the button as sender; a click
// handler, when set, is called instead. It takes the keyboard focus, and Space
// or Return press it once. Style it with pf::applyStylingForContentType
// (ui/widgets/QDOSXControls.h).
//
//     auto *typeset = new pf::Button(tr("Typeset"));
//     typeset->setActionName("typesetMenuItemSelected:");

#include <QPointer>
#include <QToolButton>

#include <functional>
#include <string>

namespace pf {

class Button : public QToolButton {
    Q_OBJECT
public:
    explicit Button(const QString &title = QString(), QWidget *parent = nullptr);

    const std::string &actionName() const { return _actionName; }
    void setActionName(const std::string &name) { _actionName = name; }
    // Held weakly; none sends the action along the responder chain.
    QObject *target() const { return _target; }
    void setTarget(QObject *target) { _target = target; }
    long long tag() const { return _tag; }
    void setTag(long long tag) { _tag = tag; }
    void setClickHandler(std::function<void(Button *)> handler) { _clickHandler = std::move(handler); }

    // What a press does: the handler, else the action; false when neither
    // did anything.
    bool firePress();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::string _actionName;
    QPointer<QObject> _target;
    long long _tag = 0;
    std::function<void(Button *)> _clickHandler;
};

} // namespace pf
