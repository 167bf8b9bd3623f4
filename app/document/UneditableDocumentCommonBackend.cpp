#include "app/document/UneditableDocumentCommonBackend.h"
#include "app/document/WriteStamp.h"

#include "core/base/File.h"
#include "core/base/Path.h"
#include "core/platform/FileSystemItemWatcher.h"
#include "core/queue/Queue.h"

namespace qd {

UneditableDocumentCommonBackend::~UneditableDocumentCommonBackend()
{
    if (_watcher) {
        _watcher->stopWatching();
    }
}

void UneditableDocumentCommonBackend::safeInit(const zkc::String &path)
{
    _path = path;
    auto seconds = zkc::writeStampOfPath(path);
    _modificationDate = seconds ? *seconds : 0;
    std::weak_ptr<UneditableDocumentCommonBackend> weak = weak_from_this();
    _watcher = zkc::IFileSystemItemWatcher::createFileSystemItemWatcher(zkc::Path(path), [weak] {
        auto backend = weak.lock();
        auto document = backend ? backend->_document.lock() : nullptr;
        if (document) {
            document->possibleExternalChangesNotificationReceived();
        }
    });
}

void UneditableDocumentCommonBackend::saveUnsavedChangesCompletion(std::function<void()> completion)
{
    if (completion) {
        zkc::Queue::mainQueue()->async(std::move(completion));
    }
}

void UneditableDocumentCommonBackend::closeDocumentCompletion(std::function<void(bool)> completion)
{
    if (completion) {
        zkc::Queue::mainQueue()->async([completion] { completion(true); });
    }
}

} // namespace qd
