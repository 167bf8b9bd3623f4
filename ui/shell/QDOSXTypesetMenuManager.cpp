#include "ui/shell/QDOSXTypesetMenuManager.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QUrl>

#include "app/core/AppController.h"
#include "app/core/AppState.h"
#include "app/core/Templates.h"
#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/filesystem/FileSystemManager.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/platform/Action.h"
#include "ui/platform/Commands.h"
#include "ui/platform/Window.h"
#include "ui/shell/QDOSXAppDelegate.h"
#include "ui/shell/QDOSXDocumentController.h"
#include "ui/shell/menu/QDOSXMainMenuManager.h"
#include "ui/shell/menu/QDOSXMenuModel.h"

QDOSXTypesetMenuManager *QDOSXTypesetMenuManager::shared()
{
    static QPointer<QDOSXTypesetMenuManager> manager;
    if (!manager) {
        manager = new QDOSXTypesetMenuManager();
        manager->setParent(QCoreApplication::instance());
    }
    return manager;
}

QDOSXTypesetMenuManager::QDOSXTypesetMenuManager()
{
    registerAction(cmd::addEditBuildScripts, pf::CommandContext::Application, PlainAction([] {
                       QString folder = zkc::qStringFromString(qd::BuildScriptManager::buildScriptsDirectory());
                       if (!folder.isEmpty()) {
                           QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
                       }
                   }));
}

QList<QAction *> QDOSXTypesetMenuManager::typesetMenuItems(QObject *controller, QObject *parent)
{
    using namespace QDOSXMenuModel;
    QList<QAction *> items;
    for (const Item &item : QDOSXMenuModel::typesetMenuItems()) {
        if (item.kind == Kind::Separator) {
            auto *separator = new QAction(parent);
            separator->setSeparator(true);
            items << separator;
        } else {
            items << makeAction(item, item.receiver == Receiver::TypesetManager ? this : controller, parent);
        }
    }
    return items;
}

void QDOSXTypesetMenuManager::setupTypesetMenu(QMenu *menu, QObject *controller)
{
    for (QAction *old : menu->actions()) {
        menu->removeAction(old);
        if (old->parent() == menu) {
            old->deleteLater();
        }
    }
    for (QAction *action : typesetMenuItems(controller, menu)) {
        menu->addAction(action);
    }
}
