#include "core/net/HTTPRequest.h"

#include <atomic>

#include "core/base/Log.h"
#include "core/json/JSONRedaction.h"
#include "core/json/JSONText.h"

namespace zkc {

std::shared_ptr<HTTPError> makeHTTPError(int statusCode, const String &message)
{
    return std::make_shared<HTTPError>(message, statusCode);
}

namespace {
std::atomic<uint64_t> &defaultAnswerLimit()
{
    static std::atomic<uint64_t> limit{HTTPRequest::kDefaultMaximumAnswerBytes};
    return limit;
}
} // namespace

uint64_t HTTPRequest::defaultMaximumAnswerBytes()
{
    return defaultAnswerLimit().load();
}

void HTTPRequest::setDefaultMaximumAnswerBytes(uint64_t bytes)
{
    defaultAnswerLimit().store(bytes);
}

String urlForLogging(const String &url)
{
    std::string text = url.stdString();
    size_t schemeEnd = text.find("://");
    size_t authorityStart = schemeEnd == std::string::npos ? 0 : schemeEnd + 3;
    size_t authorityEnd = text.find_first_of("/?#", authorityStart);
    if (authorityEnd == std::string::npos) {
        authorityEnd = text.size();
    }
    size_t at = text.rfind('@', authorityEnd == 0 ? 0 : authorityEnd - 1);
    if (at != std::string::npos && at >= authorityStart && at < authorityEnd) {
        text.replace(authorityStart, at - authorityStart, "***");
    }
    size_t query = text.find('?');
    if (query != std::string::npos) {
        size_t fragment = text.find('#', query);
        text.replace(query + 1, (fragment == std::string::npos ? text.size() : fragment) - query - 1, "***");
    }
    return String(text);
}

std::shared_ptr<JSONObject> HTTPRequestJSONBody::serialise()
{
    auto dictionary = std::make_shared<JSONDictionary>();
    for (const auto &[key, value] : entries) {
        dictionary->dictionary[key] = value;
    }
    return dictionary;
}

std::shared_ptr<BaseError<>> HTTPRequestJSONBody::initWithJSONRepresentation(std::shared_ptr<JSONObject>)
{
    return nullptr;
}

String HTTPRequest::ParameterSet::queryString() const
{
    String text;
    text = urlWithQueryParameters(text, booleans);
    text = urlWithQueryParameters(text, integers);
    text = urlWithQueryParameters(text, reals);
    text = urlWithQueryParameters(text, strings);
    return text;
}

String HTTPRequest::Response::bodyString() const
{
    if (!data) {
        return String();
    }
    return String(*data);
}

std::pair<std::shared_ptr<JSONObject>, std::shared_ptr<BaseError<>>> HTTPRequest::Response::bodyJSON() const
{
    String text = bodyString();
    std::shared_ptr<JSONObject> object;
    if (!text.isEmpty()) {
        object = parseJSONObjectFromString(text);
    }
    if (!object) {
        return {nullptr, makeError(String("Failed to convert the body into a JSON object: ") + redactedForLog(text))};
    }
    return {object, nullptr};
}

std::shared_ptr<HTTPRequest> HTTPRequest::create(const String &path, int method, int auxiliaryFlag, int bodyKind)
{
    auto request = std::make_shared<HTTPRequest>();
    request->init(path, method, auxiliaryFlag, bodyKind);
    return request;
}

std::shared_ptr<BaseError<>> HTTPRequest::init(const String &path, int method, int auxiliaryFlag, int bodyKind)
{
    pathText = path;
    methodNumber = method;
    auxiliary = auxiliaryFlag;
    kind = bodyKind;
    queryParameterSet = std::make_shared<ParameterSet>();
    postParameterSet = std::make_shared<ParameterSet>();
    responseHandlers.clear();
    timeoutSeconds = 60;
    return nullptr;
}

void HTTPRequest::addParameter(const String &name, const String &value, bool forceQuery)
{
    (forceQuery || methodNumber != kPOST ? queryParameterSet : postParameterSet)->addString(name, value);
}

void HTTPRequest::addParameter(const String &name, long long value, bool forceQuery)
{
    (forceQuery || methodNumber != kPOST ? queryParameterSet : postParameterSet)->addInteger(name, value);
}

void HTTPRequest::addParameter(const String &name, double value, bool forceQuery)
{
    (forceQuery || methodNumber != kPOST ? queryParameterSet : postParameterSet)->addReal(name, value);
}

void HTTPRequest::addParameter(const String &name, bool value, bool forceQuery)
{
    (forceQuery || methodNumber != kPOST ? queryParameterSet : postParameterSet)->addBoolean(name, value);
}

std::map<String, String> HTTPRequest::contentTypeHeaders() const
{
    const char *value = "application/x-www-form-urlencoded";
    if (kind == kJSONBody) {
        value = "application/json";
    } else if (kind == kRawBody) {
        value = "application/octet-stream";
    }
    return {{String("Content-Type"), String(value)}};
}

std::shared_ptr<Data> HTTPRequest::bodyData() const
{
    if (methodNumber != kPOST) {
        return body;
    }
    if (body) {
        if (!postParameterSet->isEmpty()) {
            error("Post parameters will not be set on the body of the request as body already contains "
                  "explicitly set data.");
        }
        return body;
    }
    auto utf8 = [](const String &text) {
        std::string bytes = text.stdString();
        return std::make_shared<Data>(bytes.data(), bytes.size());
    };
    switch (kind) {
    case kRawBody: return std::make_shared<Data>();
    case kJSONBody: {
        HTTPRequestJSONBody json;
        // Later maps win for a name present in several of them.
        for (const auto &[name, value] : postParameterSet->strings) {
            json.entries[name] = std::make_shared<JSONString>(value);
        }
        for (const auto &[name, value] : postParameterSet->integers) {
            json.entries[name] = std::make_shared<JSONNumber>(static_cast<int64_t>(value));
        }
        for (const auto &[name, value] : postParameterSet->reals) {
            json.entries[name] = std::make_shared<JSONNumber>(value);
        }
        for (const auto &[name, value] : postParameterSet->booleans) {
            json.entries[name] = std::make_shared<JSONBoolean>(value);
        }
        return utf8(json.jsonString());
    }
    case kFormBody: {
        if (postParameterSet->isEmpty()) {
            return nullptr;
        }
        String text = postParameterSet->queryString();
        unsigned long long skip = 0;
        while (skip < text.length() && text.codepointAtIndex(skip) == U'?') {
            ++skip;
        }
        return utf8(text.substringFromIndex(skip));
    }
    default: return nullptr;
    }
}

void HTTPRequest::parseResponse(Response response)
{
    for (const auto &handler : responseHandlers) {
        handler(response);
    }
}

String HTTPRequest::methodText(int method)
{
    static const char *const texts[] = {"GET", "POST", "DELETE", "PUT", "PATCH", "MOVE"};
    if (method < 0 || method > 5) {
        return String(texts[0]);
    }
    return String(texts[method]);
}

} // namespace zkc
