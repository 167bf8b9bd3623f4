#pragma once

// Sends HTTP requests asynchronously to addresses under a base address. Each
// client has a serial queue of its own on which requests are turned into
// transfers and started; outcomes come back to the request's parseResponse on
// a background queue made for that request. A process-wide registry of live
// clients lets the application finish every pending request at termination.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "core/base/Error.h"
#include "core/net/HTTPRequest.h"
#include "core/queue/Queue.h"
#include "core/queue/QueueTask.h"
#include "core/text/String.h"

namespace zkc {

// How a request's error text names a server whose certificate failed the
// check (it is not the trusted or pinned one).
inline constexpr const char *kCertificateRefusedDescription = "the server's certificate failed the pin check";

class Transfer;

// Shared by the start and cancel closures of one submission.
class HttpClientSessionContainer {
public:
    std::mutex mutex;
    bool cancelled = false;
    std::shared_ptr<Transfer> task;
};

class HTTPClient : public std::enable_shared_from_this<HTTPClient> {
public:
    HTTPClient() = default;
    virtual ~HTTPClient() = default;

    // A new client, or an empty pointer with `error` set.
    static std::shared_ptr<HTTPClient> create(const String &baseURL, std::shared_ptr<BaseError<>> &error);
    // The client must already be owned by a shared pointer.
    std::shared_ptr<BaseError<>> init(const String &baseURL);

    std::shared_ptr<HTTPRequest> createRequest(const String &path, int method, int auxiliaryFlag, int bodyKind);

    // The parameters that go into the address's query; subclasses add their
    // own to the base result (a request's entry wins over one of the same
    // name and type).
    virtual std::shared_ptr<HTTPRequest::ParameterSet> prepareRequest(const std::shared_ptr<HTTPRequest> &request);
    // Queues the request; always succeeds (a finished client drops it).
    virtual std::shared_ptr<BaseError<>> submitRequest(const std::shared_ptr<HTTPRequest> &request);

    QueueTask createSubmissionTaskForRequest(const std::shared_ptr<HTTPRequest> &request);
    String fullURLForRequest(const std::shared_ptr<HTTPRequest> &request) const;

    // Cancels every pending submission and refuses new ones for good.
    void finishPendingRequests(const std::function<void()> &completion);
    // The same for every registered client; then empties the registry.
    static void finishAllPendingRequests(const std::function<void()> &completion);

    // Whether finishPendingRequests has run: the client then answers nothing.
    bool hasFinished()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return finished;
    }

    const String &baseURL() const { return baseAddress; }
    std::shared_ptr<Queue> queue() const { return clientQueue; }

private:
    void completeSubmission(const std::shared_ptr<HTTPRequest> &request, int errorCode,
                            const std::string &errorDescription, long statusCode, const std::shared_ptr<Data> &data);

    std::mutex mutex;
    bool finished = false;
    std::shared_ptr<Queue> clientQueue;
    String baseAddress;
    std::atomic<int64_t> nextRequestIdentifier{0};
    std::map<int64_t, QueueTask> pendingRequests;
};

} // namespace zkc
