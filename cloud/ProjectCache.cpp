#include "cloud/ProjectCache.h"
#include "cloud/platform/CacheFileStore.h"

#include "app/core/ApplicationSupport.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/json/JSONTextWriter.h"
#include "core/text/PathString.h"

namespace qdw {

const char *const ProjectCache::kWarningText =
    "Do not modify the contents of this directory directly. Files in this directory are written internally by "
    "Marqel and any external modification by the user will result in corruption of your account and/or project "
    "data within Marqel Vazovod.";

ProjectCache::~ProjectCache() = default;

zkc::String ProjectCache::temporaryFilesPathForProject(const zkc::String &projectPubId) const
{
    if (!zkc::isPlainPathComponent(projectPubId)) {
        zkc::error(zkc::String("A project id that cannot name a local folder gets no local path: '") + projectPubId +
                   "'");
        return zkc::String();
    }
    return temporaryFilesPath().stringByAppendingPathComponent(projectPubId);
}

zkc::String ProjectCache::localPathForItem(const zkc::String &projectPubId, const zkc::String &pathInProject) const
{
    zkc::String local = temporaryFilesPathForProject(projectPubId);
    if (local.isEmpty()) {
        return local;
    }
    // Every piece between two "/" must be a plain name, so that the path
    // stays inside the project's folder.
    auto [components, plain] = zkc::plainPathComponents(pathInProject);
    if (!plain) {
        zkc::error(zkc::String("An item whose path cannot name a local file gets no local path: '") + pathInProject +
                   "' in project " + projectPubId);
        return zkc::String();
    }
    for (const auto &piece : components) {
        local = local.stringByAppendingPathComponent(piece);
    }
    return local;
}

ErrorPtr ProjectCache::init(const zkc::String &root, Behaviour behaviour, std::shared_ptr<User> signedInUser,
                            uint32_t sessionId, std::shared_ptr<APIClient> client)
{
    effectiveProjectsStale = true;
    rootPath = root;
    if (auto folderError = zkc::ensureFolderExists(rootPath)) {
        return zkc::makeError(zkc::String("Failed create the root directory for project data: ") +
                              folderError->message);
    }
    // The account's projects and unsent changes: its alone.
    if (std::string failure; !platform::makePrivate(rootPath.stdString(), failure)) {
        zkc::error(zkc::String("Failed to make the project data folder private: ") + zkc::String(failure));
    }
    auto provider = client ? client->connectivityProvider() : nullptr;
    // Besides the queue, the index holds the service's projects, which the
    // next refresh brings back.
    setDefersServiceOnlyWrites(true);
    if (auto baseError = Cache::init(indexPath(), behaviour, client)) {
        return baseError;
    }
    if (!signedInUser) {
        return zkc::makeError("Nil user.");
    }
    user = std::move(signedInUser);
    assets = std::make_shared<AssetManager>();
    zkc::String address = assetServerAddress.isEmpty() ? qd::assetServerURL() : assetServerAddress;
    if (auto assetError = assets->init(address, rootPath.stringByAppendingPathComponent("assets"))) {
        assets.reset();
        return zkc::makeError(zkc::String("Failed to create the asset client: ") + assetError->message);
    }
    syncContent = std::make_shared<SyncContentManager>();
    if (auto syncError = syncContent->init(rootPath.stringByAppendingPathComponent("sync"),
                                           static_cast<int32_t>(sessionId), provider)) {
        syncContent.reset();
        return zkc::makeError(zkc::String("Failed to create the connect storage manager: ") + syncError->message);
    }
    for (const char *folder : {"temporary_files", "sync", "assets"}) {
        const zkc::String path = rootPath.stringByAppendingPathComponent(folder);
        zkc::ensureFolderExists(path);
        std::string failure;
        platform::makePrivate(path.stdString(), failure);
    }
    writeWarningFiles();
    fileList = std::make_shared<FileListObservable>();
    std::weak_ptr<Cache> weak = shared_from_this();
    changeObservation = changeObservable->addObserverBlock([weak](ErrorPtr error, std::shared_ptr<Mutation> mutation) {
        if (auto cache = std::static_pointer_cast<ProjectCache>(weak.lock())) {
            cache->handleProjectCreateAnswer(error, mutation);
        }
    });
    syncContent->registerForFileListChanges(fileList);
    return nullptr;
}

void ProjectCache::writeWarningFiles()
{
    zkc::String path = rootPath.stringByAppendingPathComponent("__WARNING.txt");
    int64_t version;
    {
        std::lock_guard<std::mutex> lock(mutex);
        version = warningFilesVersion;
    }
    if (!(zkc::fileExistsAtPath(path) && version == kWarningFilesVersion)) {
        if (zkc::writeStringAtomically(zkc::String(kWarningText), path)) {
            zkc::error(zkc::String("Failed to write warning file to path: ") + path);
        } else if (std::string failure; !platform::makePrivate(path.stdString(), failure)) {
            zkc::error(zkc::String("Failed to make the warning file private: ") + zkc::String(failure));
        }
    }
    std::lock_guard<std::mutex> lock(mutex);
    // The index is rewritten only when the version it records changes: a
    // start with an index already up to date writes nothing.
    if (warningFilesVersion == kWarningFilesVersion) {
        return;
    }
    warningFilesVersion = kWarningFilesVersion;
    if (auto saveError = _save()) {
        zkc::error(zkc::String("Failed to save the project index: ") + saveError->message);
    }
}

std::shared_ptr<zkc::JSONObject> ProjectCache::serialise()
{
    auto array = std::make_shared<zkc::JSONArray>();
    for (const auto &project : projectList) {
        array->array.push_back(project->serialise());
    }
    auto dictionary = std::make_shared<zkc::JSONDictionary>();
    dictionary->dictionary["warning_files_version"] = std::make_shared<zkc::JSONNumber>(warningFilesVersion);
    dictionary->dictionary["projects"] = array;
    if (auto base = std::dynamic_pointer_cast<zkc::JSONDictionary>(Cache::serialise())) {
        for (const auto &[key, value] : base->dictionary) {
            dictionary->dictionary.emplace(key, value);
        }
    }
    return dictionary;
}

namespace {

// The index's text: the queue's text as given, the projects (each record's
// text kept from the last write and copied as it stands: a record in the
// list never changes, so neither does its text) and the version of the
// warning files, in the order of the members' names, as the tree
// `serialise` gives would be written.
bool writeIndexText(std::string &text, const std::string &queueText, const std::vector<std::shared_ptr<Project>> &list,
                    int64_t version, ProjectCache::WrittenProjects &memo)
{
    std::lock_guard<std::mutex> lock(memo.lock);
    zkc::JSONTextWriter writer(text);
    writer.beginObject();
    writer.key("mutations");
    writer.written(queueText);
    writer.key("projects");
    writer.beginArray();
    size_t depth = writer.depth();
    std::unordered_map<const Project *, ProjectCache::WrittenProject> written;
    written.reserve(list.size());
    std::string projectProblem;
    for (const auto &project : list) {
        auto kept = written.find(project.get());
        if (kept == written.end()) {
            auto earlier = memo.texts.find(project.get());
            if (earlier != memo.texts.end() && earlier->second.record == project && earlier->second.depth == depth &&
                !earlier->second.text.empty()) {
                kept = written.emplace(project.get(), std::move(earlier->second)).first;
            } else {
                ProjectCache::WrittenProject made{project, depth, std::string()};
                zkc::JSONTextWriter own(made.text, depth);
                project->writeJSON(own);
                if (own.failed() || !own.complete()) {
                    projectProblem = own.failed() ? own.problem() : std::string("an unfinished project");
                    break;
                }
                kept = written.emplace(project.get(), std::move(made)).first;
            }
        }
        writer.written(kept->second.text);
    }
    if (!projectProblem.empty()) {
        // The texts taken so far go back for the next write; nothing is
        // saved.
        for (auto &[record, entry] : written) {
            memo.texts[record] = std::move(entry);
        }
        zkc::error(zkc::String("The project index could not be written as JSON text: ") + zkc::String(projectProblem));
        return false;
    }
    writer.endArray();
    memo.texts.swap(written);
    writer.key("warning_files_version");
    writer.integer(version);
    writer.endObject();
    if (writer.failed() || !writer.complete()) {
        zkc::error(zkc::String("The project index could not be written as JSON text: ") +
                   zkc::String(writer.failed() ? writer.problem() : std::string("an unfinished index")));
        return false;
    }
    return true;
}

} // namespace

Cache::FileTextMaker ProjectCache::_fileTextMaker()
{
    // The records never change once in the list: the snapshot is the list
    // itself.
    return [list = projectList, version = warningFilesVersion, memo = writtenProjects](std::string &text,
                                                                                       const std::string &queueText) {
        return writeIndexText(text, queueText, list, version, *memo);
    };
}

bool ProjectCache::_membersAsSaved()
{
    return savedProjects == projectList && savedWarningFilesVersion == warningFilesVersion;
}

void ProjectCache::_membersSaved()
{
    savedProjects = projectList;
    savedWarningFilesVersion = warningFilesVersion;
}

ErrorPtr ProjectCache::initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json)
{
    if (auto baseError = Cache::initWithJSONRepresentation(json)) {
        return baseError;
    }
    return readIndex(json);
}

ErrorPtr ProjectCache::readIndex(const std::shared_ptr<zkc::JSONObject> &json)
{
    ErrorPtr readError;
    warningFilesVersion = zkc::jsonIntegerForKey(json, "warning_files_version", readError);
    if (readError) {
        warningFilesVersion = 0;
    }
    auto member = zkc::jsonObjectForKey(json, "projects", readError);
    if (readError) {
        return readError;
    }
    auto *array = dynamic_cast<zkc::JSONArray *>(member.get());
    if (!array) {
        return zkc::makeError(zkc::String("Projects data is of bad type: ") +
                              zkc::String(member ? static_cast<int>(member->type()) : 0));
    }
    projectList.clear();
    answerDigests.clear();
    answerTextDigests.clear();
    for (const auto &element : array->array) {
        auto project = std::make_shared<Project>();
        if (auto projectError = project->initWithJSONRepresentation(element)) {
            zkc::debug(projectError->message);
            return zkc::makeError(zkc::String("Failed to retrieve a valid project object from its data: ") +
                                  projectError->message);
        }
        projectList.push_back(project);
        // An answer holding the project exactly as the index does reads as
        // this record too.
        zkc::JSONDigest digest;
        if (zkc::jsonDigest(element.get(), digest)) {
            answerDigests.emplace(project.get(), digest);
        }
    }
    return nullptr;
}

std::vector<std::shared_ptr<Project>> ProjectCache::_projects()
{
    if (effectiveProjectsStale) {
        effectiveProjects = mutationQueue->applyToProjects(projectList);
        effectiveProjectsStale = false;
        ++effectiveProjectsBuilds;
    }
    return effectiveProjects;
}

uint64_t ProjectCache::effectiveListBuildCount()
{
    std::lock_guard<std::mutex> lock(mutex);
    return effectiveProjectsBuilds;
}

std::vector<std::shared_ptr<Project>> ProjectCache::projects()
{
    std::lock_guard<std::mutex> lock(mutex);
    return _projects();
}

std::vector<std::shared_ptr<Project>> ProjectCache::serverProjects()
{
    std::lock_guard<std::mutex> lock(mutex);
    return projectList;
}

std::shared_ptr<Project> ProjectCache::_projectWithId(const zkc::String &pubId)
{
    for (const auto &project : _projects()) {
        if (project->pubId == pubId) {
            return project;
        }
    }
    return nullptr;
}

std::shared_ptr<Project> ProjectCache::projectWithId(const zkc::String &pubId)
{
    std::lock_guard<std::mutex> lock(mutex);
    return _projectWithId(pubId);
}

std::vector<ProjectSearchResult> ProjectCache::searchPaths(const std::vector<zkc::String> &paths)
{
    std::vector<ProjectSearchResult> results;
    if (paths.empty()) {
        return results;
    }
    std::vector<std::shared_ptr<Project>> list;
    {
        std::lock_guard<std::mutex> lock(mutex);
        list = _projects();
    }
    for (const auto &path : paths) {
        ProjectSearchResult result;
        auto components = path.pathComponents();
        if (components.empty()) {
            result.error = zkc::makeError("Path is blank.");
            results.push_back(result);
            continue;
        }
        std::shared_ptr<Project> found;
        for (const auto &project : list) {
            if (project->pubId == components.front()) {
                found = project; // the last one wins
            }
        }
        if (!found) {
            result.error = zkc::makeError(zkc::String("No project matching the root path directory of ") + path);
            results.push_back(result);
            continue;
        }
        components.erase(components.begin());
        results.push_back(found->childAtPath(zkc::String::join(components, "/")));
    }
    return results;
}

ProjectSearchResult ProjectCache::searchPath(const zkc::String &path)
{
    return searchPaths({path}).front();
}

void ProjectCache::refreshIndex()
{
    submitRequest(APIRequest::requestForEndpoint(zkc::HTTPRequest::kGET, endpointIndex));
}

void ProjectCache::notificationClientUpdated()
{
    userNotificationObservation.reset();
    projectNotificationObservation.reset();
    auto client = notificationClient();
    if (!client) {
        return;
    }
    std::weak_ptr<Cache> weak = shared_from_this();
    userNotificationObservation = client->accountObservable()->addObserverBlock([weak] {
        if (auto cache = std::static_pointer_cast<ProjectCache>(weak.lock())) {
            cache->handleNotification();
        }
    });
    projectNotificationObservation = client->projectObservable()->addObserverBlock([weak](long long) {
        if (auto cache = std::static_pointer_cast<ProjectCache>(weak.lock())) {
            cache->handleNotification();
        }
    });
    std::lock_guard<std::mutex> lock(mutex);
    _subscribeProjectNotifications(projectList);
}

void ProjectCache::handleNotification()
{
    if (refreshDelay() != 0) {
        std::weak_ptr<Cache> weak = shared_from_this();
        zkc::Queue::mainQueue()->asyncAfter(
            [weak] {
                if (auto cache = std::static_pointer_cast<ProjectCache>(weak.lock())) {
                    cache->refreshIndex();
                }
            },
            refreshDelay());
        return;
    }
    refreshIndex();
}

void ProjectCache::_subscribeProjectNotifications(const std::vector<std::shared_ptr<Project>> &list)
{
    auto client = notificationClient();
    if (!client) {
        return;
    }
    std::vector<long long> ids;
    for (const auto &project : list) {
        ids.push_back(project->id);
    }
    client->updateProjects(ids);
}

} // namespace qdw
