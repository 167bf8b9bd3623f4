#pragma once

#include "core/base/Path.h"
#include "core/observe/Observable.h"
#include "engine/files/FSProxyMetadata.h"
#include "engine/files/ProxyCallbackFile.h"
#include "engine/files/ProxyCallbackFileProvider.h"
#include "engine/files/ProxyReadFile.h"
#include "engine/files/ProxyWriteFile.h"

#include <memory>

namespace zkt {

// What a provider answers to a request to read: the file (null when the
// provider does not have it) and whether its whole contents may be cached.
struct ProxyReadFileResult {
    static constexpr int mayNotCache = 0;
    static constexpr int mayCache = 1;

    std::shared_ptr<ProxyReadFile> file;
    int cachePolicy = mayNotCache;
};

// One layer of the file-system proxy. A null answer passes the request on to
// the next provider. Providers never call back into the proxy.
class IFileSystemProxyProvider {
public:
    virtual ProxyReadFileResult openFileForReading(const zkc::Path &path) = 0;
    virtual std::shared_ptr<ProxyWriteFile> openFileForWriting(const zkc::Path &path, bool truncate) = 0;
    virtual std::shared_ptr<FSProxyMetadata> metadataForPath(const zkc::Path &path) = 0;
    // A source positioned as the id says, when the id names one of this
    // provider's callback files.
    virtual std::shared_ptr<ProxyCallbackFileProvider>
    providerForRestorationId(const ProxyCallbackFileRestorationId &id)
    {
        (void)id;
        return nullptr;
    }
    // A job begins: whatever the provider keeps about files that others may
    // have changed since the last job is checked again.
    virtual void revalidate() {}
    // Fires when the provider's files change as a whole.
    virtual std::shared_ptr<zkc::BaseObservable<>> changeObservable() { return nullptr; }
    // Fires when the one file at path changes.
    virtual std::shared_ptr<zkc::BaseObservable<>> pathUpdateObservable(const zkc::Path &path) = 0;
    virtual ~IFileSystemProxyProvider() = default;
};

} // namespace zkt
