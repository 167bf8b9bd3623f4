// The typeset button's spinning cog against a QPropertyAnimation that turns
// a static QPixmap of the same size, both painted 25 times a second in one
// run: the CPU time each costs per second of animation, and their ratio.
//
//     bench_ui_typeset_cog [seconds per side, 3 by default]

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <ctime>

#include "ui/platform/Application.h"
#include "ui/typeset/QDOSXTypesetButton.h"
#include "../Smoke.h"

namespace {

double processSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// A pixmap turned by an animated angle, repainted at 25 frames a second.
class TurningPixmap : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double angle READ angle WRITE setAngle)
public:
    explicit TurningPixmap(const QPixmap &pixmap) : _pixmap(pixmap) { setFixedSize(34, 24); }
    double angle() const { return _angle; }
    void setAngle(double angle)
    {
        _angle = angle;
        // Only every 40 ms: the animation timer runs faster than 25 frames.
        const qint64 frame = _clock.isValid() ? _clock.elapsed() / 40 : 0;
        if (!_clock.isValid()) {
            _clock.start();
        }
        if (frame != _lastFrame) {
            _lastFrame = frame;
            repaint();
            ++frames;
        }
    }
    long long frames = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.translate(width() / 2.0, height() / 2.0);
        painter.rotate(_angle);
        painter.drawPixmap(QPointF(-_pixmap.width() / 2.0, -_pixmap.height() / 2.0), _pixmap);
    }

private:
    QPixmap _pixmap;
    double _angle = 0;
    QElapsedTimer _clock;
    qint64 _lastFrame = -1;
};

// Runs the event loop for the time; the CPU seconds spent.
double spend(double seconds)
{
    const double start = processSeconds();
    // The loop sleeps between events: only the animation's work counts.
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    return processSeconds() - start;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    pf::Application app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;

    // The cog: spinning at top speed, its own 0.04 s ticks and paints.
    QWidget cogWindow;
    auto *button = new QDOSXTypesetButton(pf::Rect(0, 0, 34, 24), &cogWindow);
    button->setFixedSize(34, 24);
    cogWindow.show();
    QCoreApplication::processEvents();
    button->setState(1);
    spend(0.6); // up to speed
    const long long ticksBefore = button->overView()->ticks();
    const double cog = spend(seconds);
    const long long cogTicks = button->overView()->ticks() - ticksBefore;
    const QPixmap still = button->grab();
    button->setState(0);
    cogWindow.hide();

    // The peer: the same picture as a static pixmap, turned by an animation.
    QWidget peerWindow;
    auto *peer = new TurningPixmap(still);
    peer->setParent(&peerWindow);
    peerWindow.show();
    QPropertyAnimation animation(peer, "angle");
    animation.setStartValue(0.0);
    animation.setEndValue(360.0);
    animation.setDuration(2000);
    animation.setLoopCount(-1);
    animation.start();
    spend(0.2);
    const long long framesBefore = peer->frames;
    const double pixmap = spend(seconds);
    const long long peerFrames = peer->frames - framesBefore;

    if (zkbench::smokeRun()) {
        if (cogTicks <= 0 || peerFrames <= 0) {
            std::printf("a side painted no frame (cog %lld, pixmap %lld)\n", (long long)cogTicks, peerFrames);
            return 1;
        }
        std::printf("smoke: the cog and the QPropertyAnimation both painted frames\n");
        return 0;
    }
    std::printf("cog: %.2f ms CPU per second (%.1f frames/s)\n", cog / seconds * 1000, cogTicks / seconds);
    std::printf("QPropertyAnimation of a QPixmap: %.2f ms CPU per second (%.1f frames/s)\n", pixmap / seconds * 1000,
                peerFrames / seconds);
    std::printf("cog / pixmap CPU time: %.2f\n", pixmap > 0 ? cog / pixmap : 0.0);
    return 0;
}

#include "typeset_cog.moc"
