#pragma once

#include <QPointer>

#include <functional>
#include <memory>

#include "app/document/DocumentCommon.h"

class QDOSXDocument;

namespace qd {

// The core document's backend over a platform document; holds it strongly
// until a close the core asked for has ended.
class QDDocumentProtocolBackend : public DocumentCommonBackend,
                                  public std::enable_shared_from_this<QDDocumentProtocolBackend> {
public:
    void setDocument(QDOSXDocument *document) { _document = document; }
    QDOSXDocument *document() const;

    void forceDiskWrite() override;
    void setDocumentCommon(std::weak_ptr<DocumentCommon>) override {}
    zkc::String filePath() override;
    void basePathMovedTo(const zkc::String &path) override;
    // Without a document (closed) the completion runs at once.
    void saveUnsavedChangesCompletion(std::function<void()> completion) override;
    void closeDocumentCompletion(std::function<void(bool)> completion) override;
    void revertDocumentToDisk() override;
    int64_t unixFileModificationDate() override;
    void setUnixFileModificationDate(int64_t seconds) override;
    std::shared_ptr<zkc::ObservableValue<bool>> documentDirtyStateObservable() override;

private:
    QPointer<QDOSXDocument> _document;
};

} // namespace qd
