#pragma once

// The search fields of the sidebar's searches: a one-line text field with a
// leading magnifier that opens a menu the owner fills each time, and the
// field's editing commands (Return, Escape, Up, Down) handed to the owner
// before the field acts on them.

#include <QPointer>

#include <functional>

#include "ui/platform/View.h"

class QLineEdit;
class QMenu;

namespace sidebar {

enum class FieldCommand { InsertNewline, Cancel, MoveUp, MoveDown };

class SearchField : public pf::View {
    Q_OBJECT
public:
    explicit SearchField(const pf::Rect &frame = pf::Rect(), QWidget *parent = nullptr);

    QString text() const;
    // Does not report a change of text.
    void setText(const QString &text);
    void setPlaceholder(const QString &text);
    void setAccessibilityTitle(const QString &title);
    // The owner fills the menu each time it opens; without a builder the
    // field has no menu.
    void setMenuBuilder(std::function<void(QMenu *)> builder);
    // Every change of text the user makes.
    void setTextChangeHandler(std::function<void(const QString &)> handler) { _textChanged = std::move(handler); }
    // Answers whether the command was handled (the field then does nothing
    // more with the key).
    void setCommandHandler(std::function<bool(FieldCommand)> handler) { _command = std::move(handler); }
    QLineEdit *lineEdit() const { return _edit; }
    QMenu *menu() const { return _menu; }
    void focusField();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *_edit;
    QMenu *_menu = nullptr;
    std::function<void(QMenu *)> _menuBuilder;
    std::function<void(const QString &)> _textChanged;
    std::function<bool(FieldCommand)> _command;
};

} // namespace sidebar
