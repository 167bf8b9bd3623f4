#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "CloudTestSupport.h"
#include "cloud/MutationQueue.h"

using namespace qdw;
using namespace qdw::testing;

namespace {

// An offline session against a plain model keyed by path: every change is
// made from the effective tree (as the project cache makes it), queued, and
// the effective tree must show exactly the model. Then the queue is resolved
// from the front by a simulated service that applies each change by firm ids
// and paths and echoes it; the effective tree must not change at any step.
class OfflineSession {
public:
    explicit OfflineSession(unsigned seed) : random(seed)
    {
        for (const char *pubId : {"P", "Q"}) {
            auto root = makeFolder(std::string("root-") + pubId, "", ++numericIds);
            auto project = makeProject(pubId, root);
            auto existing = makeFolder(firmId(), "a", ++numericIds);
            existing->files.push_back(makeFile(firmId(), "x.tex", ++numericIds));
            root->folders.push_back(existing);
            service.push_back(project);
            model[pubId] = {"a/", "a/x.tex"};
        }
    }

    // One random change; false when the drawn change was not possible.
    bool change()
    {
        auto effective = queue.applyToProjects(service);
        size_t projectIndex = random() % effective.size();
        auto project = effective[projectIndex];
        auto &paths = model[project->pubId.stdString()];
        std::vector<std::pair<std::string, std::shared_ptr<Folder>>> folders{{"", project->rootFolder}};
        std::vector<std::pair<std::string, std::shared_ptr<File>>> files;
        collect(project->rootFolder, "", folders, files);

        static const char *const folderNames[] = {"a", "b", "c"};
        static const char *const fileNames[] = {"x.tex", "y.tex", "z.png"};
        std::shared_ptr<Mutation> mutation;
        int kind = random() % 7;
        if (kind == 6) { // rename a file in place, as the cache's update does
            if (files.empty()) {
                return false;
            }
            auto file = files[random() % files.size()].second;
            return update(project, file, fileNames[random() % 3]);
        }
        if (kind == 0 || kind == 1) { // create a folder or a file
            auto &[parentPath, parent] = folders[random() % folders.size()];
            std::string name = kind == 0 ? folderNames[random() % 3] : fileNames[random() % 3];
            if (parent->canAddItemNamed(zkc::String(name)) != Folder::added ||
                idInUse(project, Mutation::makeOfflineId(project->pubId, parent->pubId, zkc::String(name)).first)) {
                return false;
            }
            std::string path = parentPath + name;
            mutation =
                kind == 0 ? Mutation::folderCreateMutation(project, parent, zkc::String(path)).first
                          : Mutation::fileCreateMutation(project, parent, EFileType::sync, zkc::String(path), "").first;
            paths.insert(kind == 0 ? path + "/" : path);
        } else if (kind == 2 || kind == 3) { // move or rename a folder or a file
            bool folderMove = kind == 2;
            if (folderMove ? folders.size() < 2 : files.empty()) {
                return false;
            }
            std::string oldPath;
            zkc::String oldName;
            std::shared_ptr<Folder> oldParent;
            std::shared_ptr<Folder> movedFolder;
            std::shared_ptr<File> movedFile;
            if (folderMove) {
                auto &[path, folder] = folders[1 + random() % (folders.size() - 1)];
                oldPath = path;
                movedFolder = folder;
                oldName = folder->name;
                oldParent = project->parentOfFolderWithPubId(folder->pubId).first;
            } else {
                auto &[path, file] = files[random() % files.size()];
                oldPath = path;
                movedFile = file;
                oldName = file->name;
                oldParent = project->parentOfFileWithPubId(file->pubId).first;
            }
            auto &[targetPath, target] = folders[random() % folders.size()];
            if (movedFolder && movedFolder->containsFolder(target.get())) {
                return false; // the cache refuses to move a folder into itself
            }
            std::string newName = folderMove ? folderNames[random() % 3] : fileNames[random() % 3];
            if (target.get() == oldParent.get()) {
                if (zkc::String(newName) != oldName && target->canAddItemNamed(zkc::String(newName)) != Folder::added) {
                    return false;
                }
            } else if (target->canAddItemNamed(oldName) != Folder::added ||
                       target->canAddItemNamed(zkc::String(newName)) != Folder::added) {
                return false;
            }
            zkc::String movedId = folderMove ? movedFolder->pubId : movedFile->pubId;
            if (Mutation::isOfflineId(movedId) &&
                idInUse(project, Mutation::makeOfflineId(project->pubId, target->pubId, zkc::String(newName)).first)) {
                return false;
            }
            mutation = folderMove ? Mutation::folderMoveMutation(movedFolder, target, zkc::String(newName)).first
                                  : Mutation::fileMoveMutation(movedFile, target, zkc::String(newName)).first;
            std::string newPath = targetPath + newName + (folderMove ? "/" : "");
            std::set<std::string> renamed;
            for (const auto &path : paths) {
                if (path.rfind(oldPath, 0) == 0) {
                    renamed.insert(newPath + path.substr(oldPath.size()));
                } else {
                    renamed.insert(path);
                }
            }
            paths = renamed;
        } else { // delete a folder or a file
            bool folderDelete = kind == 4;
            if (folderDelete ? folders.size() < 2 : files.empty()) {
                return false;
            }
            std::string oldPath;
            if (folderDelete) {
                auto &[path, folder] = folders[1 + random() % (folders.size() - 1)];
                oldPath = path;
                mutation = Mutation::folderDeleteMutation(folder).first;
            } else {
                auto &[path, file] = files[random() % files.size()];
                oldPath = path;
                mutation = Mutation::fileDeleteMutation(file).first;
            }
            for (auto it = paths.begin(); it != paths.end();) {
                it = it->rfind(oldPath, 0) == 0 ? paths.erase(it) : std::next(it);
            }
        }
        queue.add(mutation);
        return true;
    }

    // Creates a file by path in the effective tree of project `pubId`.
    bool createFile(const std::string &pubId, const std::string &path)
    {
        auto project = effectiveProject(pubId);
        zkc::String parentPath = zkc::String(path).stringByDeletingLastPathComponent();
        auto parent = parentPath.isEmpty() ? project->rootFolder : project->folderAtPath(parentPath).first;
        zkc::String name = zkc::String(path).lastPathComponent();
        if (!parent || parent->canAddItemNamed(name) != Folder::added) {
            return false;
        }
        queue.add(Mutation::fileCreateMutation(project, parent, EFileType::sync, zkc::String(path), "").first);
        model[pubId].insert(path);
        return true;
    }

    // Renames the file at `path` of project `pubId` in place.
    bool updateFile(const std::string &pubId, const std::string &path, const std::string &newName)
    {
        auto project = effectiveProject(pubId);
        auto file = project->fileAtPath(zkc::String(path)).first;
        return file && update(project, file, newName);
    }

    // The effective tree of every project as paths, against the model.
    void expectEffectiveTreeMatches(const std::string &when)
    {
        auto effective = queue.applyToProjects(service);
        ASSERT_EQ(effective.size(), 2u) << when;
        for (const auto &project : effective) {
            auto expected = model[project->pubId.stdString()];
            if (qdw::testing::paths(project) != std::vector<std::string>(expected.begin(), expected.end())) {
                std::string queued;
                for (const auto &m : queue.mutations()) {
                    queued += m->logDescription().stdString() + " " +
                              m->stringParameter(parameter::newName).stdString() + " " +
                              m->stringParameter(parameter::newParentFolderPubId).stdString() + "\n";
                }
                ADD_FAILURE() << when << " queue:\n" << queued;
            }
            EXPECT_EQ(qdw::testing::paths(project), std::vector<std::string>(expected.begin(), expected.end()))
                << when << " in " << project->pubId.stdString();
        }
    }

    // Sends the first queued mutation to the simulated service and resolves it.
    void resolveFirst(const std::string &when)
    {
        auto mutation = queue.mutations().front();
        std::shared_ptr<Mutation> echo = serve(mutation, when);
        ASSERT_TRUE(echo) << when << ": the service could not apply " << mutation->jsonString().stdString();
        ASSERT_EQ(queue.resolve(mutation, echo), nullptr) << when;
    }

    std::vector<std::shared_ptr<Project>> service;
    std::map<std::string, std::set<std::string>> model;
    MutationQueue queue;

private:
    std::shared_ptr<Project> effectiveProject(const std::string &pubId)
    {
        for (const auto &project : queue.applyToProjects(service)) {
            if (project->pubId.stdString() == pubId) {
                return project;
            }
        }
        return nullptr;
    }

    // An update renames the file where it lies (the name may stay).
    bool update(const std::shared_ptr<Project> &project, const std::shared_ptr<File> &file, const std::string &newName)
    {
        auto parent = project->parentOfFileWithPubId(file->pubId).first;
        if (!parent) {
            return false;
        }
        if (zkc::String(newName) != file->name) {
            if (parent->canAddItemNamed(zkc::String(newName)) != Folder::added ||
                (Mutation::isOfflineId(file->pubId) &&
                 idInUse(project,
                         Mutation::makeOfflineId(project->pubId, parent->pubId, zkc::String(newName)).first))) {
                return false;
            }
        }
        std::string folderPath;
        for (const auto &[path, folder] : allFolders(project)) {
            if (folder.get() == parent.get()) {
                folderPath = path;
            }
        }
        auto &paths = model[project->pubId.stdString()];
        paths.erase(folderPath + file->name.stdString());
        paths.insert(folderPath + newName);
        queue.add(Mutation::fileUpdateMutation(file, zkc::String(newName), "").first);
        return true;
    }

    static std::vector<std::pair<std::string, std::shared_ptr<Folder>>>
    allFolders(const std::shared_ptr<Project> &project)
    {
        std::vector<std::pair<std::string, std::shared_ptr<Folder>>> folders{{"", project->rootFolder}};
        std::vector<std::pair<std::string, std::shared_ptr<File>>> files;
        collect(project->rootFolder, "", folders, files);
        return folders;
    }

    // Offline ids are made of a project, a parent id and a name, so two live
    // items can come to share one: a folder renamed to the name another
    // offline folder had gives its new items the ids that folder's items
    // still carry. Such ids cannot be told apart; the session does not make
    // them.
    static bool idInUse(const std::shared_ptr<Project> &project, const zkc::String &id)
    {
        return project->folderWithPubId(id).first || project->fileWithPubId(id).first;
    }

    static void collect(const std::shared_ptr<Folder> &folder, const std::string &prefix,
                        std::vector<std::pair<std::string, std::shared_ptr<Folder>>> &folders,
                        std::vector<std::pair<std::string, std::shared_ptr<File>>> &files)
    {
        for (const auto &file : folder->files) {
            files.push_back({prefix + file->name.stdString(), file});
        }
        for (const auto &child : folder->folders) {
            std::string path = prefix + child->name.stdString() + "/";
            folders.push_back({path, child});
            collect(child, path, folders, files);
        }
    }

    std::string firmId() { return "S" + std::to_string(++firmIds); }

    std::shared_ptr<Project> serviceProject(const zkc::String &pubId)
    {
        for (const auto &project : service) {
            if (project->pubId == pubId) {
                return project;
            }
        }
        return nullptr;
    }

    // The service knows only firm ids and paths.
    std::shared_ptr<Mutation> serve(const std::shared_ptr<Mutation> &mutation, const std::string &when)
    {
        auto echo = Mutation::make(mutation->endpoint, mutation->verb, mutation->objectType, mutation->objectPubId,
                                   mutation->parentType, mutation->parentPubId);
        bool isFolder = mutation->objectType == "folder";
        if (mutation->verb == Mutation::create) {
            auto project = serviceProject(mutation->stringParameter(parameter::projectPubId));
            zkc::String path = mutation->stringParameter(parameter::absPath);
            zkc::String parentPath = path.stringByDeletingLastPathComponent();
            auto parent = project ? project->folderAtPath(parentPath).first : nullptr;
            if (!parent) {
                return nullptr;
            }
            // The offline id names the parent by its firm id once that exists.
            EXPECT_EQ(Mutation::offlineIdParentId(mutation->objectPubId).first.stdString(), parent->pubId.stdString())
                << when;
            echo->objectPubId = zkc::String(firmId());
            bool added =
                isFolder
                    ? parent->addFolder(makeFolder(echo->objectPubId.stdString(), path.lastPathComponent().stdString(),
                                                   ++numericIds)) == Folder::added
                    : parent->addFile(makeFile(echo->objectPubId.stdString(), path.lastPathComponent().stdString(),
                                               ++numericIds)) == Folder::added;
            return added ? echo : nullptr;
        }
        zkc::String id = mutation->stringParameter(parameter::pubId);
        for (const auto &project : service) {
            auto parent =
                isFolder ? project->parentOfFolderWithPubId(id).first : project->parentOfFileWithPubId(id).first;
            if (!parent) {
                continue;
            }
            std::shared_ptr<Folder> folder = isFolder ? project->folderWithPubId(id).first : nullptr;
            std::shared_ptr<File> file = isFolder ? nullptr : project->fileWithPubId(id).first;
            if (mutation->verb == Mutation::remove) {
                isFolder ? parent->removeFolder(folder) : parent->removeFile(file);
                return echo;
            }
            if (mutation->verb == Mutation::update) {
                zkc::String name = mutation->stringParameter(parameter::name);
                if (isFolder || name.isEmpty() ||
                    (name != file->name && parent->canAddItemNamed(name) != Folder::added)) {
                    return nullptr;
                }
                file->name = name;
                return echo;
            }
            zkc::String targetId = mutation->stringParameter(parameter::newParentFolderPubId);
            auto target = project->folderWithPubId(targetId).first;
            if (!target) {
                return nullptr;
            }
            zkc::String newName = mutation->stringParameter(parameter::newName);
            if (isFolder) {
                parent->removeFolder(folder);
                folder->name = newName;
                target->folders.push_back(folder);
            } else {
                parent->removeFile(file);
                file->name = newName;
                target->files.push_back(file);
            }
            echo->parentPubId = targetId;
            return echo;
        }
        return nullptr;
    }

    std::mt19937 random;
    int firmIds = 0;
    int64_t numericIds = 0;
};

// A file created offline, renamed in place and created again under its
// first name: both files stay, before and during resolution. The rename
// frees the first name's offline id as a move would.
TEST(CloudReplayInvariant, AFileRenamedInPlaceFreesItsFirstNameForANewFile)
{
    LogCapture log;
    OfflineSession session(1);
    ASSERT_TRUE(session.createFile("P", "y.tex"));
    ASSERT_TRUE(session.updateFile("P", "y.tex", "z.tex"));
    ASSERT_TRUE(session.createFile("P", "y.tex"));
    ASSERT_TRUE(session.updateFile("P", "y.tex", "w.tex")); // the second file, by its own id
    session.expectEffectiveTreeMatches("offline");
    EXPECT_EQ(session.model["P"], (std::set<std::string>{"a/", "a/x.tex", "w.tex", "z.tex"}));
    for (int step = 1; !session.queue.mutations().empty() && !::testing::Test::HasFailure(); ++step) {
        session.resolveFirst("resolution " + std::to_string(step));
        session.expectEffectiveTreeMatches("resolution " + std::to_string(step));
    }
    for (const auto &line : log.messages()) {
        EXPECT_EQ(line.find("still alive"), std::string::npos) << line;
    }
}

TEST(CloudReplayInvariant, OfflineSessionsResolveWithoutChangingWhatTheUserSees)
{
    LogCapture log;
    for (unsigned seed = 1; seed <= 500; ++seed) {
        OfflineSession session(seed);
        int made = 0;
        for (int attempt = 0; attempt < 200 && made < 25; ++attempt) {
            if (session.change()) {
                ++made;
                session.expectEffectiveTreeMatches("seed " + std::to_string(seed) + ", change " + std::to_string(made));
            }
        }
        for (int step = 1; !session.queue.mutations().empty(); ++step) {
            std::string when = "seed " + std::to_string(seed) + ", resolution " + std::to_string(step);
            session.resolveFirst(when);
            session.expectEffectiveTreeMatches(when);
            if (::testing::Test::HasFailure()) {
                for (const auto &line : log.messages()) {
                    ADD_FAILURE() << line;
                }
                return;
            }
        }
        if (::testing::Test::HasFailure()) {
            return;
        }
    }
}

} // namespace
