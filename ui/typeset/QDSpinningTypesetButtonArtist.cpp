#include "ui/typeset/QDSpinningTypesetButtonArtist.h"

#include <QTransform>

#include <cmath>

QDSpinningTypesetButtonArtist::QDSpinningTypesetButtonArtist()
    : _cogPath(unitCogPath(10, 0.26)), _smallCogPath(unitCogPath(6, 0.26))
{}

QPainterPath QDSpinningTypesetButtonArtist::unitCogPath(int teeth, double depth)
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    if (teeth >= 1) {
        const int vertices = 4 * teeth;
        const double step = 2 * M_PI / vertices;
        const double outer = 0.5;
        const double inner = 0.5 - depth / 2;
        for (int i = 0; i < vertices; ++i) {
            const double rho = (i % 4 == 2 || i % 4 == 3) ? outer : inner;
            const QPointF point(0.5 + rho * std::sin(i * step), 0.5 + rho * std::cos(i * step));
            if (i == 0) {
                path.moveTo(point);
            } else {
                path.lineTo(point);
            }
        }
        path.closeSubpath();
    }
    // The centre circle, against the outline's sense: from the top towards
    // negative x.
    const double cx = 0.5, cy = 0.5, radius = 0.15, k = kCircleKappa * radius;
    path.moveTo(cx, cy + radius);
    path.cubicTo(cx - k, cy + radius, cx - radius, cy + k, cx - radius, cy);
    path.cubicTo(cx - radius, cy - k, cx - k, cy - radius, cx, cy - radius);
    path.cubicTo(cx + k, cy - radius, cx + radius, cy - k, cx + radius, cy);
    path.cubicTo(cx + radius, cy + k, cx + k, cy + radius, cx, cy + radius);
    path.closeSubpath();
    return path;
}

void QDSpinningTypesetButtonArtist::setCogAngle(double angle)
{
    _cogAngle = angle;
    teardownFrame();
}

void QDSpinningTypesetButtonArtist::setProximity(double proximity)
{
    _proximity = proximity;
    teardownFrame();
}

void QDSpinningTypesetButtonArtist::setProxMargin(double margin)
{
    _proxMargin = margin;
    teardownFrame();
}

void QDSpinningTypesetButtonArtist::setButtonRect(const QRectF &rect)
{
    _buttonRect = rect;
    teardownFrame();
}

QDSpinningTypesetButtonArtist::Geometry QDSpinningTypesetButtonArtist::geometry() const
{
    Geometry g{};
    const double x0 = _buttonRect.x(), y0 = _buttonRect.y(), w = _buttonRect.width(), h = _buttonRect.height();
    g.R = 0.8 * h;
    g.r = 0.6 * g.R;
    g.cx1 = x0 + 0.3 * w;
    g.cy1 = y0;
    const double distance = g.R + (1 - _cogDepth) * g.r + 1;
    const double diagonal = std::sin(M_PI / 4);
    g.cx2 = g.cx1 + distance * diagonal;
    g.cy2 = g.cy1 + distance * std::cos(M_PI / 4);
    g.left = g.cx1 - g.R;
    g.bottom = g.cy1 - g.R;
    g.wt = g.cx2 + g.r + _proxMargin - g.left;
    g.ht = g.cy2 + g.r + _proxMargin - g.bottom;
    return g;
}

double QDSpinningTypesetButtonArtist::pictureExtentWidth() const
{
    return geometry().wt;
}
double QDSpinningTypesetButtonArtist::pictureExtentHeight() const
{
    return geometry().ht;
}

const QPainterPath &QDSpinningTypesetButtonArtist::currentFramePath()
{
    if (_framePath) {
        return *_framePath;
    }
    const Geometry g = geometry();
    const double w = _buttonRect.width(), h = _buttonRect.height();
    // The base mapping: the whole picture, with the small cog at full
    // stand-off, into the button's square.
    QTransform base;
    base.scale(g.wt != 0 ? w / g.wt : 0, g.ht != 0 ? h / g.ht : 0);
    base.translate(-g.left, -g.bottom);

    // Each cog: centred on its place, scaled to its diameter and turned
    // (QTransform's rotation turns in the drawing space's positive sense).
    auto placed = [&](const QPainterPath &unit, double cx, double cy, double radius, double angle) {
        QTransform t;
        t.translate(cx, cy);
        t.rotateRadians(angle);
        t.scale(2 * radius, 2 * radius);
        t.translate(-0.5, -0.5);
        return (t * base).map(unit);
    };
    QPainterPath frame;
    frame.setFillRule(Qt::WindingFill);
    frame.addPath(placed(_cogPath, g.cx1, g.cy1, g.R, _cogAngle));
    const double shift = _proximity * _proxMargin;
    frame.addPath(placed(_smallCogPath, g.cx2 + shift, g.cy2 + shift, g.r, -0.25 - (g.R / g.r) * _cogAngle));
    frame.setFillRule(Qt::WindingFill);
    _framePath = frame;
    ++_frameBuilds;
    return *_framePath;
}
