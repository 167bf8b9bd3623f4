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
    // Notified each time the credentials are set or cleared (at start-up, at
    // sign-in and at sign-out), on whatever thread does it.
    virtual std::shared_ptr<zkc::BaseObservable<>> signInObservable() = 0;
    // The store's controller for the signed-in user and the disk folder that
    // holds its local replicas; or an error.
    virtual std::tuple<std::shared_ptr<VirtualisedFileSystemController>, zkc::String, std::shared_ptr<zkc::BaseError<>>>
    makeSyncController() = 0;
};

// The process-wide account service; empty until one is registered.
void registerConnectAccountService(std::shared_ptr<ConnectAccountService> service);
std::shared_ptr<ConnectAccountService> connectAccountService();

// The cloud projects of the signed-in user: a virtualised file system under
// the identifier of the user's top folder in the store, named "Marqel
// Vazovod", whose replicas live in the controller's local folder.
class ConnectFileSystem : public VirtualisedFileSystem {
public:
    Error init(const std::shared_ptr<ConnectAccountService> &accountService);

    // A path below the root path or a path relative to it; the item's path
    // has no leading "/".
    std::pair<Item, Error> itemForPath(const zkc::String &path) override;
    // A project is a top folder named after the root file without its
    // extension, holding the root file.
    Error createProject(const zkc::String &rootFileName, const zkc::String &title, const zkc::String &description,
                        ItemCallback callback) override;
    Error createFileInProject(const zkc::String &projectPath, const zkc::String &name, ItemCallback callback) override;
    Error createDirectoryInProject(const zkc::String &projectPath, const zkc::String &name,
                                   ItemCallback callback) override;
    bool shouldSynchroniseSavedDocuments() override { return false; }

private:
    Error _createInProject(const zkc::String &projectPath, const zkc::String &name, ItemCallback callback, bool folder);

    std::shared_ptr<VirtualisedFileSystemController> _syncController;
};

} // namespace qd
