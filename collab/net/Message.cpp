#include "collab/net/Message.h"

#include "core/base/Reader.h"
#include "core/base/Writer.h"
#include "core/json/JSONFile.h"

namespace qdc {

namespace {

using zkc::makeError;

std::shared_ptr<zkc::BaseError<>> writeFailed(const char *field, const std::shared_ptr<zkc::BaseError<>> &error)
{
    return makeError(zkc::String("Message::serialiseTo: error serialising ") + field, error);
}

std::shared_ptr<zkc::BaseError<>> readFailed(const char *field, const std::shared_ptr<zkc::BaseError<>> &error)
{
    return makeError(zkc::String("Message::deserialiseFrom: error deserialising ") + field, error);
}

// Reads one little-endian integer into `target`, leaving it untouched on failure.
template <typename T>
std::shared_ptr<zkc::BaseError<>> readInto(zkc::Reader &reader, T &target)
{
    auto [value, error] = zkc::readValueBytes<T>(reader);
    if (error)
        return error;
    target = value;
    return nullptr;
}

zkc::String byteText(uint8_t byte)
{
    zkc::String text;
    text.appendCodepoint(static_cast<char32_t>(byte));
    return text;
}

} // namespace

std::shared_ptr<zkc::BaseError<>> Message::serialiseTo(zkc::Writer &writer) const
{
    if (auto e = zkc::writeValueBytes<uint32_t>(static_cast<uint32_t>(_messageType), writer))
        return writeFailed("message type", e);
    switch (_messageType) {
    case EMessageType::Commits:
        if (auto e = zkc::writeValueBytes<uint64_t>(_commits.size(), writer))
            return writeFailed("commit count", e);
        for (const Commit &commit : _commits)
            if (auto e = commit.serialiseTo(writer))
                return writeFailed("commit", e);
        break;
    case EMessageType::DocumentHead:
    case EMessageType::Conflict:
    case EMessageType::Panic:
        if (auto e = _lastCommitNumber.serialiseTo(writer))
            return writeFailed("_lastCommitNumber", e);
        break;
    case EMessageType::GetCommits:
        if (auto e = zkc::writeValueBytes<uint64_t>(_firstCommitNumberInteger, writer))
            return writeFailed("first commit number", e);
        if (auto e = zkc::writeValueBytes<uint64_t>(_lastCommitNumberInteger, writer))
            return writeFailed("last commit number", e);
        break;
    case EMessageType::GetDocumentHead: break;
    case EMessageType::ClientHandshake:
        if (auto e = zkc::writeValueBytes<uint8_t>(_protocolVersion, writer))
            return writeFailed("protocol version", e);
        if (auto e = zkc::writePrefixedString(_text, writer))
            return writeFailed("_text", e);
        if (auto e = zkc::writePrefixedString(_text2, writer))
            return writeFailed("_text2", e);
        if (auto e = zkc::writeValueBytes<uint32_t>(_clientIdentifier, writer))
            return writeFailed("client identifier", e);
        break;
    case EMessageType::ServerHandshake:
        if (auto e = zkc::writeValueBytes<uint8_t>(_protocolVersion, writer))
            return writeFailed("protocol version", e);
        if (auto e = zkc::writeValueBytes<uint8_t>(_status, writer))
            return writeFailed("status", e);
        break;
    case EMessageType::UIMessage:
        if (auto e = zkc::writePrefixedString(_text, writer))
            return writeFailed("_text", e);
        if (auto e = zkc::writeValueBytes<uint8_t>(_status, writer))
            return writeFailed("status", e);
        break;
    case EMessageType::StatusChange:
        if (auto e = zkc::writeValueBytes<uint64_t>(_userIds.size(), writer))
            return writeFailed("user count", e);
        for (uint32_t id : _userIds)
            if (auto e = zkc::writeValueBytes<uint32_t>(id, writer))
                return writeFailed("user id", e);
        break;
    case EMessageType::ReconnectTo:
        if (auto e = zkc::writePrefixedString(_text, writer))
            return writeFailed("_text", e);
        break;
    default: break;
    }
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> Message::deserialiseFrom(zkc::Reader &reader)
{
    uint32_t type = 0;
    if (auto e = readInto(reader, type))
        return readFailed("message type", e);
    _messageType = static_cast<EMessageType>(type);
    switch (_messageType) {
    case EMessageType::Commits: {
        uint64_t count = 0;
        if (auto e = readInto(reader, count))
            return readFailed("commit count", e);
        _commits.clear();
        // One element at a time: a count larger than the data ends at the
        // data's end instead of reserving memory for the count.
        for (uint64_t i = 0; i < count; ++i) {
            Commit commit;
            if (auto e = commit.deserialiseFrom(reader))
                return readFailed("commit", e);
            _commits.push_back(std::move(commit));
        }
        break;
    }
    case EMessageType::DocumentHead:
    case EMessageType::Conflict:
    case EMessageType::Panic:
        if (auto e = _lastCommitNumber.deserialiseFrom(reader))
            return readFailed("_lastCommitNumber", e);
        break;
    case EMessageType::GetCommits:
        if (auto e = readInto(reader, _firstCommitNumberInteger))
            return readFailed("_firstCommitNumberInteger", e);
        if (auto e = readInto(reader, _lastCommitNumberInteger))
            return readFailed("_lastCommitNumberInteger", e);
        break;
    case EMessageType::GetDocumentHead: break;
    case EMessageType::ClientHandshake: {
        if (auto e = readInto(reader, _protocolVersion))
            return readFailed("_protocolVersion", e);
        auto [text, textError] = zkc::readPrefixedString(reader);
        if (textError)
            return readFailed("_text", textError);
        _text = text;
        auto [text2, text2Error] = zkc::readPrefixedString(reader);
        if (text2Error)
            return readFailed("_text2", text2Error);
        _text2 = text2;
        if (auto e = readInto(reader, _clientIdentifier))
            return readFailed("_clientIdentifier", e);
        break;
    }
    case EMessageType::ServerHandshake:
        if (auto e = readInto(reader, _protocolVersion))
            return readFailed("_protocolVersion", e);
        if (auto e = readInto(reader, _status))
            return readFailed("_status", e);
        break;
    case EMessageType::UIMessage: {
        auto [text, textError] = zkc::readPrefixedString(reader);
        if (textError)
            return readFailed("_text", textError);
        _text = text;
        if (auto e = readInto(reader, _status))
            return readFailed("_status", e);
        break;
    }
    case EMessageType::StatusChange: {
        _userIds.clear();
        uint64_t count = 0;
        if (auto e = readInto(reader, count))
            return readFailed("user count", e);
        for (uint64_t i = 0; i < count; ++i) {
            uint32_t id = 0;
            if (auto e = readInto(reader, id))
                return readFailed("user id", e);
            _userIds.push_back(id);
        }
        break;
    }
    case EMessageType::ReconnectTo: {
        auto [text, textError] = zkc::readPrefixedString(reader);
        if (textError)
            return readFailed("_text", textError);
        _text = text;
        break;
    }
    default: break;
    }
    return nullptr;
}

zkc::String Message::description() const
{
    switch (_messageType) {
    case EMessageType::Commits: {
        zkc::String text("Commits [ ");
        for (const Commit &commit : _commits)
            text = text + commit.description() + " ";
        return text + "] ";
    }
    case EMessageType::DocumentHead: return zkc::String("DocumentHead(") + _lastCommitNumber.description() + ")";
    case EMessageType::GetCommits:
        return zkc::String("GetCommits (") + zkc::String(std::to_string(_firstCommitNumberInteger).c_str()) + ", " +
               zkc::String(std::to_string(_lastCommitNumberInteger).c_str()) + ")";
    case EMessageType::GetDocumentHead: return zkc::String("GetDocumentHead");
    case EMessageType::Conflict: return zkc::String("Conflict(") + _lastCommitNumber.description() + ")";
    case EMessageType::ClientHandshake:
        return zkc::String("ClientHandshake(") + byteText(_protocolVersion) + ", " + _text + ", " + _text2 + ", " +
               zkc::String(std::to_string(_clientIdentifier).c_str()) + ")";
    case EMessageType::ServerHandshake:
        return zkc::String("ServerHandshake(") + byteText(_protocolVersion) + ", " + byteText(_status) + ")";
    case EMessageType::Panic: return zkc::String("Panic(") + _lastCommitNumber.description() + ")";
    case EMessageType::UIMessage: return zkc::String("UIMessage(") + byteText(_status) + ", " + _text + ")";
    case EMessageType::StatusChange: return zkc::String("StatusChange()");
    case EMessageType::ReconnectTo: return zkc::String("ReconnectTo(") + _text + ")";
    default: return zkc::String();
    }
}

} // namespace qdc
