#include "ui/shell/QDOSXMainMenu.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMenu>
#include <QMenuBar>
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

QMenu *QDOSXMainMenu::makeOpenRecentMenu(QWidget *parent)
{
    auto *menu = new QMenu(QStringLiteral("Recent Documents"), parent);
    menu->setObjectName(QStringLiteral("Recent Documents"));
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] {
        menu->clear();
        auto state = qd::AppController::shared()->appState();
        auto manager = qd::FileSystemManager::shared();
        size_t count = state ? state->recentItemCount() : 0;
        QStringList paths;
        for (size_t i = 0; i < count; ++i) {
            auto item = state->recentItemAtIndex(i);
            auto fileSystem = item && manager ? manager->fileSystemForIdentifier(item->fileSystem) : nullptr;
            if (fileSystem) {
                paths << zkc::qStringFromString(fileSystem->pathOnDiskForItem(item));
            }
        }
        QHash<QString, int> named;
        for (const QString &path : paths) {
            ++named[QFileInfo(path).fileName()];
        }
        const QString home = QDir::homePath();
        for (const QString &path : paths) {
            QString title = QFileInfo(path).fileName();
            // Files of one name are told apart by their folders, as the
            // organiser's list shows them.
            if (named.value(title) > 1) {
                QString folder = QFileInfo(path).absolutePath();
                if (folder == home || folder.startsWith(home + QLatin1Char('/'))) {
                    folder = QLatin1Char('~') + folder.mid(home.size());
                }
                title += QStringLiteral(" \u2014 ") + folder;
            }
            // A "&" of a name is shown, not taken for a mnemonic.
            QAction *entry = menu->addAction(QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")));
            entry->setToolTip(path);
            entry->setStatusTip(path);
            QObject::connect(entry, &QAction::triggered, menu,
                             [path] { QDOSXDocumentController::shared()->openPath(path); });
        }
        if (count == 0) {
            menu->addAction(QStringLiteral("No Recent Projects"))->setEnabled(false);
            return;
        }
        menu->addSeparator();
        QObject::connect(menu->addAction(QStringLiteral("Clear Menu")), &QAction::triggered, menu, [] {
            if (auto recent = qd::AppController::shared()->appState()) {
                recent->clearRecentItems();
            }
        });
    });
    return menu;
}

void QDOSXMainMenu::populateProjectWindowMenus(pf::Window *window, QObject *)
{
    QDOSXMainMenuManager::shared()->installMenuBar(window);
}
