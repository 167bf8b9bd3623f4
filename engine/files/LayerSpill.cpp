#include "engine/files/LayerSpill.h"

#include "core/base/Temporary.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace zkt {

std::shared_ptr<LayerSpill> LayerSpill::create(std::shared_ptr<zkc::BaseError<>> *error)
{
    const std::string folder = zkc::temporaryDirectory().stdString();
    int descriptor = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        // A file system without unnamed files: a named one, unlinked at once.
        std::string pattern = folder + "/layer-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        descriptor = ::mkostemp(name.data(), O_CLOEXEC);
        if (descriptor >= 0)
            ::unlink(name.data());
    }
    if (descriptor < 0) {
        if (error)
            *error = zkc::makeError(zkc::String("a large file could not be kept in ") + zkc::String(folder) + ": " +
                                    zkc::String(std::strerror(errno)));
        return nullptr;
    }
    return std::shared_ptr<LayerSpill>(new LayerSpill(descriptor));
}

LayerSpill::~LayerSpill()
{
    ::close(_descriptor);
}

uint64_t LayerSpill::length() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _onDisk + _buffer.length();
}

bool LayerSpill::_flush()
{
    const uint8_t *bytes = _buffer.bytes();
    size_t left = _buffer.length();
    uint64_t at = _onDisk;
    while (left > 0) {
        ssize_t written = ::pwrite(_descriptor, bytes, left, static_cast<off_t>(at));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += written;
        at += static_cast<uint64_t>(written);
        left -= static_cast<size_t>(written);
    }
    _onDisk = at;
    _buffer.clear();
    return true;
}

bool LayerSpill::append(const void *bytes, size_t count)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (_buffer.length() + count > kBufferBytes && !_flush())
        return false;
    if (count > kBufferBytes) {
        // A large write goes straight through the emptied buffer.
        _buffer.appendBytes(bytes, count);
        return _flush();
    }
    _buffer.appendBytes(bytes, count);
    return true;
}

size_t LayerSpill::_readAt(uint64_t offset, void *destination, size_t count) const
{
    auto *out = static_cast<uint8_t *>(destination);
    size_t done = 0;
    while (done < count && offset + done < _onDisk) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(count - done, _onDisk - (offset + done)));
        ssize_t got = ::pread(_descriptor, out + done, want, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return done;
        done += static_cast<size_t>(got);
    }
    if (done < count && offset + done >= _onDisk) {
        uint64_t inBuffer = offset + done - _onDisk;
        if (inBuffer < _buffer.length()) {
            size_t take = static_cast<size_t>(std::min<uint64_t>(count - done, _buffer.length() - inBuffer));
            std::memcpy(out + done, _buffer.bytes() + inBuffer, take);
            done += take;
        }
    }
    return done;
}

size_t LayerSpill::readAt(uint64_t offset, void *destination, size_t count) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _readAt(offset, destination, count);
}

std::shared_ptr<LayerSpill> LayerSpill::copyPrefix(uint64_t length) const
{
    auto copy = create();
    if (!copy)
        return nullptr;
    std::vector<uint8_t> chunk(kBufferBytes);
    for (uint64_t at = 0;;) {
        size_t got;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            uint64_t end = std::min<uint64_t>(length, _onDisk + _buffer.length());
            if (at >= end)
                break;
            got = _readAt(at, chunk.data(), static_cast<size_t>(std::min<uint64_t>(chunk.size(), end - at)));
        }
        if (got == 0 || !copy->append(chunk.data(), got))
            return nullptr;
        at += got;
    }
    return copy;
}

std::shared_ptr<zkc::Data> LayerSpill::dataCopy(uint64_t length) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    uint64_t size = std::min<uint64_t>(length, _onDisk + _buffer.length());
    auto data = std::make_shared<zkc::Data>(nullptr, static_cast<size_t>(size));
    data->setLength(_readAt(0, data->mutableBytes(), static_cast<size_t>(size)));
    return data;
}

size_t readLayerBytes(const zkc::Data *data, const LayerSpill *spill, uint64_t offset, void *destination, size_t count)
{
    if (spill)
        return spill->readAt(offset, destination, count);
    if (!data || offset >= data->length())
        return 0;
    size_t take = static_cast<size_t>(std::min<uint64_t>(count, data->length() - offset));
    std::memcpy(destination, data->bytes() + offset, take);
    return take;
}

} // namespace zkt
