#include "app/workspace/platform/FileWorkspaceController.h"

#include "app/document/DocumentCommon.h"
#include "app/document/platform/FileDocumentBackend.h"
#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/workspace/Workspace.h"
#include "core/base/Log.h"

namespace qd {

void FileWorkspaceController::openDocumentOnPlatform(std::function<void(EQDDocumentOpenCode)> completion)
{
    auto state = projectWorkspace();
    auto item = state ? state->rootItem() : nullptr;
    if (!item) {
        zkc::error("*** openUntitledDocumentAndDisplay failed with error: no window to hold an untitled document");
        if (completion) {
            completion(EQDDocumentOpenCodeFailed);
        }
        return;
    }
    auto manager = FileSystemManager::shared();
    auto fileSystem = manager ? manager->fileSystemForIdentifier(item->fileSystem) : nullptr;
    if (!fileSystem) {
        if (completion) {
            completion(EQDDocumentOpenCodeFailed);
        }
        return;
    }
    auto [code, document] = FileDocumentBackend::openDocument(fileSystem->pathOnDiskForItem(item));
    if (code == EQDDocumentOpenCodeOpened && document) {
        setRootDocument(document);
    }
    if (completion) {
        completion(document || code != EQDDocumentOpenCodeOpened ? (EQDDocumentOpenCode)code
                                                                 : EQDDocumentOpenCodeFailed);
    }
}

} // namespace qd
