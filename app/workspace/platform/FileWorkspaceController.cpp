#include "app/workspace/platform/FileWorkspaceController.h"

#include "app/document/DocumentCommon.h"
#include "app/document/platform/FileDocumentBackend.h"
#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/core/Settings.h"
#include "app/core/Utilities.h"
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
    // In the folder-access mode only folders shared into the application
    // can be read.
    auto fileSystem = !manager        ? nullptr
                      : isSandboxed() ? manager->firstSharedFileSystem()
                                      : manager->localFileSystem();
    if (!fileSystem) {
        zkc::error("[QDSearchPaths userrSearchPaths] Local file system nil.");
        return nullptr;
    }
    // Each setting's folders under the kinds of file they hold: databases
    // (.bib) for both kinds of bibliography, styles (.bst), TeX sources.
    struct Setting {
        zkc::String list;
        std::vector<long long> kinds;
        const char *number;
    };
    const Setting settings[] = {
        {Settings::shared().bibinputsPath(),
         {EQDDocumentIncludeFileTypeBibliography, EQDDocumentIncludeFileTypeBibliographyAlternate},
         "1"},
        {Settings::shared().bstinputsPath(), {EQDDocumentIncludeFileTypeBibliographyStyle}, "2"},
        {Settings::shared().texinputsPath(), {}, "3"},
    };
    for (const Setting &setting : settings) {
        for (const auto &folder : splitSearchPathList(setting.list)) {
            auto [item, error] = fileSystem->itemForPath(folder.stringByExpandingTildeInPath());
            if (!item || error) {
                zkc::error("[QDSearchPaths userrSearchPaths] searchPathItem is nil (", setting.number, "). ",
                           error ? error->message : zkc::String());
                continue;
            }
            if (setting.kinds.empty()) {
                paths->addPaths(item);
            }
            for (long long kind : setting.kinds) {
                paths->addPathForKind(item, kind);
            }
        }
    }
    return paths;
}

std::shared_ptr<SearchPaths> FileWorkspaceController::userTexSearchPaths()
{
    return userTexSearchPathsFromSettings();
}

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
    auto [code, document] =
        FileDocumentBackend::openDocument(fileSystem->pathOnDiskForItem(item), documentCollaborationResolver());
    if (code == EQDDocumentOpenCodeOpened && document) {
        setRootDocument(document);
    }
    if (completion) {
        completion(document || code != EQDDocumentOpenCodeOpened ? (EQDDocumentOpenCode)code
                                                                 : EQDDocumentOpenCodeFailed);
    }
}

} // namespace qd
