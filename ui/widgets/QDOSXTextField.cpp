#include "ui/widgets/QDOSXTextField.h"

#include <QApplication>

#include "app/resources/Font.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/QDColour.h"
#include "ui/platform/Graphics.h"

QDOSXTextField::QDOSXTextField(const pf::Rect &frame, QWidget *parent) : QDOSXView(frame, parent)
{
    auto *style = qd::InterfaceStyle::shared();
    _label = new QLabel();
    _label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _label->setWordWrap(true);
    _label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setFont(style->standardFont());
    setTextColour(style->primaryTextColour());
    addFillingWidget(_label);
}

void QDOSXTextField::applyTextColour()
{
    QPalette palette = QApplication::palette(_label);
    const QColor text = pf::qColorFromColour(_textColour);
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, text);
    }
    _label->setPalette(palette);
}

void QDOSXTextField::setTextColour(const std::shared_ptr<qd::QDColour> &colour)
{
    _textColour = colour;
    applyTextColour();
}

void QDOSXTextField::setFont(const std::shared_ptr<qd::Font> &font)
{
    _font = font;
    _label->setFont(pf::qFontFromFont(font));
}

void QDOSXTextField::viewDidChangeEffectiveAppearance()
{
    applyTextColour();
    QDOSXView::viewDidChangeEffectiveAppearance();
}

void QDOSXTextField::viewDidChangeFonts()
{
    setFont(_font);
    QDOSXView::viewDidChangeFonts();
}
