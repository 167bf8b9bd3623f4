#pragma once

// The platform side of a document kept in memory, for benchmarks that open
// documents without files.

#include <functional>
#include <memory>
#include <utility>

#include "app/document/DocumentCommon.h"

class MemoryBackend : public qd::DocumentCommonBackend {
public:
    explicit MemoryBackend(zkc::String path) : path(std::move(path)) {}
    void forceDiskWrite() override {}
    void setDocumentCommon(std::weak_ptr<qd::DocumentCommon>) override {}
    zkc::String filePath() override { return path; }
    void basePathMovedTo(const zkc::String &p) override { path = p; }
    void saveUnsavedChangesCompletion(std::function<void()> completion) override
    {
        if (completion) {
            completion();
        }
    }
    void closeDocumentCompletion(std::function<void(bool)> completion) override
    {
        if (completion) {
            completion(true);
        }
    }
    void revertDocumentToDisk() override {}
    int64_t unixFileModificationDate() override { return 0; }
    void setUnixFileModificationDate(int64_t) override {}
    std::shared_ptr<zkc::ObservableValue<bool>> documentDirtyStateObservable() override { return nullptr; }
    zkc::String path;
};
