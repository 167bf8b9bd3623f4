#pragma once

#include "core/base/Data.h"
#include "core/base/Path.h"
#include "core/text/String.h"
#include "engine/files/IFileSystemProxyProvider.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

namespace qd {

template <typename Wide>
class BasicCodepointBuffer;
using CodepointBuffer = BasicCodepointBuffer<char32_t>;
class DocumentModel;
class FileSystem;
class WorkspaceController;

// The engine file provider of one project: the engine reads the project's
// open documents through it as the editors hold them.
class IWorkspaceFileSystemProxy : public zkt::IFileSystemProxyProvider {
public:
    // Takes a new snapshot of the open documents. Main thread only: the
    // documents' texts are edited there, so only there can they be copied
    // whole.
    virtual void refreshOpenDocuments() = 0;
};

// An engine file reading a text's bytes where they lie, in one or more
// spans. Reads are all or nothing: a read longer than what is left copies
// nothing. Writes are refused: the editor owns the text.
class SpansReadFileProvider : public zkt::ProxyCallbackFileProvider {
public:
    bool atEnd() override { return _position >= _size; }
    bool read(void *destination, size_t length) override;
    bool write(const void *, size_t) override { return false; }
    uint64_t position() override { return _position; }
    size_t readItems(void *destination, size_t size, size_t count) override;
    void readRest(zkc::Data &data) override;
    bool readUntil(std::string &out, uint8_t first, uint8_t second, size_t limit, size_t &count) override;

protected:
    SpansReadFileProvider(uint64_t size, uint64_t position) : _size(size), _position(position) {}
    // The bytes from the position to the end of the span holding it (none
    // at the end).
    virtual std::pair<const uint8_t *, size_t> here() = 0;

    uint64_t _size = 0;
    uint64_t _position = 0;
};

// The bytes of one open document's text, read by one engine file.
class DocCommonReadFileProvider : public SpansReadFileProvider {
public:
    explicit DocCommonReadFileProvider(std::shared_ptr<zkc::Data> data, uint64_t position = 0)
        : SpansReadFileProvider(data ? data->length() : 0, position), _bytes(data ? data->bytes() : nullptr),
          _owner(std::move(data))
    {}
    // Serves `size` bytes that `owner` keeps alive (a text's own storage).
    DocCommonReadFileProvider(std::shared_ptr<const void> owner, const uint8_t *bytes, size_t size,
                              uint64_t position = 0)
        : SpansReadFileProvider(size, position), _bytes(bytes), _owner(std::move(owner))
    {}

private:
    std::pair<const uint8_t *, size_t> here() override
    {
        if (_position >= _size)
            return {nullptr, 0};
        return {_bytes + _position, size_t(_size - _position)};
    }

    const uint8_t *_bytes = nullptr;
    std::shared_ptr<const void> _owner;
};

// The bytes of a text held a byte a character, every one ASCII, in the
// blocks of a snapshot of a model's text (which `owner` keeps alive), read
// where they lie: the engine reads a long text without its copy being made.
class BlockTextReadFileProvider : public SpansReadFileProvider {
public:
    BlockTextReadFileProvider(std::shared_ptr<const void> owner, const CodepointBuffer &blocks, uint64_t position);

    // Whether every block of the text holds ASCII bytes only.
    static bool servable(const CodepointBuffer &blocks);

private:
    // The block found from the one read last.
    std::pair<const uint8_t *, size_t> here() override;

    std::shared_ptr<const void> _owner;
    const CodepointBuffer &_blocks;
    size_t _block = 0;
};

// Serves the open documents of a project, unsaved edits included, as they
// stood at the last refresh; every other path is left to the providers
// after it. Untitled projects are served under "root.tex". Documents that
// cannot be shown in an editor are read from disk. Writes are refused.
//
// Threads: refresh on the main thread; reads, metadata and restoring on the
// engine's threads, from inside the engine's file layer. One mutex guards
// the snapshot; refresh builds the new snapshot before taking it.
class WorkspaceFileSystemProxy : public IWorkspaceFileSystemProxy,
                                 public std::enable_shared_from_this<WorkspaceFileSystemProxy> {
public:
    // The provider identifier inside the restoration ids of its files.
    static const char *const providerIdentifier;

    // A proxy for the controller (kept weakly), refreshed once.
    static std::shared_ptr<WorkspaceFileSystemProxy> create(const std::shared_ptr<WorkspaceController> &controller);

    zkt::ProxyReadFileResult openFileForReading(const zkc::Path &path) override;
    std::shared_ptr<zkt::ProxyWriteFile> openFileForWriting(const zkc::Path &, bool) override { return nullptr; }
    // Zero times and size for a served path.
    std::shared_ptr<zkt::FSProxyMetadata> metadataForPath(const zkc::Path &path) override;
    // The document's bytes at the id's position, when the id is one of ours
    // and the current text is at least that long.
    std::shared_ptr<zkt::ProxyCallbackFileProvider>
    providerForRestorationId(const zkt::ProxyCallbackFileRestorationId &id) override;
    // The external-changes observable of the open document at the path,
    // looked up among the documents open now.
    std::shared_ptr<zkc::BaseObservable<>> pathUpdateObservable(const zkc::Path &path) override;

    void refreshOpenDocuments() override;

    std::set<zkc::Path> nonViewablePaths();

private:
    struct Entry {
        zkc::String text;
        // What makes the text, on the first read of the snapshot (taken
        // from the model a pointer a block on the main thread).
        std::function<zkc::String()> makeText;
        // The snapshot's blocks and what keeps them: an ASCII text is read
        // from them in place, never made whole.
        std::shared_ptr<const void> taken;
        const CodepointBuffer *blocks = nullptr;
        bool blocksServed = false;
        // The text's bytes, encoded on first use and shared by every later
        // open of the same snapshot; an ASCII text held a byte a character
        // is served from its own storage instead, never copied.
        std::shared_ptr<zkc::Data> bytes;
        std::shared_ptr<zkc::UTF8StringStorage> ascii;
        bool encodingFailed = false;
    };

    static void _takeText(const DocumentModel &model, Entry &entry);
    // (provider, resolved path) of an id; the mutex is held.
    std::pair<std::shared_ptr<zkt::ProxyCallbackFileProvider>, zkc::Path>
    _providerForRestorationId(const zkt::ProxyCallbackFileRestorationId &id);
    std::pair<std::shared_ptr<zkt::ProxyCallbackFileProvider>, zkc::Path> _lookupPath(const zkc::Path &path);
    zkc::Path _resolve(const zkc::Path &path);

    std::mutex _mutex;
    std::weak_ptr<WorkspaceController> _controller;
    std::shared_ptr<FileSystem> _fileSystem;
    zkc::String _rootFolderPath;
    uint32_t _encoding = 0;
    std::map<zkc::Path, Entry> _openDocumentTexts;
    std::set<zkc::Path> _nonViewableDocumentPaths;
};

} // namespace qd
