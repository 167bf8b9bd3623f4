#include "ui/widgets/QDOSXLabel.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "app/resources/Font.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/QDColour.h"
#include "ui/widgets/QDOSXLabelBase.h"

QDOSXLabel::QDOSXLabel(const pf::Rect &frame, QWidget *parent) : QDOSXLabelBase(frame, parent)
{
    _font = qd::InterfaceStyle::shared()->smallFont();
    _textColour = qd::InterfaceStyle::shared()->primaryTextColour();
}

void QDOSXLabel::setText(const QString &text)
{
    QString value = text.isNull() ? QString(QLatin1String("")) : text;
    if (value == _text) {
        return;
    }
    _text = value;
    didChangeDisplayedString();
}

void QDOSXLabel::setFont(const std::shared_ptr<qd::Font> &font)
{
    _font = font;
    didChangeDisplayedString();
}

void QDOSXLabel::setTextColour(const std::shared_ptr<qd::QDColour> &colour)
{
    if (_textColour && colour && *_textColour == *colour) {
        return;
    }
    _textColour = colour;
    didChangeDisplayedString();
}

std::optional<pf::AttributedString> QDOSXLabel::displayedString() const
{
    pf::AttributedString string;
    string.text = _text;
    if (_textColour) {
        string.colour = pf::qColorFromColour(_textColour);
        string.hasColour = true;
    }
    if (_font) {
        // Made again when the font or the desktop's font changed.
        if (_qFontSource != _font || !(_qFontDesktop == QGuiApplication::font())) {
            _qFont = pf::qFontFromFont(_font);
            _qFontSource = _font;
            _qFontDesktop = QGuiApplication::font();
        }
        string.font = _qFont;
    }
    int alignment = horizontalAlignment();
    string.alignment = alignment >= 0 && alignment <= 2 ? alignment : -1;
    return string;
}

QString QDOSXLabel::description() const
{
    return QStringLiteral("QDOSXLabel(\"%1\", %2, %3)")
        .arg(_text, _font ? QString::fromStdString(_font->name().stdString()) : QString(),
             QString::number(reinterpret_cast<quintptr>(_textColour.get()), 16));
}
