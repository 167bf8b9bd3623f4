#pragma once

#include "app/filesystem/FileSystem.h"
#include "app/filesystem/GrantedPaths.h"
#include "engine/tex/driver/ZKTex.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace qd {

class FileSystemManager;

// The provider of a project's own files to the engine: before a file is read
// or its metadata given, it is opened once through the application file
// system that holds it (so that this file system can make it available on
// disk); then the engine reads it from its disk path. Requests to follow a
// file's changes become watchers of that file system. Relative paths lie in
// the job's folder, which the engine sets for each job; writes are confined
// to it. Every file opened is closed through its file system when the
// adapter goes. In folder-access mode a path outside every grant is
// neither read, nor examined, nor watched, nor written: the engine finds no
// file there, and the path is logged once and listed in refusedPaths. The
// engine's file layer calls it under its own lock.
class FileSystemTypesetAdapter : public zkt::JobFolderProvider {
public:
    // Without a manager, the process-wide one.
    explicit FileSystemTypesetAdapter(std::shared_ptr<FileSystemManager> manager = nullptr);
    ~FileSystemTypesetAdapter() override;

    zkt::ProxyReadFileResult openFileForReading(const zkc::Path &path) override;
    std::shared_ptr<zkt::ProxyWriteFile> openFileForWriting(const zkc::Path &path, bool truncate) override;
    std::shared_ptr<zkt::FSProxyMetadata> metadataForPath(const zkc::Path &path) override;
    std::shared_ptr<zkt::ProxyCallbackFileProvider>
    providerForRestorationId(const zkt::ProxyCallbackFileRestorationId &) override
    {
        return nullptr;
    }
    std::shared_ptr<zkc::BaseObservable<>> changeObservable() override { return nullptr; }
    std::shared_ptr<zkc::BaseObservable<>> pathUpdateObservable(const zkc::Path &path) override;

    // The items made readable so far, in order: opened, or brought to disk
    // (a cloud project's files, whose sessions stay free for the editor).
    std::vector<std::shared_ptr<FileSystemItem>> openedItems() const { return _openedItems; }
    // The disk paths refused so far (folder-access mode), in order, each once.
    std::vector<zkc::String> refusedPaths() const
    {
        std::lock_guard<std::mutex> lock(_refusedMutex);
        return _refusedInOrder;
    }

private:
    std::shared_ptr<FileSystemManager> _manager() const;
    // The disk path of a request: absolute as given, relative in the job's
    // folder; empty when there is no job folder for a relative path.
    zkc::String _diskPath(const zkc::Path &path) const;
    void _ensurePathAccessible(const zkc::String &diskPath);
    // False, after logging it, for a path outside every grant.
    bool _mayTouch(const zkc::String &diskPath, const char *what);

    std::shared_ptr<FileSystemManager> _givenManager;
    GrantedPaths _granted;
    mutable std::mutex _refusedMutex;
    std::set<zkc::String> _refused;
    std::vector<zkc::String> _refusedInOrder;
    std::vector<std::shared_ptr<FileSystemItem>> _openedItems;
    // The opened items this adapter holds and closes at its end.
    std::vector<std::shared_ptr<FileSystemItem>> _heldItems;
    // (file system's identifier, disk path) of every opened item.
    std::set<std::pair<zkc::String, zkc::String>> _openedKeys;
    std::map<zkc::String, std::shared_ptr<FileSystem::ItemWatcher>> _pathWatchers;
};

} // namespace qd
