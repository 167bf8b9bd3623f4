#include "ui/widgets/QDOSXInputField.h"

#include <QApplication>
#include <QStyle>

#include "app/resources/Font.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/QDColour.h"
#include "ui/platform/Graphics.h"

QDOSXInputField::QDOSXInputField(const pf::Rect &frame, const QString &placeholder, bool secure,
                                 bool showClearButtonWhenFilled, QWidget *parent)
    : QDOSXView(frame, parent), _showClearButton(showClearButtonWhenFilled)
{
    auto *style = qd::InterfaceStyle::shared();
    setOutlineShape(QDOSXOutlineShapeRoundedRectangle);
    setBorderColour(style->quaternaryTextColour());
    setBorderWidth(style->borderWidth());
    setBackgroundColour(style->controlBackgroundColour());

    _tessellation = new QDOSXTessellation(bounds(), QDOSXTessellationOrientationHorizontal);
    _tessellation->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
    addSubview(_tessellation);

    _textField = new QLineEdit();
    _textField->setFrame(false);
    _textField->setPlaceholderText(placeholder);
    _textField->setEchoMode(secure ? QLineEdit::Password : QLineEdit::Normal);
    _textField->setAttribute(Qt::WA_MacShowFocusRect, false);
    applyFieldColours();
    connect(_textField, &QLineEdit::textEdited, this, [this] { textChanged(); });
    connect(_textField, &QLineEdit::returnPressed, this, [this] { enterPressedInTextField(); });
    connect(_textField, &QLineEdit::editingFinished, this, [this] {
        if (!_textField->hasFocus() && _focusMovedAwayHandler) {
            auto handler = _focusMovedAwayHandler;
            handler(text());
        }
    });
    _textField->setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(_textField);
    auto *fieldHost = new pf::WidgetHost(pf::Rect(0, 0, 10, 10), _textField);
    _textFieldTile = std::make_shared<QDOSXTile>(pf::Size(60, 0), pf::EdgeInsets{3, 3, 0, 3}, fieldHost);
    std::vector<QDOSXTilePtr> tiles{_textFieldTile};
    if (_showClearButton) {
        _clearButton = new QToolButton();
        _clearButton->setAutoRaise(true);
        _clearButton->setIcon(QApplication::style()->standardIcon(QStyle::SP_LineEditClearButton));
        _clearButton->setIconSize(QSize(11, 11));
        _clearButton->setToolTip(QStringLiteral("Clear the text"));
        _clearButton->setAccessibleName(QStringLiteral("Clear the text"));
        connect(_clearButton, &QToolButton::clicked, this, [this] { clearButtonPressed(); });
        auto *buttonHost = new pf::WidgetHost(pf::Rect(0, 0, 11, 11), _clearButton);
        _clearTile = std::make_shared<QDOSXTile>(pf::Size(20, 0), pf::EdgeInsets{}, buttonHost);
        _clearTile->setActive(false);
        tiles.push_back(_clearTile);
    }
    _tessellation->setHeadTiles(tiles);
    _tessellation->designateTileAsMainTile(_textFieldTile, pf::Size(60, 0));
    setFont(style->standardFont());
}

void QDOSXInputField::applyFieldColours()
{
    // Built from the application's palette of now: the field keeps no
    // colour of an earlier appearance.
    auto *style = qd::InterfaceStyle::shared();
    QPalette palette = QApplication::palette(_textField);
    palette.setColor(QPalette::Base, Qt::transparent);
    const QColor text = pf::qColorFromColour(style->primaryTextColour());
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Text, text);
    }
    _textField->setPalette(palette);
}

void QDOSXInputField::viewDidChangeEffectiveAppearance()
{
    applyFieldColours();
    QDOSXView::viewDidChangeEffectiveAppearance();
}

void QDOSXInputField::viewDidChangeFonts()
{
    setFont(_font);
    QDOSXView::viewDidChangeFonts();
}

void QDOSXInputField::setText(const QString &text)
{
    _textField->setText(text.isNull() ? QString(QLatin1String("")) : text);
}

void QDOSXInputField::setFont(const std::shared_ptr<qd::Font> &font)
{
    _font = font;
    _textField->setFont(pf::qFontFromFont(font));
}

void QDOSXInputField::setAccessibilityTitle(const QString &title)
{
    _textField->setAccessibleName(title);
    setAccessibilityLabel(title);
}

void QDOSXInputField::textChanged()
{
    if (_textChangeHandler) {
        auto handler = _textChangeHandler;
        handler(text());
    }
    if (_showClearButton && _clearTile) {
        _clearTile->setActive(!text().isEmpty());
        recomputeTessellation();
    }
}

void QDOSXInputField::clearButtonPressed()
{
    if (!text().isEmpty()) {
        setText(QString());
        textChanged();
    }
}

void QDOSXInputField::enterPressedInTextField()
{
    if (_editingCompletionHandler) {
        auto handler = _editingCompletionHandler;
        handler(text());
    }
}

void QDOSXInputField::recomputeTessellation()
{
    _textField->update();
    _tessellation->retile();
}

void QDOSXInputField::resizeSubviewsWithOldSize(const pf::Size &oldSize)
{
    recomputeTessellation();
    QDOSXView::resizeSubviewsWithOldSize(oldSize);
}
