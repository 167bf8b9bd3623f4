// The TLS connector against a peer that stops reading: what one end writes
// must never keep it from reading what the other end writes, and closing
// must end a write that waits on such a peer at once.
#include "CollabServerSupport.h"

#include <sys/socket.h>
#include <unistd.h>

using namespace qdc;
using namespace collabserver;

namespace {

class ConnectorStallServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (zktest::commandOutput("command -v openssl").empty() || zktest::commandOutput("command -v python3").empty())
            ZK_MISSING_ORACLE() << "openssl and python3 are needed";
        ASSERT_TRUE(certificate.made());
        peer = std::make_unique<zktest::ScriptServer>(
            "tests/collab/server/stalling_peer.py", std::vector<std::string>{certificate.certificate, certificate.key});
        ASSERT_TRUE(peer->running());
    }
    std::string ask(const std::string &line)
    {
        peer->command(line);
        return peer->readLine();
    }
    std::shared_ptr<Connector> connect()
    {
        auto [socket, error] = ConnectorProvider::establishConnection(zkc::String("127.0.0.1"), peer->port, 5);
        EXPECT_EQ(error, nullptr);
        if (error)
            return nullptr;
        auto connector = std::make_shared<SecureTransportConnector>(socket, kSSLClientSide, certificate.pem());
        EXPECT_TRUE(connector->clientHandShake());
        return connector;
    }
    static Message bigMessage(size_t codepoints)
    {
        Message message(EMessageType::UIMessage);
        std::string text(codepoints, 'y');
        message._text = zkc::String(text.c_str());
        message._status = 2;
        return message;
    }
    static bool waitFor(const std::function<bool()> &condition, double seconds)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    Certificate certificate;
    std::unique_ptr<zktest::ScriptServer> peer;
};

// Far more than the socket buffers of both ends hold together.
constexpr int kFrames = 96;
constexpr int kCodepoints = 64 * 1024; // 256 KiB of UTF-32 a frame

} // namespace

// Both ends write 24 MiB before either reads: the peer reads only once its
// own frames are out, so the client's listener must take them while the
// client's sender waits on the peer; then every frame arrives both ways.
TEST_F(ConnectorStallServerTest, BothEndsWritingAtOnceNeitherWaitsForTheOther)
{
    ASSERT_EQ(ask("flood " + std::to_string(kFrames) + " " + std::to_string(kCodepoints)), "ok");
    auto connector = connect();
    ASSERT_NE(connector, nullptr);
    std::atomic<int> heard{0};
    std::atomic<bool> listening{true};
    std::thread listener([&] {
        connector->listen([&](const Message &message) {
            if (message._messageType == EMessageType::UIMessage && message._text.length() == kCodepoints)
                heard.fetch_add(1);
        });
        listening = false;
    });
    std::atomic<int> sent{0};
    std::atomic<bool> sending{true};
    std::thread sender([&] {
        const Message message = bigMessage(kCodepoints);
        for (int i = 0; i < kFrames && connector->sendMessage(message); ++i)
            sent.fetch_add(1);
        sending = false;
    });
    bool allHeard = waitFor([&] { return heard.load() == kFrames; }, 60);
    bool allSent = waitFor([&] { return !sending.load(); }, 30);
    bool allReceived = waitFor([&] { return ask("received") == std::to_string(kFrames); }, 30);
    EXPECT_TRUE(allHeard) << "the client heard " << heard.load() << " of the peer's " << ask("written") << " frames";
    EXPECT_TRUE(allSent) << "the client's sender still waits after " << sent.load() << " frames";
    EXPECT_TRUE(allReceived) << "the peer read " << ask("received") << " frames";
    EXPECT_EQ(sent.load(), kFrames);
    // However it went, closing ends both threads; were they stuck, the peer
    // ends and frees them, so that the process does not hang.
    auto closed = std::async(std::launch::async, [&] { connector->close(); });
    bool ended = closed.wait_for(std::chrono::seconds(5)) == std::future_status::ready &&
                 waitFor([&] { return !listening.load() && !sending.load(); }, 10);
    EXPECT_TRUE(ended) << "close or a thread still waits";
    if (!ended)
        peer.reset();
    closed.wait();
    listener.join();
    sender.join();
}

// The peer stops reading and writing after the handshake; the client's
// sender fills the socket and waits. A close from another thread returns at
// once and ends the waiting write and the listener.
TEST_F(ConnectorStallServerTest, CloseEndsAWriteWaitingOnAPeerThatStoppedReading)
{
    ASSERT_EQ(ask("stall"), "ok");
    auto connector = connect();
    ASSERT_NE(connector, nullptr);
    std::atomic<bool> listening{true};
    std::thread listener([&] {
        connector->listen([](const Message &) {});
        listening = false;
    });
    std::atomic<int> sent{0};
    std::atomic<bool> sending{true};
    std::atomic<bool> lastFailed{false};
    std::thread sender([&] {
        const Message message = bigMessage(kCodepoints);
        for (int i = 0; i < kFrames; ++i) {
            if (!connector->sendMessage(message)) {
                lastFailed = true;
                break;
            }
            sent.fetch_add(1);
        }
        sending = false;
    });
    // The sender is stuck once the count stops moving.
    int before = -1;
    ASSERT_TRUE(waitFor(
        [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            int now = sent.load();
            bool still = now == before;
            before = now;
            return still;
        },
        30));
    ASSERT_TRUE(sending.load()) << "the peer took every frame: nothing to wait on";

    auto closed = std::async(std::launch::async, [&] { connector->close(); });
    bool returned = closed.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "close waits on the blocked write";
    bool ended = waitFor([&] { return !listening.load() && !sending.load(); }, 10);
    EXPECT_TRUE(ended) << "a thread still waits after close";
    EXPECT_FALSE(connector->isOpen());
    if (!returned || !ended)
        peer.reset();
    closed.wait();
    listener.join();
    sender.join();
    EXPECT_TRUE(lastFailed.load());
    EXPECT_FALSE(connector->sendMessage(bigMessage(4)));
    if (peer) {
        EXPECT_EQ(ask("release"), "ok");
    }
}

// Links may still be closing in threads of their own when the process exits
// (a listener drops the last hold on its connector after the session ended):
// exiting must not tear the TLS library down under them.
TEST(ConnectorExitTest, TheProcessExitsCleanlyWhileOtherThreadsOpenAndCloseLinks)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            for (int t = 0; t < 4; ++t)
                std::thread([] {
                    for (;;) {
                        int pair[2];
                        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
                            continue;
                        ::close(pair[1]);
                        SecureTransportConnector link(pair[0], kSSLClientSide, zkc::String());
                        link.close();
                    }
                }).detach();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
