#include "app/document/platform/FileDocumentBackend.h"
#include "app/document/WriteStamp.h"

#include "app/core/Alerts.h"
#include "app/document/DocumentModel.h"
#include "app/resources/LocalisationManager.h"
#include "core/base/Data.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/base/Path.h"
#include "core/platform/FileSystemItemWatcher.h"
#include "core/queue/Queue.h"

namespace qd {

FileDocumentBackend::~FileDocumentBackend()
{
    if (_watcher) {
        _watcher->stopWatching();
    }
}

std::pair<long long, std::shared_ptr<DocumentCommon>>
FileDocumentBackend::openDocument(const zkc::String &path, std::shared_ptr<DocumentCollaborationResolver> resolver)
{
    zkc::ReadRefusal why = zkc::ReadRefusal::none;
    auto data = zkc::readDataFromPath(path, UINT64_MAX, &why);
    if (!data) {
        // A device, FIFO or socket is never opened: it could give bytes
        // without end, or none ever. Included files are asked for again at
        // every parse: said once.
        if (why == zkc::ReadRefusal::notRegular) {
            zkc::logNotRegularFileOnce(path);
        }
        return {2, nullptr};
    }
    auto backend = std::make_shared<FileDocumentBackend>();
    backend->safeInit(path);
    auto document = DocumentCommon::create(backend, std::move(resolver), false);
    if (document->readFromData(data)) {
        return {1, nullptr};
    }
    document->updateProjectFromDocumentURL();
    return {0, document};
}

void FileDocumentBackend::safeInit(const zkc::String &path)
{
    _path = path;
    auto seconds = zkc::writeStampOfPath(path);
    _modificationDate = seconds ? *seconds : 0;
    _watch();
}

void FileDocumentBackend::_watch()
{
    if (_watcher) {
        _watcher->stopWatching();
        _watcher.reset();
    }
    if (_path.isEmpty()) {
        return;
    }
    std::weak_ptr<FileDocumentBackend> weak = weak_from_this();
    _watcher = zkc::IFileSystemItemWatcher::createFileSystemItemWatcher(zkc::Path(_path), [weak] {
        auto backend = weak.lock();
        auto document = backend ? backend->_document.lock() : nullptr;
        if (document) {
            document->possibleExternalChangesNotificationReceived();
        }
    });
}

void FileDocumentBackend::basePathMovedTo(const zkc::String &path)
{
    if (path == _path) {
        return;
    }
    _path = path;
    _watch();
}

bool FileDocumentBackend::write()
{
    auto document = _document.lock();
    auto model = document ? document->documentModel() : nullptr;
    if (!model || _path.isEmpty()) {
        return false;
    }
    auto [data, encodingError] = model->encodedData();
    if (!data) {
        // A character the encoding cannot hold: the file keeps its bytes.
        presentAlert(zkc::String("Marqel"), encodingError ? encodingError->message : zkc::String());
        return false;
    }
    if (auto error = zkc::writeDataAtomically(data, _path)) {
        zkc::error("Failed to save '", _path, "': ", error->message);
        DocumentCommonRegistry::shared().setBadSaveState(true);
        return false;
    }
    document->recordWrittenEditCount();
    DocumentCommonRegistry::shared().setBadSaveState(false);
    auto seconds = zkc::writeStampOfPath(_path);
    _modificationDate = seconds ? *seconds : _modificationDate;
    return true;
}

void FileDocumentBackend::forceDiskWrite()
{
    write();
}

void FileDocumentBackend::saveUnsavedChangesCompletion(std::function<void()> completion)
{
    auto document = _document.lock();
    auto model = document ? document->documentModel() : nullptr;
    if (model && model->editCount() != document->savedEditCount()) {
        write();
    }
    if (completion) {
        zkc::Queue::mainQueue()->async(std::move(completion));
    }
}

void FileDocumentBackend::closeDocumentCompletion(std::function<void(bool)> completion)
{
    if (_watcher) {
        _watcher->stopWatching();
    }
    auto document = _document.lock();
    zkc::Queue::mainQueue()->async([document, completion] {
        if (document) {
            document->prepareToClose();
        }
        if (completion) {
            completion(true);
        }
    });
}

void FileDocumentBackend::revertDocumentToDisk()
{
    auto document = _document.lock();
    if (!document) {
        return;
    }
    // A file deleted, or replaced by a folder or a special file, leaves the
    // text as it is.
    zkc::ReadRefusal why = zkc::ReadRefusal::none;
    auto data = zkc::readDataFromPath(_path, UINT64_MAX, &why);
    if (!data) {
        if (why == zkc::ReadRefusal::notRegular) {
            zkc::error("Cannot read '", _path, "' again (", zkc::notRegularFileReason(_path),
                       "): the document keeps its text");
        } else {
            zkc::error("Cannot read '", _path, "' again: the document keeps its text");
        }
        return;
    }
    if (auto error = document->readFromData(data)) {
        zkc::error("Cannot read '", _path, "' again: ", error->message);
        return;
    }
    auto seconds = zkc::writeStampOfPath(_path);
    _modificationDate = seconds ? *seconds : _modificationDate;
}

} // namespace qd
