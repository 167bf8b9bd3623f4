#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "collab/net/Connector.h"
#include "core/text/String.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct bio_st BIO;

namespace qdc {

// Which end of the TLS link a connector plays.
enum SSLProtocolSide : int { kSSLServerSide = 0, kSSLClientSide = 1 };

// TLS over a connected TCP socket, as the client, with OpenSSL over memory
// buffers: the socket is read and written here, the TLS layer only turns
// bytes already read into plain text and back. The server is trusted only
// when its first certificate is, byte for byte, the pinned one; no other
// trust decides.
class SecureTransportConnector : public Connector {
public:
    // The socket is owned from here on. `pinnedCertificatePEM` is the one
    // certificate the server may present.
    SecureTransportConnector(int socket, SSLProtocolSide side, const zkc::String &pinnedCertificatePEM);
    ~SecureTransportConnector() override;

    bool isOpen() override;
    // The whole TLS handshake, within the handshake time limit; false when it
    // failed or the server's certificate is not the pinned one.
    bool clientHandShake() override;
    bool performHandshakeStep() override;
    void invokeCallback(std::function<void()> callback) override;
    ssize_t write(const void *bytes, size_t length) override;
    ssize_t read(void *buffer, size_t capacity) override;
    // Shuts the socket down, which also ends a read blocked in another thread.
    void closeSocket() override;

    // The DER bytes of a PEM certificate block: the lines between the marker
    // lines, joined and decoded as Base64.
    static std::shared_ptr<zkc::Data> derFromPEM(const zkc::String &pem);

    // Seconds the whole handshake may take.
    static constexpr int kHandshakeSeconds = 10;

private:
    // Writes everything the TLS layer has produced to the socket. Called with
    // the TLS mutex held, during the handshake only, before any other thread
    // uses the connector.
    bool flushOutgoing();
    // Moves what the TLS layer has produced to the end of `unsent`. Called
    // with the TLS mutex held.
    bool takeOutgoing();
    // Writes `unsent` to the socket in order, with the wire mutex held (taken
    // by the caller) and the TLS mutex free, so that a write blocked on a
    // peer that is not reading never keeps the reader from the TLS layer;
    // gives the wire mutex back, under the TLS mutex, once nothing is left.
    // Unless `mayWait`, only what the socket takes without waiting is sent
    // and the rest stays first in `unsent`.
    bool sendUnsentAndRelease(bool mayWait);
    bool sendAll(const std::string &bytes);
    // One blocking read from the socket into the TLS layer's input, with a
    // deadline in milliseconds since the steady clock's epoch (0: none).
    // False when the link ended, failed or timed out.
    bool fillIncoming(int64_t deadlineMilliseconds, bool lockWhileStoring);
    bool runHandshake(int64_t deadlineMilliseconds);

    int socket;
    std::atomic<bool> open{true};
    SSLProtocolSide side;
    std::shared_ptr<zkc::Data> pinnedDER;
    SSL_CTX *context = nullptr;
    SSL *ssl = nullptr;
    BIO *incoming = nullptr; // owned by ssl
    BIO *outgoing = nullptr; // owned by ssl
    // Guards the TLS state and `unsent`; never held across a socket call
    // once the handshake is over.
    std::mutex tlsMutex;
    // Held by the one thread writing to the socket.
    std::mutex wireMutex;
    std::string unsent;
    bool handshakeComplete = false;
};

// The certificate the collaboration server presents, built in.
extern const char *const kPinnedCollaborationCertificate;

// Makes TLS connectors to the collaboration server, pinned to one certificate
// (the built-in one unless another is given).
class SecureTransportConnectorProvider : public ConnectorProvider {
public:
    SecureTransportConnectorProvider();
    explicit SecureTransportConnectorProvider(const zkc::String &pinnedCertificatePEM);
    std::shared_ptr<Connector> getConnector(const zkc::String &host, int port) override;

private:
    zkc::String pinnedCertificatePEM;
};

} // namespace qdc
