#include "app/workspace/platform/FileWorkspaceController.h"

#include "app/document/DocumentCommon.h"
#include "app/document/platform/FileDocumentBackend.h"
#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/core/Settings.h"
#include "app/filesystem/LocalFileSystem.h"
#include "app/typeset/TypesetController.h"
#include "app/workspace/SearchPaths.h"
#include "app/workspace/Workspace.h"
#include "core/base/Log.h"

namespace qd {

std::shared_ptr<SearchPaths> userTexSearchPathsFromSettings()
{
    auto paths = SearchPaths::make();
    auto manager = FileSystemManager::shared();
    auto local = manager ? manager->localFileSystem() : nullptr;
    for (const auto &list : {Settings::shared().texinputsPath(), Settings::shared().bibinputsPath(),
                             Settings::shared().bstinputsPath()}) {
        for (const auto &folder : splitSearchPathList(list)) {
            auto item = local ? local->itemForPath(folder.stringByExpandingTildeInPath()).first : nullptr;
            if (!item) {
                zkc::error(zkc::String("The TeX input folder ") + folder + " cannot be searched");
                continue;
            }
            paths->addPathForAllKinds(item);
        }
    }
    return paths;
}

std::shared_ptr<SearchPaths> FileWorkspaceController::userTexSearchPaths() { return userTexSearchPathsFromSettings(); }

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
    auto [code, document] = FileDocumentBackend::openDocument(fileSystem->pathOnDiskForItem(item),
                                                               documentCollaborationResolver());
    if (code == EQDDocumentOpenCodeOpened && document) {
        setRootDocument(document);
    }
    if (completion) {
        completion(document || code != EQDDocumentOpenCodeOpened ? (EQDDocumentOpenCode)code
                                                                 : EQDDocumentOpenCodeFailed);
    }
}

} // namespace qd
