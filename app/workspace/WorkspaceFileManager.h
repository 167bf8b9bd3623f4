#pragma once

#include "core/base/Error.h"
#include "core/observe/Observable.h"
#include "core/text/String.h"

#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace zkc {
class Deferred;
}

namespace qd {

class FileSystemItem;
class WorkspaceController;

// The lower-case extensions of TeX's auxiliary and output files, which the
// project's file lists leave out.
const std::set<zkc::String> &auxiliaryFileExtensions();

// Keeps the lists of the project's "images" and "subfiles" folders (beside
// the root file): listed again whenever the controller's file-change
// observable fires, stored on the main queue, then announced.
class WorkspaceFileManager : public std::enable_shared_from_this<WorkspaceFileManager> {
public:
    static constexpr int imagesFolder = 0;
    static constexpr int subfilesFolder = 1;

    static std::pair<std::shared_ptr<WorkspaceFileManager>, std::shared_ptr<zkc::BaseError<>>>
    create(const std::shared_ptr<WorkspaceController> &controller,
           const std::shared_ptr<zkc::BaseObservable<>> &fileChangeObservable);
    std::shared_ptr<zkc::BaseError<>> init(const std::shared_ptr<WorkspaceController> &controller,
                                           const std::shared_ptr<zkc::BaseObservable<>> &fileChangeObservable);

    // Fires after both lists were stored.
    std::shared_ptr<zkc::BaseObservable<>> pathCacheObservable() const { return _pathCacheObservable; }
    // Lists both folders now; the lists change later, on the main queue.
    void updatePathCache();
    // Lists the images folder (0), the subfiles folder (1) or the root
    // file's folder (any other value): hidden entries, auxiliary files and
    // entries whose path from the root file's folder repeats an earlier one
    // are left out. Calls the completion once, on this thread.
    void calculateAllRelativeFilePaths(
        int folder, const std::function<void(const std::vector<std::shared_ptr<FileSystemItem>> &)> &completion);

    // Main thread.
    std::vector<std::shared_ptr<FileSystemItem>> subfileItems() const { return _subfileItems; }
    std::vector<std::shared_ptr<FileSystemItem>> imageItems() const { return _imageItems; }

private:
    std::vector<std::shared_ptr<FileSystemItem>> _subfileItems;
    std::vector<std::shared_ptr<FileSystemItem>> _imageItems;
    std::shared_ptr<zkc::Deferred> _fileChangeObserverToken;
    std::shared_ptr<zkc::BaseObservable<>> _pathCacheObservable;
    std::shared_ptr<zkc::BaseObservable<>> _fileChangeObservable;
    std::weak_ptr<WorkspaceController> _controller;
};

} // namespace qd
