#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "ui/platform/View.h"
#include "ui/widgets/QDOSXViewController.h"

namespace qd {
class Font;
}

enum QDOSXPopoverBehaviour : int {
    QDOSXPopoverBehaviourApplicationDefined = 0,
    // Closes when the user clicks elsewhere or presses Escape.
    QDOSXPopoverBehaviourTransient = 1,
    QDOSXPopoverBehaviourSemitransient = 2,
};

// The edge of the anchor rectangle (y grows upwards) beside which the popover
// opens; it moves to the opposite edge when it would leave the screen.
enum QDOSXRectEdge : int {
    QDOSXRectEdgeMinX = 0,
    QDOSXRectEdgeMinY = 1,
    QDOSXRectEdgeMaxX = 2,
    QDOSXRectEdgeMaxY = 3,
};

namespace pf {
class PopoverWindow;
}

// A small window beside a view holding a controller's view. At most one
// popover is open at a time: showing one while another is open closes the
// other instead (a second request then shows it).
class QDOSXPopover : public QObject {
    Q_OBJECT
public:
    explicit QDOSXPopover(QObject *parent = nullptr);
    ~QDOSXPopover() override;

    // The popover shown last, until another is shown (or it is destroyed).
    static QDOSXPopover *currentPopover();
    // Closes the current popover; nothing when there is none.
    static void dismiss();
    static bool conformsToPopoverViewProtocol(QObject *object);

    // Without a parent of its own, the controller becomes the popover's child.
    QDOSXViewController *contentViewController() const { return _controller; }
    void setContentViewController(QDOSXViewController *controller);
    pf::Size contentSize() const { return _contentSize; }
    void setContentSize(const pf::Size &size) { _contentSize = size; }
    int behaviour() const { return _behaviour; }
    void setBehaviour(int behaviour) { _behaviour = behaviour; }
    // Shown without taking the keyboard: typing goes on reaching the window
    // underneath while the popover shows.
    bool refuseFirstResponder() const { return _refuseFirstResponder; }
    void setRefuseFirstResponder(bool flag) { _refuseFirstResponder = flag; }
    bool acceptsFirstResponder() const { return !_refuseFirstResponder; }
    // Whether showing leaves the keyboard where it is: the popover refuses
    // the first responder, or its content view is a popover view that asks
    // for it (suppressFirstResponderWhenPopoverShows; the content view is
    // loaded to ask it).
    bool leavesFirstResponder() const;

    bool isShown() const;
    // False when another popover was open (it is closed now) or the anchor
    // is missing or not on screen; true when this popover shows.
    bool tryShowRelativeToRect(const pf::Rect &rect, pf::View *view, int preferredEdge);
    void showRelativeToRect(const pf::Rect &rect, pf::View *view, int preferredEdge)
    {
        tryShowRelativeToRect(rect, view, preferredEdge);
    }
    void performClose() { close(); }
    void close();

    // The window the popover shows in (made at the first show), and the edge
    // it was placed at.
    QWidget *window() const;
    int shownEdge() const { return _shownEdge; }
    // The anchor's rectangle on screen at the last show.
    QRect anchorScreenRect() const { return _anchorOnScreen; }

signals:
    void popoverDidShow();
    void popoverDidClose();

private:
    friend class pf::PopoverWindow;
    void windowDidHide();
    bool transient() const;
    void makeWindow();
    void place(const QRect &anchor, int preferredEdge);

    QPointer<QDOSXViewController> _controller;
    pf::Size _contentSize;
    int _behaviour = QDOSXPopoverBehaviourApplicationDefined;
    bool _refuseFirstResponder = false;
    bool _shown = false;
    int _shownEdge = QDOSXRectEdgeMinY;
    QRect _anchorOnScreen;
    QPointer<pf::View> _anchor;
    pf::PopoverWindow *_window = nullptr;
};
