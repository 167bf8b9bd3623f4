#include "ui/projectwindow/QDOSXProjectPane.h"

#include <QWidget>

#include <mutex>

void QDOSXProjectPane::focus()
{
    if (QWidget *view = widget()) {
        view->setFocus(Qt::OtherFocusReason);
    }
}
