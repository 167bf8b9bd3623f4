#pragma once

// Import of a project open from the local disk, or of an untitled document,
// into a new cloud project: confirmation, saving, copies into a private
// import folder, the description of its items, and the hand-over to the
// cloud client on a thread of its own, behind a blocking sheet.

#include "core/base/Error.h"
#include "core/text/String.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace qd {

class FileSystemItem;
class Workspace;
class WorkspaceController;

// One top-level item of an import folder and what it becomes in the cloud.
struct ConnectPathImport {
    enum EKind : int32_t { folderPath = 0, syncFilePath = 1, assetFilePath = 2, typesetOutputPath = 3 };

    zkc::String path;         // on disk
    zkc::String relativePath; // inside the new project
    EKind kind = syncFilePath;
};

// What the cloud client is given: a new project's title and description,
// the root file's copy and name, the other items, and the completion that
// hears the new project's id (or "" and an error).
struct ConnectImportRequest {
    zkc::String title;
    zkc::String description;
    zkc::String rootFileLocalPath;
    zkc::String rootFileName;
    std::vector<ConnectPathImport> pathImports;
    std::function<void(zkc::String, std::shared_ptr<zkc::BaseError<>>)> completion;
};

// What an import needs of the signed-in account's cloud projects, given by
// the cloud library when the application starts (the application library
// does not link it).
class ConnectImportService {
public:
    virtual ~ConnectImportService() = default;

    virtual bool isSignedIn() = 0;
    // The id of the cloud project that holds the item, or "" and the reason.
    virtual std::pair<zkc::String, std::shared_ptr<zkc::BaseError<>>>
    projectIdForItem(const std::shared_ptr<FileSystemItem> &item) = 0;
    // True when a file of this path is kept as an asset, not as text.
    virtual bool isAssetPath(const zkc::String &path) = 0;
    // Creates the project and brings the items in; blocks the calling
    // thread and calls the request's completion once.
    virtual void importProject(const ConnectImportRequest &request) = 0;
    // Runs the function once no change to the cloud projects is pending
    // (at once when none is, or when nobody is signed in).
    virtual void callWhenIdle(std::function<void()> function) = 0;
    virtual bool hasProject(const zkc::String &projectId) = 0;
};

// The process-wide import service; empty until one is registered.
void registerConnectImportService(std::shared_ptr<ConnectImportService> service);
std::shared_ptr<ConnectImportService> connectImportService();

// The import's operations; all on the main thread, none keeps state.
class ConnectAppUtils {
public:
    using Completion = std::function<void(zkc::String, std::shared_ptr<zkc::BaseError<>>)>;

    // Asks the user to confirm, then imports; a project already in the
    // cloud is refused with an alert and no completion.
    static void attemptToImportWorkspaceToConnect(const std::shared_ptr<WorkspaceController> &controller,
                                                  Completion completion);
    // The import itself, without asking. The completion hears the new
    // project's id on success, "" in every other ending (with an error
    // only for a missing controller).
    static void importWorkspaceToConnect(const std::shared_ptr<WorkspaceController> &controller, Completion completion);
    // The id of the cloud project that holds the workspace's root item, or
    // "" and the reason there is none.
    static std::pair<zkc::String, std::shared_ptr<zkc::BaseError<>>>
    connectProjectForWorkspace(const std::shared_ptr<Workspace> &workspace);

    // The folder of the import folders, inside the process's private
    // temporary folder: "marqel-connect-temporary-imports".
    static zkc::String temporaryImportsFolder();
    // The new project's description, naming this application.
    static zkc::String importDescription();
};

} // namespace qd
