#pragma once

// The store of cloud files kept as assets: one cache file per SHA-512 digest
// (128 lower-case hexadecimal digits), downloads of missing assets and
// uploads of new contents, staged in "_unsynced" until the server confirms
// their digest.

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "cloud/AssetServer.h"
#include "core/base/Data.h"
#include "core/net/HTTPClient.h"
#include "core/queue/Queue.h"

namespace qdw {

class AssetManager : public std::enable_shared_from_this<AssetManager> {
public:
    enum EAssetLocation : int32_t { Invalid = 0, Absent = 1, Cached = 2, Unsynced = 3 };
    enum class EDownloadErrorCode : int32_t { LocalFailure = 0, RequestFailure = 1, SendFailure = 2 };
    enum class EUploadErrorCode : int32_t { LocalFailure = 0, RequestFailure = 1, SendFailure = 2, BadHash = 4 };

    using DownloadError = std::shared_ptr<zkc::BaseError<EDownloadErrorCode>>;
    using UploadError = std::shared_ptr<zkc::BaseError<EUploadErrorCode>>;
    using DataCallback = std::function<void(std::shared_ptr<zkc::Data>, DownloadError)>;
    using DownloadCallback = std::function<void(DownloadError)>;
    using UploadCallback = std::function<void(zkc::String, UploadError)>;

    // The largest upload, in bytes.
    static constexpr size_t kMaximumUploadSize = 10485760;

    AssetManager() = default;

    std::shared_ptr<zkc::BaseError<>> init(const zkc::String &serverURL, const zkc::String &rootFolder);
    std::shared_ptr<zkc::BaseError<>> deleteLocalStorage();

    // Each calls its callback exactly once: before returning when no request
    // is needed, else from the thread that ends the exchange.
    void fileForHash(const zkc::String &hash, const DataCallback &callback);
    void downloadFileForHashIfNecessary(const zkc::String &hash, const DownloadCallback &callback);
    void uploadDataIfNecessary(const std::shared_ptr<zkc::Data> &data, const UploadCallback &callback);
    void uploadFileIfNecessary(const zkc::String &path, const UploadCallback &callback);

    bool hasFileForHash(const zkc::String &hash);
    std::pair<EAssetLocation, zkc::String> locateFileForHash(const zkc::String &hash) const;
    zkc::String unsyncedPathForHash(const zkc::String &hash) const;
    static std::pair<zkc::String, std::shared_ptr<zkc::BaseError<>>>
    hashForData(const std::shared_ptr<zkc::Data> &data);
    // 128 lower-case hexadecimal digits: the only names cache files take.
    static bool isWellFormedHash(const zkc::String &hash);

    const zkc::String &rootFolder() const { return root; }

private:
    // Hands the request to the client on the store's queue; false (and the
    // reason) when the client refuses it or has finished for good.
    void submit(const std::shared_ptr<AssetServerRequest> &request,
                const std::function<void(const zkc::String &)> &refused);

    zkc::String serverURL;
    zkc::String root;
    std::shared_ptr<zkc::HTTPClient> client;
    std::shared_ptr<zkc::Queue> queue;
    std::mutex mutex;
};

} // namespace qdw
