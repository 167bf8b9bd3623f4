#pragma once

#include <QWidget>

#include <cstdint>

class QDOSXActivityView : public QWidget {
    Q_OBJECT
public:
    explicit QDOSXActivityView(QWidget *parent = nullptr);

    int64_t dotCount() const { return _dotCount; }
    // The animation's phase, in (0, 1] once it has advanced.
    double time() const { return _time; }
    void setTime(double time);
    bool isAnimating() const { return _animating; }
    // Starts or stops the ticks; when none is pending one tick runs at once.
    void setAnimating(bool animating);
    // Advances the phase by seconds times the pulse speed (kept in (0, 1]).
    void tick(double seconds);

    // The dot that pulses now (dotCount when none does) and the grey level
    // (0 black, 1 white) of each dot, and its square in the view's pixels.
    int64_t pulsingDot() const;
    double greyOfDot(int64_t dot) const;
    QRectF rectOfDot(int64_t dot) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _tickCallback();

    int64_t _dotCount = 3;
    double _time = 0;
    double _bgColour = 0.8;
    double _fgColour = 0.5;
    double _dt = 0.05;
    double _pulseSpeed = 0.3;
    bool _animating = false;
    bool _awaitingTick = false;
};
