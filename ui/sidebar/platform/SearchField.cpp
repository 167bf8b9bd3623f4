#include "ui/sidebar/platform/SearchField.h"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>

#include <optional>

#include "ui/platform/Graphics.h"

namespace sidebar {

SearchField::SearchField(const pf::Rect &frame, QWidget *parent) : pf::View(frame, parent), _edit(new QLineEdit)
{
    addFillingWidget(_edit);
    setFocusProxy(_edit);
    _edit->installEventFilter(this);
    connect(_edit, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (_textChanged) {
            _textChanged(text);
        }
    });
    // The clear button empties the field as typing would (reported as an
    // edit).
    _edit->setClearButtonEnabled(true);
}

QString SearchField::text() const
{
    return _edit->text();
}

void SearchField::setText(const QString &text)
{
    QSignalBlocker block(_edit);
    _edit->setText(text);
}

void SearchField::setPlaceholder(const QString &text)
{
    _edit->setPlaceholderText(text);
}

void SearchField::setAccessibilityTitle(const QString &title)
{
    _edit->setAccessibleName(title);
    setAccessibilityLabel(title);
}

void SearchField::setMenuBuilder(std::function<void(QMenu *)> builder)
{
    _menuBuilder = std::move(builder);
    if (_menu) {
        return;
    }
    _menu = new QMenu(this);
    auto *action = _edit->addAction(pf::standardIcon(pf::StandardImage::Search), QLineEdit::LeadingPosition);
    action->setToolTip(tr("Search options"));
    action->setText(tr("Search options"));
    connect(_menu, &QMenu::aboutToShow, this, [this] {
        _menu->clear();
        if (_menuBuilder) {
            _menuBuilder(_menu);
        }
    });
    connect(action, &QAction::triggered, this,
            [this] { _menu->popup(_edit->mapToGlobal(QPoint(0, _edit->height()))); });
}

void SearchField::focusField()
{
    _edit->setFocus(Qt::OtherFocusReason);
}

bool SearchField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _edit && event->type() == QEvent::KeyPress && _command) {
        auto *key = static_cast<QKeyEvent *>(event);
        std::optional<FieldCommand> command;
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: command = FieldCommand::InsertNewline; break;
        case Qt::Key_Escape: command = FieldCommand::Cancel; break;
        case Qt::Key_Up: command = FieldCommand::MoveUp; break;
        case Qt::Key_Down: command = FieldCommand::MoveDown; break;
        default: break;
        }
        if (command && _command(*command)) {
            return true;
        }
    }
    return pf::View::eventFilter(watched, event);
}

} // namespace sidebar
