#include "ui/projectwindow/QDOSXPlatformWorkspaceController.h"

#include "app/core/AppController.h"
#include "app/core/Utilities.h"
#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/filesystem/LocalFileSystem.h"
#include "app/typeset/TexliveDistribution.h"
#include "app/workspace/SearchPaths.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/platform/FileWorkspaceController.h"
#include "core/base/Log.h"
#include "ui/projectwindow/QDOSXProjectWindowController.h"
#include "ui/projectwindow/QDOSXDocument.h"
#include "ui/projectwindow/QDOSXDocumentRegistry.h"

namespace qd {

std::shared_ptr<WorkspaceController>
PlatformWorkspaceController::create(const std::weak_ptr<AppController> &appController,
                                    const std::shared_ptr<Workspace> &workspace)
{
    return WorkspaceController::create<PlatformWorkspaceController>(appController, workspace);
}

std::shared_ptr<SearchPaths> PlatformWorkspaceController::userTexSearchPaths()
{
    return userTexSearchPathsFromSettings();
}

std::shared_ptr<SearchPaths> PlatformWorkspaceController::platformTexSearchPaths()
{
    std::lock_guard<std::mutex> lock(_platformPathsMutex);
    if (_platformPaths) {
        return _platformPaths;
    }
    auto paths = SearchPaths::make();
    _platformPaths = paths;
    // The project's own folder first, then the shared folders of TeX and
    // BibTeX files.
    paths->merge(WorkspaceController::platformTexSearchPaths());
    if (isSandboxed()) {
        return paths;
    }
    auto distribution = TexliveDistributionManager::shared()->activeDistribution();
    auto manager = FileSystemManager::shared();
    auto local = manager ? manager->localFileSystem() : nullptr;
    if (!distribution || !local) {
        return paths;
    }
    struct Folders {
        const std::vector<zkc::String> &list;
        std::vector<long long> kinds;
        const char *number;
    };
    const Folders folders[] = {
        {distribution->bibSearchPaths(),
         {EQDDocumentIncludeFileTypeBibliography, EQDDocumentIncludeFileTypeBibliographyAlternate},
         "1"},
        {distribution->bstSearchPaths(), {EQDDocumentIncludeFileTypeBibliographyStyle}, "2"},
        {distribution->texSearchPaths(), {EQDDocumentIncludeFileTypeTeX}, "3"},
    };
    for (const Folders &group : folders) {
        for (const auto &folder : group.list) {
            auto [item, error] = local->itemForPath(folder);
            if (!item || error) {
                zkc::error("[QDSearchPaths platformSearchPaths] searchPathItem is nil (", group.number, "). ",
                           error ? error->message : zkc::String());
                continue;
            }
            for (long long kind : group.kinds) {
                paths->addPathForKind(item, kind);
            }
        }
    }
    return paths;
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
    QDOSXDocumentRegistry::shared()->openDocument(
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
