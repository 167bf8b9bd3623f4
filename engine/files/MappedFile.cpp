#include "engine/files/MappedFile.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zkt {

MappedFile::~MappedFile()
{
    if (_bytes)
        ::munmap(const_cast<uint8_t *>(_bytes), _length);
    if (_descriptor >= 0)
        ::close(_descriptor);
}

std::optional<MappedFile::DiskState> MappedFile::diskState() const
{
    struct stat info {};
    if (_descriptor < 0 || ::fstat(_descriptor, &info) != 0)
        return std::nullopt;
    DiskState state;
    state.device = uint64_t(info.st_dev);
    state.inode = uint64_t(info.st_ino);
    state.size = uint64_t(info.st_size);
    state.modified = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    state.changed = int64_t(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return state;
}

void MappedFile::noteFoundWhole(const DiskState &state)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _foundWhole = state;
    _timesFoundWhole++;
}

bool MappedFile::foundWholeAs(const DiskState &state) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _foundWhole && *_foundWhole == state && state.size == _length;
}

uint64_t MappedFile::timesFoundWhole() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _timesFoundWhole;
}

void MappedFile::releasePagesBefore(size_t length) const
{
    size_t page = size_t(::sysconf(_SC_PAGESIZE));
    size_t end = std::min(length, _length) / page * page;
    if (_bytes && end > 0)
        ::madvise(const_cast<uint8_t *>(_bytes), end, MADV_DONTNEED);
}

void MappedFile::releasePages() const
{
    if (_bytes)
        ::madvise(const_cast<uint8_t *>(_bytes), _length, MADV_DONTNEED);
}

std::shared_ptr<MappedFile> MappedFile::open(const std::string &path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
        ::close(fd);
        return nullptr;
    }
    void *block = ::mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (block == MAP_FAILED) {
        ::close(fd);
        return nullptr;
    }
    // Read from start to end once: the system reads ahead.
    ::madvise(block, size_t(info.st_size), MADV_SEQUENTIAL);
    std::shared_ptr<MappedFile> file(new MappedFile);
    file->_bytes = static_cast<const uint8_t *>(block);
    file->_length = size_t(info.st_size);
    file->_descriptor = fd;
    return file;
}

} // namespace zkt
