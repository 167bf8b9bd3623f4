#include "ui/typeset/QDOSXTypesetButtonOverView.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>

#include <cmath>

#include "app/resources/InterfaceStyle.h"
#include "app/resources/QDLocalisationManager.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/platform/Button.h"
#include "ui/platform/Graphics.h"
#include "ui/widgets/QDOSXControls.h"

namespace {

constexpr double kCogStopThreshold = 0.001;

constexpr double kCogProximityStep = 0.2;

constexpr double kCogProximityTolerance = 0.001;

} // namespace

QDOSXTypesetButtonOverView::QDOSXTypesetButtonOverView(const pf::Rect &frame, QWidget *parent) : pf::View(frame, parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    _artist.setProxMargin(3.0);
    _artist.setProximity(1.0);
    _timer.setSingleShot(true);
    _timer.setInterval(static_cast<int>(std::lround(tickPeriod() * 1000)));
    connect(&_timer, &QTimer::timeout, this, [this] { tick(); });
    // The cog's colour follows whether the application is in front.
    _applicationState = connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                                [this](Qt::ApplicationState) { setNeedsDisplay(); });
}

QDOSXTypesetButtonOverView::~QDOSXTypesetButtonOverView()
{
    disconnect(_applicationState);
}

void QDOSXTypesetButtonOverView::setSpinning(bool spinning)
{
    if (spinning == _spinning) {
        return;
    }
    _spinning = spinning;
    if (spinning) {
        _unfinishedSpinUp = true;
    }
    tickIfNecessary();
}

void QDOSXTypesetButtonOverView::setMouseOver(bool mouseOver)
{
    if (mouseOver == _mouseOver) {
        return;
    }
    _mouseOver = mouseOver;
    tickIfNecessary();
}

void QDOSXTypesetButtonOverView::tickIfNecessary()
{
    if (!_animating) {
        tick();
    }
}

bool QDOSXTypesetButtonOverView::runPendingTick()
{
    if (!_timer.isActive()) {
        return false;
    }
    _timer.stop();
    tick();
    return true;
}

void QDOSXTypesetButtonOverView::tick()
{
    ++_ticks;
    const double step = (topSpeed() / spinUpPeriod()) * tickPeriod();
    _animating = false;
    double target;
    if (_spinning || _unfinishedSpinUp) {
        if (_currentSpinSpeed < topSpeed()) {
            _currentSpinSpeed += step;
        } else {
            _unfinishedSpinUp = false;
        }
        _animating = true;
        target = 0;
    } else {
        target = _mouseOver ? 0 : 1;
        if (_currentSpinSpeed > kCogStopThreshold) {
            _currentSpinSpeed -= step;
            if (_currentSpinSpeed < kCogStopThreshold) {
                _currentSpinSpeed = 0;
            } else {
                _animating = true;
            }
        } else {
            _currentSpinSpeed = 0;
        }
    }
    const double proximity = _artist.proximity();
    if (proximity > target + kCogProximityTolerance) {
        _artist.setProximity(proximity - kCogProximityStep);
        _animating = true;
    } else if (proximity < target - kCogProximityTolerance) {
        _artist.setProximity(proximity + kCogProximityStep);
        _animating = true;
    } else {
        _artist.setProximity(target);
        if (!_animating) {
            _currentSpinSpeed = 0;
            setNeedsDisplay();
            return;
        }
    }
    _artist.setCogAngle(_artist.cogAngle() + _currentSpinSpeed * tickPeriod());
    // One pending tick at most: only a tick schedules the next.
    _timer.start();
    setNeedsDisplay();
}

bool QDOSXTypesetButtonOverView::drawsActive() const
{
    const QWidget *top = window();
    return top && top->isActiveWindow() && QGuiApplication::applicationState() == Qt::ApplicationActive;
}

QColor QDOSXTypesetButtonOverView::fillColour() const
{
    auto *style = qd::InterfaceStyle::shared();
    return pf::qColorFromColour(drawsActive() ? style->lightOrDarkColour() : style->tertiaryTextColour());
}

void QDOSXTypesetButtonOverView::drawRect(pf::GraphicsContext &context, const pf::Rect &)
{
    QPainter &painter = context.painter();
    const pf::Rect bounds = this->bounds();
    const QRectF b(bounds.origin.x + 2, bounds.origin.y + 2, bounds.size.width - 4, bounds.size.height - 4);
    if (b.width() <= 0 || b.height() <= 0) {
        return;
    }
    const double a = b.height();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(b, 4, 4);
    painter.setClipPath(clip, Qt::IntersectClip);
    // From here y grows downwards from b's top-left corner.
    painter.translate(b.x(), b.y());
    painter.scale(1, -1);
    painter.translate(0, -b.height());
    painter.translate(b.width() / 2, b.height() / 2);
    painter.rotate(-18);
    painter.translate(-b.width() / 2, -b.height() / 2);
    _artist.setButtonRect(QRectF(0, 0, a, a));
    painter.translate(snapCoordinate((b.width() - a) / 2), snapCoordinate((b.height() - a) / 2));
    if (_recordsPaints) {
        _paints.emplace_back(_artist.proximity(), _artist.cogAngle());
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(fillColour());
    QPainterPath frame = _artist.currentFramePath();
    frame.setFillRule(Qt::WindingFill);
    painter.drawPath(frame);
    painter.restore();
}

void QDOSXTypesetButtonOverView::changeEvent(QEvent *event)
{
    pf::View::changeEvent(event);
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::PaletteChange) {
        setNeedsDisplay();
    }
}
