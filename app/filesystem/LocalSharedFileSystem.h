#pragma once

#include "app/filesystem/LocalFileSystem.h"
#include "core/observe/Observable.h"

#include <memory>
#include <vector>

namespace zkc {
class Data;
}

namespace qd {

// The documents and folders that other applications share with this one: a
// local file system mounted inside the designated base folder ("/"). Shared
// locations are registered from bookmark data and kept by the shared-location
// cache.
class LocalSharedFileSystem : public LocalFileSystem {
public:
    Error init(const zkc::String &identifier, const zkc::String &displayName, const zkc::String &description,
               const zkc::String &rootPath, const std::vector<zkc::String> &allowedMountPaths,
               std::shared_ptr<Image> icon);

    std::shared_ptr<Image> fileSystemImage() override { return _icon; }

    zkc::String descriptionText() const { return _description; }
    const std::vector<zkc::String> &allowedMountPaths() const { return _allowedMountPaths; }

    // The path under which the shared file system shows the bookmarked URL,
    // or the empty string and an error.
    static std::pair<zkc::String, Error> registerBookmarkData(const std::shared_ptr<zkc::Data> &data);
    // Notified with the affected path whenever a shared location is
    // registered or removed; made once.
    static std::shared_ptr<zkc::BaseObservable<zkc::String>> sharedChangeObservable();

private:
    zkc::String _description;
    std::vector<zkc::String> _allowedMountPaths;
    std::shared_ptr<Image> _icon;
};

} // namespace qd
