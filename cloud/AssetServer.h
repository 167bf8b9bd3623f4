#pragma once

// The asset server's protocol: a file is downloaded by GET "file/<hash>" and
// uploaded by POST "file" with its bytes, answered by a JSON object with a
// "status" (and the "hash" the bytes were stored under).

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "core/base/Data.h"
#include "core/json/JSONFile.h"
#include "core/net/HTTPRequest.h"

namespace qdw {

class AssetServerResponse : public zkc::JSONSerialisable {
public:
    enum EStatus : int32_t { Error = 0, OK = 1, NotFound = 2 };

    AssetServerResponse() = default;
    virtual ~AssetServerResponse() = default;

    // An answer is never written out.
    std::shared_ptr<zkc::JSONObject> serialise() override { return nullptr; }
    std::shared_ptr<zkc::BaseError<>> initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json) override;

    // Empty when the status is OK; else the "error" text followed by the
    // status's name in quotes.
    std::shared_ptr<zkc::BaseError<>> statusError() const;
    std::pair<zkc::String, std::shared_ptr<zkc::BaseError<>>> hash() const;
    static EStatus statusForString(const zkc::String &text);

    std::shared_ptr<zkc::JSONObject> json;
    std::shared_ptr<zkc::Data> data;
    EStatus status = Error;
};

class AssetServerRequest : public zkc::HTTPRequest {
public:
    enum EEndpoint : int32_t { Status = 0, Metadata = 1, File = 2 };
    using Handler = std::function<void(std::shared_ptr<AssetServerResponse>, std::shared_ptr<zkc::HTTPError>)>;

    static std::pair<std::shared_ptr<AssetServerRequest>, std::shared_ptr<zkc::BaseError<>>>
    create(int method, EEndpoint endpoint, const zkc::String &hash);
    std::shared_ptr<zkc::BaseError<>> init(int method, EEndpoint endpoint, const zkc::String &hash);

    std::shared_ptr<zkc::BaseError<>> addResponseHandler(const Handler &handler);
    // Turns the finished exchange into an answer or an error for every handler.
    void parseResponse(zkc::HTTPRequest::Response response) override;

    EEndpoint endpoint() const { return endpointValue; }

private:
    EEndpoint endpointValue = File;
    zkc::String hashText;
    std::vector<Handler> handlers;
};

} // namespace qdw
