#include "ui/platform/Button.h"

#include <QKeyEvent>

#include "ui/platform/View.h"

namespace pf {

Button::Button(const QString &title, QWidget *parent) : QToolButton(parent)
{
    setText(title);
    setFocusPolicy(Qt::StrongFocus);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(this, &QToolButton::clicked, this, [this] { firePress(); });
}

bool Button::firePress()
{
    if (_clickHandler) {
        // A copy: the handler may replace itself.
        auto handler = _clickHandler;
        handler(this);
        return true;
    }
    return sendAction(_actionName, _target, this);
}

void Button::keyPressEvent(QKeyEvent *event)
{
    // Space is QAbstractButton's (pressed on the key's press, clicked on its
    // release); Return and Enter click at once.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat() &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        event->accept();
        click();
        return;
    }
    QToolButton::keyPressEvent(event);
}

} // namespace pf
