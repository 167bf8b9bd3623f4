#include "ui/organiser/QDOSXOrganiserManager.h"

#include <QApplication>

#include <cmath>

#include "app/core/Alerts.h"
#include "app/core/AppController.h"
#include "app/core/Settings.h"
#include "app/core/Templates.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "app/resources/InterfaceStyle.h"
#include "app/workspace/WorkspaceController.h"
#include "core/base/Log.h"
#include "core/queue/Queue.h"
#include "ui/foundation/QDOSXShellServices.h"
#include "ui/organiser/QDOSXOrganiserWindow.h"
#include "ui/organiser/QDOSXRecentDocumentsView.h"
#include "ui/platform/Commands.h"
#include "ui/widgets/QDOSXStatusView.h"
#include "ui/widgets/QDOSXTabView.h"

QDOSXOrganiserManager *QDOSXOrganiserManager::shared()
{
    static QPointer<QDOSXOrganiserManager> manager;
    if (!manager) {
        manager = new QDOSXOrganiserManager();
        manager->setParent(QCoreApplication::instance());
    }
    return manager;
}

QDOSXOrganiserManager::QDOSXOrganiserManager() = default;

QDOSXOrganiserWindow *QDOSXOrganiserManager::showOrganiser()
{
    if (!_organiser) {
        _organiser = new QDOSXOrganiserWindow();
        QPointer<QDOSXOrganiserManager> weak(this);
        _organiser->closeHandler = [weak] {
            if (weak) {
                weak->_organiser = nullptr;
            }
        };
        _organiser->show();
    }
    _organiser->raise();
    _organiser->activateWindow();
    return _organiser;
}

void QDOSXOrganiserManager::showOrganiserIfNecessary()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->isWindow() && !window->windowFlags().testFlag(Qt::ToolTip) &&
            window->windowType() != Qt::Popup) {
            return;
        }
    }
    showOrganiser();
}

void QDOSXOrganiserManager::showConnectAccountPane()
{
    if (auto *organiser = showOrganiser(); organiser && organiser->leftPane()) {
        organiser->leftPane()->showConnectAccountPane();
    }
}

void QDOSXOrganiserManager::closeOrganiser()
{
    if (_organiser) {
        QPointer<QDOSXOrganiserWindow> closing = _organiser;
        closing->close();
    }
}
