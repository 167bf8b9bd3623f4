#include "collab/net/Connector.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/base/Data.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/base/Reader.h"
#include "core/base/Writer.h"

namespace qdc {

namespace {

uint64_t readLength(const uint8_t *bytes)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

} // namespace

void Connector::listen(std::function<void(const Message &)> receiver)
{
    zkc::ignoreSigPipe();
    std::lock_guard<std::recursive_mutex> lock(listenMutex);
    std::vector<uint8_t> readBuffer(2048, 0);
    // Unconsumed bytes are those from `start` on; consumed frames only move
    // `start`, and the buffer is compacted before it grows.
    std::vector<uint8_t> received;
    size_t start = 0;
    for (;;) {
        ssize_t count = read(readBuffer.data(), readBuffer.size());
        if (count <= 0) {
            close();
            return;
        }
        if (start > 0 && start == received.size()) {
            received.clear();
            start = 0;
        } else if (start > 0 && start >= received.size() / 2) {
            received.erase(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(start));
            start = 0;
        }
        received.insert(received.end(), readBuffer.begin(), readBuffer.begin() + count);
        while (received.size() - start >= 8) {
            const uint64_t length = readLength(received.data() + start);
            if (length < 8 || length > kMaximumFrameLength) {
                zkc::error("Connector::listen: refusing a frame of length ", static_cast<unsigned long long>(length));
                close();
                return;
            }
            if (received.size() - start < length)
                break;
            // The message is read from its own payload only: a short payload
            // fails instead of reading into the next frame, and extra bytes
            // go with the frame.
            auto payload = std::make_shared<zkc::Data>(received.data() + start + 8, static_cast<size_t>(length - 8));
            zkc::DataReader reader;
            reader.init(payload);
            Message message;
            if (auto error = message.deserialiseFrom(reader)) {
                zkc::error("Connector::listen: unable to deserialise message from reader: ", error);
                close();
                return;
            }
            start += static_cast<size_t>(length);
            receiver(message);
        }
    }
}

bool Connector::sendMessage(const Message &message)
{
    zkc::ignoreSigPipe();
    std::lock_guard<std::recursive_mutex> sendLock(sendMutex);
    if (!isOpen()) {
        close();
        return false;
    }
    auto payload = std::make_shared<zkc::Data>();
    zkc::DataWriter writer;
    writer.init(payload);
    if (auto error = message.serialiseTo(writer)) {
        zkc::error("Connector::sendMessage: error serialising message: ", error);
        close();
        return false;
    }
    const uint64_t length = payload->length() + 8;
    if (length >= kMaximumSentFrameLength) {
        zkc::error("Connector::sendMessage: refusing to send a frame of ", static_cast<unsigned long long>(length),
                   " bytes");
        close();
        return false;
    }
    std::vector<uint8_t> frame(static_cast<size_t>(length));
    for (int i = 0; i < 8; ++i)
        frame[static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (8 * i));
    if (payload->length() > 0)
        std::memcpy(frame.data() + 8, payload->bytes(), payload->length());
    // A write can fail without a system call failing (the link was closed
    // by another thread, the TLS layer refused the data): errno is read
    // only for this write.
    errno = 0;
    ssize_t written = write(frame.data(), frame.size());
    const int failure = errno;
    if (written < 0) {
        zkc::error("Connector::sendMessage: a frame of ", static_cast<unsigned long long>(length),
                   " bytes was not sent: ", writeFailureText(isOpen(), failure));
        close();
        return false;
    }
    if (static_cast<uint64_t>(written) != length) {
        zkc::error("Connector::sendMessage: only ", static_cast<long long>(written), " bytes of a frame of ",
                   static_cast<unsigned long long>(length), " went out; the connection is closed");
        close();
        return false;
    }
    return true;
}

zkc::String Connector::writeFailureText(bool stillOpen, int error)
{
    zkc::String text;
    if (!stillOpen)
        text = zkc::String("the connection was closed");
    else if (error == 0)
        text = zkc::String("the connection's security layer did not take it");
    if (error == 0)
        return text;
    const zkc::String reason(std::strerror(error));
    return text.isEmpty() ? reason : text + zkc::String(" (") + reason + zkc::String(")");
}

void Connector::close()
{
    // No lock here: closing must not wait for a write that only closing ends.
    if (isOpen())
        closeSocket();
}

} // namespace qdc
