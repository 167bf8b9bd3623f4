#include "ui/widgets/QDOSXStatusView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <cmath>

namespace {

QPixmap statusLight(const QColor &colour, int side, qreal ratio)
{
    QPixmap picture(QSize(side, side) * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour.darker(130), 1));
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(1, 1, side - 2, side - 2));
    return picture;
}

} // namespace

QDOSXStatusView::QDOSXStatusView(const StatusMessage &message, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _icon = new QLabel();
    _icon->setFixedWidth(30);
    _icon->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    _icon->setContentsMargins(0, 0, 4, 0);
    _title = new QLabel();
    _title->setForegroundRole(QPalette::PlaceholderText);
    _title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(_icon);
    layout->addWidget(_title, 1);
    // Grey until a message says otherwise.
    update(StatusMessage{0, QString()});
    update(message);
}

void QDOSXStatusView::update(const StatusMessage &message)
{
    _message = message;
    _title->setText(message.text);
    static const struct {
        const char *name;
        QColor colour;
    } lights[] = {{"grey", QColor(0x9a, 0x9a, 0x9a)},
                  {"grey", QColor(0x9a, 0x9a, 0x9a)},
                  {"green", QColor(0x2e, 0xb8, 0x3f)},
                  {"amber", QColor(0xf0, 0xa8, 0x20)},
                  {"red", QColor(0xe0, 0x3a, 0x32)}};
    if (message.severity >= 0 && message.severity < 5) {
        _light = QString::fromLatin1(lights[message.severity].name);
        int side = std::max(8, fontMetrics().height() * 3 / 4);
        _icon->setPixmap(statusLight(lights[message.severity].colour, side, devicePixelRatioF()));
    }
    setAccessibleName(message.text);
    setAccessibleDescription(QStringLiteral("Status: %1").arg(_light));
    _icon->setAccessibleName(QStringLiteral("Status: %1").arg(_light));
}

QString QDOSXStatusView::description() const
{
    return QStringLiteral("QDOSXStatusView %1 (%2)")
        .arg(QString::asprintf("%p", static_cast<const void *>(this)), _title->text());
}

// ----- the activity view

QDOSXActivityView::QDOSXActivityView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(QStringLiteral("Activity"));
}

void QDOSXActivityView::setDotCount(int64_t count)
{
    _dotCount = count;
    QWidget::update();
}

void QDOSXActivityView::setTime(double time)
{
    _time = time;
    QWidget::update();
}

void QDOSXActivityView::setAnimating(bool animating)
{
    _animating = animating;
    if (!_awaitingTick) {
        _tickCallback();
    }
}

void QDOSXActivityView::tick(double seconds)
{
    _time += seconds * _pulseSpeed;
    while (_time > 1) {
        _time -= 1;
    }
    QWidget::update();
}

void QDOSXActivityView::_tickCallback()
{
    _awaitingTick = false;
    tick(_dt);
    if (_animating) {
        _awaitingTick = true;
        QPointer<QDOSXActivityView> weak(this);
        QTimer::singleShot(static_cast<int>(_dt * 1000), this, [weak] {
            if (weak) {
                weak->_tickCallback();
            }
        });
    }
}

int64_t QDOSXActivityView::pulsingDot() const
{
    double a = static_cast<double>(_dotCount) * _time;
    int64_t k = 0;
    while (a >= 1) {
        a -= 1;
        ++k;
    }
    return k;
}

double QDOSXActivityView::greyOfDot(int64_t dot) const
{
    double a = static_cast<double>(_dotCount) * _time;
    int64_t k = 0;
    while (a >= 1) {
        a -= 1;
        ++k;
    }
    double q = 1 - std::fabs(a - 0.5) * 2;
    return dot == k ? _bgColour + (_fgColour - _bgColour) * q : _bgColour;
}

QRectF QDOSXActivityView::rectOfDot(int64_t dot) const
{
    double s = std::min(width(), height());
    double x0 = (width() - s) * 0.5;
    double r = _dotCount > 0 ? s * 0.5 / static_cast<double>(2 * _dotCount + 1) : 0;
    double centreY = height() * 0.5;
    return QRectF(x0 + static_cast<double>(4 * dot + 2) * r, centreY - r, 2 * r, 2 * r);
}

void QDOSXActivityView::paintEvent(QPaintEvent *)
{
    if (_dotCount <= 0) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int64_t j = 0; j < _dotCount; ++j) {
        painter.setBrush(QColor::fromRgbF(greyOfDot(j), greyOfDot(j), greyOfDot(j), 1));
        painter.drawEllipse(rectOfDot(j));
    }
}
