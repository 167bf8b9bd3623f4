#include "cloud/APIClient.h"

#include <algorithm>
#include <unordered_set>

#include "cloud/Credentials.h"
#include "cloud/Mutation.h"
#include "core/base/Data.h"
#include "core/base/Environment.h"
#include "core/base/Log.h"
#include "core/json/JSONRedaction.h"
#include "core/json/JSONText.h"

namespace qdw {

namespace {

const char *const kEndpointNames[] = {"",    "heartbeat", "account", "signin", "signout",       "index",
                                      "sub", "projects",  "folders", "files",  "collaborations"};

const char *const kErrorNames[] = {"unknown_error",
                                   "not_implemented",
                                   "bad_client_version",
                                   "bad_authentication",
                                   "no_access",
                                   "bad_request",
                                   "bad_request_data",
                                   "project_quota_exceeded",
                                   "collaborator_quota_exceeded",
                                   "user_update_failed",
                                   "project_update_failed",
                                   "collaborator_update_failed",
                                   "file_update_failed",
                                   "database_operation_failed",
                                   "response_synthesis_failed"};

// A body quoted in an error: its first kilobyte, secrets hidden.
zkc::String quotedBody(const zkc::HTTPRequest::Response &response)
{
    if (!response.data) {
        return zkc::String();
    }
    return zkc::String(zkc::redactedForLog(
        std::string_view(reinterpret_cast<const char *>(response.data->bytes()), response.data->length()), 1024));
}

template <typename Record>
std::pair<std::shared_ptr<Record>, std::shared_ptr<zkc::BaseError<>>>
readObject(const std::map<zkc::String, std::shared_ptr<zkc::JSONObject>> &objects, const char *key,
           const char *notFound, const char *invalid)
{
    auto found = objects.find(key);
    if (found == objects.end() || !found->second) {
        return {nullptr, zkc::makeError(notFound)};
    }
    auto record = std::make_shared<Record>();
    if (auto error = record->initWithJSONRepresentation(found->second)) {
        return {nullptr, zkc::makeError(zkc::String(invalid) + error->message)};
    }
    return {record, nullptr};
}

// The digests of the project texts that passed the check of an answer's
// text: a project sent again as it stood is delimited but not checked again.
// Shared by every request; it only ever saves work.
class CheckedProjectTexts {
public:
    bool contains(const zkc::JSONDigest &digest)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return digests.count(digest) != 0;
    }

    void add(const std::vector<zkc::JSONDigest> &checked)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (digests.size() + checked.size() > kMostKept) {
            digests.clear();
        }
        digests.insert(checked.begin(), checked.end());
    }

private:
    static constexpr size_t kMostKept = 1 << 16;
    std::mutex mutex;
    std::unordered_set<zkc::JSONDigest> digests;
};

CheckedProjectTexts &checkedProjectTexts()
{
    // Never destroyed: requests may still be answered while statics go.
    static auto *checked = new CheckedProjectTexts;
    return *checked;
}

// The answer read from a tree: the answer, or its read error.
std::shared_ptr<APIResponse> answerOfTree(const std::shared_ptr<zkc::JSONObject> &tree)
{
    auto answer = std::make_shared<APIResponse>();
    answer->readError = answer->initWithJSONRepresentation(tree);
    return answer;
}

} // namespace

std::shared_ptr<APIResponse> APIRequest::readAnswer(const zkc::String &body)
{
    auto text = body.utf8Storage();
    return readAnswer(std::string_view(text->bytes(), text->byteLength()), text);
}

std::shared_ptr<APIResponse> APIRequest::readAnswer(std::string_view bytes, std::shared_ptr<const void> text)
{
    if (bytes.empty()) {
        return nullptr;
    }
    // The projects, by far the largest part of most answers, are kept as
    // text, each read only when asked for: the rest is read with a stand-in
    // for each of them.
    std::vector<std::string_view> elements;
    std::vector<std::pair<const char *, zkc::JSONDigest>> offered;
    auto &checked = checkedProjectTexts();
    auto checkedBefore = [&](std::string_view element) {
        auto digest = zkc::jsonTextDigest(element);
        offered.emplace_back(element.data(), digest);
        return checked.contains(digest);
    };
    if (zkc::findJSONArrayElements(bytes, {"data", "objects", "projects"}, elements, checkedBefore)) {
        std::vector<zkc::JSONDigest> digests;
        digests.reserve(elements.size());
        size_t next = 0;
        for (const auto &element : elements) {
            while (next < offered.size() && offered[next].first < element.data()) {
                next++;
            }
            bool known = next < offered.size() && offered[next].first == element.data();
            digests.push_back(known ? offered[next].second : zkc::jsonTextDigest(element));
        }
        checked.add(digests);
        std::string outline;
        const char *from = bytes.data();
        for (const auto &element : elements) {
            outline.append(from, element.data());
            outline.push_back('0');
            from = element.data() + element.size();
        }
        outline.append(from, bytes.data() + bytes.size());
        if (auto tree = zkc::parseJSONObjectFromUTF8(outline)) {
            auto answer = answerOfTree(tree);
            if (!answer->readError && answer->data &&
                answer->data->keepProjectTexts(text, std::move(elements), std::move(digests))) {
                return answer;
            }
        }
    }
    auto tree = zkc::parseJSONObjectFromUTF8(bytes);
    if (!tree) {
        return nullptr;
    }
    return answerOfTree(tree);
}

zkc::String endpointName(int endpoint)
{
    return endpoint >= 1 && endpoint <= 10 ? zkc::String(kEndpointNames[endpoint]) : zkc::String();
}

int endpointForName(const zkc::String &name)
{
    for (int endpoint = 1; endpoint <= 10; ++endpoint) {
        if (name == kEndpointNames[endpoint]) {
            return endpoint;
        }
    }
    return endpointNone;
}

zkc::String usernameKey()
{
    return "username";
}
zkc::String emailKey()
{
    return "email";
}
zkc::String passwordKey()
{
    return "password";
}

std::shared_ptr<APIError> APIError::create(const zkc::String &name, const zkc::String &text)
{
    auto error = std::make_shared<APIError>();
    error->init(name, text);
    return error;
}

void APIError::init(const zkc::String &given, const zkc::String &text)
{
    code = codeForName(given);
    message = text;
    // Only a plain name is repeated to the user: the type comes from outside.
    const std::string type = given.stdString();
    const bool plain = !type.empty() && type.size() <= 64 && std::all_of(type.begin(), type.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == '.';
    });
    name = plain ? given : zkc::String();
}

EAPIErrorCode APIError::codeForName(const zkc::String &name)
{
    for (int code = 0; code <= responseSynthesisFailed; ++code) {
        if (name == kErrorNames[code]) {
            return static_cast<EAPIErrorCode>(code);
        }
    }
    return unknownError;
}

zkc::String APIError::nameForCode(int value)
{
    return kErrorNames[value >= 0 && value <= responseSynthesisFailed ? value : 0];
}

zkc::String APIError::description() const
{
    return message + " (Code " + (name.isEmpty() ? nameForCode(code) : name) + ")";
}

std::shared_ptr<zkc::BaseError<>> APIResponseData::initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json)
{
    std::shared_ptr<zkc::BaseError<>> error;
    sessionId = zkc::jsonIntegerForKey(json, "session_id", error);
    if (error) {
        sessionId = 0;
    }
    sessionKey = zkc::jsonStringForKey(json, "session_key", error);
    if (error) {
        sessionKey = zkc::jsonStringForKey(json, "session", error);
        if (error) {
            sessionKey = zkc::String();
        }
    }
    auto *dictionary = dynamic_cast<zkc::JSONDictionary *>(json.get());
    if (dictionary) {
        auto found = dictionary->dictionary.find("mutation");
        if (found != dictionary->dictionary.end() && found->second && found->second->type() != zkc::JSONTypeNull) {
            auto echo = std::make_shared<Mutation>();
            if (auto readError = echo->initWithJSONRepresentation(found->second)) {
                return zkc::makeError(zkc::String("Failed to retrieve a valid mutation object from response data: ") +
                                      readError->message);
            }
            mutation = echo;
        }
    }
    auto node = zkc::jsonObjectForKey(json, "objects", error);
    if (error) {
        return error;
    }
    auto *members = dynamic_cast<zkc::JSONDictionary *>(node.get());
    if (!members) {
        return zkc::makeError(zkc::String("Objects data is not a dictionary: ") + zkc::String(node->type()));
    }
    objects.clear();
    for (const auto &[key, value] : members->dictionary) {
        objects[key] = value;
    }
    return nullptr;
}

std::pair<std::shared_ptr<User>, std::shared_ptr<zkc::BaseError<>>> APIResponseData::user() const
{
    return readObject<User>(objects, "user", "No user found in response data.",
                            "Failed to retrieve a valid user object from its data: ");
}

std::pair<std::shared_ptr<Plan>, std::shared_ptr<zkc::BaseError<>>> APIResponseData::plan() const
{
    return readObject<Plan>(objects, "plan", "No plan found in response data.",
                            "Failed to retrieve a valid plan object from its data: ");
}

std::pair<std::shared_ptr<Subscription>, std::shared_ptr<zkc::BaseError<>>> APIResponseData::subscription() const
{
    return readObject<Subscription>(objects, "sub", "No subscription found in response data.",
                                    "Failed to retrieve a valid subscription object from its data: ");
}

std::pair<const zkc::JSONArray *, std::shared_ptr<zkc::BaseError<>>> APIResponseData::projectArray() const
{
    auto found = objects.find("projects");
    if (found == objects.end() || !found->second) {
        return {nullptr, zkc::makeError("No projects found in response data.")};
    }
    auto *array = dynamic_cast<const zkc::JSONArray *>(found->second.get());
    if (!array) {
        return {nullptr, zkc::makeError("Failed to parse projects data as an array.")};
    }
    if (!elementTexts.empty()) {
        std::lock_guard<std::mutex> lock(elementsMutex);
        for (size_t index = 0; index < elementTexts.size(); index++) {
            _projectElement(index);
        }
    }
    return {array, nullptr};
}

std::shared_ptr<zkc::JSONObject> APIResponseData::projectElement(size_t index) const
{
    std::lock_guard<std::mutex> lock(elementsMutex);
    return _projectElement(index);
}

std::shared_ptr<zkc::JSONObject> APIResponseData::_projectElement(size_t index) const
{
    auto found = objects.find("projects");
    auto *array = found == objects.end() ? nullptr : dynamic_cast<zkc::JSONArray *>(found->second.get());
    if (!array || index >= elementTexts.size() || array->array.size() != elementTexts.size()) {
        return nullptr;
    }
    if (!elementRead[index]) {
        // The whole text was read once already: its parts read the same.
        array->array[index] = zkc::parseJSONObjectFromUTF8(elementTexts[index]);
        elementRead[index] = true;
    }
    return array->array[index];
}

bool APIResponseData::keepProjectTexts(std::shared_ptr<const void> text, std::vector<std::string_view> elements,
                                       std::vector<zkc::JSONDigest> digests)
{
    if (digests.size() != elements.size()) {
        return false;
    }
    std::lock_guard<std::mutex> lock(elementsMutex);
    auto found = objects.find("projects");
    auto *array = found == objects.end() ? nullptr : dynamic_cast<zkc::JSONArray *>(found->second.get());
    if (!array || array->array.size() != elements.size()) {
        return false;
    }
    keptText = std::move(text);
    elementTexts = std::move(elements);
    elementDigests = std::move(digests);
    elementRead.assign(elementTexts.size(), false);
    return true;
}

std::pair<std::vector<std::shared_ptr<Project>>, std::shared_ptr<zkc::BaseError<>>> APIResponseData::projects() const
{
    auto [array, arrayError] = projectArray();
    if (arrayError) {
        return {{}, arrayError};
    }
    std::vector<std::shared_ptr<Project>> result;
    result.reserve(array->array.size());
    for (const auto &element : array->array) {
        auto project = std::make_shared<Project>();
        if (auto error = project->initWithJSONRepresentation(element)) {
            return {{},
                    zkc::makeError(zkc::String("Failed to retrieve a valid project object from its data: ") +
                                   error->message)};
        }
        result.push_back(project);
    }
    return {result, nullptr};
}

std::shared_ptr<zkc::JSONObject> APIResponse::serialise()
{
    auto dictionary = std::make_shared<zkc::JSONDictionary>();
    zkc::String text = data ? data->jsonString() : zkc::String();
    dictionary->dictionary["data"] = std::make_shared<zkc::JSONString>(data ? text : zkc::String("null"));
    return dictionary;
}

std::shared_ptr<zkc::BaseError<>> APIResponse::initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json)
{
    jsonRepresentation = json;
    std::shared_ptr<zkc::BaseError<>> error;
    zkc::String status = zkc::jsonStringForKey(json, "status", error);
    if (error) {
        return error;
    }
    succeeded = status == "ok";
    type = zkc::jsonStringForKey(json, "type", error);
    if (error) {
        return error;
    }
    description = zkc::jsonStringForKey(json, "description", error);
    if (error) {
        return error;
    }
    message = zkc::jsonStringForKey(json, "message", error);
    if (error) {
        return error;
    }
    auto value = zkc::jsonObjectForKey(json, "data", error);
    if (error && succeeded) {
        return zkc::makeError(zkc::String("Successful response does not contain a data object: '") + error->message +
                              "'.");
    }
    auto read = std::make_shared<APIResponseData>();
    if (auto dataError = read->initWithJSONRepresentation(value)) {
        if (succeeded) {
            return zkc::makeError(zkc::String("Successful response does not contain valid data object: '") +
                                  dataError->message + "'.");
        }
        data.reset();
        return nullptr;
    }
    data = read;
    return nullptr;
}

std::shared_ptr<APIError> APIResponse::error() const
{
    return succeeded ? nullptr : APIError::create(type, message);
}

std::shared_ptr<APIRequest> APIRequest::requestForEndpoint(int method, int endpoint)
{
    auto request = std::make_shared<APIRequest>();
    request->init(method, endpoint);
    return request;
}

void APIRequest::init(int method, int endpoint)
{
    HTTPRequest::init(endpointName(endpoint), method, 1, kJSONBody);
    endpointNumber = endpoint;
}

void APIRequest::addResponseHandler(const Handler &handler)
{
    responseHandlers.push_back(handler);
}

void APIRequest::parseResponse(zkc::HTTPRequest::Response response)
{
    std::shared_ptr<APIResponse> answer;
    std::shared_ptr<zkc::HTTPError> error = response.error;
    if (!error) {
        // The bytes as received where they are UTF-8 (as the body's text
        // holds them then); otherwise the text is empty.
        unsigned long long codepoints = 0;
        if (response.data && response.data->length() > 0 &&
            zkc::UTF8StringStorage::validateUTF8(response.data->bytes(), response.data->length(), codepoints)) {
            answer = readAnswer(
                std::string_view(reinterpret_cast<const char *>(response.data->bytes()), response.data->length()),
                response.data);
        }
        if (!answer) {
            error = zkc::makeHTTPError(0, zkc::String("Failed to parse response into a json object: ") +
                                              quotedBody(response));
        } else if (answer->readError) {
            error = zkc::makeHTTPError(0, zkc::String("Failed to parse json object into a connect response: ") +
                                              answer->readError->message);
            answer.reset();
        }
    }
    for (const auto &handler : responseHandlers) {
        handler(error ? nullptr : answer, error);
    }
}

std::shared_ptr<zkc::BaseError<>> APIClient::init(std::shared_ptr<zkc::ConnectivityProvider> provider,
                                                  const zkc::String &baseAddress)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        current.reset();
    }
    connectivity = std::move(provider);
    if (!connectivity) {
        return zkc::makeError("Connectivity provider is nil.");
    }
    if (baseAddress.isEmpty()) {
        return zkc::makeError("Base URL for Vazovod API requests is empty.");
    }
    zkc::String base = baseAddress.hasSuffix("/") ? baseAddress + "api/3" : baseAddress + "/api/3";
    if (auto error = HTTPClient::init(base)) {
        return error;
    }
    queue = zkc::Queue::createSerialQueue();
    std::lock_guard<std::mutex> lock(mutex);
    ready = false;
    return nullptr;
}

std::shared_ptr<Credentials> APIClient::credentials()
{
    std::lock_guard<std::mutex> lock(mutex);
    return current;
}

std::shared_ptr<zkc::BaseError<>> APIClient::setCredentials(const std::shared_ptr<Credentials> &newCredentials)
{
    bool real = newCredentials && !newCredentials->isPseudo();
    {
        std::lock_guard<std::mutex> lock(mutex);
        current = newCredentials;
        ++credentialsGeneration;
        if (real) {
            ready = true;
        }
    }
    // A request waiting for credentials goes on with whatever is now held.
    gateChanged.notify_all();
    if (real) {
        submitQueuedRequests();
    }
    return nullptr;
}

std::shared_ptr<APIRequest> APIClient::requestForEndpoint(int method, int endpoint)
{
    return APIRequest::requestForEndpoint(method, endpoint);
}

void APIClient::postSubmission(const std::shared_ptr<zkc::HTTPRequest> &request)
{
    auto self = std::static_pointer_cast<APIClient>(shared_from_this());
    queue->async([self, request] {
        if (auto error = self->submitRequest(request)) {
            zkc::error(zkc::String("Failed to submit API request: ") + error->message);
        }
    });
}

std::shared_ptr<zkc::BaseError<>> APIClient::submit(const std::shared_ptr<zkc::HTTPRequest> &request,
                                                    bool queueIfNotReady)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (queueIfNotReady && (!current || current->isPseudo())) {
            queuedRequests.push_back(request);
            return nullptr;
        }
    }
    postSubmission(request);
    return nullptr;
}

void APIClient::submitQueuedRequests()
{
    // Taken and posted under the lock, so that requests held back later
    // cannot overtake these.
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto &request : queuedRequests) {
        postSubmission(request);
    }
    queuedRequests.clear();
}

std::shared_ptr<zkc::HTTPRequest::ParameterSet>
APIClient::prepareRequest(const std::shared_ptr<zkc::HTTPRequest> &request)
{
    auto set = HTTPClient::prepareRequest(request);
    if (!set) {
        set = std::make_shared<zkc::HTTPRequest::ParameterSet>();
    }
    set->addString("client_version", "3");
    set->addString("computer_name", zkc::computerName());

    std::unique_lock<std::mutex> lock(mutex);
    if (!current) {
        return set;
    }
    if (!current->username.isEmpty()) {
        set->addString("username", current->username);
    } else if (!current->email.isEmpty()) {
        set->addString("email", current->email);
    } else {
        return set;
    }
    // A request that carries its own secret (the sign-in) never waits; the
    // others wait until real credentials exist, or until the credentials
    // are replaced (by empty ones too).
    bool ownSecret = set->strings.count("password") || set->strings.count("session_key");
    if (!ownSecret) {
        uint64_t generation = credentialsGeneration;
        gateChanged.wait(lock, [&] { return ready || credentialsGeneration != generation; });
    }
    if (!current) {
        return set;
    }
    if (!current->sessionKey.isEmpty()) {
        set->addString("session_key", current->sessionKey);
    } else {
        set->addString("password", current->password);
    }
    return set;
}

} // namespace qdw
