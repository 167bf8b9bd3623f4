// Import of an open project into a new cloud project.

#include "app/workspace/WorkspaceImport.h"

#include "app/core/Alerts.h"
#include "app/core/Utilities.h"
#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/resources/QDLocalisationManager.h"
#include "app/workspace/ParserSubfile.h"
#include "app/workspace/SubfileCache.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "core/base/Date.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/base/Temporary.h"
#include "core/base/platform/PosixFiles.h"
#include "core/queue/Queue.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace qd {

// Named, not anonymous: the application's sources may be compiled as one unit.
namespace workspaceimport {

std::mutex serviceMutex;
std::shared_ptr<ConnectImportService> registeredImportService;

const char *const kAlreadyInCloudTitle = "Cannot import an exsiting Marqel Vazovod project";
const char *const kImportFailedTitle = "Import failed";
const char *const kFailedToImportTitle = "Failed to import project";

// What one import carries from step to step. Every ending hides the sheet
// (when one was shown) exactly once and removes the import folder.
struct ImportRun {
    std::shared_ptr<WorkspaceControllerDisplay> display;
    ConnectAppUtils::Completion completion;
    std::shared_ptr<ConnectImportService> service;
    zkc::String importFolder;
    std::atomic<bool> sheetHidden{false};
    std::atomic<bool> folderRemoved{false};

    void complete(const zkc::String &projectId)
    {
        if (completion) {
            completion(projectId, nullptr);
        }
    }
    void removeImportFolder()
    {
        if (!importFolder.isEmpty() && !folderRemoved.exchange(true)) {
            if (!zkc::removeItemAtPath(importFolder)) {
                zkc::error("ConnectAppUtils: could not remove the import folder ", importFolder);
            }
        }
    }
    // On the main thread: hides the sheet, then runs `then` once it is gone.
    void hideSheet(const std::function<void()> &then)
    {
        if (sheetHidden.exchange(true)) {
            zkc::error("ConnectAppUtils: the import's sheet was already hidden.");
            if (then) {
                then();
            }
            return;
        }
        if (display) {
            display->hideBlockingMessage(then);
        } else if (then) {
            then();
        }
    }
};

// Failures A, B and C: the sheet goes, then the alert and the completion.
void failImport(const std::shared_ptr<ImportRun> &run, const zkc::String &message)
{
    run->removeImportFolder();
    run->hideSheet([run, message] {
        presentAlert(zkc::String(kImportFailedTitle), message);
        run->complete(zkc::String());
    });
}

// The disk path of a subfile that has no open document.
zkc::String diskPathOfItem(const std::shared_ptr<FileSystemItem> &item)
{
    if (!item) {
        return zkc::String();
    }
    auto manager = FileSystemManager::shared();
    auto fileSystem = manager ? manager->fileSystemForIdentifier(item->fileSystem) : nullptr;
    return fileSystem ? fileSystem->pathOnDiskForItem(item) : zkc::String();
}

// The files of the project: the root document first, then each subfile of
// the cache in key order, by its open document's path or, when it has none,
// by its file's path on disk (the user asked for all subfiles).
std::vector<std::pair<zkc::String, bool>> projectFiles(const std::shared_ptr<WorkspaceController> &controller,
                                                       const std::shared_ptr<DocumentCommon> &root)
{
    std::vector<std::pair<zkc::String, bool>> files;
    files.emplace_back(root->path(), true);
    std::lock_guard<std::recursive_mutex> lock(controller->recursiveMutex());
    auto cache = controller->subfileCache();
    if (!cache) {
        return files;
    }
    for (const auto &subfile : cache->subfiles()) {
        if (!subfile) {
            continue;
        }
        auto document = subfile->documentCommon();
        zkc::String path = document ? document->path() : diskPathOfItem(subfile->item());
        if (path.isEmpty()) {
            path = subfile->path();
        }
        if (!path.isEmpty()) {
            files.emplace_back(path, false);
        }
    }
    return files;
}

// The path below the folder ("a/b.tex"), or "" when the path is not below
// it; both are standardised first, so ".." cannot lead out of the folder.
zkc::String pathBelowFolder(const zkc::String &path, const zkc::String &folder)
{
    zkc::String standard = path.stringByStandardizingPath();
    zkc::String prefix = folder.stringByStandardizingPath();
    if (!prefix.hasSuffix("/")) {
        prefix = prefix + "/";
    }
    if (!standard.hasPrefix(prefix)) {
        return zkc::String();
    }
    zkc::String rest = standard.stringByRemovingPrefix(prefix);
    for (const auto &component : rest.pathComponents()) {
        if (component == "." || component == "..") {
            return zkc::String();
        }
    }
    return rest;
}

ConnectPathImport::EKind kindForEntry(const zkc::String &path, const zkc::String &rootFilePath,
                                      const std::shared_ptr<ConnectImportService> &service)
{
    if (zkc::isDirectoryAtPath(path)) {
        return ConnectPathImport::folderPath;
    }
    if (path.pathExtension().lowercaseString() == "pdf" &&
        path.stringByDeletingPathExtension() == rootFilePath.stringByDeletingPathExtension()) {
        return ConnectPathImport::typesetOutputPath;
    }
    return service->isAssetPath(path) ? ConnectPathImport::assetFilePath : ConnectPathImport::syncFilePath;
}

void postToMain(std::function<void()> work)
{
    zkc::Queue::mainQueue()->async(std::move(work));
}

// Step 6: once the cloud has no pending change, the new project is looked
// up; the sheet goes and the import ends.
void finishAfterIdle(const std::shared_ptr<ImportRun> &run, const zkc::String &projectId)
{
    std::shared_ptr<zkc::BaseError<>> error;
    if (projectId.isEmpty()) {
        error = zkc::makeError(zkc::String("Imported project has blank id."));
    } else if (!run->service->hasProject(projectId)) {
        error = zkc::makeError(zkc::String("Failed to find the project '") + projectId +
                               "' after importing it (no import error raised).");
    }
    run->removeImportFolder();
    postToMain([run, projectId, error] {
        run->hideSheet([run, projectId, error] {
            if (error) {
                presentAlert(zkc::String(kFailedToImportTitle),
                             zkc::String("Project could not be imported due to an internal error (2)."));
                zkc::error("Failed to import project: ", error->description());
                run->complete(zkc::String());
                return;
            }
            run->complete(projectId);
        });
    });
}

// Step 5: the cloud's answer, on whichever thread gives it.
void importDidFinish(const std::shared_ptr<ImportRun> &run, const zkc::String &projectId,
                     const std::shared_ptr<zkc::BaseError<>> &error)
{
    if (error) {
        zkc::error("Error encountered when importing project: ", error->message);
        run->removeImportFolder();
        presentAlert(zkc::String(kFailedToImportTitle),
                     zkc::String("Project could not be imported due to an internal error (1)."));
        postToMain([run] { run->hideSheet(nullptr); });
        run->complete(zkc::String());
        return;
    }
    run->service->callWhenIdle([run, projectId] { finishAfterIdle(run, projectId); });
}

// Step 4, on the main thread once the project has been saved.
void copyAndImport(const std::shared_ptr<WorkspaceController> &controller, const std::shared_ptr<ImportRun> &run)
{
    ConnectImportRequest request;
    request.title = zkc::String("New Project (Imported on ") + zkc::currentDateTimeString() + ")";
    request.description = ConnectAppUtils::importDescription();

    run->display = controller->workspaceDisplay();
    if (run->display) {
        run->display->showBlockingMessage(zkc::String(), zkc::String("Importing files..."), nullptr);
    }

    // A private folder of its own for each import, so that two imports
    // started within one second never share one.
    zkc::String base = ConnectAppUtils::temporaryImportsFolder();
    (void)zkc::ensureFolderExists(base);
    std::string prefix =
        base.stringByAppendingPathComponent(zkc::String("import-") +
                                            zkc::String(static_cast<long long>(zkc::currentUnixTime())) + "-")
            .stdString();
    auto made = zkc::platform::makePrivateFolder(prefix);
    if (!made) {
        failImport(run, zkc::String("Failed to make a temporary folder in ") + base + " for importing the project.");
        return;
    }
    run->importFolder = zkc::String(*made);
    const zkc::String &folder = run->importFolder;

    auto workspace = controller->projectWorkspace();
    if (!workspace || workspace->lacksRootItem()) {
        request.rootFileLocalPath = folder.stringByAppendingPathComponent(zkc::String("root.tex"));
        request.rootFileName = zkc::String("root.tex");
        auto model = controller->rootDocumentModel();
        zkc::String text = model ? model->textWithoutAttachmentCharacters() : zkc::String();
        (void)text.writeToPath(request.rootFileLocalPath);
    } else {
        auto root = controller->rootDocument();
        if (root && !root->path().isEmpty()) {
            zkc::String rootFolder = root->path().stringByStandardizingPath().stringByDeletingLastPathComponent();
            for (const auto &[path, isRoot] : projectFiles(controller, root)) {
                zkc::String rest = pathBelowFolder(path, rootFolder);
                if (rest.isEmpty()) {
                    zkc::error("Cannot import document that is not local to the current workspace: ", path,
                               " (root folder : ", rootFolder, ")");
                    continue;
                }
                if (!isRoot && !zkc::fileExistsAtPath(path)) {
                    zkc::error("ConnectAppUtils: an included file is not on disk, left out: ", path);
                    continue;
                }
                zkc::String destination = folder.stringByAppendingPathComponent(rest);
                (void)zkc::ensureFolderExists(destination.stringByDeletingLastPathComponent());
                if (auto copyError = zkc::copyPath(path, destination)) {
                    failImport(run, zkc::String("Failed to make a temporary copy of file ") + path +
                                        " for importing it (" + copyError->message + ").");
                    return;
                }
                if (isRoot) {
                    request.rootFileLocalPath = destination;
                    request.rootFileName = destination.lastPathComponent();
                }
            }
        }
        if (request.rootFileLocalPath.isEmpty()) {
            failImport(run, zkc::String("Root file not found in the project."));
            return;
        }
    }

    auto [entries, listError] = zkc::contentsOfDirectoryAtPath(folder);
    if (listError) {
        failImport(run, zkc::String::format(zkc::String("Failed to list temporary directory %s for importing it (%s)."),
                                            folder, listError->message));
        return;
    }
    zkc::String folderPrefix = folder + "/";
    for (const auto &entry : entries) {
        zkc::String name = entry.stringByRemovingPrefix(folderPrefix);
        if (name.hasPrefix(".") || name == request.rootFileName) {
            continue;
        }
        ConnectPathImport item;
        item.path = entry;
        item.relativePath = name;
        item.kind = kindForEntry(entry, request.rootFileLocalPath, run->service);
        request.pathImports.push_back(item);
    }
    request.completion = [run](zkc::String projectId, std::shared_ptr<zkc::BaseError<>> error) {
        importDidFinish(run, projectId, error);
    };

    std::thread([run, request] { run->service->importProject(request); }).detach();
}

} // namespace workspaceimport

void registerConnectImportService(std::shared_ptr<ConnectImportService> service)
{
    using namespace workspaceimport;
    std::lock_guard<std::mutex> lock(serviceMutex);
    registeredImportService = std::move(service);
}

std::shared_ptr<ConnectImportService> connectImportService()
{
    using namespace workspaceimport;
    std::lock_guard<std::mutex> lock(serviceMutex);
    return registeredImportService;
}

zkc::String ConnectAppUtils::temporaryImportsFolder()
{
    using namespace workspaceimport;
    return zkc::temporaryDirectory().stringByAppendingPathComponent(zkc::String("marqel-connect-temporary-imports"));
}

zkc::String ConnectAppUtils::importDescription()
{
    using namespace workspaceimport;
    return zkc::String("Project imported via Marqel ") + platformName();
}

std::pair<zkc::String, std::shared_ptr<zkc::BaseError<>>>
ConnectAppUtils::connectProjectForWorkspace(const std::shared_ptr<Workspace> &workspace)
{
    using namespace workspaceimport;
    if (!workspace) {
        return {zkc::String(), zkc::makeError(zkc::String("Workspace is nil."))};
    }
    auto service = connectImportService();
    if (!service || !service->isSignedIn()) {
        return {zkc::String(), zkc::makeError(zkc::String("Vazovod file system is nil (user may not be signed in)."))};
    }
    auto [projectId, error] = service->projectIdForItem(workspace->rootItem());
    if (error) {
        return {zkc::String(),
                zkc::makeError(zkc::String("The file system item does not belong to Vazovod project (1): ") +
                               error->message)};
    }
    if (projectId.isEmpty()) {
        return {zkc::String(),
                zkc::makeError(zkc::String("The file system item does not belong to Vazovod project (2)."))};
    }
    return {projectId, nullptr};
}

void ConnectAppUtils::attemptToImportWorkspaceToConnect(const std::shared_ptr<WorkspaceController> &controller,
                                                        Completion completion)
{
    using namespace workspaceimport;
    if (!controller) {
        importWorkspaceToConnect(controller, std::move(completion));
        return;
    }
    auto [projectId, ignored] = connectProjectForWorkspace(controller->projectWorkspace());
    if (!projectId.isEmpty()) {
        presentAlert(zkc::String(kAlreadyInCloudTitle),
                     zkc::String::format(zkc::String("The project appears to be already under Marqel Vazovod as %@"),
                                         projectId));
        return;
    }
    auto &texts = QDLocalisationManager::defaultManager();
    auto confirm = Action::create(texts.import(), zkc::String(),
                                  [controller, completion] { importWorkspaceToConnect(controller, completion); });
    auto cancel = Action::create(texts.cancel(), zkc::String(), [completion] {
        if (completion) {
            completion(zkc::String(), nullptr);
        }
    });
    presentAlertWithTwoActions(zkc::String("Confirm import"),
                               zkc::String("Import this project, including all subfiles to Marqel Vazovod?"), confirm,
                               cancel);
}

void ConnectAppUtils::importWorkspaceToConnect(const std::shared_ptr<WorkspaceController> &controller,
                                               Completion completion)
{
    using namespace workspaceimport;
    auto complete = [completion](const zkc::String &projectId, std::shared_ptr<zkc::BaseError<>> error) {
        if (completion) {
            completion(projectId, error);
        }
    };
    if (!controller) {
        zkc::error("importWorkspaceToConnect called for nil workspace controller.");
        complete(zkc::String(), zkc::makeError(zkc::String("Bad workspace controller.")));
        return;
    }
    auto [projectId, ignored] = connectProjectForWorkspace(controller->projectWorkspace());
    if (!projectId.isEmpty()) {
        presentAlert(
            zkc::String(kAlreadyInCloudTitle),
            zkc::String::format(zkc::String("The project appears to be under Marqel Vazovod as %@"), projectId));
        complete(zkc::String(), nullptr);
        return;
    }
    auto service = connectImportService();
    if (!service || !service->isSignedIn()) {
        presentAlert(zkc::String("Sign in required"),
                     zkc::String("Please sign in to Marqel Vazovod via the Organiser window."));
        complete(zkc::String(), nullptr);
        return;
    }
    auto run = std::make_shared<ImportRun>();
    run->completion = completion;
    run->service = service;
    controller->saveAllUnsavedCompletion([controller, run] { copyAndImport(controller, run); });
}

} // namespace qd
