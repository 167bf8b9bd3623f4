#include "ui/editor/PlaceholderTokenObject.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "ui/editor/SourceTextView.h"

namespace qd {

namespace {

// The box's corner radius and the text's inset from its left, in parts of
// the box's height.
constexpr double kCornerRadiusPerHeight = 1.0 / 8;
constexpr double kTextInsetPerHeight = 1.0 / 2;
// The box of a token not selected: a half-transparent grey.
constexpr float kUnselectedGrey = 0.5f;
constexpr float kUnselectedAlpha = 0.5f;

} // namespace

PlaceholderTokenObject::PlaceholderTokenObject(SourceTextView *view) : QObject(view), _view(view) {}

QSizeF PlaceholderTokenObject::intrinsicSize(QTextDocument *, int, const QTextFormat &format)
{
    const QFont font = _view->storage().font();
    const QFontMetricsF metrics(font);
    const QString text = format.property(textProperty).toString();
    const double ascent = std::floor(metrics.ascent());
    return QSizeF(std::floor(metrics.horizontalAdvance(text) + ascent), ascent);
}

void PlaceholderTokenObject::drawObject(QPainter *painter, const QRectF &rect, QTextDocument *, int position,
                                        const QTextFormat &format)
{
    const QFont font = _view->storage().font();
    const QFontMetricsF metrics(font);
    const double h = rect.height() + std::fabs(metrics.descent());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect.x(), rect.y(), rect.width(), h), h * kCornerRadiusPerHeight,
                        h * kCornerRadiusPerHeight);
    const QColor fill = _view->tokenSelected(position)
                            ? _view->palette().color(QPalette::Highlight)
                            : QColor::fromRgbF(kUnselectedGrey, kUnselectedGrey, kUnselectedGrey, kUnselectedAlpha);
    painter->fillPath(path, fill);
    painter->setPen(Qt::white);
    painter->setFont(font);
    painter->drawText(QPointF(rect.x() + h * kTextInsetPerHeight, rect.y() + h - std::fabs(metrics.descent())),
                      format.property(textProperty).toString());
    painter->restore();
}

} // namespace qd
