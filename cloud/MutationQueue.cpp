#include "cloud/MutationQueue.h"

#include <algorithm>
#include <map>

#include "cloud/TreeLookups.h"
#include "core/base/Log.h"

namespace qdw {

namespace {

zkc::String parentIdOf(const zkc::String &id)
{
    return Mutation::offlineIdParentId(id).first;
}

// Whether `ancestor` is the parent id of `id`, or its parent's, and so on.
bool hasAncestor(const zkc::String &id, const zkc::String &ancestor)
{
    for (zkc::String parent = parentIdOf(id); !parent.isEmpty(); parent = parentIdOf(parent)) {
        if (parent == ancestor) {
            return true;
        }
    }
    return false;
}

// The name an update or a move gives its object, or `current` when it gives
// none. A move carries it as "new_name"; an update made by the project cache
// carries the file's name as "name", and renaming a file that way renames its
// offline id as a move would: the name it leaves is free for a new item.
zkc::String newNameOf(const Mutation &mutation, const zkc::String &current)
{
    bool present = false;
    zkc::String name = mutation.stringParameter(parameter::newName, &present);
    if (present) {
        return name;
    }
    if (mutation.verb == Mutation::update && mutation.objectType != "project") {
        name = mutation.stringParameter(parameter::name, &present);
        if (present && !name.isEmpty()) {
            return name.lastPathComponent();
        }
    }
    return current;
}

// The offline id an object known as `current` carries after `mutation` acts
// on it directly.
zkc::String offlineIdAfter(const Mutation &mutation, const zkc::String &current)
{
    zkc::String newName = newNameOf(mutation, Mutation::offlineIdName(current).first);
    bool present = false;
    if (mutation.verb == Mutation::move) {
        zkc::String newParent = mutation.stringParameter(parameter::newParentFolderPubId, &present);
        if (!present) {
            newParent = parentIdOf(current);
        }
        auto [next, error] = Mutation::makeOfflineId(Mutation::offlineIdProjectId(current).first, newParent, newName);
        return error ? current : next;
    }
    if (mutation.verb == Mutation::update) {
        zkc::String name = Mutation::offlineIdName(current).first;
        return current.stringByRemovingSuffix(kOfflineIdSeparator + name) + kOfflineIdSeparator + newName;
    }
    return current;
}

std::shared_ptr<Project> lastProjectWithPubId(const std::vector<std::shared_ptr<Project>> &projects,
                                              const zkc::String &pubId)
{
    std::shared_ptr<Project> found;
    for (const auto &project : projects) {
        if (project->pubId == pubId) {
            found = project;
        }
    }
    return found;
}

// Whether the project named by an offline id still holds a folder or file of
// that id.
bool offlineItemExists(const std::vector<std::shared_ptr<Project>> &projects, const std::shared_ptr<Mutation> &mutation,
                       const zkc::String &id)
{
    auto project = lastProjectWithPubId(projects, Mutation::offlineIdProjectId(id).first);
    if (!project) {
        return false;
    }
    if (mutation->objectType == "file") {
        return static_cast<bool>(project->fileWithPubId(id).first);
    }
    return static_cast<bool>(project->folderWithPubId(id).first);
}

std::pair<MutationObjects, ErrorPtr> extractObjects(const std::vector<std::shared_ptr<Project>> &projects,
                                                    const std::shared_ptr<Mutation> &mutation, TreeLookups &lookups);

zkc::String text(const std::shared_ptr<Mutation> &mutation)
{
    return mutation->jsonString();
}

ErrorPtr applyDeleteOrUpdate(MutationObjects &objects)
{
    const auto &mutation = objects.mutation;
    if (objects.folder) {
        if (mutation->applyToFolder(objects.folder) == Mutation::deleted) {
            if (!objects.parent) {
                zkc::error(zkc::String("Failed to find a parent folder for a delete folder mutation: ") +
                           text(mutation));
            } else if (auto result = objects.parent->removeFolder(objects.folder); result != Folder::removed) {
                zkc::error(zkc::String("Failed to remove a deleted folder from its parent folder (error ") +
                           zkc::String(static_cast<int>(result)) + "): " + objects.folder->jsonString());
            }
        }
    } else if (objects.file) {
        if (mutation->applyToFile(objects.file) == Mutation::deleted) {
            if (!objects.parent) {
                zkc::error(zkc::String("Failed to find a parent folder for a delete file mutation (): ") +
                           text(mutation));
            } else if (auto result = objects.parent->removeFile(objects.file); result != Folder::removed) {
                zkc::error(zkc::String("Failed to remove a deleted file from its parent folder (error ") +
                           zkc::String(static_cast<int>(result)) + "): " + objects.file->jsonString());
            }
        }
    } else if (objects.project) {
        if (mutation->applyToProject(objects.project) == Mutation::deleted) {
            objects.deletedProjectId = objects.project->pubId;
        }
    }
    return nullptr;
}

ErrorPtr applyCreate(MutationObjects &objects)
{
    const auto &mutation = objects.mutation;
    if (!objects.parent) {
        zkc::error(zkc::String("Failed to find a parent folder for a create child mutation: ") + text(mutation));
        return nullptr;
    }
    if (mutation->objectType == "folder") {
        auto made = mutation->newFolder(objects.project, objects.parent);
        if (made.result != Mutation::created) {
            return nullptr;
        }
        if (made.error) {
            zkc::error(zkc::String("Failed to create a folder from a mutation (") + made.error->message +
                       "): " + text(mutation));
        } else if (auto result = objects.parent->addFolder(made.folder); result != Folder::added) {
            zkc::error(zkc::String("Failed to add new folder ") + made.folder->pubId + " to its parent folder " +
                       objects.parent->pubId + " (error " + zkc::String(static_cast<int>(result)) +
                       ") while processing: " + text(mutation));
        }
    } else if (mutation->objectType == "file") {
        auto made = mutation->newFile(objects.project, objects.parent);
        if (made.result != Mutation::created) {
            return nullptr;
        }
        if (made.error) {
            zkc::error(zkc::String("Failed to create a file from a mutation (") + made.error->message +
                       "): " + text(mutation));
        } else if (auto result = objects.parent->addFile(made.file); result != Folder::added) {
            zkc::error(zkc::String("Failed to add new file ") + made.file->pubId + " to its parent folder " +
                       objects.parent->pubId + " (error " + zkc::String(static_cast<int>(result)) +
                       ") while processing: " + text(mutation));
        }
    }
    return nullptr;
}

ErrorPtr applyMove(MutationObjects &objects, const MutationQueue::Resolutions &resolutions)
{
    const auto &mutation = objects.mutation;
    std::shared_ptr<Folder> newParent;
    auto found = mutation->requestParameters.find(parameter::newParentFolderPubId);
    if (found == mutation->requestParameters.end()) {
        zkc::error(zkc::String("Failed to find new parent id in request parameters of mutation: ") + text(mutation));
    } else {
        ErrorPtr readError;
        zkc::String parentId = zkc::jsonStringValue(found->second, readError);
        if (readError) {
            zkc::error(zkc::String("Failed to extract new parent id from request parameters of mutation (error ") +
                       readError->message + "): " + text(mutation));
        } else if (objects.project) {
            auto [folder, lookupError] = objects.project->folderWithPubId(parentId);
            if (lookupError) {
                zkc::error(zkc::String("Error finding new parent folder with id ") + parentId + " ('" +
                           lookupError->message + "') for move mutation: " + text(mutation));
            }
            newParent = folder;
        }
    }
    if (!newParent) {
        return zkc::makeError(zkc::String("No new parent folder found for a move mutation: ") + text(mutation));
    }
    zkc::String newName = mutation->stringParameter(parameter::newName);

    if (mutation->objectType == "folder") {
        auto folder = objects.folder;
        if (!folder) {
            zkc::error(zkc::String("No folder found for a move mutation: ") + text(mutation));
            return nullptr;
        }
        // A folder cannot go into itself or below itself: the subtree would
        // leave the project and hold itself.
        if (folder->containsFolder(newParent.get())) {
            return zkc::makeError(zkc::String("Cannot move folder ") + folder->pubId +
                                  " into itself or one of its subfolders while processing: " + text(mutation));
        }
        auto [previous, previousError] = objects.project->parentOfFolderWithPubId(folder->pubId);
        if (previousError) {
            zkc::error(zkc::String("Error finding original parent folder (") + previousError->message +
                       ") for move mutation: " + text(mutation));
        }
        if (!previous) {
            // The root folder, or a folder outside the tree: nothing moves.
            zkc::error(zkc::String("No original parent folder found for a move mutation: ") + text(mutation));
            return nullptr;
        }
        if (previous->pubId != newParent->pubId) {
            if (auto result = newParent->addFolder(folder); result != Folder::added) {
                return zkc::makeError(zkc::String("Failed to add moved folder ") + folder->name +
                                      " to its parent folder " + newParent->name + " (" + folder->pubId + " , error " +
                                      zkc::String(static_cast<int>(result)) + ") while processing " + text(mutation));
            }
            if (auto result = previous->removeFolder(folder); result != Folder::removed) {
                return zkc::makeError(zkc::String("Failed to remove deleted folder ") + folder->pubId +
                                      " from its original parent folder (error " +
                                      zkc::String(static_cast<int>(result)) + ") while processing: " + text(mutation));
            }
        }
        if (!newName.isEmpty()) {
            folder->name = newName;
        }
        if (auto resolved = resolutions.find(folder->pubId); resolved != resolutions.end()) {
            folder->pubId = resolved->second;
        }
        return nullptr;
    }

    if (mutation->objectType == "file") {
        auto file = objects.file;
        if (!file) {
            zkc::error(zkc::String("No file found for a move mutation: ") + text(mutation));
            return nullptr;
        }
        auto [previous, previousError] = objects.project->parentOfFileWithPubId(file->pubId);
        if (previousError || !previous) {
            return zkc::makeError(zkc::String("Error finding original parent folder (") +
                                  (previousError ? previousError->message : zkc::String()) +
                                  ") for move mutation: " + text(mutation));
        }
        if (previous->pubId != newParent->pubId) {
            if (auto result = newParent->addFile(file); result != Folder::added) {
                return zkc::makeError(zkc::String("Failed to add moved file ") + file->name + " to its parent folder " +
                                      newParent->name + " (" + file->pubId + " , error " +
                                      zkc::String(static_cast<int>(result)) + ") while processing " + text(mutation));
            }
            if (auto result = previous->removeFile(file); result != Folder::removed) {
                return zkc::makeError(zkc::String("Failed to remove deleted file ") + file->pubId +
                                      " from its original parent folder (error " +
                                      zkc::String(static_cast<int>(result)) + ") while processing: " + text(mutation));
            }
        }
        if (!newName.isEmpty()) {
            file->name = newName;
        }
        if (auto resolved = resolutions.find(file->pubId); resolved != resolutions.end()) {
            file->pubId = resolved->second;
        }
    }
    return nullptr;
}

} // namespace

std::shared_ptr<zkc::JSONObject> MutationQueue::serialise()
{
    auto array = std::make_shared<zkc::JSONArray>();
    for (const auto &mutation : list) {
        array->array.push_back(mutation->serialise());
    }
    return array;
}

ErrorPtr MutationQueue::initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json)
{
    if (!json || json->type() != zkc::JSONTypeArray) {
        return zkc::makeError(zkc::String("Mutations data is of bad type: ") +
                              zkc::String(json ? json->type() : static_cast<int>(zkc::JSONTypeNull)));
    }
    list.clear();
    auto *array = dynamic_cast<zkc::JSONArray *>(json.get());
    if (!array) {
        return zkc::makeError("Failed to parse mutations data");
    }
    for (const auto &element : array->array) {
        auto mutation = std::make_shared<Mutation>();
        if (auto readError = mutation->initWithJSONRepresentation(element)) {
            return zkc::makeError(zkc::String("Failed to retrieve a valid mutation object from its data: ") +
                                  readError->message);
        }
        list.push_back(mutation);
    }
    return nullptr;
}

void MutationQueue::add(const std::shared_ptr<Mutation> &mutation)
{
    if (mutation) {
        list.push_back(mutation);
    }
}

ErrorPtr MutationQueue::resolve(const std::shared_ptr<Mutation> &mutation,
                                const std::shared_ptr<Mutation> &responseMutation)
{
    if (list.empty()) {
        zkc::error(zkc::String("ERROR: Excess mutation asked to be resolved when no outstanding mutations exist in the "
                               "queue: ") +
                   (mutation ? mutation->jsonString() : zkc::String()));
        return zkc::makeError("All mutations have already been synced.");
    }
    if (!mutation) {
        return zkc::makeError("Cannot resolve a nil mutation.");
    }
    auto found = std::find(list.begin(), list.end(), mutation);
    if (found == list.end()) {
        zkc::error(zkc::String("ERROR: Mutation asked to be resolved that does not exist in the queue: ") +
                   mutation->jsonString());
        return zkc::makeError("Cannot resolve a mutation that does not exist in the mutation queue.");
    }
    if (found != list.begin()) {
        return zkc::makeError("Cannot resolve against a mutation other than the first one in the queue.");
    }
    if (responseMutation) {
        if (mutation->verb == Mutation::create && !mutation->objectPubId.isEmpty()) {
            if (auto updateError = updateOfflineIds(mutation->objectPubId, responseMutation->objectPubId)) {
                return zkc::makeError("Failed to update offline IDs to carry new name", updateError);
            }
        }
        if (auto absorbError = mutation->absorbResponseMutation(responseMutation)) {
            return zkc::makeError("Response mutation could not be absorbed into dispatched mutation", absorbError);
        }
    }
    list.erase(list.begin());
    return nullptr;
}

bool MutationQueue::OfflineIdUse::names(const zkc::String &value) const
{
    if (value.isEmpty()) {
        return false;
    }
    for (const auto &item : items) {
        if (value == item.first || hasAncestor(value, item.first)) {
            return true;
        }
    }
    return false;
}

zkc::String MutationQueue::OfflineIdUse::firmForm(const zkc::String &value) const
{
    // The innermost item the id names decides: the item's own id, or the id
    // of an item inside it, takes the item's firm form at that place.
    const std::pair<zkc::String, zkc::String> *best = nullptr;
    for (const auto &item : items) {
        if ((value == item.first || hasAncestor(value, item.first)) &&
            (!best || item.first.length() > best->first.length())) {
            best = &item;
        }
    }
    return best ? Mutation::offlineIdByReplacing(value, best->first, best->second) : value;
}

namespace {

// The object created offline and the items made inside it or moved into it,
// as the queued mutations change them. Items keep the ids of their time when
// a folder above them is later renamed or moved, so later mutations name them
// through ids the object itself no longer has; each item therefore keeps the
// id of its parent at the time its own id was made, and with it its firm form.
class OfflineTree {
public:
    OfflineTree(const zkc::String &id, const zkc::String &firmId) : firm(firmId)
    {
        nodes.push_back({id, -1, {}, {}, true});
    }

    const zkc::String &objectId() const { return nodes[0].id; }
    bool objectAlive() const { return nodes[0].live; }

    // The current id and the firm form of every item that still exists.
    std::vector<std::pair<zkc::String, zkc::String>> liveItems() const
    {
        std::vector<std::pair<zkc::String, zkc::String>> items;
        for (size_t index = 0; index < nodes.size(); ++index) {
            if (nodes[index].live) {
                items.push_back({nodes[index].id, firmOf(static_cast<int>(index))});
            }
        }
        return items;
    }

    bool anyAlive() const
    {
        return std::any_of(nodes.begin(), nodes.end(), [](const Node &node) { return node.live; });
    }

    // Folders outside the tree that a mutation moved or renamed: the id an
    // item's id names a folder by is the folder's id of that time, and the
    // folder now lies elsewhere (under another id when it was created
    // offline). Called for every mutation, in order.
    void followRelocation(const Mutation &mutation)
    {
        if (mutation.verb != Mutation::move || mutation.objectPubId.isEmpty() || find(mutation.objectPubId) >= 0) {
            return;
        }
        bool present = false;
        zkc::String newParent = mutation.stringParameter(parameter::newParentFolderPubId, &present);
        const zkc::String current = mutation.objectPubId;
        zkc::String next = Mutation::isOfflineId(current) ? offlineIdAfter(mutation, current) : current;
        relocated[current] = {next, present ? newParent : parentIdOf(current)};
    }

    // An item whose id lies below a deleted folder went with it, whether
    // or not that folder is part of the tree.
    void followDeletion(const Mutation &mutation)
    {
        if (mutation.verb != Mutation::remove || mutation.objectPubId.isEmpty()) {
            return;
        }
        // Within the tree the parent links tell; at its top, the ids do, as
        // long as the folders they name have not moved away from the deleted
        // one since.
        for (size_t top = 0; top < nodes.size(); ++top) {
            if (nodes[top].live && nodes[top].parent < 0 && hasAncestor(nodes[top].id, mutation.objectPubId) &&
                liesBelow(nodes[top].id, mutation.objectPubId)) {
                for (size_t index = 0; index < nodes.size(); ++index) {
                    if (isWithin(static_cast<int>(index), static_cast<int>(top))) {
                        nodes[index].live = false;
                    }
                }
            }
        }
    }

    // Follows what the mutation does to the items of the tree.
    void follow(const Mutation &mutation)
    {
        int target = find(mutation.objectPubId);
        switch (mutation.verb) {
        case Mutation::create:
            if (target < 0) { // the object's own creation is already its first node
                Node node{mutation.objectPubId, -1, {}, {}, true};
                place(node, find(Mutation::offlineIdParentId(mutation.objectPubId).first));
                nodes.push_back(node);
            }
            break;
        case Mutation::remove:
            if (target >= 0) {
                for (size_t index = 0; index < nodes.size(); ++index) {
                    if (isWithin(static_cast<int>(index), target)) {
                        nodes[index].live = false;
                    }
                }
            }
            break;
        case Mutation::move: {
            int parent = find(mutation.stringParameter(parameter::newParentFolderPubId));
            zkc::String current = target >= 0 ? nodes[target].id : mutation.objectPubId;
            zkc::String next = offlineIdAfter(mutation, current);
            if (target >= 0) {
                nodes[target].id = next;
                if (target > 0) {
                    place(nodes[target], parent);
                }
                nodes[target].parent = parent;
            } else if (parent >= 0 && next != current) {
                Node node{next, -1, {}, {}, true}; // an item made elsewhere, moved in
                place(node, parent);
                nodes.push_back(node);
            }
            break;
        }
        case Mutation::update:
            if (target >= 0) {
                nodes[target].id = offlineIdAfter(mutation, nodes[target].id);
            }
            break;
        }
    }

private:
    // Whether the folder `ancestor` holds the item known as `id`, following
    // the folders on the way up through their later moves and renames.
    bool liesBelow(const zkc::String &id, const zkc::String &ancestor) const
    {
        zkc::String folder = parentIdOf(id);
        for (size_t steps = 0; !folder.isEmpty() && steps <= relocated.size() + 64; ++steps) {
            zkc::String above = parentIdOf(folder);
            // The folder's later ids, and where its last move put it.
            for (size_t hops = 0; hops <= relocated.size(); ++hops) {
                if (folder == ancestor) {
                    return true;
                }
                auto moved = relocated.find(folder);
                if (moved == relocated.end()) {
                    break;
                }
                above = moved->second.second;
                if (moved->second.first == folder) {
                    break;
                }
                folder = moved->second.first;
            }
            if (folder == ancestor) {
                return true;
            }
            folder = above;
        }
        return false;
    }

    struct Node {
        zkc::String id;
        int parent;                 // -1: outside the tree
        zkc::String parentIdThen;   // the parent's id when this id was made
        zkc::String parentFirmThen; // and its firm form
        bool live;
    };

    void place(Node &node, int parent) const
    {
        node.parent = parent;
        node.parentIdThen = parent >= 0 ? nodes[parent].id : zkc::String();
        node.parentFirmThen = parent >= 0 ? firmOf(parent) : zkc::String();
    }

    zkc::String firmOf(int index) const
    {
        const Node &node = nodes[index];
        if (index == 0) {
            return firm;
        }
        if (node.parentIdThen.isEmpty()) {
            return node.id;
        }
        return Mutation::offlineIdByReplacing(node.id, node.parentIdThen, node.parentFirmThen);
    }

    int find(const zkc::String &id) const
    {
        if (id.isEmpty()) {
            return -1;
        }
        for (size_t index = nodes.size(); index-- > 0;) {
            if (nodes[index].live && nodes[index].id == id) {
                return static_cast<int>(index);
            }
        }
        return -1;
    }

    bool isWithin(int index, int ancestor) const
    {
        for (int at = index, steps = 0; at >= 0 && steps <= static_cast<int>(nodes.size());
             at = nodes[at].parent, ++steps) {
            if (at == ancestor) {
                return true;
            }
        }
        return false;
    }

    zkc::String firm;
    std::vector<Node> nodes;
    // Moved folders outside the tree: id then -> (id after, parent after).
    std::map<zkc::String, std::pair<zkc::String, zkc::String>> relocated;
};

} // namespace

std::vector<MutationQueue::OfflineIdUse> MutationQueue::usesOfOfflineId(const zkc::String &id,
                                                                        const zkc::String &firmId) const
{
    std::vector<OfflineIdUse> result;
    if (list.empty() || !Mutation::isOfflineId(id) || list.front()->objectPubId != id) {
        return result;
    }
    OfflineTree tree(id, firmId.isEmpty() ? id : firmId);
    for (const auto &mutation : list) {
        OfflineIdUse use{mutation, tree.liveItems()};
        bool direct = tree.objectAlive() && mutation->objectPubId == tree.objectId();
        bool indirect = !direct && (use.names(mutation->objectPubId) ||
                                    use.names(mutation->stringParameter(parameter::parentPubId)) ||
                                    use.names(mutation->stringParameter(parameter::newParentFolderPubId)));
        tree.followRelocation(*mutation);
        if (!direct && !indirect) {
            tree.followDeletion(*mutation);
            if (!tree.anyAlive()) {
                break;
            }
            continue;
        }
        result.push_back(use);
        tree.follow(*mutation);
        tree.followDeletion(*mutation);
        if (!tree.anyAlive()) {
            break; // the object is deleted with all it held
        }
    }
    return result;
}

std::vector<std::shared_ptr<Mutation>> MutationQueue::_mutationsUsingOfflineId(const zkc::String &id) const
{
    std::vector<std::shared_ptr<Mutation>> result;
    for (const auto &use : usesOfOfflineId(id)) {
        result.push_back(use.mutation);
    }
    return result;
}

ErrorPtr MutationQueue::updateOfflineIds(const zkc::String &oldId, const zkc::String &newId)
{
    if (oldId.isEmpty() || newId.isEmpty()) {
        return zkc::makeError("Bad existing or new offline id given to the update routine.");
    }
    for (const auto &use : usesOfOfflineId(oldId, newId)) {
        auto firm = [&](const zkc::String &value) { return use.firmForm(value); };
        auto &mutation = *use.mutation;
        mutation.objectPubId = firm(mutation.objectPubId);
        mutation.parentPubId = firm(mutation.parentPubId);
        for (const auto &key : Mutation::offlineIdParameterKeys()) {
            bool present = false;
            zkc::String value = mutation.stringParameter(key, &present);
            if (present) {
                zkc::String replaced = firm(value);
                if (replaced != value) {
                    mutation.setParameter(key, std::make_shared<zkc::JSONString>(replaced));
                }
            }
        }
    }
    return nullptr;
}

std::pair<MutationObjects, ErrorPtr>
MutationQueue::extractMutationObjects(const std::vector<std::shared_ptr<Project>> &projects,
                                      const std::shared_ptr<Mutation> &mutation)
{
    TreeLookups lookups(false);
    return extractObjects(projects, mutation, lookups);
}

namespace {

std::pair<MutationObjects, ErrorPtr> extractObjects(const std::vector<std::shared_ptr<Project>> &projects,
                                                    const std::shared_ptr<Mutation> &mutation, TreeLookups &lookups)
{
    MutationObjects objects;
    objects.mutation = mutation;
    if (!mutation) {
        return {objects, zkc::makeError("Cannot extract objects out of a nil mutation.")};
    }
    const zkc::String &id = mutation->objectPubId;
    const TreeLookups::Key key(id);
    const auto verb = mutation->verb;
    const bool deleteOrUpdate = verb == Mutation::remove || verb == Mutation::update;

    if (Mutation::isOfflineId(id)) {
        objects.project = lastProjectWithPubId(projects, Mutation::offlineIdProjectId(id).first);
        if (!objects.project) {
            return {objects,
                    zkc::makeError("Mutation caries a project id that does not exist in the list of projects.")};
        }
        const auto &project = objects.project;
        if (verb == Mutation::create || verb == Mutation::remove) {
            zkc::String parentId = Mutation::offlineIdParentId(id).first;
            if (!parentId.isEmpty()) {
                const TreeLookups::Key parentKey(parentId);
                if (auto folder = lookups.folderWithPubId(*project, parentKey)) {
                    objects.parent = folder;
                }
            }
        }
        if (mutation->objectType == "folder") {
            if (deleteOrUpdate) {
                if (auto folder = lookups.folderWithPubId(*project, key)) {
                    objects.folder = folder;
                    if (verb == Mutation::remove) {
                        objects.parent = lookups.parentOfFolderWithPubId(*project, key);
                    }
                }
            } else if (verb == Mutation::move) {
                objects.folder = lookups.folderWithPubId(*project, key);
                if (!objects.folder) {
                    return {objects, zkc::makeError(zkc::String("Failed to find project for moved folder while "
                                                                "processing ") +
                                                    text(mutation))};
                }
            }
        } else if (mutation->objectType == "file") {
            if (deleteOrUpdate) {
                if (auto file = lookups.fileWithPubId(*project, key)) {
                    objects.file = file;
                    if (verb == Mutation::remove) {
                        if (auto parent = lookups.parentOfFileWithPubId(*project, key)) {
                            objects.parent = parent;
                        }
                    }
                }
            } else if (verb == Mutation::move) {
                objects.file = lookups.fileWithPubId(*project, key);
                if (!objects.file) {
                    zkc::debug(text(mutation) + project->jsonString());
                    return {objects, zkc::makeError(zkc::String("Failed to find project for moved file while "
                                                                "processing ") +
                                                    text(mutation))};
                }
            }
        }
        return {objects, nullptr};
    }

    if (mutation->objectType == "project") {
        objects.project = lastProjectWithPubId(projects, id);
    } else if (mutation->objectType == "folder" || mutation->objectType == "file") {
        const bool isFolder = mutation->objectType == "folder";
        bool movedItemFound = false;
        const TreeLookups::Key parentKey(mutation->parentPubId);
        for (const auto &project : projects) {
            if (mutation->parentType == "project") {
                if (project->pubId == mutation->parentPubId) {
                    objects.project = project;
                }
            } else if (mutation->parentType == "folder") {
                if (auto folder = lookups.folderWithPubId(*project, parentKey)) {
                    objects.project = project;
                    objects.parent = folder;
                }
            }
            if (objects.project && objects.parent) {
                continue;
            }
            if (deleteOrUpdate) {
                if (isFolder) {
                    if (auto folder = lookups.folderWithPubId(*project, key)) {
                        objects.project = project;
                        objects.folder = folder;
                        if (verb == Mutation::remove) {
                            objects.parent = lookups.parentOfFolderWithPubId(*project, key);
                        }
                    }
                } else if (auto file = lookups.fileWithPubId(*project, key)) {
                    objects.project = project;
                    objects.file = file;
                    if (verb == Mutation::remove) {
                        if (auto parent = lookups.parentOfFileWithPubId(*project, key)) {
                            objects.parent = parent;
                        }
                    }
                }
            } else if (verb == Mutation::create) {
                if (!objects.parent) {
                    if (isFolder) {
                        if (auto folder = lookups.folderWithPubId(*project, key)) {
                            if (auto parent = project->folderWithId(folder->parent).first) {
                                objects.parent = parent;
                            }
                        }
                    } else if (auto file = lookups.fileWithPubId(*project, key)) {
                        if (auto parent = project->folderWithId(file->folder).first) {
                            objects.parent = parent;
                        }
                    }
                }
            } else if (verb == Mutation::move) {
                if (isFolder) {
                    if (auto folder = lookups.folderWithPubId(*project, key)) {
                        objects.project = project;
                        objects.folder = folder;
                        movedItemFound = true;
                    }
                } else if (auto file = lookups.fileWithPubId(*project, key)) {
                    objects.project = project;
                    objects.file = file;
                    movedItemFound = true;
                }
            }
        }
        if (verb == Mutation::move && !movedItemFound) {
            return {objects, zkc::makeError(zkc::String(isFolder ? "Failed to find project for moved folder while "
                                                                   "processing "
                                                                 : "Failed to find project for moved file while "
                                                                   "processing ") +
                                            text(mutation))};
        }
    }
    if (!objects.project) {
        zkc::error(zkc::String("Failed to find the project for mutation (2): ") + text(mutation));
    }
    return {objects, nullptr};
}

} // namespace

ErrorPtr MutationQueue::applyMutationToObjects(MutationObjects &objects, const Resolutions &resolutions)
{
    switch (objects.mutation->verb) {
    case Mutation::remove:
    case Mutation::update: return applyDeleteOrUpdate(objects);
    case Mutation::create: return applyCreate(objects);
    case Mutation::move: return applyMove(objects, resolutions);
    }
    return nullptr;
}

std::vector<std::shared_ptr<Project>>
MutationQueue::applyToProjects(const std::vector<std::shared_ptr<Project>> &projects) const
{
    std::vector<std::shared_ptr<Project>> result;
    result.reserve(projects.size());
    for (const auto &project : projects) {
        auto [copy, copyError] = project->copy();
        if (copyError) {
            zkc::error(zkc::String("Failed to create a copy of the project for mutation: ") + copyError->description());
            continue;
        }
        result.push_back(copy);
    }
    if (list.empty()) {
        return result;
    }

    std::vector<std::shared_ptr<Mutation>> mutations;
    mutations.reserve(list.size());
    for (const auto &queued : list) {
        auto [copy, copyError] = Mutation::copy(queued);
        if (copyError) {
            zkc::error(zkc::String("Failed to create a copy of mutation to apply to projects: ") +
                       queued->jsonString());
            continue;
        }
        mutations.push_back(copy);
    }

    Resolutions resolutions;
    std::vector<MutationObjects> applied;
    // Every mutation naming a firm id looks through every project: tables of
    // ids answer those lookups as the tree searches would.
    TreeLookups lookups(true);
    for (const auto &mutation : mutations) {
        if (auto rewrite = resolutions.find(mutation->objectPubId); rewrite != resolutions.end()) {
            zkc::String oldId = rewrite->first;
            zkc::String newId = rewrite->second;
            mutation->replaceOfflineId(oldId, newId);
        }
        const zkc::String &id = mutation->objectPubId;
        if (Mutation::isOfflineId(id)) {
            auto entry = resolutions.find(id);
            switch (mutation->verb) {
            case Mutation::create:
                // An id whose item went with a deleted folder is free again:
                // only a live item makes the second creation an error.
                if (entry != resolutions.end() && offlineItemExists(result, mutation, entry->second)) {
                    zkc::error(zkc::String("A create mutation has an offline id ") + id + " that's still alive.");
                    return result;
                }
                resolutions[id] = id;
                break;
            case Mutation::remove:
                if (entry != resolutions.end()) {
                    resolutions.erase(entry);
                }
                break;
            case Mutation::update:
            case Mutation::move: {
                if (entry == resolutions.end()) {
                    zkc::error("An update/move mutation has an offline id with no previous resolution.");
                    return result;
                }
                const zkc::String value = entry->second;
                zkc::String projectPart = Mutation::offlineIdProjectId(value).first;
                zkc::String namePart = Mutation::offlineIdName(value).first;
                zkc::String parentPart = Mutation::offlineIdParentId(value).first;
                zkc::String base = value.stringByRemovingSuffix(kOfflineIdSeparator + namePart);
                bool present = false;
                zkc::String newName = newNameOf(*mutation, namePart);
                zkc::String newParent = mutation->stringParameter(parameter::newParentFolderPubId, &present);
                if (!present) {
                    newParent = parentPart;
                }
                if (mutation->verb == Mutation::move) {
                    auto [next, idError] = Mutation::makeOfflineId(projectPart, newParent, newName);
                    if (idError) {
                        zkc::debug(zkc::String("Id resolution error: ") + idError->message);
                    } else {
                        entry->second = next;
                    }
                } else if (newName != namePart) {
                    entry->second = base + kOfflineIdSeparator + newName;
                }
                break;
            }
            }
        }

        lookups.beginChange();
        auto [objects, locateError] = extractObjects(result, mutation, lookups);
        if (locateError) {
            zkc::error(zkc::String("Error processing mutation data: ") + locateError->message);
            continue;
        }
        if (!objects.project) {
            zkc::error(zkc::String("Failed to find the project for mutation (1): ") + mutation->jsonString());
            continue;
        }
        const Resolutions snapshot = resolutions;
        auto applyError = applyMutationToObjects(objects, snapshot);
        // An update changes names and titles only: the shape of the trees
        // stays, and so do the tables unless it renames an offline id.
        bool renamedOfflineItem = false;
        if (mutation->verb == Mutation::update && !applyError) {
            auto entry = resolutions.find(mutation->objectPubId);
            if (entry != resolutions.end() && entry->second != entry->first) {
                // The item renamed in place takes the id of its new name, as
                // a moved one does, and is known by it from now on; its old
                // id is free for an item created later under the old name.
                if (objects.file) {
                    objects.file->pubId = entry->second;
                } else if (objects.folder) {
                    objects.folder->pubId = entry->second;
                }
                zkc::String value = entry->second;
                resolutions.erase(entry);
                resolutions[value] = value;
                renamedOfflineItem = true;
            }
        }
        if (mutation->verb != Mutation::update || renamedOfflineItem) {
            lookups.changed(objects.project.get());
        }
        applied.push_back(objects);
        if (applyError) {
            zkc::error(zkc::String("Error applying mutation: ") + applyError->message);
            continue;
        }
        if (mutation->verb == Mutation::move) {
            auto entry = resolutions.find(mutation->objectPubId);
            if (entry != resolutions.end()) {
                zkc::String value = entry->second;
                resolutions.erase(entry);
                resolutions[value] = value;
            } else {
                zkc::debug(zkc::String("Mutation represents a move but no longer exists in the resolutions map: ") +
                           mutation->jsonString());
            }
        }
    }

    result.erase(std::remove_if(result.begin(), result.end(),
                                [&](const std::shared_ptr<Project> &project) {
                                    for (const auto &objects : applied) {
                                        if (!objects.deletedProjectId.isEmpty() &&
                                            objects.deletedProjectId == project->pubId) {
                                            return true;
                                        }
                                    }
                                    return false;
                                }),
                 result.end());
    return result;
}

} // namespace qdw
