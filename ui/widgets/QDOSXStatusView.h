#pragma once

// Two small views that tell how something stands. The status view shows one
// status line: a round light (grey, green, amber or red) and a short text,
// as the organiser shows the cloud sign-in. The activity view draws a row of
// dots of which one pulses in turn while it animates.

#include <QString>
#include <QWidget>

#include <cstdint>

class QLabel;

struct StatusMessage {
    // 0 and 1 grey, 2 green, 3 amber, 4 red; other values keep the light.
    int32_t severity = 0;
    QString text;
};

class QDOSXStatusView : public QWidget {
    Q_OBJECT
public:
    explicit QDOSXStatusView(const StatusMessage &message = StatusMessage(), QWidget *parent = nullptr);

    void update(const StatusMessage &message);
    StatusMessage message() const { return _message; }
    // The light on show: "grey", "green", "amber" or "red".
    QString lightName() const { return _light; }
    QString description() const;
    // The colour of the light on show, from the interface style.
    QColor lightColour() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void drawLight();

    StatusMessage _message;
    QString _light = QStringLiteral("grey");
    QLabel *_icon = nullptr;
    QLabel *_title = nullptr;
};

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
