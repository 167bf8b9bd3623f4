#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "core/base/Log.h"
#include "core/json/JSONText.h"
#include "core/net/HTTPClient.h"
#include "core/net/HTTPRequest.h"

using namespace zkc;

namespace {

class RecordingDestination : public ILogDestination {
public:
    void write(const LogMessage &message) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(message.text.stdString());
    }
    void close() override {}
    void flush() override {}

    std::vector<std::string> taken()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }

    std::mutex mutex;
    std::vector<std::string> lines;
};

std::string text(const std::shared_ptr<Data> &data)
{
    if (!data) {
        return "(null)";
    }
    return std::string(reinterpret_cast<const char *>(data->bytes()), data->length());
}

} // namespace

TEST(HTTPRequestTest, ParametersGoToTheQueryUnlessPostedWithoutForce)
{
    struct Case {
        int method;
        bool queryWithoutForce;
    };
    const Case cases[] = {{HTTPRequest::kGET, true}, {HTTPRequest::kPOST, false}, {HTTPRequest::kDELETE, true},
                          {HTTPRequest::kPUT, true}, {HTTPRequest::kPATCH, true}, {HTTPRequest::kMOVE, true}};
    for (const auto &c : cases) {
        auto request = HTTPRequest::create("p", c.method, 0, HTTPRequest::kFormBody);
        request->addParameter("s", String("x"));
        request->addParameter("i", 3LL);
        request->addParameter("r", 0.5);
        request->addParameter("b", true);
        request->addParameter("forced", String("y"), true);
        auto query = request->queryParameters();
        auto post = request->postParameters();
        EXPECT_EQ(query->strings.count("forced"), 1u) << c.method;
        EXPECT_EQ(query->strings.count("s") + query->integers.count("i") + query->reals.count("r") +
                      query->booleans.count("b"),
                  c.queryWithoutForce ? 4u : 0u)
            << c.method;
        EXPECT_EQ(post->strings.count("s") + post->integers.count("i") + post->reals.count("r") +
                      post->booleans.count("b"),
                  c.queryWithoutForce ? 0u : 4u)
            << c.method;
    }
}

TEST(HTTPRequestTest, QueryTextOrdersMapsAndKeysAndEncodesValues)
{
    auto request = HTTPRequest::create("", HTTPRequest::kGET, 0, 0);
    request->addParameter("page", 1LL);
    request->addParameter("page", 2LL); // kept: 1
    request->addParameter("page", String("2"));
    request->addParameter("q", String("a b&c"));
    request->addParameter("b", true);
    request->addParameter("n", 5LL);
    EXPECT_EQ(request->queryParameters()->queryString(), "?b=true&n=5&page=1&q=a+b%26c&page=2");

    struct Case {
        const char *expected;
        std::function<void(HTTPRequest::ParameterSet &)> fill;
    };
    // clang-format off
    const Case cases[] = {
        {"", [](HTTPRequest::ParameterSet&) {}},
        {"?a=1&bb=2", [](HTTPRequest::ParameterSet& s) { s.addString("bb", "2"), s.addString("a", "1"); }},
        {"?b=1&aa=2", [](HTTPRequest::ParameterSet& s) { s.addInteger("aa", 2), s.addInteger("b", 1); }},
        {"?x=0.1", [](HTTPRequest::ParameterSet& s) { s.addReal("x", 0.1); }},
        {"?x=100000000000000000000", [](HTTPRequest::ParameterSet& s) { s.addReal("x", 1e20); }},
        {"?x=2.5&y=3", [](HTTPRequest::ParameterSet& s) { s.addReal("x", 2.5), s.addReal("y", 3.0); }},
        {"?n=-7", [](HTTPRequest::ParameterSet& s) { s.addInteger("n", -7); }},
        {"?e=%C3%A9", [](HTTPRequest::ParameterSet& s) { s.addString("e", String(U'\u00e9')); }},
        {"?a&b=c%3D", [](HTTPRequest::ParameterSet& s) { s.addString("a&b", "c="); }},
        {"?f=false&t=true", [](HTTPRequest::ParameterSet& s) { s.addBoolean("t", true), s.addBoolean("f", false); }},
    };
    // clang-format on
    for (const auto &c : cases) {
        HTTPRequest::ParameterSet set;
        c.fill(set);
        EXPECT_EQ(set.queryString(), c.expected);
        EXPECT_EQ(set.isEmpty(), std::string(c.expected).empty());
    }
}

TEST(HTTPRequestTest, ContentTypeFollowsTheBodyKind)
{
    const std::pair<int, const char *> cases[] = {{0, "application/x-www-form-urlencoded"},
                                                  {1, "application/json"},
                                                  {2, "application/octet-stream"},
                                                  {7, "application/x-www-form-urlencoded"}};
    for (const auto &[kind, value] : cases) {
        auto headers = HTTPRequest::create("", HTTPRequest::kGET, 0, kind)->contentTypeHeaders();
        ASSERT_EQ(headers.size(), 1u);
        EXPECT_EQ(headers["Content-Type"], value);
    }
}

TEST(HTTPRequestTest, BodyBytesByMethodAndKind)
{
    auto explicitBody = std::make_shared<Data>("raw!", 4);
    auto post = [](int kind) { return HTTPRequest::create("", HTTPRequest::kPOST, 0, kind); };

    // Form: no parameters, no body; otherwise the query text without "?".
    EXPECT_EQ(post(0)->bodyData(), nullptr);
    auto form = post(0);
    form->addParameter("n", 5LL);
    form->addParameter("b", true);
    form->addParameter("s", String("a b"));
    EXPECT_EQ(text(form->bodyData()), "b=true&n=5&s=a+b");

    // JSON: an empty object without parameters; a later map wins for a name.
    auto emptyJSON = post(1)->bodyData();
    ASSERT_TRUE(emptyJSON);
    auto parsed = parseJSONObjectFromString(String(*emptyJSON));
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->type(), JSONTypeDictionary);
    EXPECT_TRUE(std::static_pointer_cast<JSONDictionary>(parsed)->dictionary.empty());

    auto json = post(1);
    json->addParameter("name", String("x"));
    json->addParameter("count", 3LL);
    json->addParameter("ratio", 0.25);
    json->addParameter("same", String("s"));
    json->addParameter("same", 9LL);
    json->addParameter("same", true);
    auto tree = parseJSONObjectFromString(String(*json->bodyData()));
    ASSERT_TRUE(tree);
    auto &members = std::static_pointer_cast<JSONDictionary>(tree)->dictionary;
    EXPECT_EQ(std::static_pointer_cast<JSONString>(members["name"])->string, "x");
    auto count = std::static_pointer_cast<JSONNumber>(members["count"]);
    EXPECT_TRUE(count->isInteger());
    EXPECT_EQ(count->integerValue, 3);
    EXPECT_DOUBLE_EQ(std::static_pointer_cast<JSONNumber>(members["ratio"])->asDouble(), 0.25);
    ASSERT_EQ(members["same"]->type(), JSONTypeBoolean);

    // Raw bytes: an empty body; an unknown kind: none.
    auto raw = post(2)->bodyData();
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->length(), 0u);
    EXPECT_EQ(post(9)->bodyData(), nullptr);

    // Methods other than POST send only the explicit body.
    auto put = HTTPRequest::create("", HTTPRequest::kPUT, 0, 1);
    EXPECT_EQ(put->bodyData(), nullptr);
    put->setBodyData(explicitBody);
    EXPECT_EQ(put->bodyData(), explicitBody);
}

TEST(HTTPRequestTest, ExplicitBodyWinsOverPostParametersAndLogsEachTime)
{
    auto recorder = std::make_shared<RecordingDestination>();
    LogCentre::sharedLogCentre()->addDestination(recorder);
    auto request = HTTPRequest::create("", HTTPRequest::kPOST, 0, 0);
    auto body = std::make_shared<Data>("abc", 3);
    request->setBodyData(body);
    EXPECT_EQ(request->bodyData(), body);
    EXPECT_TRUE(recorder->taken().empty());
    request->addParameter("k", String("v"));
    EXPECT_EQ(request->bodyData(), body);
    EXPECT_EQ(request->bodyData(), body);
    LogCentre::sharedLogCentre()->removeDestination(recorder);
    const std::string line = "Post parameters will not be set on the body of the request as body already "
                             "contains explicitly set data.";
    EXPECT_EQ(recorder->taken(), (std::vector<std::string>{line, line}));
}

TEST(HTTPRequestTest, InitResetsParametersAndHandlersButKeepsHeadersAndBody)
{
    auto request = HTTPRequest::create("a", HTTPRequest::kGET, 4, 2);
    EXPECT_EQ(request->timeout(), 60);
    EXPECT_EQ(request->auxiliaryFlag(), 4);
    request->addHeader("X", "1");
    request->addHeader("X", "2");
    request->setBodyData(std::make_shared<Data>("b", 1));
    request->addParameter("q", 1LL);
    int calls = 0;
    request->addResponseHandler([&](HTTPRequest::Response) { ++calls; });
    request->setTimeout(5);
    request->init("b", HTTPRequest::kPUT, 0, 0);
    EXPECT_EQ(request->headers(), (std::map<String, String>{{"X", "1"}}));
    EXPECT_EQ(text(request->bodyData()), "b");
    EXPECT_TRUE(request->queryParameters()->isEmpty());
    EXPECT_EQ(request->timeout(), 60);
    request->parseResponse({});
    EXPECT_EQ(calls, 0);
}

TEST(HTTPRequestTest, HandlersRunInOrderAndShareTheResponseObjects)
{
    auto request = HTTPRequest::create("", HTTPRequest::kGET, 0, 0);
    std::vector<int> order;
    std::vector<const void *> seen;
    for (int i = 0; i < 3; ++i) {
        request->addResponseHandler([&, i](HTTPRequest::Response response) {
            order.push_back(i);
            seen.push_back(response.data.get());
            seen.push_back(response.error.get());
        });
    }
    HTTPRequest::Response response{makeHTTPError(404, "m"), std::make_shared<Data>("x", 1)};
    request->parseResponse(response);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    for (size_t i = 0; i < seen.size(); i += 2) {
        EXPECT_EQ(seen[i], response.data.get());
        EXPECT_EQ(seen[i + 1], response.error.get());
    }
}

TEST(HTTPRequestTest, BodyTextAndJSON)
{
    HTTPRequest::Response none;
    EXPECT_EQ(none.bodyString(), "");
    auto [noObject, noError] = none.bodyJSON();
    EXPECT_EQ(noObject, nullptr);
    ASSERT_TRUE(noError);
    EXPECT_EQ(noError->message, "Failed to convert the body into a JSON object: ");

    HTTPRequest::Response bad{nullptr, std::make_shared<Data>("{oops", 5)};
    EXPECT_EQ(bad.bodyJSON().second->message, "Failed to convert the body into a JSON object: {oops");

    HTTPRequest::Response good{nullptr, std::make_shared<Data>("{\"a\": [1]}", 10)};
    auto [object, error] = good.bodyJSON();
    EXPECT_EQ(error, nullptr);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->type(), JSONTypeDictionary);
}

TEST(HTTPRequestTest, ErrorsCarryStatusAndMessage)
{
    auto error = makeHTTPError(503, "Bad status code 503");
    EXPECT_EQ(error->statusCode, 503);
    EXPECT_EQ(error->description(), "Bad status code 503");
    std::shared_ptr<BaseError<>> base = error;
    EXPECT_EQ(makeError("outer", base)->message, "outer: Bad status code 503");
}

TEST(HTTPRequestTest, AddressesForLogsLoseCredentialsAndQueries)
{
    const std::pair<const char *, const char *> cases[] = {
        {"https://example.org/a/b.tar", "https://example.org/a/b.tar"},
        {"https://user:secret@example.org/a", "https://***@example.org/a"},
        {"https://example.org/a?session=abc&x=1", "https://example.org/a?***"},
        {"https://u:p@h/p?k=v#frag", "https://***@h/p?***#frag"},
        {"http://h/path@x", "http://h/path@x"},
    };
    for (const auto &[url, expected] : cases) {
        EXPECT_EQ(urlForLogging(url), expected) << url;
    }
}

TEST(HTTPClientTest, BaseAddressRulesAndFullAddresses)
{
    std::shared_ptr<BaseError<>> error;
    EXPECT_EQ(HTTPClient::create("", error), nullptr);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "Base URL may not be blank.");

    auto client = HTTPClient::create("http://h/a/", error);
    ASSERT_TRUE(client);
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(client->fullURLForRequest(client->createRequest("", 0, 0, 0)), "http://h/a/");
    EXPECT_EQ(client->fullURLForRequest(client->createRequest("/b", 0, 0, 0)), "http://h/a/b");
    EXPECT_EQ(client->fullURLForRequest(client->createRequest("b/c", 0, 0, 0)), "http://h/a/b/c");
}

namespace {

class AddingClient : public HTTPClient {
public:
    std::shared_ptr<HTTPRequest::ParameterSet> prepareRequest(const std::shared_ptr<HTTPRequest> &request) override
    {
        auto set = HTTPClient::prepareRequest(request);
        set->addString("token", "client");
        set->addInteger("token", 1);
        return set;
    }
};

} // namespace

TEST(HTTPClientTest, RequestParametersWinOverOnesAddedWhilePreparing)
{
    auto client = std::make_shared<AddingClient>();
    ASSERT_EQ(client->init("http://h"), nullptr);
    auto request = client->createRequest("", HTTPRequest::kGET, 0, 0);
    request->addParameter("token", String("request"));
    auto set = client->prepareRequest(request);
    EXPECT_EQ(set->queryString(), "?token=1&token=request");
    // The request's own set is left as it was.
    EXPECT_EQ(request->queryParameters()->queryString(), "?token=request");
}

TEST(HTTPClientTest, FinishingWithoutClientsCallsTheCompletion)
{
    bool called = false;
    HTTPClient::finishAllPendingRequests([&] { called = true; });
    EXPECT_TRUE(called);
}
