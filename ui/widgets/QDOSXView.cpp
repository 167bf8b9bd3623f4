#include "ui/widgets/QDOSXView.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "app/resources/QDColour.h"
#include "ui/platform/Graphics.h"

QDOSXView::QDOSXView(const pf::Rect &frame, QWidget *parent) : pf::View(frame, parent) {}

void QDOSXView::markForDisplay()
{
    ++_displayRequests;
    setNeedsDisplay();
}

void QDOSXView::setBackgroundColour(const std::shared_ptr<qd::QDColour> &colour)
{
    if (_backgroundColour && colour && *_backgroundColour == *colour) {
        return;
    }
    _backgroundColour = colour;
    markForDisplay();
}

void QDOSXView::setBorderColour(const std::shared_ptr<qd::QDColour> &colour)
{
    _borderColour = colour;
    markForDisplay();
}

void QDOSXView::setBorderComponents(long long components)
{
    if (components != _borderComponents) {
        _borderComponents = components;
        markForDisplay();
    }
}

void QDOSXView::setOutlineShape(int shape)
{
    if (shape != _outlineShape) {
        _outlineShape = shape;
        markForDisplay();
    }
}

void QDOSXView::setCornerRadius(double radius)
{
    _cornerRadius = radius;
    markForDisplay();
}

void QDOSXView::setBorderWidth(double width)
{
    if (width != _borderWidth || std::isnan(width) || std::isnan(_borderWidth)) {
        _borderWidth = width;
        markForDisplay();
    }
}

double QDOSXView::effectiveBorderWidth() const
{
    if (_borderWidth != DBL_MAX) {
        return _borderWidth;
    }
    if (!isInWindow()) {
        return 1;
    }
    return 1 / backingScaleFactor();
}

bool QDOSXView::isOpaque() const
{
    return (!_borderColour || _borderColour->isOpaque()) && _backgroundColour && _backgroundColour->isOpaque() &&
           _outlineShape == QDOSXOutlineShapeRectangle;
}

double QDOSXView::clampedRadius(double radius, double width, double height)
{
    double smaller = std::min(width, height);
    return radius > smaller / 2 ? 0.49 * smaller : radius;
}

void QDOSXView::drawRect(pf::GraphicsContext &context, const pf::Rect &)
{
    QPainter &painter = context.painter();
    painter.save();
    const pf::Rect b = bounds();
    if (_backgroundColour) {
        QPainterPath path;
        if (_outlineShape == QDOSXOutlineShapeRectangle) {
            path.addRect(QRectF(0, 0, b.size.width, b.size.height));
        } else if (_outlineShape == QDOSXOutlineShapeRoundedRectangle) {
            double r = clampedRadius(_cornerRadius, b.size.width, b.size.height);
            path.addRoundedRect(QRectF(0, 0, b.size.width, b.size.height), r, r);
        }
        painter.fillPath(path, pf::qColorFromColour(_backgroundColour));
    }
    if (_borderColour && _borderComponents != QDOSXBorderNone) {
        const double h = effectiveBorderWidth() * 0.5;
        // Hairlines lie on whole device pixels, whatever the scale and
        // wherever the view sits in its window.
        const pf::Rect a = _borderWidth == DBL_MAX ? deviceAlignedRect(b) : b;
        const QRectF R(a.origin.x + h, a.origin.y + h, a.size.width - 2 * h, a.size.height - 2 * h);
        QPainterPath path;
        if (_borderComponents == QDOSXBorderAll && _outlineShape == QDOSXOutlineShapeRoundedRectangle) {
            double r = clampedRadius(_cornerRadius, R.width(), R.height());
            path.addRoundedRect(R, r, r);
        } else {
            auto has = [this](long long edge) { return (_borderComponents | edge) == _borderComponents; };
            const double minX = R.left(), maxX = R.right(), minY = R.top(), maxY = R.bottom();
            if (has(QDOSXBorderTop)) {
                path.moveTo(minX - h, maxY);
                path.lineTo(maxX + h, maxY);
            }
            if (has(QDOSXBorderBottom)) {
                path.moveTo(minX - h, minY);
                path.lineTo(maxX + h, minY);
            }
            if (has(QDOSXBorderLeft)) {
                path.moveTo(minX, minY - h);
                path.lineTo(minX, maxY + h);
            }
            if (has(QDOSXBorderRight)) {
                path.moveTo(maxX, minY - h);
                path.lineTo(maxX, maxY + h);
            }
        }
        QPen pen(pf::qColorFromColour(_borderColour));
        pen.setWidthF(effectiveBorderWidth());
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.strokePath(path, pen);
    }
    painter.restore();
}

void QDOSXView::setRespondToMouseOver(bool flag)
{
    if (flag == respondToMouseOver()) {
        return;
    }
    if (flag) {
        createTrackingArea();
    } else {
        teardownTrackingArea();
    }
    _inside = false;
    markForDisplay();
}

void QDOSXView::createTrackingArea()
{
    teardownTrackingArea();
    const pf::Rect area = trackingAreaRect();
    _trackingArea = true;
    _inside = false;
    setTrackingRect(true, area);
    pf::Point here;
    if (currentPointerLocation(here) && here.x >= area.minX() && here.x < area.maxX() && here.y >= area.minY() &&
        here.y < area.maxY()) {
        mouseEnteredTrackingArea();
    }
}

void QDOSXView::teardownTrackingArea()
{
    if (!_trackingArea) {
        return;
    }
    if (_inside) {
        mouseExitedTrackingArea();
        _inside = false;
    }
    setTrackingRect(false, pf::Rect());
    _trackingArea = false;
}

void QDOSXView::updateTrackingAreas()
{
    teardownTrackingArea();
    createTrackingArea();
}

void QDOSXView::mouseEnteredTrackingArea()
{
    _inside = true;
    mouseOccupancyChanged();
}

void QDOSXView::mouseExitedTrackingArea()
{
    _inside = false;
    mouseOccupancyChanged();
}

void QDOSXView::mouseEnteredRect()
{
    if (_trackingArea) {
        mouseEnteredTrackingArea();
    }
}

void QDOSXView::mouseExitedRect()
{
    if (_trackingArea) {
        mouseExitedTrackingArea();
    }
}

void QDOSXView::resizeSubviewsWithOldSize(const pf::Size &oldSize)
{
    pf::View::resizeSubviewsWithOldSize(oldSize);
    // The tracked rectangle follows the view's new size.
    if (_trackingArea) {
        setTrackingRect(true, trackingAreaRect());
    }
}

pf::Rect QDOSXView::rectFromRectSubtractingEdgeInsets(const pf::Rect &rect, const pf::EdgeInsets &insets)
{
    return pf::Rect(rect.origin.x + insets.left, rect.origin.y + insets.bottom,
                    rect.size.width - insets.left - insets.right, rect.size.height - insets.bottom - insets.top);
}

bool isActivationKey(const QKeyEvent *event)
{
    if (!event || event->isAutoRepeat() ||
        (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        return false;
    }
    return event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}
