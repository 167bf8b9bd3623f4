#include "cloud/ConnectStorageMediator.h"

#include <chrono>
#include <condition_variable>

#include "collab/session/ClientSessionPool.h"
#include "collab/storage/DocumentStorage.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/queue/Queue.h"

namespace qdw {

using zkc::String;

namespace {

String decimalText(int64_t value)
{
    return String(static_cast<long long>(value));
}

} // namespace

ConnectStorageMediator::~ConnectStorageMediator()
{
    // A session still held (an owner that never surrendered) ends with the
    // mediator; a pool session goes back so that its document stays usable.
    if (session) {
        if (mode == Mode::Write && pool)
            pool->surrenderSession(std::move(session));
        session.reset();
    }
}

std::shared_ptr<zkc::BaseError<>>
ConnectStorageMediator::init(Mode givenMode, std::shared_ptr<qdc::ClientSessionCredentials> credentials,
                             bool failIfSessionExists, Callback givenCallback,
                             std::shared_ptr<zkc::ConnectivityProvider> connectivityProvider, double waitLimitSeconds)
{
    mode = givenMode;
    if (!credentials)
        return zkc::makeError("Failed to initialise the document container for document 0");
    const int64_t id = credentials->documentId;
    auto store = qdc::DocumentStore::shared();
    if (!store) {
        zkc::error("ERROR: Failed to create the document container for document ", decimalText(id),
                   ": no document store is set up");
        return zkc::makeError(String("Failed to initialise the document container for document ") + decimalText(id));
    }
    auto [container, containerError] = store->openContainer(id, credentials->accessKey);
    if (!containerError) {
        // Something other than a folder where the document's folder goes.
        auto folder = store->documentDirectory(id).first;
        if (zkc::fileExistsAtPath(folder) && !zkc::isDirectoryAtPath(folder))
            containerError = zkc::makeError(String("a file is in the way of the folder ") + folder);
    }
    if (containerError) {
        zkc::error("ERROR: Failed to create the document container for document ", decimalText(id), ": ",
                   containerError);
        return zkc::makeError(String("Failed to initialise the document container for document ") + decimalText(id));
    }
    queue = zkc::Queue::createSerialQueue();
    pool = qdc::ClientSessionPool::shared();

    if (mode == Mode::Write) {
        using PoolError = zkc::BaseError<qdc::ClientSessionPool::NewSessionRequest::EErrorCode>;
        struct Handover {
            std::mutex mutex;
            std::condition_variable condition;
            bool answered = false;
            bool abandoned = false;
            bool existing = false;
            std::unique_ptr<qdc::ClientSession> session;
            std::shared_ptr<zkc::BaseError<>> error;
        };
        auto handover = std::make_shared<Handover>();
        auto request = std::make_shared<qdc::ClientSessionPool::NewSessionRequest>();
        request->credentials = credentials;
        request->storageContainer = container;
        request->delegate = shared_from_this();
        request->queue = queue;
        request->connectivityProvider = connectivityProvider;
        request->failIfSessionExists = failIfSessionExists;
        std::weak_ptr<qdc::ClientSessionPool> weakPool = pool;
        request->callback = [handover, failIfSessionExists, weakPool](std::unique_ptr<qdc::ClientSession> made,
                                                                      std::shared_ptr<PoolError> error) {
            std::unique_lock<std::mutex> lock(handover->mutex);
            if (handover->abandoned) {
                // The requester has stopped waiting: the session goes straight back.
                lock.unlock();
                if (made) {
                    if (auto owner = weakPool.lock())
                        owner->surrenderSession(std::move(made));
                }
                return;
            }
            if (error) {
                if (failIfSessionExists &&
                    error->code == qdc::ClientSessionPool::NewSessionRequest::EErrorCode::SessionExists) {
                    handover->existing = true;
                    handover->error = zkc::makeError(error->message);
                } else {
                    handover->error =
                        zkc::makeError(String("Failed to initialise the client session (1): ") + error->message);
                }
            } else if (made) {
                handover->session = std::move(made);
            } else {
                handover->error = zkc::makeError("Failed to initialise the client session (2).");
            }
            handover->answered = true;
            handover->condition.notify_all();
        };
        pool->createNewSession(request);
        request.reset();
        std::unique_lock<std::mutex> lock(handover->mutex);
        const bool answered = handover->condition.wait_for(lock, std::chrono::duration<double>(waitLimitSeconds),
                                                           [&] { return handover->answered; });
        if (!answered) {
            handover->abandoned = true;
            return zkc::makeError(String("Failure in the Vazovod mediator: no session for document ") +
                                  decimalText(id) + String(" within the time limit (another session holds it)."));
        }
        if (handover->existing) {
            existingSession = true;
            return zkc::makeError(String("Failure in the Vazovod mediator: ") + handover->error->message);
        }
        if (handover->error)
            return zkc::makeError(String("Failure in the Vazovod mediator: ") + handover->error->message);
        session = std::move(handover->session);
    } else {
        auto made = std::make_unique<qdc::ClientSession>();
        auto connectivity = connectivityProvider;
        if (auto error = made->init(credentials, container, shared_from_this(), queue, pool->makeConnectorProvider(),
                                    connectivity))
            return zkc::makeError(String("Failed to create a client session for fetching contents: ") + error->message);
        session = std::move(made);
    }
    callback = std::move(givenCallback);
    return nullptr;
}

void ConnectStorageMediator::start()
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    documentReady = false;
    finishReported = false;
    selfReference = shared_from_this();
    if (!session)
        return;
    auto self = shared_from_this();
    queue->async([self] {
        // Connecting can take the whole handshake time: the session is not
        // held under the lock meanwhile, so that a surrender never waits for it.
        std::shared_ptr<qdc::ClientSessionImpl> held;
        {
            std::lock_guard<std::recursive_mutex> lock(self->mutex);
            if (self->session)
                held = self->session->implementation();
        }
        if (held)
            held->setConnectionDesired(true);
    });
}

std::shared_ptr<zkc::BaseError<>> ConnectStorageMediator::surrenderSession()
{
    std::unique_ptr<qdc::ClientSession> given;
    std::shared_ptr<ConnectStorageMediator> released;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        given = std::move(session);
        released = std::move(selfReference);
    }
    if (!given)
        return zkc::makeError("Client session is nil; cannot be surrendered.");
    if (mode == Mode::Write)
        return pool->surrenderSession(std::move(given));
    // A session made here was never the pool's: handing it there could free
    // the id of another live session of the same document.
    given.reset();
    return nullptr;
}

void ConnectStorageMediator::runOnQueue(std::function<void(qdc::ClientSession *, bool)> function)
{
    if (!queue)
        return;
    auto self = shared_from_this();
    queue->async([self, function] {
        std::lock_guard<std::recursive_mutex> lock(self->mutex);
        function(self->session.get(), self->documentReady);
    });
}

void ConnectStorageMediator::report(EDocumentManipulationStatus status, qdc::ClientSession *reported)
{
    if (callback)
        callback(status, reported);
}

void ConnectStorageMediator::disconnect()
{
    if (session)
        session->setConnectionDesired(false);
}

void ConnectStorageMediator::reportReady()
{
    documentReady = true;
    report(EDocumentManipulationStatus::DocumentReady, session.get());
    if (mode == Mode::Fetch)
        disconnect();
    else if (session && session->isAwaitingMerge())
        // A conflict that only an editor can merge: the commits stay stored.
        disconnect();
}

void ConnectStorageMediator::applyCommits(std::vector<qdc::Commit> &) {}

void ConnectStorageMediator::didUpdateDocumentText(zkc::String) {}

void ConnectStorageMediator::doMerge()
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (finishReported)
        return;
    if (!documentReady) {
        reportReady();
        return;
    }
    // The server answered a commit of this session with a conflict; a
    // session without an editor cannot merge, so it ends and keeps them.
    if (mode == Mode::Write)
        disconnect();
}

void ConnectStorageMediator::didReceiveUIMessage(qdc::EUIMessageType type, zkc::String text)
{
    zkc::error("Vazovod client UI message received (", static_cast<int>(type), "): ", text);
}

void ConnectStorageMediator::sessionEvent(qdc::EClientSessionEvent event)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    switch (event) {
    case qdc::EClientSessionEvent::ConnectionLost:
        if (finishReported)
            return;
        finishReported = true;
        report(EDocumentManipulationStatus::Finished, session.get());
        disconnect();
        return;
    case qdc::EClientSessionEvent::CaughtUp:
        if (finishReported || documentReady)
            return;
        // Also reported when a listener stops: only a session that holds the
        // server's head is ready.
        if (!session || !session->isCaughtUp())
            return;
        reportReady();
        return;
    case qdc::EClientSessionEvent::QueueEmpty:
        if (documentReady && mode == Mode::Write && !finishReported)
            disconnect();
        return;
    case qdc::EClientSessionEvent::HandshakeRefused:
        if (finishReported)
            return;
        finishReported = true;
        report(EDocumentManipulationStatus::Failed, nullptr);
        disconnect();
        return;
    case qdc::EClientSessionEvent::Offline:
        if (finishReported)
            return;
        finishReported = true;
        report(EDocumentManipulationStatus::Finished, session.get());
        disconnect();
        return;
    default: return;
    }
}

} // namespace qdw
