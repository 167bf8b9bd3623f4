#include <map>
#include <string>
#include <string_view>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cloud/ProjectCache.h"
#include "core/base/Log.h"
#include "core/json/JSONDigest.h"
#include "core/text/StringBytes.h"

namespace qdw {

namespace {

// A name that may stand between two "/" of a local path.
bool isPlainPiece(std::string_view piece)
{
    return !piece.empty() && piece != "." && piece != ".." && piece.find('/') == std::string_view::npos &&
           piece.find('\0') == std::string_view::npos;
}

// Whether every piece between two "/" of a path inside a project is a plain
// name (as ProjectCache::localPathForItem asks).
bool hasPlainPieces(std::string_view path)
{
    size_t start = 0;
    while (true) {
        size_t end = path.find('/', start);
        if (!isPlainPiece(path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start))) {
            return false;
        }
        if (end == std::string_view::npos) {
            return true;
        }
        start = end + 1;
    }
}

// Appends a path inside a project with one more component to `out`, as
// String::stringByAppendingPathComponent joins them.
void appendComponent(std::string &out, std::string_view path, std::string_view component)
{
    if (path.empty()) {
        out.append(component);
        return;
    }
    out.append(path);
    if (component.empty()) {
        return;
    }
    bool lastSlash = path.back() == '/';
    bool firstSlash = component.front() == '/';
    if (lastSlash && firstSlash) {
        out.append(component.substr(1));
    } else if (!lastSlash && !firstSlash) {
        out.push_back('/');
        out.append(component);
    } else {
        out.append(component);
    }
}

std::string appendedComponent(std::string_view path, std::string_view component)
{
    std::string joined;
    joined.reserve(path.size() + component.size() + 1);
    appendComponent(joined, path, component);
    return joined;
}

// A table from the bytes of public ids to numbers (open addressing); a key
// set twice keeps its last number.
class IdTable {
public:
    void reserve(size_t count)
    {
        size_t capacity = 16;
        while (capacity < 2 * count) {
            capacity *= 2;
        }
        slots.assign(capacity, Slot{});
        used = 0;
    }

    void set(std::string_view key, uint32_t value)
    {
        if (2 * (used + 1) > slots.size()) {
            grow();
        }
        size_t hash = std::hash<std::string_view>{}(key);
        size_t mask = slots.size() - 1;
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            Slot &slot = slots[at];
            if (!slot.used) {
                slot = Slot{key, hash, value, true};
                used++;
                return;
            }
            if (slot.hash == hash && slot.key == key) {
                slot.value = value;
                return;
            }
        }
    }

    // The number of the key, or none.
    const uint32_t *find(std::string_view key) const
    {
        if (slots.empty()) {
            return nullptr;
        }
        size_t hash = std::hash<std::string_view>{}(key);
        size_t mask = slots.size() - 1;
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            const Slot &slot = slots[at];
            if (!slot.used) {
                return nullptr;
            }
            if (slot.hash == hash && slot.key == key) {
                return &slot.value;
            }
        }
    }

    // Calls function(key, number) for every key.
    template <typename Function>
    void forEach(const Function &function) const
    {
        for (const auto &slot : slots) {
            if (slot.used) {
                function(slot.key, slot.value);
            }
        }
    }

private:
    struct Slot {
        std::string_view key;
        size_t hash = 0;
        uint32_t value = 0;
        bool used = false;
    };

    void grow()
    {
        std::vector<Slot> old;
        old.swap(slots);
        reserve(old.empty() ? 8 : old.size());
        for (const auto &slot : old) {
            if (slot.used) {
                set(slot.key, slot.value);
            }
        }
    }

    std::vector<Slot> slots;
    size_t used = 0;
};

// The files and folders of a project list. A file's local path is made only
// when it is asked for: most files of an answer keep theirs, and two paths
// made the short way are equal exactly when their project folders, folder
// paths and names are.
struct AbsorbTables {
    struct Place {
        uint32_t project; // index into `projectPrefixes`
        std::string path; // inside the project, beginning with the root's name
        bool plain;       // made of plain names: a plain file name just follows it
    };
    struct FileEntry {
        int64_t id;
        uint32_t place;
        std::string_view name;
        // Set for the few paths made the long way (a name that is not plain).
        std::string longPath;
        bool shortWay;
    };

    std::vector<std::string> projectPrefixes; // "<temporary_files>/<pub_id>/"
    std::vector<Place> places;
    std::vector<FileEntry> files;
    std::vector<Folder *> folderList;
    IdTable fileIds;
    IdTable folderIds;
    std::vector<std::shared_ptr<zkc::UTF8StringStorage>> kept;

    std::string localPath(const FileEntry &file) const
    {
        if (!file.shortWay) {
            return file.longPath;
        }
        const Place &place = places[file.place];
        const std::string &prefix = projectPrefixes[place.project];
        std::string local;
        local.reserve(prefix.size() + place.path.size() + file.name.size() + 1);
        local.append(prefix);
        appendComponent(local, place.path, file.name);
        return local;
    }
};

bool sameLocalPath(const AbsorbTables &oldTables, const AbsorbTables::FileEntry &oldFile, const AbsorbTables &newTables,
                   const AbsorbTables::FileEntry &newFile)
{
    if (oldFile.shortWay && newFile.shortWay) {
        const auto &oldPlace = oldTables.places[oldFile.place];
        const auto &newPlace = newTables.places[newFile.place];
        return oldFile.name == newFile.name && oldPlace.path == newPlace.path &&
               oldTables.projectPrefixes[oldPlace.project] == newTables.projectPrefixes[newPlace.project];
    }
    return oldTables.localPath(oldFile) == newTables.localPath(newFile);
}

// Calls function(folder) for every folder of the projects' trees.
template <typename Function>
void forEachFolder(const std::vector<std::shared_ptr<Project>> &list, const Function &function)
{
    std::vector<Folder *> stack;
    for (const auto &project : list) {
        if (project->rootFolder) {
            stack.push_back(project->rootFolder.get());
        }
        while (!stack.empty()) {
            Folder *folder = stack.back();
            stack.pop_back();
            function(*folder);
            for (const auto &child : folder->folders) {
                stack.push_back(child.get());
            }
        }
    }
}

// Every file of the projects with the place of its local path, and every
// folder. Items whose names cannot form a local path are left out (logged).
// The paths are those ProjectCache::localPathForItem gives, made in bytes.
void tabulateProjects(const ProjectCache &cache, const std::vector<std::shared_ptr<Project>> &list,
                      AbsorbTables &tables)
{
    struct Step {
        Folder *folder;
        std::string path;
    };
    size_t fileCount = 0;
    size_t folderCount = 0;
    forEachFolder(list, [&](const Folder &folder) {
        folderCount++;
        fileCount += folder.files.size();
    });
    tables.files.reserve(fileCount);
    tables.fileIds.reserve(fileCount);
    tables.folderIds.reserve(folderCount);
    tables.folderList.reserve(folderCount);
    tables.places.reserve(folderCount);

    std::vector<Step> stack;
    for (const auto &project : list) {
        if (!project->rootFolder) {
            continue;
        }
        zkc::String projectFolder = cache.temporaryFilesPathForProject(project->pubId);
        bool projectPlain = !projectFolder.isEmpty();
        auto projectIndex = static_cast<uint32_t>(tables.projectPrefixes.size());
        tables.projectPrefixes.push_back(projectPlain ? projectFolder.stdString() + "/" : std::string());
        stack.push_back(
            {project->rootFolder.get(), std::string(zkc::utf8Bytes(project->rootFolder->name, tables.kept))});
        while (!stack.empty()) {
            Step step = std::move(stack.back());
            stack.pop_back();
            Folder &folder = *step.folder;
            tables.folderIds.set(zkc::utf8Bytes(folder.pubId, tables.kept),
                                 static_cast<uint32_t>(tables.folderList.size()));
            tables.folderList.push_back(&folder);
            // Whether the folder's own path is made of plain names and ends
            // without "/": then a plain file name just follows it.
            bool plainFolder = step.path.empty() || hasPlainPieces(step.path);
            auto placeIndex = static_cast<uint32_t>(tables.places.size());
            tables.places.push_back({projectIndex, step.path, plainFolder});
            for (const auto &file : folder.files) {
                std::string_view name = zkc::utf8Bytes(file->name, tables.kept);
                AbsorbTables::FileEntry entry{file->id, placeIndex, name, std::string(), true};
                if (!projectPlain) {
                    entry.shortWay = false;
                } else if (!plainFolder || !isPlainPiece(name)) {
                    // Anything else the long way, which also says why it fails.
                    entry.shortWay = false;
                    entry.longPath =
                        cache.localPathForItem(project->pubId, zkc::String(appendedComponent(step.path, name)))
                            .stdString();
                }
                if (!entry.shortWay && entry.longPath.empty()) {
                    zkc::error(zkc::String("Failed to find the full path of the file: ") + file->pubId);
                    continue;
                }
                tables.fileIds.set(zkc::utf8Bytes(file->pubId, tables.kept),
                                   static_cast<uint32_t>(tables.files.size()));
                tables.files.push_back(std::move(entry));
            }
            for (auto it = folder.folders.rbegin(); it != folder.folders.rend(); ++it) {
                stack.push_back({it->get(), appendedComponent(step.path, zkc::utf8Bytes((*it)->name, tables.kept))});
            }
        }
    }
}

// Whether the projects kept from the old list hold every public id of a file
// and of a folder once, and none that the changed projects (old or new)
// hold: then the kept projects' files are exactly where they were, whoever
// else moves, and only the changed projects need comparing.
bool keptIdsApart(const std::vector<std::shared_ptr<Project>> &kept,
                  const std::vector<std::shared_ptr<Project>> &oldChanged,
                  const std::vector<std::shared_ptr<Project>> &newChanged)
{
    std::vector<std::shared_ptr<zkc::UTF8StringStorage>> converted;
    size_t fileCount = 0;
    size_t folderCount = 0;
    forEachFolder(kept, [&](const Folder &folder) {
        folderCount++;
        fileCount += folder.files.size();
    });
    IdTable files;
    IdTable folders;
    files.reserve(fileCount);
    folders.reserve(folderCount);
    bool apart = true;
    forEachFolder(kept, [&](const Folder &folder) {
        if (!apart) {
            return;
        }
        std::string_view folderId = zkc::utf8Bytes(folder.pubId, converted);
        if (folders.find(folderId)) {
            apart = false;
            return;
        }
        folders.set(folderId, 0);
        for (const auto &file : folder.files) {
            std::string_view fileId = zkc::utf8Bytes(file->pubId, converted);
            if (files.find(fileId)) {
                apart = false;
                return;
            }
            files.set(fileId, 0);
        }
    });
    for (const auto *changed : {&oldChanged, &newChanged}) {
        forEachFolder(*changed, [&](const Folder &folder) {
            if (!apart) {
                return;
            }
            if (folders.find(zkc::utf8Bytes(folder.pubId, converted))) {
                apart = false;
                return;
            }
            for (const auto &file : folder.files) {
                if (files.find(zkc::utf8Bytes(file->pubId, converted))) {
                    apart = false;
                    return;
                }
            }
        });
    }
    return apart;
}

} // namespace

// The public ids of a list's files and folders (a file's with "f" in
// front, a folder's with "d") and the record that holds each, for a list
// that holds every id once.
struct ProjectCache::IdOwners {
    std::vector<std::shared_ptr<Project>> list;
    std::unordered_map<std::string, const Project *> owners;

    // Calls function(key) for the key of every id of the project.
    template <typename Function>
    static void forEachKey(const std::shared_ptr<Project> &project, const Function &function)
    {
        std::vector<std::shared_ptr<zkc::UTF8StringStorage>> converted;
        std::string key;
        forEachFolder({project}, [&](const Folder &folder) {
            key.assign("d");
            key.append(zkc::utf8Bytes(folder.pubId, converted));
            function(key);
            for (const auto &file : folder.files) {
                key.assign("f");
                key.append(zkc::utf8Bytes(file->pubId, converted));
                function(key);
            }
            converted.clear();
        });
    }

    // Adds the project's ids; false when one was there already.
    bool add(const std::shared_ptr<Project> &project)
    {
        bool once = true;
        forEachKey(project, [&](const std::string &key) {
            if (once && !owners.emplace(key, project.get()).second) {
                once = false;
            }
        });
        return once;
    }

    void remove(const std::shared_ptr<Project> &project)
    {
        forEachKey(project, [&](const std::string &key) { owners.erase(key); });
    }

    // The table of the list, or none when the list holds an id twice.
    static std::shared_ptr<IdOwners> make(const std::vector<std::shared_ptr<Project>> &list)
    {
        auto table = std::make_shared<IdOwners>();
        table->list = list;
        for (const auto &project : list) {
            if (!table->add(project)) {
                return nullptr;
            }
        }
        return table;
    }
};

struct ProjectCache::AnswerProjects {
    std::vector<std::shared_ptr<Project>> list;
    // Whether each record of `list` is carried over from the cached list.
    std::vector<bool> carried;
    std::unordered_map<const Project *, zkc::JSONDigest> digests;
    std::unordered_map<const Project *, zkc::JSONDigest> textDigests;
};

namespace {

// The cached records by a digest; each is taken once at most, by either
// of the two tables.
class EarlierRecords {
public:
    EarlierRecords(const std::vector<std::shared_ptr<Project>> &list,
                   const std::unordered_map<const Project *, zkc::JSONDigest> &treeDigests,
                   const std::unordered_map<const Project *, zkc::JSONDigest> &textDigests)
    {
        byTree.reserve(list.size());
        byText.reserve(list.size());
        for (const auto &project : list) {
            if (auto found = treeDigests.find(project.get()); found != treeDigests.end()) {
                byTree.emplace(found->second, project);
            }
            if (auto found = textDigests.find(project.get()); found != textDigests.end()) {
                byText.emplace(found->second, project);
            }
        }
    }

    std::shared_ptr<Project> takeByTree(const zkc::JSONDigest &digest) { return take(byTree, digest); }
    std::shared_ptr<Project> takeByText(const zkc::JSONDigest &digest) { return take(byText, digest); }

private:
    using Table = std::unordered_multimap<zkc::JSONDigest, std::shared_ptr<Project>>;

    std::shared_ptr<Project> take(Table &table, const zkc::JSONDigest &digest)
    {
        auto [begin, end] = table.equal_range(digest);
        for (auto it = begin; it != end; ++it) {
            if (taken.insert(it->second.get()).second) {
                auto record = it->second;
                table.erase(it);
                return record;
            }
        }
        return nullptr;
    }

    Table byTree;
    Table byText;
    std::unordered_set<const Project *> taken;
};

} // namespace

ErrorPtr ProjectCache::_readAnswerProjects(const APIResponseData &data, AnswerProjects &answer)
{
    const auto &texts = data.projectTexts();
    const zkc::JSONArray *array = nullptr;
    if (texts.empty()) {
        auto [found, arrayError] = data.projectArray();
        if (arrayError) {
            return arrayError;
        }
        array = found;
    }
    size_t count = array ? array->array.size() : texts.size();
    EarlierRecords earlier(projectList, answerDigests, answerTextDigests);
    answer.list.reserve(count);
    answer.carried.reserve(count);
    auto carry = [&](const std::shared_ptr<Project> &record) {
        answer.list.push_back(record);
        answer.carried.push_back(true);
    };
    for (size_t index = 0; index < count; index++) {
        zkc::JSONDigest textDigest;
        if (array == nullptr) {
            // The same text reads as the same tree, so as the same record.
            textDigest = data.projectTextDigest(index);
            if (auto record = earlier.takeByText(textDigest)) {
                if (auto found = answerDigests.find(record.get()); found != answerDigests.end()) {
                    answer.digests.emplace(record.get(), found->second);
                }
                answer.textDigests.emplace(record.get(), textDigest);
                carry(record);
                continue;
            }
        }
        auto element = array ? array->array[index] : data.projectElement(index);
        zkc::JSONDigest digest;
        bool digested = zkc::jsonDigest(element.get(), digest);
        std::shared_ptr<Project> record;
        if (digested) {
            // The same JSON, whatever its text, reads as the same record.
            record = earlier.takeByTree(digest);
        }
        if (!record) {
            record = std::make_shared<Project>();
            if (auto readError = record->initWithJSONRepresentation(element)) {
                return zkc::makeError(zkc::String("Failed to retrieve a valid project object from its data: ") +
                                      readError->message);
            }
            answer.list.push_back(record);
            answer.carried.push_back(false);
        } else {
            carry(record);
        }
        if (digested) {
            answer.digests.emplace(record.get(), digest);
        }
        if (array == nullptr) {
            answer.textDigests.emplace(record.get(), textDigest);
        } else if (auto found = answerTextDigests.find(record.get()); found != answerTextDigests.end()) {
            // A record kept by its meaning still reads from its last text.
            answer.textDigests.emplace(record.get(), found->second);
        }
    }
    return nullptr;
}

ErrorPtr ProjectCache::absorbResponseData(const std::shared_ptr<APIResponseData> &data)
{
    if (_requestInFlight() && !_absorbingChangeAnswer()) {
        // The list may already hold the change on its way while the queue
        // still holds it too; that change's own answer brings the list.
        zkc::debug("A list answered while a change is on its way is left to that change's answer.");
        return nullptr;
    }
    AnswerProjects answer;
    if (auto listError = _readAnswerProjects(*data, answer)) {
        return zkc::makeError(zkc::String("No projects in response data: ") + listError->message);
    }
    if (auto updateError = _updateFromServer(answer)) {
        return zkc::makeError(zkc::String("Failed to update project cache from server data: ") + updateError->message);
    }
    if (!_requestInFlight()) {
        _adoptCreationsAlreadyMade();
    }
    // The records themselves: a record in the list is never changed, so
    // the listeners read what a copy would hold.
    SyncContentManager::FileList files;
    for (const auto &project : projectList) {
        auto projectFiles = project->syncFiles();
        files.insert(files.end(), std::make_move_iterator(projectFiles.begin()),
                     std::make_move_iterator(projectFiles.end()));
    }
    fileList->notifyObservers(files);
    return nullptr;
}

void ProjectCache::_adoptCreationsAlreadyMade()
{
    while (true) {
        auto list = mutationQueue->mutations();
        if (list.empty()) {
            return;
        }
        auto first = list.front();
        if (first->verb != Mutation::create || (first->objectType != "folder" && first->objectType != "file")) {
            return;
        }
        std::shared_ptr<Project> project;
        for (const auto &candidate : projectList) {
            if (candidate->pubId == first->stringParameter(parameter::projectPubId)) {
                project = candidate;
            }
        }
        if (!project) {
            return;
        }
        // Known as the service knows a resent creation: a folder by its
        // parent and name, a file by its number.
        zkc::String firmId;
        if (first->objectType == "folder") {
            auto [folder, error] = project->folderAtPath(first->stringParameter(parameter::absPath));
            if (folder && !error && folder != project->rootFolder) {
                firmId = folder->pubId;
            }
        } else {
            auto number = first->requestParameters.find(parameter::originalId);
            if (number != first->requestParameters.end()) {
                ErrorPtr ignored;
                auto original = static_cast<int64_t>(zkc::jsonNumberValue(number->second, ignored));
                for (const auto &file : project->allFiles()) {
                    if (original > 0 && file->originalId == original) {
                        firmId = file->pubId;
                    }
                }
            }
        }
        if (firmId.isEmpty() || Mutation::isOfflineId(firmId)) {
            return;
        }
        auto echo = Mutation::make(first->endpoint, Mutation::create, first->objectType, firmId, first->parentType,
                                   first->parentPubId);
        if (auto resolveError = mutationQueue->resolve(first, echo)) {
            zkc::error(zkc::String("Failed to take a creation the service already made as answered: ") +
                       resolveError->message);
            return;
        }
        zkc::debug(zkc::String("The service already made ") + first->logDescription());
        hookAfterMutation();
        if (auto postError = resolveMutationResponse(first)) {
            zkc::error(zkc::String("Failed to handle post-resolution of marked mutation: ") + postError->message);
        }
    }
}

ErrorPtr ProjectCache::_updateFromServer(AnswerProjects &answer)
{
    hookAfterMutation();
    const auto &newProjects = answer.list;
    // Projects carried over are the same records in both lists: where their
    // ids are apart from the rest, only the others can hold moves and
    // deletions.
    std::vector<std::shared_ptr<Project>> kept;
    std::vector<std::shared_ptr<Project>> newChanged;
    std::unordered_set<const Project *> carried;
    for (size_t i = 0; i < newProjects.size(); i++) {
        if (answer.carried[i]) {
            kept.push_back(newProjects[i]);
            carried.insert(newProjects[i].get());
        } else {
            newChanged.push_back(newProjects[i]);
        }
    }
    std::vector<std::shared_ptr<Project>> oldChanged;
    for (const auto &project : projectList) {
        if (!carried.count(project.get())) {
            oldChanged.push_back(project);
        }
    }
    // The answer's records become the cache's list.
    auto adoptAnswer = [&] {
        if (idOwners && idOwners->list == projectList) {
            // The table follows the list: the changed projects' ids out, the
            // new ones in, unless an id would then be held twice.
            for (const auto &project : oldChanged) {
                idOwners->remove(project);
            }
            bool once = true;
            for (const auto &project : newChanged) {
                once = once && idOwners->add(project);
            }
            if (once) {
                idOwners->list = newProjects;
            } else {
                idOwners.reset();
            }
        }
        projectList = newProjects;
        answerDigests.swap(answer.digests);
        answerTextDigests.swap(answer.textDigests);
        _subscribeProjectNotifications(projectList);
    };
    if (newChanged.empty() && oldChanged.empty() && newProjects == projectList) {
        // The same records in the same order: every file stays where it was.
        adoptAnswer();
        return nullptr;
    }
    // Whether the kept projects hold every id once and none of the changed
    // ones: from the table of the cached list (every id once, so the old
    // changed projects' ids are theirs alone), only the new changed
    // projects' ids are looked up; without it, every kept id is counted.
    if (!idOwners || idOwners->list != projectList) {
        idOwners = IdOwners::make(projectList);
    }
    bool onlyChanged = false;
    if (!kept.empty() && idOwners) {
        std::unordered_set<const Project *> replaced;
        for (const auto &project : oldChanged) {
            replaced.insert(project.get());
        }
        onlyChanged = true;
        for (const auto &project : newChanged) {
            IdOwners::forEachKey(project, [&](const std::string &key) {
                auto found = idOwners->owners.find(key);
                if (found != idOwners->owners.end() && !replaced.count(found->second)) {
                    onlyChanged = false;
                }
            });
        }
    } else if (!kept.empty()) {
        onlyChanged = keptIdsApart(kept, oldChanged, newChanged);
    }
    AbsorbTables newTables;
    AbsorbTables oldTables;
    tabulateProjects(*this, onlyChanged ? newChanged : newProjects, newTables);
    tabulateProjects(*this, onlyChanged ? oldChanged : projectList, oldTables);

    // Deletions go out in the order of the files' public ids, moves in the order of
    // their old paths, as the text order of zkc::String gives them.
    std::map<zkc::String, int64_t> deletedFiles;
    std::map<zkc::String, SyncContentManager::PathChange> moved;
    oldTables.fileIds.forEach([&](std::string_view pubId, uint32_t index) {
        const auto &entry = oldTables.files[index];
        const uint32_t *found = newTables.fileIds.find(pubId);
        if (!found) {
            deletedFiles.emplace(zkc::String(pubId.data(), pubId.size()), entry.id);
            return;
        }
        const auto &newEntry = newTables.files[*found];
        if (newEntry.id == entry.id && !sameLocalPath(oldTables, entry, newTables, newEntry)) {
            zkc::String oldPath(oldTables.localPath(entry));
            moved[oldPath] =
                SyncContentManager::PathChange{entry.id, oldPath, zkc::String(newTables.localPath(newEntry))};
        }
    });
    std::vector<int64_t> deleted;
    for (const auto &[pubId, id] : deletedFiles) {
        deleted.push_back(id);
    }
    std::map<zkc::String, Folder *> deletedFolders;
    oldTables.folderIds.forEach([&](std::string_view pubId, uint32_t index) {
        if (!newTables.folderIds.find(pubId)) {
            deletedFolders.emplace(zkc::String(pubId.data(), pubId.size()), oldTables.folderList[index]);
        }
    });
    for (const auto &[pubId, folder] : deletedFolders) {
        for (const auto &[path, file] : folder->filesByPath()) {
            deleted.push_back(file->id);
        }
    }
    std::vector<SyncContentManager::PathChange> changes;
    for (const auto &[oldPath, change] : moved) {
        changes.push_back(change);
    }
    if (!changes.empty()) {
        if (auto pathError = syncContent->updateOpenDocumentPaths(changes)) {
            return zkc::makeError(zkc::String("File is open in the editor and its new path could not be updated: ") +
                                  pathError->message);
        }
    }
    if (!deleted.empty()) {
        if (auto deleteError = syncContent->handleRemotelyDeletedFiles(deleted)) {
            return zkc::makeError(zkc::String("Failed to handle remotely deleted files that may be open in editor: ") +
                                  deleteError->message);
        }
    }
    adoptAnswer();
    // The base saves the index once the answer is absorbed.
    return nullptr;
}

ErrorPtr ProjectCache::resolveMutationResponse(const std::shared_ptr<Mutation> &mutation)
{
    if (!mutation || mutation->verb != Mutation::create || mutation->objectType != "file") {
        return nullptr;
    }
    std::shared_ptr<Project> project;
    for (const auto &candidate : _projects()) {
        if (mutation->parentType == "project" && candidate->pubId == mutation->parentPubId) {
            project = candidate;
            break;
        }
        if (mutation->parentType == "folder") {
            for (const auto &folder : candidate->allFolders()) {
                if (folder->pubId == mutation->parentPubId) {
                    project = candidate;
                    break;
                }
            }
            if (project) {
                break;
            }
        }
    }
    if (!project) {
        return zkc::makeError(zkc::String("Parent not found when resolving mutation for ") + mutation->objectPubId);
    }
    auto [file, fileError] = project->fileWithPubId(mutation->objectPubId);
    if (fileError || !file) {
        return nullptr;
    }
    auto parameters = mutation->requestParameters;
    auto [filePath, pathError] = project->pathOfFileWithPubId(file->pubId);
    if (pathError) {
        return zkc::makeError(
            zkc::String("Failed to find the full path of the file in the updated project in the index after mutating "
                        "the file ") +
            mutation->objectPubId);
    }
    auto hash = parameters.find(parameter::assetHash);
    if (hash != parameters.end()) {
        ErrorPtr ignored;
        if (!zkc::jsonStringValue(hash->second, ignored).isEmpty()) {
            return nullptr;
        }
    }
    auto absPathValue = parameters.find(parameter::absPath);
    if (absPathValue == parameters.end()) {
        return zkc::makeError("Parameter 'abs_path' not found in the new file mutation.");
    }
    ErrorPtr readError;
    zkc::String absPath = zkc::jsonStringValue(absPathValue->second, readError);
    if (readError) {
        return zkc::makeError(zkc::String("Error reading mutation parameters (file/abs_path): ") + readError->message);
    }
    auto originalValue = parameters.find(parameter::originalId);
    if (originalValue == parameters.end()) {
        return zkc::makeError("Parameter 'original_id' not found in the new file mutation.");
    }
    double original = zkc::jsonNumberValue(originalValue->second, readError);
    if (readError) {
        return zkc::makeError(zkc::String("Error reading mutation parameters (file/original_id): ") +
                              readError->message);
    }
    int64_t originalId = static_cast<int64_t>(original);
    zkc::String newLocal = localPathForItem(project->pubId, filePath);
    if (newLocal.isEmpty()) {
        return zkc::makeError(zkc::String("The confirmed file has no local path: ") + mutation->objectPubId);
    }
    if (file->name != absPath.lastPathComponent()) {
        zkc::String oldLocal = localPathForItem(project->pubId, absPath);
        if (!oldLocal.isEmpty()) {
            std::vector<SyncContentManager::PathChange> change{{file->id, oldLocal, newLocal}};
            if (auto changeError = syncContent->updateOpenDocumentPaths(change)) {
                return zkc::makeError(
                    zkc::String("File is open in the editor and its conflicted path could not be updated: ") +
                    changeError->message);
            }
        }
    }
    return syncContent->offlineFileDidGainFirmId(project->pubId, originalId, file->id, file->accessKey, filePath);
}

void ProjectCache::handleProjectCreateAnswer(const ErrorPtr &error, const std::shared_ptr<Mutation> &mutation)
{
    if (error) {
        zkc::error(zkc::String("Project create response error: ") + error->message);
    }
    if (!mutation || mutation->verb != Mutation::create || mutation->objectType != "project") {
        return;
    }
    {
        // A creation still queued (no echo yet) is completed by a later answer.
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto &queued : mutationQueue->mutations()) {
            if (queued == mutation) {
                return;
            }
        }
    }
    std::shared_ptr<ProjectCreateRequest> request;
    {
        std::lock_guard<std::mutex> lock(pendingCreatesMutex);
        auto found = pendingProjectCreates.find(mutation->offlineId);
        if (found != pendingProjectCreates.end()) {
            request = found->second;
            pendingProjectCreates.erase(found);
        }
    }
    if (!request) {
        zkc::error(zkc::String("Failed to find outstanding project create request for ") + mutation->offlineId);
        return;
    }
    if (request->completion) {
        request->completion(error ? zkc::String() : mutation->objectPubId, error);
    }
}

size_t ProjectCache::pendingProjectCreateCount()
{
    std::lock_guard<std::mutex> lock(pendingCreatesMutex);
    return pendingProjectCreates.size();
}

} // namespace qdw
