#pragma once

#include <functional>
#include <memory>

#include "ui/widgets/QDOSXFilterField.h"

class QMenu;
namespace qd {
class FileSystemItem;
}

// "Create a new folder" and "Create a new file", for the folder it was last
// shown for; the choice goes to the handler (true: a folder).
class QDOSXProjectSidebarFileBrowserCreateMenuManager {
public:
    using Handler = std::function<void(const std::shared_ptr<qd::FileSystemItem> &, bool)>;

    QDOSXProjectSidebarFileBrowserCreateMenuManager();
    ~QDOSXProjectSidebarFileBrowserCreateMenuManager();

    QMenu *createMenu() const { return _menu; }
    std::shared_ptr<qd::FileSystemItem> folderItem() const { return _folderItem; }
    // Pops the menu up at `at` (global) for the folder.
    void showAt(const QPoint &at, const std::shared_ptr<qd::FileSystemItem> &folder);
    void createFolderButtonPressed();
    void createFileButtonPressed();
    Handler createNewItemRequestHandler() const { return _handler; }
    void setCreateNewItemRequestHandler(Handler handler) { _handler = std::move(handler); }
    // Untitled projects have nowhere to create in.
    void setEnabled(bool enabled);

private:
    QMenu *_menu;
    std::shared_ptr<qd::FileSystemItem> _folderItem;
    Handler _handler;
};
