#pragma once

// The project controller of this platform: it opens the root file through
// the document controller (as a platform document, listed among the recent
// items) and keeps the project's window controller for as long as the
// project is open.

#include <QPointer>

#include <mutex>

#include "app/workspace/WorkspaceController.h"
#include "ui/projectwindow/QDOSXProjectWindowController.h"

namespace qd {

class PlatformWorkspaceController : public WorkspaceController {
public:
    void openDocumentOnPlatform(std::function<void(EQDDocumentOpenCode)> completion) override;
    // Lets go of the window controller.
    void platformTeardown() override;
    // The shared TeX, BIB and BST folders of the preferences, each under the
    // kinds of file it holds.
    std::shared_ptr<SearchPaths> userTexSearchPaths() override;
    // The project's folders and, outside the folder-access mode, those of the
    // active TeX distribution as kpsewhich reports them: its .bib, .bst and
    // TeX input folders under their kinds. Made on the first call and kept.
    std::shared_ptr<SearchPaths> platformTexSearchPaths() override;

    QDOSXProjectWindowController *platformObject() const { return _platformObject; }
    void setPlatformObject(QDOSXProjectWindowController *controller) { _platformObject = controller; }

    // The factory the application controller makes projects with.
    static std::shared_ptr<WorkspaceController> create(const std::weak_ptr<AppController> &appController,
                                                       const std::shared_ptr<Workspace> &workspace);

private:
    QPointer<QDOSXProjectWindowController> _platformObject;
    std::mutex _platformPathsMutex;
    std::shared_ptr<SearchPaths> _platformPaths;
};

} // namespace qd
