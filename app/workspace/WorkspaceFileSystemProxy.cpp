#include "app/workspace/WorkspaceFileSystemProxy.h"

#include "app/core/Settings.h"
#include "app/document/CodepointBuffer.h"
#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "core/base/Log.h"
#include "core/queue/Queue.h"
#include "engine/files/ProxyCallbackFile.h"
#include "engine/files/ProxyRealFile.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace qd {

const char *const WorkspaceFileSystemProxy::providerIdentifier = "qd.workspace-editor-text";

// ----- a text's bytes in spans

bool SpansReadFileProvider::read(void *destination, size_t length)
{
    if (_position > _size || length > _size - _position) {
        return false;
    }
    auto *out = static_cast<uint8_t *>(destination);
    while (length > 0) {
        auto [bytes, available] = here();
        const size_t n = std::min(length, available);
        std::memcpy(out, bytes, n);
        out += n;
        length -= n;
        _position += n;
    }
    return true;
}

size_t SpansReadFileProvider::readItems(void *destination, size_t size, size_t count)
{
    if (size == 0 || _position >= _size) {
        return 0;
    }
    const size_t items = std::min<uint64_t>((_size - _position) / size, count);
    return items > 0 && read(destination, items * size) ? items : 0;
}

void SpansReadFileProvider::readRest(zkc::Data &data)
{
    for (auto [bytes, available] = here(); available > 0; std::tie(bytes, available) = here()) {
        data.appendBytes(bytes, available);
        _position += available;
    }
}

bool SpansReadFileProvider::readUntil(std::string &out, uint8_t first, uint8_t second, size_t limit, size_t &count)
{
    count = 0;
    while (count < limit) {
        auto [bytes, available] = here();
        if (available == 0) {
            break;
        }
        const size_t n = std::min(available, limit - count);
        size_t taken = n;
        bool found = false;
        for (size_t i = 0; i < n; ++i) {
            if (bytes[i] == first || bytes[i] == second) {
                taken = i + 1;
                found = true;
                break;
            }
        }
        out.append(reinterpret_cast<const char *>(bytes), taken);
        count += taken;
        _position += taken;
        if (found) {
            break;
        }
    }
    return true;
}

// ----- the bytes of a text's blocks

BlockTextReadFileProvider::BlockTextReadFileProvider(std::shared_ptr<const void> owner, const CodepointBuffer &blocks,
                                                     uint64_t position)
    : SpansReadFileProvider(blocks.size(), position), _owner(std::move(owner)), _blocks(blocks)
{
    // The block holding the position: the last one starting at or before it.
    size_t low = 0, high = blocks.blockCount();
    while (high - low > 1) {
        size_t middle = low + (high - low) / 2;
        if (blocks.blockStart(middle) <= position) {
            low = middle;
        } else {
            high = middle;
        }
    }
    _block = low;
}

bool BlockTextReadFileProvider::servable(const CodepointBuffer &blocks)
{
    for (size_t b = 0; b < blocks.blockCount(); ++b) {
        const uint8_t *bytes = blocks.narrowBlockBytes(b);
        if (!bytes) {
            return false;
        }
        uint8_t seen = 0;
        const size_t n = blocks.blockStart(b + 1) - blocks.blockStart(b);
        for (size_t i = 0; i < n; ++i) {
            seen |= bytes[i];
        }
        if (seen >= 0x80) {
            return false;
        }
    }
    return true;
}

std::pair<const uint8_t *, size_t> BlockTextReadFileProvider::here()
{
    const size_t count = _blocks.blockCount();
    while (_block < count && _blocks.blockStart(_block + 1) <= _position) {
        ++_block;
    }
    if (_block >= count || _position >= _size) {
        return {nullptr, 0};
    }
    const size_t offset = size_t(_position - _blocks.blockStart(_block));
    return {_blocks.narrowBlockBytes(_block) + offset,
            _blocks.blockStart(_block + 1) - _blocks.blockStart(_block) - offset};
}

// ----- the proxy

namespace {

zkc::Path standardized(const zkc::String &path)
{
    return zkc::Path::fromString(path).standardizedPath();
}

zkc::String joined(const zkc::String &folder, const zkc::String &relative)
{
    std::string a = folder.stdString(), b = relative.stdString();
    while (!a.empty() && a.back() == '/') {
        a.pop_back();
    }
    if (a.empty()) {
        return zkc::String(b);
    }
    return zkc::String(a + "/" + b);
}

// The text's own bytes when it is held as ASCII and the encoding writes
// ASCII as itself (UTF-8 and the single-byte encodings): its encoding would
// be a copy of them.
bool keepsASCII(uint32_t encoding)
{
    static const std::string probe = [] {
        std::string all = "\t\n\r";
        for (char c = 0x20; c < 0x7f; ++c) {
            all += c;
        }
        return all;
    }();
    auto encoded = zkc::String(probe).dataInCFStringEncoding(encoding);
    return encoded && encoded->length() == probe.size() &&
           std::memcmp(encoded->bytes(), probe.data(), probe.size()) == 0;
}

std::shared_ptr<zkc::UTF8StringStorage> asciiStorage(const zkc::String &text, uint32_t encoding)
{
    const zkc::StringStorage *storage = text.storage.get();
    if (!storage || storage->kind() != zkc::StringStorage::Kind::UTF8 ||
        !static_cast<const zkc::UTF8StringStorage *>(storage)->isASCII() || !keepsASCII(encoding)) {
        return nullptr;
    }
    return text.utf8Storage();
}

} // namespace

// The model's text as it stands, taken a pointer a block: its blocks are
// read in place when they allow it, else the reader that first asks for the
// text (the engine's thread) makes it whole.
void WorkspaceFileSystemProxy::_takeText(const DocumentModel &model, Entry &entry)
{
    auto taken = model.encodableText();
    entry.taken = taken;
    entry.blocks = taken->codepoints();
    entry.makeText = [taken] { return taken->text(); };
}

std::shared_ptr<WorkspaceFileSystemProxy>
WorkspaceFileSystemProxy::create(const std::shared_ptr<WorkspaceController> &controller)
{
    auto proxy = std::make_shared<WorkspaceFileSystemProxy>();
    proxy->_controller = controller;
    proxy->refreshOpenDocuments();
    return proxy;
}

void WorkspaceFileSystemProxy::refreshOpenDocuments()
{
    // The new snapshot is built first, from the documents as they are on
    // this (the main) thread, and then put in place at once: a reader sees
    // the old snapshot or the new one, never half of one.
    std::map<zkc::Path, Entry> texts;
    std::set<zkc::Path> nonViewable;
    std::shared_ptr<FileSystem> fileSystem;
    zkc::String rootFolderPath;
    bool titled = false;
    uint32_t encoding = Settings::shared().extendedEncoding();
    if (auto controller = _controller.lock()) {
        auto workspace = controller->projectWorkspace();
        if (workspace && workspace->lacksRootItem()) {
            if (auto model = controller->rootDocumentModel()) {
                _takeText(*model, texts[zkc::Path::fromString(zkc::String("root.tex"))]);
            }
        } else if (auto folder = controller->rootFolderItem()) {
            titled = true;
            if (auto manager = FileSystemManager::shared()) {
                fileSystem = manager->fileSystemForIdentifier(folder->fileSystem);
            }
            if (!fileSystem) {
                // Nothing is served: every path goes on to the providers
                // after this one.
                zkc::error("WorkspaceFileSystemProxy::refreshOpenDocuments: no file system for ",
                           folder->description());
            }
            rootFolderPath = folder->path;
            if (fileSystem) {
                for (const auto &document : controller->allDocuments()) {
                    zkc::String path = document ? document->path() : zkc::String();
                    if (path.isEmpty()) {
                        continue;
                    }
                    zkc::Path key = standardized(path);
                    if (!document->isViewable()) {
                        nonViewable.insert(key);
                    } else if (auto model = document->documentModel()) {
                        Entry entry;
                        _takeText(*model, entry);
                        texts[key] = std::move(entry);
                    }
                }
            }
        }
    }
    std::unique_lock<std::mutex> lock(_mutex);
    std::swap(_openDocumentTexts, texts);
    _nonViewableDocumentPaths = std::move(nonViewable);
    _encoding = encoding;
    if (titled) {
        _fileSystem = fileSystem;
        _rootFolderPath = rootFolderPath;
    }
    lock.unlock();
    // The last snapshot's texts, made whole by the engine, are let go on a
    // worker: giving back the pages of a long text costs the main thread
    // tens of milliseconds.
    if (!texts.empty()) {
        static std::shared_ptr<zkc::Queue> &releases =
            *new std::shared_ptr<zkc::Queue>(zkc::Queue::createSerialQueue());
        auto old = std::make_shared<std::map<zkc::Path, Entry>>(std::move(texts));
        releases->async([old = std::move(old)]() mutable { old.reset(); });
    }
}

zkc::Path WorkspaceFileSystemProxy::_resolve(const zkc::Path &path)
{
    if (!path.isAbsolute() && _fileSystem) {
        zkc::String inFileSystem = joined(_rootFolderPath, path.representation()).stringByStandardizingPath();
        auto [item, error] = _fileSystem->itemForPath(inFileSystem);
        if (!error && item) {
            return standardized(_fileSystem->pathOnDiskForItem(item));
        }
        return path;
    }
    return path.standardizedPath();
}

std::pair<std::shared_ptr<zkt::ProxyCallbackFileProvider>, zkc::Path>
WorkspaceFileSystemProxy::_providerForRestorationId(const zkt::ProxyCallbackFileRestorationId &id)
{
    if (id.providerId != zkc::String(providerIdentifier)) {
        return {nullptr, zkc::Path()};
    }
    zkc::Path resolved = _resolve(zkc::Path::fromString(id.path));
    auto found = _openDocumentTexts.find(resolved);
    if (found == _openDocumentTexts.end()) {
        return {nullptr, resolved};
    }
    Entry &entry = found->second;
    if (entry.blocks && !entry.blocksServed && !entry.encodingFailed && !entry.bytes && !entry.ascii) {
        // Looked at once a snapshot: an ASCII text in an encoding that
        // writes ASCII as itself is its blocks' bytes.
        entry.blocksServed = keepsASCII(_encoding) && BlockTextReadFileProvider::servable(*entry.blocks);
        if (!entry.blocksServed) {
            entry.blocks = nullptr;
        }
    }
    if (entry.blocksServed) {
        if (id.position > entry.blocks->size()) {
            return {nullptr, resolved};
        }
        return {std::make_shared<BlockTextReadFileProvider>(entry.taken, *entry.blocks, id.position), resolved};
    }
    if (entry.makeText) {
        entry.text = entry.makeText();
        entry.makeText = nullptr;
    }
    if (!entry.bytes && !entry.ascii && !entry.encodingFailed) {
        entry.ascii = asciiStorage(entry.text, _encoding);
    }
    if (entry.ascii) {
        if (id.position > entry.ascii->byteLength()) {
            return {nullptr, resolved};
        }
        const auto *bytes = reinterpret_cast<const uint8_t *>(entry.ascii->bytes());
        return {std::make_shared<DocCommonReadFileProvider>(entry.ascii, bytes, entry.ascii->byteLength(), id.position),
                resolved};
    }
    if (!entry.bytes && !entry.encodingFailed) {
        entry.bytes =
            entry.text.isEmpty() ? std::make_shared<zkc::Data>() : entry.text.dataInCFStringEncoding(_encoding);
        entry.encodingFailed = !entry.bytes;
    }
    if (entry.encodingFailed) {
        zkc::error("WorkspaceFileSystemProxy::readFileAtPath: unable to convert file at path ", id.path,
                   " to data, encoding is a likely problem");
        return {nullptr, resolved};
    }
    if (id.position > entry.bytes->length()) {
        return {nullptr, resolved};
    }
    return {std::make_shared<DocCommonReadFileProvider>(entry.bytes, id.position), resolved};
}

std::pair<std::shared_ptr<zkt::ProxyCallbackFileProvider>, zkc::Path>
WorkspaceFileSystemProxy::_lookupPath(const zkc::Path &path)
{
    zkt::ProxyCallbackFileRestorationId id;
    id.path = path.representation();
    id.providerId = zkc::String(providerIdentifier);
    id.position = 0;
    return _providerForRestorationId(id);
}

zkt::ProxyReadFileResult WorkspaceFileSystemProxy::openFileForReading(const zkc::Path &path)
{
    std::lock_guard<std::mutex> lock(_mutex);
    zkt::ProxyReadFileResult result;
    auto [provider, resolved] = _lookupPath(path);
    if (provider) {
        result.file =
            zkt::ProxyCallbackFile::make(provider, zkc::String(providerIdentifier), resolved.representation());
        return result;
    }
    if (_nonViewableDocumentPaths.count(resolved)) {
        auto [file, error] = zkt::ProxyRealFile::make(resolved.representation(), zkt::ProxyRealFile::readMode);
        if (error || !file) {
            zkc::error("WorkspaceFileSystemProxy::readFileAtPath: error opening file: ",
                       error ? error->description() : zkc::String());
            return result;
        }
        result.file = file;
    }
    return result;
}

std::shared_ptr<zkt::FSProxyMetadata> WorkspaceFileSystemProxy::metadataForPath(const zkc::Path &path)
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto [provider, resolved] = _lookupPath(path);
    if (provider || _nonViewableDocumentPaths.count(resolved)) {
        return std::make_shared<zkt::FSProxyMetadata>();
    }
    return nullptr;
}

std::shared_ptr<zkt::ProxyCallbackFileProvider>
WorkspaceFileSystemProxy::providerForRestorationId(const zkt::ProxyCallbackFileRestorationId &id)
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _providerForRestorationId(id).first;
}

std::shared_ptr<zkc::BaseObservable<>> WorkspaceFileSystemProxy::pathUpdateObservable(const zkc::Path &given)
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto controller = _controller.lock();
    if (!controller) {
        return nullptr;
    }
    zkc::Path path = given;
    if (auto model = controller->rootDocumentModel(); model && !given.isAbsolute()) {
        auto document = model->documentCommon();
        zkc::String folder = document ? document->path().stringByDeletingLastPathComponent() : zkc::String();
        path = standardized(joined(folder, given.representation()));
    }
    for (const auto &document : controller->allDocuments()) {
        if (document && standardized(document->path()) == path) {
            return document->externalChangesObservable();
        }
    }
    return nullptr;
}

std::set<zkc::Path> WorkspaceFileSystemProxy::nonViewablePaths()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _nonViewableDocumentPaths;
}

} // namespace qd
