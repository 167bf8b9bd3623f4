#pragma once

#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

#include "ui/typeset/QDSpinningTypesetButtonArtist.h"
#include "ui/widgets/QDOSXView.h"

// The overlay that draws the cog and runs its animation: a tick every 0.04 s
// while anything moves, none at rest. It takes no mouse events: clicks reach
// the push button beneath.
class QDOSXTypesetButtonOverView : public pf::View {
    Q_OBJECT
public:
    explicit QDOSXTypesetButtonOverView(const pf::Rect &frame = pf::Rect(), QWidget *parent = nullptr);
    ~QDOSXTypesetButtonOverView() override;

    static double spinUpPeriod() { return 0.4; }
    static double tickPeriod() { return 0.04; }
    static double topSpeed() { return 3.0; }

    bool spinning() const { return _spinning; }
    void setSpinning(bool spinning);
    bool mouseOver() const { return _mouseOver; }
    void setMouseOver(bool mouseOver);
    void tickIfNecessary();
    void tick();

    bool animating() const { return _animating; }
    bool unfinishedSpinUp() const { return _unfinishedSpinUp; }
    double currentSpinSpeed() const { return _currentSpinSpeed; }
    QDSpinningTypesetButtonArtist &artist() { return _artist; }
    // Whether a tick waits on the timer, and the ticks run so far.
    bool tickPending() const { return _timer.isActive(); }
    long long ticks() const { return _ticks; }
    // Runs the waiting tick now, as the timer would (for tests and
    // benchmarks); false when none waits.
    bool runPendingTick();
    // The fill colour now: the light-or-dark grey while the window is active
    // and the application in front, else the tertiary label colour.
    QColor fillColour() const;
    bool drawsActive() const;
    // (proximity, angle) at each draw, while recording.
    void setRecordsPaints(bool flag) { _recordsPaints = flag; }
    const std::vector<std::pair<double, double>> &paints() const { return _paints; }
    void clearPaints() { _paints.clear(); }

    void drawRect(pf::GraphicsContext &context, const pf::Rect &dirtyRect) override;

protected:
    void changeEvent(QEvent *event) override;

private:
    bool _animating = false;
    bool _spinning = false;
    bool _mouseOver = false;
    bool _unfinishedSpinUp = false;
    double _currentSpinSpeed = 0;
    QDSpinningTypesetButtonArtist _artist;
    QTimer _timer;
    long long _ticks = 0;
    bool _recordsPaints = false;
    std::vector<std::pair<double, double>> _paints;
    QMetaObject::Connection _applicationState;
};
