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
#include "ui/platform/Window.h"
#include "ui/shell/QDOSXAppDelegate.h"
#include "ui/shell/QDOSXDocumentController.h"
#include "ui/shell/menu/QDOSXMainMenuManager.h"

namespace {

pf::Action *makeAction(const char *name, const QString &title, const QKeySequence &shortcut, QObject *target,
                       QObject *parent)
{
    auto *action = new pf::Action(name, title, parent);
    action->setObjectName(title);
    if (!shortcut.isEmpty()) {
        action->setShortcut(shortcut);
        action->setShortcutContext(Qt::WindowShortcut);
    }
    action->setTarget(target);
    return action;
}

QAction *separator(QObject *parent)
{
    auto *action = new QAction(parent);
    action->setSeparator(true);
    return action;
}

} // namespace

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
    registerAction("addEditBuildScripts:", PlainAction([] {
                       QString folder = zkc::qStringFromString(qd::BuildScriptManager::buildScriptsDirectory());
                       if (!folder.isEmpty()) {
                           QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
                       }
                   }));
}

QList<QAction *> QDOSXTypesetMenuManager::typesetMenuItems(QObject *controller, QObject *parent)
{
    const QString dots = QStringLiteral("...");
    return {
        makeAction("typesetMenuItemSelected:", QStringLiteral("Typeset"), QKeySequence(Qt::CTRL | Qt::Key_T), controller,
                   parent),
        makeAction("hardResetFileHashesAndTypesetMenuItemSelected:", QStringLiteral("Force full typeset"),
                   QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_T), controller, parent),
        separator(parent),
        makeAction("addEditBuildScripts:", QStringLiteral("Manage Global Build Scripts") + dots, QKeySequence(), this,
                   parent),
        makeAction("openLocalBuildScript:", QStringLiteral("Create/Open the Local Build Script for Current Project") + dots,
                   QKeySequence(), controller, parent),
        separator(parent),
        makeAction("toggleAutoTypeset:", QStringLiteral("Toggle Auto-Typeset"), QKeySequence(Qt::CTRL | Qt::Key_L),
                   controller, parent),
        makeAction("cleanIntermediateFiles:", QStringLiteral("Remove Intermediate Files"),
                   QKeySequence(Qt::CTRL | Qt::Key_K), controller, parent),
        makeAction("abortTypesetting:", QStringLiteral("Abort Typesetting"), QKeySequence(Qt::CTRL | Qt::Key_Period),
                   controller, parent),
    };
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
