#pragma once

#include <QPointer>

#include <cfloat>
#include <functional>
#include <memory>
#include <string>

#include "ui/platform/View.h"

namespace qd {
class QDColour;
}

// Edges of a view's border; combine with bitwise OR.
enum QDOSXBorderComponents : long long {
    QDOSXBorderTop = 2,
    QDOSXBorderBottom = 4,
    QDOSXBorderLeft = 8,
    QDOSXBorderRight = 16,
    QDOSXBorderAll = 30,
    QDOSXBorderNone = -31,
};

enum QDOSXOutlineShape : int {
    QDOSXOutlineShapeRectangle = 1,
    QDOSXOutlineShapeRoundedRectangle = 2,
};

// The base view: a background, a border on chosen edges, a rectangular or
// rounded outline and optional mouse-over tracking. y grows upwards.
class QDOSXView : public pf::View {
    Q_OBJECT
public:
    explicit QDOSXView(const pf::Rect &frame = pf::Rect(), QWidget *parent = nullptr);

    std::shared_ptr<qd::QDColour> backgroundColour() const { return _backgroundColour; }
    void setBackgroundColour(const std::shared_ptr<qd::QDColour> &colour);
    std::shared_ptr<qd::QDColour> borderColour() const { return _borderColour; }
    void setBorderColour(const std::shared_ptr<qd::QDColour> &colour);
    long long borderComponents() const { return _borderComponents; }
    void setBorderComponents(long long components);
    int outlineShape() const { return _outlineShape; }
    void setOutlineShape(int shape);
    double cornerRadius() const { return _cornerRadius; }
    void setCornerRadius(double radius);
    // The largest finite double (the default) means one device pixel.
    double borderWidth() const { return _borderWidth; }
    void setBorderWidth(double width);
    double effectiveBorderWidth() const;

    bool isOpaque() const;
    void drawRect(pf::GraphicsContext &context, const pf::Rect &dirtyRect) override;

    bool respondToMouseOver() const { return _trackingArea; }
    virtual void setRespondToMouseOver(bool flag);
    bool mouseIsInside() const { return _inside; }
    virtual pf::Rect trackingAreaRect() const { return bounds(); }
    void createTrackingArea();
    void teardownTrackingArea();
    // Sent when the geometry or window changes: the area is made again.
    void updateTrackingAreas();
    void mouseEnteredTrackingArea();
    void mouseExitedTrackingArea();
    // The hook of subclasses: the pointer entered or left.
    virtual void mouseOccupancyChanged() {}

    static pf::Rect rectFromRectSubtractingEdgeInsets(const pf::Rect &rect, const pf::EdgeInsets &insets);

    // How many times the view asked to be redrawn (for checking that a
    // setter left the drawing alone).
    long long displayRequests() const { return _displayRequests; }
    void markForDisplay();

    // The clamped corner radius for a rectangle of the given sides.
    static double clampedRadius(double radius, double width, double height);

protected:
    void mouseEnteredRect() override;
    void mouseExitedRect() override;
    void resizeSubviewsWithOldSize(const pf::Size &oldSize) override;

private:
    std::shared_ptr<qd::QDColour> _backgroundColour;
    std::shared_ptr<qd::QDColour> _borderColour;
    long long _borderComponents = QDOSXBorderAll;
    int _outlineShape = QDOSXOutlineShapeRectangle;
    double _cornerRadius = 3;
    double _borderWidth = DBL_MAX;
    bool _trackingArea = false;
    bool _inside = false;
    long long _displayRequests = 0;
};

// Whether the key press activates a focused control: Space, Return or Enter
// without Control, Alt or Meta, not repeated.
bool isActivationKey(const QKeyEvent *event);
