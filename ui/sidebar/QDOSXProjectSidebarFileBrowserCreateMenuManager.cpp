#include "ui/sidebar/QDOSXProjectSidebarFileBrowserCreateMenuManager.h"

#include <QMenu>

#include "app/filesystem/FileSystemItem.h"
#include "app/resources/QDLocalisationManager.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/sidebar/FileBrowserSupport.h"
#include "ui/widgets/QDOSXControls.h"

using filebrowser::localised;

QDOSXProjectSidebarFileBrowserCreateMenuManager::QDOSXProjectSidebarFileBrowserCreateMenuManager()
    : _menu(new QMenu(QStringLiteral("Create a file or a folder...")))
{
    _menu->setAccessibleName(QStringLiteral("Create a file or a folder..."));
    _menu->addAction(localised("createNewFolder"), [this] { createFolderButtonPressed(); });
    _menu->addAction(localised("createNewFile"), [this] { createFileButtonPressed(); });
}

QDOSXProjectSidebarFileBrowserCreateMenuManager::~QDOSXProjectSidebarFileBrowserCreateMenuManager()
{
    delete _menu;
}

void QDOSXProjectSidebarFileBrowserCreateMenuManager::showAt(const QPoint &at,
                                                             const std::shared_ptr<qd::FileSystemItem> &folder)
{
    _folderItem = folder;
    _menu->popup(at);
}

void QDOSXProjectSidebarFileBrowserCreateMenuManager::createFolderButtonPressed()
{
    if (_handler) {
        _handler(_folderItem, true);
    }
}

void QDOSXProjectSidebarFileBrowserCreateMenuManager::createFileButtonPressed()
{
    if (_handler) {
        _handler(_folderItem, false);
    }
}

void QDOSXProjectSidebarFileBrowserCreateMenuManager::setEnabled(bool enabled)
{
    for (QAction *action : _menu->actions()) {
        action->setEnabled(enabled);
    }
}
