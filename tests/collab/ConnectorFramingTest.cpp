#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "collab/net/Connector.h"
#include "core/base/Log.h"

using namespace qdc;

namespace {

// A connector over a plain socket: the framing of the base over raw bytes.
class PlainConnector : public Connector {
public:
    explicit PlainConnector(int socket) : socket(socket) {}
    ~PlainConnector() override
    {
        close();
        ::close(socket);
    }
    bool isOpen() override { return open.load(); }
    bool clientHandShake() override { return true; }
    bool performHandshakeStep() override { return true; }
    void invokeCallback(std::function<void()> callback) override { callback(); }
    ssize_t write(const void *bytes, size_t length) override
    {
        writes.fetch_add(1);
        return ::send(socket, bytes, length, MSG_NOSIGNAL);
    }
    ssize_t read(void *buffer, size_t capacity) override
    {
        ssize_t n = ::recv(socket, buffer, capacity, 0);
        return n;
    }
    void closeSocket() override
    {
        open = false;
        ::shutdown(socket, SHUT_RDWR);
    }
    std::atomic<int> writes{0};

private:
    int socket;
    std::atomic<bool> open{true};
};

std::vector<uint8_t> frameOf(const std::vector<uint8_t> &payload, uint64_t length)
{
    std::vector<uint8_t> out;
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<uint8_t>(length >> (8 * i)));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::vector<uint8_t> frameOf(const std::vector<uint8_t> &payload)
{
    return frameOf(payload, payload.size() + 8);
}

struct Listened {
    std::vector<std::string> descriptions;
    bool ended = false;
};

// Writes the pieces to the peer end, with a pause between them, and collects
// what listen delivers until it returns.
Listened listenTo(const std::vector<std::vector<uint8_t>> &pieces, bool closeAfter = true)
{
    int ends[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    auto connector = std::make_shared<PlainConnector>(ends[0]);
    Listened result;
    std::thread writer([&] {
        for (const auto &piece : pieces) {
            if (!piece.empty())
                (void)!::send(ends[1], piece.data(), piece.size(), MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (closeAfter)
            ::shutdown(ends[1], SHUT_WR);
    });
    connector->listen([&](const Message &m) { result.descriptions.push_back(m.description().stdString()); });
    result.ended = !connector->isOpen();
    writer.join();
    ::close(ends[1]);
    return result;
}

// Keeps the log's lines while it lives.
class LogLines : public zkc::ILogDestination {
public:
    void write(const zkc::LogMessage &message) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        text += message.text.stdString() + "\n";
    }
    void close() override {}
    void flush() override {}
    std::string all()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return text;
    }

private:
    std::mutex mutex;
    std::string text;
};

const std::vector<uint8_t> kHead = {3, 0, 0, 0};
const std::vector<uint8_t> kHandshake = {6, 0, 0, 0, 2, 1};

} // namespace

TEST(ConnectorFramingTest, FramesAreDeliveredWhenCompleteAndBadFramesClose)
{
    auto two = frameOf(kHead);
    auto second = frameOf(kHandshake);
    two.insert(two.end(), second.begin(), second.end());
    auto whole = frameOf(kHandshake);
    std::vector<uint8_t> longPayload = kHead;
    longPayload.insert(longPayload.end(), {9, 9, 9});
    auto truncatedThenGood = frameOf({6, 0, 0, 0, 2});
    auto good = frameOf(kHead);
    truncatedThenGood.insert(truncatedThenGood.end(), good.begin(), good.end());
    auto sevenThenGood = frameOf({}, 7);
    sevenThenGood.insert(sevenThenGood.end(), good.begin(), good.end());
    auto huge = frameOf(kHead, 1ull << 63);
    auto overCap = frameOf(kHead, Connector::kMaximumFrameLength + 1);
    // A frame announced longer than what arrives is never delivered.
    auto announcedLonger = frameOf(kHead, 100);

    struct Case {
        const char *name;
        std::vector<std::vector<uint8_t>> pieces;
        std::vector<std::string> delivered;
    } cases[] = {
        {"split over reads",
         {std::vector<uint8_t>(whole.begin(), whole.begin() + 3),
          std::vector<uint8_t>(whole.begin() + 3, whole.begin() + 9),
          std::vector<uint8_t>(whole.begin() + 9, whole.end())},
         {"ServerHandshake(\x02, \x01)"}},
        {"two in one read", {two}, {"GetDocumentHead", "ServerHandshake(\x02, \x01)"}},
        {"payload longer than the message", {frameOf(longPayload), good}, {"GetDocumentHead", "GetDocumentHead"}},
        {"truncated payload closes, later frames dropped", {truncatedThenGood}, {}},
        {"length below 8 closes", {sevenThenGood}, {}},
        {"length 2^63 closes", {huge}, {}},
        {"length over the cap closes", {overCap}, {}},
        {"peer closes mid-frame", {announcedLonger}, {}},
        {"unknown type is delivered empty", {frameOf({200, 0, 0, 0})}, {""}},
    };
    for (const auto &c : cases) {
        auto result = listenTo(c.pieces);
        EXPECT_EQ(result.descriptions, c.delivered) << c.name;
        EXPECT_TRUE(result.ended) << c.name;
    }
}

TEST(ConnectorFramingTest, SendWritesOneFrameAndRefusesOnceClosed)
{
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    auto connector = std::make_shared<PlainConnector>(ends[0]);
    ASSERT_TRUE(connector->sendMessage(Message(EMessageType::GetDocumentHead)));
    uint8_t buffer[64];
    ssize_t n = ::recv(ends[1], buffer, sizeof buffer, 0);
    ASSERT_EQ(n, 12);
    const std::vector<uint8_t> expected = {0x0C, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 12), expected);
    EXPECT_EQ(connector->writes.load(), 1);
    connector->close();
    EXPECT_FALSE(connector->sendMessage(Message(EMessageType::GetDocumentHead)));
    EXPECT_EQ(connector->writes.load(), 1);
    ::close(ends[1]);
}

TEST(ConnectorFramingTest, ClosingFromAnotherThreadEndsABlockedListen)
{
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    auto connector = std::make_shared<PlainConnector>(ends[0]);
    std::atomic<bool> returned{false};
    std::thread listener([&] {
        connector->listen([](const Message &) {});
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned.load());
    connector->close();
    listener.join();
    EXPECT_TRUE(returned.load());
    ::close(ends[1]);
}

// A write that fails without a failed system call (the link was cut by
// another thread meanwhile, or the TLS layer refused the data) is said to
// be that, never "Success"; a failed system call is named by its errno.
TEST(ConnectorFramingTest, AFailedWriteSaysWhatItMet)
{
    struct Case {
        const char *name;
        bool closes; // the write closes the connection (a cut during it)
        int error;   // the errno the write leaves
        const char *said;
    } cases[] = {
        {"closed by another thread", true, 0, "was not sent: the connection was closed"},
        {"peer gone", true, EPIPE, "was not sent: the connection was closed (Broken pipe)"},
        {"TLS layer refused", false, 0, "was not sent: the connection's security layer did not take it"},
        {"reset while open", false, ECONNRESET, "was not sent: Connection reset by peer"},
    };
    for (const auto &c : cases) {
        class FailingConnector : public PlainConnector {
        public:
            FailingConnector(int socket, bool closes, int error) : PlainConnector(socket), closes(closes), error(error)
            {}
            ssize_t write(const void *, size_t) override
            {
                if (closes)
                    closeSocket();
                errno = error;
                return -1;
            }
            bool closes;
            int error;
        };
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        auto connector = std::make_shared<FailingConnector>(ends[0], c.closes, c.error);
        auto lines = std::make_shared<LogLines>();
        zkc::LogCentre::sharedLogCentre()->addDestination(lines);
        const bool sent = connector->sendMessage(Message(EMessageType::GetDocumentHead));
        zkc::LogCentre::sharedLogCentre()->removeDestination(lines);
        const std::string said = lines->all();
        EXPECT_FALSE(sent) << c.name;
        EXPECT_FALSE(connector->isOpen()) << c.name;
        EXPECT_NE(said.find(c.said), std::string::npos) << c.name << ": " << said;
        EXPECT_EQ(said.find("Success"), std::string::npos) << c.name << ": " << said;
        ::close(ends[1]);
    }
}
