#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "collab/session/ClientSession.h"
#include "collab/storage/DocumentStorage.h"
#include "core/base/Error.h"

namespace zkc {
class Queue;
class ConnectivityProvider;
} // namespace zkc

namespace qdc {

class ConnectorProvider;

// Where every live collaboration session is made and given back: at most one
// session made here is live for a document at any time. A further request for
// the document waits for it (first come, first served) or fails at once.
// Sessions are handed over on a thread of their own, errors on a fresh serial
// queue: never on the requester's thread, never under the pool's lock.
class ClientSessionPool : public std::enable_shared_from_this<ClientSessionPool> {
public:
    struct NewSessionRequest {
        enum class EErrorCode : int { InvalidRequest = 0, CreationFailed = 1, SessionExists = 2 };

        std::shared_ptr<ClientSessionCredentials> credentials;
        std::shared_ptr<DocumentStorageContainer> storageContainer;
        std::shared_ptr<ClientSessionDelegate> delegate;
        std::shared_ptr<zkc::Queue> queue;
        std::shared_ptr<zkc::ConnectivityProvider> connectivityProvider;
        std::function<void(std::unique_ptr<ClientSession>, std::shared_ptr<zkc::BaseError<EErrorCode>>)> callback;
        bool failIfSessionExists = false;
    };

    // Makes the connector provider of each new session.
    using ConnectorProviderFactory = std::function<std::shared_ptr<ConnectorProvider>()>;

    // The process-wide pool over the process-wide document store; a failure
    // to make it stops the process.
    static std::shared_ptr<ClientSessionPool> shared();
    // The process-wide pool when something has made it, else empty.
    static std::shared_ptr<ClientSessionPool> sharedIfMade();
    static std::shared_ptr<ClientSessionPool> create(std::shared_ptr<DocumentStore> store,
                                                     std::shared_ptr<zkc::BaseError<>> &error);

    std::shared_ptr<zkc::BaseError<>> safeInit(std::shared_ptr<DocumentStore> store);
    std::shared_ptr<DocumentStore> documentStore() const { return store; }

    // The default makes TLS connectors pinned to the built-in certificate.
    void setConnectorProviderFactory(ConnectorProviderFactory factory);
    // The reachability given to sessions whose request names none; the
    // process-wide provider unless set.
    void setDefaultConnectivityProvider(std::shared_ptr<zkc::ConnectivityProvider> provider);

    // Points the pool at another store; sessions already made keep theirs.
    void setDocumentStore(std::shared_ptr<DocumentStore> store);
    // A connector provider as new sessions of this pool get one.
    std::shared_ptr<ConnectorProvider> makeConnectorProvider();
    // A live session's document now has another id: the pool follows it, so
    // that the session can be given back and the old id is free again.
    void documentIdChanged(int64_t from, int64_t to);

    void createNewSession(std::shared_ptr<NewSessionRequest> request);
    std::shared_ptr<zkc::BaseError<>> surrenderSession(std::unique_ptr<ClientSession> session);

    // Whether a session made here is live for the document.
    bool isActive(int64_t documentId);

    // Before the process ends: every live session made here writes what was
    // typed to its local storage and sends it (ClientSession::finishSending);
    // `done` runs once, from any thread, when all have been acknowledged or
    // could not send, or after `limit` seconds at the latest.
    void finishLiveSessions(double limit, std::function<void()> done);

private:
    void _createNewSession(const std::shared_ptr<NewSessionRequest> &request);
    std::shared_ptr<zkc::BaseError<>> _surrenderSession(std::unique_ptr<ClientSession> session);
    void report(const std::shared_ptr<NewSessionRequest> &request, NewSessionRequest::EErrorCode code,
                const zkc::String &message);

    std::shared_ptr<DocumentStore> store;
    std::vector<int64_t> activeDocumentIds;
    // The sessions handed out and not yet given back.
    std::vector<std::weak_ptr<ClientSessionImpl>> liveSessions;
    std::map<int64_t, std::vector<std::shared_ptr<NewSessionRequest>>> waitingRequests;
    ConnectorProviderFactory connectorProviderFactory;
    std::shared_ptr<zkc::ConnectivityProvider> defaultConnectivityProvider;
    std::mutex mutex;
};

} // namespace qdc
