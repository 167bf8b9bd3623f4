#include "ui/preferences/QDOSXPreferencesWindow.h"

#include <QScrollArea>
#include <QToolBar>
#include <QVBoxLayout>

#include "core/platform/qt/QtBridge.h"
#include "ui/foundation/QDOSXShellServices.h"
#include "ui/preferences/QDOSXPreferencesPDFViewerPane.h"
#include "ui/preferences/QDOSXPreferencesSidebarPane.h"
#include "ui/preferences/QDOSXPreferencesTypesettingPane.h"

QDOSXPreferencesWindow::QDOSXPreferencesWindow() : _toolbar(new QToolBar(this)), _content(new QWidget(this))
{
    setObjectName(QStringLiteral("Marqel Preferences Window"));
    setAccessibleName(QStringLiteral("Marqel Preferences Window"));
    // Only the close button: no minimise, no maximise.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint) &
                   ~(Qt::WindowMinMaxButtonsHint | Qt::WindowContextHelpButtonHint));
    setSizeGripEnabled(false);
    _toolbar->setObjectName(QStringLiteral("Preferences Panes"));
    _toolbar->setAccessibleName(QStringLiteral("Preferences Panes"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_toolbar);
    // A pane taller than the screen allows scrolls; the window is sized to
    // each pane by the multi-pane view and not by the user.
    auto *scroller = new QScrollArea(this);
    scroller->setObjectName(QStringLiteral("Preferences Pane Scroller"));
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroller->setWidget(_content);
    layout->addWidget(scroller, 1);
    auto *content = new QVBoxLayout(_content);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    setFixedSize(780, 480);
    centreWindowWithXOffset(0, 50);
}
