#pragma once

// Shared pieces of the tests that run the python collaboration server:
// certificates made by openssl, a connector provider that reaches the server
// on 127.0.0.1, the main loop on a thread of its own, and a document with an
// editor and an automatic merger driven through the real sync controller.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "collab/diff/ThreeWayMerge.h"
#include "collab/net/platform/SecureTransportConnector.h"
#include "collab/queue/CommitQueue.h"
#include "collab/session/ClientSessionPool.h"
#include "collab/sync/DocumentSyncController.h"
#include "core/base/Data.h"
#include "core/base/File.h"
#include "app/core/ApplicationSupport.h"
#include "core/net/Connectivity.h"
#include "core/queue/MainLoop.h"
#include "core/queue/Queue.h"
#include "support/Command.h"
#include "support/MissingOracle.h"
#include "support/ScriptServer.h"

namespace collabserver {

// A new folder below TMPDIR (/tmp when it is not set), as the shell's
// mktemp makes them: a test run may so keep the stored commits, written and
// synced one file at a time, on a memory file system.
inline std::string temporaryFolder(const char *prefix)
{
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data()))
        return std::string();
    return std::string(buffer.data());
}

inline std::string readFile(const std::string &path)
{
    auto data = zkc::readDataFromPath(zkc::String(path.c_str()));
    return data ? std::string(reinterpret_cast<const char *>(data->bytes()), data->length()) : std::string();
}

// A self-signed certificate for 127.0.0.1 and its key, made by openssl.
struct Certificate {
    explicit Certificate(const char *name = "cert")
    {
        folder = temporaryFolder("qdc-tls");
        zktest::commandOutput(
            "openssl req -x509 -nodes -newkey ec -pkeyopt ec_paramgen_curve:P-256 -subj /CN=127.0.0.1 "
            "-days 1 -keyout '" +
            folder + "/key.pem' -out '" + folder + "/" + name + ".pem' 2>/dev/null");
        certificate = folder + "/" + name + ".pem";
        key = folder + "/key.pem";
    }
    ~Certificate() { std::filesystem::remove_all(folder); }
    bool made() const { return std::filesystem::exists(certificate); }
    zkc::String pem() const { return zkc::String(readFile(certificate).c_str()); }
    std::string folder, certificate, key;
};

// Reaches the test server on 127.0.0.1 whatever host the session asks for,
// pinned to the given certificate; remembers the hosts asked for.
class LocalProvider : public qdc::ConnectorProvider {
public:
    LocalProvider(int port, zkc::String pem) : port(port), pem(std::move(pem)) {}
    std::shared_ptr<qdc::Connector> getConnector(const zkc::String &host, int) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            hosts.push_back(host.stdString());
        }
        attempts.fetch_add(1);
        auto [socket, error] = establishConnection(zkc::String("127.0.0.1"), port.load(), 5);
        if (error)
            return nullptr;
        return std::make_shared<qdc::SecureTransportConnector>(socket, qdc::kSSLClientSide, pem);
    }
    std::vector<std::string> askedHosts()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return hosts;
    }
    std::atomic<int> port;
    std::atomic<int> attempts{0};

private:
    zkc::String pem;
    std::mutex mutex;
    std::vector<std::string> hosts;
};

// Runs the main loop on a thread of its own for the test's life.
class MainLoopThread {
public:
    MainLoopThread()
    {
        std::promise<void> started;
        auto ready = started.get_future();
        thread = std::thread([&started] {
            zkc::Queue::mainQueue()->async([&started] { started.set_value(); });
            zkc::MainLoop::shared().run();
        });
        ready.wait();
    }
    ~MainLoopThread()
    {
        zkc::Queue::mainQueue()->async([] { zkc::MainLoop::shared().stop(); });
        thread.join();
    }
    // Runs the function on the main queue and waits for its result.
    template <typename F>
    auto run(F function) -> decltype(function())
    {
        using R = decltype(function());
        auto promise = std::make_shared<std::promise<R>>();
        auto future = promise->get_future();
        zkc::Queue::mainQueue()->async([promise, function]() mutable {
            if constexpr (std::is_void_v<R>) {
                function();
                promise->set_value();
            } else {
                promise->set_value(function());
            }
        });
        return future.get();
    }

private:
    std::thread thread;
};

// Merges by keeping every segment of both texts, in diff order, and answers
// on the main queue as an interface would.
class KeepEverythingMerger : public qdc::DocumentMerger {
public:
    void presentMerge(std::shared_ptr<Merge> merge) override
    {
        presented.fetch_add(1);
        zkc::Queue::mainQueue()->async([merge] {
            zkc::String merged;
            qdc::DocumentSyncController::diffTexts(
                merge->theirsText, merge->oursText,
                [&](qdc::EClientSessionDiffResult, zkc::String piece) { merged = merged + piece; });
            merge->completion(true, merged);
        });
    }
    std::atomic<int> presented{0};
};

// Merges by keeping each side's changes since the merge's base once, worked
// out on a thread of its own as the window's sheet does with long texts, and
// answers on the main queue.
class JoinChangesMerger : public qdc::DocumentMerger {
public:
    void presentMerge(std::shared_ptr<Merge> merge) override
    {
        presented.fetch_add(1);
        auto base = std::make_shared<std::optional<std::u32string>>();
        if (merge->baseText)
            *base = merge->baseText->codepoints();
        auto ours = std::make_shared<std::u32string>(merge->oursText.codepoints());
        auto theirs = std::make_shared<std::u32string>(merge->theirsText.codepoints());
        auto answered = this->answered;
        std::thread([merge, base, ours, theirs, answered] {
            auto merged = std::make_shared<std::u32string>(
                qdc::ThreeWayMerge::merge(*base ? std::optional<zkc::String>(zkc::String::fromCodepoints(**base))
                                                : std::nullopt,
                                          zkc::String::fromCodepoints(*ours), zkc::String::fromCodepoints(*theirs))
                    .codepoints());
            zkc::Queue::mainQueue()->async([merge, merged, answered] {
                *answered = std::chrono::steady_clock::now();
                merge->completion(true, zkc::String::fromCodepoints(*merged));
            });
        }).detach();
    }
    std::atomic<int> presented{0};
    // When the last answer was handed over (on the main queue).
    std::shared_ptr<std::chrono::steady_clock::time_point> answered =
        std::make_shared<std::chrono::steady_clock::time_point>();
};

// One user's open document: its text (touched on the main queue only), the
// sync controller, an editor that makes edits and an automatic merger.
class Client {
public:
    Client(const std::string &root, int port, const zkc::String &pem, int64_t documentId, uint32_t clientId)
        : root(root), documentId(documentId), clientId(clientId)
    {
        store = std::make_shared<qdc::DocumentStore>();
        EXPECT_EQ(store->init(zkc::String(root.c_str()), 1), nullptr);
        std::shared_ptr<zkc::BaseError<>> error;
        pool = qdc::ClientSessionPool::create(store, error);
        provider = std::make_shared<LocalProvider>(port, pem);
        auto held = provider;
        pool->setConnectorProviderFactory([held] { return held; });
        connectivity = zkc::ConnectivityProxy::create(error);
        connectivity->setConnectivity(zkc::kWiFi);
        pool->setDefaultConnectivityProvider(connectivity);
    }

    // Makes the controller on the main queue, as the document does.
    std::shared_ptr<zkc::BaseError<>> open(MainLoopThread &loop)
    {
        mediator = std::make_shared<qdc::DocumentSyncController::Mediator>();
        mediator->runBlock = [](const std::function<void()> &block) { block(); };
        mediator->replaceText = [this](zkc::Range range, zkc::String replacement) {
            text.replaceCodepointsInRange(static_cast<unsigned long long>(range.location), range.length, replacement);
        };
        mediator->updateDocumentText = [this](zkc::String whole) { text = whole; };
        mediator->handleSessionEvent = [this](qdc::EClientSessionEvent event) {
            std::lock_guard<std::mutex> lock(eventsMutex);
            events.push_back(event);
        };
        mediator->showUIMessage = [this](qdc::EUIMessageType type, zkc::String message) {
            std::lock_guard<std::mutex> lock(eventsMutex);
            messages.push_back(std::to_string(static_cast<int>(type)) + ":" + message.stdString());
        };
        controller = std::make_shared<qdc::DocumentSyncController>();
        auto credentials =
            std::make_shared<qdc::ClientSessionCredentials>(3000, clientId, documentId, zkc::String("key"));
        // init waits for the pool, which hands over on its own thread; the
        // session is then used on the main queue.
        std::shared_ptr<zkc::BaseError<>> error;
        loop.run([&] {
            // Sessions of this client use its own connectivity provider.
            error = controller->init(pool, credentials, mediator);
            if (!error) {
                controller->setDocumentMerger(merger);
                controller->notifyQueuedCommits();
            }
        });
        return error;
    }

    // Gives the session back and drops the controller, on the main queue.
    void close(MainLoopThread &loop)
    {
        loop.run([&] {
            if (controller)
                controller->surrenderSession();
            controller.reset();
        });
    }

    // One random edit, made on the main queue as the editor makes it.
    void randomEdit(std::mt19937 &random)
    {
        const int64_t length = static_cast<int64_t>(text.length());
        std::uniform_int_distribution<int64_t> where(0, length);
        int64_t index = where(random);
        std::uniform_int_distribution<int64_t> span(0, std::min<int64_t>(3, length - index));
        int64_t removed = random() % 3 == 0 ? span(random) : 0;
        static const char32_t alphabet[] = {U'a', U'b', U'\n', U'\u00e9', U'\U0001F600'};
        zkc::String inserted;
        for (int n = static_cast<int>(random() % 3); n > 0; --n)
            inserted.appendCodepoint(alphabet[random() % 5]);
        edit(index, removed, inserted);
    }

    void edit(int64_t index, int64_t removed, const zkc::String &inserted)
    {
        if (!controller)
            return;
        zkc::String replaced = text.substringWithRange(zkc::Range(index, static_cast<uint64_t>(removed)));
        text.replaceCodepointsInRange(static_cast<unsigned long long>(index), static_cast<unsigned long long>(removed),
                                      inserted);
        int answer = controller->commitLocalEdit(replaced, index, inserted, text.hash());
        if (answer != 1)
            controller->panicSession(text);
    }

    qdc::ClientSessionImpl *session() const
    {
        return controller && controller->currentSession() ? controller->currentSession()->implementation().get()
                                                          : nullptr;
    }

    // On the main queue: nothing of this client is waiting to be acknowledged
    // and the document shows the session's text.
    bool atRest()
    {
        auto *s = session();
        if (!s || s->isAwaitingMerge() || s->resyncState != 0 || !s->handshakeDone || controller->isCommittingMerge())
            return false;
        return s->pendingQueue->size() == 0 && s->localQueue->size() == 0 && s->firmDocumentText() == text;
    }

    bool sawEvent(qdc::EClientSessionEvent event)
    {
        std::lock_guard<std::mutex> lock(eventsMutex);
        return std::find(events.begin(), events.end(), event) != events.end();
    }

    std::string root;
    int64_t documentId;
    uint32_t clientId;
    zkc::String text;
    std::shared_ptr<qdc::DocumentStore> store;
    std::shared_ptr<qdc::ClientSessionPool> pool;
    std::shared_ptr<LocalProvider> provider;
    std::shared_ptr<zkc::ConnectivityProxy> connectivity;
    std::shared_ptr<qdc::DocumentSyncController::Mediator> mediator;
    std::shared_ptr<qdc::DocumentSyncController> controller;
    std::shared_ptr<KeepEverythingMerger> merger = std::make_shared<KeepEverythingMerger>();
    std::mutex eventsMutex;
    std::vector<qdc::EClientSessionEvent> events;
    std::vector<std::string> messages;
};

// Waits (polling) until the condition, run on the main queue, holds.
inline bool eventually(MainLoopThread &loop, const std::function<bool()> &condition, double seconds = 20)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (std::chrono::steady_clock::now() < end) {
        if (loop.run(condition))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return false;
}

// The server's text of a document (its UTF-8 bytes in hexadecimal).
inline std::string serverText(zktest::ScriptServer &server, int64_t id)
{
    server.command("text " + std::to_string(id));
    std::string line = server.readLine();
    std::string text;
    for (size_t i = 0; line != "-" && i + 1 < line.size(); i += 2)
        text.push_back(static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16)));
    return text;
}

} // namespace collabserver
