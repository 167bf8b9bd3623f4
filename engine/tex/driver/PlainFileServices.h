#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/tex/TexServices.h"

namespace zkt {

class FileSystemProxy;

// File services of the developer driver over plain files: input names are
// looked up in the job's folder and then in each search folder; output
// files go to the output folder. The terminal is always empty. Every file is
// opened, read and written through a file-system proxy of the services' own,
// whose handles are the engine's file handles, so that the open files can be
// saved with a run and restored in other services.
class PlainFileServices : public TexFileServices {
public:
    PlainFileServices(std::string jobFolder, std::vector<std::string> searchFolders, std::string outputFolder);
    ~PlainFileServices() override;
    PlainFileServices(const PlainFileServices &) = delete;
    PlainFileServices &operator=(const PlainFileServices &) = delete;

    TexFile openInput(const std::string &name, int kind, std::string &openedName) override;
    TexFile openOutput(const std::string &name, std::string &openedName) override;
    bool readLine(TexFile file, std::u32string &line) override;
    bool readTerminalLine(std::u32string &line) override;
    void write(TexFile file, const char *bytes, size_t count) override;
    void close(TexFile file) override;
    int32_t fileIdForPath(const std::string &path) override;
    // Font files: the job folder and each search folder, then anywhere below
    // a search folder (TeX Live's fonts/tfm/... tree).
    bool readFontFile(const std::string &name, std::string &bytes) override;
    void logError(const std::string &message) override;
    void printLines(const char *a, const char *b, const char *c) override;

    // The proxy's record (open files with their positions and pushed-back
    // bytes), then the file ids, then the names that were not found.
    std::shared_ptr<zkc::BaseError<>> serialiseTo(zkc::Writer &writer) override;
    std::shared_ptr<zkc::BaseError<>> restoreFrom(zkc::Reader &reader) override;

    bool unicodeMode = false;
    std::vector<std::string> missingFiles;

private:
    std::vector<std::string> candidatePaths(const std::string &name) const;

    std::string jobFolder;
    std::vector<std::string> searchFolders;
    std::string outputFolder;
    std::map<std::string, int32_t> fileIds;
    std::shared_ptr<FileSystemProxy> proxy;
    // The bytes of the line being read, kept to reuse their storage.
    std::string lineBytes;
};

} // namespace zkt
