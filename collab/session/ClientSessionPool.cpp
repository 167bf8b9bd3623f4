#include "collab/session/ClientSessionPool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "collab/net/platform/SecureTransportConnector.h"
#include "core/net/Connectivity.h"
#include "core/observe/SafeShared.h"
#include "core/queue/Background.h"
#include "core/base/Log.h"
#include "core/queue/Queue.h"

namespace qdc {

namespace {

// Made once and never destroyed: threads still at work when the process
// exits may ask for it after the static destructors have run.
std::shared_ptr<ClientSessionPool> *sharedPool = nullptr;
std::atomic<bool> sharedPoolMade{false};

} // namespace

std::shared_ptr<ClientSessionPool> ClientSessionPool::shared()
{
    static std::once_flag once;
    std::call_once(once, [] {
        sharedPool =
            new std::shared_ptr<ClientSessionPool>(zkc::makeSafeShared<ClientSessionPool>(DocumentStore::shared()));
        sharedPoolMade.store(true);
    });
    return *sharedPool;
}

std::shared_ptr<ClientSessionPool> ClientSessionPool::sharedIfMade()
{
    return sharedPoolMade.load() ? *sharedPool : nullptr;
}

std::shared_ptr<ClientSessionPool> ClientSessionPool::create(std::shared_ptr<DocumentStore> store,
                                                             std::shared_ptr<zkc::BaseError<>> &error)
{
    auto pool = std::make_shared<ClientSessionPool>();
    error = pool->safeInit(std::move(store));
    return error ? nullptr : pool;
}

std::shared_ptr<zkc::BaseError<>> ClientSessionPool::safeInit(std::shared_ptr<DocumentStore> documentStore)
{
    std::lock_guard<std::mutex> lock(mutex);
    store = std::move(documentStore);
    if (!store)
        return zkc::makeError("Cannot create a client session pool without a document store.");
    activeDocumentIds.clear();
    waitingRequests.clear();
    return nullptr;
}

void ClientSessionPool::setConnectorProviderFactory(ConnectorProviderFactory factory)
{
    std::lock_guard<std::mutex> lock(mutex);
    connectorProviderFactory = std::move(factory);
}

void ClientSessionPool::setDefaultConnectivityProvider(std::shared_ptr<zkc::ConnectivityProvider> provider)
{
    std::lock_guard<std::mutex> lock(mutex);
    defaultConnectivityProvider = std::move(provider);
}

void ClientSessionPool::setDocumentStore(std::shared_ptr<DocumentStore> newStore)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (newStore)
        store = std::move(newStore);
}

std::shared_ptr<ConnectorProvider> ClientSessionPool::makeConnectorProvider()
{
    ConnectorProviderFactory factory;
    {
        std::lock_guard<std::mutex> lock(mutex);
        factory = connectorProviderFactory;
    }
    return factory ? factory() : std::make_shared<SecureTransportConnectorProvider>();
}

void ClientSessionPool::documentIdChanged(int64_t from, int64_t to)
{
    std::lock_guard<std::mutex> lock(mutex);
    auto active = std::find(activeDocumentIds.begin(), activeDocumentIds.end(), from);
    if (active == activeDocumentIds.end() || from == to)
        return;
    *active = to;
    auto waiting = waitingRequests.find(from);
    if (waiting != waitingRequests.end() && !waiting->second.empty()) {
        auto next = waiting->second.front();
        _createNewSession(next);
    }
}

bool ClientSessionPool::isActive(int64_t documentId)
{
    std::lock_guard<std::mutex> lock(mutex);
    return std::find(activeDocumentIds.begin(), activeDocumentIds.end(), documentId) != activeDocumentIds.end();
}

void ClientSessionPool::report(const std::shared_ptr<NewSessionRequest> &request, NewSessionRequest::EErrorCode code,
                               const zkc::String &message)
{
    auto error = std::make_shared<zkc::BaseError<NewSessionRequest::EErrorCode>>(message, code);
    auto callback = request->callback;
    zkc::runBlockInBackground([callback, error] { callback(nullptr, error); });
}

void ClientSessionPool::createNewSession(std::shared_ptr<NewSessionRequest> request)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!request || !request->callback)
        return;
    if (!request->credentials) {
        report(request, NewSessionRequest::EErrorCode::InvalidRequest,
               "Client session requested for bad document id 0");
        return;
    }
    const int64_t id = request->credentials->documentId;
    if (id < 1) {
        report(request, NewSessionRequest::EErrorCode::InvalidRequest,
               zkc::String("Client session requested for bad document id ") + zkc::String(std::to_string(id).c_str()));
        return;
    }
    if (std::find(activeDocumentIds.begin(), activeDocumentIds.end(), id) != activeDocumentIds.end()) {
        if (request->failIfSessionExists)
            report(request, NewSessionRequest::EErrorCode::SessionExists,
                   zkc::String("Client session already exists for document ") +
                       zkc::String(std::to_string(id).c_str()));
        else
            waitingRequests[id].push_back(request);
        return;
    }
    _createNewSession(request);
}

void ClientSessionPool::_createNewSession(const std::shared_ptr<NewSessionRequest> &request)
{
    if (!request || !request->callback)
        return;
    const int64_t id = request->credentials->documentId;
    if (!request->queue)
        request->queue = zkc::Queue::mainQueue();
    if (!request->connectivityProvider)
        request->connectivityProvider =
            defaultConnectivityProvider ? defaultConnectivityProvider : zkc::sharedConnectivityProvider();
    std::shared_ptr<ConnectorProvider> provider =
        connectorProviderFactory ? connectorProviderFactory() : std::make_shared<SecureTransportConnectorProvider>();
    auto session = std::make_unique<ClientSession>();
    auto error = session->init(request->credentials, request->storageContainer, request->delegate, request->queue,
                               provider, request->connectivityProvider);
    auto waiting = waitingRequests.find(id);
    if (waiting != waitingRequests.end()) {
        auto &list = waiting->second;
        auto found = std::find(list.begin(), list.end(), request);
        if (found != list.end())
            list.erase(found);
        if (list.empty())
            waitingRequests.erase(waiting);
    }
    if (error) {
        report(request, NewSessionRequest::EErrorCode::CreationFailed,
               zkc::String("Failed to create a new client session: ") + error->message);
        return;
    }
    activeDocumentIds.push_back(id);
    std::erase_if(liveSessions, [](const auto &weak) { return weak.expired(); });
    liveSessions.push_back(session->implementation());
    auto callback = request->callback;
    std::thread([callback, handed = std::move(session)]() mutable { callback(std::move(handed), nullptr); }).detach();
}

std::shared_ptr<zkc::BaseError<>> ClientSessionPool::surrenderSession(std::unique_ptr<ClientSession> session)
{
    std::lock_guard<std::mutex> lock(mutex);
    return _surrenderSession(std::move(session));
}

std::shared_ptr<zkc::BaseError<>> ClientSessionPool::_surrenderSession(std::unique_ptr<ClientSession> session)
{
    int64_t id = 0;
    if (session) {
        if (auto metadata = session->documentMetadata())
            id = metadata->id();
    }
    if (session) {
        auto given = session->implementation();
        std::erase_if(liveSessions, [&given](const auto &weak) {
            auto held = weak.lock();
            return !held || held == given;
        });
    }
    session.reset();
    auto active = std::find(activeDocumentIds.begin(), activeDocumentIds.end(), id);
    if (id == 0 || active == activeDocumentIds.end())
        return zkc::makeError("No previously created session exists for this session.");
    activeDocumentIds.erase(active);
    auto waiting = waitingRequests.find(id);
    if (waiting != waitingRequests.end() && !waiting->second.empty()) {
        auto next = waiting->second.front();
        _createNewSession(next);
    }
    return nullptr;
}

void ClientSessionPool::finishLiveSessions(double limit, std::function<void()> done)
{
    std::vector<std::shared_ptr<ClientSessionImpl>> sessions;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto &weak : liveSessions)
            if (auto held = weak.lock())
                sessions.push_back(held);
    }
    struct Wait {
        std::atomic<size_t> remaining{0};
        std::atomic<bool> called{false};
        std::function<void()> done;
        void finish()
        {
            if (!called.exchange(true) && done)
                done();
        }
    };
    auto wait = std::make_shared<Wait>();
    wait->done = std::move(done);
    wait->remaining = sessions.size() + 1;
    auto arrive = [wait] {
        if (wait->remaining.fetch_sub(1) == 1)
            wait->finish();
    };
    for (const auto &session : sessions) {
        session->sessionQueue->async([session, limit, arrive] {
            session->finishSending(limit, [session, arrive](bool acknowledged) {
                if (!acknowledged)
                    zkc::error("ClientSessionPool::finishLiveSessions: the server has not acknowledged every commit "
                               "of document ",
                               session->storageContainer->metadata()->id(),
                               "; they are kept in its local storage and sent by its next session");
                arrive();
            });
        });
    }
    arrive();
    if (wait->called.load())
        return;
    // A session queue that no longer runs still lets the end come.
    std::thread([wait, limit] {
        std::this_thread::sleep_for(std::chrono::duration<double>(limit + 0.5));
        wait->finish();
    }).detach();
}

} // namespace qdc
