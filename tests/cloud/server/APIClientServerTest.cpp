#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <stdlib.h>
#include <sys/resource.h>
#include <thread>

#include "../CloudTestSupport.h"
#include "support/ScriptServer.h"
#include "cloud/APIClient.h"
#include "cloud/Credentials.h"
#include "cloud/Mutation.h"
#include "core/net/platform/CurlTransport.h"
#include "support/MissingOracle.h"
#include "support/Command.h"
#include "support/LocalCertificate.h"

using namespace qdw;

namespace {

const char *kPassword = "pa55-w0rd-never-logged";
const char *kSessionKey = "5e55i0n-key-never-logged";

using zktest::commandOutput;

using Certificate = zktest::LocalCertificate;

// Records the order in which requests reach the HTTP client.
class RecordingClient : public APIClient {
public:
    std::shared_ptr<zkc::HTTPRequest::ParameterSet>
    prepareRequest(const std::shared_ptr<zkc::HTTPRequest> &request) override
    {
        auto set = APIClient::prepareRequest(request);
        std::lock_guard<std::mutex> lock(mutex);
        auto found = request->queryParameters()->integers.find("n");
        order.push_back(found == request->queryParameters()->integers.end() ? -1 : static_cast<int>(found->second));
        return set;
    }
    std::vector<int> sent()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return order;
    }

private:
    std::mutex mutex;
    std::vector<int> order;
};

struct Outcome {
    std::shared_ptr<APIResponse> response;
    std::shared_ptr<zkc::HTTPError> error;
};

class APIClientServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (commandOutput("command -v openssl").empty()) {
            ZK_MISSING_ORACLE() << "openssl is not installed";
        }
        ASSERT_TRUE(certificate.made());
        server = std::make_unique<zktest::ScriptServer>(
            "tests/servers/cloud_service.py",
            std::vector<std::string>{certificate.folder + "/cert.pem", certificate.folder + "/key.pem"});
        ASSERT_TRUE(server->running());
        zkc::trustOnlyCertificateFileForTests(certificate.folder + "/cert.pem");
        std::shared_ptr<zkc::BaseError<>> error;
        auto proxy = zkc::ConnectivityProxy::create(error);
        client = std::make_shared<RecordingClient>();
        ASSERT_EQ(client->init(proxy, zkc::String("https://127.0.0.1:" + std::to_string(server->port))), nullptr);
    }

    void TearDown() override
    {
        zkc::trustOnlyCertificateFileForTests("");
        for (const auto &line : log.messages()) {
            EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
            EXPECT_EQ(line.find(kSessionKey), std::string::npos) << line;
        }
    }

    std::shared_ptr<Credentials> credentials(const char *username, const char *email, const char *password,
                                             const char *sessionKey)
    {
        return Credentials::create(username, email, "U1", password, 9, sessionKey).first;
    }

    // Sends the request and waits for its one outcome.
    Outcome send(const std::shared_ptr<APIRequest> &request, bool queueIfNotReady = false)
    {
        auto done = std::make_shared<std::promise<Outcome>>();
        auto calls = std::make_shared<std::atomic<int>>(0);
        request->addResponseHandler(
            [done, calls](std::shared_ptr<APIResponse> response, std::shared_ptr<zkc::HTTPError> error) {
                if ((*calls)++ == 0) {
                    done->set_value({response, error});
                }
            });
        client->submit(request, queueIfNotReady);
        auto future = done->get_future();
        if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "no answer";
            return {};
        }
        return future.get();
    }

    // What the service recorded, as parsed JSON lines.
    std::vector<std::shared_ptr<zkc::JSONObject>> requests()
    {
        server->command("requests");
        std::vector<std::shared_ptr<zkc::JSONObject>> result;
        for (std::string line = server->readLine(); line != "end" && !line.empty(); line = server->readLine()) {
            result.push_back(qdw::testing::parse(line));
        }
        return result;
    }

    static std::string member(const std::shared_ptr<zkc::JSONObject> &tree, const char *key)
    {
        ErrorPtr error;
        return zkc::jsonStringForKey(tree, key, error).stdString();
    }

    // The query's one value for a name, or "<absent>".
    static std::string query(const std::shared_ptr<zkc::JSONObject> &tree, const char *name)
    {
        ErrorPtr error;
        auto values = zkc::jsonObjectForKey(zkc::jsonObjectForKey(tree, "query", error), name, error);
        auto *array = dynamic_cast<zkc::JSONArray *>(values.get());
        if (!array || array->array.empty()) {
            return "<absent>";
        }
        return static_cast<zkc::JSONString &>(*array->array[0]).string.stdString();
    }

    qdw::testing::LogCapture log;
    Certificate certificate;
    std::unique_ptr<zktest::ScriptServer> server;
    std::shared_ptr<RecordingClient> client;
};

TEST_F(APIClientServerTest, WireFormOfRequests)
{
    client->setCredentials(credentials("ada", "ada@example.org", kPassword, kSessionKey));

    // The sign-in carries its own name and password and keeps them.
    auto signin = APIClient::requestForEndpoint(zkc::HTTPRequest::kGET, endpointSignin);
    signin->addParameter(usernameKey(), zkc::String("typed"));
    signin->addParameter(passwordKey(), zkc::String(kPassword));
    EXPECT_TRUE(send(signin).response);

    auto file = qdw::testing::makeFile("F1", "a.tex");
    auto project = qdw::testing::makeProject("P", qdw::testing::makeFolder("R", ""));
    auto create = Mutation::fileCreateMutation(project, project->rootFolder, EFileType::sync, "a.tex", "").first;
    EXPECT_TRUE(send(create->createRequest().first).response);
    EXPECT_TRUE(send(Mutation::fileDeleteMutation(file).first->createRequest().first).response);
    EXPECT_TRUE(
        send(Mutation::fileMoveMutation(file, project->rootFolder, "b.tex").first->createRequest().first).response);

    auto seen = requests();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(member(seen[0], "method"), "GET");
    EXPECT_EQ(member(seen[0], "path"), "/api/3/signin");
    EXPECT_EQ(query(seen[0], "username"), "typed");
    EXPECT_EQ(query(seen[0], "password"), kPassword);
    EXPECT_EQ(query(seen[0], "session_key"), kSessionKey);
    EXPECT_EQ(query(seen[0], "client_version"), "3");
    EXPECT_NE(query(seen[0], "computer_name"), "<absent>");
    EXPECT_EQ(member(seen[0], "content_type"), "application/json");
    EXPECT_EQ(member(seen[0], "body"), "");

    EXPECT_EQ(member(seen[1], "method"), "POST");
    EXPECT_EQ(member(seen[1], "path"), "/api/3/files");
    EXPECT_EQ(query(seen[1], "username"), "ada"); // the name, not the e-mail address
    EXPECT_EQ(query(seen[1], "email"), "<absent>");
    EXPECT_EQ(query(seen[1], "session_key"), kSessionKey);
    EXPECT_EQ(query(seen[1], "password"), "<absent>");
    EXPECT_EQ(query(seen[1], "abs_path"), "<absent>");
    auto body = qdw::testing::parse(member(seen[1], "body"));
    EXPECT_EQ(member(body, "abs_path"), "a.tex");
    EXPECT_EQ(member(body, "file_type"), "sync");

    EXPECT_EQ(member(seen[2], "method"), "DELETE");
    EXPECT_EQ(query(seen[2], "pub_id"), "F1");
    EXPECT_EQ(member(seen[2], "body"), "");
    EXPECT_EQ(member(seen[3], "method"), "MOVE");
    EXPECT_EQ(query(seen[3], "new_name"), "b.tex");
}

TEST_F(APIClientServerTest, HeldBackRequestsGoInOrderOnceCredentialsAreReal)
{
    auto index = [] { return APIClient::requestForEndpoint(zkc::HTTPRequest::kGET, endpointIndex); };
    std::vector<std::shared_ptr<APIRequest>> held;
    std::vector<std::future<Outcome>> outcomes;
    for (int i = 0; i < 3; ++i) {
        auto request = index();
        request->addParameter("n", static_cast<long long>(i));
        auto done = std::make_shared<std::promise<Outcome>>();
        request->addResponseHandler(
            [done](std::shared_ptr<APIResponse> response, std::shared_ptr<zkc::HTTPError> error) {
                done->set_value({response, error});
            });
        outcomes.push_back(done->get_future());
        client->submit(request, true);
        held.push_back(request);
        if (i == 1) {
            EXPECT_TRUE(send(APIClient::requestForEndpoint(zkc::HTTPRequest::kGET, endpointHeartbeat)).response);
        }
    }
    client->setCredentials(credentials("", "ada@example.org", "", "")); // pseudo: nothing goes
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(requests().size(), 1u);
    client->setCredentials(credentials("", "ada@example.org", kPassword, ""));
    for (auto &outcome : outcomes) {
        ASSERT_EQ(outcome.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    }
    // The direct request first, then the held-back ones in submission order.
    EXPECT_EQ(client->sent(), (std::vector<int>{-1, 0, 1, 2}));
    auto seen = requests();
    ASSERT_EQ(seen.size(), 4u);
    for (const auto &request : seen) {
        if (member(request, "path") != "/api/3/heartbeat") {
            EXPECT_EQ(query(request, "email"), "ada@example.org");
            EXPECT_EQ(query(request, "password"), kPassword); // no session key: the password
        }
    }
}

TEST_F(APIClientServerTest, ARequestWaitingForCredentialsGoesWhenTheyAreReplaced)
{
    client->setCredentials(credentials("ada", "", "", "")); // a name, no secret: requests wait
    auto request = APIClient::requestForEndpoint(zkc::HTTPRequest::kGET, endpointIndex);
    auto done = std::make_shared<std::promise<Outcome>>();
    request->addResponseHandler([done](std::shared_ptr<APIResponse> response, std::shared_ptr<zkc::HTTPError> e) {
        done->set_value({response, e});
    });
    client->submit(request, false);
    auto future = done->get_future();
    EXPECT_EQ(future.wait_for(std::chrono::milliseconds(400)), std::future_status::timeout);
    // Replacing the credentials, by none too, ends the wait.
    client->setCredentials(nullptr);
    ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    auto seen = requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(query(seen[0], "password"), "<absent>");
}

TEST_F(APIClientServerTest, OutcomesOfAnswers)
{
    struct Case {
        const char *command;
        int code;            // -1: a response
        std::string message; // prefix of the error, or of the response's error description
    };
    const Case cases[] = {
        {"answer 201 {}", 201, ""},
        {"answer 404 {}", 404, ""},
        {"answer 503 {}", 503, ""},
        {"answer 200 {\"status\": \"ok\", \"type\"", 0, "Failed to parse response into a json object: {\"status\""},
        {"answer 200 <html><body>Sign in</body></html>", 0,
         "Failed to parse response into a json object: <html><body>Sign in</body></html>"},
        {"answer 200 {\"status\": \"ok\", \"type\": \"\", \"description\": \"\", \"message\": \"\"}", 0,
         "Failed to parse json object into a connect response: Successful response does not contain a data "
         "object: 'JSON data does not contain key 'data'.'."},
        {"answer 200 {\"status\": \"error\", \"type\": \"no_access\", \"description\": \"d\", \"message\": "
         "\"Forbidden\", \"data\": null}",
         -1, "Forbidden (Code no_access)"},
        {"answer 200 {\"status\": \"OK\", \"type\": \"file_update_failed\", \"description\": \"d\", \"message\": "
         "\"No\", \"data\": {\"objects\": {}}}",
         -1, "No (Code file_update_failed)"},
        {"answer 200 {\"status\": \"error\", \"type\": \"brand_new\", \"description\": \"d\", \"message\": \"M\"}", -1,
         "M (Code brand_new)"},
        {"drop", 0, ""},
    };
    for (const auto &c : cases) {
        server->command(c.command);
        requests(); // the server has read the command once it answers this
        auto outcome = send(APIClient::requestForEndpoint(zkc::HTTPRequest::kGET, endpointAccount));
        if (c.code < 0) {
            ASSERT_TRUE(outcome.response) << c.command;
            ASSERT_TRUE(outcome.response->error()) << c.command;
            EXPECT_EQ(outcome.response->error()->description().stdString(), c.message);
        } else {
            ASSERT_FALSE(outcome.response) << c.command;
            ASSERT_TRUE(outcome.error) << c.command;
            EXPECT_EQ(outcome.error->statusCode, c.code) << c.command << ": " << outcome.error->message.stdString();
            EXPECT_EQ(outcome.error->message.stdString().rfind(c.message, 0), 0u)
                << c.command << ": " << outcome.error->message.stdString();
        }
    }
}

TEST_F(APIClientServerTest, AnUntrustedCertificateIsATransportError)
{
    zkc::trustOnlyCertificateFileForTests("");
    auto outcome = send(APIClient::requestForEndpoint(zkc::HTTPRequest::kGET, endpointHeartbeat));
    EXPECT_FALSE(outcome.response);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->statusCode, 0);
    EXPECT_TRUE(requests().empty());
}

} // namespace

TEST_F(APIClientServerTest, ACutSignInAnswerLeavesNoSecretInTheLogOrTheError)
{
    // Cut after the session key, and cut inside it: neither the key nor the
    // piece of it that arrived reaches the log (the fixture checks every line
    // for the whole key) or the error.
    const std::string head =
        "answer 200 {\"status\": \"ok\", \"type\": \"\", \"description\": \"\", \"message\": \"\", "
        "\"data\": {\"session_id\": 5, \"session_key\": \"";
    for (const std::string &command :
         {head + kSessionKey + "\", \"objects\": {\"user\": {\"id\": 1, \"username\": \"al", head + "5e55i0n-ke"}) {
        server->command(command);
        requests();
        auto request = APIClient::requestForEndpoint(zkc::HTTPRequest::kPOST, endpointSignin);
        request->addParameter("password", kPassword);
        auto outcome = send(request);
        ASSERT_FALSE(outcome.response) << command;
        ASSERT_TRUE(outcome.error) << command;
        const std::string message = outcome.error->message.stdString();
        EXPECT_EQ(message.rfind("Failed to parse response into a json object: ", 0), 0u) << message;
        EXPECT_EQ(message.find("5e55i0n"), std::string::npos) << message;
        EXPECT_NE(message.find("\"session_key\": \"***"), std::string::npos) << message;
        for (const auto &line : log.messages()) {
            EXPECT_EQ(line.find("5e55i0n"), std::string::npos) << line;
        }
    }
}

TEST_F(APIClientServerTest, AnswersBeyondTheLimitAreRefusedWithBoundedMemory)
{
    auto peakKilobytes = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return static_cast<long>(usage.ru_maxrss);
    };
    const long before = peakKilobytes();
    // 300 MB announced, and a body that never ends: each is refused with an
    // error naming the limit, and the process never holds much more than it.
    for (const char *command : {"huge 300", "endless"}) {
        server->command(command);
        requests();
        auto outcome = send(APIClient::requestForEndpoint(zkc::HTTPRequest::kGET, endpointAccount));
        ASSERT_FALSE(outcome.response) << command;
        ASSERT_TRUE(outcome.error) << command;
        EXPECT_NE(outcome.error->message.stdString().find("the answer is larger than the limit of 67108864 bytes"),
                  std::string::npos)
            << command << ": " << outcome.error->message.stdString();
    }
    EXPECT_LT(peakKilobytes() - before, 160L * 1024) << "kilobytes at the peak";
    // The client goes on with the next answer.
    server->command("normal");
    requests();
    auto outcome = send(APIClient::requestForEndpoint(zkc::HTTPRequest::kGET, endpointAccount));
    EXPECT_TRUE(outcome.response);
    EXPECT_FALSE(outcome.error);
}
