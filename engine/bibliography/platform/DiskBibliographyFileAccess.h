#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/bibliography/BibliographyFileAccess.h"

namespace zkt {

// BibliographyFileAccess over the local disk: a job's own files live in its
// folder; styles and databases are also looked for in a list of search folders.
class DiskBibliographyFileAccess : public BibliographyFileAccess {
public:
    explicit DiskBibliographyFileAccess(std::vector<std::string> searchFolders = {});
    ~DiskBibliographyFileAccess() override;

    std::optional<std::string> resolveFile(const std::string &folder, const std::string &name, int kind) override;
    Handle openForReading(const std::string &path) override;
    Handle openForWriting(const std::string &folder, const std::string &name) override;
    bool atEnd(Handle handle) override;
    size_t readLine(Handle handle, uint8_t *buffer, size_t limit) override;
    bool write(Handle handle, const void *bytes, size_t length) override;
    void close(Handle handle) override;
    std::optional<std::vector<uint8_t>> contentsOfFile(const std::string &folder, const std::string &name) override;

    // The number of handles open right now (every run closes all of its own).
    size_t openHandleCount() const;

    // The path of name relative to folder (name itself when absolute or when
    // the folder is empty).
    static std::string joinPath(const std::string &folder, const std::string &name);

private:
    struct OpenFile;
    std::vector<std::string> _searchFolders;
    std::vector<std::unique_ptr<OpenFile>> _files; // index + 1 is the handle
    OpenFile *_find(Handle handle) const;
};

} // namespace zkt
