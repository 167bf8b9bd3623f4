#include "CollabServerSupport.h"
#include "core/base/Log.h"

#include <signal.h>

using namespace qdc;
using namespace collabserver;

namespace {

// A timer on the main queue that notes its ticks and the longest time
// between two of them, from start() until running is cleared (on the main
// queue).
struct MainQueueTicker : std::enable_shared_from_this<MainQueueTicker> {
    std::chrono::steady_clock::time_point last;
    double longest = 0;
    int ticks = 0;
    std::vector<std::chrono::steady_clock::time_point> times;
    bool running = true;

    void start(MainLoopThread &loop)
    {
        loop.run([self = shared_from_this()] {
            self->last = std::chrono::steady_clock::now();
            self->tick();
            self->longest = 0;
        });
    }

private:
    void tick()
    {
        auto now = std::chrono::steady_clock::now();
        longest = std::max(longest, std::chrono::duration<double>(now - last).count());
        last = now;
        ++ticks;
        times.push_back(now);
        if (running)
            zkc::Queue::mainQueue()->asyncAfter([self = shared_from_this()] { self->tick(); }, 0.005);
    }
};

class CollabSessionServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (zktest::commandOutput("command -v openssl").empty() || zktest::commandOutput("command -v python3").empty())
            ZK_MISSING_ORACLE() << "openssl and python3 are needed";
        ASSERT_TRUE(certificate.made());
        history = temporaryFolder("qdc-history");
        startServer();
    }
    void TearDown() override
    {
        for (auto &client : clients)
            client->close(loop);
        clients.clear();
        server.reset();
        std::filesystem::remove_all(history);
        for (const auto &root : roots)
            std::filesystem::remove_all(root);
    }
    void startServer()
    {
        server = std::make_unique<zktest::ScriptServer>(
            "tests/servers/collab_server.py",
            std::vector<std::string>{certificate.certificate, certificate.key, history});
        ASSERT_TRUE(server->running());
    }
    std::string ask(const std::string &line)
    {
        server->command(line);
        return server->readLine();
    }
    Client &addClient(uint32_t clientId, int64_t documentId = 5, std::string root = std::string())
    {
        if (root.empty()) {
            root = temporaryFolder("qdc-client");
            roots.push_back(root);
        }
        clients.push_back(std::make_unique<Client>(root, server->port, certificate.pem(), documentId, clientId));
        Client &client = *clients.back();
        EXPECT_EQ(client.open(loop), nullptr);
        return client;
    }
    void edit(Client &client, int64_t index, int64_t removed, const char *inserted)
    {
        loop.run([&] { client.edit(index, removed, zkc::String(inserted)); });
    }
    void send(Client &client)
    {
        loop.run([&] { client.controller->sendQueuedCommits(); });
    }
    // Every client at rest with the server's text.
    bool converged(int64_t documentId, const std::string &expected)
    {
        std::string text = serverText(*server, documentId);
        if (!expected.empty() && text != expected)
            return false;
        return loop.run([&] {
            for (auto &client : clients) {
                client->controller->sendQueuedCommits();
                if (!client->atRest() || client->text.stdString() != text)
                    return false;
            }
            return true;
        });
    }
    bool waitConverged(int64_t documentId, const std::string &expected, double seconds = 30)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        while (std::chrono::steady_clock::now() < end) {
            if (converged(documentId, expected))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    Certificate certificate;
    std::string history;
    std::vector<std::string> roots;
    std::unique_ptr<zktest::ScriptServer> server;
    MainLoopThread loop;
    std::vector<std::unique_ptr<Client>> clients;
};

} // namespace

namespace {

// What is logged while it is a destination of the log.
class PinLogLines : public zkc::ILogDestination {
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

} // namespace

TEST_F(CollabSessionServerTest, ThePinnedServerIsReachedAndAnyOtherIsRefusedBeforeData)
{
    auto [socket, error] = ConnectorProvider::establishConnection(zkc::String("127.0.0.1"), server->port, 5);
    ASSERT_EQ(error, nullptr);
    auto connector = std::make_shared<SecureTransportConnector>(socket, kSSLClientSide, certificate.pem());
    ASSERT_TRUE(connector->clientHandShake());
    Message hello(EMessageType::ClientHandshake);
    hello._protocolVersion = 2;
    hello._text = zkc::String("qdc/v1/9");
    hello._clientIdentifier = 4;
    ASSERT_TRUE(connector->sendMessage(hello));
    std::vector<std::string> seen;
    std::thread listener([&] {
        connector->listen([&](const Message &m) {
            seen.push_back(m.description().stdString());
            if (seen.size() == 3)
                connector->close();
        });
    });
    listener.join();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], "ServerHandshake(\x02, \x01)");
    EXPECT_EQ(seen[1].rfind("DocumentHead(", 0), 0u);
    EXPECT_EQ(seen[2], "StatusChange()");

    // Another certificate, even a well-formed one for the same name, is refused.
    Certificate other("other");
    ASSERT_TRUE(other.made());
    std::string before = ask("received");
    auto [socket2, error2] = ConnectorProvider::establishConnection(zkc::String("127.0.0.1"), server->port, 5);
    ASSERT_EQ(error2, nullptr);
    auto wrong = std::make_shared<SecureTransportConnector>(socket2, kSSLClientSide, other.pem());
    // The refusal is logged, named, with nothing of either certificate.
    auto lines = std::make_shared<PinLogLines>();
    zkc::LogCentre::sharedLogCentre()->addDestination(lines);
    EXPECT_FALSE(wrong->clientHandShake());
    zkc::LogCentre::sharedLogCentre()->removeDestination(lines);
    const std::string said = lines->all();
    EXPECT_NE(said.find("the server's certificate is not the pinned one"), std::string::npos) << said;
    EXPECT_EQ(said.find("BEGIN CERTIFICATE"), std::string::npos) << said;
    EXPECT_FALSE(wrong->sendMessage(hello));
    EXPECT_EQ(ask("clients"), "0");
    EXPECT_EQ(ask("received"), before);
    // No pinned certificate at all accepts nobody.
    auto [socket3, error3] = ConnectorProvider::establishConnection(zkc::String("127.0.0.1"), server->port, 5);
    ASSERT_EQ(error3, nullptr);
    EXPECT_FALSE(std::make_shared<SecureTransportConnector>(socket3, kSSLClientSide, zkc::String())->clientHandShake());
}

TEST_F(CollabSessionServerTest, ConnectionFailuresNameTheirCause)
{
    int port = 0;
    {
        // A port that was just free: nothing listens on it.
        zktest::ScriptServer probe("tests/servers/collab_server.py",
                                   {certificate.certificate, certificate.key, history});
        port = probe.port;
    }
    auto refused = ConnectorProvider::establishConnection(zkc::String("127.0.0.1"), port, 5);
    EXPECT_EQ(refused.first, -1);
    ASSERT_NE(refused.second, nullptr);
    EXPECT_EQ(refused.second->message.stdString(), "Failed to connect to the server at host 127.0.0.1 <111>");
    auto unknown = ConnectorProvider::establishConnection(zkc::String("no-such-host.invalid"), port, 5);
    ASSERT_NE(unknown.second, nullptr);
    EXPECT_EQ(unknown.second->message.stdString(),
              "ConnectorProvider::establishConnection: Could not get host by name");
}

TEST_F(CollabSessionServerTest, EditsReachTheServerAndTheOtherUser)
{
    Client &a = addClient(11);
    Client &b = addClient(12);
    ASSERT_TRUE(eventually(loop, [&] { return a.session() && a.session()->hasOtherUsers(); }));
    edit(a, 0, 0, "hello");
    edit(a, 5, 0, " w\U0001F600rld");
    ASSERT_TRUE(waitConverged(5, "hello w\U0001F600rld"));
    edit(b, 0, 1, "H");
    ASSERT_TRUE(waitConverged(5, "Hello w\U0001F600rld"));
    EXPECT_TRUE(a.sawEvent(EClientSessionEvent::QueueEmpty));
    EXPECT_TRUE(b.sawEvent(EClientSessionEvent::DocumentHeadReceived));
    EXPECT_EQ(ask("count 5"), "3");
    // A refused edit (wrong hash) changes nothing and the document returns to
    // the session's text, the refused text kept on disk.
    loop.run([&] {
        EXPECT_EQ(a.controller->commitLocalEdit(zkc::String(), 0, zkc::String("x"), 12345), 2);
        a.text = zkc::String("xHello w\U0001F600rld");
        a.controller->panicSession(a.text);
    });
    ASSERT_TRUE(waitConverged(5, std::string()));
    std::string kept = loop.run([&] { return a.controller->lastRecoveryPath().stdString(); });
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(readFile(kept), "xHello w\U0001F600rld");
}

TEST_F(CollabSessionServerTest, ARefusedHandshakeStopsTheSession)
{
    EXPECT_EQ(ask("refuse"), "ok");
    Client &a = addClient(31);
    ASSERT_TRUE(eventually(loop, [&] { return a.sawEvent(EClientSessionEvent::HandshakeRefused); }));
    EXPECT_TRUE(loop.run([&] { return !a.session()->connectionDesired && !a.session()->connectionState; }));
    // An unknown status is ignored: the session waits for a real answer.
    EXPECT_EQ(ask("status 7"), "ok");
    loop.run([&] { a.controller->currentSession()->setConnectionDesired(true); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(loop.run([&] { return !a.session()->handshakeDone && a.session()->connectionState != nullptr; }));
    EXPECT_EQ(ask("accept"), "ok");
    loop.run([&] { a.controller->currentSession()->reconnect(); });
    ASSERT_TRUE(eventually(loop, [&] { return a.session()->handshakeDone; }));
}

TEST_F(CollabSessionServerTest, ABrokenLinkIsReplacedAndEditsMadeMeanwhileArrive)
{
    Client &a = addClient(41);
    edit(a, 0, 0, "one");
    send(a);
    ASSERT_TRUE(waitConverged(5, "one"));
    EXPECT_EQ(ask("cutall"), "ok");
    ASSERT_TRUE(eventually(loop, [&] { return a.sawEvent(EClientSessionEvent::ConnectionLost); }));
    edit(a, 3, 0, " two");
    // Nobody calls reconnect: the session does, after a pause.
    ASSERT_TRUE(waitConverged(5, "one two"));
    EXPECT_GE(a.provider->attempts.load(), 2);
    // Links cut in the middle of a frame are replaced as well.
    EXPECT_EQ(ask("cut 30"), "ok");
    edit(a, 0, 0, ">");
    send(a);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(ask("normal"), "ok");
    ASSERT_TRUE(waitConverged(5, ">one two", 40));
}

TEST_F(CollabSessionServerTest, RepeatedAndReorderedEchoesApplyOnce)
{
    Client &a = addClient(51);
    Client &b = addClient(52);
    // The edits below are made on a: a sends them at once only when it knows
    // of the other user, so a's own news of b is waited for, not only b's of a.
    ASSERT_TRUE(eventually(loop, [&] {
        return a.session() && a.session()->hasOtherUsers() && b.session() && b.session()->hasOtherUsers();
    }));
    EXPECT_EQ(ask("duplicate"), "ok");
    edit(a, 0, 0, "ab");
    edit(a, 0, 0, "x");
    ASSERT_TRUE(waitConverged(5, "xab"));
    EXPECT_EQ(ask("reorder"), "ok");
    loop.run([&] {
        // Two edits sent in one message come back in reverse order.
        a.edit(3, 0, zkc::String("c"));
        a.edit(0, 1, zkc::String());
        a.controller->sendQueuedCommits();
    });
    ASSERT_TRUE(waitConverged(5, std::string()));
    EXPECT_EQ(b.text.stdString(), serverText(*server, 5));
    EXPECT_EQ(ask("normal"), "ok");
}

TEST_F(CollabSessionServerTest, ServerMessagesReachTheDocumentAndReconnectToMovesTheHost)
{
    Client &a = addClient(61);
    ASSERT_TRUE(eventually(loop, [&] { return a.session() && a.session()->handshakeDone; }));
    EXPECT_EQ(ask("uimessage 3 maintenance soon"), "ok");
    ASSERT_TRUE(eventually(loop, [&] {
        std::lock_guard<std::mutex> lock(a.eventsMutex);
        return !a.messages.empty();
    }));
    EXPECT_EQ(a.messages.front(), "3:maintenance soon");
    EXPECT_EQ(ask("reconnect other.example"), "ok");
    ASSERT_TRUE(eventually(loop, [&] {
        auto hosts = a.provider->askedHosts();
        return hosts.size() >= 2 && hosts.back() == "other.example" && a.session()->handshakeDone;
    }));
    EXPECT_EQ(a.provider->askedHosts().front(), qd::syncServerHost().stdString());
}

TEST_F(CollabSessionServerTest, UnacknowledgedEditsSurviveAClientAndAServerRestart)
{
    std::string root = temporaryFolder("qdc-client");
    roots.push_back(root);
    {
        Client &a = addClient(71, 8, root);
        edit(a, 0, 0, "kept");
        send(a);
        ASSERT_TRUE(waitConverged(8, "kept"));
        // The server goes; edits made meanwhile are stored locally only.
        server.reset();
        edit(a, 4, 0, " offline");
        send(a);
        EXPECT_TRUE(loop.run([&] { return a.session()->localQueue->size() == 1; }));
        a.close(loop);
        clients.clear();
    }
    startServer();
    EXPECT_EQ(serverText(*server, 8), "kept");
    Client &again = addClient(71, 8, root);
    ASSERT_TRUE(eventually(loop, [&] { return again.text.stdString() == "kept offline"; }));
    ASSERT_TRUE(waitConverged(8, "kept offline"));
}

// Typing that was never sent (the editor's pause had not come) leaves with
// the end of the process and with the end of the document's session: the
// pool's end of its live sessions waits for the server's acknowledgement,
// and a closed document's session sends before its link goes.
TEST_F(CollabSessionServerTest, TypingNotYetSentLeavesWhenTheProcessOrTheDocumentEnds)
{
    Client &a = addClient(72, 9);
    Client &b = addClient(73, 10);
    ASSERT_TRUE(eventually(
        loop, [&] { return a.session() && a.session()->handshakeDone && b.session() && b.session()->handshakeDone; }));
    edit(a, 0, 0, "typed ");
    edit(a, 6, 0, "then quit");
    edit(b, 0, 0, "closed at once");
    EXPECT_EQ(serverText(*server, 9), "");
    EXPECT_EQ(serverText(*server, 10), "");

    // The process ends: every live session of the pool sends, and the end
    // waits for the server to take it.
    std::promise<void> finished;
    auto ended = finished.get_future();
    a.pool->finishLiveSessions(3.0, [&finished] { finished.set_value(); });
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(serverText(*server, 9), "typed then quit");
    EXPECT_TRUE(loop.run([&] { return a.session()->localQueue->size() == 0; })) << "acknowledged before the end";

    // The document closes: its session's link goes only once it has sent.
    b.close(loop);
    clients.erase(clients.begin() + 1);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (serverText(*server, 10) != "closed at once" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(serverText(*server, 10), "closed at once");
}

// Offline, the end does not wait: what was typed is in the local storage
// (the document's unsynced commits), and the next session sends it.
TEST_F(CollabSessionServerTest, TypingOfAnOfflineEndIsStoredAndSentByTheNextSession)
{
    std::string root = temporaryFolder("qdc-client");
    roots.push_back(root);
    {
        Client &a = addClient(74, 11, root);
        ASSERT_TRUE(eventually(loop, [&] { return a.session() && a.session()->handshakeDone; }));
        server.reset();
        ASSERT_TRUE(eventually(loop, [&] { return !a.session()->handshakeDone; }));
        edit(a, 0, 0, "typed offline");
        std::promise<void> finished;
        auto ended = finished.get_future();
        const auto started = std::chrono::steady_clock::now();
        a.pool->finishLiveSessions(3.0, [&finished] { finished.set_value(); });
        ASSERT_EQ(ended.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500))
            << "nothing to wait for without a link";
        // What a later process finds in the storage.
        auto [container, error] = a.store->openContainer(11, zkc::String("key"));
        ASSERT_EQ(error, nullptr);
        auto firm = std::make_shared<CommitQueue>(nullptr, container->documentStorage());
        CommitQueue local(firm, container->localStorage());
        EXPECT_EQ(local.text().stdString(), "typed offline");
        a.close(loop);
        clients.clear();
    }
    startServer();
    Client &again = addClient(74, 11, root);
    ASSERT_TRUE(eventually(loop, [&] { return again.text.stdString() == "typed offline"; }));
    ASSERT_TRUE(waitConverged(11, "typed offline"));
}

// Typed edits reach the local storage on disk within a fraction of a second,
// batched, with no send and no pause in the typing: a process killed then
// loses nothing.
TEST_F(CollabSessionServerTest, TypingReachesTheStorageOnDiskWithinAFractionOfASecond)
{
    Client &a = addClient(75, 13);
    ASSERT_TRUE(eventually(loop, [&] { return a.session() && a.session()->handshakeDone; }));
    std::string typed;
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 40; ++i) {
        const char letter[2] = {static_cast<char>('a' + i % 26), 0};
        edit(a, static_cast<int64_t>(typed.size()), 0, letter);
        typed += letter;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    auto stored = [&] {
        auto [container, error] = a.store->openContainer(13, zkc::String("key"));
        if (error)
            return std::string();
        auto firm = std::make_shared<CommitQueue>(nullptr, container->documentStorage());
        CommitQueue local(firm, container->localStorage());
        return local.text().stdString();
    };
    // While typing went on (0.8 s), earlier edits were stored already.
    EXPECT_FALSE(stored().empty());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (stored() != typed && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(stored(), typed);
    // Batched: far fewer commit files than edits.
    size_t files = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(a.root))
        files += entry.path().filename().string().rfind("commit-", 0) == 0;
    EXPECT_LT(files, 40u);
    EXPECT_EQ(serverText(*server, 13), "") << "stored, not sent: the editor's pause sends";
}

// The first edit after a pause is on disk when the edit returns, before the
// event loop turns again to show it: a kill at once loses nothing. Those
// typed right after it wait for one write together.
TEST_F(CollabSessionServerTest, AnEditAfterAPauseIsOnDiskBeforeItCanBeShown)
{
    Client &a = addClient(76, 14);
    ASSERT_TRUE(eventually(loop, [&] { return a.session() && a.session()->handshakeDone; }));
    auto stored = [&](const std::string &root) {
        DocumentStore store;
        if (store.init(zkc::String(root.c_str()), 1))
            return std::string();
        auto [container, error] = store.openContainer(14, zkc::String("key"));
        if (error)
            return std::string();
        auto firm = std::make_shared<CommitQueue>(nullptr, container->documentStorage());
        CommitQueue local(firm, container->localStorage());
        return local.text().stdString();
    };
    // The disk as a kill right after the edit would leave it: copied on the
    // main queue, in the same turn as the edit.
    const std::string killed = a.root + "-killed";
    loop.run([&] {
        a.edit(0, 0, zkc::String("x"));
        std::filesystem::copy(a.root, killed, std::filesystem::copy_options::recursive);
    });
    EXPECT_EQ(stored(killed), "x") << "the first edit after a pause was not on disk before the loop turned";
    std::filesystem::remove_all(killed);
}

TEST_F(CollabSessionServerTest, ThreeUsersEditingAtOnceConverge)
{
    for (uint32_t seed : {1u, 2u, 3u}) {
        const int64_t document = 100 + seed;
        for (uint32_t k = 0; k < 3; ++k)
            addClient(1000 * seed + k, document);
        ASSERT_TRUE(eventually(loop, [&] {
            for (auto &c : clients)
                if (!c->session() || !c->session()->handshakeDone)
                    return false;
            return true;
        }));
        std::mt19937 random(seed);
        for (int round = 0; round < 60; ++round) {
            loop.run([&] {
                for (auto &c : clients)
                    c->randomEdit(random);
            });
            if (round % 20 == 10)
                ask("cutall");
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 15));
        }
        ASSERT_TRUE(waitConverged(document, std::string(), 60)) << "seed " << seed;
        std::string text = serverText(*server, document);
        // The hash of the server's text as python computes it is the clients'.
        server->command("head " + std::to_string(document));
        std::string head = server->readLine();
        uint32_t hash = zkc::String(text.c_str()).hash();
        EXPECT_EQ(head.substr(head.find(' ') + 1, head.rfind(' ') - head.find(' ') - 1), std::to_string(hash));
        for (auto &c : clients)
            c->close(loop);
        clients.clear();
    }
}

TEST_F(CollabSessionServerTest, FramesBuiltByTheServerAreDeliveredOrCloseTheLink)
{
    struct Case {
        const char *name;
        std::vector<std::string> delivered;
        bool closes;
    } cases[] = {
        {"split", {"UIMessage(\x01, split)"}, false},
        {"double", {"UIMessage(\x01, first)", "UIMessage(\x01, second)"}, false},
        {"long", {"UIMessage(\x01, long)"}, false},
        {"seven", {}, true},
        {"huge", {}, true},
        {"truncated", {}, true},
    };
    for (const auto &c : cases) {
        // The server has seen the last case's link end: its news of that
        // (a StatusChange) cannot come after this link's first messages.
        for (int i = 0; i < 200 && ask("clients") != "0"; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(ask("clients"), "0") << c.name;
        auto [socket, error] = ConnectorProvider::establishConnection(zkc::String("127.0.0.1"), server->port, 5);
        ASSERT_EQ(error, nullptr);
        auto connector = std::make_shared<SecureTransportConnector>(socket, kSSLClientSide, certificate.pem());
        ASSERT_TRUE(connector->clientHandShake());
        Message hello(EMessageType::ClientHandshake);
        hello._protocolVersion = 2;
        hello._text = zkc::String("qdc/v1/3");
        ASSERT_TRUE(connector->sendMessage(hello));
        std::mutex mutex;
        std::vector<std::string> seen;
        std::atomic<bool> ended{false};
        std::thread listener([&] {
            connector->listen([&](const Message &m) {
                std::lock_guard<std::mutex> lock(mutex);
                seen.push_back(m.description().stdString());
            });
            ended = true;
        });
        auto count = [&] {
            std::lock_guard<std::mutex> lock(mutex);
            return seen.size();
        };
        // The handshake answer, the head and the users come first.
        for (int i = 0; i < 200 && count() < 3; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (count() != 3u) {
            connector->close();
            listener.join();
            FAIL() << c.name << ": " << count() << " messages before the frame, not 3";
        }
        EXPECT_EQ(ask(std::string("wire ") + c.name), "ok");
        for (int i = 0; i < 200 && count() < 3 + c.delivered.size() && !ended.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(ended.load(), c.closes) << c.name;
        connector->close();
        listener.join();
        std::vector<std::string> after(seen.begin() + 3, seen.end());
        EXPECT_EQ(after, c.delivered) << c.name;
    }
}

TEST_F(CollabSessionServerTest, AServerThatNeverSpeaksTLSFailsTheHandshakeInTime)
{
    zktest::ScriptServer silent("tests/servers/silent_server.py");
    ASSERT_TRUE(silent.running());
    auto [socket, error] = ConnectorProvider::establishConnection(zkc::String("127.0.0.1"), silent.port, 5);
    ASSERT_EQ(error, nullptr);
    auto connector = std::make_shared<SecureTransportConnector>(socket, kSSLClientSide, certificate.pem());
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(connector->clientHandShake());
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, SecureTransportConnector::kHandshakeSeconds - 1);
    EXPECT_LT(seconds, SecureTransportConnector::kHandshakeSeconds + 5);
}

TEST_F(CollabSessionServerTest, AControllerDroppedWithItsSessionGivesItBack)
{
    Client &a = addClient(81, 12);
    ASSERT_TRUE(eventually(loop, [&] { return a.session() && a.session()->handshakeDone; }));
    EXPECT_TRUE(a.pool->isActive(12));
    loop.run([&] { a.controller.reset(); });
    EXPECT_FALSE(a.pool->isActive(12));
    // The document opens again at once, and the dropped session's link goes.
    ASSERT_EQ(a.open(loop), nullptr);
    ASSERT_TRUE(eventually(loop, [&] { return a.session() && a.session()->handshakeDone; }));
    EXPECT_TRUE(eventually(loop, [&] { return ask("clients") == "1"; }));
}

namespace {

// Holds a merge until the test answers it, as a user who sits at the merge
// sheet for a while.
class HeldMerger : public qdc::DocumentMerger {
public:
    void presentMerge(std::shared_ptr<Merge> merge) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        held = std::move(merge);
    }
    std::shared_ptr<Merge> current()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return held;
    }

private:
    std::mutex mutex;
    std::shared_ptr<Merge> held;
};

} // namespace

// The server refuses a user's commits when others' came first (Conflict), or
// lets the user's history go (Panic). The user is asked to merge only where
// both sides changed one place of the text they last shared; changes made
// apart are joined without asking, each side's once, its deletions kept.
// Each case: this user (a) edits with its link down while the other user
// (b) may edit on the server; then a's link comes back.
TEST_F(CollabSessionServerTest, OnlyChangesOfOnePlaceOnBothSidesAskForAMerge)
{
    struct Edit {
        int64_t at;
        int64_t removed;
        const char *inserted;
    };
    struct Case {
        const char *name;
        // "conflict" or "panic": armed for a's commits; empty for none.
        const char *armed;
        // b's edit (none when `at` is negative), then a's.
        Edit theirs;
        Edit ours;
        bool asked;
        // The text all end with; for a merge, answered with both sides'
        // changes, the joined text.
        const char *settled;
    };
    const std::string base = "one two three\n";
    const Case cases[] = {
        {"a conflict over a's edit alone", "conflict", {-1, 0, ""}, {4, 0, "new "}, false, "one new two three\n"},
        {"a panic over a's deletion alone", "panic", {-1, 0, ""}, {4, 4, ""}, false, "one three\n"},
        {"edits apart", "", {8, 5, ""}, {3, 0, "!"}, false, "one! two \n"},
        {"edits apart after a panic", "panic", {0, 0, "zero "}, {13, 0, "."}, false, "zero one two three.\n"},
        {"one word changed on both sides", "", {4, 3, "2"}, {4, 3, "TWO"}, true, nullptr},
        {"insertions at one place", "", {8, 0, "b"}, {8, 0, "a"}, true, nullptr},
        {"a deletion across the other's insertion", "", {6, 0, "o"}, {4, 4, ""}, true, nullptr},
    };
    int64_t document = 60;
    uint32_t client = 300;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ++document;
        Client &a = addClient(++client, document);
        Client &b = addClient(++client, document);
        auto held = std::make_shared<HeldMerger>();
        loop.run([&] { a.controller->setDocumentMerger(held); });
        ASSERT_TRUE(eventually(loop, [&] { return a.session() && a.session()->hasOtherUsers(); }));
        edit(a, 0, 0, base.c_str());
        // Both users at rest with `expected`, the server's text.
        auto both = [&](const std::string &expected) {
            for (int i = 0; i < 600; ++i) {
                if (serverText(*server, document) == expected && loop.run([&] {
                        for (Client *user : {&a, &b}) {
                            user->controller->sendQueuedCommits();
                            if (!user->atRest() || user->text.stdString() != expected)
                                return false;
                        }
                        return true;
                    }))
                    return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            return false;
        };
        ASSERT_TRUE(both(base));
        loop.run([&] { a.controller->currentSession()->setConnectionDesired(false); });
        ASSERT_TRUE(eventually(loop, [&] { return !a.session()->connectionState && !a.session()->isConnecting(); }));
        if (c.theirs.at >= 0) {
            edit(b, c.theirs.at, c.theirs.removed, c.theirs.inserted);
            send(b);
            ASSERT_TRUE(eventually(loop, [&] { return b.atRest(); }));
        }
        const std::string theirsText = serverText(*server, document);
        edit(a, c.ours.at, c.ours.removed, c.ours.inserted);
        const std::string oursText = loop.run([&] { return a.text.stdString(); });
        if (*c.armed) {
            EXPECT_EQ(ask(c.armed), "ok");
        }
        loop.run([&] { a.controller->currentSession()->setConnectionDesired(true); });
        std::string settled = c.settled ? c.settled : "";
        if (c.asked) {
            ASSERT_TRUE(eventually(
                loop, [&] { return held->current() != nullptr; }, 30));
            auto merge = held->current();
            EXPECT_EQ(merge->baseText.value_or(zkc::String("(not known)")).stdString(), base);
            EXPECT_EQ(merge->oursText.stdString(), oursText);
            EXPECT_EQ(merge->theirsText.stdString(), theirsText);
            const zkc::String joined = ThreeWayMerge::merge(merge->baseText, merge->oursText, merge->theirsText);
            settled = joined.stdString();
            loop.run([&] { merge->completion(true, joined); });
        }
        EXPECT_TRUE(both(settled)) << "server: " << serverText(*server, document)
                                   << "\na: " << loop.run([&] { return a.text.stdString(); });
        if (!c.asked) {
            EXPECT_EQ(held->current(), nullptr);
        }
        EXPECT_EQ(b.merger->presented.load(), 0);
    }
}

TEST_F(CollabSessionServerTest, EditsTypedWhileAMergeIsShownAreKept)
{
    Client &a = addClient(91, 20);
    Client &b = addClient(92, 20);
    ASSERT_TRUE(eventually(loop, [&] { return a.session() && a.session()->hasOtherUsers(); }));
    edit(a, 0, 0, "base\n");
    send(a);
    ASSERT_TRUE(waitConverged(20, "base\n"));
    auto held = std::make_shared<HeldMerger>();
    loop.run([&] { a.controller->setDocumentMerger(held); });
    // Both users type at one place, one of them with the link down.
    loop.run([&] { a.controller->currentSession()->setConnectionDesired(false); });
    ASSERT_TRUE(eventually(loop, [&] { return !a.session()->connectionState && !a.session()->isConnecting(); }));
    edit(b, 5, 0, "b");
    send(b);
    ASSERT_TRUE(eventually(loop, [&] { return b.atRest(); }));
    edit(a, 5, 0, "ours");
    loop.run([&] { a.controller->currentSession()->setConnectionDesired(true); });
    ASSERT_TRUE(eventually(loop, [&] { return held->current() != nullptr; }));
    auto merge = held->current();
    EXPECT_EQ(merge->oursText.stdString(), "base\nours");
    EXPECT_EQ(merge->theirsText.stdString(), "base\nb");
    // The user goes on typing while the merge is shown: each edit is accepted.
    for (auto [index, removed, inserted] :
         {std::tuple<int64_t, int64_t, const char *>{0, 0, "Q"}, {10, 0, "R"}, {3, 0, "S"}, {7, 1, ""}}) {
        int answer = loop.run([&, index = index, removed = removed, inserted = inserted] {
            zkc::String replaced = a.text.substringWithRange(zkc::Range(index, static_cast<uint64_t>(removed)));
            a.text.replaceCodepointsInRange(static_cast<unsigned long long>(index),
                                            static_cast<unsigned long long>(removed), zkc::String(inserted));
            return a.controller->commitLocalEdit(replaced, index, zkc::String(inserted), a.text.hash());
        });
        EXPECT_EQ(answer, 1) << inserted;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(loop.run([&] { return a.text.stdString(); }), "QbaSse\nursR");
    // The merge is answered late with both texts kept: what was typed
    // meanwhile is in the final text, on top of the merged one.
    loop.run([&] { merge->completion(true, zkc::String("base\nours")); });
    ASSERT_TRUE(waitConverged(20, "QbaSse\nursR"));
}

// A merge answered is committed off the main queue; until the session
// holds it the link is not at rest, and a document closed meanwhile (a
// quit) hands the answer to its session first, which sends it.
TEST_F(CollabSessionServerTest, AMergeAnswerStillBeingCommittedWhenTheDocumentClosesReachesTheServer)
{
    Client &a = addClient(95, 22);
    Client &b = addClient(96, 22);
    ASSERT_TRUE(eventually(loop, [&] { return a.session() && a.session()->hasOtherUsers(); }));
    edit(a, 0, 0, "base\n");
    send(a);
    ASSERT_TRUE(waitConverged(22, "base\n"));
    auto held = std::make_shared<HeldMerger>();
    loop.run([&] { a.controller->setDocumentMerger(held); });
    loop.run([&] { a.controller->currentSession()->setConnectionDesired(false); });
    ASSERT_TRUE(eventually(loop, [&] { return !a.session()->connectionState && !a.session()->isConnecting(); }));
    edit(b, 5, 0, "b");
    send(b);
    ASSERT_TRUE(eventually(loop, [&] { return b.atRest(); }));
    edit(a, 5, 0, "ours");
    loop.run([&] { a.controller->currentSession()->setConnectionDesired(true); });
    ASSERT_TRUE(eventually(loop, [&] { return held->current() != nullptr; }));
    auto merge = held->current();
    ASSERT_EQ(merge->oursText.stdString(), "base\nours");
    ASSERT_EQ(merge->theirsText.stdString(), "base\nb");
    // Answered, and in the same turn of the main queue the document goes.
    const bool committing = loop.run([&] {
        merge->completion(true, zkc::String("base\nours+b"));
        const bool underway = a.controller->isCommittingMerge() && !a.atRest();
        a.controller->surrenderSession();
        return underway;
    });
    EXPECT_TRUE(committing) << "the answer's commit was not under way";
    loop.run([&] { a.controller.reset(); });
    clients.erase(clients.begin());
    EXPECT_TRUE(waitConverged(22, "base\nours+b")) << "server: " << serverText(*server, 22);
}

// A panic lets the firm history go, and the merge after it answers on the
// text both sides last agreed on: joining both sides' changes keeps this
// user's deletion deleted (a plain diff of the two texts would bring it back)
// and the other user's insertions, the one made at the same place and the
// one made while the merge was shown, once.
TEST_F(CollabSessionServerTest, JoiningBothSidesKeepsADeletionAndEachInsertionOnce)
{
    Client &a = addClient(101, 30);
    Client &b = addClient(102, 30);
    ASSERT_TRUE(eventually(loop, [&] { return a.session() && a.session()->hasOtherUsers(); }));
    edit(a, 0, 0, "one two three\n");
    ASSERT_TRUE(waitConverged(30, "one two three\n"));
    auto held = std::make_shared<HeldMerger>();
    loop.run([&] { a.controller->setDocumentMerger(held); });
    // The other user types inside the word this user deletes, with this
    // user's link down.
    loop.run([&] { a.controller->currentSession()->setConnectionDesired(false); });
    ASSERT_TRUE(eventually(loop, [&] { return !a.session()->connectionState && !a.session()->isConnecting(); }));
    edit(b, 6, 0, "X");
    send(b);
    ASSERT_TRUE(eventually(loop, [&] { return b.atRest(); }));
    EXPECT_EQ(ask("panic"), "ok");
    edit(a, 4, 4, "");
    loop.run([&] { a.controller->currentSession()->setConnectionDesired(true); });
    ASSERT_TRUE(eventually(loop, [&] { return held->current() != nullptr; }));
    auto first = held->current();
    EXPECT_EQ(first->baseText.value_or(zkc::String("(not known)")).stdString(), "one two three\n");
    EXPECT_EQ(first->oursText.stdString(), "one three\n");
    EXPECT_EQ(first->theirsText.stdString(), "one twXo three\n");
    // The other user types while the merge is shown.
    edit(b, 0, 0, "zero ");
    for (int i = 0; i < 200 && serverText(*server, 30) != "zero one twXo three\n"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(serverText(*server, 30), "zero one twXo three\n");
    // Both sides' changes there: "two" gone, "X" kept.
    const zkc::String joined = ThreeWayMerge::merge(first->baseText, first->oursText, first->theirsText);
    const std::string joinedText = joined.stdString();
    EXPECT_EQ(joinedText.find("two"), std::string::npos) << joinedText;
    EXPECT_EQ(std::count(joinedText.begin(), joinedText.end(), 'X'), 1) << joinedText;
    loop.run([&] { first->completion(true, joined); });
    // The answer was made on an older server text: the server refuses it.
    // Its changes and the insertion made meanwhile are apart, so they are
    // joined without asking again, on the firm text the refused commits
    // continue (an older base would undo the deletion or repeat "X").
    ASSERT_TRUE(waitConverged(30, "zero " + joined.stdString()));
    EXPECT_EQ(held->current(), first);
    // An answer to the merge that is no longer shown changes nothing.
    loop.run([&] { first->completion(true, zkc::String("stale answer")); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(waitConverged(30, "zero " + joined.stdString()));
}

// While a merge is shown, this user goes on typing and the other user edits
// the server's text: answering every merge shown with both versions keeps
// each side's insertions once and each side's deletions deleted.
TEST_F(CollabSessionServerTest, EditsOnBothSidesWhileAMergeIsShownAreEachKeptOnce)
{
    Client &a = addClient(121, 32);
    Client &b = addClient(122, 32);
    ASSERT_TRUE(eventually(loop, [&] { return a.session() && a.session()->hasOtherUsers(); }));
    edit(a, 0, 0, "one two three\n");
    ASSERT_TRUE(waitConverged(32, "one two three\n"));
    auto held = std::make_shared<HeldMerger>();
    loop.run([&] { a.controller->setDocumentMerger(held); });
    loop.run([&] { a.controller->currentSession()->setConnectionDesired(false); });
    ASSERT_TRUE(eventually(loop, [&] { return !a.session()->connectionState && !a.session()->isConnecting(); }));
    edit(b, 6, 0, "X");
    send(b);
    ASSERT_TRUE(eventually(loop, [&] { return b.atRest(); }));
    EXPECT_EQ(ask("panic"), "ok");
    edit(a, 4, 4, "");
    loop.run([&] { a.controller->currentSession()->setConnectionDesired(true); });
    ASSERT_TRUE(eventually(loop, [&] { return held->current() != nullptr; }));
    auto shown = held->current();
    ASSERT_EQ(shown->oursText.stdString(), "one three\n");
    ASSERT_EQ(shown->theirsText.stdString(), "one twXo three\n");
    // The other user adds a word and removes one; this user types in two
    // places meanwhile.
    edit(b, 0, 0, "zero ");
    edit(b, 13, 6, "");
    ASSERT_TRUE(eventually(
        loop, [&] { return b.atRest(); }, 30));
    ASSERT_EQ(serverText(*server, 32), "zero one twXo\n");
    edit(a, 3, 0, "!");
    edit(a, 10, 0, ">");
    ASSERT_EQ(loop.run([&] { return a.text.stdString(); }), "one! three>\n");
    const zkc::String joined = ThreeWayMerge::merge(shown->baseText, shown->oursText, shown->theirsText);
    loop.run([&] { shown->completion(true, joined); });
    // Further merges (if the server asks again) are answered with both sides.
    for (int i = 0; i < 100; ++i) {
        if (converged(32, std::string()))
            break;
        auto again = held->current();
        if (again != shown && again)
            loop.run([&] {
                again->completion(true, ThreeWayMerge::merge(again->baseText, again->oursText, again->theirsText));
            });
        shown = again;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(waitConverged(32, std::string()));
    // "two" was removed by this user, "three" by the other: both stay removed;
    // every insertion is there once.
    const std::string final = serverText(*server, 32);
    EXPECT_EQ(final.find("tw"), std::string::npos) << final;
    EXPECT_EQ(final.find("th"), std::string::npos) << final;
    EXPECT_EQ(final.rfind("zero one!", 0), 0u) << final;
    for (const char *inserted : {"zero", "!", ">", "X"}) {
        const size_t at = final.find(inserted);
        EXPECT_NE(at, std::string::npos) << inserted << " in " << final;
        EXPECT_EQ(final.find(inserted, at + 1), std::string::npos) << inserted << " in " << final;
    }
}

// Two long texts diverged offline, each user rewriting passages of their
// own: the merge's diffs (seconds of work) run off the main queue, which
// keeps turning meanwhile, and the merged text holds every character either
// user wrote once.
TEST_F(CollabSessionServerTest, AMergeOfTwoLongTextsLeavesTheMainQueueTurning)
{
    Client &a = addClient(111, 31);
    Client &b = addClient(112, 31);
    auto joining = std::make_shared<JoinChangesMerger>();
    loop.run([&] { a.controller->setDocumentMerger(joining); });
    ASSERT_TRUE(eventually(loop, [&] { return a.session() && a.session()->hasOtherUsers(); }));
    std::mt19937 random(1108);
    std::u32string base;
    while (base.size() < 60000) {
        for (int n = static_cast<int>(random() % 8) + 1; n > 0; --n)
            base.push_back(U'a' + static_cast<char32_t>(random() % 26));
        base.push_back(random() % 9 == 0 ? U'\n' : U' ');
    }
    // Each side rewrites four passages of 1,500 characters in letters of its
    // own: few commits, but long diffs (every rewritten character is an edit).
    // The passages of the two sides overlap, so that the user is asked.
    std::vector<size_t> passages;
    for (int passage = 0; passage < 4; ++passage)
        passages.push_back(random() % (base.size() - 2500));
    auto diverge = [&](char32_t first, int letters, size_t shift) {
        std::u32string text = base;
        for (size_t passage : passages) {
            const size_t at = passage + shift;
            for (size_t k = 0; k < 1500; ++k)
                text[at + k] = first + static_cast<char32_t>(random() % static_cast<unsigned>(letters));
        }
        return zkc::String::fromCodepoints(text);
    };
    const zkc::String baseText = zkc::String::fromCodepoints(base);
    const zkc::String ours = diverge(U'A', 26, 0);
    const zkc::String theirs = diverge(U'0', 10, 700);
    loop.run([&] { a.edit(0, 0, baseText); });
    ASSERT_TRUE(waitConverged(31, baseText.stdString(), 60));
    loop.run([&] { a.controller->currentSession()->setConnectionDesired(false); });
    ASSERT_TRUE(eventually(loop, [&] { return !a.session()->connectionState; }));
    loop.run([&] { a.edit(0, static_cast<int64_t>(base.size()), ours); });
    loop.run([&] { b.edit(0, static_cast<int64_t>(base.size()), theirs); });
    send(b);
    for (int i = 0; i < 400 && serverText(*server, 31) != theirs.stdString(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(serverText(*server, 31), theirs.stdString());

    auto ticker = std::make_shared<MainQueueTicker>();
    ticker->start(loop);
    const auto started = std::chrono::steady_clock::now();
    loop.run([&] { a.controller->currentSession()->setConnectionDesired(true); });
    ASSERT_TRUE(eventually(
        loop, [&] { return joining->presented.load() >= 1; }, 60));
    const zkc::String expected = ThreeWayMerge::merge(baseText, ours, theirs);
    ASSERT_TRUE(waitConverged(31, expected.stdString(), 120));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    auto [longest, ticks, firstAfterAnswer] = loop.run([&] {
        ticker->running = false;
        double first = -1;
        for (auto time : ticker->times)
            if (time > *joining->answered) {
                first = std::chrono::duration<double>(time - *joining->answered).count();
                break;
            }
        return std::make_tuple(ticker->longest, ticker->ticks, first);
    });
    // Every letter either side wrote is there once.
    const std::string merged = serverText(*server, 31);
    auto countOf = [](const std::string &text, bool (*kind)(char)) {
        return std::count_if(text.begin(), text.end(), kind);
    };
    bool (*upper)(char) = [](char c) { return c >= 'A' && c <= 'Z'; };
    bool (*digit)(char) = [](char c) { return c >= '0' && c <= '9'; };
    EXPECT_EQ(countOf(merged, upper), countOf(ours.stdString(), upper));
    EXPECT_EQ(countOf(merged, digit), countOf(theirs.stdString(), digit));
    EXPECT_GT(countOf(merged, upper), 4000);
    EXPECT_GT(countOf(merged, digit), 4000);
    EXPECT_GT(ticks, 10);
    // Once the answer is handed over, the diffs that turn it into commits
    // (a second or more of work here) run on a thread of their own: the main
    // queue ticks again at once (a loaded machine may hold it a tenth of a
    // second now and then).
    EXPECT_GE(firstAfterAnswer, 0) << "no tick after the answer";
    EXPECT_LT(firstAfterAnswer, 0.3) << "the main queue stood still " << firstAfterAnswer << " s after the answer";
    std::cout << "merge of two 60,000-character texts: " << took << " s, first tick " << firstAfterAnswer
              << " s after the answer, longest main-queue pause " << longest << " s\n";
}

TEST_F(CollabSessionServerTest, AServerThatNeverSpeaksTLSNeverStallsTheMainQueue)
{
    zktest::ScriptServer silent("tests/servers/silent_server.py");
    ASSERT_TRUE(silent.running());
    std::string root = temporaryFolder("qdc-client");
    roots.push_back(root);
    clients.push_back(std::make_unique<Client>(root, silent.port, certificate.pem(), 21, 92));
    Client &a = *clients.back();
    auto ticker = std::make_shared<MainQueueTicker>();
    ASSERT_EQ(a.open(loop), nullptr);
    ticker->start(loop);
    // The session tries the silent server: the handshake waits for an answer
    // that never comes, and the main queue goes on meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    auto [longest, connecting, connected] = loop.run([&] {
        ticker->running = false;
        return std::make_tuple(ticker->longest, a.session()->isConnecting(), a.session()->connectionState != nullptr);
    });
    EXPECT_TRUE(connecting);
    EXPECT_FALSE(connected);
    EXPECT_GE(a.provider->attempts.load(), 1);
    // A handshake waiting on the main queue would hold it for the whole wait
    // above; a loaded machine that leaves the process off its cores now and
    // then holds it for a tenth of a second at most.
    EXPECT_LT(longest, 0.5) << "the main queue stood still for " << longest << " s";
}
