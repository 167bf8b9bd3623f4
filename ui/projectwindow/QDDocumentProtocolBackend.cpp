#include "ui/projectwindow/QDDocumentProtocolBackend.h"

#include "core/platform/qt/QtBridge.h"
#include "core/queue/Queue.h"
#include "ui/projectwindow/QDOSXDocument.h"

using zkc::qStringFromString;
using zkc::stringFromQString;

// ----- the backend: each operation reaches the document, when there is one

namespace qd {

QDOSXDocument *QDDocumentProtocolBackend::document() const
{
    return _document;
}

void QDDocumentProtocolBackend::forceDiskWrite()
{
    if (_document) {
        _document->forceDiskWrite();
    }
}

zkc::String QDDocumentProtocolBackend::filePath()
{
    return _document ? stringFromQString(_document->path()) : zkc::String();
}

void QDDocumentProtocolBackend::basePathMovedTo(const zkc::String &path)
{
    if (_document) {
        _document->basePathMovedTo(qStringFromString(path));
    }
}

void QDDocumentProtocolBackend::saveUnsavedChangesCompletion(std::function<void()> completion)
{
    if (!_document) {
        // Nobody is left to save: the caller still hears back, once.
        if (completion) {
            completion();
        }
        return;
    }
    _document->saveUnsavedChangesCompletion(std::move(completion));
}

void QDDocumentProtocolBackend::closeDocumentCompletion(std::function<void(bool)> completion)
{
    auto self = shared_from_this();
    zkc::Queue::mainQueue()->async([self, completion] {
        if (!self->_document) {
            if (completion) {
                completion(true);
            }
            return;
        }
        self->_document->closeDocumentCompletion([self, completion](bool ok) {
            if (completion) {
                completion(ok);
            }
            if (ok) {
                self->_document = nullptr;
            }
        });
    });
}

void QDDocumentProtocolBackend::revertDocumentToDisk()
{
    if (_document) {
        _document->revertDocumentToDisk();
    }
}

int64_t QDDocumentProtocolBackend::unixFileModificationDate()
{
    return _document ? _document->unixFileModificationDate() : 0;
}

void QDDocumentProtocolBackend::setUnixFileModificationDate(int64_t seconds)
{
    if (_document) {
        _document->setUnixFileModificationDate(seconds);
    }
}

std::shared_ptr<zkc::ObservableValue<bool>> QDDocumentProtocolBackend::documentDirtyStateObservable()
{
    return _document ? _document->documentDirtyStateObservable() : nullptr;
}

} // namespace qd
