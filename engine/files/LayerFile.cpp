#include "engine/files/LayerFile.h"

#include "core/base/Log.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace zkt {

LayerFile::LayerFile(std::shared_ptr<ReadWriteFileSystemProxy::FileEntry> entry, uint64_t position)
    : _entry(std::move(entry)), _position(position)
{
    std::lock_guard<std::mutex> lock(_entry->mutex);
    _data = _entry->data;
    _spill = _entry->spill;
    if (!_data && !_spill)
        _data = _entry->data = std::make_shared<zkc::Data>();
}

bool LayerFile::atEnd()
{
    return _position >= _length();
}

size_t LayerFile::readItems(void *destination, size_t size, size_t count)
{
    uint64_t length = _length();
    if (_position > length)
        return 0;
    if (size == 0)
        return count;
    size_t items = static_cast<size_t>(std::min<uint64_t>(count, (length - _position) / size));
    if (items == 0)
        return 0;
    size_t got = readLayerBytes(_data.get(), _spill.get(), _position, destination, items * size);
    items = got / size;
    _position += items * size;
    return items;
}

void LayerFile::_spillNow()
{
    std::shared_ptr<zkc::BaseError<>> error;
    auto spill = LayerSpill::create(&error);
    if (!spill || !spill->append(_data->bytes(), _data->length())) {
        static std::once_flag said;
        std::call_once(said, [&] {
            zkc::error("A file the run writes stays in memory: ", error ? error->message : zkc::String("no room"));
        });
        return;
    }
    {
        std::lock_guard<std::mutex> lock(_entry->mutex);
        if (_entry->data == _data) {
            _entry->spill = spill;
            _entry->data = nullptr;
        }
    }
    _data = nullptr;
    _spill = std::move(spill);
}

size_t LayerFile::writeItems(const void *source, size_t size, size_t count)
{
    if (size == 0 || count == 0)
        return count;
    size_t bytes = size * count;
    if (!_spill && _data->length() + bytes > LayerSpill::kSpillBytes)
        _spillNow();
    if (_spill)
        return _spill->append(source, bytes) ? count : 0;
    _data->appendBytes(source, bytes);
    return count;
}

bool LayerFile::readUntil(std::string &out, uint8_t first, uint8_t second, size_t limit, size_t &count)
{
    count = 0;
    uint64_t length = _length();
    if (_position >= length || limit == 0)
        return true;
    uint64_t end = length - _position > limit ? _position + limit : length;
    // Looked for in windows that double in size, so that a rare delimiter is
    // not searched for through the whole rest of the file on every line.
    std::vector<uint8_t> window;
    size_t size = 128;
    for (uint64_t from = _position; from < end; size = std::min<size_t>(size * 2, 64u << 10)) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(size, end - from));
        const uint8_t *bytes;
        size_t got;
        if (_spill) {
            window.resize(want);
            got = _spill->readAt(from, window.data(), want);
            bytes = window.data();
        } else {
            got = want;
            bytes = _data->bytes() + from;
        }
        if (got == 0)
            break;
        auto *hit = static_cast<const uint8_t *>(std::memchr(bytes, first, got));
        size_t before = hit ? static_cast<size_t>(hit - bytes) : got;
        if (auto *other = static_cast<const uint8_t *>(std::memchr(bytes, second, before)))
            hit = other;
        size_t taken = hit ? static_cast<size_t>(hit - bytes) + 1 : got;
        out.append(reinterpret_cast<const char *>(bytes), taken);
        count += taken;
        from += taken;
        if (hit)
            break;
    }
    _position += count;
    return true;
}

void LayerFile::readRest(zkc::Data &data)
{
    uint64_t length = _length();
    if (_position >= length)
        return;
    size_t rest = static_cast<size_t>(length - _position);
    size_t start = data.length();
    data.setLength(start + rest);
    size_t got = readLayerBytes(_data.get(), _spill.get(), _position, data.mutableBytes() + start, rest);
    data.setLength(start + got);
    _position += got;
}

} // namespace zkt
