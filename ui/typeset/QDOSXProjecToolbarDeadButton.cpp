#include "ui/typeset/QDOSXProjecToolbarDeadButton.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "ui/platform/Graphics.h"

QDOSXProjecToolbarDeadButton::QDOSXProjecToolbarDeadButton(const pf::Rect &frame, QWidget *parent)
    : QDOSXView(frame, parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setBorderComponents(QDOSXBorderNone);
}

void QDOSXProjecToolbarDeadButton::drawRect(pf::GraphicsContext &context, const pf::Rect &)
{
    // The rounded face of a tool button, in the palette's button colours.
    QPainter &painter = context.painter();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const pf::Rect b = bounds();
    QRectF face(b.origin.x + 0.5, b.origin.y + 0.5, b.size.width - 1, b.size.height - 1);
    QColor fill = palette().color(QPalette::Button);
    fill.setAlphaF(0.6);
    QColor edge = palette().color(QPalette::Mid);
    painter.setPen(QPen(edge, 1.0 / context.backingScale()));
    painter.setBrush(fill);
    painter.drawRoundedRect(face, 5, 5);
    painter.restore();
}
