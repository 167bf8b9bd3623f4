#include "engine/files/FileSystemProxy.h"

#include "core/base/Log.h"
#include "core/base/Sha512Digester.h"
#include "engine/files/BinaryRecord.h"
#include "engine/files/PathConfinement.h"
#include "engine/files/ProxyDataFile.h"
#include "engine/files/ProxyRealFile.h"
#include "engine/files/ReadWriteFileSystemProxy.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace zkt {

namespace {

std::shared_ptr<zkc::BaseObservable<>> makeObservable()
{
    std::shared_ptr<zkc::BaseError<>> error;
    return zkc::BaseObservable<>::create(error);
}

} // namespace

std::shared_ptr<FileSystemProxy> FileSystemProxy::create(std::shared_ptr<zkc::BaseError<>> &error)
{
    error.reset();
    auto proxy = std::make_shared<FileSystemProxy>();
    proxy->_weakSelf = proxy;
    proxy->_cache = std::make_shared<FileSystemProxyCache>(cacheCapacity);
    proxy->_changeObservable = makeObservable();
    return proxy;
}

std::shared_ptr<FileSystemProxy> FileSystemProxy::create()
{
    std::shared_ptr<zkc::BaseError<>> error;
    return create(error);
}

std::shared_ptr<zkc::BaseError<>>
FileSystemProxy::init(const std::vector<std::shared_ptr<IFileSystemProxyProvider>> &providers)
{
    std::vector<std::shared_ptr<zkc::Deferred>> oldTokens;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _providers = providers;
        oldTokens.swap(_observerTokens);
        std::weak_ptr<FileSystemProxy> weakSelf = _weakSelf;
        for (const auto &provider : _providers) {
            if (!provider)
                continue;
            auto observable = provider->changeObservable();
            if (!observable)
                continue;
            _observerTokens.push_back(observable->addObserverBlock([weakSelf] {
                if (auto proxy = weakSelf.lock())
                    proxy->_providersChanged();
            }));
        }
        _cache = std::make_shared<FileSystemProxyCache>(cacheCapacity);
        _rollingHandle = 1;
        _changeObservable = makeObservable();
        _clearLastLookup();
    }
    // Released outside the mutex: unregistering takes the observables' locks.
    oldTokens.clear();
    return nullptr;
}

void FileSystemProxy::_providersChanged()
{
    std::shared_ptr<zkc::BaseObservable<>> observable;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _cache->clear();
        observable = _changeObservable;
    }
    if (observable)
        observable->notifyObservers();
}

void FileSystemProxy::_clearLastLookup()
{
    _lastHandle = 0;
    _lastEntry = nullptr;
}

FilePair *FileSystemProxy::_lookup(ProxyFileHandle handle)
{
    if (handle == _lastHandle)
        return _lastEntry;
    _lastHandle = handle;
    auto found = _openFiles.find(handle);
    _lastEntry = found == _openFiles.end() ? nullptr : &found->second;
    return _lastEntry;
}

ProxyFileHandle FileSystemProxy::_register(FilePair pair)
{
    ProxyFileHandle handle = _rollingHandle++;
    _openFiles[handle] = std::move(pair);
    _clearLastLookup();
    return handle;
}

ProxyFileHandle FileSystemProxy::fopen(const zkc::Path &path, int mode)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (mode == readMode) {
        for (const auto &provider : _providers) {
            auto result = provider->openFileForReading(path);
            if (result.file) {
                FilePair pair;
                pair.readFile = result.file;
                return _register(std::move(pair));
            }
        }
        return 0;
    }
    if (mode == writeMode) {
        if (auto refusal = confinedPathError(path, "FileSystemProxy::fopen")) {
            zkc::error(refusal->message);
            return 0;
        }
        for (const auto &provider : _providers) {
            if (auto file = provider->openFileForWriting(path, true)) {
                FilePair pair;
                pair.writeFile = file;
                return _register(std::move(pair));
            }
        }
    }
    return 0;
}

ProxyFileHandle FileSystemProxy::openReadFile(std::shared_ptr<zkc::Data> data)
{
    std::lock_guard<std::mutex> lock(_mutex);
    FilePair pair;
    pair.readFile = ProxyDataFile::make(std::move(data));
    return _register(std::move(pair));
}

ProxyFileHandle FileSystemProxy::openReadFile(const zkc::Path &path)
{
    return fopen(path, readMode);
}

size_t FileSystemProxy::fread(void *destination, size_t size, size_t count, ProxyFileHandle handle)
{
    std::lock_guard<std::mutex> lock(_mutex);
    FilePair *pair = _lookup(handle);
    if (!pair || !pair->readFile || count == 0)
        return 0;
    // Empty items are always all there.
    if (size == 0)
        return count;
    auto *out = static_cast<uint8_t *>(destination);
    auto &buffer = pair->pushbackBuffer;
    size_t items = 0;
    // Items that begin with bytes given back by ungetc are put together one
    // at a time; once those are used up the file is asked for all the rest in
    // one call, so a large read costs one call into the file, not one per item.
    for (; items < count && !buffer.empty(); items++) {
        size_t n = std::min(buffer.size(), size);
        if (n > 0)
            std::memcpy(out, buffer.data(), n);
        if (n < size && pair->readFile->fread(out + n, size - n, 1) != 1)
            return items;
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
        out += size;
    }
    if (items < count)
        items += pair->readFile->fread(out, size, count - items);
    return items;
}

int FileSystemProxy::fgetc(ProxyFileHandle handle)
{
    std::lock_guard<std::mutex> lock(_mutex);
    FilePair *pair = _lookup(handle);
    if (!pair || !pair->readFile)
        return -1;
    auto &buffer = pair->pushbackBuffer;
    if (!buffer.empty()) {
        int c = buffer.front();
        buffer.erase(buffer.begin());
        return c;
    }
    uint8_t byte = 0;
    if (pair->readFile->fread(&byte, 1, 1) != 1)
        return -1;
    return byte;
}

size_t FileSystemProxy::freadUntil(ProxyFileHandle handle, uint8_t first, uint8_t second, std::string &out,
                                   size_t limit)
{
    std::lock_guard<std::mutex> lock(_mutex);
    FilePair *pair = _lookup(handle);
    if (!pair || !pair->readFile)
        return 0;
    auto &buffer = pair->pushbackBuffer;
    size_t taken = 0;
    if (!buffer.empty()) {
        auto end = buffer.size() > limit ? buffer.begin() + static_cast<std::ptrdiff_t>(limit) : buffer.end();
        auto stop = std::find_if(buffer.begin(), end,
                                 [first, second](uint8_t byte) { return byte == first || byte == second; });
        bool delimited = stop != end;
        if (delimited)
            ++stop;
        out.append(buffer.begin(), stop);
        taken = static_cast<size_t>(stop - buffer.begin());
        buffer.erase(buffer.begin(), stop);
        if (delimited || taken == limit)
            return taken;
    }
    return taken + pair->readFile->freadUntil(out, first, second, limit - taken);
}

int FileSystemProxy::ungetc(int c, ProxyFileHandle handle)
{
    std::lock_guard<std::mutex> lock(_mutex);
    FilePair *pair = _lookup(handle);
    if (!pair)
        return -1;
    pair->pushbackBuffer.insert(pair->pushbackBuffer.begin(), static_cast<uint8_t>(c & 0xFF));
    return c;
}

int FileSystemProxy::feof(ProxyFileHandle handle)
{
    std::lock_guard<std::mutex> lock(_mutex);
    FilePair *pair = _lookup(handle);
    if (!pair || !pair->readFile)
        return -1;
    return pair->readFile->feof() ? 1 : 0;
}

size_t FileSystemProxy::fwrite(const void *source, size_t size, size_t count, ProxyFileHandle handle)
{
    std::lock_guard<std::mutex> lock(_mutex);
    FilePair *pair = _lookup(handle);
    if (!pair || !pair->writeFile)
        return 0;
    return pair->writeFile->fwrite(source, size, count);
}

int FileSystemProxy::fclose(ProxyFileHandle handle)
{
    FilePair released;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        auto found = _openFiles.find(handle);
        if (found != _openFiles.end()) {
            released = std::move(found->second);
            _openFiles.erase(found);
        }
        _clearLastLookup();
    }
    return 0;
}

void FileSystemProxy::closeAllFiles()
{
    std::map<ProxyFileHandle, FilePair> released;
    std::lock_guard<std::mutex> lock(_mutex);
    released.swap(_openFiles);
    _clearLastLookup();
}

std::shared_ptr<zkc::Data> FileSystemProxy::contentsOfFile(const zkc::Path &path)
{
    std::lock_guard<std::mutex> lock(_mutex);
    zkc::String key = path.representation();
    auto [cached, found] = _cache->lookup(key);
    if (found)
        return cached;
    for (const auto &provider : _providers) {
        auto result = provider->openFileForReading(path);
        if (!result.file)
            continue;
        auto contents = result.file->contents();
        if (result.cachePolicy == ProxyReadFileResult::mayCache)
            _cache->insert(contents, key);
        return contents;
    }
    return nullptr;
}

std::shared_ptr<zkc::Data> FileSystemProxy::contentsOfFileUncached(const zkc::Path &path)
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto [cached, found] = _cache->lookup(path.representation());
    if (found)
        return cached;
    for (const auto &provider : _providers) {
        auto result = provider->openFileForReading(path);
        if (result.file)
            return result.file->contents();
    }
    return nullptr;
}

std::optional<zkc::Data> FileSystemProxy::sha512OfFile(const zkc::Path &path)
{
    std::shared_ptr<ProxyReadFile> file;
    zkc::Sha512Digester digester;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        auto [cached, found] = _cache->lookup(path.representation());
        if (found) {
            if (!cached)
                return std::nullopt;
            if (!digester.update(cached->bytes(), cached->length()))
                return std::nullopt;
            zkc::Data digest = digester.finish();
            return digest.length() ? std::optional<zkc::Data>(digest) : std::nullopt;
        }
        for (const auto &provider : _providers) {
            if ((file = provider->openFileForReading(path).file))
                break;
        }
    }
    if (!file)
        return std::nullopt;
    // The file is this call's alone, but its bytes may be a layer's that a
    // writer shares: each piece is read under the mutex, as every file read
    // is, and digested outside it.
    std::vector<uint8_t> piece(size_t(1) << 16);
    for (;;) {
        size_t got = 0;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            got = file->fread(piece.data(), 1, piece.size());
        }
        if (got == 0)
            break;
        if (!digester.update(piece.data(), got))
            return std::nullopt;
    }
    zkc::Data digest = digester.finish();
    if (!digest.length())
        return std::nullopt;
    return digest;
}

bool FileSystemProxy::fileOpens(const zkc::Path &path)
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto [cached, found] = _cache->lookup(path.representation());
    if (found)
        return cached != nullptr;
    for (const auto &provider : _providers)
        if (provider->openFileForReading(path).file)
            return true;
    return false;
}

std::shared_ptr<zkc::DataReader> FileSystemProxy::readerForFile(const zkc::Path &path)
{
    auto contents = contentsOfFile(path);
    if (!contents)
        return nullptr;
    auto reader = std::make_shared<zkc::DataReader>();
    if (!reader->init(contents))
        return nullptr;
    return reader;
}

std::shared_ptr<FSProxyMetadata> FileSystemProxy::metadataForPath(const zkc::Path &path)
{
    std::lock_guard<std::mutex> lock(_mutex);
    for (const auto &provider : _providers) {
        if (auto metadata = provider->metadataForPath(path))
            return metadata;
    }
    return nullptr;
}

bool FileSystemProxy::fileExists(const zkc::Path &path)
{
    return metadataForPath(path) != nullptr;
}

void FileSystemProxy::revalidateProviders()
{
    std::lock_guard<std::mutex> lock(_mutex);
    for (const auto &provider : _providers)
        if (provider)
            provider->revalidate();
}

std::shared_ptr<zkc::BaseObservable<>> FileSystemProxy::pathUpdateObservable(const zkc::Path &path)
{
    std::lock_guard<std::mutex> lock(_mutex);
    for (const auto &provider : _providers) {
        if (provider->metadataForPath(path))
            return provider->pathUpdateObservable(path);
    }
    return nullptr;
}

std::shared_ptr<zkc::BaseObservable<>> FileSystemProxy::changeObservable()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _changeObservable;
}

zkc::String FileSystemProxy::diskPathOfFile(ProxyFileHandle handle)
{
    std::lock_guard<std::mutex> lock(_mutex);
    FilePair *pair = _lookup(handle);
    auto real = pair ? std::dynamic_pointer_cast<ProxyRealFile>(pair->readFile) : nullptr;
    return real ? real->path() : zkc::String();
}

size_t FileSystemProxy::openFileCount()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _openFiles.size();
}

std::shared_ptr<zkc::BaseError<>> FileSystemProxy::serialiseTo(zkc::Writer &writer)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (!writeLittleEndian<uint64_t>(writer, _rollingHandle))
        return zkc::makeError("Failed to write the rolling handle to the disk");
    std::shared_ptr<ReadWriteFileSystemProxy> layer;
    for (const auto &provider : _providers) {
        if ((layer = std::dynamic_pointer_cast<ReadWriteFileSystemProxy>(provider)))
            break;
    }
    if (!writeLittleEndian<uint8_t>(writer, layer ? 1 : 0))
        return zkc::makeError("Failed to write the false proxy layer existence");
    if (layer) {
        if (auto error = layer->serialiseTo(writer))
            return zkc::makeError("Failed to write the read write proxy layer", error);
    }
    if (!writeLittleEndian<uint64_t>(writer, _openFiles.size()))
        return zkc::makeError("Failed to write the number of files to the disk");
    for (const auto &[handle, pair] : _openFiles) {
        if (!writeLittleEndian<uint64_t>(writer, handle))
            return zkc::makeError("Failed to write the file handle to the disk");
        if (auto error = pair.serialiseTo(writer))
            return zkc::makeError("Failed to serialise file pair to the disk", error);
    }
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> FileSystemProxy::restoreFrom(zkc::Reader &reader)
{
    std::map<ProxyFileHandle, FilePair> released;
    std::lock_guard<std::mutex> lock(_mutex);
    released.swap(_openFiles);
    _clearLastLookup();

    uint64_t rolling = 0;
    if (!readLittleEndian(reader, rolling))
        return zkc::makeError("FileSystemProxy::restoreFrom: Failed to restore the rolling handle from the disk");
    _rollingHandle = rolling;
    uint8_t hasLayer = 0;
    if (!readLittleEndian(reader, hasLayer))
        return zkc::makeError("FileSystemProxy::restoreFrom: Failed to read the rw layer bool");
    if (hasLayer == 1) {
        std::shared_ptr<ReadWriteFileSystemProxy> layer;
        for (const auto &provider : _providers) {
            if ((layer = std::dynamic_pointer_cast<ReadWriteFileSystemProxy>(provider)))
                break;
        }
        if (!layer)
            return zkc::makeError("FileSystemProxy::restoreFrom: No rw proxy layer found to deserialise into");
        if (auto error = layer->restoreFrom(reader))
            return zkc::makeError("FileSystemProxy::restoreFrom: Error when deserialising the rw layer", error);
    }
    uint64_t count = 0;
    if (!readLittleEndian(reader, count))
        return zkc::makeError("FileSystemProxy::restoreFrom: Failed to read the number of files from the disk");
    for (uint64_t i = 0; i < count; i++) {
        uint64_t handle = 0;
        if (!readLittleEndian(reader, handle))
            return zkc::makeError("FileSystemProxy::restoreFrom: Failed to read the file hand off the disk");
        FilePair pair;
        if (auto error = pair.initWithReader(reader, _providers))
            return zkc::makeError("FileSystemProxy::restoreFrom: Failed to read the file pair", error);
        _openFiles[handle] = std::move(pair);
        _clearLastLookup();
    }
    return nullptr;
}

} // namespace zkt
