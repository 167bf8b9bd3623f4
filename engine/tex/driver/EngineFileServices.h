#pragma once

#include <functional>

#include "engine/tex/TexServices.h"
#include "engine/tex/driver/LineInput.h"
#include "engine/tex/driver/SearchPaths.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace zkt {

class JobSpecificTexImageManager;

class FileIdManager;

// The engine's file services: every name is resolved by the search paths and
// read or written through their file-system proxy; lines come from the line
// input; names that cannot be found go to the missing-file tracker; source
// files are numbered by the process-wide file-id manager.
class EngineFileServices : public TexFileServices {
public:
    EngineFileServices(std::shared_ptr<SearchPaths> searchPaths, bool unicodeMode);
    ~EngineFileServices() override;

    TexFile openInput(const std::string &name, int kind, std::string &openedName) override;
    TexFile openOutput(const std::string &name, std::string &openedName) override;
    bool readLine(TexFile file, std::u32string &line) override;
    bool readLineInto(TexFile file, int32_t *codes, size_t room, size_t &length, bool &truncated) override;
    bool readTerminalLine(std::u32string &line) override;
    void write(TexFile file, const char *bytes, size_t count) override;
    bool writeChecked(TexFile file, const char *bytes, size_t count) override;
    void close(TexFile file) override;
    bool readFontFile(const std::string &name, std::string &bytes) override;
    void noteMissingFile(const std::string &name) override;
    // The input file just opened under `path` is numbered by the file it
    // was read from (see _sourceNameOf); any other name by itself.
    int32_t fileIdForPath(const std::string &path) override;
    void logError(const std::string &message) override;
    void printLines(const char *a, const char *b, const char *c) override;

    // The search paths' proxy record (the open files), then the missing files.
    std::shared_ptr<zkc::BaseError<>> serialiseTo(zkc::Writer &writer) override;
    std::shared_ptr<zkc::BaseError<>> restoreFrom(zkc::Reader &reader) override;

    // Where the bounding boxes of included images come from: a name
    // "IMAGE.bb" (or "IMAGE.pageN.bb" for page N of a PDF file) that is not
    // a file of its own reads as the size of that image. `used` is told each
    // container measured, `issue` each image that could not be read.
    void setImageServices(std::shared_ptr<JobSpecificTexImageManager> manager, std::function<void(int64_t)> used,
                          std::function<void(const std::string &)> issue);

    // Resets what belongs to one job: open files, decoding states, missing
    // files, messages.
    void beginJob();
    // The folder the job's relative names are read in, as the job names it.
    void setJobFolder(const std::string &folder) { _jobFolder = folder; }
    // Closes the files a run left open: one stopped at a stopping point or
    // by a request leaves its log, its \openout files and its inputs open,
    // whose buffers (the log's whole text among them, in a writable layer)
    // would otherwise stay until the next job. Saved states refer to open
    // files by name and position, so they resume as before.
    void endJob();

    LineInput &lineInput() { return *_lineInput; }
    MissingFileTracker &missingFileTracker() { return _missingFiles; }
    // The names of files whose bundle the job has already been told to
    // download; saved with the state (after the search paths).
    std::set<zkc::String> &downloadWarnings() { return _downloadWarnings; }
    const std::shared_ptr<SearchPaths> &searchPaths() const { return _searchPaths; }
    // Output names that were refused (absolute, or climbing out with "..").
    const std::vector<std::string> &refusedOutputs() const { return _refusedOutputs; }
    // The error messages logged during the job.
    const std::vector<std::string> &loggedErrors() const { return _loggedErrors; }

private:
    TexFile _openBoundingBox(const std::string &name, std::string &openedName);
    // The name a TeX input found at `resolved` and opened as `handle` is
    // known by to viewers and TeX Live's synctex: empty for a file of the
    // job's folder (read from there, or held in memory: an editor's text, a
    // file the job wrote), which keeps the name it was asked by, taken in
    // that folder; the file's path on disk for another file read from the
    // disk; for a file of the pack, the file of the same name and bytes in
    // the TeX trees or folders searched after it, which the pack was made
    // from, when there is one; else the path it was found at.
    std::string _sourceNameOf(const zkc::Path &resolved, ProxyFileHandle handle);
    std::string _packFileOnDisk(const zkc::Path &packPath);

    std::shared_ptr<JobSpecificTexImageManager> _imageManager;
    std::function<void(int64_t)> _imageUsed;
    std::function<void(const std::string &)> _imageIssue;
    std::shared_ptr<SearchPaths> _searchPaths;
    std::shared_ptr<FileSystemProxy> _proxy;
    std::unique_ptr<LineInput> _lineInput;
    MissingFileTracker _missingFiles;
    std::set<zkc::String> _downloadWarnings;
    std::shared_ptr<FileIdManager> _fileIds;
    std::vector<std::string> _refusedOutputs;
    std::vector<std::string> _loggedErrors;
    // The TeX input opened last (its name without a leading "./") and the
    // name it is numbered by, for fileIdForPath.
    std::string _lastInputName, _lastInputSourceName;
    std::string _jobFolder;
    // The pack's files already matched with a file on disk (an empty path
    // for none), with what the match was made on: the pack file's size and
    // the disk file's size and date. A match stands while both stay as they
    // were (a pack file of another size is matched again); a pack file that
    // had no copy on disk is taken to have none while its size stays, as
    // the trees' listings are read once.
    struct PackMatch {
        std::string diskPath;
        zkc::Path candidate;
        uint64_t packSize = 0;
        FSProxyMetadata disk;
    };
    std::map<std::string, PackMatch> _packMatches;
};

} // namespace zkt
