#include "ui/platform/View.h"

#include "ui/platform/Action.h"
#include "ui/platform/Application.h"
#include "ui/platform/CommandRegistry.h"

#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QLayout>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWindow>

#include <cmath>
#include <unordered_set>

namespace pf {

namespace {

double finiteOr(double value, double fallback)
{
    return std::isfinite(value) ? value : fallback;
}

// Widgets are at most this many pixels from the origin or wide.
constexpr double kLargestPixel = QWIDGETSIZE_MAX;

// Pixel edges of a box, with a small tolerance so that a coordinate a hair
// above a whole number does not grow the widget by a pixel.
int floorEdge(double value)
{
    return static_cast<int>(std::clamp(std::floor(value + 1e-6), -kLargestPixel, kLargestPixel));
}

int ceilEdge(double value)
{
    return static_cast<int>(std::clamp(std::ceil(value - 1e-6), -kLargestPixel, kLargestPixel));
}

} // namespace

Responder::~Responder()
{
    for (const auto &[name, registered] : _actions) {
        CommandRegistry::remove(name, registered.context);
    }
}

void Responder::_register(const std::string &name, unsigned context, std::variant<PlainAction, SenderAction> action)
{
    auto found = _actions.find(name);
    if (found != _actions.end()) {
        CommandRegistry::remove(name, found->second.context);
    }
    _actions[name] = Registered{std::move(action), context};
    CommandRegistry::add(name, context);
    Action::scheduleUpdateAll();
}

void Responder::registerAction(CommandId command, CommandContext context, PlainAction action)
{
    _register(command, static_cast<unsigned>(context), std::move(action));
}

void Responder::registerAction(CommandId command, CommandContext context, SenderAction action)
{
    _register(command, static_cast<unsigned>(context), std::move(action));
}

void Responder::registerAction(const std::string &name, PlainAction action)
{
    _register(name, 0, std::move(action));
}

void Responder::registerAction(const std::string &name, SenderAction action)
{
    _register(name, 0, std::move(action));
}

void Responder::unregisterAction(const std::string &name)
{
    auto found = _actions.find(name);
    if (found == _actions.end()) {
        return;
    }
    CommandRegistry::remove(name, found->second.context);
    _actions.erase(found);
    Action::scheduleUpdateAll();
}

bool Responder::respondsToAction(const std::string &name) const
{
    return _actions.count(name) != 0;
}

bool Responder::actionTakesSender(const std::string &name) const
{
    auto found = _actions.find(name);
    return found != _actions.end() && std::holds_alternative<SenderAction>(found->second.perform);
}

bool Responder::performAction(const std::string &name, QObject *sender)
{
    auto found = _actions.find(name);
    if (found == _actions.end()) {
        return false;
    }
    // A copy: the action may unregister itself.
    auto action = found->second.perform;
    if (auto *plain = std::get_if<PlainAction>(&action)) {
        (*plain)();
    } else {
        std::get<SenderAction>(action)(sender);
    }
    return true;
}

bool Responder::validateAction(const std::string &, QAction *)
{
    return true;
}

Responder *Responder::nextResponder() const
{
    return responderOf(_nextResponder);
}

Responder *Responder::nextResponderOr(QObject *fallback) const
{
    return responderOf(_nextResponder ? _nextResponder.data() : fallback);
}

void Responder::setNextResponder(QObject *next)
{
    _nextResponder = next;
    Action::scheduleUpdateAll();
}

Responder *responderOf(QObject *object)
{
    return object ? dynamic_cast<Responder *>(object) : nullptr;
}

namespace {

// The object itself when it is a responder, else its nearest enclosing
// widget that is one.
Responder *firstResponderFrom(QObject *start)
{
    if (Responder *responder = responderOf(start)) {
        return responder;
    }
    if (auto *widget = qobject_cast<QWidget *>(start)) {
        for (QWidget *w = widget->parentWidget(); w; w = w->parentWidget()) {
            if (Responder *responder = responderOf(w)) {
                return responder;
            }
        }
    }
    return nullptr;
}

} // namespace

std::vector<Responder *> responderChain(QObject *start)
{
    std::vector<Responder *> chain;
    std::unordered_set<Responder *> seen;
    Responder *application = responderOf(QCoreApplication::instance());
    // A chain that loops back on itself ends where it would repeat.
    auto follow = [&](Responder *from) {
        for (Responder *r = from; r && seen.insert(r).second; r = r->nextResponder()) {
            chain.push_back(r);
        }
    };
    follow(firstResponderFrom(start));
    if (application && !seen.count(application)) {
        follow(application);
    }
    return chain;
}

QObject *chainStart(QObject *fallback)
{
    if (QWidget *focus = QApplication::focusWidget()) {
        return focus;
    }
    if (QWidget *active = QApplication::activeWindow()) {
        return active;
    }
    return fallback;
}

Responder *responderForAction(const std::string &action, QObject *start)
{
    if (action.empty()) {
        return nullptr;
    }
    for (Responder *responder : responderChain(start)) {
        if (responder->respondsToAction(action)) {
            return responder;
        }
    }
    return nullptr;
}

View::View(const Rect &frame, QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setFrame(frame);
    watchParent();
}

View::~View() = default;

void View::setFrame(const Rect &frame)
{
    Rect clean(finiteOr(frame.origin.x, 0), finiteOr(frame.origin.y, 0), finiteOr(frame.size.width, 0),
               finiteOr(frame.size.height, 0));
    Size oldSize = _frame.size;
    _frame = clean;
    if (!_adoptingGeometry) {
        setPreferredSize(clean.size);
    }
    syncGeometry();
    if (oldSize.width != clean.size.width || oldSize.height != clean.size.height) {
        resizeSubviewsWithOldSize(oldSize);
    }
}

QSize View::sizeHint() const
{
    return QSize(std::max(ceilEdge(_preferredSize.width), 0), std::max(ceilEdge(_preferredSize.height), 0));
}

QSize View::minimumSizeHint() const
{
    return QSize(0, 0);
}

void View::setPreferredSize(const Size &size)
{
    Size clean(std::max(finiteOr(size.width, 0), 0.0), std::max(finiteOr(size.height, 0), 0.0));
    if (clean.width == _preferredSize.width && clean.height == _preferredSize.height) {
        return;
    }
    _preferredSize = clean;
    sizeHintsChanged();
}

void View::sizeHintsChanged()
{
    // Only a Qt container asks for hints: views placed by views never do.
    QWidget *parent = parentWidget();
    if (parent && (!qobject_cast<View *>(parent) || parent->layout())) {
        updateGeometry();
    }
}

bool View::isPlacedByQtLayout() const
{
    QWidget *parent = parentWidget();
    return parent && parent->layout() && parent->layout()->indexOf(const_cast<View *>(this)) >= 0;
}

void View::setFrameSize(const Size &size)
{
    setFrame(Rect(_frame.origin.x, _frame.origin.y, size.width, size.height));
}

void View::setFrameOrigin(const Point &origin)
{
    setFrame(Rect(origin.x, origin.y, _frame.size.width, _frame.size.height));
}

void View::addSubview(View *view)
{
    if (!view || view == this) {
        return;
    }
    view->setParent(this);
    view->syncGeometry();
    if (!view->isHidden() || !view->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
        view->show();
    }
}

void View::removeFromSuperview()
{
    if (parentWidget()) {
        hide();
        setParent(nullptr);
        setAttribute(Qt::WA_WState_ExplicitShowHide, false);
        syncGeometry();
    }
}

View *View::superview() const
{
    return qobject_cast<View *>(parentWidget());
}

void View::resizeSubviewsWithOldSize(const Size &oldSize)
{
    if (!_autoresizesSubviews) {
        return;
    }
    for (QObject *child : children()) {
        if (auto *view = qobject_cast<View *>(child)) {
            view->resizeWithOldSuperviewSize(oldSize);
        }
    }
}

namespace {

// Shares a change of the superview's extent among the flexible parts of one
// axis (leading margin, extent, trailing margin), in proportion to their
// current values, evenly when those are all zero.
void distribute(double delta, bool flexLead, bool flexSize, bool flexTrail, double &lead, double &size, double trail)
{
    int count = (flexLead ? 1 : 0) + (flexSize ? 1 : 0) + (flexTrail ? 1 : 0);
    if (count == 0 || delta == 0) {
        return;
    }
    double total = (flexLead ? std::max(lead, 0.0) : 0) + (flexSize ? std::max(size, 0.0) : 0) +
                   (flexTrail ? std::max(trail, 0.0) : 0);
    auto share = [&](bool flex, double value) {
        if (!flex) {
            return 0.0;
        }
        return total > 0 ? delta * std::max(value, 0.0) / total : delta / count;
    };
    double leadShare = share(flexLead, lead);
    double sizeShare = share(flexSize, size);
    lead += leadShare;
    size += sizeShare;
}

} // namespace

void View::resizeWithOldSuperviewSize(const Size &oldSize)
{
    View *parent = superview();
    if (!parent || _autoresizingMask == ViewNotSizable) {
        return;
    }
    Size now = parent->frame().size;
    Rect f = _frame;
    double x = f.origin.x, w = f.size.width;
    distribute(now.width - oldSize.width, _autoresizingMask & ViewMinXMargin, _autoresizingMask & ViewWidthSizable,
               _autoresizingMask & ViewMaxXMargin, x, w, oldSize.width - f.origin.x - f.size.width);
    double y = f.origin.y, h = f.size.height;
    distribute(now.height - oldSize.height, _autoresizingMask & ViewMinYMargin, _autoresizingMask & ViewHeightSizable,
               _autoresizingMask & ViewMaxYMargin, y, h, oldSize.height - f.origin.y - f.size.height);
    setFrame(Rect(x, y, w, h));
}

void View::addFillingWidget(QWidget *widget)
{
    if (!widget) {
        return;
    }
    widget->setParent(this);
    widget->setGeometry(0, 0, width(), height());
    widget->show();
    _fillingWidgets.emplace_back(widget);
}

QRect View::geometryForFrame(const Rect &frame, double *offsetX, double *offsetTop) const
{
    const double w = std::max(frame.size.width, 0.0);
    const double h = std::max(frame.size.height, 0.0);
    if (!parentWidget()) {
        *offsetX = 0;
        *offsetTop = h;
        return QRect(x(), y(), std::max(ceilEdge(w), 0), std::max(ceilEdge(h), 0));
    }
    double parentX = 0, parentTop = parentWidget()->height();
    if (View *parent = superview()) {
        parentX = parent->_offsetX;
        parentTop = parent->_offsetTop;
    }
    const double leftEdge = parentX + frame.origin.x;
    const double topEdge = parentTop - frame.origin.y - h;
    const int left = floorEdge(leftEdge);
    const int top = floorEdge(topEdge);
    const int right = ceilEdge(leftEdge + w);
    const int bottom = ceilEdge(topEdge + h);
    *offsetX = leftEdge - left;
    *offsetTop = parentTop - frame.origin.y - top;
    return QRect(left, top, std::max(right - left, 0), std::max(bottom - top, 0));
}

void View::syncGeometry()
{
    double offsetX = 0, offsetTop = 0;
    const QRect box = geometryForFrame(_frame, &offsetX, &offsetTop);
    _settingGeometry = true;
    if (!parentWidget()) {
        resize(box.size());
    } else if (box != geometry()) {
        setGeometry(box);
    }
    _offsetX = offsetX;
    _offsetTop = offsetTop;
    _settingGeometry = false;
    for (QObject *child : children()) {
        auto *view = qobject_cast<View *>(child);
        // A Qt layout of this view places its own children.
        if (view && !view->isPlacedByQtLayout()) {
            view->syncGeometry();
        }
    }
    for (auto &widget : _fillingWidgets) {
        if (widget) {
            widget->setGeometry(0, 0, width(), height());
        }
    }
    update();
}

void View::adoptQtGeometry()
{
    if (_settingGeometry || _adoptingGeometry) {
        return;
    }
    double offsetX = 0, offsetTop = 0;
    const QRect wanted = geometryForFrame(_frame, &offsetX, &offsetTop);
    if (!parentWidget()) {
        // A window resized from outside takes the new size as its frame's.
        if (wanted.size() == size()) {
            return;
        }
        _adoptingGeometry = true;
        setFrame(Rect(_frame.origin.x, _frame.origin.y, width(), height()));
        _adoptingGeometry = false;
        return;
    }
    if (wanted == geometry()) {
        return;
    }
    // A Qt container (a layout, a splitter, a scroll area) placed the widget:
    // its box becomes the frame, counted from the bottom of the parent.
    double parentX = 0, parentTop = parentWidget()->height();
    if (View *parent = superview()) {
        parentX = parent->_offsetX;
        parentTop = parent->_offsetTop;
    }
    const QRect box = geometry();
    _adoptingGeometry = true;
    setFrame(Rect(box.x() - parentX, parentTop - box.y() - box.height(), box.width(), box.height()));
    _adoptingGeometry = false;
}

void View::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    adoptQtGeometry();
}

void View::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    if (parentWidget()) {
        adoptQtGeometry();
    }
}

void View::watchParent()
{
    QWidget *parent = parentWidget();
    if (_watchedParent == parent) {
        return;
    }
    if (_watchedParent) {
        _watchedParent->removeEventFilter(this);
    }
    _watchedParent = nullptr;
    // A plain Qt parent that changes its height moves the bottom the frame
    // counts from: the frame follows (views keep their own subviews placed).
    if (parent && !qobject_cast<View *>(parent)) {
        _watchedParent = parent;
        parent->installEventFilter(this);
    }
}

bool View::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _watchedParent && event->type() == QEvent::Resize && !_settingGeometry) {
        auto *parent = static_cast<QWidget *>(watched);
        // The widget stays where it is: only the distance from the bottom
        // changes.
        const double y = parent->height() - geometry().y() - _offsetTop;
        if (std::isfinite(y)) {
            _frame.origin.y = y;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool View::event(QEvent *event)
{
    if (event->type() == QEvent::ParentChange) {
        watchParent();
    }
    return QWidget::event(event);
}

void View::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    update();
}

void View::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

void View::drawFocusRing(QPainter &painter)
{
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (box.width() <= 0 || box.height() <= 0) {
        return;
    }
    QPen pen(palette().color(QPalette::Active, QPalette::Highlight));
    pen.setWidthF(2);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box, 3, 3);
    // Just inside, a line of the highlighted text's colour: the ring still
    // shows on a view filled with the highlight colour (a selected button).
    const QRectF inner = box.adjusted(1.5, 1.5, -1.5, -1.5);
    if (inner.width() > 2 && inner.height() > 2) {
        QPen line(palette().color(QPalette::Active, QPalette::HighlightedText));
        line.setWidthF(1);
        painter.setPen(line);
        painter.drawRoundedRect(inner, 2, 2);
    }
}

void View::setNeedsDisplay()
{
    update();
}

void View::drawRect(GraphicsContext &, const Rect &) {}

bool View::isInWindow() const
{
    const QWidget *top = window();
    return top && top->windowHandle() && top->isVisible();
}

double View::backingScaleFactor() const
{
    if (!isInWindow()) {
        return 1;
    }
    double ratio = devicePixelRatioF();
    if (!std::isfinite(ratio) || ratio <= 0) {
        return 1;
    }
    return ratio;
}

double View::snapCoordinate(double value) const
{
    if (!isInWindow()) {
        return value;
    }
    const double scale = backingScaleFactor();
    return std::round(value * scale) / scale;
}

Rect View::deviceAlignedRect(const Rect &rect) const
{
    if (!isInWindow()) {
        return rect;
    }
    double x0 = 0, y0 = 0, scale = 1;
    deviceOrigin(&x0, &y0, &scale);
    constexpr double slack = 1e-6;
    const double left = std::ceil(x0 + rect.minX() * scale - slack);
    const double right = std::floor(x0 + rect.maxX() * scale + slack);
    // y grows upwards in the view and downwards on the device.
    const double bottom = std::floor(y0 - rect.minY() * scale + slack);
    const double top = std::ceil(y0 - rect.maxY() * scale - slack);
    if (right < left || bottom < top) {
        return rect;
    }
    return Rect((left - x0) / scale, (y0 - bottom) / scale, (right - left) / scale, (bottom - top) / scale);
}

void View::deviceOrigin(double *x0, double *y0, double *scale) const
{
    *scale = backingScaleFactor();
    const QPoint origin = mapTo(window(), QPoint(0, 0));
    *x0 = (origin.x() + _offsetX) * *scale;
    *y0 = (origin.y() + _offsetTop) * *scale;
}

Point View::deviceAlignedPoint(const Point &point) const
{
    if (!isInWindow() || !std::isfinite(point.x) || !std::isfinite(point.y)) {
        return point;
    }
    double x0 = 0, y0 = 0, scale = 1;
    deviceOrigin(&x0, &y0, &scale);
    // y grows upwards in the view and downwards on the device.
    const double x = std::round(x0 + point.x * scale);
    const double y = std::round(y0 - point.y * scale);
    return Point((x - x0) / scale, (y0 - y) / scale);
}

void View::makeThisViewFirstResponder()
{
    setFocus(Qt::OtherFocusReason);
}

Responder *View::nextResponder() const
{
    if (explicitNextResponder()) {
        return Responder::nextResponder();
    }
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (Responder *responder = responderOf(w)) {
            return responder;
        }
    }
    return nullptr;
}

bool View::isSubviewOf(const View *view) const
{
    if (!view) {
        return false;
    }
    for (const QWidget *w = this; w; w = w->parentWidget()) {
        if (w == view) {
            return true;
        }
    }
    return false;
}

QString View::viewHierarchy(int depth, const QString &prefix) const
{
    QString text;
    int level = depth;
    for (const QWidget *w = this; w; w = w->parentWidget(), ++level) {
        Rect f;
        if (auto *view = qobject_cast<const View *>(w)) {
            f = view->frame();
        } else {
            f = Rect(w->x(), w->y(), w->width(), w->height());
        }
        text += QString(std::max(level, 0), QLatin1Char('-')) +
                QStringLiteral(" |%1 %2 {%3} frame = {{%4, %5}, {%6, %7}}\n")
                    .arg(prefix, QLatin1String(w->metaObject()->className()))
                    .arg(quintptr(w), 0, 16)
                    .arg(f.origin.x)
                    .arg(f.origin.y)
                    .arg(f.size.width)
                    .arg(f.size.height);
    }
    return text;
}

namespace {

void callRecursively(View *view, std::vector<View *> &ancestors,
                     const std::function<void(const std::vector<View *> &, View *)> &block)
{
    block(ancestors, view);
    ancestors.push_back(view);
    for (QObject *child : view->children()) {
        if (auto *sub = qobject_cast<View *>(child)) {
            callRecursively(sub, ancestors, block);
        }
    }
    ancestors.pop_back();
}

} // namespace

void View::recursivelyCall(const std::function<void(const std::vector<View *> &, View *)> &block)
{
    if (!block) {
        return;
    }
    std::vector<View *> ancestors;
    callRecursively(this, ancestors, block);
}

QPointF View::widgetPointFromViewPoint(const Point &point) const
{
    return QPointF(_offsetX + point.x, _offsetTop - point.y);
}

Point View::viewPointFromWidgetPoint(const QPointF &point) const
{
    return Point(point.x() - _offsetX, _offsetTop - point.y());
}

void View::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(_offsetX, _offsetTop);
    painter.scale(1, -1);
    QRectF dirty = event->rect();
    Point a = viewPointFromWidgetPoint(dirty.bottomLeft());
    Rect dirtyRect(a.x, a.y, dirty.width(), dirty.height());
    GraphicsContext context(painter, backingScaleFactor());
    drawRect(context, dirtyRect);
    if (hasFocus()) {
        painter.resetTransform();
        painter.setClipping(false);
        drawFocusRing(painter);
    }
}

void View::setTrackingRect(bool enabled, const Rect &rect)
{
    _tracking = enabled;
    _trackingRect = rect;
    setMouseTracking(enabled);
    Point here;
    _pointerInside = enabled && currentPointerLocation(here) && here.x >= rect.minX() && here.x < rect.maxX() &&
                     here.y >= rect.minY() && here.y < rect.maxY();
}

bool View::currentPointerLocation(Point &point) const
{
    if (!isInWindow()) {
        return false;
    }
    point = viewPointFromWidgetPoint(mapFromGlobal(QCursor::pos()));
    return true;
}

void View::updatePointerInside(bool inside)
{
    if (!_tracking || inside == _pointerInside) {
        return;
    }
    _pointerInside = inside;
    if (inside) {
        mouseEnteredRect();
    } else {
        mouseExitedRect();
    }
}

void View::mouseMoveEvent(QMouseEvent *event)
{
    if (_tracking) {
        Point p = viewPointFromWidgetPoint(event->position());
        updatePointerInside(p.x >= _trackingRect.minX() && p.x < _trackingRect.maxX() && p.y >= _trackingRect.minY() &&
                            p.y < _trackingRect.maxY());
    }
    QWidget::mouseMoveEvent(event);
}

void View::enterEvent(QEnterEvent *event)
{
    if (_tracking) {
        Point p = viewPointFromWidgetPoint(event->position());
        updatePointerInside(p.x >= _trackingRect.minX() && p.x < _trackingRect.maxX() && p.y >= _trackingRect.minY() &&
                            p.y < _trackingRect.maxY());
    }
    QWidget::enterEvent(event);
}

void View::leaveEvent(QEvent *event)
{
    updatePointerInside(false);
    QWidget::leaveEvent(event);
}

void View::mousePressEvent(QMouseEvent *event)
{
    viewMouseDown(viewPointFromWidgetPoint(event->position()), event);
}

void View::mouseReleaseEvent(QMouseEvent *event)
{
    viewMouseUp(viewPointFromWidgetPoint(event->position()), event);
    QWidget::mouseReleaseEvent(event);
}

void View::viewMouseDown(const Point &, QMouseEvent *event)
{
    // Not handled here: the press goes on to the superview.
    event->ignore();
}

void View::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ThemeChange ||
        event->type() == QEvent::ApplicationPaletteChange) {
        // The interface's colours come from the application's palette: read
        // it first, whichever object hears of the change first.
        if (Application *application = Application::shared()) {
            application->refreshPaletteIfChanged();
        }
        viewDidChangeEffectiveAppearance();
    } else if (event->type() == QEvent::FontChange) {
        viewDidChangeFonts();
    }
}

void View::setAccessibilityRole(int role)
{
    _accessibilityRole = role;
}

void View::setAccessibilityLabel(const QString &label)
{
    setAccessibleName(label);
}

void View::setAccessibilityValue(const QString &value)
{
    if (value == _accessibilityValue) {
        return;
    }
    _accessibilityValue = value;
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, value);
        QAccessible::updateAccessibility(&event);
    }
}

bool sendAction(const std::string &action, QObject *target, QObject *sender)
{
    if (action.empty()) {
        return false;
    }
    if (target) {
        Responder *responder = responderOf(target);
        if (responder && responder->respondsToAction(action)) {
            return responder->performAction(action, sender);
        }
        return false;
    }
    Responder *responder = responderForAction(action, chainStart(sender));
    return responder && responder->performAction(action, sender);
}

} // namespace pf
