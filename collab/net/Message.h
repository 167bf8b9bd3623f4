#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "collab/commit/Commit.h"
#include "collab/commit/CommitNumber.h"
#include "core/base/Error.h"
#include "core/text/String.h"

namespace zkc {
class Writer;
class Reader;
} // namespace zkc

namespace qdc {

// The kinds of message exchanged with the collaboration server.
enum class EMessageType : uint32_t {
    Commits = 0,
    DocumentHead = 1,
    GetCommits = 2,
    GetDocumentHead = 3,
    Conflict = 4,
    ClientHandshake = 5,
    ServerHandshake = 6,
    Panic = 7,
    UIMessage = 8,
    StatusChange = 9,
    ReconnectTo = 10,
};

// The kind of a text the server sends for the user; the server gives the
// values their meaning, the client passes them through.
enum class EUIMessageType : uint8_t {};

// One message of the collaboration protocol. Each type uses a fixed subset of
// the fields; the binary form is the type (4 bytes) followed by that subset,
// every integer little-endian and every string as a code-point count and
// UTF-32 code points.
class Message {
public:
    uint8_t _status = 0;
    zkc::String _text;
    zkc::String _text2;
    uint8_t _protocolVersion = 0;
    CommitNumber _lastCommitNumber;
    uint32_t _clientIdentifier = 0;
    uint64_t _firstCommitNumberInteger = 0;
    uint64_t _lastCommitNumberInteger = 0;
    EMessageType _messageType = EMessageType::Commits;
    std::vector<Commit> _commits;
    std::vector<uint32_t> _userIds;

    Message() = default;
    explicit Message(EMessageType type) : _messageType(type) {}

    std::shared_ptr<zkc::BaseError<>> serialiseTo(zkc::Writer &writer) const;
    // Reads one message from the reader's position, no further than its last
    // field. Fields read before a failure keep their values.
    std::shared_ptr<zkc::BaseError<>> deserialiseFrom(zkc::Reader &reader);

    // One line for logs.
    zkc::String description() const;
};

} // namespace qdc
