#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/base/Error.h"
#include "core/text/String.h"

namespace zkc {
class Writer;
class Reader;
} // namespace zkc

namespace qdc {

// One revision of a collaborative document: its place in the history, the
// hash of the whole text at that revision and the hash the server gave the
// commit (or the session's client identifier while the number is only the
// client's own).
struct CommitNumber {
    uint64_t revisionNumber = 0;
    uint32_t docHash = 0;
    uint32_t commitHash = 0;
    bool provisional = false;

    CommitNumber() = default;
    CommitNumber(uint64_t revision, uint32_t documentHash, uint32_t commit, bool isProvisional)
        : revisionNumber(revision), docHash(documentHash), commitHash(commit), provisional(isProvisional)
    {}
    // Reads the text form "revision-commitHash-docHash" with an optional
    // trailing "p". An empty text leaves the number all zero; a text that does
    // not split into three fields sets only the provisional flag.
    explicit CommitNumber(const std::string &text);

    // The number of the empty document before any commit: revision 1.
    static CommitNumber initial() { return CommitNumber(1, 0, 0, false); }

    // 17 bytes: revision (8), document hash (4), commit hash (4), flag (1),
    // little-endian.
    std::shared_ptr<zkc::BaseError<>> serialiseTo(zkc::Writer &writer) const;
    std::shared_ptr<zkc::BaseError<>> deserialiseFrom(zkc::Reader &reader);

    bool isNull() const { return revisionNumber == 0; }
    bool isInitial() const { return revisionNumber == 1; }
    void setInitial()
    {
        revisionNumber = 1;
        provisional = false;
    }

    bool operator==(const CommitNumber &other) const
    {
        return revisionNumber == other.revisionNumber && docHash == other.docHash && commitHash == other.commitHash &&
               provisional == other.provisional;
    }
    bool operator!=(const CommitNumber &other) const { return !(*this == other); }

    std::string stringValue() const;
    zkc::String description() const;
};

} // namespace qdc
