#pragma once

// One HTTP exchange: method, path relative to a client's base address, typed
// query and body parameters, an explicit body, headers, a time-out and the
// handlers that receive the outcome.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/base/Data.h"
#include "core/base/Error.h"
#include "core/json/JSONFile.h"
#include "core/json/JSONObject.h"
#include "core/text/String.h"

namespace zkc {

// A failed exchange: the status of a response refused for its status, else 0.
class HTTPError : public BaseError<> {
public:
    HTTPError(const String &message, int statusCode) : BaseError<>(message), statusCode(statusCode) {}

    const int statusCode;
};

std::shared_ptr<HTTPError> makeHTTPError(int statusCode, const String &message);

// The address without what must never reach a log: the user information
// ("user:password@") and the query, which may carry session keys, are
// replaced by "***".
String urlForLogging(const String &url);

// The JSON body of a request: a dictionary of the entries.
class HTTPRequestJSONBody : public JSONSerialisable {
public:
    std::shared_ptr<JSONObject> serialise() override;
    std::shared_ptr<BaseError<>> initWithJSONRepresentation(std::shared_ptr<JSONObject> json) override;

    std::map<String, std::shared_ptr<JSONObject>> entries;
};

class HTTPRequest : public std::enable_shared_from_this<HTTPRequest> {
public:
    enum Method : int { kGET = 0, kPOST = 1, kDELETE = 2, kPUT = 3, kPATCH = 4, kMOVE = 5 };
    enum BodyKind : int { kFormBody = 0, kJSONBody = 1, kRawBody = 2 };

    // Four maps of typed parameters; adding a name already present in a map
    // keeps the earlier value.
    class ParameterSet {
    public:
        std::map<String, String> strings;
        std::map<String, long long> integers;
        std::map<String, double> reals;
        std::map<String, bool> booleans;

        void addString(const String &name, const String &value) { strings.emplace(name, value); }
        void addInteger(const String &name, long long value) { integers.emplace(name, value); }
        void addReal(const String &name, double value) { reals.emplace(name, value); }
        void addBoolean(const String &name, bool value) { booleans.emplace(name, value); }

        bool isEmpty() const { return strings.empty() && integers.empty() && reals.empty() && booleans.empty(); }
        std::shared_ptr<ParameterSet> copy() const { return std::make_shared<ParameterSet>(*this); }
        // "?" and name=value pairs: booleans, then integers, reals and strings,
        // each map in key order; the empty text for an empty set.
        String queryString() const;
    };

    struct Response {
        std::shared_ptr<HTTPError> error;
        std::shared_ptr<Data> data;

        // The body as UTF-8 text; empty without data.
        String bodyString() const;
        // The body read as JSON text, or an error naming the body.
        std::pair<std::shared_ptr<JSONObject>, std::shared_ptr<BaseError<>>> bodyJSON() const;
    };

    using ResponseHandler = std::function<void(Response)>;

    HTTPRequest() = default;
    virtual ~HTTPRequest() = default;

    static std::shared_ptr<HTTPRequest> create(const String &path, int method, int auxiliaryFlag, int bodyKind);
    // Stores the values, starts with empty parameter sets and no handlers and
    // a time-out of 60 seconds. Headers and an explicit body stay.
    std::shared_ptr<BaseError<>> init(const String &path, int method, int auxiliaryFlag, int bodyKind);

    // To the query when `forceQuery` is set or the method is not POST, else to
    // the post parameters.
    void addParameter(const String &name, const String &value, bool forceQuery = false);
    void addParameter(const String &name, const char *value, bool forceQuery = false)
    {
        addParameter(name, String(value), forceQuery);
    }
    void addParameter(const String &name, long long value, bool forceQuery = false);
    void addParameter(const String &name, long value, bool forceQuery = false)
    {
        addParameter(name, static_cast<long long>(value), forceQuery);
    }
    void addParameter(const String &name, int value, bool forceQuery = false)
    {
        addParameter(name, static_cast<long long>(value), forceQuery);
    }
    void addParameter(const String &name, double value, bool forceQuery = false);
    void addParameter(const String &name, bool value, bool forceQuery = false);

    void addHeader(const String &name, const String &value) { headerMap.emplace(name, value); }
    void setBodyData(const std::shared_ptr<Data> &data) { body = data; }
    void setTimeout(double seconds) { timeoutSeconds = seconds; }
    double timeout() const { return timeoutSeconds; }
    // The most bytes of an answer's body collected in memory; a longer body
    // ends the exchange with an error naming the limit. 0: no limit. New
    // requests take the process-wide value.
    void setMaximumAnswerBytes(uint64_t bytes) { maximumAnswerByteCount = bytes; }
    uint64_t maximumAnswerBytes() const { return maximumAnswerByteCount; }
    // The process-wide value (64 MiB unless set: far above any real answer of
    // the services this client talks to).
    static uint64_t defaultMaximumAnswerBytes();
    static void setDefaultMaximumAnswerBytes(uint64_t bytes);
    static constexpr uint64_t kDefaultMaximumAnswerBytes = 64ull * 1024 * 1024;
    // The handler must not be empty; handlers run in the order added.
    void addResponseHandler(const ResponseHandler &handler) { responseHandlers.push_back(handler); }
    // Takes the body of a successful (status 200) answer piece by piece as it
    // arrives, on the transfer's I/O thread, in place of collecting it in the
    // response's data (which then stays empty); answering false ends the
    // transfer with an error. The bodies of other answers are collected as
    // usual.
    using BodyReceiver = std::function<bool(const unsigned char *bytes, size_t length)>;
    void setBodyReceiver(const BodyReceiver &receiver) { bodyReceiverFunction = receiver; }
    const BodyReceiver &bodyReceiver() const { return bodyReceiverFunction; }

    int method() const { return methodNumber; }
    int auxiliaryFlag() const { return auxiliary; }
    int bodyKind() const { return kind; }
    String path() const { return pathText; }
    const std::shared_ptr<ParameterSet> &queryParameters() const { return queryParameterSet; }
    const std::shared_ptr<ParameterSet> &postParameters() const { return postParameterSet; }
    std::map<String, String> headers() const { return headerMap; }

    // "Content-Type" with the value of the body kind.
    std::map<String, String> contentTypeHeaders() const;
    // The bytes to send, or null.
    std::shared_ptr<Data> bodyData() const;

    // Called once when the exchange has ended; runs every handler in order.
    virtual void parseResponse(Response response);

    // The method's text on the wire ("GET" for an unknown number).
    static String methodText(int method);

private:
    std::map<String, String> headerMap;
    String pathText;
    int methodNumber = 0;
    int auxiliary = 0;
    int kind = 0;
    std::shared_ptr<Data> body;
    std::shared_ptr<ParameterSet> queryParameterSet;
    std::shared_ptr<ParameterSet> postParameterSet;
    double timeoutSeconds = 60;
    uint64_t maximumAnswerByteCount = defaultMaximumAnswerBytes();
    std::vector<ResponseHandler> responseHandlers;
    BodyReceiver bodyReceiverFunction;
};

} // namespace zkc
