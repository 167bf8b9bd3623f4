#include "app/workspace/SearchPaths.h"

#include "app/filesystem/FileSystemItem.h"

#include <algorithm>

namespace qd {

std::shared_ptr<SearchPaths> SearchPaths::make()
{
    auto made = std::make_shared<SearchPaths>();
    made->clear();
    return made;
}

void SearchPaths::clear()
{
    _allKindsPaths.clear();
    _subfolderPaths.clear();
    _pathsByKind.clear();
}

void SearchPaths::addPathForAllKinds(const Item &folder)
{
    if (folder) {
        _allKindsPaths.push_back(folder);
    }
}

void SearchPaths::addPathForKind(const Item &folder, long long kind)
{
    if (folder) {
        _pathsByKind[kind].push_back(folder);
    }
}

void SearchPaths::addPaths(const Item &folder)
{
    for (long long kind : {0, 8, 7, 3, 6, 4, 9}) {
        addPathForKind(folder, kind);
    }
}

void SearchPaths::setSubfolderPaths(const std::vector<zkc::String> &paths)
{
    _subfolderPaths = paths;
}

void SearchPaths::merge(const std::shared_ptr<SearchPaths> &other)
{
    if (!other || other.get() == this) {
        return;
    }
    for (const auto &folder : other->_allKindsPaths) {
        bool held = std::any_of(_allKindsPaths.begin(), _allKindsPaths.end(),
                                [&](const Item &mine) { return mine->path == folder->path; });
        if (!held) {
            _allKindsPaths.push_back(folder);
        }
    }
    for (const auto &name : other->_subfolderPaths) {
        if (std::find(_subfolderPaths.begin(), _subfolderPaths.end(), name) == _subfolderPaths.end()) {
            _subfolderPaths.push_back(name);
        }
    }
    for (const auto &[kind, folders] : other->_pathsByKind) {
        auto &list = _pathsByKind[kind];
        for (const auto &folder : folders) {
            zkc::String description = folder->description();
            bool held = std::any_of(list.begin(), list.end(),
                                    [&](const Item &mine) { return mine->description() == description; });
            if (!held) {
                list.push_back(folder);
            }
        }
    }
}

std::vector<SearchPaths::Item> SearchPaths::pathsForKind(long long kind) const
{
    std::vector<Item> folders = _allKindsPaths;
    auto found = _pathsByKind.find(kind);
    if (found != _pathsByKind.end()) {
        folders.insert(folders.end(), found->second.begin(), found->second.end());
    }
    if (kind != EQDDocumentIncludeFileTypeImage || _subfolderPaths.empty()) {
        return folders;
    }
    std::vector<Item> widened;
    widened.reserve(folders.size() * (1 + _subfolderPaths.size()));
    for (const auto &folder : folders) {
        widened.push_back(folder);
        for (const auto &name : _subfolderPaths) {
            zkc::String path = folder->path.isEmpty() ? name : folder->path;
            if (!folder->path.isEmpty()) {
                path = folder->path.hasSuffix("/") ? folder->path + name : folder->path + zkc::String("/") + name;
            }
            widened.push_back(std::make_shared<FileSystemItem>(path, folder->fileSystem));
        }
    }
    return widened;
}

} // namespace qd
