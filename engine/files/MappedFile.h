#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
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

    // How the mapped file stands on disk: its identity, size and times of
    // change (a write in place changes the last of them, whatever the file's
    // modification time is set to after).
    struct DiskState {
        uint64_t device = 0, inode = 0, size = 0;
        int64_t modified = 0, changed = 0;
        bool operator==(const DiskState &) const = default;
    };
    // Empty when the file cannot be asked.
    std::optional<DiskState> diskState() const;
    // A reader found the bytes whole (their digest matched) while the file
    // stood as `state`; later readers may take them as whole for as long as
    // it stands so.
    void noteFoundWhole(const DiskState &state);
    bool foundWholeAs(const DiskState &state) const;
    // How many times readers found the bytes whole.
    uint64_t timesFoundWhole() const;

private:
    MappedFile() = default;
    const uint8_t *_bytes = nullptr;
    size_t _length = 0;
    // The mapped file, asked how it stands.
    int _descriptor = -1;
    mutable std::mutex _mutex;
    std::optional<DiskState> _foundWhole;
    uint64_t _timesFoundWhole = 0;
};

} // namespace zkt
