#include "ui/widgets/QDOSXFilterTextField.h"

#include <QEvent>

#include "app/resources/QDColour.h"
#include "ui/platform/Graphics.h"
#include "ui/widgets/QDOSXFilterTextFieldFocusDelegate.h"

QDOSXFilterTextField::QDOSXFilterTextField(const pf::Rect &frame, QDOSXFilterTextFieldFocusDelegate *delegate)
    : pf::View(frame), _lineEdit(new QLineEdit), _delegate(delegate)
{
    addFillingWidget(_lineEdit);
    _lineEdit->installEventFilter(this);
    setFocusProxy(_lineEdit);
}

bool QDOSXFilterTextField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _lineEdit && _delegate) {
        if (event->type() == QEvent::FocusIn) {
            _delegate->textFieldDidBecomeFirstResponder(this);
        } else if (event->type() == QEvent::FocusOut) {
            _delegate->textFieldDidResignFirstResponder(this);
        }
    }
    return pf::View::eventFilter(watched, event);
}
