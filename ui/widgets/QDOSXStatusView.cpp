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
