#include <gtest/gtest.h>

#include <stdlib.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>

#include "LocalHTTPServer.h"
#include "core/net/HTTPClient.h"
#include "core/net/platform/CurlTransport.h"
#include "support/Command.h"
#include "support/MissingOracle.h"
#include "support/ScriptServer.h"
#include "support/LocalCertificate.h"

using namespace zkc;
using zkc::testsupport::LocalHTTPServer;

namespace {

using Certificate = zktest::LocalCertificate;

// An HTTPS server that redirects wherever it is told (tls_redirect_server.py)
// and a plain HTTP server that counts the requests reaching it.
class HTTPSRedirectServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (zktest::commandOutput("command -v openssl").empty()) {
            ZK_MISSING_ORACLE() << "openssl is not installed";
        }
        ASSERT_TRUE(certificate.made());
        secureServer = std::make_unique<zktest::ScriptServer>(
            "tests/core/server/tls_redirect_server.py",
            std::vector<std::string>{certificate.folder + "/cert.pem", certificate.folder + "/key.pem"});
        ASSERT_TRUE(secureServer->running());
        ASSERT_TRUE(plainServer.running());
        trustOnlyCertificateFileForTests(certificate.folder + "/cert.pem");
    }

    void TearDown() override { trustOnlyCertificateFileForTests(""); }

    std::string secureAddress(const char *scheme = "https") const
    {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(secureServer->port);
    }

    // Sends the request through a client on `base` and waits for its response.
    static HTTPRequest::Response send(const std::string &base, const std::shared_ptr<HTTPRequest> &request)
    {
        std::shared_ptr<BaseError<>> error;
        auto client = HTTPClient::create(String(base), error);
        EXPECT_TRUE(client);
        if (!client) {
            return {};
        }
        std::mutex mutex;
        std::condition_variable condition;
        std::optional<HTTPRequest::Response> response;
        request->addResponseHandler([&](HTTPRequest::Response answer) {
            std::lock_guard<std::mutex> lock(mutex);
            response = answer;
            condition.notify_all();
        });
        EXPECT_EQ(client->submitRequest(request), nullptr);
        std::unique_lock<std::mutex> lock(mutex);
        EXPECT_TRUE(condition.wait_for(lock, std::chrono::seconds(30), [&] { return response.has_value(); }))
            << "no response";
        return response.value_or(HTTPRequest::Response{});
    }

    // A request to the HTTPS server's /move/STATUS, redirected to `target`.
    static std::shared_ptr<HTTPRequest> redirectRequest(int method, int status, const std::string &target,
                                                        const char *body)
    {
        auto request = HTTPRequest::create(String("move/" + std::to_string(status)), method, 0, HTTPRequest::kRawBody);
        request->addParameter("to", String(target), true);
        if (body) {
            request->setBodyData(std::make_shared<Data>(body, std::strlen(body)));
        }
        return request;
    }

    // The plain server's count of requests, as its JSON text.
    std::string plainCounts()
    {
        auto answer = send(plainServer.url(), HTTPRequest::create("counts", HTTPRequest::kGET, 0, 0));
        EXPECT_EQ(answer.error, nullptr);
        return answer.bodyString().stdString();
    }

    Certificate certificate;
    std::unique_ptr<zktest::ScriptServer> secureServer;
    LocalHTTPServer plainServer;
};

} // namespace

TEST_F(HTTPSRedirectServerTest, SecureRequestIsNeverRedirectedToPlainHTTP)
{
    ASSERT_EQ(plainCounts(), "{}");
    struct Case {
        const char *scheme;
        int method;
        int status;
        const char *body;
    };
    // 307 and 308 keep the method and the body; 302 turns POST into GET.
    const Case cases[] = {{"https", HTTPRequest::kPOST, 307, "project archive and credentials"},
                          {"https", HTTPRequest::kPUT, 308, "project archive and credentials"},
                          {"HTTPS", HTTPRequest::kPOST, 307, "project archive and credentials"},
                          {"hTTpS", HTTPRequest::kGET, 302, nullptr}};
    for (const auto &c : cases) {
        std::string target = plainServer.url() + "/count/leak";
        auto response = send(secureAddress(c.scheme), redirectRequest(c.method, c.status, target, c.body));
        EXPECT_TRUE(response.error) << c.scheme << " " << c.status;
        if (!response.error) {
            continue;
        }
        EXPECT_EQ(response.error->statusCode, 0);
        std::string message = response.error->message.stdString();
        EXPECT_NE(message.find("Unsupported protocol"), std::string::npos) << message;
        EXPECT_NE(message.find("redirected a secure (https) request"), std::string::npos) << message;
        EXPECT_EQ(response.data, nullptr);
    }
    // Nothing reached the plain server: not the request, not its body.
    EXPECT_EQ(plainCounts(), "{}");
}

TEST_F(HTTPSRedirectServerTest, SecureRedirectsToSecureAddressesAreFollowed)
{
    struct Case {
        int status;
        std::string target;
        int method;
        const char *body;
        const char *expected;
    };
    const Case cases[] = {
        {307, secureAddress() + "/landed", HTTPRequest::kPOST, "project bytes", "landed POST project bytes"},
        {308, "/landed", HTTPRequest::kPUT, "more bytes", "landed PUT more bytes"},
        {302, secureAddress("HTTPS") + "/landed", HTTPRequest::kGET, nullptr, "landed GET "},
    };
    for (const auto &c : cases) {
        auto response = send(secureAddress(), redirectRequest(c.method, c.status, c.target, c.body));
        EXPECT_EQ(response.error, nullptr)
            << c.status << ": " << (response.error ? response.error->message.stdString() : "");
        EXPECT_EQ(response.bodyString().stdString(), c.expected) << c.status;
    }
}

TEST_F(HTTPSRedirectServerTest, PlainRequestMayBeRedirectedToSecureAddress)
{
    auto request = HTTPRequest::create("goto/307", HTTPRequest::kPOST, 0, HTTPRequest::kRawBody);
    request->addParameter("to", String(secureAddress() + "/landed"), true);
    request->setBodyData(std::make_shared<Data>("draft", 5));
    auto response = send(plainServer.url(), request);
    EXPECT_EQ(response.error, nullptr) << (response.error ? response.error->message.stdString() : "");
    EXPECT_EQ(response.bodyString().stdString(), "landed POST draft");
}
