#include "engine/files/ProxyRealFile.h"

#include "engine/files/BinaryRecord.h"
#include "engine/files/HugePages.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace zkt {

namespace {

// Files read whole from this size on get huge pages where they can.
constexpr size_t kHugeReadBytes = size_t(4) << 20;

} // namespace

ProxyRealFile::~ProxyRealFile()
{
    _close();
}

std::pair<std::shared_ptr<ProxyRealFile>, std::shared_ptr<zkc::BaseError<>>>
ProxyRealFile::make(const zkc::String &path, int32_t mode)
{
    auto file = std::make_shared<ProxyRealFile>();
    if (auto error = file->init(path, mode))
        return {nullptr, error};
    return {file, nullptr};
}

std::shared_ptr<zkc::BaseError<>> ProxyRealFile::init(const zkc::String &path, int32_t mode)
{
    return _open(path, mode, false);
}

void ProxyRealFile::_close()
{
    if (_stream) {
        std::fclose(_stream);
        _stream = nullptr;
    }
}

std::shared_ptr<zkc::BaseError<>> ProxyRealFile::_open(const zkc::String &path, int32_t mode, bool keepContents)
{
    _close();
    _path = path;
    _mode = mode;
    _size = 0;
    _position = 0;
    auto failure = [&] { return zkc::makeError(zkc::String("Failed to open file at path: ") + path); };

    std::string bytes = path.stdString();
    // A NUL would silently cut the name short in the system call.
    if (bytes.empty() || bytes.find('\0') != std::string::npos)
        return failure();

    FILE *stream = nullptr;
    if (mode == readMode) {
        stream = std::fopen(bytes.c_str(), "rbe");
    } else if (keepContents) {
        // A write file restored from a saved state continues after the bytes
        // written before the save.
        stream = std::fopen(bytes.c_str(), "r+be");
        if (!stream)
            stream = std::fopen(bytes.c_str(), "wbe");
    } else {
        stream = std::fopen(bytes.c_str(), "wbe");
    }
    if (!stream)
        return failure();

    // A folder opens as a stream on Linux but yields no bytes; it is not a file.
    struct stat info;
    if (fstat(fileno(stream), &info) != 0 || S_ISDIR(info.st_mode)) {
        std::fclose(stream);
        return failure();
    }
    _stream = stream;
    if (std::fseek(_stream, 0, SEEK_END) == 0) {
        long end = std::ftell(_stream);
        _size = end < 0 ? 0 : end;
    }
    std::fseek(_stream, 0, SEEK_SET);
    return nullptr;
}

bool ProxyRealFile::feof()
{
    if (!_stream)
        return true;
    return _position >= _size || std::feof(_stream) != 0;
}

size_t ProxyRealFile::fread(void *destination, size_t size, size_t count)
{
    if (!_stream || size == 0 || count == 0)
        return 0;
    size_t items = std::fread(destination, size, count, _stream);
    _position += static_cast<int64_t>(size * items);
    return items;
}

size_t ProxyRealFile::freadUntil(std::string &out, uint8_t first, uint8_t second, size_t limit)
{
    if (!_stream)
        return 0;
    // The stream's own buffer does the block reads. Its bytes are taken one
    // at a time under a single lock of the stream, so the stream stops
    // exactly after the last byte taken: that offset is what a saved record
    // stores. They reach out through a small chunk rather than one append
    // per byte.
    char chunk[512];
    size_t filled = 0;
    size_t taken = 0;
    flockfile(_stream);
    while (taken + filled < limit) {
        int c = getc_unlocked(_stream);
        if (c == EOF)
            break;
        chunk[filled++] = static_cast<char>(c);
        bool delimiter = c == first || c == second;
        if (delimiter || filled == sizeof chunk) {
            out.append(chunk, filled);
            taken += filled;
            filled = 0;
            if (delimiter)
                break;
        }
    }
    funlockfile(_stream);
    out.append(chunk, filled);
    taken += filled;
    _position += static_cast<int64_t>(taken);
    return taken;
}

size_t ProxyRealFile::fwrite(const void *source, size_t size, size_t count)
{
    if (!_stream)
        return 0;
    return std::fwrite(source, size, count, _stream);
}

std::shared_ptr<zkc::Data> ProxyRealFile::contents()
{
    auto data = std::make_shared<zkc::Data>();
    if (!_stream)
        return data;
    long offset = std::ftell(_stream);
    if (offset < 0 || std::fseek(_stream, 0, SEEK_END) != 0)
        return data;
    long length = std::ftell(_stream);
    std::fseek(_stream, offset, SEEK_SET);
    if (length <= offset)
        return data;
    // Only the bytes actually read are handed out: a file that shrank or a
    // read error never shows up as zero filling.
    data->setLength(static_cast<size_t>(length - offset));
    if (data->length() >= kHugeReadBytes)
        adviseHugePages(data->mutableBytes(), data->length());
    size_t got = std::fread(data->mutableBytes(), 1, data->length(), _stream);
    data->setLength(got);
    _size = length;
    _position = offset + static_cast<long>(got);
    return data;
}

std::shared_ptr<zkc::BaseError<>> ProxyRealFile::serialiseTo(zkc::Writer &writer)
{
    if (!writeLittleEndian<int32_t>(writer, _mode))
        return zkc::makeError("ProxyRealFile::serialiseTo: Unable to write mode");
    if (auto error = writeTextRecord(writer, _path))
        return zkc::makeError("ProxyRealFile::serialiseTo: Unable to write string data", error);
    int64_t offset = _stream ? std::ftell(_stream) : _position;
    if (!writeLittleEndian<int64_t>(writer, offset))
        return zkc::makeError("ProxyRealFile::serialiseTo: Unable to write position");
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> ProxyRealFile::initWithReader(zkc::Reader &reader)
{
    int32_t mode = 0;
    if (!readLittleEndian(reader, mode))
        return zkc::makeError("ProxyRealFile::initWithReader: unable to read mode");
    zkc::String path;
    if (auto error = readTextRecord(reader, path))
        return zkc::makeError("ProxyRealFile::initWithReader: unable to read string", error);
    int64_t offset = 0;
    if (!readLittleEndian(reader, offset))
        return zkc::makeError("ProxyRealFile::initWithReader: Unable to read position");

    if (auto error = _open(path, mode, mode != readMode))
        return error;
    if (offset < 0)
        return zkc::makeError("ProxyRealFile::initWithReader: Unable to seek");
    // A write file goes on from the saved offset: whatever a longer run wrote
    // after it is cut off, so that nothing stale is left behind the bytes the
    // resumed run writes.
    if (mode != readMode && (std::fflush(_stream) != 0 || ftruncate(fileno(_stream), static_cast<off_t>(offset)) != 0))
        return zkc::makeError("ProxyRealFile::initWithReader: Unable to truncate");
    if (std::fseek(_stream, static_cast<long>(offset), SEEK_SET) != 0)
        return zkc::makeError("ProxyRealFile::initWithReader: Unable to seek");
    _position = offset;
    return nullptr;
}

} // namespace zkt
