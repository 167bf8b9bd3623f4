#include "collab/session/ClientSession.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <thread>
#include <tuple>

#include "app/core/ApplicationSupport.h"
#include "collab/net/Connector.h"
#include "collab/queue/CommitQueue.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/net/Connectivity.h"
#include "core/observe/Deferred.h"
#include "core/queue/Queue.h"

namespace qdc {

namespace {

// Whether the queue holds a commit with the same non-null provisional
// revision or the same non-null firm revision.
bool holds(const CommitQueue &queue, const Commit &commit)
{
    for (const Commit &held : queue.allCommits()) {
        if (!commit.provisionalRevision.isNull() && held.provisionalRevision == commit.provisionalRevision)
            return true;
        if (!commit.firmRevision.isNull() && held.firmRevision == commit.firmRevision)
            return true;
    }
    return false;
}

bool found(const CommitQueue &queue, const CommitQueue::Position &position)
{
    return position != queue.endPosition();
}

} // namespace

// ===================================================================== set-up

ClientSessionImpl::~ClientSessionImpl()
{
    if (connectionState) {
        connectionState->connector->close();
        connectionState->outgoing->close();
    }
}

std::shared_ptr<zkc::BaseError<>> ClientSessionImpl::init(std::shared_ptr<ClientSessionCredentials> credentials,
                                                          std::shared_ptr<DocumentStorageContainer> container,
                                                          std::shared_ptr<ClientSessionDelegate> newDelegate,
                                                          std::shared_ptr<zkc::Queue> queue,
                                                          std::shared_ptr<ConnectorProvider> provider,
                                                          std::shared_ptr<zkc::ConnectivityProvider> connectivity)
{
    if (!credentials)
        return zkc::makeError("Client session must be inited with credentials.");
    if (!container)
        return zkc::makeError("Client session must be inited with a storage container.");
    if (!queue)
        return zkc::makeError("Client session must be inited with a queue.");
    port = credentials->port;
    clientIdentifier = credentials->clientIdentifier;
    delegate = newDelegate;
    storageContainer = container;
    connectionDesired = false;
    resyncState = 0;
    caughtUp = false;
    host = qd::syncServerHost();
    sessionQueue = queue;
    generation = 0;
    connectorProvider = provider;
    firmQueue = std::make_shared<CommitQueue>(nullptr, container->documentStorage());
    localQueue = std::make_shared<CommitQueue>(firmQueue, container->localStorage());
    pendingQueue = std::make_shared<CommitQueue>(localQueue, nullptr);
    connectivityProvider = connectivity;
    if (!connectivityProvider)
        return zkc::makeError("Client session must be inited with a non-nil connectivity provider.");
    std::weak_ptr<ClientSessionImpl> weakSelf = shared_from_this();
    auto observable = connectivityProvider->statusObservable();
    if (observable) {
        connectivityObserver = observable->addObserverBlock([weakSelf] {
            if (auto self = weakSelf.lock()) {
                self->sessionQueue->async([self] { self->updateConnectionStatus(); });
            }
        });
    }
    return nullptr;
}

void ClientSessionImpl::sendEvent(EClientSessionEvent event)
{
    if (auto receiver = delegate.lock())
        receiver->sessionEvent(event);
}

// ================================================================ connection

void ClientSessionImpl::setConnectionDesired(bool desired)
{
    connectionDesired = desired;
    if (desired)
        retryDelay = kFirstRetryDelay;
    updateConnectionStatus();
}

void ClientSessionImpl::updateConnectionStatus()
{
    if (ended) {
        if (connectionState)
            dropConnection();
        return;
    }
    if (connectionState) {
        if (!connectionDesired)
            dropConnection();
        return;
    }
    if (!connectionDesired)
        return;
    if (connectivityProvider->connectivity() == 0) {
        sendEvent(EClientSessionEvent::Offline);
        return;
    }
    if (!connect()) {
        scheduleRetry();
        sendEvent(EClientSessionEvent::Offline);
    }
}

void ClientSessionImpl::scheduleRetry()
{
    if (retryScheduled || ended)
        return;
    retryScheduled = true;
    const double delay = retryDelay;
    retryDelay = std::min(retryDelay * 2, kLongestRetryDelay);
    auto self = shared_from_this();
    sessionQueue->asyncAfter(
        [self] {
            self->retryScheduled = false;
            self->updateConnectionStatus();
        },
        delay);
}

bool ClientSessionImpl::connect()
{
    zkc::ignoreSigPipe();
    if (connectionState || connecting)
        return true;
    if (!connectorProvider)
        return false;
    // Connecting and the TLS handshake wait on the network, each within its
    // own time limit, on a thread of their own: the session queue (the main
    // queue of an open document) only receives the outcome.
    connecting = true;
    const int64_t attempt = ++connectionAttempt;
    auto self = shared_from_this();
    auto provider = connectorProvider;
    const zkc::String attemptHost = host;
    const int32_t attemptPort = port;
    std::thread([self, provider, attemptHost, attemptPort, attempt] {
        std::shared_ptr<Connector> connector = provider->getConnector(attemptHost, attemptPort);
        if (connector && !connector->clientHandShake()) {
            connector->close();
            connector.reset();
        }
        self->sessionQueue->async([self, connector, attempt] { self->connectionAttemptEnded(attempt, connector); });
    }).detach();
    return true;
}

void ClientSessionImpl::connectionAttemptEnded(int64_t attempt, std::shared_ptr<Connector> connector)
{
    if (attempt != connectionAttempt || !connecting) {
        if (connector)
            connector->close();
        return;
    }
    connecting = false;
    if (ended || !connectionDesired || connectionState) {
        if (connector)
            connector->close();
        if (!ended)
            updateConnectionStatus();
        return;
    }
    if (!connector) {
        scheduleRetry();
        sendEvent(EClientSessionEvent::Offline);
        // Whoever waits for the last commits to leave waits no longer: they
        // stay in the local storage.
        settleSendWaiters(true, false);
        return;
    }
    ++generation;
    connectionState = std::make_shared<ConnectionState>();
    connectionState->connector = connector;
    connectionState->outgoing = std::make_shared<zkc::Channel<Message>>();
    connectionState->generation = generation;
    handshakeDone = false;
    lastSentCommit = CommitNumber();
    forgetUnanswered();
    spawnSenderThread();
    spawnListenerThread();
    Message handshake(EMessageType::ClientHandshake);
    handshake._protocolVersion = 2;
    auto metadata = storageContainer->metadata();
    handshake._text = metadata->documentName();
    handshake._text2 = metadata->accessKey();
    handshake._clientIdentifier = clientIdentifier;
    if (!connectionState->outgoing->send(handshake))
        dropConnection();
}

std::shared_ptr<ClientSessionImpl::ConnectionState> ClientSessionImpl::makeConnectionState()
{
    if (!connectorProvider)
        return nullptr;
    auto connector = connectorProvider->getConnector(host, port);
    if (!connector)
        return nullptr;
    ++generation;
    auto state = std::make_shared<ConnectionState>();
    state->connector = connector;
    state->outgoing = std::make_shared<zkc::Channel<Message>>();
    state->generation = generation;
    return state;
}

void ClientSessionImpl::spawnSenderThread()
{
    auto state = connectionState;
    std::thread([state] {
        Message message;
        while (state->outgoing->receive(message)) {
            if (!state->connector->sendMessage(message))
                break;
        }
        // Nothing more goes out: later sends are refused at once.
        state->outgoing->close();
        if (state->closeWhenSent.load())
            state->connector->close();
    }).detach();
}

void ClientSessionImpl::spawnListenerThread()
{
    auto self = shared_from_this();
    auto state = connectionState;
    std::thread([self, state] {
        state->connector->listen([self, state](const Message &message) {
            self->sessionQueue->async([self, state, message] {
                if (self->generation == state->generation)
                    self->receiveMessageFromServer(message);
            });
        });
        const int64_t brokenGeneration = state->generation;
        self->sessionQueue->async([self, brokenGeneration] { self->connectionBroken(brokenGeneration); });
    }).detach();
}

void ClientSessionImpl::dropConnection()
{
    users.clear();
    // Nothing is accepted on a connection that is gone: a new one shakes
    // hands again, and whoever asks whether this session is at rest must
    // not take the old handshake for a live link.
    handshakeDone = false;
    lastSentCommit = CommitNumber();
    forgetUnanswered();
    if (connectionState) {
        connectionState->connector->close();
        connectionState->outgoing->close();
        connectionState.reset();
        ++generation;
    }
    updateConnectionStatus();
}

void ClientSessionImpl::reconnect()
{
    auto self = shared_from_this();
    sessionQueue->async([self] { self->dropConnection(); });
}

void ClientSessionImpl::shutDown()
{
    // What was typed is on disk before anything else, and leaves on a
    // connection that can still take it.
    promotePendingCommits();
    if (!ended && connectionState && handshakeDone && resyncState == 0 && localQueue->size() > 0) {
        sendQueuedCommits();
        closeConnectionAfterSending();
    }
    ended = true;
    // An attempt still on its way is closed when it arrives.
    connecting = false;
    connectionDesired = false;
    connectivityObserver.reset();
    dropConnection();
    // The commits already taken reach the disk before the session ends.
    DocumentStorage::waitForBackgroundWork();
    settleSendWaiters(true, localQueue->size() == 0);
}

void ClientSessionImpl::closeConnectionAfterSending()
{
    if (!connectionState)
        return;
    auto state = connectionState;
    users.clear();
    state->closeWhenSent.store(true);
    // The sender writes what is queued, then closes the connector; one stuck
    // on a link that takes nothing is cut off after the limit.
    state->outgoing->close();
    connectionState.reset();
    ++generation;
    std::thread([state] {
        std::this_thread::sleep_for(std::chrono::duration<double>(kStoreSendLimit));
        state->connector->close();
    }).detach();
}

void ClientSessionImpl::finishSending(double limit, std::function<void(bool)> done)
{
    if (!done)
        return;
    promotePendingCommits();
    if (localQueue->size() == 0) {
        done(true);
        return;
    }
    if (ended || resyncState == 2 || (!connectionState && !connecting)) {
        // Kept in the local storage; the next session sends them.
        done(false);
        return;
    }
    auto waiter = std::make_shared<SendWaiter>();
    waiter->done = std::move(done);
    sendWaiters.push_back(waiter);
    sendQueuedCommits();
    auto self = shared_from_this();
    sessionQueue->asyncAfter(
        [self, waiter] {
            if (waiter->settled)
                return;
            waiter->settled = true;
            waiter->done(false);
            self->settleSendWaiters(false, false);
        },
        limit);
}

void ClientSessionImpl::settleSendWaiters(bool all, bool acknowledged)
{
    if (sendWaiters.empty())
        return;
    if (!all && localQueue->size() > 0) {
        // Only the waits that are over leave the list.
        std::erase_if(sendWaiters, [](const auto &waiter) { return waiter->settled; });
        return;
    }
    auto waiters = std::move(sendWaiters);
    sendWaiters.clear();
    for (const auto &waiter : waiters) {
        if (waiter->settled)
            continue;
        waiter->settled = true;
        waiter->done(all ? acknowledged : true);
    }
}

void ClientSessionImpl::connectionBroken(int64_t brokenGeneration)
{
    const bool current = connectionState && connectionState->generation == brokenGeneration;
    // The listener of a connection dropped earlier says nothing about the
    // connection that replaced it.
    if (current) {
        handshakeDone = false;
        settleSendWaiters(true, false);
    }
    sendEvent(EClientSessionEvent::CaughtUp);
    sendEvent(EClientSessionEvent::ConnectionLost);
    // The delegate hears these at once and may have shut the session down
    // or dropped the connection meanwhile.
    if (current && !ended && connectionState && connectionState->generation == brokenGeneration) {
        // A dead connection is dropped and replaced after a pause, so that a
        // document keeps syncing after a network cut without anyone asking.
        users.clear();
        forgetUnanswered();
        connectionState->connector->close();
        connectionState->outgoing->close();
        connectionState.reset();
        ++generation;
        if (connectionDesired)
            scheduleRetry();
        return;
    }
    updateConnectionStatus();
}

void ClientSessionImpl::handshakeAccepted()
{
    retryDelay = kFirstRetryDelay;
    // The server tells its head once the handshake is accepted, before it
    // answers anything.
    unaskedHeads = 1;
    const size_t before = unanswered.size();
    sendQueuedCommits();
    // The first message may carry only commits the server took while its
    // answers were lost, and then gets no answer: the head asked for after
    // it tells when its turn has passed.
    if (unanswered.size() > before)
        askForDocumentHead();
    sendEvent(EClientSessionEvent::HandshakeAccepted);
}

void ClientSessionImpl::forgetUnanswered()
{
    unanswered.clear();
    unaskedHeads = 0;
}

void ClientSessionImpl::askForDocumentHead()
{
    if (sendToServer(Message(EMessageType::GetDocumentHead)))
        unanswered.push_back(Unanswered{CommitNumber(), refusalsSettled});
}

bool ClientSessionImpl::noteAnswer(const Message &message)
{
    auto answerThrough = [this](size_t index) {
        unanswered.erase(unanswered.begin(), unanswered.begin() + static_cast<std::ptrdiff_t>(index) + 1);
    };
    switch (message._messageType) {
    case EMessageType::Commits:
        // An echo of a message's last commit answers it and, the server
        // answering in order, every message before it.
        for (const Commit &commit : message._commits) {
            if (unanswered.empty())
                break;
            if (commit.provisionalRevision.isNull())
                continue;
            for (size_t i = 0; i < unanswered.size(); ++i) {
                if (!unanswered[i].last.isNull() && unanswered[i].last == commit.provisionalRevision) {
                    answerThrough(i);
                    break;
                }
            }
        }
        return false;
    case EMessageType::DocumentHead:
        if (unaskedHeads > 0) {
            --unaskedHeads;
            return false;
        }
        // The messages before the request that are still unanswered carried
        // only commits the server held: none of them is answered later.
        for (size_t i = 0; i < unanswered.size(); ++i) {
            if (unanswered[i].last.isNull()) {
                answerThrough(i);
                break;
            }
        }
        return false;
    case EMessageType::Conflict:
    case EMessageType::Panic:
        for (size_t i = 0; i < unanswered.size(); ++i) {
            if (!unanswered[i].last.isNull()) {
                const bool stale = unanswered[i].refusals < refusalsSettled;
                answerThrough(i);
                return stale;
            }
        }
        // Answering nothing known: taken as a refusal of what is queued now.
        return false;
    default: return false;
    }
}

void ClientSessionImpl::receiveMessageFromServer(const Message &message)
{
    if (ended)
        return;
    promotePendingCommits();
    if (!connectionState)
        return;
    const auto type = message._messageType;
    switch (type) {
    case EMessageType::UIMessage:
        if (auto receiver = delegate.lock())
            receiver->didReceiveUIMessage(static_cast<EUIMessageType>(message._status), message._text);
        return;
    case EMessageType::StatusChange: users = message._userIds; return;
    case EMessageType::ReconnectTo:
        host = message._text;
        dropConnection();
        return;
    default: break;
    }
    if (!handshakeDone) {
        if (type == EMessageType::ServerHandshake) {
            if (message._status == 0) {
                connectionDesired = false;
                updateConnectionStatus();
                sendEvent(EClientSessionEvent::HandshakeRefused);
            } else if (message._status == 1) {
                handshakeDone = true;
                handshakeAccepted();
            } else {
                zkc::error("ClientSessionImpl::receiveMessageFromServer: ignoring a server handshake with status ",
                           static_cast<int>(message._status));
            }
            return;
        }
        zkc::error("Received unhandlable message during handshake period", message.description());
        return;
    }
    // A refusal of a message sent before the last refusal was settled says
    // nothing of what was sent since: its commits were refused already (a
    // message continues the one before it) and a merge replaced them.
    const bool staleRefusal = noteAnswer(message);
    if (resyncState == 2)
        return;
    switch (type) {
    case EMessageType::Commits: receiveCommitsFromServer(message._commits); return;
    case EMessageType::DocumentHead: handleDocumentHead(message._lastCommitNumber); return;
    case EMessageType::Conflict:
        if (staleRefusal)
            return;
        // The server took nothing from the refused commit on: whatever
        // comes of the conflict is sent whole.
        ++refusalsSettled;
        lastSentCommit = CommitNumber();
        conflictHead = message._lastCommitNumber;
        continueResync();
        return;
    case EMessageType::Panic:
        ++refusalsSettled;
        lastSentCommit = CommitNumber();
        if (!demoteFirmCommits())
            return;
        conflictHead = message._lastCommitNumber;
        continueResync();
        return;
    default: zkc::error("Unhandled message from server: ", message.description()); return;
    }
}

void ClientSessionImpl::callAfterPendingWrites(const std::function<void()> &function)
{
    if (!connectionState) {
        function();
        return;
    }
    auto queue = sessionQueue;
    auto posted = [queue, function] { queue->async(function); };
    if (!connectionState->outgoing->addDrainCallbackIfWaiting(posted))
        posted();
}

bool ClientSessionImpl::sendToServer(const Message &message)
{
    if (!connectionState)
        return false;
    if (!connectionState->outgoing->send(message)) {
        dropConnection();
        return false;
    }
    return true;
}

// =================================================================== commits

bool ClientSessionImpl::numberLocalCommits(std::vector<Commit> &commits, bool againstPending)
{
    if (commits.empty())
        return true;
    CommitNumber last = pendingQueue->lastRevision();
    for (Commit &commit : commits) {
        commit.firmParentRevision = CommitNumber();
        commit.firmRevision = CommitNumber();
        commit.provisionalParentRevision = last;
        last = CommitNumber(last.revisionNumber + 1, commit.provisionalRevision.docHash, last.commitHash, true);
        commit.provisionalRevision = last;
    }
    const uint32_t hash =
        againstPending ? pendingQueue->hashWithAppendedCommits(commits) : firmQueue->hashWithAppendedCommits(commits);
    return hash == commits.back().provisionalRevision.docHash;
}

int ClientSessionImpl::addLocalCommit(Commit commit)
{
    if (commit.isNoOp())
        return 1;
    std::vector<Commit> list{commit};
    if (!numberLocalCommits(list, true))
        return 2;
    if (!list.front().isNoOp()) {
        pendingQueue->addCommitToQueue(list);
        // The first edit after a pause reaches the disk before the event
        // loop turns again (and shows it); the edits that follow it closely
        // wait for one write together.
        if (!pendingStoreScheduled)
            promotePendingCommits();
        schedulePendingStore();
    }
    return 1;
}

void ClientSessionImpl::schedulePendingStore()
{
    if (pendingStoreScheduled || ended)
        return;
    pendingStoreScheduled = true;
    std::weak_ptr<ClientSessionImpl> weakSelf = shared_from_this();
    sessionQueue->asyncAfter(
        [weakSelf] {
            auto self = weakSelf.lock();
            if (!self)
                return;
            self->pendingStoreScheduled = false;
            self->promotePendingCommits();
        },
        kPendingStoreDelay);
}

void ClientSessionImpl::promotePendingCommits()
{
    if (pendingQueue->size() == 0)
        return;
    std::vector<Commit> commits = pendingQueue->allCommits();
    Commit::normaliseCommits(commits);
    // An own commit's file never reaches the disk before the server's
    // commits it was typed on, nor before the deletion of the own commits
    // those answered: a kill in between would leave a chain that places
    // the new typing on a text it was not typed on. Mostly that work ran
    // long ago, and nothing waits.
    if (localQueue->storage)
        localQueue->storage->waitForQueuedWork();
    size_t promoted = 0;
    // The local text is worked out once and carried along: asking the queue
    // for it after each commit would replay the whole queue every time.
    zkc::String text = localQueue->text();
    for (; promoted < commits.size(); ++promoted) {
        Commit &commit = commits[promoted];
        CommitNumber last = localQueue->lastRevision();
        commit.applyTo(text);
        commit.firmParentRevision = CommitNumber();
        commit.firmRevision = CommitNumber();
        commit.provisionalParentRevision = last;
        commit.provisionalRevision = CommitNumber(last.revisionNumber + 1, text.hash(), clientIdentifier, true);
        if (!localQueue->addCommit(commit)) {
            zkc::error("ClientSessionImpl::promotePendingCommits: the local storage refused a commit; it stays "
                       "pending with ",
                       static_cast<unsigned long long>(commits.size() - promoted - 1), " after it");
            break;
        }
    }
    pendingQueue->flushQueue();
    if (promoted < commits.size())
        pendingQueue->addCommitToQueue(
            std::vector<Commit>(commits.begin() + static_cast<std::ptrdiff_t>(promoted), commits.end()));
}

void ClientSessionImpl::sendQueuedCommits()
{
    if (resyncState != 0) {
        continueResync();
        return;
    }
    promotePendingCommits();
    if (localQueue->size() == 0) {
        sendEvent(EClientSessionEvent::QueueEmpty);
        return;
    }
    if (!connectionState || !handshakeDone)
        return;
    // Each own commit goes once on a connection: the server answers every
    // one it takes, and a refusal rewrites the queue.
    const std::vector<Commit> &own = localQueue->allCommits();
    size_t first = 0;
    if (!lastSentCommit.isNull()) {
        const CommitQueue::Position sent = localQueue->positionOfNumber(lastSentCommit);
        if (sent.queue == localQueue.get() && sent.index >= 0)
            first = static_cast<size_t>(sent.index) + 1;
    } else {
        // The own commits the server has made firm (waiting in the queue
        // behind others' commits) do not go again.
        while (first < own.size() && holds(*firmQueue, own[first]))
            ++first;
    }
    if (first >= own.size())
        return;
    Message message(EMessageType::Commits);
    message._commits.assign(own.begin() + static_cast<std::ptrdiff_t>(first), own.end());
    if (sendToServer(message)) {
        lastSentCommit = own.back().provisionalRevision;
        unanswered.push_back(Unanswered{lastSentCommit, refusalsSettled});
    }
}

void ClientSessionImpl::notifyQueuedCommits()
{
    promotePendingCommits();
    zkc::String text = localQueue->text();
    if (auto receiver = delegate.lock())
        receiver->didUpdateDocumentText(text);
}

void ClientSessionImpl::receiveCommitsFromServer(const std::vector<Commit> &commits)
{
    if (commits.empty())
        return;
    const bool localWasEmpty = localQueue->size() == 0;
    std::vector<Commit> toApply;
    std::vector<EClientSessionEvent> events;
    // The revisions the firm history holds, to tell at once whether every
    // own commit has come back (asking the queue for each own commit after
    // each arrival costs the product of the three lengths).
    using RevisionKey = std::tuple<uint64_t, uint32_t, uint32_t, bool>;
    auto keyOf = [](const CommitNumber &number) {
        return RevisionKey(number.revisionNumber, number.docHash, number.commitHash, number.provisional);
    };
    std::set<RevisionKey> heldProvisional;
    std::set<RevisionKey> heldFirm;
    bool heldKnown = false;
    auto noteHeld = [&](const Commit &held) {
        if (!held.provisionalRevision.isNull())
            heldProvisional.insert(keyOf(held.provisionalRevision));
        if (!held.firmRevision.isNull())
            heldFirm.insert(keyOf(held.firmRevision));
    };
    auto firmHolds = [&](const Commit &commit) {
        if (!heldKnown) {
            for (const Commit &held : firmQueue->allCommits())
                noteHeld(held);
            heldKnown = true;
        }
        return (!commit.provisionalRevision.isNull() && heldProvisional.count(keyOf(commit.provisionalRevision))) ||
               (!commit.firmRevision.isNull() && heldFirm.count(keyOf(commit.firmRevision)));
    };
    // Whether the firm history after the local queue's base is the first
    // `count` own commits, the very same changes.
    auto firmEndsWithOwn = [&](size_t count) {
        const CommitNumber base = localQueue->firstProvisionalParent();
        int64_t at = -1;
        if (base.revisionNumber > 1) {
            const CommitQueue::Position position = firmQueue->positionOfNumber(base);
            if (!found(*firmQueue, position))
                return false;
            at = position.index;
        }
        const std::vector<Commit> &firm = firmQueue->allCommits();
        const std::vector<Commit> &own = localQueue->allCommits();
        if (firm.size() - static_cast<size_t>(at + 1) != count)
            return false;
        for (size_t i = 0; i < count; ++i) {
            const Commit &server = firm[static_cast<size_t>(at + 1) + i];
            if (server.replacementIndex != own[i].replacementIndex || server.replacedString != own[i].replacedString ||
                server.replacementString != own[i].replacementString)
                return false;
        }
        return true;
    };
    for (const Commit &c : commits) {
        if (!c.firmRevision.isNull() && found(*firmQueue, firmQueue->positionOfNumber(c.firmRevision)))
            continue;
        if (!holds(*firmQueue, c)) {
            // A firm commit that does not continue the firm history (its
            // predecessors have not arrived yet, as after a demotion or when
            // another user's commit overtakes the history asked for) is not
            // kept: the text it would give is not the server's. The missing
            // range is asked for, and the commit comes again with it.
            const CommitNumber firmHead = firmQueue->lastFirmRevision();
            if (!c.firmRevision.isNull() && c.firmParentRevision != firmHead) {
                if (c.firmRevision.revisionNumber > firmHead.revisionNumber) {
                    Message request(EMessageType::GetCommits);
                    request._firstCommitNumberInteger = firmHead.revisionNumber + 1;
                    request._lastCommitNumberInteger = c.firmRevision.revisionNumber;
                    sendToServer(request);
                } else {
                    zkc::error("ClientSessionImpl::receiveCommitsFromServer: a firm commit that does not continue "
                               "the history was left out: ",
                               c.description());
                }
                continue;
            }
            // Stored with the rest of the answer in one write, off this queue.
            if (firmQueue->addCommitDeferringStore(c) && heldKnown)
                noteHeld(c);
        }
        if (!firmQueue->isCoherent()) {
            zkc::error("ClientSessionImpl::receiveCommitsFromServer: incoherent queue detected");
            if (firmQueue->size() == 0) {
                zkc::error("ClientSessionImpl::receiveCommitsFromServer: Have ended up with a incoherent zero length "
                           "queue, this should never happen");
            } else {
                Message request(EMessageType::GetCommits);
                request._firstCommitNumberInteger = 0;
                request._lastCommitNumberInteger = firmQueue->allCommits().back().firmRevision.revisionNumber;
                sendToServer(request);
            }
            continue;
        }
        if (localQueue->size() == 0) {
            toApply.push_back(c);
            continue;
        }
        // The own commits the server has made firm, from the first: they
        // leave the local queue as they return, so that the queue holds only
        // what the server has not taken.
        const std::vector<Commit> &ownCommits = localQueue->allCommits();
        size_t back = 0;
        while (back < ownCommits.size() && firmHolds(ownCommits[back]))
            ++back;
        if (back == 0)
            continue;
        if (back < ownCommits.size()) {
            // Where the server took them as they were, right after the text
            // they were typed on, the rest continue the last one taken, which
            // the firm history now holds, and the text shown is the same: they
            // go (their files after the firm commits' are written). Where
            // others' commits came first, the own ones wait to be undone and
            // replayed together, as below.
            if (firmEndsWithOwn(back)) {
                firmQueue->storeDeferred();
                localQueue->dropFirstInBackground(back);
            }
            continue;
        }
        // Every own commit has come back firm: undo them and replay the firm
        // history from where they began.
        const CommitNumber base = localQueue->firstProvisionalParent();
        const auto &own = localQueue->allCommits();
        for (auto it = own.rbegin(); it != own.rend(); ++it)
            toApply.push_back(it->inverse());
        const auto &firm = firmQueue->allCommits();
        if (base.revisionNumber == 1) {
            toApply.insert(toApply.end(), firm.begin(), firm.end());
        } else {
            auto position = firmQueue->positionOfNumber(base);
            if (found(*firmQueue, position))
                toApply.insert(toApply.end(), firm.begin() + position.index + 1, firm.end());
        }
        // The own commits' files go only after the firm commits that hold
        // them are written: the storage queue runs the two in this order.
        firmQueue->storeDeferred();
        localQueue->flushQueueInBackground();
        // The server holds all this client typed: no earlier way matters.
        earlierHistories.clear();
    }
    firmQueue->storeDeferred();
    deliverCommits(toApply);
    if (resyncState == 1)
        continueResync();
    if (!caughtUp && firmQueue->lastFirmRevision().revisionNumber >= initialHead.revisionNumber) {
        caughtUp = true;
        events.push_back(EClientSessionEvent::CaughtUp);
    }
    if (localQueue->size() == 0 && !localWasEmpty)
        events.push_back(EClientSessionEvent::QueueEmpty);
    for (auto event : events)
        sendEvent(event);
    if (localQueue->size() == 0 && pendingQueue->size() == 0)
        settleSendWaiters(false, true);
}

void ClientSessionImpl::deliverCommits(const std::vector<Commit> &commits)
{
    std::vector<Commit> copy = commits;
    Commit::normaliseCommits(copy);
    if (copy.empty())
        return;
    if (auto receiver = delegate.lock())
        receiver->applyCommits(copy);
}

void ClientSessionImpl::handleDocumentHead(const CommitNumber &head)
{
    std::vector<EClientSessionEvent> events;
    if (initialHead.isNull()) {
        initialHead = head;
        events.push_back(EClientSessionEvent::DocumentHeadReceived);
        if (!caughtUp && head.revisionNumber <= firmQueue->lastFirmRevision().revisionNumber) {
            caughtUp = true;
            events.push_back(EClientSessionEvent::CaughtUp);
        }
    }
    const CommitNumber firmHead = firmQueue->lastFirmRevision();
    if (firmQueue->lastRevision() == head) {
        // In step.
    } else if (head.revisionNumber < firmHead.revisionNumber) {
        // The server is behind this client's firm history.
        if (demoteFirmCommits()) {
            conflictHead = head;
            continueResync();
        }
    } else {
        Message request(EMessageType::GetCommits);
        request._firstCommitNumberInteger = firmQueue->lastRevision().revisionNumber + 1;
        request._lastCommitNumberInteger = head.revisionNumber;
        sendToServer(request);
    }
    for (auto event : events)
        sendEvent(event);
}

void ClientSessionImpl::continueResync()
{
    if (resyncState == 2)
        return;
    resyncState = 1;
    // An empty server history is reached at once: there is nothing to fetch.
    const bool reached = found(*firmQueue, firmQueue->positionOfNumber(conflictHead)) ||
                         (conflictHead.revisionNumber <= 1 && firmQueue->size() == 0);
    if (reached) {
        resyncState = 2;
        if (auto receiver = delegate.lock())
            receiver->doMerge();
        return;
    }
    handleDocumentHead(conflictHead);
}

void ClientSessionImpl::restoreQueues(const std::vector<Commit> &firm, const std::vector<Commit> &local)
{
    storageContainer->metadata()->abandonStaging();
    firmQueue->flushQueue();
    localQueue->flushQueue();
    // The stored files were never changed: only the lists in memory are put back.
    firmQueue->addCommitToQueue(firm);
    firmQueue->storage->commits = firm;
    localQueue->addCommitToQueue(local);
    localQueue->storage->commits = local;
}

bool ClientSessionImpl::demoteFirmCommits()
{
    std::vector<Commit> firm = firmQueue->allCommits();
    std::vector<Commit> local = localQueue->allCommits();
    // What the user sees now becomes the client's own unacknowledged work, as
    // one commit from the empty document: the old firm commits and the own
    // commits on top of them cannot be kept as they are, because an own
    // commit made before firm commits of others arrived applies to an older
    // text than the one those leave.
    const zkc::String shown = localQueue->text();
    if (auto error = storageContainer->beginStaging()) {
        zkc::error("ClientSessionImpl::demoteFirmCommits: cannot stage the document's storage, nothing changed: ",
                   error);
        dropConnection();
        return false;
    }
    localQueue->flushQueue();
    firmQueue->flushQueue();
    if (auto error = storageContainer->commitStaging()) {
        zkc::error("ClientSessionImpl::demoteFirmCommits: cannot commit the staged storage, nothing changed: ", error);
        restoreQueues(firm, local);
        dropConnection();
        return false;
    }
    // The history let go stays a way this client's text came, for the
    // next merge's base.
    keepEarlierHistory(firm, local);
    if (!shown.isEmpty()) {
        Commit whole = Commit::replacing(0, zkc::String(), shown);
        whole.provisionalParentRevision = CommitNumber::initial();
        whole.provisionalRevision = CommitNumber(2, shown.hash(), clientIdentifier, true);
        if (!localQueue->addCommit(whole))
            zkc::error("ClientSessionImpl::demoteFirmCommits: the local storage refused the demoted text");
    }
    return true;
}

int ClientSessionImpl::resolveMerge(std::vector<Commit> commits)
{
    pendingQueue->flushQueue();
    if (!numberLocalCommits(commits, false))
        return 2;
    const CommitNumber previousConflictHead = conflictHead;
    const std::vector<Commit> firm = firmQueue->allCommits();
    const std::vector<Commit> local = localQueue->allCommits();
    if (auto error = storageContainer->beginStaging()) {
        zkc::error("ClientSessionImpl::resolveMerge: cannot stage the document's storage, nothing changed: ", error);
        dropConnection();
        return 2;
    }
    resyncState = 0;
    conflictHead = CommitNumber();
    localQueue->flushQueue();
    std::vector<Commit> kept;
    for (const Commit &commit : commits)
        if (!commit.isNoOp())
            kept.push_back(commit);
    pendingQueue->addCommitToQueue(kept);
    promotePendingCommits();
    if (auto error = storageContainer->commitStaging()) {
        zkc::error("ClientSessionImpl::resolveMerge: cannot commit the staged storage, nothing changed: ", error);
        pendingQueue->flushQueue();
        restoreQueues(firm, local);
        resyncState = 2;
        conflictHead = previousConflictHead;
        dropConnection();
        return 2;
    }
    // The own commits the merge replaced may have reached the server all the
    // same (their answers lost): the way they went stays known.
    keepEarlierHistory(firm, local);
    notifyQueuedCommits();
    sendQueuedCommits();
    // Also tells when the turn of the merge's commits has passed, should
    // the server hold them all already.
    askForDocumentHead();
    return 1;
}

namespace {

// The run of commits a client's text came by: the firm commits up to the one
// its own commits continue, then those. False when that firm commit is
// not among `firm`.
bool historyOf(const std::vector<Commit> &firm, const std::vector<Commit> &own, std::vector<Commit> &history)
{
    size_t firmKept = firm.size();
    if (!own.empty()) {
        const Commit &first = own.front();
        firmKept = 0;
        // The local text of commits that continue no firm commit starts from
        // the empty text (as the queue builds it).
        if (first.firmParentRevision.revisionNumber > 1 || first.provisionalParentRevision.revisionNumber >= 2) {
            size_t k = firm.size();
            while (k-- > 0) {
                const Commit &q = firm[k];
                if ((!first.firmParentRevision.isNull() && first.firmParentRevision == q.firmRevision) ||
                    (!first.provisionalParentRevision.isNull() &&
                     (first.provisionalParentRevision == q.firmRevision ||
                      first.provisionalParentRevision == q.provisionalRevision)))
                    break;
            }
            if (k == static_cast<size_t>(-1))
                return false;
            firmKept = k + 1;
        }
    }
    history.assign(firm.begin(), firm.begin() + static_cast<std::ptrdiff_t>(firmKept));
    history.insert(history.end(), own.begin(), own.end());
    return true;
}

uint32_t hashAfter(const Commit &commit)
{
    return commit.firmRevision.isNull() ? commit.provisionalRevision.docHash : commit.firmRevision.docHash;
}

} // namespace

void ClientSessionImpl::keepEarlierHistory(const std::vector<Commit> &firm, const std::vector<Commit> &local)
{
    std::vector<Commit> history;
    if (historyOf(firm, local, history) && !history.empty())
        earlierHistories.push_back(std::move(history));
}

std::optional<zkc::String> ClientSessionImpl::mergeBaseText()
{
    promotePendingCommits();
    // The server's version is its firm history as it stands now; this
    // client's version came by its firm commits up to the one its own
    // commits continue, then those (and, before merges or a demotion since
    // the last time all its commits were taken, by the histories those let
    // go). The base is the text after the longest run of the server's
    // history that this client's also went through: the same commits (an own
    // commit the server took carries the provisional number this client gave
    // it), or commits that came to the same text (own commits the server
    // took while its answers were lost, made again by a merge under new
    // numbers). What the server took of this client's typing is then in the
    // base, not counted as typed on both sides.
    const std::vector<Commit> &theirs = firmQueue->allCommits();
    std::vector<std::vector<Commit>> histories = earlierHistories;
    histories.emplace_back();
    if (!historyOf(firmQueue->allCommits(), localQueue->allCommits(), histories.back()))
        histories.pop_back();
    if (histories.empty())
        return std::nullopt;
    size_t best = 0;
    for (const std::vector<Commit> &ours : histories) {
        size_t shared = 0;
        for (; shared < ours.size() && shared < theirs.size(); ++shared) {
            const Commit &mine = ours[shared];
            const Commit &server = theirs[shared];
            if (!mine.firmRevision.isNull()) {
                if (mine.firmRevision != server.firmRevision)
                    break;
                continue;
            }
            // An own commit: the same one when the server's echo carries its
            // number and makes the same change.
            if (mine.provisionalRevision.isNull() || mine.provisionalRevision != server.provisionalRevision ||
                mine.replacementIndex != server.replacementIndex || mine.replacedString != server.replacedString ||
                mine.replacementString != server.replacementString)
                break;
        }
        best = std::max(best, shared);
        // Later texts both came to by different commits: the hashes the
        // numbers carry find the candidates, the texts decide.
        std::multimap<uint32_t, size_t> states;
        for (size_t i = shared; i < ours.size(); ++i)
            states.emplace(hashAfter(ours[i]), i + 1);
        for (size_t j = theirs.size(); j > std::max(shared, best); --j) {
            auto [from, to] = states.equal_range(hashAfter(theirs[j - 1]));
            if (from == to)
                continue;
            const zkc::String server =
                firmQueue->textAtPosition(CommitQueue::Position{static_cast<int64_t>(j) - 1, firmQueue.get()});
            bool same = false;
            for (auto it = from; it != to && !same; ++it) {
                zkc::String text;
                for (size_t k = 0; k < it->second; ++k)
                    ours[k].applyTo(text);
                same = text == server;
            }
            if (same) {
                best = j;
                break;
            }
        }
    }
    // Parted before any commit: from the empty text every document starts as.
    if (best == 0)
        return zkc::String();
    return firmQueue->textAtPosition(CommitQueue::Position{static_cast<int64_t>(best) - 1, firmQueue.get()});
}

zkc::String ClientSessionImpl::firmDocumentText()
{
    promotePendingCommits();
    return firmQueue->text();
}

bool ClientSessionImpl::storeQueuedCommits()
{
    promotePendingCommits();
    return pendingQueue->size() == 0;
}

zkc::String ClientSessionImpl::localDocumentText()
{
    promotePendingCommits();
    return localQueue->text();
}

// ==================================================================== facade

ClientSession::~ClientSession()
{
    if (!impl)
        return;
    auto held = impl;
    impl->sessionQueue->async([held] { held->shutDown(); });
}

std::shared_ptr<zkc::BaseError<>> ClientSession::init(std::shared_ptr<ClientSessionCredentials> credentials,
                                                      std::shared_ptr<DocumentStorageContainer> storageContainer,
                                                      std::shared_ptr<ClientSessionDelegate> delegate,
                                                      std::shared_ptr<zkc::Queue> queue,
                                                      std::shared_ptr<ConnectorProvider> connectorProvider,
                                                      std::shared_ptr<zkc::ConnectivityProvider> connectivityProvider)
{
    auto made = std::make_shared<ClientSessionImpl>();
    auto error = made->init(credentials, storageContainer, delegate, queue, connectorProvider, connectivityProvider);
    if (!error)
        impl = made;
    return error;
}

void ClientSession::setConnectionDesired(bool desired)
{
    if (impl)
        impl->setConnectionDesired(desired);
}
void ClientSession::reconnect()
{
    if (impl)
        impl->reconnect();
}
int ClientSession::addLocalCommit(Commit commit)
{
    return impl ? impl->addLocalCommit(std::move(commit)) : 2;
}
void ClientSession::sendQueuedCommits()
{
    if (impl)
        impl->sendQueuedCommits();
}
void ClientSession::notifyQueuedCommits()
{
    if (impl)
        impl->notifyQueuedCommits();
}
void ClientSession::finishSending(double limit, std::function<void(bool)> done)
{
    if (impl)
        impl->finishSending(limit, std::move(done));
    else if (done)
        done(false);
}
zkc::String ClientSession::firmDocumentText()
{
    return impl ? impl->firmDocumentText() : zkc::String();
}
zkc::String ClientSession::localDocumentText()
{
    return impl ? impl->localDocumentText() : zkc::String();
}
int ClientSession::resolveMerge(std::vector<Commit> commits)
{
    return impl ? impl->resolveMerge(std::move(commits)) : 2;
}

std::optional<zkc::String> ClientSession::mergeBaseText()
{
    return impl ? impl->mergeBaseText() : std::nullopt;
}
bool ClientSession::storeQueuedCommits()
{
    return impl && impl->storeQueuedCommits();
}
bool ClientSession::isCaughtUp()
{
    return impl && impl->caughtUp && impl->handshakeDone;
}
bool ClientSession::isAwaitingMerge()
{
    return impl && impl->isAwaitingMerge();
}
bool ClientSession::hasUnsentCommits()
{
    return impl && (impl->localQueue->size() > 0 || impl->pendingQueue->size() > 0);
}
bool ClientSession::hasOtherUsers()
{
    return impl && impl->hasOtherUsers();
}
std::shared_ptr<DocumentStorageContainer> ClientSession::documentStorageContainer()
{
    return impl ? impl->storageContainer : nullptr;
}
std::shared_ptr<DocumentStorage::Metadata> ClientSession::documentMetadata()
{
    if (!impl || !impl->storageContainer)
        return nullptr;
    return impl->storageContainer->metadata();
}

} // namespace qdc
