#include "ui/projectwindow/QDOSXPlatformWorkspaceController.h"

#include "app/core/AppController.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/platform/FileWorkspaceController.h"
#include "core/base/Log.h"
#include "ui/projectwindow/QDOSXProjectWindowController.h"
#include "ui/shell/QDOSXDocument.h"
#include "ui/shell/QDOSXDocumentController.h"

namespace qd {

std::shared_ptr<WorkspaceController> PlatformWorkspaceController::create(const std::weak_ptr<AppController> &appController,
                                                                       const std::shared_ptr<Workspace> &workspace)
{
    return WorkspaceController::create<PlatformWorkspaceController>(appController, workspace);
}

std::shared_ptr<SearchPaths> PlatformWorkspaceController::userTexSearchPaths()
{
    return userTexSearchPathsFromSettings();
}

void PlatformWorkspaceController::openDocumentOnPlatform(std::function<void(EQDDocumentOpenCode)> completion)
{
    auto state = projectWorkspace();
    auto item = state ? state->rootItem() : nullptr;
    if (!item) {
        zkc::error("*** openUntitledDocumentAndDisplay failed with error: untitled projects are not made here");
        if (completion) {
            completion(EQDDocumentOpenCodeFailed);
        }
        return;
    }
    auto self = std::static_pointer_cast<PlatformWorkspaceController>(shared_from_this());
    QDOSXDocumentController::shared()->openDocument(
        item, [self, completion](EQDDocumentOpenCode code, QDOSXDocument *document) {
            if (code == EQDDocumentOpenCodeOpened && document) {
                document->setNoteAsRecentPath(true);
                self->setRootDocument(document->documentCommon());
            }
            if (completion) {
                completion(document || code != EQDDocumentOpenCodeOpened ? code : EQDDocumentOpenCodeFailed);
            }
        });
}

void PlatformWorkspaceController::platformTeardown()
{
    QDOSXProjectWindowController *controller = _platformObject;
    _platformObject = nullptr;
    if (controller) {
        controller->deleteLater();
    }
}

} // namespace qd
