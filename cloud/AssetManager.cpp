#include "cloud/AssetManager.h"
#include "cloud/platform/CacheFileStore.h"

#include "core/base/Digest.h"
#include "core/base/File.h"
#include "core/base/Log.h"

#include "cloud/platform/AssetCacheFile.h"

namespace qdw {

namespace {

using Download = AssetManager::EDownloadErrorCode;
using Upload = AssetManager::EUploadErrorCode;

AssetManager::DownloadError downloadError(Download code, const zkc::String &message)
{
    return std::make_shared<zkc::BaseError<Download>>(message, code);
}

AssetManager::UploadError uploadError(Upload code, const zkc::String &message)
{
    return std::make_shared<zkc::BaseError<Upload>>(message, code);
}

} // namespace

std::shared_ptr<zkc::BaseError<>> AssetManager::init(const zkc::String &url, const zkc::String &rootFolder)
{
    if (url.isEmpty()) {
        return zkc::makeError("Blank URL given for asset server.");
    }
    serverURL = url;
    if (rootFolder.isEmpty()) {
        return zkc::makeError("Blank storage given for asset server.");
    }
    root = rootFolder;
    if (auto error = zkc::ensureFolderExists(root)) {
        return zkc::makeError(zkc::String("Failed create the root directory for the asset server cache '") + root +
                              "': " + error->message);
    }
    if (auto error = zkc::ensureFolderExists(root.stringByAppendingPathComponent("_unsynced"))) {
        return zkc::makeError(
            zkc::String("Failed create the unsynced directory in the root of the asset server cache '") + root +
            "': " + error->message);
    }
    for (const zkc::String &folder : {root, root.stringByAppendingPathComponent("_unsynced")}) {
        std::string failure;
        platform::makePrivate(folder.stdString(), failure);
    }
    std::shared_ptr<zkc::BaseError<>> clientError;
    client = zkc::HTTPClient::create(serverURL.stringByAppendingPathComponent("api/v1"), clientError);
    if (!client) {
        return zkc::makeError(zkc::String("Failed create a HTTP client to talk to the asset server: '") +
                              (clientError ? clientError->message : zkc::String()));
    }
    queue = zkc::Queue::createSerialQueue();
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> AssetManager::deleteLocalStorage()
{
    if (!zkc::removeItemAtPath(root)) {
        return zkc::makeError("Failed to delete the local storage directory of the asset client.");
    }
    return nullptr;
}

bool AssetManager::isWellFormedHash(const zkc::String &hash)
{
    if (hash.length() != 128) {
        return false;
    }
    for (unsigned long long i = 0; i < 128; ++i) {
        char32_t c = hash.codepointAtIndex(i);
        if (!((c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'f'))) {
            return false;
        }
    }
    return true;
}

bool AssetManager::hasFileForHash(const zkc::String &hash)
{
    if (!isWellFormedHash(hash)) {
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex);
    return zkc::fileExistsAtPath(root.stringByAppendingPathComponent(hash));
}

std::pair<AssetManager::EAssetLocation, zkc::String> AssetManager::locateFileForHash(const zkc::String &hash) const
{
    // A hash names a file in the cache folder: anything but a digest (a path,
    // "..") is never turned into a path.
    if (!isWellFormedHash(hash)) {
        return {Invalid, zkc::String()};
    }
    zkc::String cached = root.stringByAppendingPathComponent(hash);
    if (zkc::fileExistsAtPath(cached)) {
        return {Cached, cached};
    }
    zkc::String staged = unsyncedPathForHash(hash);
    if (zkc::fileExistsAtPath(staged)) {
        return {Unsynced, staged};
    }
    return {Absent, zkc::String()};
}

zkc::String AssetManager::unsyncedPathForHash(const zkc::String &hash) const
{
    if (!isWellFormedHash(hash)) {
        return zkc::String();
    }
    return root.stringByAppendingPathComponent("_unsynced").stringByAppendingPathComponent(hash);
}

std::pair<zkc::String, std::shared_ptr<zkc::BaseError<>>>
AssetManager::hashForData(const std::shared_ptr<zkc::Data> &data)
{
    auto [hex, error] = zkc::sha512HexOfData(data);
    if (error) {
        return {zkc::String(), error};
    }
    return {hex.lowercaseString(), nullptr};
}

void AssetManager::submit(const std::shared_ptr<AssetServerRequest> &request,
                          const std::function<void(const zkc::String &)> &refused)
{
    std::weak_ptr<AssetManager> weak = shared_from_this();
    queue->async([weak, request, refused] {
        auto self = weak.lock();
        if (!self) {
            refused("the asset store is gone");
            return;
        }
        std::shared_ptr<zkc::BaseError<>> error;
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            // A client that has finished its requests for good never answers:
            // report it rather than leave a waiting caller blocked for ever.
            if (self->client->hasFinished()) {
                error = zkc::makeError("the HTTP client has finished its requests");
            } else {
                error = self->client->submitRequest(request);
            }
        }
        if (error) {
            refused(error->message);
        }
    });
}

void AssetManager::downloadFileForHashIfNecessary(const zkc::String &hash, const DownloadCallback &callback)
{
    if (hash.isEmpty()) {
        callback(downloadError(Download::LocalFailure, "Hash is blank."));
        return;
    }
    if (!isWellFormedHash(hash)) {
        callback(downloadError(Download::LocalFailure, zkc::String("Hash is not an SHA-512 digest: ") + hash));
        return;
    }
    if (hasFileForHash(hash)) {
        callback(nullptr);
        return;
    }
    auto [request, requestError] = AssetServerRequest::create(zkc::HTTPRequest::kGET, AssetServerRequest::File, hash);
    if (!request) {
        callback(downloadError(Download::LocalFailure,
                               zkc::String("Failed to create a [GET]/file request for the asset server: ") +
                                   requestError->message));
        return;
    }
    // The answer's bytes are hashed and written beside the cache file as they
    // arrive (never gathered in memory first); the file takes the hash's name
    // only once every byte is there and the digest is the hash.
    auto writer = std::make_shared<platform::AssetCacheWriter>(root.stringByAppendingPathComponent(hash).stdString());
    request->setBodyReceiver(
        [writer](const unsigned char *bytes, size_t length) { return writer->append(bytes, length); });
    std::weak_ptr<AssetManager> weak = shared_from_this();
    request->addResponseHandler([weak, hash, callback, writer](std::shared_ptr<AssetServerResponse> response,
                                                               std::shared_ptr<zkc::HTTPError> error) {
        auto localFailure = [&] {
            writer->abandon();
            callback(downloadError(Download::LocalFailure, "Failed to write the downloaded asset to local cache (1)."));
        };
        // A write that failed ended the transfer: that is this machine's fault.
        if (writer->failed()) {
            localFailure();
            return;
        }
        if (error) {
            writer->abandon();
            callback(downloadError(Download::RequestFailure, zkc::String("Request failed: ") +
                                                                 zkc::String(error->statusCode) + " -- " +
                                                                 error->message));
            return;
        }
        if (response && response->data && response->data->length() > 0) {
            writer->append(response->data->bytes(), response->data->length());
            if (writer->failed()) {
                localFailure();
                return;
            }
        }
        if (writer->length() == 0) {
            writer->abandon();
            callback(downloadError(Download::RequestFailure, "Request does not contain any data."));
            return;
        }
        // The bytes must be the asset the hash names: a server (or anything
        // between) that answers other bytes leaves nothing in the cache.
        if (writer->hexDigest() != hash.stdString()) {
            writer->abandon();
            callback(downloadError(Download::RequestFailure,
                                   zkc::String("The downloaded asset does not match its hash ") + hash + "."));
            return;
        }
        if (!weak.lock() || !writer->commit()) {
            localFailure();
            return;
        }
        callback(nullptr);
    });
    submit(request, [callback](const zkc::String &reason) {
        callback(downloadError(Download::SendFailure,
                               zkc::String("Failed to send request to the server (") + reason + ")."));
    });
}

void AssetManager::fileForHash(const zkc::String &hash, const DataCallback &callback)
{
    auto readCached = [](const zkc::String &path, const DataCallback &done) {
        auto data = zkc::readDataFromPath(path);
        if (!data) {
            done(nullptr, downloadError(Download::LocalFailure, "Failed to read file from its cache path (1)."));
            return;
        }
        done(data, nullptr);
    };
    auto [location, path] = locateFileForHash(hash);
    if (location == Cached) {
        readCached(path, callback);
        return;
    }
    std::weak_ptr<AssetManager> weak = shared_from_this();
    downloadFileForHashIfNecessary(hash, [weak, hash, callback, readCached](DownloadError error) {
        if (error) {
            callback(nullptr, error);
            return;
        }
        auto self = weak.lock();
        zkc::String cached = self ? self->root.stringByAppendingPathComponent(hash) : zkc::String();
        if (!self || !zkc::fileExistsAtPath(cached)) {
            callback(nullptr, downloadError(Download::LocalFailure, "Downloaded file does not appear to be in cache."));
            return;
        }
        readCached(cached, callback);
    });
}

void AssetManager::uploadDataIfNecessary(const std::shared_ptr<zkc::Data> &data, const UploadCallback &callback)
{
    if (!data || data->length() == 0) {
        callback(zkc::String(), uploadError(Upload::LocalFailure, "Data is empty."));
        return;
    }
    if (data->length() > kMaximumUploadSize) {
        callback(zkc::String(),
                 uploadError(Upload::LocalFailure,
                             zkc::String("Data of ") + zkc::String(static_cast<long long>(data->length())) +
                                 " bytes is larger than the limit of 10485760 bytes for an asset."));
        return;
    }
    auto [hash, hashError] = hashForData(data);
    if (hashError) {
        callback(zkc::String(),
                 uploadError(Upload::LocalFailure,
                             zkc::String("Failed to create an SHA512 hash of the data: ") + hashError->message));
        return;
    }
    auto [location, path] = locateFileForHash(hash);
    zkc::String staged = unsyncedPathForHash(hash);
    if (location == Cached) {
        callback(hash, nullptr);
        return;
    }
    if (location == Unsynced) {
        // A staged copy left by an earlier attempt is used only if it still
        // holds these very bytes.
        auto [stagedDigest, stagedError] = zkc::sha512HexOfFile(staged);
        if (stagedError || stagedDigest.lowercaseString() != hash) {
            location = Absent;
        }
    }
    if (location == Absent) {
        if (auto writeError = zkc::writeDataAtomically(data, staged)) {
            callback(zkc::String(), uploadError(Upload::LocalFailure,
                                                "Failed to write the asset to local cache before uploading (1)."));
            return;
        }
    }
    auto [request, requestError] = AssetServerRequest::create(zkc::HTTPRequest::kPOST, AssetServerRequest::File, "");
    if (!request) {
        callback(zkc::String(),
                 uploadError(Upload::LocalFailure,
                             zkc::String("Failed to create a [POST]/file request for the asset server: ") +
                                 requestError->message));
        return;
    }
    request->setBodyData(data);
    std::weak_ptr<AssetManager> weak = shared_from_this();
    zkc::String expected = hash;
    request->addResponseHandler([weak, expected, staged, callback](std::shared_ptr<AssetServerResponse> response,
                                                                   std::shared_ptr<zkc::HTTPError> error) {
        if (error) {
            callback(zkc::String(),
                     uploadError(Upload::RequestFailure, zkc::String("Request failed: ") +
                                                             zkc::String(error->statusCode) + " -- " + error->message));
            return;
        }
        auto [returned, hashError] = response->hash();
        if (hashError) {
            zkc::error(zkc::String("Bad hash returned after the asset upload (1): ") + hashError->message);
            callback(zkc::String(), uploadError(Upload::BadHash, "Bad hash returned after the asset upload (1)."));
            return;
        }
        if (returned != expected) {
            zkc::error(zkc::String("Bad hash returned after the asset upload (2): ") + returned + " vs expected " +
                       expected);
            callback(zkc::String(), uploadError(Upload::BadHash, "Bad hash returned after the asset upload (2)."));
            return;
        }
        if (auto self = weak.lock()) {
            zkc::String cached = self->root.stringByAppendingPathComponent(expected);
            auto moveError = zkc::movePath(staged, cached, true);
            if (moveError && !zkc::fileExistsAtPath(cached)) {
                zkc::error(zkc::String("Failed to move uploaded file '") + expected +
                           "' from unsynced folder to cache proper: " + moveError->message);
            }
        }
        callback(expected, nullptr);
    });
    submit(request, [callback](const zkc::String &reason) {
        callback(zkc::String(), uploadError(Upload::SendFailure,
                                            zkc::String("Failed to send request to the server (") + reason + ")."));
    });
}

void AssetManager::uploadFileIfNecessary(const zkc::String &path, const UploadCallback &callback)
{
    auto data = zkc::readDataFromPath(path);
    if (!data) {
        callback(zkc::String(), uploadError(Upload::LocalFailure,
                                            zkc::String("Failed to create a reader for the asset file: ") + path));
        return;
    }
    uploadDataIfNecessary(data, callback);
}

} // namespace qdw
