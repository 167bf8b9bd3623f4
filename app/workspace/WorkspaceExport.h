#pragma once

// Exports of an open project as a zip archive.

#include "core/base/Error.h"
#include "core/text/String.h"

#include <functional>
#include <memory>

namespace qd {

class WorkspaceController;

// One zip archive being written: deflated entries (zlib's default level),
// no comments, extra fields, passwords or zip64 records. Used on one thread
// from open to close.
class ZipArchive {
public:
    ZipArchive() = default;
    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;
    // Closes an archive left open (its file is then incomplete).
    ~ZipArchive();

    // Creates the archive file at the path, replacing any file there; false
    // when it cannot be made.
    bool open(const zkc::String &path);
    // Adds the file on disk under the entry name, dated with the file's
    // modification time. The name must be relative, without "." or ".."
    // components; false when it is not, or a step fails.
    bool addFile(const zkc::String &diskPath, const zkc::String &entryName);
    // Finishes the archive; false when there was none or it could not be
    // completed.
    bool close();
    bool isOpen() const { return _handle != nullptr; }

    // Whether a name may stand in an archive: not empty, relative, no empty,
    // "." or ".." components, no backslash.
    static bool isSafeEntryName(const zkc::String &name);

private:
    void *_handle = nullptr;
};

// Writes the project into a zip archive at the path: the documents (on disk,
// under a folder named after the root file), optionally the engine's
// intermediate files, then the PDF when it exists. The archive is written
// beside the path and moved there once complete. Returns at once; the
// completion (on a background thread) gets the error, empty on success.
void writeWorkspaceControllerAsZipArchive(const std::shared_ptr<WorkspaceController> &controller,
                                          const zkc::String &path, bool includeIntermediates,
                                          std::function<void(std::shared_ptr<zkc::BaseError<>>)> completion);

} // namespace qd
