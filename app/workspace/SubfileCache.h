#pragma once

#include "app/filesystem/FileSystem.h"
#include "app/parser/FileKinds.h"
#include "core/text/String.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace qd {

class DocumentCommon;
class DocumentModelLocation;
class FileSystemItem;
class ParserSubfile;
class ParserSubfileScope;
class SearchPaths;
class SubfilePool;

// What a subfile cache asks of the project that owns it.
class SubfileCacheDelegate {
public:
    virtual ~SubfileCacheDelegate() = default;
    // The project's search folders.
    virtual std::shared_ptr<SearchPaths> searchPaths() { return nullptr; }
    // The folder item a folder argument names (relative to the root file's
    // folder), or empty.
    virtual std::shared_ptr<FileSystemItem> itemForFolderPath(const zkc::String &) { return nullptr; }
    // True while one of the project's tabs shows the document.
    virtual bool isDocumentOpenInTab(const std::shared_ptr<DocumentCommon> &) { return false; }
    // Links a newly obtained subfile's document; calls the completion once.
    virtual void subfileNeedsLinking(const std::shared_ptr<ParserSubfile> &, std::function<void()> completion)
    {
        if (completion) {
            completion();
        }
    }
    virtual std::shared_ptr<DocumentCommon> rootDocument() { return nullptr; }
    virtual void incrementLoadCount() {}
    virtual void decrementLoadCount() {}
};

// The include graph of one project: turns each include a document makes into
// a key, resolves the key once per generation against the project's search
// folders (existence decided on cached folder listings), takes the file's
// subfile from the process-wide pool and links the include to it unless that
// closes a cycle. Has no lock: its owner calls it under its own mutex.
class SubfileCache : public std::enable_shared_from_this<SubfileCache> {
public:
    static std::shared_ptr<SubfileCache> make(const std::weak_ptr<SubfileCacheDelegate> &delegate);

    void init(const std::weak_ptr<SubfileCacheDelegate> &delegate);
    void setBadEncodingHandler(std::function<void(std::shared_ptr<DocumentCommon>)> handler);

    std::shared_ptr<ParserSubfileScope> tryCreateSubfileScope(const zkc::String &name, const zkc::String &folder,
                                                              bool relativeToIncluder,
                                                              const std::shared_ptr<DocumentModelLocation> &location,
                                                              EQDDocumentIncludeFileType kind,
                                                              const std::shared_ptr<ParserSubfile> &includer);

    // A new generation: every include is resolved afresh (the subfiles stay
    // in use until their includes come back or the cache closes).
    void beginReparse();
    void forgetResolutions() { beginReparse(); }
    // Gives up the subfiles no include refers to (unless a tab shows their
    // document); the completion runs on a background queue once every
    // give-back has reported. The number given up.
    int64_t closeUnreferencedDocuments(std::function<void()> completion);
    // Gives every subfile back; the completion runs on a thread of its own
    // once all have reported.
    void closeSubfileCacheWithCompletion(const std::function<void()> &completion);

    // The subfiles of the current generation, in key order.
    std::vector<std::shared_ptr<ParserSubfile>> subfiles() const;
    // Lower-cased extensions of the loaded subfiles' documents.
    std::set<zkc::String> subfileExtensions() const;

    // The key of an include: kind, cleaned name and folder argument.
    static zkc::String keyFor(long long kind, const zkc::String &cleanedName, const zkc::String &folder);
    // The name without object replacement characters and surrounding blanks.
    static zkc::String cleanedName(const zkc::String &name);

    // For tests and tools.
    size_t entryCount() const { return _entries.size(); }
    size_t previousEntryCount() const { return _previousEntries.size(); }
    std::vector<zkc::String> keys() const;
    size_t cachedFolderCount() const { return _cachedFolders.size(); }
    size_t failedFolderCount() const { return _failedFolders.size(); }
    // Replaces the clock of the failure record (whole seconds since 1970).
    void setClock(std::function<int64_t()> clock) { _clock = std::move(clock); }

private:
    std::shared_ptr<FileSystemItem> _resolve(const zkc::String &name, EQDDocumentIncludeFileType kind,
                                             const std::shared_ptr<FileSystemItem> &supplementary,
                                             const std::shared_ptr<SubfileCacheDelegate> &delegate);
    std::shared_ptr<FileSystemItem> _findFileInFolder(const std::shared_ptr<FileSystemItem> &folder,
                                                      const zkc::String &name,
                                                      const std::vector<zkc::String> &extensions);
    bool _itemExists(const std::shared_ptr<FileSystemItem> &item);
    std::shared_ptr<FileSystem::CachedFolder> _cachedFolderForItem(const std::shared_ptr<FileSystemItem> &folder);
    void _releasePreviousEntries(const zkc::String &key);
    std::shared_ptr<ParserSubfileScope> _createScopeUnlessCyclic(const std::shared_ptr<DocumentModelLocation> &location,
                                                                 const std::shared_ptr<ParserSubfile> &subfile);
    int64_t _now() const;

    std::map<zkc::String, std::shared_ptr<ParserSubfile>> _entries;
    std::weak_ptr<SubfileCacheDelegate> _delegate;
    std::shared_ptr<SubfilePool> _pool;
    std::vector<std::pair<zkc::String, std::shared_ptr<ParserSubfile>>> _previousEntries;
    std::map<zkc::String, std::shared_ptr<FileSystem::CachedFolder>> _cachedFolders;
    std::map<zkc::String, int64_t> _failedFolders;
    std::function<void(std::shared_ptr<DocumentCommon>)> _badEncodingHandler;
    std::function<int64_t()> _clock;
};

} // namespace qd
