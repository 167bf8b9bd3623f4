#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "LocalHTTPServer.h"
#include "core/json/JSONObject.h"
#include "core/net/HTTPClient.h"
#include "core/queue/Queue.h"

using namespace zkc;
using zkc::testsupport::LocalHTTPServer;

namespace {

// Waits for one response; records the thread that delivered it.
class ResponseWaiter {
public:
    void attach(const std::shared_ptr<HTTPRequest> &request)
    {
        request->addResponseHandler([this](HTTPRequest::Response response) {
            std::lock_guard<std::mutex> lock(mutex);
            responses.push_back(response);
            thread = std::this_thread::get_id();
            condition.notify_all();
        });
    }

    std::optional<HTTPRequest::Response> wait(std::chrono::seconds limit = std::chrono::seconds(30))
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!condition.wait_for(lock, limit, [&] { return !responses.empty(); })) {
            return std::nullopt;
        }
        return responses.front();
    }

    size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return responses.size();
    }

    std::mutex mutex;
    std::condition_variable condition;
    std::vector<HTTPRequest::Response> responses;
    std::thread::id thread;
};

class HTTPClientServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.running());
        std::shared_ptr<BaseError<>> error;
        client = HTTPClient::create(String(server.url()), error);
        ASSERT_TRUE(client);
    }

    // Sends the request and waits for its one response.
    HTTPRequest::Response send(const std::shared_ptr<HTTPRequest> &request)
    {
        ResponseWaiter waiter;
        waiter.attach(request);
        EXPECT_EQ(client->submitRequest(request), nullptr);
        auto response = waiter.wait();
        EXPECT_TRUE(response.has_value()) << "no response";
        return response.value_or(HTTPRequest::Response{});
    }

    // The echo server's account of the request.
    std::shared_ptr<JSONDictionary> echo(const std::shared_ptr<HTTPRequest> &request)
    {
        auto response = send(request);
        EXPECT_EQ(response.error, nullptr) << (response.error ? response.error->message.stdString() : "");
        auto [tree, error] = response.bodyJSON();
        EXPECT_EQ(error, nullptr);
        if (!tree || tree->type() != JSONTypeDictionary) {
            return std::make_shared<JSONDictionary>();
        }
        return std::static_pointer_cast<JSONDictionary>(tree);
    }

    static std::string member(const std::shared_ptr<JSONDictionary> &tree, const char *key)
    {
        std::shared_ptr<BaseError<>> error;
        return jsonStringForKey(tree, key, error).stdString();
    }

    static std::vector<std::string> header(const std::shared_ptr<JSONDictionary> &tree, const char *name)
    {
        std::vector<std::string> values;
        auto headers = std::static_pointer_cast<JSONDictionary>(tree->dictionary["headers"]);
        if (!headers) {
            return values;
        }
        auto found = headers->dictionary.find(String(name));
        if (found == headers->dictionary.end()) {
            return values;
        }
        for (auto &value : std::static_pointer_cast<JSONArray>(found->second)->array) {
            values.push_back(std::static_pointer_cast<JSONString>(value)->string.stdString());
        }
        return values;
    }

    static std::string body(const std::shared_ptr<JSONDictionary> &tree)
    {
        auto bytes = Data::dataFromBase64String(String(member(tree, "body_base64")));
        if (!bytes) {
            return "";
        }
        return std::string(reinterpret_cast<const char *>(bytes->bytes()), bytes->length());
    }

    LocalHTTPServer server;
    std::shared_ptr<HTTPClient> client;
};

} // namespace

TEST_F(HTTPClientServerTest, MethodsQueriesHeadersAndBodiesOnTheWire)
{
    struct Case {
        int method;
        const char *text;
        bool sendsBody;
    };
    const Case cases[] = {{HTTPRequest::kGET, "GET", false},       {HTTPRequest::kPOST, "POST", true},
                          {HTTPRequest::kDELETE, "DELETE", false}, {HTTPRequest::kPUT, "PUT", true},
                          {HTTPRequest::kPATCH, "PATCH", false},   {HTTPRequest::kMOVE, "MOVE", false}};
    for (const auto &c : cases) {
        auto request = client->createRequest("echo/x", c.method, 0, HTTPRequest::kJSONBody);
        request->addParameter("q", String("a b&c"), true);
        request->addParameter("n", 5LL, true);
        request->addHeader("X-Test", "yes");
        request->setBodyData(std::make_shared<Data>("payload", 7));
        auto tree = echo(request);
        EXPECT_EQ(member(tree, "method"), c.text);
        EXPECT_EQ(member(tree, "path"), "/echo/x");
        EXPECT_EQ(member(tree, "query"), "n=5&q=a+b%26c") << c.text;
        EXPECT_EQ(header(tree, "content-type"), (std::vector<std::string>{"application/json"})) << c.text;
        EXPECT_EQ(header(tree, "x-test"), (std::vector<std::string>{"yes"}));
        EXPECT_EQ(body(tree), c.sendsBody ? "payload" : "") << c.text;
        EXPECT_TRUE(header(tree, "expect").empty());
    }
}

TEST_F(HTTPClientServerTest, PostBodiesByKind)
{
    auto form = client->createRequest("echo", HTTPRequest::kPOST, 0, HTTPRequest::kFormBody);
    form->addParameter("s", String("x y"));
    form->addParameter("b", false);
    form->addParameter("page", 2LL, true);
    auto tree = echo(form);
    EXPECT_EQ(member(tree, "query"), "page=2");
    EXPECT_EQ(body(tree), "b=false&s=x+y");
    EXPECT_EQ(header(tree, "content-type"), (std::vector<std::string>{"application/x-www-form-urlencoded"}));

    // Form kind without parameters: still the header, and an empty body.
    auto emptyForm = echo(client->createRequest("echo", HTTPRequest::kPOST, 0, HTTPRequest::kFormBody));
    EXPECT_EQ(body(emptyForm), "");
    EXPECT_EQ(header(emptyForm, "content-type"), (std::vector<std::string>{"application/x-www-form-urlencoded"}));

    auto json = client->createRequest("echo", HTTPRequest::kPOST, 0, HTTPRequest::kJSONBody);
    json->addParameter("k", 1LL);
    EXPECT_EQ(body(echo(json)), "{\n  \"k\": 1\n}");

    auto raw = echo(client->createRequest("echo", HTTPRequest::kPOST, 0, HTTPRequest::kRawBody));
    EXPECT_EQ(body(raw), "");
    EXPECT_EQ(header(raw, "content-length"), (std::vector<std::string>{"0"}));

    // A second Content-Type of the request's own is added, not set.
    auto twice = client->createRequest("echo", HTTPRequest::kGET, 0, HTTPRequest::kRawBody);
    twice->addHeader("Content-Type", "text/plain");
    EXPECT_EQ(header(echo(twice), "content-type").size(), 2u);
}

TEST_F(HTTPClientServerTest, OnlyStatus200Succeeds)
{
    struct Case {
        int status;
        const char *message;
        const char *body;
    };
    const Case cases[] = {
        {200, nullptr, "status 200"},
        {201, "Bad status code 201 returned ('created').", "status 201"},
        {204, "Bad status code 204 returned ('no content').", nullptr},
        {404, "Bad status code 404 returned ('not found').", "status 404"},
        {500, "Bad status code 500 returned ('internal server error').", "status 500"},
    };
    for (const auto &c : cases) {
        auto response = send(client->createRequest(String("status/") + String(c.status), 0, 0, 0));
        if (!c.message) {
            EXPECT_EQ(response.error, nullptr);
        } else {
            ASSERT_TRUE(response.error) << c.status;
            EXPECT_EQ(response.error->statusCode, c.status);
            EXPECT_EQ(response.error->message, c.message);
        }
        if (c.body) {
            EXPECT_EQ(response.bodyString(), c.body);
        } else {
            EXPECT_EQ(response.data, nullptr);
        }
    }
}

TEST_F(HTTPClientServerTest, RedirectsAreFollowedAndCompressedBodiesUnpacked)
{
    auto redirected = send(client->createRequest("redirect/3", 0, 0, 0));
    EXPECT_EQ(redirected.error, nullptr);
    EXPECT_EQ(redirected.bodyString(), "redirected");

    auto packed = send(client->createRequest("gzip", 0, 0, 0));
    EXPECT_EQ(packed.error, nullptr);
    std::string expected;
    for (int i = 0; i < 200; ++i) {
        expected += "compressed text ";
    }
    EXPECT_EQ(packed.bodyString(), expected);
}

TEST_F(HTTPClientServerTest, LargeBodyArrivesWhole)
{
    const size_t size = 12 * 1024 * 1024 + 17;
    auto response = send(client->createRequest(String("large/") + String((unsigned long long)size), 0, 0, 0));
    EXPECT_EQ(response.error, nullptr);
    ASSERT_TRUE(response.data);
    ASSERT_EQ(response.data->length(), size);
    size_t wrong = 0;
    for (size_t i = 0; i < size; ++i) {
        wrong += response.data->bytes()[i] != i % 251;
    }
    EXPECT_EQ(wrong, 0u);
}

TEST_F(HTTPClientServerTest, AReceiverTakesTheBodiesOfSuccessfulAnswersAsTheyArrive)
{
    struct Received {
        std::mutex mutex;
        std::string bytes;
        int pieces = 0;
    };
    std::string packedText;
    for (int i = 0; i < 200; ++i) {
        packedText += "compressed text ";
    }
    std::string large(3 * 1024 * 1024 + 5, '\0');
    for (size_t i = 0; i < large.size(); ++i) {
        large[i] = static_cast<char>(i % 251);
    }
    struct Case {
        std::string path;
        std::string received;  // what the receiver gets
        const char *collected; // the response's data, or null
        bool failed;
    };
    const Case cases[] = {
        {"large/" + std::to_string(large.size()), large, nullptr, false},
        {"redirect/2", "redirected", nullptr, false},
        {"gzip", packedText, nullptr, false},
        {"status/404", "", "status 404", true},
        {"status/201", "", "status 201", true},
    };
    for (const auto &c : cases) {
        auto received = std::make_shared<Received>();
        auto request = client->createRequest(String(c.path), 0, 0, 0);
        request->setBodyReceiver([received](const unsigned char *bytes, size_t length) {
            std::lock_guard<std::mutex> lock(received->mutex);
            received->bytes.append(reinterpret_cast<const char *>(bytes), length);
            ++received->pieces;
            return true;
        });
        auto response = send(request);
        EXPECT_EQ(response.error != nullptr, c.failed) << c.path;
        std::lock_guard<std::mutex> lock(received->mutex);
        EXPECT_TRUE(received->bytes == c.received) << c.path << ": " << received->bytes.size() << " bytes";
        if (c.collected) {
            EXPECT_EQ(response.bodyString(), c.collected) << c.path;
        } else {
            EXPECT_EQ(response.data, nullptr) << c.path;
        }
    }

    // A receiver that refuses a piece ends the transfer with an error.
    auto pieces = std::make_shared<std::atomic<int>>(0);
    auto refused = client->createRequest(String("large/") + String((unsigned long long)large.size()), 0, 0, 0);
    refused->setBodyReceiver([pieces](const unsigned char *, size_t) {
        ++*pieces;
        return false;
    });
    auto response = send(refused);
    ASSERT_TRUE(response.error);
    EXPECT_EQ(response.data, nullptr);
    EXPECT_EQ(pieces->load(), 1);
}

TEST_F(HTTPClientServerTest, TimeOutIsAnIdleTimeOut)
{
    // A stalled answer ends after the time-out...
    auto stalled = client->createRequest("stall", 0, 0, 0);
    stalled->setTimeout(1);
    auto response = send(stalled);
    ASSERT_TRUE(response.error);
    EXPECT_EQ(response.error->statusCode, 0);
    EXPECT_TRUE(response.error->message.hasPrefix("HTTP response failure: ")) << response.error->message;

    // ...but one that keeps moving may take longer than the time-out in all.
    auto trickle = client->createRequest("trickle/6", 0, 0, 0);
    trickle->setTimeout(1);
    auto slow = send(trickle);
    EXPECT_EQ(slow.error, nullptr) << (slow.error ? slow.error->message.stdString() : "");
    EXPECT_EQ(slow.data ? slow.data->length() : 0u, 60u);
}

TEST_F(HTTPClientServerTest, RefusedConnectionIsATransportFailure)
{
    int freePort;
    {
        LocalHTTPServer other;
        ASSERT_TRUE(other.running());
        freePort = other.port;
    }
    std::shared_ptr<BaseError<>> error;
    auto closed = HTTPClient::create(String("http://127.0.0.1:") + String(freePort), error);
    ResponseWaiter waiter;
    auto request = closed->createRequest("echo", 0, 0, 0);
    waiter.attach(request);
    closed->submitRequest(request);
    auto response = waiter.wait();
    ASSERT_TRUE(response);
    ASSERT_TRUE(response->error);
    EXPECT_EQ(response->error->statusCode, 0);
    EXPECT_TRUE(response->error->message.hasPrefix("HTTP response failure: "));
    EXPECT_EQ(response->error->message.indexOfString("echo"), (unsigned long long)-1);
}

TEST_F(HTTPClientServerTest, OtherSchemesAreRefused)
{
    std::shared_ptr<BaseError<>> error;
    auto files = HTTPClient::create("file:///etc", error);
    ResponseWaiter waiter;
    auto request = files->createRequest("hostname", 0, 0, 0);
    waiter.attach(request);
    files->submitRequest(request);
    auto response = waiter.wait();
    ASSERT_TRUE(response);
    ASSERT_TRUE(response->error);
    EXPECT_EQ(response->data, nullptr);
}

TEST_F(HTTPClientServerTest, HandlersRunOffTheMainThreadAndOffTheClientsQueue)
{
    // The client's queue is held busy until the handler has run: a handler
    // delivered on that queue could only run after the gate gave up.
    struct Gate {
        std::mutex mutex;
        std::condition_variable condition;
        bool handled = false;
        std::thread::id handlerThread;
        std::optional<bool> sawHandler;
    };
    auto gate = std::make_shared<Gate>();
    auto request = client->createRequest("echo", 0, 0, 0);
    request->addResponseHandler([gate](HTTPRequest::Response) {
        std::lock_guard<std::mutex> lock(gate->mutex);
        gate->handled = true;
        gate->handlerThread = std::this_thread::get_id();
        gate->condition.notify_all();
    });
    client->submitRequest(request);
    client->queue()->async([gate] {
        std::unique_lock<std::mutex> lock(gate->mutex);
        gate->sawHandler = gate->condition.wait_for(lock, std::chrono::seconds(20), [&] { return gate->handled; });
        gate->condition.notify_all();
    });
    std::unique_lock<std::mutex> lock(gate->mutex);
    ASSERT_TRUE(gate->condition.wait_for(lock, std::chrono::seconds(30), [&] { return gate->sawHandler.has_value(); }));
    EXPECT_TRUE(*gate->sawHandler);
    EXPECT_NE(gate->handlerThread, std::this_thread::get_id());
}

TEST_F(HTTPClientServerTest, FinishingCancelsRunningAndWaitingRequests)
{
    // One request is on the wire, another still waits on the client's queue.
    std::mutex gateMutex;
    std::condition_variable gate;
    bool open = false;
    auto running = client->createRequest("delay/20", 0, 0, 0);
    ResponseWaiter runningWaiter;
    runningWaiter.attach(running);
    client->submitRequest(running);
    client->queue()->async([&] {
        std::unique_lock<std::mutex> lock(gateMutex);
        gate.wait(lock, [&] { return open; });
    });
    auto waiting = client->createRequest("echo", 0, 0, 0);
    ResponseWaiter waitingWaiter;
    waitingWaiter.attach(waiting);
    client->submitRequest(waiting);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    bool completed = false;
    auto start = std::chrono::steady_clock::now();
    HTTPClient::finishAllPendingRequests([&] { completed = true; });
    EXPECT_TRUE(completed);
    auto cancelled = runningWaiter.wait(std::chrono::seconds(10));
    ASSERT_TRUE(cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    ASSERT_TRUE(cancelled->error);
    EXPECT_TRUE(cancelled->error->message.hasPrefix("HTTP response failure: "));

    {
        std::lock_guard<std::mutex> lock(gateMutex);
        open = true;
        gate.notify_all();
    }
    auto never = waitingWaiter.wait();
    ASSERT_TRUE(never);
    ASSERT_TRUE(never->error);
    EXPECT_TRUE(never->error->message.hasPrefix("HTTP response failure: "));

    // A finished client drops later submissions without keeping them.
    auto late = client->createRequest("echo", 0, 0, 0);
    ResponseWaiter lateWaiter;
    lateWaiter.attach(late);
    std::weak_ptr<HTTPRequest> weakLate = late;
    EXPECT_EQ(client->submitRequest(late), nullptr);
    late.reset();
    EXPECT_TRUE(weakLate.expired());
    EXPECT_EQ(lateWaiter.count(), 0u);

    // A client made afterwards works normally.
    std::shared_ptr<BaseError<>> error;
    auto fresh = HTTPClient::create(String(server.url()), error);
    ResponseWaiter freshWaiter;
    auto request = fresh->createRequest("echo", 0, 0, 0);
    freshWaiter.attach(request);
    fresh->submitRequest(request);
    auto response = freshWaiter.wait();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->error, nullptr);
}

TEST_F(HTTPClientServerTest, ManyRequestsAtOnceEachGetTheirOwnAnswer)
{
    const int count = 24;
    std::vector<std::unique_ptr<ResponseWaiter>> waiters;
    for (int i = 0; i < count; ++i) {
        auto request = client->createRequest("echo", 0, 0, 0);
        request->addParameter("i", (long long)i);
        waiters.push_back(std::make_unique<ResponseWaiter>());
        waiters.back()->attach(request);
        client->submitRequest(request);
    }
    for (int i = 0; i < count; ++i) {
        auto response = waiters[i]->wait();
        ASSERT_TRUE(response);
        EXPECT_NE(response->bodyString().indexOfString(String("\"query\": \"i=") + String(i) + "\""),
                  (unsigned long long)-1);
    }
}
