#pragma once

// A short-lived collaboration session for reading or writing the text of one
// document that no editor shows: connect, reach the server's head, let the
// owner read or commit, wait for the server to take the commits, disconnect.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "collab/session/ClientSession.h"
#include "core/base/Error.h"
#include "core/text/String.h"

namespace zkc {
class Queue;
class ConnectivityProvider;
} // namespace zkc

namespace qdc {
class ClientSessionPool;
}

namespace qdw {

// What a mediator tells its owner.
enum class EDocumentManipulationStatus : int32_t {
    Failed = 0,        // the server refused the document
    DocumentReady = 1, // the session holds the document at the server's head
    Finished = 2,      // the session has ended (disconnected, offline or cut)
};

class ConnectStorageMediator : public qdc::ClientSessionDelegate,
                               public std::enable_shared_from_this<ConnectStorageMediator> {
public:
    enum class Mode : int32_t {
        Fetch = 0, // a session of its own; disconnects as soon as the document is ready
        Write = 1, // a session of the pool; disconnects once ready and the commit queue is empty
    };

    // Called on the session's queue. DocumentReady and Finished carry the
    // session while the mediator holds one (Finished before DocumentReady
    // means the server was never reached); Failed carries none. At most one
    // DocumentReady, then exactly one Finished or Failed, per start.
    using Callback = std::function<void(EDocumentManipulationStatus status, qdc::ClientSession *session)>;

    ConnectStorageMediator() = default;
    ~ConnectStorageMediator();

    // Blocks in mode Write until the pool hands over the session, at most
    // waitLimitSeconds; a session handed over later is given back at once.
    // With failIfSessionExists, a document that already has a session fails
    // and sessionAlreadyExisted() is true.
    std::shared_ptr<zkc::BaseError<>> init(Mode mode, std::shared_ptr<qdc::ClientSessionCredentials> credentials,
                                           bool failIfSessionExists, Callback callback,
                                           std::shared_ptr<zkc::ConnectivityProvider> connectivityProvider,
                                           double waitLimitSeconds = 120);
    // Connects on the mediator's queue; keeps the mediator alive until
    // surrenderSession.
    void start();
    // Ends the session (a pool session goes back to the pool) and releases
    // the mediator's hold on itself.
    std::shared_ptr<zkc::BaseError<>> surrenderSession();
    // Runs the function on the mediator's queue with the session (empty once
    // surrendered) and whether DocumentReady was reported.
    void runOnQueue(std::function<void(qdc::ClientSession *session, bool documentReady)> function);

    bool sessionAlreadyExisted() const { return existingSession; }
    Mode currentMode() const { return mode; }

    // ----- the session's delegate
    void applyCommits(std::vector<qdc::Commit> &commits) override;
    void doMerge() override;
    void didReceiveUIMessage(qdc::EUIMessageType type, zkc::String text) override;
    void didUpdateDocumentText(zkc::String text) override;
    void sessionEvent(qdc::EClientSessionEvent event) override;

private:
    void reportReady();
    void report(EDocumentManipulationStatus status, qdc::ClientSession *session);
    void disconnect();

    Mode mode = Mode::Fetch;
    std::unique_ptr<qdc::ClientSession> session;
    std::shared_ptr<zkc::Queue> queue;
    std::shared_ptr<qdc::ClientSessionPool> pool;
    bool documentReady = false;
    bool finishReported = false;
    bool existingSession = false;
    Callback callback;
    std::shared_ptr<ConnectStorageMediator> selfReference;
    // Held by every delegate call for its whole run and by the surrender, so
    // that the session is never given back while a report uses it.
    std::recursive_mutex mutex;
};

} // namespace qdw
