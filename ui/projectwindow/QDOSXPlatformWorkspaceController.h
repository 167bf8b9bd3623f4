#pragma once

// The project controller of this platform: it opens the root file through
// the document controller (as a platform document, listed among the recent
// items) and keeps the project's window controller for as long as the
// project is open.

#include <QPointer>

#include "app/workspace/WorkspaceController.h"
#include "ui/projectwindow/QDOSXProjectWindowController.h"


namespace qd {

class PlatformWorkspaceController : public WorkspaceController {
public:
    void openDocumentOnPlatform(std::function<void(EQDDocumentOpenCode)> completion) override;
    // Lets go of the window controller.
    void platformTeardown() override;
    // The shared TeX, BIB and BST folders of the preferences.
    std::shared_ptr<SearchPaths> userTexSearchPaths() override;

    QDOSXProjectWindowController *platformObject() const { return _platformObject; }
    void setPlatformObject(QDOSXProjectWindowController *controller) { _platformObject = controller; }

    // The factory the application controller makes projects with.
    static std::shared_ptr<WorkspaceController> create(const std::weak_ptr<AppController> &appController,
                                                       const std::shared_ptr<Workspace> &workspace);

private:
    QPointer<QDOSXProjectWindowController> _platformObject;
};

} // namespace qd
