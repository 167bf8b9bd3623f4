#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zkt {

// A regular file mapped read-only into memory: its bytes are the system's
// cached pages of the file, neither copied nor held twice. Used for large
// files read once at a start (a format), which must not change while they
// are mapped.
class MappedFile {
public:
    ~MappedFile();
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;

    // Empty when the path is not a regular, non-empty file that can be
    // mapped.
    static std::shared_ptr<MappedFile> open(const std::string &path);

    // The bytes were read: their pages leave the process's memory (a later
    // read brings them in again from the file).
    void releasePages() const;
    // The same for the whole pages of the first `length` bytes.
    void releasePagesBefore(size_t length) const;

    const uint8_t *bytes() const { return _bytes; }
    size_t length() const { return _length; }

private:
    MappedFile() = default;
    const uint8_t *_bytes = nullptr;
    size_t _length = 0;
};

} // namespace zkt
