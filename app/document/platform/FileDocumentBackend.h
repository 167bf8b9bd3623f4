#pragma once

#include "app/document/DocumentCommon.h"

#include <memory>
#include <utility>

namespace zkc {
class IFileSystemItemWatcher;
}

namespace qd {

// The platform side of an editable document where no interface provides
// one (tools, the headless run, tests): it reads and writes the file itself,
// in the settings' encoding, and watches it for changes by other programs.
class FileDocumentBackend : public DocumentCommonBackend, public std::enable_shared_from_this<FileDocumentBackend> {
public:
    ~FileDocumentBackend() override;

    // Opens the file as a new document: its open code (0 opened, 1 the bytes
    // do not decode in the settings' encoding, 2 no readable file) and the
    // document when opened.
    static std::pair<long long, std::shared_ptr<DocumentCommon>>
    openDocument(const zkc::String &path, std::shared_ptr<DocumentCollaborationResolver> resolver = nullptr);

    void safeInit(const zkc::String &path);

    void forceDiskWrite() override;
    void setDocumentCommon(std::weak_ptr<DocumentCommon> document) override { _document = std::move(document); }
    zkc::String filePath() override { return _path; }
    void basePathMovedTo(const zkc::String &path) override;
    void saveUnsavedChangesCompletion(std::function<void()> completion) override;
    void closeDocumentCompletion(std::function<void(bool)> completion) override;
    void revertDocumentToDisk() override;
    int64_t unixFileModificationDate() override { return _modificationDate; }
    void setUnixFileModificationDate(int64_t seconds) override { _modificationDate = seconds; }
    std::shared_ptr<zkc::ObservableValue<bool>> documentDirtyStateObservable() override { return nullptr; }

    // Writes the document's text now; false (nothing written, the bad-save
    // state raised for a disk failure) when it cannot be.
    bool write();

private:
    void _watch();

    zkc::String _path;
    int64_t _modificationDate = 0;
    std::weak_ptr<DocumentCommon> _document;
    std::shared_ptr<zkc::IFileSystemItemWatcher> _watcher;
};

} // namespace qd
