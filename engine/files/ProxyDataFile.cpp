#include "engine/files/ProxyDataFile.h"

#include "engine/files/BinaryRecord.h"

#include <algorithm>
#include <cstring>

namespace zkt {

ProxyDataFile::ProxyDataFile(std::shared_ptr<zkc::Data> data)
    : _data(data ? std::move(data) : std::make_shared<zkc::Data>())
{}

std::shared_ptr<ProxyDataFile> ProxyDataFile::make(std::shared_ptr<zkc::Data> data)
{
    return std::make_shared<ProxyDataFile>(std::move(data));
}

std::shared_ptr<ProxyDataFile> ProxyDataFile::makeUnchanging(std::shared_ptr<zkc::Data> data)
{
    auto file = std::make_shared<ProxyDataFile>(std::move(data));
    file->_unchanging = true;
    return file;
}

bool ProxyDataFile::feof()
{
    return _position == _data->length();
}

size_t ProxyDataFile::fread(void *destination, size_t size, size_t count)
{
    uint64_t length = _data->length();
    if (_position > length)
        return 0;
    if (size == 0)
        return count;
    // Only whole items are taken, all with one copy.
    size_t items = std::min<uint64_t>(count, (length - _position) / size);
    if (items > 0) {
        std::memcpy(destination, _data->bytes() + _position, items * size);
        _position += items * size;
    }
    return items;
}

size_t ProxyDataFile::freadUntil(std::string &out, uint8_t first, uint8_t second, size_t limit)
{
    uint64_t length = _data->length();
    if (_position >= length || limit == 0)
        return 0;
    const uint8_t *bytes = _data->bytes();
    const uint8_t *start = bytes + _position;
    const uint8_t *end = length - _position > limit ? start + limit : bytes + length;
    // The two bytes are looked for in windows that double in size, so that a
    // delimiter that is rare or missing (a file whose lines all end in CR)
    // is never searched for through the whole rest of the data on every line.
    const uint8_t *stop = end;
    size_t window = 128;
    for (const uint8_t *from = start; from < end; window *= 2) {
        const uint8_t *to = end - from > static_cast<std::ptrdiff_t>(window) ? from + window : end;
        auto *hit = static_cast<const uint8_t *>(std::memchr(from, first, static_cast<size_t>(to - from)));
        const uint8_t *limit = hit ? hit : to;
        if (auto *other = static_cast<const uint8_t *>(std::memchr(from, second, static_cast<size_t>(limit - from))))
            hit = other;
        if (hit) {
            stop = hit + 1;
            break;
        }
        from = to;
    }
    size_t taken = static_cast<size_t>(stop - start);
    out.append(reinterpret_cast<const char *>(start), taken);
    _position += taken;
    return taken;
}

void ProxyDataFile::readRest(zkc::Data &data)
{
    uint64_t length = _data->length();
    if (_position >= length)
        return;
    data.appendBytes(_data->bytes() + _position, static_cast<size_t>(length - _position));
    _position = length;
}

std::shared_ptr<zkc::Data> ProxyDataFile::contents()
{
    uint64_t length = _data->length();
    if (_position >= length)
        return std::make_shared<zkc::Data>();
    if (_unchanging && _position == 0) {
        _position = length;
        return _data;
    }
    auto rest = std::make_shared<zkc::Data>(_data->bytes() + _position, static_cast<size_t>(length - _position));
    _position = length;
    return rest;
}

size_t ProxyDataFile::fwrite(const void *source, size_t size, size_t count)
{
    if (_unchanging)
        return 0;
    if (size > 0 && count > 0)
        _data->appendBytes(source, size * count);
    return count;
}

std::shared_ptr<zkc::BaseError<>> ProxyDataFile::serialiseTo(zkc::Writer &writer)
{
    if (!writeLittleEndian<uint64_t>(writer, _position))
        return zkc::makeError("Unable to write file position to the stream");
    return _data->serialiseTo(writer);
}

std::shared_ptr<zkc::BaseError<>> ProxyDataFile::initWithReader(zkc::Reader &reader)
{
    if (!readLittleEndian(reader, _position))
        return zkc::makeError("Unable to write file position from the stream");
    _data = std::make_shared<zkc::Data>();
    return _data->initWithReader(reader);
}

} // namespace zkt
