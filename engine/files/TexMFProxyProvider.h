#pragma once

#include "core/base/Path.h"
#include "core/text/String.h"
#include "engine/files/IFileSystemProxyProvider.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zkt {

// One scan of a TeX tree: file name -> the folder (absolute path) of the file
// found under that name. Built whole by a scan, never changed afterwards.
class TexMFCacheState {
public:
    struct Table {
        // The names and the folders they map to point into `storage`, which
        // the state keeps alive (file-name databases, walked names).
        std::unordered_map<std::string_view, const std::string *> names;
        std::vector<std::shared_ptr<const void>> storage;
    };
    explicit TexMFCacheState(Table table) : _table(std::move(table)) {}

    // The full path of a request of one component ("article.cls" or
    // "./article.cls"); {empty, false} for anything else or an unknown name.
    std::pair<zkc::Path, bool> pathForFile(const zkc::Path &path) const;
    size_t size() const { return _table.names.size(); }
    // Every name with the full path it maps to, sorted by name.
    std::vector<std::pair<std::string, std::string>> entries() const;

private:
    Table _table;
};

// The current state of a cache manager, replaced whole by each scan and read
// by the providers at every request.
class TexMFCacheStateSet {
public:
    std::shared_ptr<const TexMFCacheState> state() const;
    void setState(std::shared_ptr<const TexMFCacheState> state);

private:
    mutable std::mutex _mutex;
    std::shared_ptr<const TexMFCacheState> _state;
};

// The folders of an installed TeX distribution, scanned into one table from
// file name to path.
//
// The search-path string lists folders separated by ":" as the distribution
// gives them: a folder ending in "//" is scanned with all its subfolders, one
// without only its own files; "." is passed over. A folder written with a
// leading "!!" is one the distribution only knows through its file-name
// database (the "ls-R" file at the root of its tree): its files are taken from
// that database, in the database's order, and the folder is never walked.
// When a name occurs more than once, the first folder of the string that has
// it wins, as the distribution's own programs decide.
class TexMFCacheManager {
public:
    struct Folder {
        zkc::Path folder;
        bool recursive = false;
        bool databaseOnly = false;
    };

    void reset();
    void setSearchPaths(const zkc::String &paths);
    std::shared_ptr<TexMFCacheStateSet> currentStateSet();
    std::vector<Folder> folders();

    // The elements of a search-path string, as setSearchPaths takes them.
    static std::vector<Folder> parseSearchPaths(const zkc::String &paths);

private:
    void _scan();

    std::mutex _mutex;
    std::vector<Folder> _folders;
    std::shared_ptr<TexMFCacheStateSet> _stateSet;
};

// The provider of the engine's file system that answers requests by bare file
// name from a TeX tree's table and reads through another provider that can
// open absolute paths. It never writes.
class TexMFProxyProvider : public IFileSystemProxyProvider {
public:
    static std::shared_ptr<TexMFProxyProvider> make(std::shared_ptr<IFileSystemProxyProvider> underlying,
                                                    std::shared_ptr<TexMFCacheStateSet> stateSet);
    void init(std::shared_ptr<IFileSystemProxyProvider> underlying, std::shared_ptr<TexMFCacheStateSet> stateSet);

    ProxyReadFileResult openFileForReading(const zkc::Path &path) override;
    std::shared_ptr<ProxyWriteFile> openFileForWriting(const zkc::Path &path, bool truncate) override;
    std::shared_ptr<FSProxyMetadata> metadataForPath(const zkc::Path &path) override;
    std::shared_ptr<ProxyCallbackFileProvider>
    providerForRestorationId(const ProxyCallbackFileRestorationId &id) override;
    std::shared_ptr<zkc::BaseObservable<>> changeObservable() override { return nullptr; }
    std::shared_ptr<zkc::BaseObservable<>> pathUpdateObservable(const zkc::Path &path) override;

    // The mapped path of a request, when the table has it.
    std::pair<zkc::Path, bool> mappedPath(const zkc::Path &path) const;

private:
    std::shared_ptr<TexMFCacheStateSet> _stateSet;
    std::shared_ptr<IFileSystemProxyProvider> _underlying;
};

// The search-path string of the TeX trees installed with Debian's TeX Live
// (user trees, local trees, the system trees and texmf-dist), for TeX inputs,
// BibTeX databases and styles, TFM and VF files, in that order.
zkc::String systemTexTreeSearchPaths();
// The same for the given trees, in their order (a tree written with a
// leading "!!" is read through its file-name database only).
zkc::String texTreeSearchPaths(const std::vector<std::string> &trees);
// The user's own tree: TEXMFHOME when it names a folder ("~/" standing for
// the home folder), else ~/texmf; empty without either.
std::string texmfHomeTree();
// The distribution's trees, without the user's, in their search order.
std::vector<std::string> distributionTexTrees();

} // namespace zkt
