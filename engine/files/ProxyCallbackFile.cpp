#include "engine/files/ProxyCallbackFile.h"

#include "engine/files/BinaryRecord.h"
#include "engine/files/ProxyDataFile.h"

#include <typeinfo>

namespace zkt {

ProxyCallbackFile::ProxyCallbackFile(std::shared_ptr<ProxyCallbackFileProvider> source, const zkc::String &providerId,
                                     const zkc::String &path)
    : _path(path), _providerId(providerId), _source(std::move(source))
{
    // Only a plain in-memory file: a kind derived from it may read otherwise.
    if (ProxyCallbackFileProvider *held = _source.get(); held && typeid(*held) == typeid(ProxyDataFile))
        _dataSource = static_cast<ProxyDataFile *>(held);
}

std::shared_ptr<ProxyCallbackFile> ProxyCallbackFile::make(std::shared_ptr<ProxyCallbackFileProvider> source,
                                                           const zkc::String &providerId, const zkc::String &path)
{
    return std::make_shared<ProxyCallbackFile>(std::move(source), providerId, path);
}

bool ProxyCallbackFile::feof()
{
    return _source->atEnd();
}

size_t ProxyCallbackFile::fread(void *destination, size_t size, size_t count)
{
    if (size == 0 || count == 0)
        return 0;
    return _source->readItems(destination, size, count);
}

size_t ProxyCallbackFile::freadUntil(std::string &out, uint8_t first, uint8_t second, size_t limit)
{
    if (_dataSource)
        return _dataSource->freadUntil(out, first, second, limit);
    // A provider that finds lines itself holds the text in memory already;
    // a line longer than the limit is cut there, which the caller refuses.
    if (size_t count = 0; _source->readUntil(out, first, second, limit, count))
        return count;
    return ProxyReadFile::freadUntil(out, first, second, limit);
}

size_t ProxyCallbackFile::fwrite(const void *source, size_t size, size_t count)
{
    if (size == 0 || count == 0)
        return 0;
    return _source->writeItems(source, size, count);
}

std::shared_ptr<zkc::Data> ProxyCallbackFile::contents()
{
    auto data = std::make_shared<zkc::Data>();
    _source->readRest(*data);
    return data;
}

ProxyCallbackFileRestorationId::ProxyCallbackFileRestorationId(ProxyCallbackFile &file)
    : path(file.path()), providerId(file.providerId()), position(file.source()->position())
{}

zkc::String ProxyCallbackFileRestorationId::description() const
{
    return zkc::String("(") + path + ", " + providerId + ", " + zkc::String(static_cast<long long>(position)) + ")";
}

std::shared_ptr<zkc::BaseError<>> ProxyCallbackFileRestorationId::serialiseTo(zkc::Writer &writer)
{
    if (auto error = writeTextRecord(writer, providerId))
        return zkc::makeError("ProxyCallbackFileRestorationId::serialiseTo: cannot serialise the provider id", error);
    if (auto error = writeTextRecord(writer, path))
        return zkc::makeError("ProxyCallbackFileRestorationId::serialiseTo: cannot serialise the path", error);
    if (!writeLittleEndian<uint64_t>(writer, position))
        return zkc::makeError("ProxyCallbackFileRestorationId::serialiseTo: cannot serialise the position");
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> ProxyCallbackFileRestorationId::initWithReader(zkc::Reader &reader)
{
    if (auto error = readTextRecord(reader, providerId))
        return zkc::makeError("ProxyCallbackFileRestorationId::initWithReader: cannot deserialise the provider id",
                              error);
    if (auto error = readTextRecord(reader, path))
        return zkc::makeError("ProxyCallbackFileRestorationId::initWithReader: cannot deserialise the path", error);
    if (!readLittleEndian(reader, position))
        return zkc::makeError("ProxyCallbackFileRestorationId::initWithReader: cannot deserialise the position");
    return nullptr;
}

} // namespace zkt
