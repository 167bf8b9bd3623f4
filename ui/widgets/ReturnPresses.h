#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QKeyEvent>
#include <QObject>

namespace pf {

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

inline void pressOnReturn(QWidget *widget)
{
    widget->installEventFilter(new ReturnPresses(widget));
}

} // namespace pf
