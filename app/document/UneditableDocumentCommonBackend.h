#pragma once

#include "app/document/DocumentCommon.h"

#include <memory>

namespace zkc {
class IFileSystemItemWatcher;
}

namespace qd {

// The backend of a file opened only to be read and parsed (an included file
// found on a search path, an image): it never writes, reverts or is dirty,
// answers completions on a later turn of the main queue and watches the file
// so that the document notices changes made by other programs.
class UneditableDocumentCommonBackend : public DocumentCommonBackend,
                                        public std::enable_shared_from_this<UneditableDocumentCommonBackend> {
public:
    ~UneditableDocumentCommonBackend() override;
    void safeInit(const zkc::String &path);

    void unused() override {}
    void forceDiskWrite() override {}
    void setDocumentCommon(std::weak_ptr<DocumentCommon> document) override { _document = std::move(document); }
    zkc::String filePath() override { return _path; }
    void basePathMovedTo(const zkc::String &path) override { _path = path; }
    void saveUnsavedChangesCompletion(std::function<void()> completion) override;
    void closeDocumentCompletion(std::function<void(bool)> completion) override;
    void revertDocumentToDisk() override {}
    int64_t unixFileModificationDate() override { return _modificationDate; }
    void setUnixFileModificationDate(int64_t seconds) override { _modificationDate = seconds; }
    std::shared_ptr<zkc::ObservableValue<bool>> documentDirtyStateObservable() override { return nullptr; }

private:
    zkc::String _path;
    int64_t _modificationDate = 0;
    std::weak_ptr<DocumentCommon> _document;
    std::shared_ptr<zkc::IFileSystemItemWatcher> _watcher;
};

} // namespace qd
