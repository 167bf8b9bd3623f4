#include "ui/widgets/QDOSXProgressSpinner.h"

#include <QAccessible>
#include <QPainter>
#include <QTimerEvent>

#include <cmath>
#include <mutex>

#include "ui/widgets/QDOSXImageView.h"

QDOSXProgressSpinner::QDOSXProgressSpinner(const pf::Rect &frame, QWidget *parent) : pf::View(frame, parent)
{
    setAccessibilityRole(QAccessible::Animation);
    setAccessibilityLabel(QStringLiteral("Progress"));
    _timer = startTimer(1000 / 12);
}

void QDOSXProgressSpinner::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != _timer) {
        pf::View::timerEvent(event);
        return;
    }
    _step = (_step + 1) % 12;
    setNeedsDisplay();
}

void QDOSXProgressSpinner::drawRect(pf::GraphicsContext &context, const pf::Rect &)
{
    QPainter &painter = context.painter();
    painter.setRenderHint(QPainter::Antialiasing);
    double side = std::min(bounds().size.width, bounds().size.height);
    QPointF centre(bounds().size.width / 2, bounds().size.height / 2);
    QColor colour = palette().color(QPalette::WindowText);
    QPen pen;
    pen.setWidthF(std::max(1.0, side / 10));
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < 12; ++i) {
        // The spoke of the current step is darkest; the others fade behind it.
        int age = (_step - i + 12) % 12;
        colour.setAlphaF(1.0 - age / 13.0);
        pen.setColor(colour);
        painter.setPen(pen);
        double angle = i * M_PI / 6;
        QPointF direction(std::sin(angle), std::cos(angle));
        painter.drawLine(centre + direction * side * 0.25, centre + direction * side * 0.45);
    }
}
