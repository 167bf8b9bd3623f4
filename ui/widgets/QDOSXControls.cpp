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
