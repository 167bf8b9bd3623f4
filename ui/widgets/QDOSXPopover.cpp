#include "ui/widgets/QDOSXPopover.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHideEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>

#include "app/resources/Font.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/QDColour.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/platform/Graphics.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXViewController.h"
#include "ui/widgets/QDOSXPopoverViewProtocol.h"
#include "ui/widgets/QDOSXPopoverContentProtocol.h"

namespace {

QPointer<QDOSXPopover> &currentSlot()
{
    static QPointer<QDOSXPopover> current;
    return current;
}

// Space between the anchor and the popover, and the popover's border.
constexpr int kGap = 4;
constexpr int kBorder = 1;

} // namespace

namespace pf {

// The popover's window: the content view inside a one-pixel border.
class PopoverWindow : public QWidget {
public:
    explicit PopoverWindow(QDOSXPopover *owner) : QWidget(nullptr), _owner(owner)
    {
        setAttribute(Qt::WA_NoMouseReplay, false);
    }
    ~PopoverWindow() override { setWatchingApplication(false); }

    void setKind(bool nonActivating, bool transient)
    {
        _nonActivating = nonActivating;
        _transient = transient;
        Qt::WindowFlags flags = Qt::FramelessWindowHint;
        if (nonActivating) {
            // Never takes the keyboard, and grabs nothing.
            flags |= Qt::ToolTip | Qt::WindowDoesNotAcceptFocus;
        } else {
            // A tool window rather than a pop-up even when transient: Qt
            // leaves pop-ups out of the application's accessible window
            // tree, where screen readers look for the popover's controls. A
            // transient one closes as a pop-up would (a press elsewhere, the
            // loss of activation, Escape).
            flags |= Qt::Tool;
        }
        if (windowFlags() != flags) {
            setWindowFlags(flags);
        }
        setAttribute(Qt::WA_ShowWithoutActivating, nonActivating);
    }

    // While a non-activating popover shows, a click elsewhere (when it is
    // transient) or Escape closes it.
    void setWatchingApplication(bool flag)
    {
        if (flag == _watching || !qApp) {
            return;
        }
        _watching = flag;
        if (flag) {
            qApp->installEventFilter(this);
        } else {
            qApp->removeEventFilter(this);
        }
    }

    QRect anchor;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QColor border = pf::qColorFromColour(qd::InterfaceStyle::shared()->borderColour());
        const QRect inside = rect().adjusted(1, 1, -1, -1);
        painter.fillRect(inside, palette().color(QPalette::Window));
        // The border as four one-pixel strips.
        painter.fillRect(QRect(0, 0, width(), 1), border);
        painter.fillRect(QRect(0, height() - 1, width(), 1), border);
        painter.fillRect(QRect(0, 1, 1, height() - 2), border);
        painter.fillRect(QRect(width() - 1, 1, 1, height() - 2), border);
    }

    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        if (event->type() != QEvent::ActivationChange || !_transient || _nonActivating) {
            return;
        }
        if (isActiveWindow()) {
            _wasActive = true;
        } else if (_wasActive && isVisible()) {
            // Another window or application took the keyboard: gone, once
            // the change has settled (activation can pass through the
            // popover's own transient parent on the way).
            QTimer::singleShot(0, this, [this] {
                if (isVisible() && !isActiveWindow()) {
                    close();
                }
            });
        }
    }

    void hideEvent(QHideEvent *event) override
    {
        QWidget::hideEvent(event);
        _wasActive = false;
        setWatchingApplication(false);
        if (_owner) {
            _owner->windowDidHide();
        }
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        // A press on the anchor closes the popover and stops there, so that
        // the anchor's button does not open it again at once.
        if (!rect().contains(event->position().toPoint()) && anchor.contains(event->globalPosition().toPoint())) {
            setAttribute(Qt::WA_NoMouseReplay);
        }
        QWidget::mousePressEvent(event);
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->matches(QKeySequence::Cancel) && _transient) {
            event->accept();
            closeAsOwner();
            return;
        }
        QWidget::keyPressEvent(event);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!isVisible()) {
            return false;
        }
        if (event->type() == QEvent::MouseButtonPress && _transient) {
            auto *widget = qobject_cast<QWidget *>(watched);
            if (widget && widget->window() != this) {
                // A press on the anchor closes the popover and goes no
                // further, so that the anchor's button does not open it
                // again at once.
                const bool onAnchor = anchor.contains(static_cast<QMouseEvent *>(event)->globalPosition().toPoint());
                close();
                return onAnchor;
            }
        } else if (event->type() == QEvent::KeyPress) {
            if (static_cast<QKeyEvent *>(event)->matches(QKeySequence::Cancel)) {
                closeAsOwner();
                return true;
            }
        }
        return false;
    }

private:
    void closeAsOwner()
    {
        if (_owner) {
            _owner->close();
        } else {
            close();
        }
    }

    QDOSXPopover *_owner;
    bool _nonActivating = false;
    bool _transient = false;
    bool _watching = false;
    bool _wasActive = false;
};

} // namespace pf

QDOSXPopover::QDOSXPopover(QObject *parent) : QObject(parent) {}

QDOSXPopover::~QDOSXPopover()
{
    if (_window) {
        // The controller keeps its view for the next popover.
        if (_controller && _controller->isViewLoaded() && _controller->view()->parentWidget() == _window) {
            _controller->view()->hide();
            _controller->view()->setParent(nullptr);
        }
        _shown = false;
        delete _window;
        _window = nullptr;
    }
}

QDOSXPopover *QDOSXPopover::currentPopover()
{
    return currentSlot();
}

void QDOSXPopover::dismiss()
{
    if (QDOSXPopover *current = currentSlot()) {
        current->performClose();
    }
}

bool QDOSXPopover::conformsToPopoverViewProtocol(QObject *object)
{
    return dynamic_cast<QDOSXPopoverViewProtocol *>(object) != nullptr;
}

bool QDOSXPopover::leavesFirstResponder() const
{
    if (_refuseFirstResponder) {
        return true;
    }
    if (!_controller) {
        return false;
    }
    pf::View *content = _controller->view();
    return conformsToPopoverViewProtocol(content) &&
           dynamic_cast<QDOSXPopoverViewProtocol *>(content)->suppressFirstResponderWhenPopoverShows();
}

void QDOSXPopover::setContentViewController(QDOSXViewController *controller)
{
    _controller = controller;
    if (controller && !controller->parent()) {
        controller->setParent(this);
    }
}

bool QDOSXPopover::isShown() const
{
    return _shown && _window && _window->isVisible();
}

QWidget *QDOSXPopover::window() const
{
    return _window;
}

bool QDOSXPopover::transient() const
{
    return _behaviour != QDOSXPopoverBehaviourApplicationDefined;
}

void QDOSXPopover::makeWindow()
{
    if (!_window) {
        _window = new pf::PopoverWindow(this);
    }
    _window->setKind(leavesFirstResponder(), transient());
}

bool QDOSXPopover::tryShowRelativeToRect(const pf::Rect &rect, pf::View *view, int preferredEdge)
{
    QDOSXPopover *current = currentSlot();
    if (current && current != this && current->isShown()) {
        current->close();
        return false;
    }
    if (auto *content = dynamic_cast<QDOSXPopoverContentProtocol *>(_controller.data())) {
        _contentSize = content->recommendedSize();
    }
    if (!view || !view->isVisible() || !view->window()->windowHandle()) {
        zkc::error("[QDOSXPopover tryShowRelativeToRect:ofView:preferredEdge:] The anchor view is missing or not "
                   "on screen; the popover is not shown.");
        return false;
    }
    currentSlot() = this;
    _anchor = view;

    // The anchor on screen (the view's y grows upwards).
    const QPointF topLeft = view->widgetPointFromViewPoint(pf::Point(rect.minX(), rect.maxY()));
    const QPointF bottomRight = view->widgetPointFromViewPoint(pf::Point(rect.maxX(), rect.minY()));
    const QPointF origin = view->mapToGlobal(QPointF(0, 0));
    QRectF anchor(topLeft + origin, bottomRight + origin);
    _anchorOnScreen = anchor.normalized().toAlignedRect();
    if (anchor.width() <= 0 || anchor.height() <= 0) {
        _anchorOnScreen = QRect(anchor.normalized().topLeft().toPoint(), QSize(0, 0));
    }

    const bool leaves = leavesFirstResponder();
    makeWindow();
    const int width = std::max(0, int(std::ceil(_contentSize.width)));
    const int height = std::max(0, int(std::ceil(_contentSize.height)));
    _window->resize(width + 2 * kBorder, height + 2 * kBorder);
    if (_controller) {
        pf::View *content = _controller->view();
        if (content->parentWidget() != _window) {
            content->setParent(_window);
        }
        content->setFrame(pf::Rect(kBorder, kBorder, _contentSize.width, _contentSize.height));
        content->show();
        // Screen readers name the popover's window after its content.
        _window->setAccessibleName(content->accessibleName());
        _window->setWindowTitle(content->accessibleName());
    }
    _window->anchor = _anchorOnScreen;
    place(_anchorOnScreen, preferredEdge);
    _window->setAttribute(Qt::WA_NoMouseReplay, false);
    _shown = true;
    const bool takesKeyboard = transient() && !leaves;
    if (takesKeyboard) {
        // Kept above the anchor's window by the window manager.
        _window->winId();
        if (QWidget *owner = view->window(); owner && owner->windowHandle() && _window->windowHandle()) {
            _window->windowHandle()->setTransientParent(owner->windowHandle());
        }
    }
    _window->show();
    if (leaves || transient()) {
        _window->setWatchingApplication(true);
    }
    if (!leaves) {
        _window->raise();
    }
    if (takesKeyboard) {
        _window->activateWindow();
        // The keyboard goes into the content: its focus proxy, or its first
        // control that takes the keyboard.
        if (_controller) {
            pf::View *content = _controller->view();
            QWidget *target = content->focusProxy() ? content : nullptr;
            if (!target) {
                for (QWidget *child : content->findChildren<QWidget *>()) {
                    if ((child->focusPolicy() & Qt::TabFocus) && child->isVisibleTo(_window)) {
                        target = child;
                        break;
                    }
                }
            }
            if (target) {
                target->setFocus(Qt::PopupFocusReason);
            }
        }
    }
    emit popoverDidShow();
    return true;
}

void QDOSXPopover::place(const QRect &anchor, int preferredEdge)
{
    const QSize size = _window->size();
    QScreen *screen = _anchor ? _anchor->screen() : nullptr;
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    const QRect area =
        screen ? screen->availableGeometry() : QRect(anchor.center(), QSize(0, 0)).adjusted(-5000, -5000, 5000, 5000);
    const int centreX = anchor.x() + anchor.width() / 2 - size.width() / 2;
    const int centreY = anchor.y() + anchor.height() / 2 - size.height() / 2;
    auto at = [&](int edge) {
        switch (edge) {
        case QDOSXRectEdgeMinX: return QPoint(anchor.x() - kGap - size.width(), centreY);
        case QDOSXRectEdgeMaxX: return QPoint(anchor.x() + anchor.width() + kGap, centreY);
        case QDOSXRectEdgeMaxY: return QPoint(centreX, anchor.y() - kGap - size.height());
        default: return QPoint(centreX, anchor.y() + anchor.height() + kGap);
        }
    };
    auto fits = [&](int edge) {
        const QPoint p = at(edge);
        switch (edge) {
        case QDOSXRectEdgeMinX: return p.x() >= area.left();
        case QDOSXRectEdgeMaxX: return p.x() + size.width() <= area.right() + 1;
        case QDOSXRectEdgeMaxY: return p.y() >= area.top();
        default: return p.y() + size.height() <= area.bottom() + 1;
        }
    };
    const int edge = (preferredEdge >= 0 && preferredEdge <= 3) ? preferredEdge : int(QDOSXRectEdgeMinY);
    const int opposite = (edge + 2) % 4;
    _shownEdge = (!fits(edge) && fits(opposite)) ? opposite : edge;
    QPoint p = at(_shownEdge);
    // Along the edge, the popover stays on the screen.
    p.setX(std::clamp(p.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
    p.setY(std::clamp(p.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
    _window->move(p);
}

void QDOSXPopover::close()
{
    if (_window && _window->isVisible()) {
        // Closed while it held the keyboard (Escape, a choice): the keyboard
        // goes back to the window it came from.
        const bool hadKeyboard = _window->isActiveWindow();
        QPointer<pf::View> anchor = _anchor;
        _window->hide();
        if (hadKeyboard && anchor && anchor->window()) {
            anchor->window()->activateWindow();
        }
    } else {
        windowDidHide();
    }
}

void QDOSXPopover::windowDidHide()
{
    if (!_shown) {
        return;
    }
    _shown = false;
    // The closed popover's window goes (the next showing makes a new one):
    // screen readers list every window of the application that exists, shown
    // or not. Once the hiding is over, and only if it was not shown again.
    QPointer<QDOSXPopover> self(this);
    QPointer<pf::PopoverWindow> closed(_window);
    QTimer::singleShot(0, this, [self, closed] {
        if (!self || !closed || self->_shown || self->_window != closed.data()) {
            return;
        }
        if (self->_controller && self->_controller->isViewLoaded() &&
            self->_controller->view()->parentWidget() == closed.data()) {
            self->_controller->view()->hide();
            self->_controller->view()->setParent(nullptr);
        }
        self->_window = nullptr;
        delete closed.data();
    });
    emit popoverDidClose();
}
