#include "app/core/AppController.h"

#include "app/AppTestSupport.h"
#include "app/core/AppState.h"
#include "core/net/HTTPClient.h"
#include "support/ScriptServer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <optional>

namespace {

using zkc::HTTPClient;
using zkc::HTTPRequest;
using zkc::String;

TEST(AppControllerServerTest, TerminationFinishesARequestThatAServerHolds)
{
    zktest::ScriptServer server("tests/servers/hold_server.py");
    ASSERT_TRUE(server.running());
    std::shared_ptr<zkc::BaseError<>> error;
    auto client = HTTPClient::create(String(server.url() + "/"), error);
    ASSERT_TRUE(client) << (error ? error->message.stdString() : "");

    std::mutex mutex;
    std::condition_variable condition;
    std::optional<HTTPRequest::Response> response;
    int completions = 0;
    auto request = client->createRequest("pending", 0, 0, 0);
    request->addResponseHandler([&](HTTPRequest::Response answer) {
        std::lock_guard<std::mutex> lock(mutex);
        response = answer;
        condition.notify_all();
    });
    client->submitRequest(request);
    ASSERT_EQ(server.readLine(), "held /pending");

    // The process's queues stay alive for the other tests of the program;
    // every other step is the application's own.
    qd::TerminationSteps steps = qd::TerminationSteps::standard();
    steps.killQueues = [](std::function<void()> done) { done(); };
    auto controller = qd::AppController::createWithState(
        qd::AppState::createWithPath(String(qd::testing::ScratchFolder() / "appstate.json")), steps);
    auto complete = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        ++completions;
        condition.notify_all();
    };
    controller->prepareToTerminate(complete);
    controller->prepareToTerminate(complete);
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(condition.wait_for(lock, std::chrono::seconds(20),
                                       [&] { return completions > 0 && response.has_value(); }));
        // Cancelled, not answered: the server still holds it.
        ASSERT_TRUE(response->error);
        EXPECT_TRUE(response->error->message.hasPrefix("HTTP response failure: "));
    }
    server.command("release");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(completions, 1);
}

} // namespace
