#include "cloud/Folder.h"

#include <algorithm>

namespace qdw {

namespace {

ErrorPtr treeError(const char *message)
{
    return zkc::makeError(zkc::String(message));
}

zkc::String joined(const std::vector<zkc::String> &components, size_t from)
{
    std::vector<zkc::String> rest(components.begin() + static_cast<long>(from), components.end());
    return zkc::String::join(rest, "/");
}

} // namespace

std::shared_ptr<Folder> Folder::self()
{
    return std::static_pointer_cast<Folder>(shared_from_this());
}

void Folder::describe(detail::FieldSink &sink)
{
    sink.integer("archived", archived);
    sink.integer("date_created", dateCreated);
    sink.records("files", files);
    sink.records("folders", folders);
    sink.integer("id", id);
    sink.string("name", name);
    sink.integer("parent", parent);
    sink.integer("project", project);
    sink.string("pub_id", pubId);
}

std::shared_ptr<zkc::JSONObject> Folder::serialise()
{
    detail::TreeFieldSink sink;
    describe(sink);
    return sink.dictionary;
}

void Folder::writeJSON(zkc::JSONTextWriter &writer)
{
    writer.beginObject();
    detail::TextFieldSink sink(writer);
    describe(sink);
    writer.endObject();
}

ErrorPtr Folder::initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json)
{
    bool tooDeep = false;
    return read(json, 0, tooDeep);
}

ErrorPtr Folder::read(const std::shared_ptr<zkc::JSONObject> &json, int depth, bool &tooDeep)
{
    if (depth > kMaximumDepth) {
        tooDeep = true;
        return treeError("Folder tree too deep.");
    }
    detail::RecordReader reader(json);
    reader.integer("id", id)
        .string("pub_id", pubId)
        .integer("project", project)
        .integer("parent", parent)
        .integer("date_created", dateCreated)
        .integer("archived", archived)
        .string("name", name);
    if (reader.error) {
        return reader.error;
    }

    ErrorPtr failure;
    auto fileNode = zkc::jsonObjectForKey(json, "files", failure);
    if (failure) {
        return failure;
    }
    if (fileNode->type() != zkc::JSONTypeArray) {
        return zkc::makeError(zkc::String("Files data is of bad type: ") + zkc::String(fileNode->type()));
    }
    files.clear();
    for (const auto &element : static_cast<zkc::JSONArray &>(*fileNode).array) {
        auto file = std::make_shared<File>();
        if (auto fileError = file->initWithJSONRepresentation(element)) {
            return zkc::makeError(zkc::String("Failed to retrieve a valid file object from its data: ") +
                                  fileError->message);
        }
        files.push_back(file);
    }

    auto folderNode = zkc::jsonObjectForKey(json, "folders", failure);
    if (failure) {
        return failure;
    }
    if (folderNode->type() != zkc::JSONTypeArray) {
        return zkc::makeError(zkc::String("Subfolders data is of bad type: ") + zkc::String(folderNode->type()));
    }
    folders.clear();
    for (const auto &element : static_cast<zkc::JSONArray &>(*folderNode).array) {
        auto folder = std::make_shared<Folder>();
        if (auto folderError = folder->read(element, depth + 1, tooDeep)) {
            // A tree that is too deep is refused as a whole, with one message.
            if (tooDeep) {
                return folderError;
            }
            return zkc::makeError(zkc::String("Failed to retrieve a valid subfolder object from its data: ") +
                                  folderError->message);
        }
        folders.push_back(folder);
    }
    return nullptr;
}

std::pair<std::shared_ptr<Folder>, ErrorPtr> Folder::folderNamed(const zkc::String &folderName) const
{
    if (folderName.isEmpty()) {
        return {nullptr, treeError("Folder name is blank.")};
    }
    for (const auto &folder : folders) {
        if (folder->name == folderName) {
            return {folder, nullptr};
        }
    }
    return {nullptr, treeError("Folder not found.")};
}

std::pair<std::shared_ptr<Folder>, ErrorPtr> Folder::folderAtPath(const zkc::String &path) const
{
    if (path.isEmpty()) {
        return {nullptr, treeError("Folder path is blank.")};
    }
    auto components = path.pathComponents();
    if (components.empty()) {
        return {nullptr, treeError("Folder not found.")};
    }
    if (components.size() == 1) {
        return folderNamed(components[0]);
    }
    auto [first, firstError] = folderNamed(components[0]);
    if (!first) {
        return {nullptr,
                zkc::makeError(zkc::String("Folder not found (sub folder '") + components[0] + "' does not exist).")};
    }
    return first->folderAtPath(joined(components, 1));
}

namespace {

// The searches walk the tree without making an error at every level; only the
// outermost call reports a miss.
template <typename Match>
std::shared_ptr<Folder> findFolder(const Folder &folder, const Match &match)
{
    for (const auto &child : folder.folders) {
        if (match(*child)) {
            return child;
        }
    }
    for (const auto &child : folder.folders) {
        if (auto found = findFolder(*child, match)) {
            return found;
        }
    }
    return nullptr;
}

std::shared_ptr<File> findFile(const Folder &folder, const zkc::String &pubId)
{
    for (const auto &file : folder.files) {
        if (file->pubId == pubId) {
            return file;
        }
    }
    for (const auto &child : folder.folders) {
        if (auto found = findFile(*child, pubId)) {
            return found;
        }
    }
    return nullptr;
}

// The folder holding a direct child that matches, searched depth first.
template <typename Holds>
Folder *findHolder(Folder &folder, const Holds &holds)
{
    if (holds(folder)) {
        return &folder;
    }
    for (const auto &child : folder.folders) {
        if (auto *found = findHolder(*child, holds)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace

std::pair<std::shared_ptr<Folder>, ErrorPtr> Folder::folderWithId(int64_t folderId) const
{
    if (folderId == 0) {
        return {nullptr, treeError("Folder ID is zero.")};
    }
    if (auto found = findFolder(*this, [&](const Folder &folder) { return folder.id == folderId; })) {
        return {found, nullptr};
    }
    return {nullptr, treeError("Folder not found.")};
}

std::pair<std::shared_ptr<Folder>, ErrorPtr> Folder::folderWithPubId(const zkc::String &wanted) const
{
    if (wanted.isEmpty()) {
        return {nullptr, treeError("Folder published ID is blank.")};
    }
    if (auto found = findFolder(*this, [&](const Folder &folder) { return folder.pubId == wanted; })) {
        return {found, nullptr};
    }
    return {nullptr, treeError("Folder not found.")};
}

std::pair<std::shared_ptr<Folder>, ErrorPtr> Folder::parentOfFolderWithPubId(const zkc::String &wanted)
{
    if (wanted.isEmpty()) {
        return {nullptr, treeError("Folder published ID is blank.")};
    }
    auto *holder = findHolder(*this, [&](const Folder &folder) {
        return std::any_of(folder.folders.begin(), folder.folders.end(),
                           [&](const std::shared_ptr<Folder> &child) { return child->pubId == wanted; });
    });
    if (holder) {
        return {holder->self(), nullptr};
    }
    return {nullptr, treeError("Folder not found.")};
}

std::pair<std::shared_ptr<File>, ErrorPtr> Folder::fileNamed(const zkc::String &fileName) const
{
    if (fileName.isEmpty()) {
        return {nullptr, treeError("File name is blank.")};
    }
    for (const auto &file : files) {
        if (file->name == fileName) {
            return {file, nullptr};
        }
    }
    return {nullptr, zkc::makeError(zkc::String("File with name ") + fileName + " not found.")};
}

std::pair<std::shared_ptr<File>, ErrorPtr> Folder::fileAtPath(const zkc::String &path) const
{
    if (path.isEmpty()) {
        return {nullptr, treeError("File path is blank.")};
    }
    auto components = path.pathComponents();
    if (components.empty()) {
        return {nullptr, zkc::makeError(zkc::String("File '") + path + "' not found.")};
    }
    if (components.size() == 1) {
        return fileNamed(components[0]);
    }
    auto [first, firstError] = folderNamed(components[0]);
    if (!first) {
        return {nullptr, zkc::makeError(zkc::String("File '") + path + "' not found (sub folder '" + components[0] +
                                        "' does not exist).")};
    }
    return first->fileAtPath(joined(components, 1));
}

std::pair<std::shared_ptr<File>, ErrorPtr> Folder::fileWithPubId(const zkc::String &wanted) const
{
    if (wanted.isEmpty()) {
        return {nullptr, treeError("File published ID is blank.")};
    }
    if (auto found = findFile(*this, wanted)) {
        return {found, nullptr};
    }
    return {nullptr, zkc::makeError(zkc::String("File with id ") + wanted + " not found.")};
}

std::pair<std::shared_ptr<Folder>, ErrorPtr> Folder::parentOfFileWithPubId(const zkc::String &wanted)
{
    if (wanted.isEmpty()) {
        return {nullptr, treeError("Folder published ID is blank.")};
    }
    auto *holder = findHolder(*this, [&](const Folder &folder) {
        return std::any_of(folder.files.begin(), folder.files.end(),
                           [&](const std::shared_ptr<File> &file) { return file->pubId == wanted; });
    });
    if (holder) {
        return {holder->self(), nullptr};
    }
    return {nullptr, treeError("Folder not found.")};
}

std::pair<zkc::String, ErrorPtr> Folder::pathOfFolderWithPubId(const zkc::String &wanted) const
{
    if (wanted.isEmpty()) {
        return {zkc::String(), treeError("Folder published ID is blank.")};
    }
    for (const auto &folder : folders) {
        if (folder->pubId == wanted) {
            return {name.stringByAppendingPathComponent(folder->name), nullptr};
        }
        auto [path, pathError] = folder->pathOfFolderWithPubId(wanted);
        if (!pathError) {
            return {name.stringByAppendingPathComponent(path), nullptr};
        }
    }
    return {zkc::String(), treeError("Folder not found.")};
}

std::pair<zkc::String, ErrorPtr> Folder::pathOfFileWithPubId(const zkc::String &wanted) const
{
    if (wanted.isEmpty()) {
        return {zkc::String(), treeError("File published ID is blank.")};
    }
    for (const auto &file : files) {
        if (file->pubId == wanted) {
            return {name.stringByAppendingPathComponent(file->name), nullptr};
        }
    }
    for (const auto &folder : folders) {
        auto [path, pathError] = folder->pathOfFileWithPubId(wanted);
        if (!pathError) {
            return {name.stringByAppendingPathComponent(path), nullptr};
        }
    }
    return {zkc::String(), zkc::makeError(zkc::String("File with id ") + wanted + " not found.")};
}

std::vector<std::shared_ptr<Folder>> Folder::allFolders() const
{
    std::vector<std::shared_ptr<Folder>> result;
    for (const auto &folder : folders) {
        result.push_back(folder);
        auto below = folder->allFolders();
        result.insert(result.end(), below.begin(), below.end());
    }
    return result;
}

std::vector<std::shared_ptr<File>> Folder::allFiles() const
{
    std::vector<std::shared_ptr<File>> result = files;
    for (const auto &folder : folders) {
        auto below = folder->allFiles();
        result.insert(result.end(), below.begin(), below.end());
    }
    return result;
}

std::shared_ptr<File> Folder::rootFile() const
{
    for (const auto &file : files) {
        if (file->root) {
            return file;
        }
    }
    return nullptr;
}

std::map<zkc::String, std::shared_ptr<File>> Folder::filesByPath() const
{
    std::map<zkc::String, std::shared_ptr<File>> result;
    for (const auto &file : files) {
        result[file->name] = file;
    }
    for (const auto &folder : folders) {
        for (const auto &[path, file] : folder->filesByPath()) {
            result[folder->name.stringByAppendingPathComponent(path)] = file;
        }
    }
    return result;
}

Folder::EAddItemResult Folder::canAddItemNamed(const zkc::String &itemName) const
{
    // "." and ".." name no item of their own, and a NUL cannot reach a disk
    // name: such names would turn into wrong folders once written out.
    if (itemName.isEmpty() || itemName == "/" || itemName == "." || itemName == ".." ||
        itemName.indexOfCodepoint(U'\0') != static_cast<unsigned long long>(-1)) {
        return invalidName;
    }
    if (itemName.pathComponents().size() >= 2) {
        return multiComponentName;
    }
    for (const auto &folder : folders) {
        if (folder->name == itemName) {
            return nameExists;
        }
    }
    for (const auto &file : files) {
        if (file->name == itemName) {
            return nameExists;
        }
    }
    return added;
}

Folder::EAddItemResult Folder::addFolder(std::shared_ptr<Folder> child)
{
    auto result = canAddItemNamed(child->name);
    if (result == added) {
        folders.push_back(std::move(child));
    }
    return result;
}

Folder::EAddItemResult Folder::addFile(std::shared_ptr<File> child)
{
    auto result = canAddItemNamed(child->name);
    if (result == added) {
        files.push_back(std::move(child));
    }
    return result;
}

Folder::ERemoveItemResult Folder::removeFolder(const std::shared_ptr<Folder> &child)
{
    for (auto it = folders.begin(); it != folders.end(); ++it) {
        if ((*it)->pubId == child->pubId) {
            folders.erase(it);
            return removed;
        }
    }
    return notFound;
}

Folder::ERemoveItemResult Folder::removeFile(const std::shared_ptr<File> &child)
{
    for (auto it = files.begin(); it != files.end(); ++it) {
        if ((*it)->pubId == child->pubId) {
            files.erase(it);
            return removed;
        }
    }
    return notFound;
}

bool Folder::containsFolder(const Folder *candidate) const
{
    if (candidate == this) {
        return true;
    }
    for (const auto &folder : folders) {
        if (folder->containsFolder(candidate)) {
            return true;
        }
    }
    return false;
}

} // namespace qdw
