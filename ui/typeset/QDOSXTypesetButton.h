#pragma once

// The toolbar's typeset button: a push button with a drawn cog over it. The
// cog spins up when a typeset starts, keeps turning while it runs (state 1),
// coasts down when it ends, and the small cog slides in to mesh while the
// pointer rests on the button or the cog turns. The button holds no
// typesetting logic: a click, Space or Return on the focused button, its
// menu form and a screen reader's press all call the click handler that the
// project window installs, and the window sets the state.

#include <QAction>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

#include "ui/typeset/QDSpinningTypesetButtonArtist.h"
#include "ui/widgets/QDOSXView.h"

namespace pf {
class Button;
}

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

class QDOSXTypesetButton : public QDOSXView {
    Q_OBJECT
public:
    explicit QDOSXTypesetButton(const pf::Rect &frame = pf::Rect(0, 0, 34, 24), QWidget *parent = nullptr);
    ~QDOSXTypesetButton() override;

    // 0 "Idle", 1 "In Progress & Spinning", 2 "In Progress & Silent".
    int32_t state() const { return _state; }
    void setState(int32_t state);
    bool typesetInProgress() const { return _state == 1 || _state == 2; }
    static double spinUpPeriod() { return QDOSXTypesetButtonOverView::spinUpPeriod(); }
    void updateAccessibilityLabel();

    QAction *overFlowItem() const { return _overFlowItem; }
    pf::Button *button() const { return _button; }
    QDOSXTypesetButtonOverView *overView() const { return _overView; }
    std::function<void()> clickHandler() const { return _clickHandler; }
    void setClickHandler(std::function<void()> handler) { _clickHandler = std::move(handler); }

    // A push of the button, its menu form, the keyboard or a screen reader.
    void didPushTypesetButton();
    // How many pushes reached the handler.
    long long pushes() const { return _pushes; }

    void mouseOccupancyChanged() override;
    bool accessibilityPerformPress() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    int32_t _state = 0;
    pf::Button *_button = nullptr;
    QDOSXTypesetButtonOverView *_overView = nullptr;
    QAction *_overFlowItem = nullptr;
    std::function<void()> _clickHandler;
    long long _pushes = 0;
};
