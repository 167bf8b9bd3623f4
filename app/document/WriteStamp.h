#pragma once

// A stamp of a file's last write, which a document keeps to tell another
// program's change from its own: the modification time to the nanosecond
// mixed with the size. Stamps that differ mean the file may have changed
// (its text is then read and compared); equal ones that it was not written
// since, also where two writes fall within one second (another program
// saving right after the document did, or a truncation and the write after
// it).

#include "core/text/String.h"

#include <optional>

#include <sys/stat.h>

namespace zkc {

inline std::optional<long long> writeStampOfPath(const String &path)
{
    struct stat info;
    if (::stat(path.stdString().c_str(), &info) != 0) {
        return std::nullopt;
    }
    const unsigned long long nanoseconds = static_cast<unsigned long long>(info.st_mtim.tv_sec) * 1000000000ull +
                                           static_cast<unsigned long long>(info.st_mtim.tv_nsec);
    const unsigned long long size = static_cast<unsigned long long>(info.st_size);
    return static_cast<long long>(nanoseconds ^ (size * 0x9e3779b97f4a7c15ull));
}

} // namespace zkc
