#include "engine/files/ReadWriteFileSystemProxy.h"

#include "core/base/Log.h"
#include "engine/files/BinaryRecord.h"
#include "engine/files/LayerFile.h"
#include "engine/files/PathConfinement.h"
#include "engine/files/ProxyCallbackFile.h"
#include "engine/files/platform/ConfinedFolderWriter.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace zkt {

const char *const ReadWriteFileSystemProxy::layerIdentifier = "com.marqel.zktex.ReadWriteFileSystemProxy";

namespace {

int64_t now()
{
    return static_cast<int64_t>(std::time(nullptr));
}

bool hasExtensionIgnoringCase(const zkc::Path &path, const char *extension)
{
    return path.extension().lowercaseString() == zkc::String(extension);
}

// An entry's bytes as they are now.
struct Bytes {
    std::shared_ptr<zkc::Data> data;
    std::shared_ptr<LayerSpill> spill;
    uint64_t length() const { return spill ? spill->length() : data ? data->length() : 0; }
};

Bytes bytesOf(const ReadWriteFileSystemProxy::FileEntry &entry)
{
    std::lock_guard<std::mutex> lock(entry.mutex);
    return {entry.data, entry.spill};
}

// Whether b's first bytes are all of a's, compared a piece at a time.
bool begins(const Bytes &b, const Bytes &a)
{
    uint64_t length = a.length();
    if (b.length() < length)
        return false;
    if (!a.spill && !b.spill)
        return length == 0 || std::memcmp(a.data->bytes(), b.data->bytes(), size_t(length)) == 0;
    std::vector<uint8_t> mine(64u << 10), theirs(64u << 10);
    for (uint64_t at = 0; at < length;) {
        size_t want = size_t(std::min<uint64_t>(mine.size(), length - at));
        if (readLayerBytes(a.data.get(), a.spill.get(), at, mine.data(), want) != want ||
            readLayerBytes(b.data.get(), b.spill.get(), at, theirs.data(), want) != want ||
            std::memcmp(mine.data(), theirs.data(), want) != 0)
            return false;
        at += want;
    }
    return true;
}

} // namespace

std::shared_ptr<ReadWriteFileSystemProxy> ReadWriteFileSystemProxy::create()
{
    return std::make_shared<ReadWriteFileSystemProxy>();
}

std::pair<zkc::Path, std::shared_ptr<zkc::BaseError<>>> ReadWriteFileSystemProxy::keyForPath(const zkc::Path &path,
                                                                                             const char *context)
{
    zkc::String text = path.representation();
    if (auto refusal = confinedPathError(text, context))
        return {zkc::Path(), refusal};
    zkc::Path key = zkc::Path::fromString(text);
    if (!key.isAbsolute())
        key.removeLeadingComponent(zkc::String("."));
    // "." alone names no file.
    if (key.isEmpty())
        return {zkc::Path(),
                zkc::makeError(zkc::String(context) + ": refused path \"" + text + "\" because it is empty")};
    return {key, nullptr};
}

// The layer holds relative names only: an absolute path, which keyForPath
// would refuse, or a request while the layer is empty, is answered at once.
bool ReadWriteFileSystemProxy::cannotHold(const zkc::Path &path)
{
    if (path.isAbsolute())
        return true;
    std::lock_guard<std::mutex> lock(_mutex);
    return _files.empty();
}

ProxyReadFileResult ReadWriteFileSystemProxy::openFileForReading(const zkc::Path &path)
{
    if (cannotHold(path))
        return {};
    auto [key, refusal] = keyForPath(path, "ReadWriteFileSystemProxy::openFileForReading");
    if (refusal)
        return {};
    std::lock_guard<std::mutex> lock(_mutex);
    auto found = _files.find(key);
    if (found == _files.end())
        return {};
    auto file = std::make_shared<LayerFile>(found->second, 0);
    return {ProxyCallbackFile::make(file, layerIdentifier, key.representation()), ProxyReadFileResult::mayNotCache};
}

std::shared_ptr<ProxyWriteFile> ReadWriteFileSystemProxy::openFileForWriting(const zkc::Path &path, bool truncate)
{
    auto [key, refusal] = keyForPath(path, "ReadWriteFileSystemProxy::openFileForWriting");
    if (refusal) {
        zkc::error(refusal->message);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(_mutex);
    auto &entry = _files[key];
    int64_t time = now();
    if (!entry) {
        entry = std::make_shared<FileEntry>();
        entry->data = std::make_shared<zkc::Data>();
        entry->creationTime = time;
    }
    entry->modificationTime = time;
    if (truncate) {
        std::lock_guard<std::mutex> entryLock(entry->mutex);
        entry->data = std::make_shared<zkc::Data>();
        entry->spill = nullptr;
    }
    auto file = std::make_shared<LayerFile>(entry, 0);
    return ProxyCallbackFile::make(file, layerIdentifier, key.representation());
}

std::shared_ptr<FSProxyMetadata> ReadWriteFileSystemProxy::metadataForPath(const zkc::Path &path)
{
    if (cannotHold(path))
        return nullptr;
    auto [key, refusal] = keyForPath(path, "ReadWriteFileSystemProxy::metadataForPath");
    if (refusal)
        return nullptr;
    std::lock_guard<std::mutex> lock(_mutex);
    auto found = _files.find(key);
    if (found == _files.end())
        return nullptr;
    auto metadata = std::make_shared<FSProxyMetadata>();
    metadata->modificationTime = found->second->modificationTime;
    metadata->creationTime = found->second->creationTime;
    metadata->size = bytesOf(*found->second).length();
    return metadata;
}

std::shared_ptr<ProxyCallbackFileProvider>
ReadWriteFileSystemProxy::providerForRestorationId(const ProxyCallbackFileRestorationId &id)
{
    if (id.providerId != zkc::String(layerIdentifier))
        return nullptr;
    auto [key, refusal] =
        keyForPath(zkc::Path::fromString(id.path), "ReadWriteFileSystemProxy::providerForRestorationId");
    if (refusal)
        return nullptr;
    std::lock_guard<std::mutex> lock(_mutex);
    auto found = _files.find(key);
    if (found == _files.end())
        return nullptr;
    return std::make_shared<LayerFile>(found->second, id.position);
}

std::shared_ptr<zkc::BaseObservable<>> ReadWriteFileSystemProxy::pathUpdateObservable(const zkc::Path &)
{
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> ReadWriteFileSystemProxy::putFile(const zkc::String &text, const zkc::Path &path)
{
    auto [key, refusal] = keyForPath(path, "ReadWriteFileSystemProxy::putFile");
    if (refusal)
        return refusal;
    std::string bytes = text.stdString();
    std::lock_guard<std::mutex> lock(_mutex);
    auto &entry = _files[key];
    int64_t time = now();
    if (!entry) {
        entry = std::make_shared<FileEntry>();
        entry->creationTime = time;
    }
    {
        std::lock_guard<std::mutex> entryLock(entry->mutex);
        entry->data = std::make_shared<zkc::Data>(bytes.data(), bytes.size());
        entry->spill = nullptr;
    }
    entry->modificationTime = time;
    return nullptr;
}

std::vector<zkc::String> ReadWriteFileSystemProxy::listFiles()
{
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<zkc::String> keys;
    keys.reserve(_files.size());
    for (const auto &[key, entry] : _files)
        keys.push_back(key.representation());
    return keys;
}

std::shared_ptr<zkc::Data> ReadWriteFileSystemProxy::dataForPath(const zkc::Path &path)
{
    auto [key, refusal] = keyForPath(path, "ReadWriteFileSystemProxy::dataForPath");
    if (refusal)
        return nullptr;
    std::lock_guard<std::mutex> lock(_mutex);
    auto found = _files.find(key);
    if (found == _files.end())
        return nullptr;
    Bytes bytes = bytesOf(*found->second);
    return bytes.spill ? bytes.spill->dataCopy(bytes.spill->length()) : bytes.data;
}

SharedLayerFile ReadWriteFileSystemProxy::snapshotOfPath(const zkc::Path &path)
{
    auto [key, refusal] = keyForPath(path, "ReadWriteFileSystemProxy::snapshotOfPath");
    if (refusal)
        return {};
    std::lock_guard<std::mutex> lock(_mutex);
    auto found = _files.find(key);
    if (found == _files.end())
        return {};
    Bytes bytes = bytesOf(*found->second);
    if (bytes.spill)
        return {nullptr, bytes.spill->length(), bytes.spill};
    auto copy = std::make_shared<const zkc::Data>(bytes.data->bytes(), bytes.data->length());
    return {copy, copy->length(), nullptr};
}

size_t SharedLayerFile::readAt(uint64_t offset, void *destination, size_t count) const
{
    if (offset >= length)
        return 0;
    count = size_t(std::min<uint64_t>(count, length - offset));
    return readLayerBytes(data.get(), spill.get(), offset, destination, count);
}

void ReadWriteFileSystemProxy::removeAllFiles()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _files.clear();
}

void ReadWriteFileSystemProxy::copyFilesFrom(ReadWriteFileSystemProxy &other)
{
    if (&other == this)
        return;
    std::lock_guard<std::mutex> lock(_mutex);
    std::lock_guard<std::mutex> otherLock(other._mutex);
    _files = other._files;
}

bool ReadWriteFileSystemProxy::isEquivalentTo(ReadWriteFileSystemProxy &other)
{
    if (&other == this)
        return true;
    std::lock_guard<std::mutex> lock(_mutex);
    std::lock_guard<std::mutex> otherLock(other._mutex);
    for (const auto &[key, entry] : _files) {
        if (hasExtensionIgnoringCase(key, "pdf") || hasExtensionIgnoringCase(key, "log"))
            continue;
        auto found = other._files.find(key);
        if (found == other._files.end())
            return false;
        if (!begins(bytesOf(*found->second), bytesOf(*entry)))
            return false;
    }
    return true;
}

std::shared_ptr<zkc::BaseError<>> ReadWriteFileSystemProxy::copyFileToFolder(const zkc::Path &path,
                                                                             const zkc::String &folder)
{
    auto [key, refusal] = keyForPath(path, "ReadWriteFileSystemProxy::copyFileToFolder");
    if (refusal)
        return refusal;
    Bytes bytes;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        auto found = _files.find(key);
        if (found == _files.end())
            return zkc::makeError(zkc::String("ReadWriteFileSystemProxy::copyFileToFolder: no file ") +
                                  key.representation());
        bytes = bytesOf(*found->second);
    }
    if (!bytes.spill)
        return platform::writeDataBelowFolder(folder, key.representation(), *bytes.data);
    return platform::writeBytesBelowFolder(folder, key.representation(), bytes.spill->length(),
                                           [&](uint64_t offset, void *destination, size_t count) {
                                               return bytes.spill->readAt(offset, destination, count);
                                           });
}

std::shared_ptr<zkc::BaseError<>> ReadWriteFileSystemProxy::serialiseTo(zkc::Writer &writer)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (!writeLittleEndian<uint64_t>(writer, _files.size()))
        return zkc::makeError("");
    for (const auto &[key, entry] : _files) {
        if (auto error = writeTextRecord(writer, key.representation()))
            return zkc::makeError("ReadWriteFileSystemProxy::serialiseTo: failed to write file table path", error);
        if (!writeLittleEndian<int64_t>(writer, entry->creationTime))
            return zkc::makeError("ReadWriteFileSystemProxy::serialiseTo: failed to write entries creation time");
        if (!writeLittleEndian<int64_t>(writer, entry->modificationTime))
            return zkc::makeError("ReadWriteFileSystemProxy::serialiseTo: failed to write entries modification time");
        Bytes bytes = bytesOf(*entry);
        const uint64_t length = bytes.length();
        if (auto *sharing = dynamic_cast<SharingStateWriter *>(&writer)) {
            sharing->files().push_back({bytes.data, length, bytes.spill});
            if (!writeLittleEndian<uint64_t>(writer, sharing->files().size() - 1) ||
                !writeLittleEndian<uint64_t>(writer, length))
                return zkc::makeError("ReadWriteFileSystemProxy::serialiseTo: failed to write a shared file's place");
        } else if (bytes.spill) {
            // As data's own record: the length, then the bytes.
            if (!writeLittleEndian<uint64_t>(writer, length))
                return zkc::makeError("ReadWriteFileSystemProxy::serialiseTo: failed to write file table data");
            std::vector<uint8_t> chunk(64u << 10);
            for (uint64_t at = 0; at < length;) {
                size_t got =
                    bytes.spill->readAt(at, chunk.data(), size_t(std::min<uint64_t>(chunk.size(), length - at)));
                if (got == 0 || !writer.writeBytes(chunk.data(), got))
                    return zkc::makeError("ReadWriteFileSystemProxy::serialiseTo: failed to write file table data");
                at += got;
            }
        } else if (auto error = bytes.data->serialiseTo(writer)) {
            return zkc::makeError("ReadWriteFileSystemProxy::serialiseTo: failed to write file table data", error);
        }
    }
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> ReadWriteFileSystemProxy::restoreFrom(zkc::Reader &reader)
{
    std::lock_guard<std::mutex> lock(_mutex);
    uint64_t count = 0;
    if (!readLittleEndian(reader, count))
        return zkc::makeError("ReadWriteFileSystemProxy::restoreFrom: failed to read count");
    _files.clear();
    for (uint64_t i = 0; i < count; i++) {
        zkc::String text;
        if (readTextRecord(reader, text))
            return zkc::makeError("ReadWriteFileSystemProxy::restoreFrom: failed to init string");
        auto entry = std::make_shared<FileEntry>();
        if (!readLittleEndian(reader, entry->creationTime))
            return zkc::makeError("ReadWriteFileSystemProxy::restoreFrom: failed to read creation time");
        if (!readLittleEndian(reader, entry->modificationTime))
            return zkc::makeError("ReadWriteFileSystemProxy::restoreFrom: failed to read modification time");
        if (auto *sharing = dynamic_cast<SharingStateReader *>(&reader)) {
            uint64_t place = 0, length = 0;
            if (!readLittleEndian(reader, place) || !readLittleEndian(reader, length) ||
                place >= sharing->files().size())
                return zkc::makeError("ReadWriteFileSystemProxy::restoreFrom: failed to init file blob");
            const SharedLayerFile &shared = sharing->files()[place];
            const uint64_t held = shared.spill ? shared.spill->length() : shared.data ? shared.data->length() : 0;
            if ((!shared.data && !shared.spill) || length > shared.length || length > held)
                return zkc::makeError("ReadWriteFileSystemProxy::restoreFrom: failed to init file blob");
            // The file as it stood when the state was saved.
            if (shared.spill) {
                entry->spill = shared.spill->copyPrefix(length);
                if (!entry->spill)
                    return zkc::makeError("ReadWriteFileSystemProxy::restoreFrom: failed to copy a large file");
            } else {
                entry->data = std::make_shared<zkc::Data>(shared.data->bytes(), size_t(length));
            }
        } else {
            entry->data = std::make_shared<zkc::Data>();
            if (entry->data->initWithReader(reader))
                return zkc::makeError("ReadWriteFileSystemProxy::restoreFrom: failed to init file blob");
        }
        // A saved state is outside input too: its keys obey the same rule.
        if (auto refusal = confinedPathError(text, "ReadWriteFileSystemProxy::restoreFrom"))
            return refusal;
        _files[zkc::Path::fromString(text)] = entry;
    }
    return nullptr;
}

} // namespace zkt
