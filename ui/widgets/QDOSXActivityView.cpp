#include "ui/widgets/QDOSXActivityView.h"

#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <cmath>

#include "app/resources/QDColour.h"
#include "ui/platform/Graphics.h"

QDOSXActivityView::QDOSXActivityView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(QStringLiteral("Activity"));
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
    // A grey level is read between the palette's text (0) and its window
    // (1), so that the dots stand out under a dark palette as under a light
    // one.
    const QColor ink = palette().color(QPalette::WindowText).toRgb();
    const QColor paper = palette().color(QPalette::Window).toRgb();
    auto mix = [&](double level) {
        return QColor::fromRgbF(ink.redF() + (paper.redF() - ink.redF()) * level,
                                ink.greenF() + (paper.greenF() - ink.greenF()) * level,
                                ink.blueF() + (paper.blueF() - ink.blueF()) * level, 1);
    };
    for (int64_t j = 0; j < _dotCount; ++j) {
        painter.setBrush(mix(greyOfDot(j)));
        painter.drawEllipse(rectOfDot(j));
    }
}
