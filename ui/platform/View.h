#pragma once

// The view layer of the interface over Qt Widgets. A view keeps its frame in
// points as doubles, in its superview's coordinates with the origin at the
// bottom-left and y growing upwards; the widget underneath gets the smallest
// whole-pixel box that covers the frame, and drawing is shifted by the
// fraction that is left over.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <variant>

#include "core/base/Geometry.h"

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
// the sender.
class Responder {
public:
    using PlainAction = std::function<void()>;
    using SenderAction = std::function<void(QObject *sender)>;

    virtual ~Responder() = default;
    void registerAction(const std::string &name, PlainAction action);
    void registerAction(const std::string &name, SenderAction action);
    void unregisterAction(const std::string &name);
    virtual bool respondsToAction(const std::string &name) const;
    // Whether the action takes the sender.
    bool actionTakesSender(const std::string &name) const;
    // Runs the action; false when there is none of that name.
    virtual bool performAction(const std::string &name, QObject *sender);

private:
    std::map<std::string, std::variant<PlainAction, SenderAction>> _actions;
};

// A plain object that answers actions (for targets that are not views).
class ActionTarget : public QObject, public Responder {
    Q_OBJECT
public:
    using QObject::QObject;
};

// The responder of an object, when it has one.
Responder *responderOf(QObject *object);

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
    void makeThisViewFirstResponder();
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

    // Mouse hooks in view coordinates.
    virtual void viewMouseDown(const Point &point, QMouseEvent *event);
    virtual void viewMouseUp(const Point &, QMouseEvent *) {}
    virtual bool acceptsFirstMouse() const { return false; }

    // The light or dark appearance (or a colour of it) changed.
    virtual void viewDidChangeEffectiveAppearance() { setNeedsDisplay(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void syncGeometry();
    void updatePointerInside(bool inside);
    // The widget-pixel offset of the view's bounds: a point (u, v) of the
    // view lies at (_offsetX + u, _offsetTop - v) in the widget.
    double _offsetX = 0;
    double _offsetTop = 0;
    Rect _frame;
    unsigned _autoresizingMask = ViewNotSizable;
    bool _autoresizesSubviews = true;
    bool _settingGeometry = false;
    bool _tracking = false;
    Rect _trackingRect;
    bool _pointerInside = false;
    int _accessibilityRole = 0;
    QString _accessibilityValue;
    std::vector<QPointer<QWidget>> _fillingWidgets;

    friend class ViewAccess;
};

// Sends an action by name: to the target when it answers it, otherwise up the
// responder chain from the focus widget of the active window (or the sender's
// window) to the application. False when nobody answered.
bool sendAction(const std::string &action, QObject *target, QObject *sender);

} // namespace pf
