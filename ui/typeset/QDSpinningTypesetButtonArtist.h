#pragma once

// The picture of the typeset button: a large cog of ten teeth and a small cog
// of six that stands off diagonally from it and slides in to mesh. The artist
// builds the outline of both cogs as one path (filled with the winding rule;
// each cog's centre circle runs the other way round and shows as a hole) for
// the present angle and proximity, fitted into the button's square. The path
// of a frame is kept until a property is set again.

#include <QPainterPath>
#include <QRectF>

#include <optional>

class QDSpinningTypesetButtonArtist {
public:
    QDSpinningTypesetButtonArtist();

    // The outline of a cog of `teeth` teeth in the unit square, its teeth
    // `depth` of the diameter deep: 4 vertices a tooth, starting on the
    // centre's positive y axis and running towards positive x, then the
    // centre circle (diameter 0.3) the other way round as four quarter arcs.
    static QPainterPath unitCogPath(int teeth, double depth);
    // The control distance of a quarter circle's cubic arcs.
    static constexpr double kCircleKappa = 0.5522847498307936;

    double cogAngle() const { return _cogAngle; }
    void setCogAngle(double angle);
    double proximity() const { return _proximity; }
    void setProximity(double proximity);
    double proxMargin() const { return _proxMargin; }
    void setProxMargin(double margin);
    QRectF buttonRect() const { return _buttonRect; }
    void setButtonRect(const QRectF &rect);
    double cogDepth() const { return _cogDepth; }

    const QPainterPath &cogPath() const { return _cogPath; }
    const QPainterPath &smallCogPath() const { return _smallCogPath; }

    // Drops the cached frame path.
    void teardownFrame() { _framePath.reset(); }
    bool hasCachedFrame() const { return _framePath.has_value(); }
    // The path of the present frame, built when none is cached.
    const QPainterPath &currentFramePath();
    // How many frame paths were built.
    long long frameBuilds() const { return _frameBuilds; }

    // The picture's size in its own units (width, height) and the factor by
    // which it is drawn into the button's square, for the present rectangle
    // and margin.
    double pictureExtentWidth() const;
    double pictureExtentHeight() const;

private:
    struct Geometry {
        double R, r, cx1, cy1, cx2, cy2, left, bottom, wt, ht;
    };
    Geometry geometry() const;

    QPainterPath _cogPath;
    QPainterPath _smallCogPath;
    double _cogAngle = 0;
    double _proximity = 0;
    double _proxMargin = 0;
    double _cogDepth = 0.26;
    QRectF _buttonRect;
    std::optional<QPainterPath> _framePath;
    long long _frameBuilds = 0;
};
