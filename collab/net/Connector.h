#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "collab/net/Message.h"
#include "core/base/Error.h"
#include "core/text/String.h"

namespace qdc {

// A connection to the collaboration server that carries framed messages: an
// unsigned 64-bit little-endian length counting the whole frame (its own 8
// bytes included), then one message. The base owns the framing, the receive
// loop and closing; a concrete connector supplies the byte transport and the
// handshake.
class Connector {
public:
    // Frames longer than this are refused on receipt: a peer cannot make the
    // receive buffer grow beyond it.
    static constexpr uint64_t kMaximumFrameLength = 64ull * 1024 * 1024;
    // Frames of this length or more are never sent.
    static constexpr uint64_t kMaximumSentFrameLength = 1ull << 31;

    Connector() = default;
    Connector(const Connector &) = delete;
    Connector &operator=(const Connector &) = delete;
    virtual ~Connector() = default;

    // Reads frames and hands each message to `receiver` on this thread until
    // the connection ends or a frame cannot be read; the connection is closed
    // before it returns.
    virtual void listen(std::function<void(const Message &)> receiver);
    // Frames and writes one message; true only when the whole frame went out.
    // A failure closes the connection.
    virtual bool sendMessage(const Message &message);
    virtual bool isOpen() = 0;
    // Ends the connection from any thread without waiting for a lock: a
    // sender blocked in a write (a peer that stopped reading) holds the send
    // lock, and only closing the socket wakes it.
    virtual void close();
    virtual bool clientHandShake() = 0;
    virtual bool performHandshakeStep() = 0;
    virtual void invokeCallback(std::function<void()> callback) = 0;
    // The number of bytes written, or -1.
    virtual ssize_t write(const void *bytes, size_t length) = 0;
    // Blocks until bytes arrive: the number stored (1 to capacity), or 0 or
    // less when the connection ended or failed.
    virtual ssize_t read(void *buffer, size_t capacity) = 0;
    // Ends the transport; afterwards isOpen is false and a blocked read or
    // write returns. Called from any thread, also while another thread is
    // blocked in read or write, and more than once.
    virtual void closeSocket() = 0;

    // What a failed write is said to have met: `stillOpen` whether the
    // connection was still open after it, `error` the errno the write left
    // (0 when no system call failed).
    static zkc::String writeFailureText(bool stillOpen, int error);

protected:
    // One frame goes out at a time, whole.
    std::recursive_mutex sendMutex;
    std::recursive_mutex listenMutex;
};

// Makes connected connectors to a host and port.
class ConnectorProvider {
public:
    virtual ~ConnectorProvider() = default;
    // A connected connector whose handshake has not started, or an empty
    // pointer when no connection could be made.
    virtual std::shared_ptr<Connector> getConnector(const zkc::String &host, int port) = 0;

    // Opens a TCP connection with a connect time-out; on success a blocking
    // socket and no error, else -1 and the error.
    static std::pair<int, std::shared_ptr<zkc::BaseError<>>> establishConnection(const zkc::String &host, int port,
                                                                                 int timeoutSeconds);
};

} // namespace qdc
