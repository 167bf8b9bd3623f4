#include "ui/widgets/QDOSXStatusView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include "app/resources/InterfaceStyle.h"
#include "app/resources/QDColour.h"
#include "ui/platform/Graphics.h"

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
    static const char *const names[] = {"grey", "grey", "green", "amber", "red"};
    if (message.severity >= 0 && message.severity < 5) {
        _light = QString::fromLatin1(names[message.severity]);
    }
    drawLight();
    setAccessibleName(message.text);
    setAccessibleDescription(QStringLiteral("Status: %1").arg(_light));
    _icon->setAccessibleName(QStringLiteral("Status: %1").arg(_light));
}

QColor QDOSXStatusView::lightColour() const
{
    // The interface style's colours, which follow the desktop's palette.
    auto style = qd::InterfaceStyle::shared();
    std::shared_ptr<qd::QDColour> colour = style->tertiaryTextColour();
    if (_light == QLatin1String("green")) {
        colour = style->greenColour();
    } else if (_light == QLatin1String("amber")) {
        colour = style->orangeColour();
    } else if (_light == QLatin1String("red")) {
        colour = style->redColour();
    }
    return colour ? pf::qColorFromColour(colour) : palette().color(QPalette::PlaceholderText);
}

void QDOSXStatusView::drawLight()
{
    int side = std::max(8, fontMetrics().height() * 3 / 4);
    _icon->setPixmap(statusLight(lightColour(), side, devicePixelRatioF()));
}

void QDOSXStatusView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
        drawLight();
    }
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
