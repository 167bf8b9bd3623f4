#pragma once

#include "app/filesystem/VirtualisedFileSystem.h"
#include "core/observe/Observable.h"

#include <memory>
#include <tuple>

namespace qd {

// What the file systems need of the cloud service's account, given by the
// cloud library when the application starts (the application library does
// not link it): the sign-in state, its observable and the making of the
// store's controller for the signed-in user.
class ConnectAccountService {
public:
    virtual ~ConnectAccountService() = default;

    virtual bool isSignedIn() = 0;
    // The signed-in user's id, which names the user's folder in the store
    // (the cloud file system's identifier); empty when signed out.
    virtual zkc::String signedInUserId() = 0;
    // Notified each time the credentials are set or cleared (at start-up, at
    // sign-in and at sign-out), on whatever thread does it.
    virtual std::shared_ptr<zkc::BaseObservable<>> signInObservable() = 0;
    // The store's controller for the signed-in user and the disk folder that
    // holds its local replicas; or an error.
    virtual std::tuple<std::shared_ptr<VirtualisedFileSystemController>, zkc::String, std::shared_ptr<zkc::BaseError<>>>
    makeSyncController() = 0;
};

// The store behind the cloud file system when the cloud library makes it:
// besides the operations of every virtualised store, the path scheme of the
// user's folder (the first component of a path is a project's id) and the
// project operations that only the cloud side can carry out. Items carry the
// identifier that currentUserFolderId answers.
class ConnectFileSystemController : public VirtualisedFileSystemController {
public:
    using Item = FileSystem::Item;
    using Error = FileSystem::Error;

    // The folder of the local replicas: the project cache's "temporary_files".
    virtual zkc::String localProjectsPath() = 0;
    // The item of the user's folder that a path (relative, or absolute under
    // localProjectsPath) names, once its project is known to exist; the empty
    // path is the user's folder.
    virtual std::pair<Item, Error> itemForPath(const zkc::String &path) = 0;
    // The title of the project whose folder the item names exactly; an error
    // for every other item.
    virtual std::pair<zkc::String, Error> projectTitleForItem(const Item &item) = 0;
    // The id of the project that a path belongs to.
    virtual std::pair<zkc::String, Error> projectIdForPath(const zkc::String &path) = 0;
    // A watcher of a project's folder, told of every queued or answered change.
    virtual std::pair<std::shared_ptr<FileSystem::ItemWatcher>, Error> createWatcher(const Item &item) = 0;
    // Queues the creation of a project holding one root file of that name and
    // blocks until the service has made it (or the user signs out): its id.
    virtual std::pair<zkc::String, Error> createProject(const zkc::String &title, const zkc::String &description,
                                                        const zkc::String &rootFileName) = 0;
    // The path, in the user's folder, of the root file of the project that a
    // path belongs to.
    virtual std::pair<zkc::String, Error> rootFilePathForPath(const zkc::String &path) = 0;

protected:
    ~ConnectFileSystemController() = default;
};

// The process-wide account service; empty until one is registered.
void registerConnectAccountService(std::shared_ptr<ConnectAccountService> service);
std::shared_ptr<ConnectAccountService> connectAccountService();

// The cloud projects of the signed-in user: a virtualised file system under
// the identifier of the user's top folder in the store, named "Marqel
// Vazovod", whose replicas live in the controller's local folder.
//
// Over the cloud library's controller (a ConnectFileSystemController) the
// first component of every path is a project's id and the projects' titles
// name their folders; over a plain store the top folders are projects.
class ConnectFileSystem : public VirtualisedFileSystem {
public:
    Error init(const std::shared_ptr<ConnectAccountService> &accountService);

    std::shared_ptr<Image> fileSystemImage() override;
    // A path below the root path or a path relative to it; the item's path
    // has no leading "/".
    std::pair<Item, Error> itemForPath(const zkc::String &path) override;
    // Empty for a path that would leave the root ("..", "." or an empty
    // component, a NUL).
    zkc::String pathOnDiskForItem(const Item &item) override;
    std::pair<std::shared_ptr<ItemWatcher>, Error> createWatcher(const zkc::String &path) override;
    // Also takes a replica's disk path (the engine's file adapter opens by
    // disk path).
    Error openFileAtPath(const zkc::String &path, ItemCallback callback) override;
    Error fetchFileAtPath(const zkc::String &path, ItemCallback callback) override;
    // The files on disk are only replicas: never revealed.
    int kindFlag() override { return _cloudController ? 0 : VirtualisedFileSystem::kindFlag(); }
    // A project's folder shows the project's title.
    zkc::String nameOfItem(const Item &item) override;
    // Blocks until the service has made the project; the callback gets the
    // item of its root file.
    Error createProject(const zkc::String &rootFileName, const zkc::String &title, const zkc::String &description,
                        ItemCallback callback) override;
    // `projectPath` is any path of the project; `name` a path inside it.
    Error createFileInProject(const zkc::String &projectPath, const zkc::String &name, ItemCallback callback) override;
    Error createDirectoryInProject(const zkc::String &projectPath, const zkc::String &name,
                                   ItemCallback callback) override;
    bool shouldSynchroniseSavedDocuments() override { return false; }

    // The item of the project's folder and of the root file of the project
    // that a path belongs to.
    std::pair<Item, Error> itemForProjectId(const zkc::String &projectId);
    std::pair<Item, Error> rootFileItemForPath(const zkc::String &path);

    // The user this file system was made for is the one signed in now.
    bool servesSignedInAccount();

    std::shared_ptr<VirtualisedFileSystemController> syncController() const { return _syncController; }
    std::shared_ptr<ConnectFileSystemController> cloudController() const { return _cloudController; }

private:
    // The path relative to the root, for a path below the root path.
    zkc::String _pathBelowRoot(const zkc::String &path);
    Error _createInProject(const zkc::String &projectPath, const zkc::String &name, ItemCallback callback, bool folder);
    Error _createInCloudProject(const zkc::String &projectPath, const zkc::String &name, ItemCallback callback,
                                bool folder);

    std::shared_ptr<VirtualisedFileSystemController> _syncController;
    std::shared_ptr<ConnectFileSystemController> _cloudController;
    // Held weakly: the service makes and holds the file system's owner.
    std::weak_ptr<ConnectAccountService> _accountService;
};

} // namespace qd
