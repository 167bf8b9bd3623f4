#include "collab/net/platform/SecureTransportConnector.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <vector>

#include "app/core/ApplicationSupport.h"
#include "core/base/Data.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/base/platform/CryptoLibrary.h"

namespace qdc {

const char *const kPinnedCollaborationCertificate = "-----BEGIN CERTIFICATE-----\n"
                                                    "MIIBlDCCATugAwIBAgIUB8IGipfvRdt6LqfEDfYRtI71elwwCgYIKoZIzj0EAwIw\n"
                                                    "IDEeMBwGA1UEAwwVY29sbGFiLm1hcnFlbC5pbnZhbGlkMB4XDTI2MTIxNDAzNTYz\n"
                                                    "OVoXDTM2MTIxMTAzNTYzOVowIDEeMBwGA1UEAwwVY29sbGFiLm1hcnFlbC5pbnZh\n"
                                                    "bGlkMFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAELh+GksbySGiuqIvbKMPYXJWJ\n"
                                                    "v3nBARglrOuOGHGKxYkAMMg73TmL1H8738NcCqtcilJzfQd0hdNoRyuVENEiaaNT\n"
                                                    "MFEwHQYDVR0OBBYEFPnX4Q7Dg/K8W0ec27n9tExoIssQMB8GA1UdIwQYMBaAFPnX\n"
                                                    "4Q7Dg/K8W0ec27n9tExoIssQMA8GA1UdEwEB/wQFMAMBAf8wCgYIKoZIzj0EAwID\n"
                                                    "RwAwRAIgCWgZk4AfljioBO0G+vZua97Z0SZgMJgLHGOBL8q8dr8CIEBHlMmDt4Fq\n"
                                                    "ZPpjn++yF3nstj3zAuE8tkhcTTZSCBdi\n"
                                                    "-----END CERTIFICATE-----\n";

namespace {

int64_t nowMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

zkc::String openSSLErrors()
{
    std::string text;
    while (unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.empty())
            text += "; ";
        text += buffer;
    }
    return zkc::String(text.c_str());
}

// Accepts the server exactly when its first certificate is the pinned one.
int verifyPinnedCertificate(X509_STORE_CTX *store, void *argument)
{
    const auto *pinned = static_cast<const zkc::Data *>(argument);
    X509 *leaf = X509_STORE_CTX_get0_cert(store);
    if (!leaf || !pinned || pinned->length() == 0) {
        zkc::error("SecureTransportConnector::clientHandShake: the server presented no certificate to compare");
        X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
        return 0;
    }
    STACK_OF(X509) *chain = X509_STORE_CTX_get0_untrusted(store);
    const int count = chain ? sk_X509_num(chain) : 1;
    if (count != 1)
        zkc::error("Error in SSLHandshake in clientHandShake(): wrong number of certificates (", count, ").");
    unsigned char *der = nullptr;
    const int length = i2d_X509(leaf, &der);
    const bool equal = length > 0 && static_cast<size_t>(length) == pinned->length() &&
                       std::memcmp(der, pinned->bytes(), pinned->length()) == 0;
    OPENSSL_free(der);
    if (!equal) {
        X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
        return 0;
    }
    return 1;
}

} // namespace

std::shared_ptr<zkc::Data> SecureTransportConnector::derFromPEM(const zkc::String &pem)
{
    std::string text = pem.stdString();
    std::string joined;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        size_t first = line.find_first_not_of(" \t\r\n");
        size_t last = line.find_last_not_of(" \t\r\n");
        line = first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
        if (!line.empty() && line.rfind("---", 0) != 0)
            joined += line;
        start = end + 1;
    }
    auto der = zkc::Data::dataFromBase64String(zkc::String(joined.c_str()));
    return der ? der : std::make_shared<zkc::Data>();
}

SecureTransportConnector::SecureTransportConnector(int socket, SSLProtocolSide side,
                                                   const zkc::String &pinnedCertificatePEM)
    : socket(socket), side(side), pinnedDER(derFromPEM(pinnedCertificatePEM))
{
    std::lock_guard<std::mutex> lock(tlsMutex);
    // A link's listener may still be closing it while the process exits.
    zkc::platform::keepCryptoLibraryForWholeRun();
    context = SSL_CTX_new(side == kSSLClientSide ? TLS_client_method() : TLS_server_method());
    if (context) {
        SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
        // No system trust: the pinned certificate is the whole test.
        SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
        SSL_CTX_set_cert_verify_callback(context, verifyPinnedCertificate, pinnedDER.get());
        ssl = SSL_new(context);
    }
    if (ssl) {
        incoming = BIO_new(BIO_s_mem());
        outgoing = BIO_new(BIO_s_mem());
    }
    if (!ssl || !incoming || !outgoing) {
        if (incoming)
            BIO_free(incoming);
        if (outgoing)
            BIO_free(outgoing);
        incoming = outgoing = nullptr;
        zkc::error("Problem setting io functions");
        open = false;
        ::shutdown(socket, SHUT_RDWR);
        return;
    }
    SSL_set_bio(ssl, incoming, outgoing);
    if (side == kSSLClientSide)
        SSL_set_connect_state(ssl);
    else
        SSL_set_accept_state(ssl);
}

SecureTransportConnector::~SecureTransportConnector()
{
    close();
    {
        std::lock_guard<std::mutex> lock(tlsMutex);
        if (ssl)
            SSL_free(ssl);
        if (context)
            SSL_CTX_free(context);
        ssl = nullptr;
        context = nullptr;
    }
    if (socket >= 0)
        ::close(socket);
}

bool SecureTransportConnector::isOpen()
{
    return open.load() && socket >= 0;
}

bool SecureTransportConnector::flushOutgoing()
{
    char buffer[16384];
    while (BIO_ctrl_pending(outgoing) > 0) {
        int count = BIO_read(outgoing, buffer, sizeof buffer);
        if (count <= 0 || !sendAll(std::string(buffer, static_cast<size_t>(count))))
            return false;
    }
    return true;
}

bool SecureTransportConnector::fillIncoming(int64_t deadlineMilliseconds, bool lockWhileStoring)
{
    char buffer[16384];
    for (;;) {
        if (deadlineMilliseconds > 0) {
            int64_t left = deadlineMilliseconds - nowMilliseconds();
            if (left <= 0)
                return false;
            pollfd entry{socket, POLLIN, 0};
            int ready = ::poll(&entry, 1, static_cast<int>(left));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return false;
        }
        ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // The end of the raw stream ends the connection like a failure: a
        // read of 0 bytes is never taken as "ask again".
        if (n <= 0) {
            if (n < 0 && errno != ECONNRESET && errno != EBADF && errno != ENOTCONN && open.load())
                zkc::error("Unknown error ", errno);
            return false;
        }
        if (lockWhileStoring) {
            std::lock_guard<std::mutex> lock(tlsMutex);
            if (!ssl)
                return false;
            BIO_write(incoming, buffer, static_cast<int>(n));
        } else {
            BIO_write(incoming, buffer, static_cast<int>(n));
        }
        return true;
    }
}

bool SecureTransportConnector::runHandshake(int64_t deadlineMilliseconds)
{
    for (;;) {
        ERR_clear_error();
        int result = SSL_do_handshake(ssl);
        int failure = result == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl, result);
        bool flushed = flushOutgoing();
        if (result == 1) {
            handshakeComplete = true;
            return flushed;
        }
        if (failure == SSL_ERROR_WANT_READ && flushed) {
            if (!fillIncoming(deadlineMilliseconds, false)) {
                zkc::error("Error with SSLHandshake in clientHandshake(): the server did not complete the handshake");
                return false;
            }
            continue;
        }
        if (SSL_get_verify_result(ssl) == X509_V_ERR_CERT_REJECTED) {
            // The server is not the pinned one: the link is refused before
            // any data, and nothing of the certificate is told to it.
            ERR_clear_error();
            zkc::error("SecureTransportConnector::clientHandShake: the server's certificate is not the pinned one; "
                       "the link is refused");
            return false;
        }
        zkc::error("Error with SSLHandshake in clientHandshake() part 1 ", failure, " ", openSSLErrors());
        return false;
    }
}

bool SecureTransportConnector::clientHandShake()
{
    std::lock_guard<std::mutex> lock(tlsMutex);
    if (!ssl || !isOpen())
        return false;
    return runHandshake(nowMilliseconds() + kHandshakeSeconds * 1000LL);
}

bool SecureTransportConnector::performHandshakeStep()
{
    std::lock_guard<std::mutex> lock(tlsMutex);
    if (!ssl || !isOpen())
        return false;
    if (handshakeComplete)
        return true;
    return runHandshake(nowMilliseconds() + kHandshakeSeconds * 1000LL);
}

void SecureTransportConnector::invokeCallback(std::function<void()> callback)
{
    if (callback)
        callback();
}

bool SecureTransportConnector::takeOutgoing()
{
    char buffer[16384];
    while (BIO_ctrl_pending(outgoing) > 0) {
        int count = BIO_read(outgoing, buffer, sizeof buffer);
        if (count <= 0)
            return false;
        unsent.append(buffer, static_cast<size_t>(count));
    }
    return true;
}

bool SecureTransportConnector::sendAll(const std::string &bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (errno != EPIPE && errno != ECONNRESET && open.load())
                zkc::error("Unknown error in write ", errno);
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool SecureTransportConnector::sendUnsentAndRelease(bool mayWait)
{
    for (;;) {
        std::string bytes;
        {
            std::lock_guard<std::mutex> lock(tlsMutex);
            bytes.swap(unsent);
            if (bytes.empty()) {
                // Given back under the TLS mutex: whoever adds bytes after
                // this finds the wire free and sends them itself.
                wireMutex.unlock();
                return isOpen();
            }
        }
        if (!mayWait) {
            // Only what the socket takes at once; the rest goes first with
            // the next write.
            size_t sent = 0;
            while (sent < bytes.size()) {
                ssize_t n = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                sent += static_cast<size_t>(n);
            }
            std::lock_guard<std::mutex> lock(tlsMutex);
            unsent.insert(0, bytes, sent, std::string::npos);
            wireMutex.unlock();
            return isOpen();
        }
        if (!isOpen() || !sendAll(bytes)) {
            // A stream with a hole in it is no use to either end.
            closeSocket();
            std::lock_guard<std::mutex> lock(tlsMutex);
            unsent.clear();
            wireMutex.unlock();
            return false;
        }
    }
}

ssize_t SecureTransportConnector::write(const void *bytes, size_t length)
{
    int result = 0;
    {
        std::lock_guard<std::mutex> lock(tlsMutex);
        if (!ssl || !isOpen() || !handshakeComplete)
            return -1;
        if (length == 0)
            return 0;
        if (length > static_cast<size_t>(INT_MAX))
            return -1;
        ERR_clear_error();
        result = SSL_write(ssl, bytes, static_cast<int>(length));
        if (result <= 0) {
            zkc::error("SecureTransportConnector::write: the TLS layer did not take ",
                       static_cast<unsigned long long>(length), " bytes: ", SSL_get_error(ssl, result), " ",
                       openSSLErrors());
            return -1;
        }
        if (!takeOutgoing())
            return -1;
    }
    // The records go out with the TLS mutex free: while the peer is slow to
    // read, the listener still decrypts what the peer sends, so neither end
    // waits for the other to read.
    wireMutex.lock();
    if (!sendUnsentAndRelease(true))
        return -1;
    return result;
}

ssize_t SecureTransportConnector::read(void *buffer, size_t capacity)
{
    if (capacity == 0)
        return -1;
    const int wanted = capacity > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(capacity);
    for (;;) {
        int result = 0;
        int failure = SSL_ERROR_NONE;
        bool sendsNow = false;
        {
            std::lock_guard<std::mutex> lock(tlsMutex);
            if (!ssl || !handshakeComplete)
                return -1;
            ERR_clear_error();
            result = SSL_read(ssl, buffer, wanted);
            failure = result > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl, result);
            // Reading may have produced records to send (a key update): they
            // queue behind what is already waiting. The reader never waits
            // on the socket for them (the peer may be waiting for it to
            // read): it sends what the socket takes at once when no writer
            // is at the wire, and a writer sends the rest.
            const size_t before = unsent.size();
            takeOutgoing();
            sendsNow = unsent.size() > before && wireMutex.try_lock();
        }
        if (sendsNow)
            sendUnsentAndRelease(false);
        if (result > 0)
            return result;
        if (failure != SSL_ERROR_WANT_READ)
            return -1;
        // The blocking socket read runs outside the TLS lock, so that the
        // sender can write meanwhile.
        if (!fillIncoming(0, true))
            return -1;
    }
}

void SecureTransportConnector::closeSocket()
{
    if (open.exchange(false) && socket >= 0) {
        // Shutting the socket down wakes a read blocked in another thread,
        // which close alone does not; the descriptor itself is closed when
        // the connector goes, so that it cannot be reused meanwhile.
        ::shutdown(socket, SHUT_RDWR);
    }
}

SecureTransportConnectorProvider::SecureTransportConnectorProvider()
    : pinnedCertificatePEM(kPinnedCollaborationCertificate)
{
    // A collaboration server of one's own (set with "qdc-sync-server") comes
    // with its own certificate: "qdc-sync-certificate" names its PEM file,
    // which then is the one pinned. The check stays exact equality.
    const zkc::String path = qd::serverSetting(zkc::String("qdc-sync-certificate"));
    if (path.isEmpty())
        return;
    auto data = zkc::readDataFromPath(path);
    if (!data || data->length() == 0) {
        zkc::error("SecureTransportConnectorProvider: the certificate file of the collaboration server cannot be "
                   "read, the built-in certificate is pinned: ",
                   path);
        return;
    }
    pinnedCertificatePEM = zkc::String(*data);
}

SecureTransportConnectorProvider::SecureTransportConnectorProvider(const zkc::String &pinnedCertificatePEM)
    : pinnedCertificatePEM(pinnedCertificatePEM)
{}

std::shared_ptr<Connector> SecureTransportConnectorProvider::getConnector(const zkc::String &host, int port)
{
    auto [socket, error] = ConnectorProvider::establishConnection(host, port, 5);
    if (error) {
        zkc::error("SecureTransportConnectorProvider::getConnector: error connecting: ", error);
        return nullptr;
    }
    return std::make_shared<SecureTransportConnector>(socket, kSSLClientSide, pinnedCertificatePEM);
}

std::pair<int, std::shared_ptr<zkc::BaseError<>>> ConnectorProvider::establishConnection(const zkc::String &host,
                                                                                         int port, int timeoutSeconds)
{
    using zkc::String;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0)
        return {-1, zkc::makeError("ConnectorProvider::establishConnection: Error opening socket")};
    auto fail = [fd](const String &message) {
        ::close(fd);
        return std::pair<int, std::shared_ptr<zkc::BaseError<>>>(-1, zkc::makeError(message));
    };
    // getaddrinfo is safe from any thread, unlike gethostbyname.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(host.stdString().c_str(), nullptr, &hints, &found) != 0 || !found)
        return fail("ConnectorProvider::establishConnection: Could not get host by name");
    sockaddr_in address{};
    std::memcpy(&address, found->ai_addr, sizeof address);
    ::freeaddrinfo(found);
    address.sin_port = htons(static_cast<uint16_t>(port));

    int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0)
        return fail(String::format("ConnectorProvider::establishConnection: getops error %i / %i", flags, errno));
    if (::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        return fail(
            String::format("ConnectorProvider::establishConnection: set non-blocking error %i / %i", flags, errno));
    (void)::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    int ready = -1;
    for (int attempt = 0;; ++attempt) {
        pollfd entry{fd, POLLOUT, 0};
        ready = ::poll(&entry, 1, timeoutSeconds * 1000);
        if (ready >= 0 || errno != EINTR)
            break;
        if (attempt == 2)
            return fail("ConnectorProvider::establishConnection: failed to connect due to too many interrupted system "
                        "calls");
    }
    if (ready < 0)
        return fail(String::format("ConnectorProvider::establishConnection: select error %i / %i", ready, errno));
    if (ready == 0)
        return fail("ConnectorProvider::establishConnection: timeout when connecting");
    int pending = 0;
    socklen_t size = sizeof pending;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &size) != 0)
        pending = errno;
    if (pending != 0)
        return fail(
            String::format("Failed to connect to the server at host %s <%i>", host.stdString().c_str(), pending));
    if (::fcntl(fd, F_SETFL, flags) < 0)
        return fail(String::format("ConnectorProvider::establishConnection: set blocking error %i / %i", flags, errno));
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return {fd, nullptr};
}

} // namespace qdc
