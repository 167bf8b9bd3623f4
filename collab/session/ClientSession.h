#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "collab/commit/Commit.h"
#include "collab/net/Message.h"
#include "collab/storage/DocumentStorage.h"
#include "core/base/Error.h"
#include "core/queue/Channel.h"
#include "core/text/String.h"

namespace zkc {
class Queue;
class ConnectivityProvider;
class Deferred;
} // namespace zkc

namespace qdc {

class CommitQueue;
class Connector;
class ConnectorProvider;

// What a session needs to reach the server for one document.
class ClientSessionCredentials {
public:
    ClientSessionCredentials(int32_t port, uint32_t clientIdentifier, int64_t documentId, const zkc::String &accessKey)
        : port(port), clientIdentifier(clientIdentifier), documentId(documentId), accessKey(accessKey)
    {}

    int32_t port;
    uint32_t clientIdentifier;
    int64_t documentId;
    zkc::String accessKey;
};

enum class EClientSessionEvent : int32_t {
    HandshakeAccepted = 1,
    ConnectionLost = 2,
    DocumentHeadReceived = 3,
    CaughtUp = 4,
    QueueEmpty = 5,
    HandshakeRefused = 6,
    Offline = 7,
};

// Everything a session reports, called on the session queue.
class ClientSessionDelegate {
public:
    // Applies the commits in order to the text the delegate shows.
    virtual void applyCommits(std::vector<Commit> &commits) = 0;
    // The server's history has arrived after a conflict: merge now.
    virtual void doMerge() = 0;
    virtual void didReceiveUIMessage(EUIMessageType type, zkc::String text) = 0;
    // The whole local text.
    virtual void didUpdateDocumentText(zkc::String text) = 0;
    virtual void sessionEvent(EClientSessionEvent event) = 0;

protected:
    ~ClientSessionDelegate() = default;
};

// The live link of one document to the collaboration server and its commit
// bookkeeping. All work runs on the session queue; each connection adds a
// listener thread and a sender thread that only post to it.
class ClientSessionImpl : public std::enable_shared_from_this<ClientSessionImpl> {
public:
    struct ConnectionState {
        std::shared_ptr<Connector> connector;
        std::shared_ptr<zkc::Channel<Message>> outgoing;
        int64_t generation = 0;
        // Set when the session lets the connection go with commits still to
        // write: the sender closes the connector once the channel is empty.
        std::atomic<bool> closeWhenSent{false};
    };

    ClientSessionImpl() = default;
    ~ClientSessionImpl();

    std::shared_ptr<zkc::BaseError<>> init(std::shared_ptr<ClientSessionCredentials> credentials,
                                           std::shared_ptr<DocumentStorageContainer> storageContainer,
                                           std::shared_ptr<ClientSessionDelegate> delegate,
                                           std::shared_ptr<zkc::Queue> queue,
                                           std::shared_ptr<ConnectorProvider> connectorProvider,
                                           std::shared_ptr<zkc::ConnectivityProvider> connectivityProvider);

    // ----- connection
    void setConnectionDesired(bool desired);
    void updateConnectionStatus();
    // Starts an attempt off the session queue (true), or false when no
    // connector can be asked; the outcome arrives in connectionAttemptEnded.
    bool connect();
    void connectionAttemptEnded(int64_t attempt, std::shared_ptr<Connector> connector);
    std::shared_ptr<ConnectionState> makeConnectionState();
    void spawnSenderThread();
    void spawnListenerThread();
    void dropConnection();
    void reconnect();
    void connectionBroken(int64_t brokenGeneration);
    void handshakeAccepted();
    void receiveMessageFromServer(const Message &message);
    void callAfterPendingWrites(const std::function<void()> &function);
    // Ends the session for good: no connection is wanted any more and
    // nothing later reconnects. What was typed is written to the local
    // storage first and, on a connection that has shaken hands, sent before
    // the connection closes (the sender gets kStoreSendLimit seconds for it);
    // what the server has not acknowledged goes with the document's next
    // session.
    void shutDown();
    // Writes the pending commits to the local storage and sends the local
    // ones; `done` runs on the session queue once the server has
    // acknowledged every own commit (true), or (false) at once when nothing
    // can be sent now (offline, or a merge awaited), or after `limit`
    // seconds. The commits not acknowledged stay in the local storage.
    void finishSending(double limit, std::function<void(bool acknowledged)> done);

    // ----- commits
    int addLocalCommit(Commit commit);
    bool numberLocalCommits(std::vector<Commit> &commits, bool againstPending);
    void promotePendingCommits();
    void sendQueuedCommits();
    void notifyQueuedCommits();
    void receiveCommitsFromServer(const std::vector<Commit> &commits);
    void deliverCommits(const std::vector<Commit> &commits);
    void handleDocumentHead(const CommitNumber &head);
    void continueResync();
    bool demoteFirmCommits();
    int resolveMerge(std::vector<Commit> commits);
    // The last text both this client's version and the server's grew from:
    // the text after the longest run of the server's history that this
    // client's history (or one a merge or demotion let go since the server
    // last held every own commit) also went through, by the same commits or
    // to the same text: the empty text when they parted before any commit,
    // nothing when this client's history is not known.
    std::optional<zkc::String> mergeBaseText();
    zkc::String firmDocumentText();
    zkc::String localDocumentText();
    // Moves the commits taken but not yet written into the local storage;
    // true when none is left outside it.
    bool storeQueuedCommits();
    bool isAwaitingMerge() const { return resyncState == 2; }
    bool hasOtherUsers() const { return users.size() >= 2; }

    // ----- state, read on the session queue
    int32_t port = 0;
    bool connectionDesired = false;
    std::shared_ptr<ConnectionState> connectionState;
    std::shared_ptr<CommitQueue> localQueue;
    std::shared_ptr<CommitQueue> firmQueue;
    std::shared_ptr<CommitQueue> pendingQueue;
    bool caughtUp = false;
    bool handshakeDone = false;
    // The last own commit written to the current connection: a send carries
    // only those after it. Null on a new connection and after a refusal,
    // when the whole queue goes again. A queue a merge rewrote is sent from
    // after it when it still holds a commit of that number: the server
    // knows a commit by its number and takes it once.
    CommitNumber lastSentCommit;
    // The refusals (Conflict or Panic) settled on this session: a message
    // sent before the last of them was answered by it or carried commits a
    // merge has replaced since.
    int64_t refusalsSettled = 0;
    int32_t resyncState = 0;
    CommitNumber conflictHead;
    CommitNumber initialHead;
    zkc::String host;
    std::weak_ptr<ClientSessionDelegate> delegate;
    std::shared_ptr<DocumentStorageContainer> storageContainer;
    std::vector<uint32_t> users;
    uint32_t clientIdentifier = 0;
    std::shared_ptr<ConnectorProvider> connectorProvider;
    std::shared_ptr<zkc::ConnectivityProvider> connectivityProvider;
    std::shared_ptr<zkc::Deferred> connectivityObserver;
    std::shared_ptr<zkc::Queue> sessionQueue;
    int64_t generation = 0;

    // Seconds before the next attempt after a failed or broken connection:
    // 1, doubling up to 60; back to 1 once a handshake is accepted.
    double retryDelay = 1.0;
    static constexpr double kFirstRetryDelay = 1.0;
    static constexpr double kLongestRetryDelay = 60.0;
    // An edit after a pause is written to the local storage at once, before
    // the key's effect can be seen; those typed in the following
    // kPendingStoreDelay seconds are written as one batch at its end, so a
    // crash loses at most that much typing (and the time of the write).
    static constexpr double kPendingStoreDelay = 0.05;
    // Seconds the sender of an ending session is given to write its last
    // commits before the connection is closed under it.
    static constexpr double kStoreSendLimit = 2.0;

private:
    bool sendToServer(const Message &message);
    void scheduleRetry();
    void sendEvent(EClientSessionEvent event);
    // Restores the firm and local queues (memory and stored lists) after a
    // rewrite of the storage failed half-way.
    void restoreQueues(const std::vector<Commit> &firm, const std::vector<Commit> &local);
    // Runs the finishSending waiters whose wait is over: all of them with
    // `acknowledged` when the local queue is empty or `all` is set.
    void settleSendWaiters(bool all, bool acknowledged);
    // Writes the pending commits to the local storage kPendingStoreDelay
    // seconds from now, unless a write is due already.
    void schedulePendingStore();
    // Closes the connection once its sender has written what is queued
    // (within kStoreSendLimit seconds).
    void closeConnectionAfterSending();

    // What was sent on the current connection and not yet answered, oldest
    // first: the server answers in order, each Commits message with an echo
    // of the commits it took, a Conflict or a Panic, or with nothing when it
    // held them all already; each GetDocumentHead with a DocumentHead.
    struct Unanswered {
        // The message's last own commit; null for a GetDocumentHead.
        CommitNumber last;
        // refusalsSettled when it was sent.
        int64_t refusals = 0;
    };
    std::deque<Unanswered> unanswered;
    // DocumentHead messages the server sends unasked (one after the
    // handshake) before it answers this client's requests.
    int unaskedHeads = 0;
    void forgetUnanswered();
    // Notes the answers a message from the server gives (whatever the
    // resync state); for a Conflict or a Panic, true when it answers a
    // message sent before the last refusal was settled.
    bool noteAnswer(const Message &message);
    void askForDocumentHead();

    // The histories (firm commits, then own ones) that merges and demotions
    // let go since the server last held every own commit: ways this
    // client's text came, for the next merge's base.
    std::vector<std::vector<Commit>> earlierHistories;
    void keepEarlierHistory(const std::vector<Commit> &firm, const std::vector<Commit> &local);

    struct SendWaiter {
        std::function<void(bool)> done;
        bool settled = false;
    };
    std::vector<std::shared_ptr<SendWaiter>> sendWaiters;
    // A write of the pending commits to the local storage is due.
    bool pendingStoreScheduled = false;
    bool retryScheduled = false;
    bool ended = false;
    // An attempt to connect is running on its own thread.
    bool connecting = false;
    int64_t connectionAttempt = 0;

public:
    bool isConnecting() const { return connecting; }
};

// The facade that owners hold. Every operation but init is called on the
// session queue.
class ClientSession {
public:
    ClientSession() = default;
    // Ends the session: its connection is dropped on the session queue and
    // nothing reconnects it.
    ~ClientSession();
    ClientSession(const ClientSession &) = delete;
    ClientSession &operator=(const ClientSession &) = delete;

    std::shared_ptr<zkc::BaseError<>> init(std::shared_ptr<ClientSessionCredentials> credentials,
                                           std::shared_ptr<DocumentStorageContainer> storageContainer,
                                           std::shared_ptr<ClientSessionDelegate> delegate,
                                           std::shared_ptr<zkc::Queue> queue,
                                           std::shared_ptr<ConnectorProvider> connectorProvider,
                                           std::shared_ptr<zkc::ConnectivityProvider> connectivityProvider);

    void setConnectionDesired(bool desired);
    void reconnect();
    int addLocalCommit(Commit commit);
    void sendQueuedCommits();
    void notifyQueuedCommits();
    // See ClientSessionImpl::finishSending.
    void finishSending(double limit, std::function<void(bool acknowledged)> done);
    zkc::String firmDocumentText();
    zkc::String localDocumentText();
    int resolveMerge(std::vector<Commit> commits);
    // See ClientSessionImpl::mergeBaseText.
    std::optional<zkc::String> mergeBaseText();
    // True when every commit taken is in the local storage on disk.
    bool storeQueuedCommits();
    // Whether the document has reached the server's head since connecting.
    bool isCaughtUp();
    bool isAwaitingMerge();
    // Whether commits taken here wait for the server's acknowledgement
    // (typed in this session or stored by an earlier one). On the session
    // queue.
    bool hasUnsentCommits();
    bool hasOtherUsers();
    std::shared_ptr<DocumentStorageContainer> documentStorageContainer();
    std::shared_ptr<DocumentStorage::Metadata> documentMetadata();

    // The implementation, for tests and tools.
    std::shared_ptr<ClientSessionImpl> implementation() const { return impl; }

private:
    std::shared_ptr<ClientSessionImpl> impl;
};

} // namespace qdc
