#include "core/net/HTTPClient.h"

#include <vector>

#include "core/net/platform/CurlTransport.h"
#include "core/queue/platform/DispatchQueue.h"
#include "core/text/PathString.h"

namespace zkc {

namespace {

struct ClientRegistry {
    std::mutex mutex;
    std::vector<std::weak_ptr<HTTPClient>> clients;
};

ClientRegistry &registry()
{
    static ClientRegistry &shared = *new ClientRegistry();
    return shared;
}

} // namespace

std::shared_ptr<HTTPClient> HTTPClient::create(const String &baseURL, std::shared_ptr<BaseError<>> &error)
{
    auto client = std::make_shared<HTTPClient>();
    error = client->init(baseURL);
    if (error) {
        return nullptr;
    }
    return client;
}

std::shared_ptr<BaseError<>> HTTPClient::init(const String &baseURL)
{
    if (baseURL.isEmpty()) {
        return makeError("Base URL may not be blank.");
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        finished = false;
        baseAddress = baseURL;
        clientQueue = Queue::createSerialQueue();
        pendingRequests.clear();
    }
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().clients.push_back(weak_from_this());
    return nullptr;
}

std::shared_ptr<HTTPRequest> HTTPClient::createRequest(const String &path, int method, int auxiliaryFlag, int bodyKind)
{
    return HTTPRequest::create(path, method, auxiliaryFlag, bodyKind);
}

std::shared_ptr<HTTPRequest::ParameterSet> HTTPClient::prepareRequest(const std::shared_ptr<HTTPRequest> &request)
{
    return request->queryParameters()->copy();
}

String HTTPClient::fullURLForRequest(const std::shared_ptr<HTTPRequest> &request) const
{
    String path = request->path();
    if (path.isEmpty()) {
        return baseAddress;
    }
    return stringByAppendingPathComponent(baseAddress, path);
}

std::shared_ptr<BaseError<>> HTTPClient::submitRequest(const std::shared_ptr<HTTPRequest> &request)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (finished) {
        return nullptr;
    }
    auto self = shared_from_this();
    int64_t identifier = nextRequestIdentifier.fetch_add(1);
    request->addResponseHandler([self, identifier](HTTPRequest::Response) {
        std::lock_guard<std::mutex> lock(self->mutex);
        self->pendingRequests.erase(identifier);
    });
    QueueTask task = createSubmissionTaskForRequest(request);
    pendingRequests[identifier] = task;
    clientQueue->enqueue(task);
    return nullptr;
}

void HTTPClient::completeSubmission(const std::shared_ptr<HTTPRequest> &request, int errorCode,
                                    const std::string &errorDescription, long statusCode,
                                    const std::shared_ptr<Data> &data)
{
    HTTPRequest::Response response;
    if (errorCode != 0) {
        response.error = makeHTTPError(0, String("HTTP response failure: ") + String(errorDescription));
    } else if (statusCode == 0) {
        response.error = makeHTTPError(0, "No HTTP response received.");
    } else if (statusCode != 200) {
        response.error = makeHTTPError(static_cast<int>(statusCode),
                                       String("Bad status code ") + String(statusCode) + " returned ('" +
                                           String(reasonPhraseForStatusCode(statusCode)) + "').");
    }
    response.data = data;
    request->parseResponse(response);
}

QueueTask HTTPClient::createSubmissionTaskForRequest(const std::shared_ptr<HTTPRequest> &request)
{
    auto self = shared_from_this();
    auto container = std::make_shared<HttpClientSessionContainer>();
    // The background queue on which this submission's outcome is delivered.
    auto completionQueue = DispatchQueue::createSerial();

    auto start = [self, request, container, completionQueue] {
        String address = self->fullURLForRequest(request);
        auto parameters = self->prepareRequest(request);
        if (parameters && !parameters->isEmpty()) {
            address.append(parameters->queryString());
        }
        TransferRequest transfer;
        transfer.url = address.stdString();
        transfer.method = HTTPRequest::methodText(request->method()).stdString();
        transfer.timeoutSeconds = request->timeout();
        transfer.receiver = request->bodyReceiver();
        transfer.maximumBodyBytes = request->maximumAnswerBytes();
        for (const auto &[name, value] : request->contentTypeHeaders()) {
            transfer.headers.emplace_back(name.stdString(), value.stdString());
        }
        for (const auto &[name, value] : request->headers()) {
            transfer.headers.emplace_back(name.stdString(), value.stdString());
        }
        if (request->method() == HTTPRequest::kPOST || request->method() == HTTPRequest::kPUT) {
            auto body = request->bodyData();
            if (body) {
                transfer.body = body;
            }
        }

        bool cancelledBeforeStart = false;
        {
            std::lock_guard<std::mutex> lock(container->mutex);
            if (container->cancelled) {
                cancelledBeforeStart = true;
            } else {
                container->task =
                    CurlTransport::start(transfer, completionQueue, [self, request](TransferResult result) {
                        self->completeSubmission(request, result.errorCode, result.errorDescription, result.statusCode,
                                                 result.data);
                    });
            }
        }
        // Delivered here, on the client's queue, once the container is free
        // again: the handlers take the client's lock, which a concurrent
        // finish holds while it waits for the container.
        if (cancelledBeforeStart) {
            self->completeSubmission(request, TransferResult::kCancelled, cancelledTransferDescription(), 0, nullptr);
        }
    };

    auto cancel = [container] {
        std::lock_guard<std::mutex> lock(container->mutex);
        if (container->cancelled) {
            return;
        }
        if (container->task) {
            container->task->cancel();
        }
        container->cancelled = true;
    };

    QueueTask task;
    task.delaySeconds = 0;
    task.work = start;
    task.onKill = cancel;
    return task;
}

void HTTPClient::finishPendingRequests(const std::function<void()> &completion)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto &[identifier, task] : pendingRequests) {
            auto onKill = task.onKill;
            if (onKill) {
                onKill();
            }
        }
        pendingRequests.clear();
        finished = true;
    }
    if (completion) {
        completion();
    }
}

void HTTPClient::finishAllPendingRequests(const std::function<void()> &completion)
{
    {
        std::lock_guard<std::mutex> lock(registry().mutex);
        for (const auto &weak : registry().clients) {
            if (auto client = weak.lock()) {
                client->finishPendingRequests(nullptr);
            }
        }
        registry().clients.clear();
    }
    if (completion) {
        completion();
    }
}

} // namespace zkc
