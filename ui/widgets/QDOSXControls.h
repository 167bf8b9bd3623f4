#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QToolButton>

#include <climits>

#include "ui/widgets/QDOSXTessellation.h"

namespace qd {
class Font;
}

namespace pf {

// A view that hosts one platform control filling it.
class WidgetHost : public View {
    Q_OBJECT
public:
    WidgetHost(const Rect &frame, QWidget *widget, QWidget *parent = nullptr);
    QWidget *widget() const { return _widget; }

private:
    QWidget *_widget;
};

// Gives a button the application's look: 0 a bordered text button, 1 a
// borderless icon button; toggling or momentary.
void applyStylingForContentType(QToolButton *button, int contentType, bool toggle);

} // namespace pf

// A single-line entry field in a rounded, bordered box, with a placeholder, an
// optional password mode and an optional clear button shown while it holds
// text.
class QDOSXInputField : public QDOSXView {
    Q_OBJECT
public:
    QDOSXInputField(const pf::Rect &frame, const QString &placeholder = QString(), bool secure = false,
                    bool showClearButtonWhenFilled = false, QWidget *parent = nullptr);

    QString text() const { return _textField->text(); }
    void setText(const QString &text);
    std::shared_ptr<qd::Font> font() const { return _font; }
    void setFont(const std::shared_ptr<qd::Font> &font);
    bool enabled() const { return _textField->isEnabled(); }
    void setEnabled(bool flag) { _textField->setEnabled(flag); }
    Qt::Alignment alignment() const { return _textField->alignment(); }
    void setAlignment(Qt::Alignment alignment) { _textField->setAlignment(alignment); }
    QLineEdit *underlyingTextField() const { return _textField; }
    QToolButton *clearButton() const { return _clearButton; }
    void setAccessibilityTitle(const QString &title);

    void setTextChangeHandler(std::function<void(const QString &)> handler) { _textChangeHandler = std::move(handler); }
    void setEditingCompletionHandler(std::function<void(const QString &)> handler)
    {
        _editingCompletionHandler = std::move(handler);
    }
    void setFocusMovedAwayHandler(std::function<void(const QString &)> handler)
    {
        _focusMovedAwayHandler = std::move(handler);
    }

    static double minimumTextFieldWidth() { return 60; }
    void textChanged();
    void clearButtonPressed();
    void enterPressedInTextField();
    void recomputeTessellation();
    void resizeSubviewsWithOldSize(const pf::Size &oldSize) override;

    QDOSXTessellation *tessellation() const { return _tessellation; }
    QDOSXTilePtr clearButtonTile() const { return _clearTile; }

    // The wrapped field takes the colours and font of the new appearance.
    void viewDidChangeEffectiveAppearance() override;
    void viewDidChangeFonts() override;

private:
    void applyFieldColours();

    bool _showClearButton;
    QDOSXTessellation *_tessellation;
    QLineEdit *_textField;
    QToolButton *_clearButton = nullptr;
    QDOSXTilePtr _textFieldTile;
    QDOSXTilePtr _clearTile;
    std::shared_ptr<qd::Font> _font;
    std::function<void(const QString &)> _textChangeHandler;
    std::function<void(const QString &)> _editingCompletionHandler;
    std::function<void(const QString &)> _focusMovedAwayHandler;
};

// Read-only text the user may select and copy.
class QDOSXTextField : public QDOSXView {
    Q_OBJECT
public:
    explicit QDOSXTextField(const pf::Rect &frame, QWidget *parent = nullptr);
    QString text() const { return _label->text(); }
    void setText(const QString &text) { _label->setText(text); }
    void setTextColour(const std::shared_ptr<qd::QDColour> &colour);
    void setFont(const std::shared_ptr<qd::Font> &font);
    QLabel *underlyingTextField() const { return _label; }

    void viewDidChangeEffectiveAppearance() override;
    void viewDidChangeFonts() override;

private:
    void applyTextColour();
    QLabel *_label;
    std::shared_ptr<qd::QDColour> _textColour;
    std::shared_ptr<qd::Font> _font;
};

// A choice among strings; a change of the selected index is reported through
// the control's target and action or its click handler.
class QDOSXPopupButton : public QDOSXControl {
    Q_OBJECT
public:
    static constexpr long long kNoSelection = LLONG_MAX;

    QDOSXPopupButton(const pf::Rect &frame, const QStringList &choices, long long style = 0, QWidget *parent = nullptr);

    QStringList choices() const { return _choices; }
    void setChoices(const QStringList &choices);
    long long selectedChoice() const { return _selectedChoice; }
    void setSelectedChoice(long long index);
    // Empty (null) when nothing is selected.
    QString selectedString() const;
    void setSelectedString(const QString &string);
    void didSelect(int tag);
    std::shared_ptr<qd::Font> font() const { return _font; }
    void setFont(const std::shared_ptr<qd::Font> &font);
    bool enabled() const { return _popup->isEnabled(); }
    void setEnabled(bool flag) { _popup->setEnabled(flag); }
    void setAccessibilityTitle(const QString &title) { _popup->setAccessibleName(title); }
    QString accessibilityTitle() const { return _popup->accessibleName(); }
    QComboBox *popUpButton() const { return _popup; }

    void updateFromSelectedChoice();
    void updateFromFont();
    void viewDidChangeFonts() override { updateFromFont(); }

private:
    QStringList _choices;
    long long _selectedChoice = kNoSelection;
    long long _style;
    std::shared_ptr<qd::Font> _font;
    QComboBox *_popup;
    bool _updating = false;
};

// A check box; only the user's clicks are reported.
class QDOSXCheckbox : public QDOSXControl {
    Q_OBJECT
public:
    explicit QDOSXCheckbox(const pf::Rect &frame, QWidget *parent = nullptr);
    bool checked() const { return _box->isChecked(); }
    void setChecked(bool flag);
    bool enabled() const { return _box->isEnabled(); }
    void setEnabled(bool flag) { _box->setEnabled(flag); }
    void setAccessibilityTitle(const QString &title) { _box->setAccessibleName(title); }
    QString accessibilityTitle() const { return _box->accessibleName(); }
    QCheckBox *button() const { return _box; }
    void actionFired();

private:
    QCheckBox *_box;
};
