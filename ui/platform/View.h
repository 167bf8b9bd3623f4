#pragma once

// The view layer of the interface over Qt Widgets. A view keeps its frame in
// points as doubles, in its superview's coordinates with the origin at the
// bottom-left and y growing upwards; the widget underneath gets the smallest
// whole-pixel box that covers the frame, and drawing is shifted by the
// fraction that is left over.
//
// How to use it:
// - Inside other views, place a view with setFrame (or a tessellation) and
//   let autoresizing masks or resizeSubviewsWithOldSize follow size changes.
// - Inside Qt (a QLayout, QSplitter, QScrollArea, a QMainWindow's central
//   widget, a top-level window), just add the view as you would a QWidget:
//   any geometry Qt gives it becomes its frame (resizeSubviewsWithOldSize
//   runs as usual). Its sizeHint() is the size of the frame last set in code
//   (or setPreferredSize), its minimumSizeHint() is empty unless a subclass
//   knows better (a tessellation sums its tiles).
// - Actions go by name along the responder chain: focus widget, its
//   enclosing views, the window (pf::Window), the window controller, the
//   document, the application (pf::Application) and its delegate. A class
//   that joins the chain derives from Responder (with QObject, e.g.
//   pf::ActionTarget), registers its actions with registerAction (or
//   overrides respondsToAction/performAction), points setNextResponder at
//   the next object (a window controller at its document), and may override
//   validateAction to disable an action or set its checked state. pf::Action
//   (ui/platform/Action.h) makes menu items, tool buttons and shortcuts of
//   named actions; sendAction sends one from code.
// - A view that takes the keyboard sets a focus policy (Qt::StrongFocus);
//   View draws the focus ring in the palette's highlight colour, lined inside
//   with the highlighted text's colour, while it has the focus. Views reach screen readers through their role, label,
//   value and, for text, accessibilityText(); a view with the button role answers the press action through
//   accessibilityPerformPress().

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "core/base/Geometry.h"
#include "ui/platform/CommandContext.h"
#include "ui/platform/CommandId.h"

class QAction;
class QPainter;

namespace pf {

using Rect = zkc::Rect;
using Size = zkc::Size;
using Point = zkc::Point;

struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
};

// Autoresizing: which margins and extents follow the superview's size.
enum AutoresizingMask : unsigned {
    ViewNotSizable = 0,
    ViewMinXMargin = 1,
    ViewWidthSizable = 2,
    ViewMaxXMargin = 4,
    ViewMinYMargin = 8,
    ViewHeightSizable = 16,
    ViewMaxYMargin = 32,
};

// Something that answers actions by name. An action takes either nothing or
// the sender. Responders form a chain (nextResponder) along which actions
// without a target travel until one answers.
class Responder {
public:
    using PlainAction = std::function<void()>;
    using SenderAction = std::function<void(QObject *sender)>;

    Responder() = default;
    Responder(const Responder &) = delete;
    Responder &operator=(const Responder &) = delete;
    virtual ~Responder();
    // A command of the application (ui/platform/Commands.h), performed here
    // for the context it serves; the same id registered again replaces it.
    void registerAction(CommandId command, CommandContext context, PlainAction action);
    void registerAction(CommandId command, CommandContext context, SenderAction action);
    // An action by a name of the kit's own (a control's action, a test's).
    void registerAction(const std::string &name, PlainAction action);
    void registerAction(const std::string &name, SenderAction action);
    void unregisterAction(const std::string &name);
    // Whether this responder answers the action now; override to narrow it
    // (an action refused here goes on along the chain).
    virtual bool respondsToAction(const std::string &name) const;
    // Whether the action takes the sender.
    bool actionTakesSender(const std::string &name) const;
    // Runs the action; false when there is none of that name.
    virtual bool performAction(const std::string &name, QObject *sender);
    // Asked of the responder that answers the action before a menu item or
    // tool button shows it: false disables it. The action (a QAction) may be
    // given its checked state or text here. True by default.
    virtual bool validateAction(const std::string &name, QAction *action);

    // The next responder of the chain: the one set with setNextResponder
    // while that object lives, else none (views and windows find theirs from
    // their widgets). After the last one the chain goes on with the
    // application.
    virtual Responder *nextResponder() const;
    // Held weakly; the object must be a Responder. None clears it.
    void setNextResponder(QObject *next);
    QObject *explicitNextResponder() const { return _nextResponder; }

protected:
    // The one set with setNextResponder while it lives, else the responder
    // of `fallback` (for classes whose chain has a natural next link).
    Responder *nextResponderOr(QObject *fallback) const;

private:
    struct Registered {
        std::variant<PlainAction, SenderAction> perform;
        // A CommandContext, or 0 for a name of the kit's.
        unsigned context = 0;
    };
    void _register(const std::string &name, unsigned context, std::variant<PlainAction, SenderAction> action);
    std::map<std::string, Registered> _actions;
    QPointer<QObject> _nextResponder;
};

// A plain object that answers actions (for targets that are not views).
class ActionTarget : public QObject, public Responder {
    Q_OBJECT
public:
    using QObject::QObject;
};

// The responder of an object, when it has one.
Responder *responderOf(QObject *object);

// The responder chain from `start` (a widget that is not a responder starts
// it at its nearest enclosing responder; none starts at the application):
// each responder's nextResponder in turn, then the application and its
// delegate's chain when the application was not reached yet. Each responder
// appears once.
std::vector<Responder *> responderChain(QObject *start);
// Where an action without a target starts: the focus widget, else the active
// window, else `fallback`.
QObject *chainStart(QObject *fallback = nullptr);
// The first responder of the chain from `start` that answers the action.
Responder *responderForAction(const std::string &action, QObject *start);

// The y-up drawing context handed to drawRect: the painter is already
// transformed so that (0, 0) is the view's bottom-left corner in points.
class GraphicsContext {
public:
    GraphicsContext(QPainter &painter, double backingScale) : _painter(painter), _scale(backingScale) {}
    QPainter &painter() { return _painter; }
    double backingScale() const { return _scale; }

private:
    QPainter &_painter;
    double _scale;
};

class View : public QWidget, public Responder {
    Q_OBJECT
public:
    explicit View(const Rect &frame = Rect(), QWidget *parent = nullptr);
    ~View() override;

    Rect frame() const { return _frame; }
    Rect bounds() const { return Rect(0, 0, _frame.size.width, _frame.size.height); }
    virtual void setFrame(const Rect &frame);
    virtual void setFrameSize(const Size &size);
    void setFrameOrigin(const Point &origin);

    // Qt's layouts: sizeHint() is the preferred size (by default the size of
    // the frame last set in code, never one Qt gave), minimumSizeHint() the
    // smallest useful size (empty by default).
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    Size preferredSize() const { return _preferredSize; }
    void setPreferredSize(const Size &size);
    // True when a Qt layout of the parent widget places this view.
    bool isPlacedByQtLayout() const;

    // Subviews: a view added to a view becomes its child widget.
    void addSubview(View *view);
    void removeFromSuperview();
    View *superview() const;

    unsigned autoresizingMask() const { return _autoresizingMask; }
    void setAutoresizingMask(unsigned mask) { _autoresizingMask = mask; }
    bool autoresizesSubviews() const { return _autoresizesSubviews; }
    void setAutoresizesSubviews(bool flag) { _autoresizesSubviews = flag; }
    // Sent after the frame's size changed: by default every subview follows
    // its autoresizing mask.
    virtual void resizeSubviewsWithOldSize(const Size &oldSize);
    virtual void resizeWithOldSuperviewSize(const Size &oldSize);

    // Plain widgets (platform controls) that fill the view and follow its size.
    void addFillingWidget(QWidget *widget);

    void setNeedsDisplay();
    // Draws the view's content; the context is y-up in points.
    virtual void drawRect(GraphicsContext &context, const Rect &dirtyRect);

    // In a window: the top-level widget has been shown.
    bool isInWindow() const;
    // Device pixels per point: the window's ratio, 1 outside a window, and 1
    // for a ratio that is zero, negative or not a number.
    double backingScaleFactor() const;
    // A coordinate rounded to the device-pixel grid (half away from zero);
    // unchanged outside a window.
    double snapCoordinate(double value) const;
    // The largest rectangle inside `rect` (view coordinates) whose edges lie
    // on the window's device pixels, at any pixel ratio (1.25 and 1.5 too):
    // a line of one device pixel drawn along its inside covers whole pixels.
    // The rectangle itself outside a window.
    Rect deviceAlignedRect(const Rect &rect) const;
    // The point (view coordinates) moved to the nearest corner of the
    // window's device pixels; the point itself outside a window.
    Point deviceAlignedPoint(const Point &point) const;
    void makeThisViewFirstResponder();
    // The next responder: the one set with setNextResponder, else the
    // nearest enclosing widget that is a responder (a view, the window).
    Responder *nextResponder() const override;
    // True when `view` is this view or one of its ancestors; false for none.
    bool isSubviewOf(const View *view) const;
    // Debugging: this view and its superviews, one line each, deeper ones
    // with more dashes: "- |<prefix> <class> {<address>} frame = {{x, y}, {w, h}}".
    QString viewHierarchy(int depth, const QString &prefix = QString()) const;
    // Calls `block` with (ancestors, view) for this view and, depth first,
    // every subview; the ancestors start empty and grow by one per level.
    void recursivelyCall(const std::function<void(const std::vector<View *> &, View *)> &block);

    // Converting a point of this view (y-up points) to the widget's pixels.
    QPointF widgetPointFromViewPoint(const Point &point) const;
    Point viewPointFromWidgetPoint(const QPointF &point) const;

    // Mouse tracking over a rectangle of the view.
    void setTrackingRect(bool enabled, const Rect &rect);
    bool hasTrackingRect() const { return _tracking; }
    // The pointer's position now, in view coordinates, when it is known.
    bool currentPointerLocation(Point &point) const;
    virtual void mouseEnteredRect() {}
    virtual void mouseExitedRect() {}

    // Accessibility: the role (a QAccessible::Role), label and value.
    void setAccessibilityRole(int role);
    int accessibilityRole() const { return _accessibilityRole; }
    void setAccessibilityLabel(const QString &label);
    QString accessibilityLabel() const { return accessibleName(); }
    void setAccessibilityValue(const QString &value);
    QString accessibilityValue() const { return _accessibilityValue; }
    void setAccessibilityIdentifier(const QString &identifier) { setObjectName(identifier); }
    QString accessibilityIdentifier() const { return objectName(); }
    // The text a screen reader reads through the text interface (a label's
    // text); null for views that show no text.
    virtual QString accessibilityText() const { return QString(); }
    // The press action of a view with the button role (from a screen reader
    // or the keyboard); false when the view does nothing on a press.
    virtual bool accessibilityPerformPress() { return false; }

    // Mouse hooks in view coordinates.
    virtual void viewMouseDown(const Point &point, QMouseEvent *event);
    virtual void viewMouseUp(const Point &, QMouseEvent *) {}
    virtual bool acceptsFirstMouse() const { return false; }

    // The light or dark appearance (or a colour of it) changed.
    virtual void viewDidChangeEffectiveAppearance() { setNeedsDisplay(); }
    // The desktop's font changed (fonts made by qFontFromFont follow it).
    virtual void viewDidChangeFonts() { setNeedsDisplay(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Tells a Qt container that sizeHint() or minimumSizeHint() changed.
    void sizeHintsChanged();
    // Draws the focus ring over the content while the view has the focus.
    virtual void drawFocusRing(QPainter &painter);

private:
    void syncGeometry();
    // Takes the geometry Qt gave the widget as the frame, when it is not the
    // one the frame asks for.
    void adoptQtGeometry();
    QRect geometryForFrame(const Rect &frame, double *offsetX, double *offsetTop) const;
    void watchParent();
    // Where the view's (0, 0) lies in its window, in device pixels.
    void deviceOrigin(double *x0, double *y0, double *scale) const;
    void updatePointerInside(bool inside);
    // The widget-pixel offset of the view's bounds: a point (u, v) of the
    // view lies at (_offsetX + u, _offsetTop - v) in the widget.
    double _offsetX = 0;
    double _offsetTop = 0;
    Rect _frame;
    unsigned _autoresizingMask = ViewNotSizable;
    bool _autoresizesSubviews = true;
    bool _settingGeometry = false;
    bool _adoptingGeometry = false;
    Size _preferredSize;
    QPointer<QWidget> _watchedParent;
    bool _tracking = false;
    Rect _trackingRect;
    bool _pointerInside = false;
    int _accessibilityRole = 0;
    QString _accessibilityValue;
    std::vector<QPointer<QWidget>> _fillingWidgets;

    friend class ViewAccess;
};

// Sends an action by name: to the target when it answers it, otherwise along
// the responder chain from the focus widget of the active window (or the
// active window, or the sender) through the window, its controller and
// document to the application and its delegate. False when nobody answered.
bool sendAction(const std::string &action, QObject *target, QObject *sender);

} // namespace pf
