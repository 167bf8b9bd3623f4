#pragma once

// The HTTP stack under the client: libcurl's multi interface driven by one
// I/O thread of the process. Each transfer's completion runs on a serial
// queue made for that transfer (never on the I/O thread, the caller's queue
// or the main thread).

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/base/Data.h"

namespace zkc {

class DispatchQueue;

struct TransferRequest {
    std::string url;
    std::string method;
    // Added in order; a name may occur more than once.
    std::vector<std::pair<std::string, std::string>> headers;
    // Sent when not null (an empty body is sent as zero bytes).
    std::shared_ptr<Data> body;
    // Idle time-out: connecting, or a stall of the transfer, longer than this
    // ends it; a long transfer that keeps moving is never cut.
    double timeoutSeconds = 60;
    // When set, takes the body of a status 200 answer as it arrives (on the
    // I/O thread) instead of the result's data; false ends the transfer.
    std::function<bool(const unsigned char *, size_t)> receiver;
    // The most bytes of a body collected into the result's data (0: no
    // limit); a body announced or grown beyond it ends the transfer with
    // kAnswerTooLarge, and what was collected is let go.
    uint64_t maximumBodyBytes = 0;
};

struct TransferResult {
    // 0 on success; a libcurl code, or kCancelled.
    int errorCode = 0;
    // Text of the failure (never holds the address's credentials or query).
    std::string errorDescription;
    // The final HTTP status after redirects; 0 when no response came.
    long statusCode = 0;
    // The bytes of the body, null when none arrived or a receiver took them.
    std::shared_ptr<Data> data;

    static constexpr int kCancelled = -999;
    static constexpr int kAnswerTooLarge = -998;
};

// The description of a cancelled transfer.
std::string cancelledTransferDescription();

// One transfer; cancel may be called from any thread, any number of times.
class Transfer {
public:
    virtual ~Transfer() = default;
    virtual void cancel() = 0;
};

class CurlTransport {
public:
    // Starts a transfer. `completion` runs once, on `completionQueue`.
    static std::shared_ptr<Transfer> start(const TransferRequest &request,
                                           std::shared_ptr<DispatchQueue> completionQueue,
                                           std::function<void(TransferResult)> completion);
};

// The standard reason phrase of an HTTP status, in lower case; "unknown"
// for a status without one.
std::string reasonPhraseForStatusCode(long statusCode);

// Tests only: the certificate authorities in this file are the only ones
// trusted from now on, so that a test server's own certificate can be
// checked. Nothing but a test calls it; no setting or variable reaches it.
void trustOnlyCertificateFileForTests(const std::string &path);

} // namespace zkc
