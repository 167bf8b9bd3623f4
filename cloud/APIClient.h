#pragma once

// The one gateway to the web service: requests to its endpoints with the
// client's identity added, held back until real credentials exist, and their
// answers read into responses, data and the service's coded errors.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "cloud/Account.h"
#include "cloud/Project.h"
#include "core/json/JSONDigest.h"
#include "core/net/Connectivity.h"
#include "core/net/HTTPClient.h"
#include "core/net/HTTPRequest.h"
#include "core/queue/Queue.h"
#include "core/text/String.h"
#include "core/text/StringStorage.h"

namespace qdw {

class Credentials;
class Mutation;

// The endpoints of the web API; a request's path is its endpoint's name.
enum EAPIEndpoint : int32_t {
    endpointNone = 0,
    endpointHeartbeat = 1,
    endpointAccount = 2,
    endpointSignin = 3,
    endpointSignout = 4,
    endpointIndex = 5,
    endpointSub = 6,
    endpointProjects = 7,
    endpointFolders = 8,
    endpointFiles = 9,
    endpointCollaborations = 10,
};

// The endpoint's name; empty outside 1 to 10.
zkc::String endpointName(int endpoint);
// The number whose name equals the text exactly, or 0.
int endpointForName(const zkc::String &name);

enum EAPIErrorCode : int32_t {
    unknownError = 0,
    notImplemented = 1,
    badClientVersion = 2,
    badAuthentication = 3,
    noAccess = 4,
    badRequest = 5,
    badRequestData = 6,
    projectQuotaExceeded = 7,
    collaboratorQuotaExceeded = 8,
    userUpdateFailed = 9,
    projectUpdateFailed = 10,
    collaboratorUpdateFailed = 11,
    fileUpdateFailed = 12,
    databaseOperationFailed = 13,
    responseSynthesisFailed = 14,
};

// An error of the service: its code (by the name in the answer's "type") and
// its message for the user.
class APIError {
public:
    static std::shared_ptr<APIError> create(const zkc::String &name, const zkc::String &message);
    void init(const zkc::String &name, const zkc::String &text);
    static EAPIErrorCode codeForName(const zkc::String &name);
    static zkc::String nameForCode(int code);
    // The message, then " (Code <name>)": the type as the service named
    // it, which may be one this client has no code for.
    zkc::String description() const;

    EAPIErrorCode code = unknownError;
    zkc::String message;
    // The answer's "type" when it is a plain name (letters, digits, '_',
    // '-' and '.', at most 64 of them); empty otherwise.
    zkc::String name;
};

// The "data" of an answer: session values, the echo of a change, and named
// objects read on demand into the cloud records.
class APIResponseData : public zkc::JSONSerialisable {
public:
    std::shared_ptr<zkc::JSONObject> serialise() override { return nullptr; }
    std::shared_ptr<zkc::BaseError<>> initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json) override;

    std::pair<std::shared_ptr<User>, std::shared_ptr<zkc::BaseError<>>> user() const;
    std::pair<std::shared_ptr<Plan>, std::shared_ptr<zkc::BaseError<>>> plan() const;
    std::pair<std::shared_ptr<Subscription>, std::shared_ptr<zkc::BaseError<>>> subscription() const;
    // All the projects, or none and the first failure.
    std::pair<std::vector<std::shared_ptr<Project>>, std::shared_ptr<zkc::BaseError<>>> projects() const;
    // The projects' JSON array (valid while this data is), or none and why.
    // Projects kept as text are read into the array first.
    std::pair<const zkc::JSONArray *, std::shared_ptr<zkc::BaseError<>>> projectArray() const;

    // The projects as the answer's text held them, when it was read from its
    // text: the elements of the array in "projects" are then read only when
    // asked for (by projectArray or projectElement), and until then hold
    // stand-ins. Empty when the data was read from a tree.
    const std::vector<std::string_view> &projectTexts() const { return elementTexts; }
    // The tree of the project at `index` of projectTexts(), read on the first ask.
    std::shared_ptr<zkc::JSONObject> projectElement(size_t index) const;
    // The digest of the text at `index` of projectTexts() (zkc::jsonTextDigest).
    zkc::JSONDigest projectTextDigest(size_t index) const { return elementDigests[index]; }
    // Keeps the projects' texts, which lie in what `text` keeps, for the stand-ins of
    // the array in "projects" (one for each text); false, keeping nothing,
    // when the data holds no such array.
    bool keepProjectTexts(std::shared_ptr<const void> text, std::vector<std::string_view> elements,
                          std::vector<zkc::JSONDigest> digests);

    int64_t sessionId = 0;
    zkc::String sessionKey;
    std::shared_ptr<Mutation> mutation;
    std::map<zkc::String, std::shared_ptr<zkc::JSONObject>> objects;

private:
    // The caller holds `elementsMutex`.
    std::shared_ptr<zkc::JSONObject> _projectElement(size_t index) const;

    std::shared_ptr<const void> keptText;
    std::vector<std::string_view> elementTexts;
    std::vector<zkc::JSONDigest> elementDigests;
    mutable std::vector<bool> elementRead;
    mutable std::mutex elementsMutex;
};

class APIResponse : public zkc::JSONSerialisable {
public:
    // A dictionary with the single key "data": the data's JSON text, or "null".
    std::shared_ptr<zkc::JSONObject> serialise() override;
    std::shared_ptr<zkc::BaseError<>> initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json) override;
    // Empty when the service accepted the request.
    std::shared_ptr<APIError> error() const;

    // The answer's tree; where the data keeps its projects as text, the
    // project array holds stand-ins until the data reads them.
    std::shared_ptr<zkc::JSONObject> jsonRepresentation;
    bool succeeded = false;
    zkc::String type;
    zkc::String description;
    zkc::String message;
    std::shared_ptr<APIResponseData> data;
    // Set by APIRequest::readAnswer when the text is JSON but no answer.
    std::shared_ptr<zkc::BaseError<>> readError;
};

class APIRequest : public zkc::HTTPRequest {
public:
    using Handler = std::function<void(std::shared_ptr<APIResponse>, std::shared_ptr<zkc::HTTPError>)>;

    static std::shared_ptr<APIRequest> requestForEndpoint(int method, int endpoint);
    void init(int method, int endpoint);
    void addResponseHandler(const Handler &handler);
    // Each handler once, in order: a response, or no response and an error.
    void parseResponse(zkc::HTTPRequest::Response response) override;

    int endpoint() const { return endpointNumber; }

    // The answer in a body's text; none when the text is not JSON, and one
    // with its readError set when the JSON is not an answer. The projects of
    // its data are kept as text.
    static std::shared_ptr<APIResponse> readAnswer(const zkc::String &body);
    // The same for UTF-8 bytes that `text` keeps.
    static std::shared_ptr<APIResponse> readAnswer(std::string_view bytes, std::shared_ptr<const void> text);

private:
    int endpointNumber = endpointNone;
    std::vector<Handler> responseHandlers;
};

// Request parameter names of the sign-in.
zkc::String usernameKey();
zkc::String emailKey();
zkc::String passwordKey();

class APIClient : public zkc::HTTPClient {
public:
    std::shared_ptr<zkc::BaseError<>> init(std::shared_ptr<zkc::ConnectivityProvider> provider,
                                           const zkc::String &baseAddress);

    std::shared_ptr<zkc::ConnectivityProvider> connectivityProvider() const { return connectivity; }
    std::shared_ptr<Credentials> credentials();
    // Real credentials open the gate and send the requests held back.
    std::shared_ptr<zkc::BaseError<>> setCredentials(const std::shared_ptr<Credentials> &newCredentials);
    static std::shared_ptr<APIRequest> requestForEndpoint(int method, int endpoint);
    // Holds the request back while the credentials are missing or pseudo
    // when asked to; otherwise sends it through the client's queue.
    std::shared_ptr<zkc::BaseError<>> submit(const std::shared_ptr<zkc::HTTPRequest> &request, bool queueIfNotReady);
    void submitQueuedRequests();

    // The query parameters a request goes out with: its own, then the
    // client's version and computer name, the user's name (or e-mail
    // address) and the session key (or password).
    std::shared_ptr<zkc::HTTPRequest::ParameterSet>
    prepareRequest(const std::shared_ptr<zkc::HTTPRequest> &request) override;

private:
    void postSubmission(const std::shared_ptr<zkc::HTTPRequest> &request);

    std::shared_ptr<zkc::ConnectivityProvider> connectivity;
    std::shared_ptr<zkc::Queue> queue;
    // One lock for the credentials, the held-back requests and the gate.
    std::mutex mutex;
    std::condition_variable gateChanged;
    std::shared_ptr<Credentials> current;
    uint64_t credentialsGeneration = 0;
    bool ready = false;
    std::vector<std::shared_ptr<zkc::HTTPRequest>> queuedRequests;
};

} // namespace qdw
