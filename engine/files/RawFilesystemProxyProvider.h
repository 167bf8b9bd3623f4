#pragma once

#include "core/base/Path.h"
#include "engine/files/IFileSystemProxyProvider.h"

#include <map>
#include <memory>
#include <mutex>

namespace zkt {

// Serves files straight from the disk below a root folder, as disk files.
// With an empty root, paths are used as given. With a root, a path must be
// relative, without ".." components: anything else is refused (logged, and
// answered as if the file did not exist), so nothing outside the root is
// reached. A path holding a NUL is refused in both cases.
class RawFilesystemProxyProvider : public IFileSystemProxyProvider {
public:
    explicit RawFilesystemProxyProvider(const zkc::Path &root);
    ~RawFilesystemProxyProvider() override;

    static std::shared_ptr<RawFilesystemProxyProvider> create(const zkc::Path &root);

    ProxyReadFileResult openFileForReading(const zkc::Path &path) override;
    std::shared_ptr<ProxyWriteFile> openFileForWriting(const zkc::Path &path, bool truncate) override;
    std::shared_ptr<FSProxyMetadata> metadataForPath(const zkc::Path &path) override;
    // One observable per path, made on first request together with a watcher
    // of the file; both are kept for the provider's life.
    std::shared_ptr<zkc::BaseObservable<>> pathUpdateObservable(const zkc::Path &path) override;

    // The disk path of a request, or the refusal.
    std::pair<zkc::String, std::shared_ptr<zkc::BaseError<>>> fullPath(const zkc::Path &path,
                                                                       const char *context) const;

private:
    struct Watch {
        std::shared_ptr<zkc::BaseObservable<>> observable;
        std::shared_ptr<void> watcher;
    };

    zkc::Path _root;
    bool _hasRoot;
    std::map<zkc::Path, Watch> _watches;
    std::mutex _mutex;
};

} // namespace zkt
