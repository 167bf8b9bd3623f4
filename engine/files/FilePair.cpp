#include "engine/files/FilePair.h"

#include "engine/files/BinaryRecord.h"
#include "engine/files/IFileSystemProxyProvider.h"
#include "engine/files/ProxyCallbackFile.h"
#include "engine/files/ProxyDataFile.h"
#include "engine/files/ProxyRealFile.h"

#include <string>

namespace zkt {

namespace {

template <typename T>
const void *objectOf(const std::shared_ptr<T> &file)
{
    return file ? dynamic_cast<const void *>(file.get()) : nullptr;
}

template <typename Target, typename T>
Target *as(const std::shared_ptr<T> &file)
{
    return file ? dynamic_cast<Target *>(file.get()) : nullptr;
}

} // namespace

std::shared_ptr<zkc::BaseError<>> FilePair::serialiseTo(zkc::Writer &writer) const
{
    if (!writeLittleEndian<uint64_t>(writer, pushbackBuffer.size()))
        return zkc::makeError("FilePair::serialiseTo: could not write buffer size");
    if (!pushbackBuffer.empty() && !writer.writeBytes(pushbackBuffer.data(), pushbackBuffer.size()))
        return zkc::makeError("FilePair::serialiseTo: could not write buffer to disk");

    ProxyDataFile *dataFile = nullptr;
    ProxyRealFile *realFile = nullptr;
    ProxyCallbackFile *callbackFile = nullptr;
    if (readFile) {
        if (writeFile && objectOf(readFile) != objectOf(writeFile))
            return zkc::makeError("FilePair::serialiseTo: the files did not match");
        dataFile = as<ProxyDataFile>(readFile);
        realFile = as<ProxyRealFile>(readFile);
        callbackFile = as<ProxyCallbackFile>(readFile);
    } else if (writeFile) {
        dataFile = as<ProxyDataFile>(writeFile);
        realFile = as<ProxyRealFile>(writeFile);
        callbackFile = as<ProxyCallbackFile>(writeFile);
    } else {
        return zkc::makeError("FilePair::serialiseTo: neither file was non-nil");
    }

    uint64_t kind;
    zkc::BinarySerialisable *state = nullptr;
    if (dataFile) {
        kind = dataFileKind;
        state = dataFile;
    } else if (realFile) {
        kind = realFileKind;
        state = realFile;
    } else if (callbackFile) {
        kind = callbackFileKind;
    } else {
        return zkc::makeError("FilePair::serialiseTo: did not recognise the file type constant");
    }

    if (!writeLittleEndian<uint64_t>(writer, kind))
        return zkc::makeError("FilePair::serialiseTo: could not write file type constant");
    if (!writeLittleEndian<uint8_t>(writer, readFile ? 1 : 0))
        return zkc::makeError("FilePair::serialiseTo: could not write readable");
    if (!writeLittleEndian<uint8_t>(writer, writeFile ? 1 : 0))
        return zkc::makeError("FilePair::serialiseTo: could not write writeable");

    if (callbackFile) {
        ProxyCallbackFileRestorationId id(*callbackFile);
        if (auto error = id.serialiseTo(writer))
            return zkc::makeError("FilePair::serialiseTo: failed to write the serialisation id", error);
        return nullptr;
    }
    if (auto error = state->serialiseTo(writer))
        return zkc::makeError("FilePair::serialiseTo: failed to write the file state", error);
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>>
FilePair::initWithReader(zkc::Reader &reader, const std::vector<std::shared_ptr<IFileSystemProxyProvider>> &providers)
{
    uint64_t length = 0;
    if (!readLittleEndian(reader, length))
        return zkc::makeError("FilePair::initWithReader: could not read buffer size");
    std::string buffered;
    uint64_t kind = 0;
    bool ok = readByteRun(reader, length, buffered);
    pushbackBuffer.assign(buffered.begin(), buffered.end());
    if (!ok || !readLittleEndian(reader, kind))
        return zkc::makeError("FilePair::initWithReader: unable to deserialise read buffer contents");

    uint8_t readable = 0;
    uint8_t writeable = 0;
    if (!readLittleEndian(reader, readable))
        return zkc::makeError("FilePair::initWithReader: could not read readable");
    if (!readLittleEndian(reader, writeable))
        return zkc::makeError("FilePair::initWithReader: could not read writeable");

    std::shared_ptr<ProxyReadFile> asRead;
    std::shared_ptr<ProxyWriteFile> asWrite;
    if (kind == dataFileKind) {
        auto file = std::make_shared<ProxyDataFile>();
        if (auto error = file->initWithReader(reader))
            return zkc::makeError("FilePair::initWithReader: could not deserialise data file", error);
        asRead = file;
        asWrite = file;
    } else if (kind == realFileKind) {
        auto file = std::make_shared<ProxyRealFile>();
        if (auto error = file->initWithReader(reader))
            return zkc::makeError("FilePair::initWithReader: could not deserialise real file", error);
        asRead = file;
        asWrite = file;
    } else if (kind == callbackFileKind) {
        ProxyCallbackFileRestorationId id;
        if (auto error = id.initWithReader(reader))
            return zkc::makeError("FilePair::initWithReader: could not deserialise key file", error);
        std::shared_ptr<ProxyCallbackFileProvider> source;
        for (const auto &provider : providers) {
            if (provider && (source = provider->providerForRestorationId(id)))
                break;
        }
        if (!source)
            return zkc::makeError(zkc::String("FilePair::initWithReader: could not find id: ") + id.description());
        auto file = ProxyCallbackFile::make(source, id.providerId, id.path);
        asRead = file;
        asWrite = file;
    } else {
        return zkc::makeError("FilePair::initWithReader: did not recognise file type");
    }
    readFile = readable == 1 ? asRead : nullptr;
    writeFile = writeable == 1 ? asWrite : nullptr;
    return nullptr;
}

} // namespace zkt
