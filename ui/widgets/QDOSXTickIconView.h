#pragma once

#include "ui/widgets/QDOSXView.h"

// A green tick in a circle that can draw itself stroke by stroke.
class QDOSXTickIconView : public pf::View {
    Q_OBJECT
public:
    explicit QDOSXTickIconView(QWidget *parent = nullptr);

    // Starts the animation, or restarts a running one from the beginning.
    void animateTicking();
    // One frame: the time moves on by a step; another step is scheduled on the
    // main queue while the animation runs.
    void tickAnimation();
    void drawRect(pf::GraphicsContext &context, const pf::Rect &dirtyRect) override;

    bool animating() const { return _animating; }
    double elapsed() const { return _t; }
    long long steps() const { return _steps; }

    static constexpr double kDimension = 14;
    static constexpr double kLineWidth = 1.25;
    static constexpr double kDuration = 0.3;
    static constexpr double kTimeStep = 1.0 / 60;
    static constexpr double kDownProportion = 0.3;
    static constexpr double kNonlinearity = 4;

private:
    double _t = 0;
    bool _animating = false;
    long long _steps = 0;
    std::shared_ptr<qd::QDColour> _colour;
};
