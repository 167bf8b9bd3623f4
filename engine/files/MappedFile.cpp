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
    ::close(fd);
    if (block == MAP_FAILED)
        return nullptr;
    // Read from start to end once: the system reads ahead.
    ::madvise(block, size_t(info.st_size), MADV_SEQUENTIAL);
    std::shared_ptr<MappedFile> file(new MappedFile);
    file->_bytes = static_cast<const uint8_t *>(block);
    file->_length = size_t(info.st_size);
    return file;
}

} // namespace zkt
