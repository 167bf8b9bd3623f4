#include "app/filesystem/LocalSharedFileSystem.h"

#include "app/sharedlocations/LocalSharedFileSystemCache.h"
#include "core/base/Data.h"
#include "core/text/PathString.h"

namespace qd {

namespace {

const zkc::String &baseDirectory() {
    static const zkc::String base("/");
    return base;
}

bool sharedRootIsInside(const zkc::String &path, const zkc::String &folder) {
    if (folder.isEmpty() || !path.hasPrefix(folder)) {
        return false;
    }
    unsigned long long n = folder.length();
    return path.length() == n || folder.codepointAtIndex(n - 1) == U'/' || path.codepointAtIndex(n) == U'/';
}

} // namespace

FileSystem::Error LocalSharedFileSystem::init(const zkc::String &identifier, const zkc::String &displayName,
                                              const zkc::String &description, const zkc::String &rootPath,
                                              const std::vector<zkc::String> &allowedMountPaths,
                                              std::shared_ptr<Image> icon) {
    zkc::String root = zkc::stringByStandardizingPath(rootPath);
    if (!zkc::isAbsolutePath(root) || !sharedRootIsInside(root, baseDirectory())) {
        return zkc::makeError(zkc::String("Local shared file system may only be mounted within the designated base "
                                          "directory '") +
                              baseDirectory() + zkc::String("'."));
    }
    if (auto error = FileSystem::init(identifier, displayName, rootPath)) {
        return error;
    }
    _description = description;
    _allowedMountPaths = allowedMountPaths;
    _icon = std::move(icon);
    return nullptr;
}

std::pair<zkc::String, FileSystem::Error> LocalSharedFileSystem::registerBookmarkData(
    const std::shared_ptr<zkc::Data> &data) {
    return LocalSharedFileSystemCache::registerBookmarkData(data);
}

std::shared_ptr<zkc::BaseObservable<zkc::String>> LocalSharedFileSystem::sharedChangeObservable() {
    static const std::shared_ptr<zkc::BaseObservable<zkc::String>> observable = [] {
        std::shared_ptr<zkc::BaseError<>> error;
        return zkc::BaseObservable<zkc::String>::create(error);
    }();
    return observable;
}

} // namespace qd
