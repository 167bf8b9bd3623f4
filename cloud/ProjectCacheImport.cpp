// Import of a local project into a new cloud project: the project is made,
// the local items are queued as folders, files and assets under the cache
// lock, the queue is sent until the service has taken all of it, and the
// texts of the root file and of every imported text file are written into
// the collaboration storage.

#include <chrono>
#include <mutex>

#include "app/core/Settings.h"
#include "cloud/ProjectCache.h"
#include "core/base/Data.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/base/Date.h"
#include "core/text/Encoding.h"

namespace qdw {

// Named, not anonymous: the cache's sources may be compiled as one unit.
namespace projectcacheimport {

using E = EImportResult;

// A latch opened once from another thread.
struct ImportLatch {
    std::mutex lock;
    std::condition_variable signal;
    bool opened = false;

    void open()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            opened = true;
        }
        signal.notify_all();
    }
};

// The text of a local file: UTF-8, else the user's extended encoding (as
// the editor reads files); a file that cannot be read or decoded is an
// error, never an empty text.
std::pair<zkc::String, ErrorPtr> localFileText(const zkc::String &path)
{
    auto data = zkc::readDataFromPath(path);
    if (!data) {
        return {zkc::String(), zkc::makeError(zkc::String("Failed to read the file at ") + path + ".")};
    }
    if (data->length() == 0) {
        return {zkc::String(), nullptr};
    }
    auto [text, decoded] = zkc::String::decodeData(*data, zkc::kEncodingUTF8);
    if (decoded) {
        return {text, nullptr};
    }
    auto [fallback, fallbackDecoded] =
        zkc::String::stringFromDataInCFStringEncoding(data, qd::Settings::shared().extendedEncoding());
    if (fallbackDecoded && !fallback.isEmpty()) {
        return {fallback, nullptr};
    }
    return {zkc::String(), zkc::makeError(zkc::String("The file at ") + path +
                                          " is neither UTF-8 nor text in the chosen extended encoding.")};
}

} // namespace projectcacheimport

bool ProjectCache::signedOut()
{
    std::lock_guard<std::mutex> guard(mutex);
    auto client = _apiClient();
    return !client || !client->credentials();
}

bool ProjectCache::waitForImportStep(std::mutex &lock, std::condition_variable &signal,
                                     const std::function<bool()> &opened)
{
    auto interval = std::chrono::duration<double>(importSignOutCheck > 0 ? importSignOutCheck : 0.5);
    while (true) {
        {
            std::unique_lock<std::mutex> guard(lock);
            if (signal.wait_for(guard, interval, opened)) {
                return true;
            }
        }
        if (signedOut()) {
            std::unique_lock<std::mutex> guard(lock);
            return opened();
        }
    }
}

void ProjectCache::importProject(Project::ImportRequest request)
{
    using namespace projectcacheimport;
    auto completion = request.completion;
    auto finish = [completion](const zkc::String &projectId, ImportError error) {
        if (completion) {
            completion(projectId, error);
        }
    };
    auto fail = [&finish](E code, const zkc::String &message) {
        finish(zkc::String(), makeImportError(message, code));
    };

    zkc::String rootName = request.rootFileName.lastPathComponent();
    zkc::String title = request.title;
    if (title.isEmpty()) {
        title = zkc::String("Imported Project - ") + zkc::String(static_cast<long long>(zkc::currentUnixTime()));
    }
    zkc::String description = request.description;
    if (description.isEmpty()) {
        description = zkc::String("Imported on ") + zkc::currentDateTimeString();
    }
    // Refused before anything is made: a project is never left behind for a
    // request that could not succeed.
    if (signedOut()) {
        fail(E::Failed, "Failed to create project: nobody is signed in.");
        return;
    }
    if (Folder().canAddItemNamed(rootName) != Folder::added) {
        fail(E::InvalidName, zkc::String("Invalid root file name: '") + request.rootFileName + "'.");
        return;
    }
    if (!zkc::isFileAtPath(request.rootFileLocalPath)) {
        fail(E::Missing,
             zkc::String("The root file does not exist at its local disk path: ") + request.rootFileLocalPath);
        return;
    }

    // The project's id, handed over by the creation's answer.
    struct Creation {
        std::mutex lock;
        std::condition_variable signal;
        bool answered = false;
        zkc::String projectId;
        ErrorPtr error;
    };
    auto creation = std::make_shared<Creation>();
    createProject(title, description, false, rootName, [creation](const zkc::String &projectId, ErrorPtr error) {
        {
            std::lock_guard<std::mutex> guard(creation->lock);
            creation->answered = true;
            creation->projectId = error ? zkc::String() : projectId;
            creation->error =
                error ? zkc::makeError(zkc::String("Failed to create project: ") + error->message) : nullptr;
        }
        creation->signal.notify_all();
    });
    {
        std::lock_guard<std::mutex> guard(creation->lock);
        if (creation->answered && creation->error) {
            fail(E::Failed, zkc::String("Failed to create project: ") + creation->error->message);
            return;
        }
    }
    if (!waitForImportStep(creation->lock, creation->signal, [creation] { return creation->answered; })) {
        fail(E::Failed, "Failed to create project: the user signed out before the service created it.");
        return;
    }
    zkc::String projectId;
    {
        std::lock_guard<std::mutex> guard(creation->lock);
        projectId = creation->projectId;
        if (projectId.isEmpty()) {
            // The service refused the project: nothing can go into it.
            fail(E::Failed, creation->error ? creation->error->message
                                            : zkc::String("Failed to create project: the service gave no id."));
            return;
        }
    }

    std::vector<std::shared_ptr<SyncFileImport>> textFiles;
    {
        std::lock_guard<std::mutex> guard(mutex);
        for (const auto &item : request.pathImports) {
            if (!item) {
                continue;
            }
            ImportError itemError;
            auto records = _importPath(projectId, item, [&itemError](ImportError error) { itemError = error; });
            if (itemError) {
                zkc::error(zkc::String("ProjectCache::importProject: item ") + item->relativePath +
                           " failed: " + itemError->message);
                fail(E::Failed, zkc::String("Failed to import item ") + item->relativePath);
                return;
            }
            textFiles.insert(textFiles.end(), records.begin(), records.end());
        }
    }

    // Everything queued above is sent now; the import goes on once the
    // service has answered all of it.
    auto idle = std::make_shared<ImportLatch>();
    callWhenIdle([idle] { idle->open(); });
    _submitFirstMutation();
    if (!waitForImportStep(idle->lock, idle->signal, [idle] { return idle->opened; })) {
        fail(E::Failed, "Failed to import the project: the user signed out before the service took every change.");
        return;
    }

    auto project = projectWithId(projectId);
    if (!project) {
        fail(E::Failed, "Failed to find the project in the index after creating it.");
        return;
    }
    auto rootFile = project->rootFile();
    if (!rootFile) {
        zkc::error(zkc::String("ProjectCache::importProject: the project ") + projectId + " has no root file.");
        fail(E::Failed,
             zkc::String("The new project has no root file to hold the text of ") + request.rootFileLocalPath + ".");
        return;
    }
    auto root = std::make_shared<SyncFileImport>();
    root->fileId = rootFile->id;
    root->accessKey = rootFile->accessKey;
    root->projectId = projectId;
    root->path = request.rootFileLocalPath;
    root->relativePath = rootFile->name;
    if (auto rootError = commitSyncFileImportToConnectStorage(root)) {
        zkc::error(zkc::String("Failed to upload contents of the root file:") + rootError->message);
        fail(E::Failed, "Failed to upload contents of the root file.");
        return;
    }
    for (const auto &record : textFiles) {
        auto [file, lookupError] = project->fileAtPath(record->relativePath);
        if (lookupError || !file) {
            zkc::error(zkc::String("Failed to find the file in the updated project in the index after creating the "
                                   "file (2): ") +
                       record->relativePath);
            fail(E::Failed, "Failed to find the file in the updated project in the index after creating the file (2).");
            return;
        }
        record->fileId = file->id;
        record->accessKey = file->accessKey;
        if (auto writeError = commitSyncFileImportToConnectStorage(record)) {
            zkc::error(zkc::String("Failed to upload a source subfile ") + record->relativePath + ": " +
                       writeError->message);
            fail(E::Failed, zkc::String("Failed to upload source subfile.") + record->relativePath);
            return;
        }
    }
    finish(projectId, nullptr);
}

std::vector<std::shared_ptr<ProjectCache::SyncFileImport>>
ProjectCache::_importPath(const zkc::String &projectId, const std::shared_ptr<Project::PathImport> &item,
                          const std::function<void(ImportError)> &report)
{
    using namespace projectcacheimport;
    auto refuse = [&report](E code, const zkc::String &message) {
        report(makeImportError(message, code));
        return std::vector<std::shared_ptr<SyncFileImport>>();
    };
    auto project = _projectWithId(projectId);
    if (!project) {
        return refuse(E::NoDestination, "Project is nil.");
    }
    if (!item || !item->exists()) {
        return refuse(E::Missing, "Import item does not exist at its local disk path.");
    }
    const zkc::String &relativePath = item->relativePath;
    if (relativePath.isEmpty()) {
        return refuse(E::NoDestination, "Destination path cannot be blank.");
    }
    if (relativePath.pathComponents().size() >= 2) {
        auto [parent, parentError] = project->folderAtPath(relativePath.stringByDeletingLastPathComponent());
        if (parentError || !parent) {
            return refuse(E::NoDestination, "Parent folder of the destination path does not exist.");
        }
    }
    auto creationCode = [](const std::shared_ptr<zkc::BaseError<EFileCreateResult>> &error) {
        return error->code == EFileCreateResult::InvalidName ? E::InvalidName : E::Failed;
    };

    switch (item->kind()) {
    case Project::PathImport::syncFilePath:
    case Project::PathImport::assetFilePath: {
        bool asset = item->kind() == Project::PathImport::assetFilePath;
        zkc::String hash;
        if (asset) {
            auto uploaded = std::make_shared<ImportLatch>();
            auto answer = std::make_shared<zkc::String>();
            auto store = assets;
            if (store) {
                store->uploadFileIfNecessary(item->path,
                                             [uploaded, answer](zkc::String digest, AssetManager::UploadError error) {
                                                 if (!error) {
                                                     *answer = digest;
                                                 }
                                                 uploaded->open();
                                             });
                std::unique_lock<std::mutex> guard(uploaded->lock);
                uploaded->signal.wait(guard, [uploaded] { return uploaded->opened; });
                hash = *answer;
            }
            if (hash.isEmpty()) {
                return refuse(E::UploadFailed, zkc::String("Failed to upload asset ") + item->path);
            }
        }
        auto [mutation, createError] =
            _createFile(projectId, asset ? EFileType::asset : EFileType::sync, relativePath, hash);
        if (createError) {
            return refuse(creationCode(createError),
                          zkc::String("Failed to create file '") + relativePath + "': " + createError->message);
        }
        if (asset) {
            report(nullptr);
            return {};
        }
        if (!mutation || !mutation->requestParameters.count(parameter::originalId)) {
            return refuse(E::Failed, zkc::String("Parameter 'original_id' not found in the new file mutation for '") +
                                         relativePath + "': ");
        }
        ErrorPtr numberError;
        double value = zkc::jsonNumberValue(mutation->requestParameters[parameter::originalId], numberError);
        if (numberError) {
            zkc::error(zkc::String("original_id not found in the resolved file create mutation: ") +
                       mutation->jsonString());
            return refuse(E::Failed, zkc::String("Error reading mutation parameters (original_id) for '") +
                                         relativePath + "': " + numberError->message);
        }
        auto record = std::make_shared<SyncFileImport>();
        record->fileId = static_cast<int64_t>(value);
        record->projectId = projectId;
        record->path = item->path;
        record->relativePath = relativePath;
        report(nullptr);
        return {record};
    }
    case Project::PathImport::folderPath: {
        auto [mutation, folderError] = _createFolder(projectId, relativePath);
        if (folderError) {
            zkc::error(zkc::String("ProjectCache::_importPath: folder ") + relativePath + ": " + folderError->message);
            return refuse(E::FolderFailed, "Failed to create destination folder..");
        }
        std::vector<std::shared_ptr<SyncFileImport>> gathered;
        for (const auto &child : item->children()) {
            ImportError childError;
            auto records = _importPath(projectId, child, [&childError](ImportError error) { childError = error; });
            if (childError) {
                return refuse(childError->code,
                              zkc::String("Failed to import sub-path '") + child->path + "': " + childError->message);
            }
            gathered.insert(gathered.end(), records.begin(), records.end());
        }
        report(nullptr);
        return gathered;
    }
    default: {
        auto [mutation, createError] = _createFile(projectId, EFileType::typesetOutput, relativePath, zkc::String());
        if (createError) {
            return refuse(creationCode(createError), zkc::String("Failed to create typeset output file '") +
                                                         relativePath + "': " + createError->message);
        }
        report(nullptr);
        return {};
    }
    }
}

ErrorPtr ProjectCache::commitSyncFileImportToConnectStorage(const std::shared_ptr<SyncFileImport> &import)
{
    using namespace projectcacheimport;
    if (!import) {
        return zkc::makeError("Import data for sync file is nil.");
    }
    auto [text, readError] = localFileText(import->path);
    if (readError) {
        return readError;
    }
    auto content = syncContent;
    if (!content) {
        return zkc::makeError("Failed to write: the project cache has no content store.");
    }
    auto written = std::make_shared<ImportLatch>();
    auto recorded = std::make_shared<ErrorPtr>();
    auto answer = [written, recorded](std::shared_ptr<SyncContentManager::WriteError> error) {
        if (error) {
            *recorded = zkc::makeError(zkc::String("Failed to write: ") + error->message);
        }
        written->open();
    };
    if (!import->accessKey.isEmpty()) {
        content->writeSyncString(import->fileId, import->accessKey, text, answer);
    } else {
        content->writeOfflineContentsForFile(import->fileId, text, answer);
    }
    std::unique_lock<std::mutex> guard(written->lock);
    written->signal.wait(guard, [written] { return written->opened; });
    return *recorded;
}

} // namespace qdw
