#pragma once

#include "app/filesystem/FileSystem.h"
#include "core/observe/Deferred.h"

#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

namespace zkc {
class Data;
}

namespace qd {

class LocalFileSystem;
class ConnectFileSystem;
class ConnectAccountService;

// A well-known folder: its item, its path on disk and an error (empty on
// success).
using FolderResult = std::tuple<std::shared_ptr<FileSystemItem>, zkc::String, std::shared_ptr<zkc::BaseError<>>>;

// The registry of the application's file systems: each under its identifier,
// and the file system that holds a path on disk. It registers the local disk
// ("local"), the documents other applications share ("shared") and, while a
// user is signed in, the cloud projects under the user's folder identifier.
// Every read and change of the registry holds one mutex, so lookups are safe
// while notifications change it on other threads.
class FileSystemManager : public std::enable_shared_from_this<FileSystemManager> {
public:
    // The process-wide manager, made at the first call with the account
    // service registered by then; empty for the rest of the run when making
    // it failed.
    static std::shared_ptr<FileSystemManager> shared();

    // Registers the local and cloud file systems, follows sign-in through the
    // given account service (none: the one registered for the process), then
    // platformInit.
    std::shared_ptr<zkc::BaseError<>> init();
    std::shared_ptr<zkc::BaseError<>> init(std::shared_ptr<ConnectAccountService> accountService);
    std::shared_ptr<zkc::BaseError<>> platformInit();
    void updateConnectFileSystem();
    // Makes the one shared file system when there is none yet; after that
    // the same one stays registered through every change of the linked
    // locations.
    void registerSharedFileSystem();
    // Registers a file system under its identifier, replacing an entry of the
    // same identifier: for file systems that other libraries make.
    void registerFileSystem(const std::shared_ptr<FileSystem> &fileSystem);

    std::shared_ptr<FileSystem> fileSystemForIdentifier(const zkc::String &identifier);
    std::shared_ptr<LocalFileSystem> localFileSystem();
    std::shared_ptr<ConnectFileSystem> connectFileSystem();
    bool isConnectItem(const std::shared_ptr<FileSystemItem> &item);
    std::shared_ptr<FileSystem> firstSharedFileSystem();
    // The file system that holds the disk path: in the sandbox a shared one
    // that contains it; else the first registered whose root path is the
    // path or a folder above it; else the local file system.
    std::pair<std::shared_ptr<FileSystem>, std::shared_ptr<zkc::BaseError<>>>
    fileSystemForPath(const zkc::String &path);
    std::pair<std::shared_ptr<FileSystem>, std::shared_ptr<zkc::BaseError<>>>
    sharedFileSystemForPath(const zkc::String &path);
    std::tuple<std::shared_ptr<FileSystemItem>, bool, std::shared_ptr<zkc::BaseError<>>>
    itemForBookmarkData(const std::shared_ptr<zkc::Data> &data);

    // The folder of the user's own TeX packages, its "Bibtex" sub-folder and
    // the archive of timed backups, made when missing. Kept once found.
    FolderResult customTexIncludeDirectory();
    FolderResult customBibtexIncludeDirectory();
    FolderResult recentDocumentsArchiveDirectory();

    // For tests: the registered identifiers in registry order, and every
    // shared file system registered so far.
    std::vector<zkc::String> registeredIdentifiers();
    // For tests: forgets a file system registered with registerFileSystem.
    void unregisterFileSystem(const zkc::String &identifier);
    std::vector<std::shared_ptr<FileSystem>> sharedFileSystems();

private:
    FolderResult _folderBelowSupport(const char *name, const char *nilMessage, FolderResult &kept);
    std::pair<std::shared_ptr<FileSystem>, std::shared_ptr<zkc::BaseError<>>>
    _fileSystemForPathLocked(const zkc::String &path);

    std::map<zkc::String, std::shared_ptr<FileSystem>> _fileSystems;
    std::shared_ptr<LocalFileSystem> _localFileSystem;
    std::shared_ptr<ConnectFileSystem> _connectFileSystem;
    std::vector<std::shared_ptr<FileSystem>> _sharedFileSystems;
    std::shared_ptr<zkc::Deferred> _accountObserver;
    // Guards the registry and the three members above; never held while a
    // file system is asked about a path or set up.
    std::mutex _mutex;
    // Serialises the cloud file system's updates from start to end.
    std::mutex _connectUpdateMutex;
    std::shared_ptr<zkc::Deferred> _sharedLocationsObserver;
    std::shared_ptr<ConnectAccountService> _accountService;

    std::mutex _foldersMutex;
    FolderResult _customTex;
    FolderResult _customBibtex;
    FolderResult _archive;
};

// The folder of the cloud file system's databases in the support folder,
// "CloudFileSystemDatabases"; an older "LocalCloudReplicas" is renamed to it,
// or moved to the Trash when both exist. Worked out once.
zkc::String cloudFileSystemInternalDatabaseDirectory();
// The same work for a given support folder, every time it is called.
zkc::String prepareCloudFileSystemDatabaseDirectory(const zkc::String &supportFolder);

// The project sub-folders that receive added images and new sub-files.
zkc::String defaultImagesFolderName();
zkc::String defaultSubfilesFolderName();

} // namespace qd
