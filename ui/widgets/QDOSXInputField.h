#pragma once

#include <QLineEdit>
#include <QToolButton>

#include <climits>

#include "ui/widgets/QDOSXTessellation.h"

namespace qd {
class Font;
}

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
