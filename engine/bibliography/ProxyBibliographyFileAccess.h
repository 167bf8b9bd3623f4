#pragma once

#include <memory>
#include <unordered_map>
#include <optional>
#include <string>
#include <vector>

#include "engine/bibliography/BibliographyFileAccess.h"

namespace zkt {

class FileSystemProxy;

// The bibliography processors' file access over the engine's file-system
// proxy: every file is opened, read, written and closed through the proxy.
// Folders and names are relative to the proxy's root (a job's folder is part
// of its path); styles and databases are also looked for in the search
// folders, in order. Files read are taken from the proxy in blocks, so that a
// line costs no proxy call per byte.
class ProxyBibliographyFileAccess : public BibliographyFileAccess {
public:
    ProxyBibliographyFileAccess(std::shared_ptr<FileSystemProxy> proxy, std::vector<std::string> searchFolders = {});

    const std::shared_ptr<FileSystemProxy> &proxy() const { return _proxy; }

    std::optional<std::string> resolveFile(const std::string &folder, const std::string &name, int kind) override;
    Handle openForReading(const std::string &path) override;
    Handle openForWriting(const std::string &folder, const std::string &name) override;
    bool atEnd(Handle handle) override;
    size_t readLine(Handle handle, uint8_t *buffer, size_t limit) override;
    bool write(Handle handle, const void *bytes, size_t length) override;
    void close(Handle handle) override;
    std::optional<std::vector<uint8_t>> contentsOfFile(const std::string &folder, const std::string &name) override;

private:
    struct ReadBuffer {
        std::vector<uint8_t> bytes;
        size_t position = 0;
    };
    // The unread bytes of a file read, refilled from the proxy when empty;
    // false at the end of the file.
    bool _fill(Handle handle, ReadBuffer &buffer);

    std::shared_ptr<FileSystemProxy> _proxy;
    std::unordered_map<Handle, ReadBuffer> _buffers;
    std::vector<std::string> _searchFolders;
};

} // namespace zkt
