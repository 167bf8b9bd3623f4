#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "../CloudTestSupport.h"
#include "support/ScriptServer.h"
#include "cloud/NotificationClient.h"

using namespace qdw;

namespace {

// What the client's observables said, in order.
class Events {
public:
    void attach(const std::shared_ptr<NotificationClient> &client)
    {
        tokens.push_back(client->accountObservable()->addObserverBlock([this] { add("user"); }));
        tokens.push_back(client->projectObservable()->addObserverBlock(
            [this](long long id) { add("project " + std::to_string(id)); }));
    }
    void add(const std::string &event)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
        changed.notify_all();
    }
    // Waits until `count` events have come, then a little more for extras.
    std::vector<std::string> wait(size_t count, double seconds = 10)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return events.size() >= count; });
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        lock.lock();
        auto result = events;
        events.clear();
        return result;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    std::vector<std::shared_ptr<zkc::Deferred>> tokens;
};

class NotificationClientServerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.running()); }
    void TearDown() override
    {
        if (client) {
            client->stop();
        }
    }

    void start(std::vector<long long> projects, double reconnectSeconds = 0.5)
    {
        NotificationClient::Server where{"127.0.0.1", server.port, reconnectSeconds};
        auto [made, error] = NotificationClient::create(7, std::move(projects), where);
        ASSERT_TRUE(made) << qdw::testing::message(error);
        client = made;
        events.attach(client);
    }

    // The lines the server has received, once it has `count` of them.
    std::vector<std::string> lines(size_t count)
    {
        std::vector<std::string> result;
        for (int attempt = 0; attempt < 100; ++attempt) {
            server.command("lines");
            result.clear();
            for (std::string line = server.readLine(); line != "end" && !line.empty(); line = server.readLine()) {
                result.push_back(line);
            }
            if (result.size() >= count) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return result;
    }

    zktest::ScriptServer server{"tests/servers/notify_server.py"};
    std::shared_ptr<NotificationClient> client;
    Events events;
};

TEST_F(NotificationClientServerTest, SubscribesAndTurnsLinesIntoEvents)
{
    qdw::testing::LogCapture log;
    start({1, 2, 3});
    EXPECT_EQ(lines(4), (std::vector<std::string>{"subscribe qdc.v1.user.7", "subscribe qdc.v1.project.1",
                                                  "subscribe qdc.v1.project.2", "subscribe qdc.v1.project.3"}));
    server.command("send notified qdc.v1.project.42\\n");
    EXPECT_EQ(events.wait(1), (std::vector<std::string>{"project 42"}));
    server.command("send notified qdc.v1.user.7\\nnotified qdc.v1.project.12abc\\n"); // two in one write
    EXPECT_EQ(events.wait(2), (std::vector<std::string>{"user", "project 12"}));
    server.command("send notified qdc.v1.pro"); // one line over two writes
    server.command("send ject.5\\r\\n\\r\\nnotified qdc.v1.project.6\\r\\n");
    EXPECT_EQ(events.wait(2), (std::vector<std::string>{"project 5", "project 6"}));
    server.command("send notified qdc.v1.project.0\\nnotified qdc.v1.project.-3\\nnotified qdc.v1.project.x\\n"
                   "notified qdc.v2.user.7\\nnotified \\n\\xff\\xfe garbage\\nnotified qdc.v1.project.9\\n");
    EXPECT_EQ(events.wait(1), (std::vector<std::string>{"project 9"}));
    EXPECT_TRUE(log.saw("(NotificationClient::flushMessageQueue) Error in project notification message: "
                        "NotificationClient::Message::{"));
    EXPECT_TRUE(log.saw("(NotificationClient::flushMessageQueue) Faied to parse message: "));
    EXPECT_TRUE(log.saw("Error reading message: Message does not have a notified prefix."));

    // A line that never ends is dropped; the next one still arrives.
    server.command("send " + std::string(70000, 'z'));
    server.command("send zz\\nnotified qdc.v1.project.11\\n");
    EXPECT_EQ(events.wait(1), (std::vector<std::string>{"project 11"}));
    EXPECT_TRUE(log.saw("Dropping a notification line longer than 65536 bytes."));

    ASSERT_EQ(client->updateProjects({3, 4}), nullptr);
    EXPECT_EQ(client->updateProjects({3, 4}), nullptr); // unchanged: nothing written
    auto received = lines(7);
    ASSERT_EQ(received.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(received.begin() + 4, received.end()),
              (std::vector<std::string>{"subscribe qdc.v1.project.4", "unsubscribe qdc.v1.project.1",
                                        "unsubscribe qdc.v1.project.2"}));
}

TEST_F(NotificationClientServerTest, ReconnectsResubscribesAndStops)
{
    start({5});
    ASSERT_EQ(lines(2).size(), 2u);
    server.command("close");
    // The account's observers hear once that notices may have been missed.
    EXPECT_EQ(events.wait(1), (std::vector<std::string>{"user"}));
    auto received = lines(4);
    EXPECT_EQ(received, (std::vector<std::string>{"subscribe qdc.v1.user.7", "subscribe qdc.v1.project.5",
                                                  "subscribe qdc.v1.user.7", "subscribe qdc.v1.project.5"}));

    // Refused attempts are tried again after the wait.
    server.command("refuse 2");
    server.command("close");
    EXPECT_EQ(lines(6).size(), 6u);
    server.command("connections");
    EXPECT_EQ(server.readLine(), "3");

    // Stop ends a long wait at once, without another connection.
    client->stop();
    client.reset();
    start({}, 60);
    ASSERT_EQ(lines(7).size(), 7u);
    server.command("close");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto stopped = std::chrono::steady_clock::now();
    client->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::milliseconds(500));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    server.command("connections");
    EXPECT_EQ(server.readLine(), "4");
}

TEST_F(NotificationClientServerTest, ClosingDuringUpdatesLeavesTheProcessAlive)
{
    start({1}, 30);
    ASSERT_EQ(lines(2).size(), 2u);
    server.command("close");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    for (long long i = 0; i < 50; ++i) {
        client->updateProjects({i, i + 1}); // writes to a closed line fail, never SIGPIPE
    }
    // With the line down the list is kept for the next connection.
    EXPECT_EQ(client->updateProjects({100}), nullptr);
}

TEST_F(NotificationClientServerTest, ProjectsGivenBeforeTheLineIsUpAreSubscribedWhenItIs)
{
    // The first connection is closed at once; the list changes before any
    // line is up, and again while the client waits to reconnect.
    server.command("refuse 1");
    server.command("connections"); // answered once the refusal is in place
    ASSERT_EQ(server.readLine(), "0");
    start({1}, 1.0);
    // The first line may still be closing as the list changes: a write to
    // it can fail, and the list is kept for the next line either way.
    client->updateProjects({2, 3});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(client->updateProjects({3, 4}), nullptr);
    EXPECT_EQ(lines(3), (std::vector<std::string>{"subscribe qdc.v1.user.7", "subscribe qdc.v1.project.3",
                                                  "subscribe qdc.v1.project.4"}));
}

// A connection that cannot be made is not tried again: the client logs
// the failure once and ends, though the server comes up later. (A line the
// server takes and closes at once has ended like any other: see above.)
TEST_F(NotificationClientServerTest, AFailedConnectionIsNotTriedAgain)
{
    qdw::testing::LogCapture log;
    server.command("down");
    ASSERT_EQ(server.readLine(), "ok");
    start({1}, 0.2);
    for (int i = 0; i < 100 && !log.saw("Failed to connect: Failed to connect to the notification server"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(log.saw("Failed to connect: Failed to connect to the notification server"));
    server.command("up");
    ASSERT_EQ(server.readLine(), "ok");
    // Well past several of the client's waits, nothing has connected.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    server.command("connections");
    EXPECT_EQ(server.readLine(), "0");
    EXPECT_TRUE(events.wait(0, 0).empty());
}

TEST(NotificationMessages, Parsing)
{
    struct Case {
        const char *line;
        const char *topic; // empty: refused
    };
    const Case cases[] = {{"notified qdc.v1.project.42", "qdc.v1.project.42"},
                          {"  notified qdc.v1.user.1 \t", "qdc.v1.user.1"},
                          {"notified ", ""},
                          {"notified", ""},
                          {"", ""},
                          {"Notified x", ""}};
    for (const auto &c : cases) {
        auto [message, error] = NotificationClient::Message::create(c.line);
        if (*c.topic) {
            ASSERT_TRUE(message) << c.line;
            EXPECT_EQ(message->topic.stdString(), c.topic);
        } else {
            EXPECT_EQ(qdw::testing::message(error), "Message does not have a notified prefix.") << c.line;
        }
    }
}

} // namespace
