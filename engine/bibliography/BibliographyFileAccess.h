#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zkt {

// The narrow file interface through which the bibliography and index
// processors reach files. Names are relative to a job's folder, which is
// passed explicitly: the process's working folder is never changed, so that
// several jobs may run at once. A handle of 0 means "not open"; reading from
// it gives the end of the file and writing to it drops the text.
class BibliographyFileAccess {
public:
    using Handle = uint64_t;

    virtual ~BibliographyFileAccess() = default;

    // Looks an input file up: kind 1 looks in the job's folder only
    // (auxiliary files), kind 0 also in the search folders (styles and
    // databases). Gives the path to open, or nothing when no file exists.
    virtual std::optional<std::string> resolveFile(const std::string &folder, const std::string &name, int kind) = 0;

    // Opens a path given by resolveFile for reading; 0 when it cannot be opened.
    virtual Handle openForReading(const std::string &path) = 0;
    // Opens a file for writing, by a name relative to the folder; 0 on failure.
    virtual Handle openForWriting(const std::string &folder, const std::string &name) = 0;

    // True when the handle has no more bytes (or is not open).
    virtual bool atEnd(Handle handle) = 0;
    // Reads one line (ended by a line feed, a carriage return, or both, none of
    // which is stored) into buffer, storing at most limit bytes; returns the
    // number stored. A line longer than the limit stops after limit bytes.
    virtual size_t readLine(Handle handle, uint8_t *buffer, size_t limit) = 0;
    // Writes bytes; returns false when the handle is not open for writing.
    virtual bool write(Handle handle, const void *bytes, size_t length) = 0;
    // Closes the handle, flushing what was written. Closing 0 does nothing.
    virtual void close(Handle handle) = 0;

    // The whole contents of a file named relative to the folder, or nothing.
    virtual std::optional<std::vector<uint8_t>> contentsOfFile(const std::string &folder, const std::string &name) = 0;
};

} // namespace zkt
