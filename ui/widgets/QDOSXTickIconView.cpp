#include "ui/widgets/QDOSXTickIconView.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <cmath>

#include "app/resources/Image.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/QDColour.h"
#include "app/resources/platform/PlatformImage.h"
#include "core/base/Log.h"
#include "core/queue/Queue.h"
#include "ui/platform/Graphics.h"

QDOSXTickIconView::QDOSXTickIconView(QWidget *parent)
    : pf::View(pf::Rect(0, 0, kDimension, kDimension), parent), _colour(qd::QDColour::systemGreen())
{}

void QDOSXTickIconView::animateTicking()
{
    _t = 0;
    if (_animating) {
        return;
    }
    _animating = true;
    tickAnimation();
}

void QDOSXTickIconView::tickAnimation()
{
    ++_steps;
    _t += kTimeStep;
    if (_t > kDuration) {
        _animating = false;
        _t = kDuration;
    }
    setNeedsDisplay();
    if (_animating) {
        QPointer<QDOSXTickIconView> self(this);
        zkc::Queue::mainQueue()->asyncAfter(
            [self] {
                if (self) {
                    self->tickAnimation();
                }
            },
            kTimeStep);
    }
}

void QDOSXTickIconView::drawRect(pf::GraphicsContext &context, const pf::Rect &)
{
    const double p = std::pow(_t / kDuration, kNonlinearity);
    const pf::Rect b = bounds();
    const QRectF R((b.size.width - kDimension) / 2, (b.size.height - kDimension) / 2, kDimension, kDimension);
    QPainterPath path;
    const double h = kLineWidth / 2;
    path.addEllipse(R.adjusted(h, h, -h, -h));
    const QPointF origin(4, 7), base(6, 5), end(10, 10);
    const QPointF o = R.topLeft(); // y-up: the square's bottom-left corner
    path.moveTo(o + origin);
    if (!_animating) {
        path.lineTo(o + base);
        path.lineTo(o + end);
    } else if (p <= kDownProportion) {
        path.lineTo(o + origin + (base - origin) * (p / kDownProportion));
    } else {
        path.lineTo(o + base);
        path.lineTo(o + base + (end - base) * ((p - kDownProportion) / (1 - kDownProportion)));
    }
    QPainter &painter = context.painter();
    painter.save();
    QPen pen(pf::qColorFromColour(_colour));
    pen.setWidthF(kLineWidth);
    painter.strokePath(path, pen);
    painter.restore();
}
