#pragma once

#include "app/parser/FileKinds.h"
#include "core/text/String.h"

#include <map>
#include <memory>
#include <vector>

namespace qd {

class FileSystemItem;

// The folders in which a project's included files are looked for: folders
// searched for every include kind, folders searched for one kind only, and
// sub-folder names (as \graphicspath writes them) that widen every folder
// searched for images. No lock: builders fill a record before sharing it.
class SearchPaths : public std::enable_shared_from_this<SearchPaths> {
public:
    using Item = std::shared_ptr<FileSystemItem>;

    static std::shared_ptr<SearchPaths> make();

    void clear();
    // Appends, duplicates included.
    void addPathForAllKinds(const Item &folder);
    void addPathForKind(const Item &folder, long long kind);
    // The folder for the kinds of TeX sources, packages, classes, images and
    // the rest: 0, 8, 7, 3, 6, 4 and 9, in that order.
    void addPaths(const Item &folder);
    void setSubfolderPaths(const std::vector<zkc::String> &paths);
    // Adds the other record's folders after those held, leaving out
    // duplicates: all-kinds folders by path, sub-folder names by text,
    // per-kind folders by description (so items on two file systems differ).
    void merge(const std::shared_ptr<SearchPaths> &other);
    // The folders to search for a kind, in order; for images each folder is
    // followed by its sub-folders.
    std::vector<Item> pathsForKind(long long kind) const;
    std::vector<Item> foldersForIncludeFileType(EQDDocumentIncludeFileType kind) const { return pathsForKind(kind); }

    const std::vector<Item> &allKindsPaths() const { return _allKindsPaths; }
    const std::vector<zkc::String> &subfolderPaths() const { return _subfolderPaths; }
    const std::map<long long, std::vector<Item>> &pathsByKind() const { return _pathsByKind; }

private:
    std::vector<Item> _allKindsPaths;
    std::vector<zkc::String> _subfolderPaths;
    std::map<long long, std::vector<Item>> _pathsByKind;
};

} // namespace qd
