#include "ui/widgets/QDOSXControls.h"

#include <QApplication>
#include <QKeyEvent>
#include <QStyle>

#include "app/resources/Font.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/QDColour.h"
#include "ui/platform/Graphics.h"

namespace pf {

WidgetHost::WidgetHost(const Rect &frame, QWidget *widget, QWidget *parent) : View(frame, parent), _widget(widget)
{
    addFillingWidget(widget);
}

namespace {

// Return and Enter press a check box or open a pop-up button, as Space does.
class ReturnPresses : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || key->isAutoRepeat() ||
            (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            return false;
        }
        if (auto *button = qobject_cast<QAbstractButton *>(watched)) {
            button->click();
            return true;
        }
        if (auto *popup = qobject_cast<QComboBox *>(watched); popup && !popup->isEditable()) {
            popup->showPopup();
            return true;
        }
        return false;
    }
};

void pressOnReturn(QWidget *widget)
{
    widget->installEventFilter(new ReturnPresses(widget));
}

} // namespace

void applyStylingForContentType(QToolButton *button, int contentType, bool toggle)
{
    if (!button) {
        return;
    }
    if (contentType == 0) {
        button->setAutoRaise(false);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    } else if (contentType == 1) {
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    button->setCheckable(toggle);
}

} // namespace pf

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

QDOSXPopupButton::QDOSXPopupButton(const pf::Rect &frame, const QStringList &choices, long long style, QWidget *parent)
    : QDOSXControl(frame, parent), _style(style)
{
    setAutoresizesSubviews(true);
    _font = qd::InterfaceStyle::shared()->standardFont();
    _popup = new QComboBox();
    _popup->setFocusPolicy(Qt::StrongFocus);
    pf::pressOnReturn(_popup);
    addFillingWidget(_popup);
    setFocusProxy(_popup);
    connect(_popup, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        didSelect(_popup->itemData(index).toInt());
    });
    setChoices(choices);
    _selectedChoice = kNoSelection;
    if (!_choices.isEmpty()) {
        setSelectedChoice(0);
    }
}

void QDOSXPopupButton::setChoices(const QStringList &choices)
{
    _choices = choices;
    _updating = true;
    _popup->clear();
    for (const QString &choice : choices) {
        // Among equal strings the first is the one selected.
        _popup->addItem(choice, int(choices.indexOf(choice)));
    }
    _updating = false;
    updateFromFont();
    if (!(_selectedChoice < _choices.size())) {
        _selectedChoice = 0;
    }
    updateFromSelectedChoice();
}

void QDOSXPopupButton::setSelectedChoice(long long index)
{
    if (index == _selectedChoice) {
        return;
    }
    _selectedChoice = index;
    updateFromSelectedChoice();
    invokeTargetAction(nullptr);
}

QString QDOSXPopupButton::selectedString() const
{
    if (_selectedChoice >= 0 && _selectedChoice < _choices.size()) {
        return _choices.at(int(_selectedChoice));
    }
    return QString();
}

void QDOSXPopupButton::setSelectedString(const QString &string)
{
    int index = _choices.indexOf(string);
    if (index >= 0) {
        setSelectedChoice(index);
    }
}

void QDOSXPopupButton::didSelect(int tag)
{
    setSelectedChoice(tag);
    // The button shows the selection even when the tag was already selected.
    updateFromSelectedChoice();
}

void QDOSXPopupButton::setFont(const std::shared_ptr<qd::Font> &font)
{
    _font = font;
    updateFromFont();
}

void QDOSXPopupButton::updateFromFont()
{
    _popup->setFont(pf::qFontFromFont(_font));
}

void QDOSXPopupButton::updateFromSelectedChoice()
{
    if (_choices.isEmpty()) {
        return;
    }
    _updating = true;
    if (_selectedChoice >= 0 && _selectedChoice < _choices.size()) {
        _popup->setCurrentIndex(int(_selectedChoice));
    } else {
        _popup->setCurrentIndex(-1);
    }
    _updating = false;
}

QDOSXCheckbox::QDOSXCheckbox(const pf::Rect &frame, QWidget *parent) : QDOSXControl(frame, parent)
{
    _box = new QCheckBox();
    _box->setFocusPolicy(Qt::StrongFocus);
    pf::pressOnReturn(_box);
    addFillingWidget(_box);
    setFocusProxy(_box);
    // clicked comes from the user only, never from setChecked.
    connect(_box, &QCheckBox::clicked, this, [this] { actionFired(); });
}

void QDOSXCheckbox::setChecked(bool flag)
{
    _box->setChecked(flag);
}

void QDOSXCheckbox::actionFired()
{
    invokeTargetAction(nullptr);
}
