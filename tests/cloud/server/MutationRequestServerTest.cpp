#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "../CloudTestSupport.h"
#include "cloud/Mutation.h"
#include "core/base/Data.h"
#include "core/net/HTTPClient.h"
#include "core/server/LocalHTTPServer.h"

using namespace qdw;

namespace {

// What the echo server saw of one request: method, path, query and body.
struct Seen {
    std::string method;
    std::string path;
    std::string query;
    std::string body;
};

std::optional<Seen> send(const std::shared_ptr<zkc::HTTPClient>& client, const std::shared_ptr<APIRequest>& request)
{
    std::mutex mutex;
    std::condition_variable done;
    std::optional<zkc::HTTPRequest::Response> answer;
    request->addResponseHandler([&](zkc::HTTPRequest::Response response) {
        std::lock_guard<std::mutex> lock(mutex);
        answer = response;
        done.notify_all();
    });
    client->submitRequest(request);
    std::unique_lock<std::mutex> lock(mutex);
    if (!done.wait_for(lock, std::chrono::seconds(30), [&] { return answer.has_value(); }) || answer->error) {
        return std::nullopt;
    }
    auto [tree, error] = answer->bodyJSON();
    if (error) {
        return std::nullopt;
    }
    ErrorPtr member;
    Seen seen{zkc::jsonStringForKey(tree, "method", member).stdString(),
              zkc::jsonStringForKey(tree, "path", member).stdString(),
              zkc::jsonStringForKey(tree, "query", member).stdString(), ""};
    std::string encoded = zkc::jsonStringForKey(tree, "body_base64", member).stdString();
    // The body is small form text; decode the base64 the server wrote.
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    unsigned bits = 0;
    int count = 0;
    for (char c : encoded) {
        auto at = alphabet.find(c);
        if (at == std::string::npos) {
            continue;
        }
        bits = (bits << 6) | static_cast<unsigned>(at);
        count += 6;
        if (count >= 8) {
            count -= 8;
            seen.body += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return seen;
}

TEST(CloudMutationRequests, MethodsAndWhereTheParametersTravel)
{
    zkc::testsupport::LocalHTTPServer server;
    ASSERT_TRUE(server.running());
    ErrorPtr error;
    auto client = zkc::HTTPClient::create(zkc::String(server.url() + "/echo"), error);
    ASSERT_TRUE(client);

    auto root = qdw::testing::makeFolder("R", "");
    auto project = qdw::testing::makeProject("P", root);
    auto file = qdw::testing::makeFile("F", "a.tex");

    auto [move, e1] = Mutation::fileMoveMutation(file, qdw::testing::makeFolder("G", "g"), "b c.tex");
    auto [moveRequest, e2] = move->createRequest();
    ASSERT_TRUE(moveRequest);
    auto seen = send(client, moveRequest);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->method, "MOVE");
    EXPECT_EQ(seen->path, "/echo/files");
    EXPECT_EQ(seen->query, "pub_id=F&new_name=b+c.tex&new_parent_folder_pub_id=G");
    EXPECT_EQ(seen->body, "");

    auto [create, e3] = Mutation::folderCreateMutation(project, root, "chapters");
    auto [createRequest, e4] = create->createRequest();
    seen = send(client, createRequest);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->method, "POST");
    EXPECT_EQ(seen->path, "/echo/folders");
    EXPECT_EQ(seen->query, "");
    EXPECT_EQ(seen->body, "abs_path=chapters&project_pub_id=P");

    auto [remove, e5] = Mutation::fileDeleteMutation(file);
    seen = send(client, remove->createRequest().first);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->method, "DELETE");
    EXPECT_EQ(seen->query, "pub_id=F");
    client->finishPendingRequests([] {});
}

} // namespace
