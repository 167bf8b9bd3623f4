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
