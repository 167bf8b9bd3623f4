#pragma once

// A folder of a cloud project: owns its files and subfolders, is read and
// written as one nested tree, and answers lookups by name, path and ids.

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "cloud/File.h"
#include "cloud/Model.h"

namespace qdw {

class Folder : public Model {
public:
    enum EAddItemResult : int32_t {
        added = 1,
        invalidName = 2,        // empty, "/", ".", "..", or holding a NUL
        multiComponentName = 3, // two or more components between "/"
        nameExists = 4,
    };
    enum ERemoveItemResult : int32_t {
        removed = 0,
        notFound = 2,
    };

    // Trees deeper than this are refused when read.
    static constexpr int kMaximumDepth = 1000;

    Folder() = default;

    std::shared_ptr<zkc::JSONObject> serialise() override;
    ErrorPtr initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json) override;
    void writeJSON(zkc::JSONTextWriter &writer) override;

    // Lookups; exactly one part of the answer is set. The folder they are
    // called on is never itself a match.
    std::pair<std::shared_ptr<Folder>, ErrorPtr> folderNamed(const zkc::String &name) const;
    std::pair<std::shared_ptr<Folder>, ErrorPtr> folderAtPath(const zkc::String &path) const;
    std::pair<std::shared_ptr<Folder>, ErrorPtr> folderWithId(int64_t folderId) const;
    std::pair<std::shared_ptr<Folder>, ErrorPtr> folderWithPubId(const zkc::String &pubId) const;
    std::pair<std::shared_ptr<Folder>, ErrorPtr> parentOfFolderWithPubId(const zkc::String &pubId);
    std::pair<std::shared_ptr<File>, ErrorPtr> fileNamed(const zkc::String &name) const;
    std::pair<std::shared_ptr<File>, ErrorPtr> fileAtPath(const zkc::String &path) const;
    std::pair<std::shared_ptr<File>, ErrorPtr> fileWithPubId(const zkc::String &pubId) const;
    std::pair<std::shared_ptr<Folder>, ErrorPtr> parentOfFileWithPubId(const zkc::String &pubId);
    // Paths that begin with this folder's own name.
    std::pair<zkc::String, ErrorPtr> pathOfFolderWithPubId(const zkc::String &pubId) const;
    std::pair<zkc::String, ErrorPtr> pathOfFileWithPubId(const zkc::String &pubId) const;

    // Every descendant folder in pre-order; every file of the subtree.
    std::vector<std::shared_ptr<Folder>> allFolders() const;
    std::vector<std::shared_ptr<File>> allFiles() const;
    // The first own file marked as root, or empty.
    std::shared_ptr<File> rootFile() const;
    // Every file of the subtree under its path relative to this folder.
    std::map<zkc::String, std::shared_ptr<File>> filesByPath() const;

    EAddItemResult canAddItemNamed(const zkc::String &itemName) const;
    EAddItemResult addFolder(std::shared_ptr<Folder> child);
    EAddItemResult addFile(std::shared_ptr<File> child);
    // By published id, among direct children only.
    ERemoveItemResult removeFolder(const std::shared_ptr<Folder> &child);
    ERemoveItemResult removeFile(const std::shared_ptr<File> &child);

    // Whether `candidate` is this folder or lies anywhere below it (by object).
    bool containsFolder(const Folder *candidate) const;

    int64_t id = 0;
    int64_t project = 0;
    int64_t parent = 0;
    int64_t dateCreated = 0;
    int64_t archived = 0;
    zkc::String pubId;
    zkc::String name;
    std::vector<std::shared_ptr<File>> files;
    std::vector<std::shared_ptr<Folder>> folders;

private:
    void describe(detail::FieldSink &sink);
    ErrorPtr read(const std::shared_ptr<zkc::JSONObject> &json, int depth, bool &tooDeep);
    std::shared_ptr<Folder> self();
};

} // namespace qdw
