#include "core/net/platform/CurlTransport.h"

#include "core/base/Log.h"
#include "core/net/HTTPClient.h"

#include <curl/curl.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "core/base/platform/CryptoLibrary.h"
#include "core/queue/platform/DispatchQueue.h"

namespace zkc {

namespace {

class CurlEngine;

class CurlTransfer : public Transfer, public std::enable_shared_from_this<CurlTransfer> {
public:
    ~CurlTransfer() override
    {
        if (easy) {
            curl_easy_cleanup(easy);
        }
        if (headerList) {
            curl_slist_free_all(headerList);
        }
    }

    void cancel() override;

    CURL *easy = nullptr;
    curl_slist *headerList = nullptr;
    std::shared_ptr<Data> body;
    std::shared_ptr<Data> received;
    std::function<bool(const unsigned char *, size_t)> receiver;
    uint64_t maximumBodyBytes = 0;
    // The body went beyond maximumBodyBytes (touched on the I/O thread only).
    bool tooLarge = false;
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    std::shared_ptr<DispatchQueue> queue;
    std::function<void(TransferResult)> completion;
    // Touched on the I/O thread only.
    bool finished = false;
    // The request's address is https: redirects may only lead to https.
    bool secure = false;
};

// Whether the address's scheme is https (schemes ignore case).
bool isSecureAddress(const std::string &url)
{
    static const char scheme[] = "https:";
    if (url.size() < sizeof scheme - 1) {
        return false;
    }
    for (size_t i = 0; i < sizeof scheme - 1; ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != scheme[i]) {
            return false;
        }
    }
    return true;
}

size_t receiveBytes(char *bytes, size_t size, size_t count, void *context)
{
    auto *transfer = static_cast<CurlTransfer *>(context);
    size_t length = size * count;
    if (transfer->receiver) {
        long status = 0;
        curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
        if (status == 200) {
            // Anything else makes libcurl end the transfer with a write error.
            return transfer->receiver(reinterpret_cast<const unsigned char *>(bytes), length) ? length : 0;
        }
    }
    const uint64_t limit = transfer->maximumBodyBytes;
    if (!transfer->received) {
        curl_off_t announced = -1;
        if (curl_easy_getinfo(transfer->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) != CURLE_OK) {
            announced = -1;
        }
        if (limit > 0 && announced > 0 && static_cast<uint64_t>(announced) > limit) {
            // Refused before a byte of it is kept.
            transfer->tooLarge = true;
            return 0;
        }
        transfer->received = std::make_shared<Data>();
        // A body of announced length is received into one block of that size
        // instead of being copied as it grows.
        if (announced > 0 && announced <= (curl_off_t(1) << 30)) {
            transfer->received->_ensureAllocated(static_cast<size_t>(announced));
        }
    }
    if (limit > 0 && transfer->received->length() + length > limit) {
        // An answer without a length (or longer than it said) that keeps
        // coming ends here, and its bytes are let go at once.
        transfer->tooLarge = true;
        transfer->received.reset();
        return 0;
    }
    transfer->received->appendBytes(bytes, length);
    return length;
}

// The one multi handle and the thread that drives it. Made on first use and
// kept for the whole run.
class CurlEngine {
public:
    static CurlEngine &shared()
    {
        static CurlEngine &engine = *new CurlEngine();
        return engine;
    }

    void add(std::shared_ptr<CurlTransfer> transfer)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            toAdd.push_back(std::move(transfer));
        }
        curl_multi_wakeup(multi);
    }

    void cancel(std::shared_ptr<CurlTransfer> transfer)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            toCancel.push_back(std::move(transfer));
        }
        curl_multi_wakeup(multi);
    }

private:
    CurlEngine()
    {
        // OpenSSL first, so that libcurl's start of it leaves it in place at exit.
        platform::keepCryptoLibraryForWholeRun();
        curl_global_init(CURL_GLOBAL_DEFAULT);
        multi = curl_multi_init();
        std::thread([this] { run(); }).detach();
    }

    void finish(const std::shared_ptr<CurlTransfer> &transfer, TransferResult result)
    {
        if (transfer->finished) {
            return;
        }
        transfer->finished = true;
        curl_multi_remove_handle(multi, transfer->easy);
        active.erase(transfer->easy);
        long status = 0;
        curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
        // A receiver took the final answer's body; what was collected belongs
        // to answers before it.
        result.data = transfer->receiver && status == 200 ? nullptr : transfer->received;
        transfer->receiver = nullptr;
        auto completion = std::move(transfer->completion);
        transfer->completion = nullptr;
        auto queue = transfer->queue;
        // The transfer (and its easy handle) goes with the completion block.
        queue->async([transfer, completion, result] {
            if (completion) {
                completion(result);
            }
        });
    }

    void run()
    {
        for (;;) {
            std::vector<std::shared_ptr<CurlTransfer>> adding, cancelling;
            {
                std::lock_guard<std::mutex> lock(mutex);
                adding.swap(toAdd);
                cancelling.swap(toCancel);
            }
            for (auto &transfer : adding) {
                if (curl_multi_add_handle(multi, transfer->easy) != CURLM_OK) {
                    TransferResult result;
                    result.errorCode = CURLE_FAILED_INIT;
                    result.errorDescription = "the transfer could not be started";
                    finishUnadded(transfer, result);
                    continue;
                }
                active[transfer->easy] = transfer;
            }
            for (auto &transfer : cancelling) {
                if (active.count(transfer->easy)) {
                    TransferResult result;
                    result.errorCode = TransferResult::kCancelled;
                    result.errorDescription = cancelledTransferDescription();
                    finish(transfer, result);
                }
            }
            int running = 0;
            curl_multi_perform(multi, &running);
            int left = 0;
            while (CURLMsg *message = curl_multi_info_read(multi, &left)) {
                if (message->msg != CURLMSG_DONE) {
                    continue;
                }
                auto found = active.find(message->easy_handle);
                if (found == active.end()) {
                    continue;
                }
                auto transfer = found->second;
                TransferResult result;
                CURLcode code = message->data.result;
                long status = 0;
                curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
                result.statusCode = status;
                if (code != CURLE_OK && transfer->tooLarge) {
                    transfer->received.reset();
                    result.errorCode = TransferResult::kAnswerTooLarge;
                    result.errorDescription = "the answer is larger than the limit of " +
                                              std::to_string(transfer->maximumBodyBytes) + " bytes and was refused";
                } else if (code != CURLE_OK) {
                    result.errorCode = code;
                    result.errorDescription =
                        std::string("curl error ") + std::to_string(code) + ": " + curl_easy_strerror(code);
                    if (transfer->errorBuffer[0]) {
                        result.errorDescription += std::string(" (") + transfer->errorBuffer + ")";
                    }
                    if (code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_PINNEDPUBKEYNOTMATCH) {
                        // Named so that callers tell it from a lost answer,
                        // and logged: the server is not the one trusted.
                        result.errorDescription =
                            std::string(kCertificateRefusedDescription) + " (" + result.errorDescription + ")";
                        zkc::error("A secure request was refused: ", result.errorDescription);
                    }
                    if (code == CURLE_UNSUPPORTED_PROTOCOL && transfer->secure && status >= 300 && status < 400) {
                        result.errorDescription +=
                            ": the server redirected a secure (https) request to an address that is not https, "
                            "and the request was not sent there";
                    }
                }
                finish(transfer, result);
            }
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
    }

    void finishUnadded(const std::shared_ptr<CurlTransfer> &transfer, TransferResult result)
    {
        transfer->finished = true;
        auto completion = std::move(transfer->completion);
        transfer->queue->async([transfer, completion, result] {
            if (completion) {
                completion(result);
            }
        });
    }

    std::mutex mutex;
    std::vector<std::shared_ptr<CurlTransfer>> toAdd;
    std::vector<std::shared_ptr<CurlTransfer>> toCancel;
    CURLM *multi = nullptr;
    // I/O thread only.
    std::map<CURL *, std::shared_ptr<CurlTransfer>> active;
};

void CurlTransfer::cancel()
{
    CurlEngine::shared().cancel(shared_from_this());
}

} // namespace

std::mutex &testAuthorityMutex()
{
    static std::mutex &mutex = *new std::mutex;
    return mutex;
}

std::string &testAuthorityFile()
{
    static std::string &path = *new std::string;
    return path;
}

void trustOnlyCertificateFileForTests(const std::string &path)
{
    std::lock_guard<std::mutex> lock(testAuthorityMutex());
    testAuthorityFile() = path;
}

std::string cancelledTransferDescription()
{
    return "curl error -999: cancelled";
}

std::shared_ptr<Transfer> CurlTransport::start(const TransferRequest &request,
                                               std::shared_ptr<DispatchQueue> completionQueue,
                                               std::function<void(TransferResult)> completion)
{
    CurlEngine &engine = CurlEngine::shared();
    auto transfer = std::make_shared<CurlTransfer>();
    transfer->queue = std::move(completionQueue);
    transfer->completion = std::move(completion);
    transfer->body = request.body;
    transfer->receiver = request.receiver;
    transfer->maximumBodyBytes = request.maximumBodyBytes;
    CURL *easy = curl_easy_init();
    transfer->easy = easy;

    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorBuffer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, receiveBytes);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    // Large bodies (assets, bundles) arrive in fewer, larger reads.
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024L);
    // Only the web's protocols, also after a redirect: an address must never
    // reach local files or other services. A request made over TLS is never
    // redirected to plain HTTP, where its body and headers would travel
    // unencrypted: such a redirect ends the transfer with an error.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    transfer->secure = isSecureAddress(request.url);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, transfer->secure ? "https" : "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 16L);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    {
        std::lock_guard<std::mutex> lock(testAuthorityMutex());
        if (!testAuthorityFile().empty()) {
            curl_easy_setopt(easy, CURLOPT_CAINFO, testAuthorityFile().c_str());
        }
    }

    // The time-out is an idle time-out: the connection must be made within it,
    // and a transfer that moves less than one byte per second for that long
    // ends. There is no limit on the whole transfer.
    long idleSeconds = static_cast<long>(std::ceil(request.timeoutSeconds > 1 ? request.timeoutSeconds : 1));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(request.timeoutSeconds > 0.001 ? request.timeoutSeconds * 1000 : 1));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, idleSeconds);

    static const char emptyBody[1] = {0};
    if (request.body) {
        const char *bytes = request.body->length() ? reinterpret_cast<const char *>(request.body->bytes()) : emptyBody;
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->length()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, bytes);
        if (request.method != "POST") {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
    } else if (request.method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "POST") {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, emptyBody);
    } else {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    for (const auto &[name, value] : request.headers) {
        std::string line = name + ": " + value;
        transfer->headerList = curl_slist_append(transfer->headerList, line.c_str());
    }
    // libcurl would otherwise wait for "100 Continue" before larger bodies.
    transfer->headerList = curl_slist_append(transfer->headerList, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headerList);

    engine.add(transfer);
    return transfer;
}

std::string reasonPhraseForStatusCode(long statusCode)
{
    // Kept for the whole run.
    static const std::map<long, const char *> &phrases = *new std::map<long, const char *>{
        {100, "continue"},
        {101, "switching protocols"},
        {200, "no error"},
        {201, "created"},
        {202, "accepted"},
        {203, "non-authoritative information"},
        {204, "no content"},
        {205, "reset content"},
        {206, "partial content"},
        {300, "multiple choices"},
        {301, "moved permanently"},
        {302, "found"},
        {303, "see other"},
        {304, "not modified"},
        {305, "use proxy"},
        {307, "temporary redirect"},
        {308, "permanent redirect"},
        {400, "bad request"},
        {401, "unauthorized"},
        {402, "payment required"},
        {403, "forbidden"},
        {404, "not found"},
        {405, "method not allowed"},
        {406, "unacceptable"},
        {407, "proxy authentication required"},
        {408, "request timed out"},
        {409, "conflict"},
        {410, "no longer exists"},
        {411, "length required"},
        {412, "precondition failed"},
        {413, "request too large"},
        {414, "requested URL too long"},
        {415, "unsupported media type"},
        {416, "requested range not satisfiable"},
        {417, "expectation failed"},
        {418, "I'm a teapot"},
        {421, "misdirected request"},
        {422, "unprocessable content"},
        {425, "too early"},
        {426, "upgrade required"},
        {428, "precondition required"},
        {429, "too many requests"},
        {431, "request header fields too large"},
        {451, "unavailable for legal reasons"},
        {500, "internal server error"},
        {501, "unimplemented"},
        {502, "bad gateway"},
        {503, "service unavailable"},
        {504, "gateway timed out"},
        {505, "unsupported version"},
        {511, "network authentication required"},
    };
    auto found = phrases.find(statusCode);
    if (found != phrases.end()) {
        return found->second;
    }
    if (statusCode >= 100 && statusCode < 200) {
        return "informational";
    }
    if (statusCode >= 200 && statusCode < 300) {
        return "success";
    }
    if (statusCode >= 300 && statusCode < 400) {
        return "redirected";
    }
    if (statusCode >= 400 && statusCode < 500) {
        return "client error";
    }
    if (statusCode >= 500 && statusCode < 600) {
        return "server error";
    }
    return "unknown";
}

} // namespace zkc
