#include "engine/files/RawFilesystemProxyProvider.h"

#include "core/base/File.h"
#include "core/base/Log.h"
#include "engine/files/PathConfinement.h"
#include "engine/files/ProxyRealFile.h"
#include "engine/files/platform/PathWatcher.h"

namespace zkt {

RawFilesystemProxyProvider::RawFilesystemProxyProvider(const zkc::Path &root)
    : _root(root), _hasRoot(root.isAbsolute() || !root.isEmpty())
{}

RawFilesystemProxyProvider::~RawFilesystemProxyProvider() = default;

std::shared_ptr<RawFilesystemProxyProvider> RawFilesystemProxyProvider::create(const zkc::Path &root)
{
    return std::make_shared<RawFilesystemProxyProvider>(root);
}

std::pair<zkc::String, std::shared_ptr<zkc::BaseError<>>>
RawFilesystemProxyProvider::fullPath(const zkc::Path &path, const char *context) const
{
    zkc::String text = path.representation();
    if (!_hasRoot) {
        if (pathHasNul(text))
            return {zkc::String(), confinedPathError(text, context)};
        return {text, nullptr};
    }
    if (auto refusal = confinedPathError(text, context))
        return {zkc::String(), refusal};
    zkc::Path joined = _root.pathByAppendingPath(zkc::Path::fromString(text)).standardizedPath();
    return {joined.representation(), nullptr};
}

ProxyReadFileResult RawFilesystemProxyProvider::openFileForReading(const zkc::Path &path)
{
    auto [full, refusal] = fullPath(path, "RawFilesystemProxyProvider::openFileForReading");
    if (refusal) {
        zkc::error(refusal->message);
        return {};
    }
    auto [file, error] = ProxyRealFile::make(full, ProxyRealFile::readMode);
    if (error)
        return {};
    return {file, ProxyReadFileResult::mayNotCache};
}

std::shared_ptr<ProxyWriteFile> RawFilesystemProxyProvider::openFileForWriting(const zkc::Path &path, bool)
{
    auto [full, refusal] = fullPath(path, "RawFilesystemProxyProvider::openFileForWriting");
    if (refusal) {
        zkc::error(refusal->message);
        return nullptr;
    }
    auto [file, error] = ProxyRealFile::make(full, ProxyRealFile::writeMode);
    if (error)
        return nullptr;
    return file;
}

std::shared_ptr<FSProxyMetadata> RawFilesystemProxyProvider::metadataForPath(const zkc::Path &path)
{
    auto [full, refusal] = fullPath(path, "RawFilesystemProxyProvider::metadataForPath");
    if (refusal)
        return nullptr;
    // Most requests are for files that are not there: one call tells.
    auto size = zkc::fileSizeAtPath(full);
    if (!size)
        return nullptr;
    auto created = zkc::creationTimeOfPath(full);
    auto modified = zkc::modificationTimeOfPath(full);
    if (!size || !created || !modified)
        return nullptr;
    auto metadata = std::make_shared<FSProxyMetadata>();
    metadata->modificationTime = *modified;
    metadata->creationTime = *created;
    metadata->size = static_cast<uint64_t>(*size);
    return metadata;
}

std::shared_ptr<zkc::BaseObservable<>> RawFilesystemProxyProvider::pathUpdateObservable(const zkc::Path &path)
{
    auto [full, refusal] = fullPath(path, "RawFilesystemProxyProvider::pathUpdateObservable");
    if (refusal)
        return nullptr;
    std::lock_guard<std::mutex> lock(_mutex);
    auto found = _watches.find(path);
    if (found != _watches.end())
        return found->second.observable;
    std::shared_ptr<zkc::BaseError<>> error;
    Watch watch;
    watch.observable = zkc::BaseObservable<>::create(error);
    std::weak_ptr<zkc::BaseObservable<>> weakObservable = watch.observable;
    watch.watcher = platform::watchPath(full, [weakObservable] {
        if (auto observable = weakObservable.lock())
            observable->notifyObservers();
    });
    _watches[path] = watch;
    return watch.observable;
}

} // namespace zkt
