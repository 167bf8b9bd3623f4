#include "cloud/AssetServer.h"

#include "core/json/JSONRedaction.h"
#include "core/json/JSONText.h"

namespace qdw {

namespace {

const char *const kAssetEndpointNames[] = {"status", "metadata", "file"};
const char *const kStatusNames[] = {"error", "ok", "notfound"};

} // namespace

std::shared_ptr<zkc::BaseError<>> AssetServerResponse::initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> tree)
{
    json = tree;
    std::shared_ptr<zkc::BaseError<>> error;
    zkc::String text = zkc::jsonStringForKey(tree, "status", error);
    if (error) {
        return error;
    }
    status = statusForString(text);
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> AssetServerResponse::statusError() const
{
    if (status == OK) {
        return nullptr;
    }
    std::shared_ptr<zkc::BaseError<>> error;
    zkc::String text = zkc::jsonStringForKey(json, "error", error);
    if (error) {
        text = "Response has an error status, but error message could not be retrieved.";
    }
    return zkc::makeError(text + "'" + kStatusNames[status] + "'");
}

std::pair<zkc::String, std::shared_ptr<zkc::BaseError<>>> AssetServerResponse::hash() const
{
    if (!json) {
        return {zkc::String(), zkc::makeError("Response does not have a JSON object.")};
    }
    std::shared_ptr<zkc::BaseError<>> error;
    zkc::String text = zkc::jsonStringForKey(json, "hash", error);
    return {error ? zkc::String() : text, error};
}

AssetServerResponse::EStatus AssetServerResponse::statusForString(const zkc::String &text)
{
    if (text == "ok") {
        return OK;
    }
    if (text == "notfound") {
        return NotFound;
    }
    return Error;
}

std::pair<std::shared_ptr<AssetServerRequest>, std::shared_ptr<zkc::BaseError<>>>
AssetServerRequest::create(int method, EEndpoint endpoint, const zkc::String &hash)
{
    auto request = std::make_shared<AssetServerRequest>();
    if (auto error = request->init(method, endpoint, hash)) {
        return {nullptr, error};
    }
    return {request, nullptr};
}

std::shared_ptr<zkc::BaseError<>> AssetServerRequest::init(int method, EEndpoint endpoint, const zkc::String &hash)
{
    if (method == kGET && hash.isEmpty()) {
        return zkc::makeError("A GET request must have a valid hash.");
    }
    endpointValue = endpoint;
    hashText = hash;
    zkc::String path = kAssetEndpointNames[endpoint >= Status && endpoint <= File ? endpoint : File];
    if (method == kGET) {
        path = path.stringByAppendingPathComponent(hash);
    }
    return HTTPRequest::init(path, method, method == kGET && endpoint == File ? 0 : 1, kRawBody);
}

std::shared_ptr<zkc::BaseError<>> AssetServerRequest::addResponseHandler(const Handler &handler)
{
    handlers.push_back(handler);
    return nullptr;
}

void AssetServerRequest::parseResponse(zkc::HTTPRequest::Response response)
{
    auto answer = std::make_shared<AssetServerResponse>();
    std::shared_ptr<zkc::HTTPError> error;
    if (!response.error && method() == kGET && endpointValue == File) {
        answer->data = response.data;
    } else {
        auto [tree, parseError] = response.bodyJSON();
        if (parseError || !tree) {
            error = zkc::makeHTTPError(0, zkc::String("Failed to parse response into a json object: ") +
                                              zkc::redactedForLog(response.bodyString()));
        } else if (auto readError = answer->initWithJSONRepresentation(tree)) {
            error = zkc::makeHTTPError(0, zkc::String("Failed to parse json object into an asset server response: ") +
                                              readError->message);
        } else if (auto statusError = answer->statusError()) {
            error = zkc::makeHTTPError(0, statusError->message);
        }
    }
    for (const auto &handler : handlers) {
        handler(error ? nullptr : answer, error);
    }
}

} // namespace qdw
