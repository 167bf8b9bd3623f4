#include "ui/widgets/QDOSXPopupButton.h"

#include "app/resources/Font.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/QDColour.h"
#include "ui/platform/Graphics.h"
#include "ui/widgets/ReturnPresses.h"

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
    connect(_popup, QOverload<int>::of(&QComboBox::activated), this,
            [this](int index) { didSelect(_popup->itemData(index).toInt()); });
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
