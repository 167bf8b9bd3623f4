#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "collab/commit/Commit.h"
#include "core/base/Error.h"
#include "core/text/String.h"

namespace qdc {

class DocumentStorage;

// An ordered list of commits that continues the text of an optional parent
// queue and is mirrored into an optional storage. Commits stay in ascending
// order of their effective revision number; equal numbers keep their order
// of arrival.
class CommitQueue {
public:
    // A place in a queue: index i names the i-th commit, -1 the base of the
    // queue (nothing of it applied).
    struct Position {
        int64_t index = -1;
        const CommitQueue *queue = nullptr;
        bool operator==(const Position &other) const { return index == other.index && queue == other.queue; }
        bool operator!=(const Position &other) const { return !(*this == other); }
    };

    // Starts with the storage's commits, when a storage is given.
    CommitQueue(std::shared_ptr<CommitQueue> parent, std::shared_ptr<DocumentStorage> storage);
    virtual ~CommitQueue() = default;

    // Adds to the list only; duplicates are logged and left out.
    void addCommitToQueue(const std::vector<Commit> &commits);
    // Stores the commit, then adds it; false when the storage refused it.
    bool addCommit(const Commit &commit);
    // Adds the commit at once and keeps it for storeDeferred, which writes
    // every commit kept since the last one as one batch; false when the
    // storage refuses it (a different commit under its number).
    bool addCommitDeferringStore(const Commit &commit);
    // Writes the kept commits as one batch on the storage queue.
    void storeDeferred();
    // Empties the queue and its storage.
    std::shared_ptr<zkc::BaseError<>> flushQueue();
    // Empties the queue at once and its storage on the storage queue, after
    // the writes queued before.
    void flushQueueInBackground();
    // Takes the first `count` commits out at once and out of the storage on
    // the storage queue, after the writes queued before.
    void dropFirstInBackground(size_t count);

    size_t size() const { return commits.size(); }
    const std::vector<Commit> &allCommits() const { return commits; }

    zkc::String text();
    zkc::String textAtPosition(const Position &position);
    uint32_t hashWithAppendedCommits(const std::vector<Commit> &appended);

    Position firstPosition() const { return commits.empty() ? endPosition() : Position{0, this}; }
    Position lastPosition() const { return Position{static_cast<int64_t>(commits.size()) - 1, this}; }
    Position endPosition() const { return Position{-1, this}; }

    // The duplicate test: where a commit with the same revision already is.
    Position positionOf(const Commit &commit) const;
    // Where the commit that `commit` continues is.
    Position parentPositionOf(const Commit &commit) const;
    Position positionOfNumber(const CommitNumber &number) const;

    CommitNumber lastFirmRevision() const;
    CommitNumber lastRevision() const;
    CommitNumber firstProvisionalParent() const;

    bool isCoherent() const;

    virtual zkc::String description() const;

    std::shared_ptr<CommitQueue> parent;
    std::shared_ptr<DocumentStorage> storage;

private:
    const Commit *lastCommitOfChain() const;
    Position scanFor(const Commit &commit) const;

    std::vector<Commit> commits;
    std::vector<Commit> deferred;
    // The text after the first `first` commits, for a queue without parent.
    std::shared_ptr<std::pair<int64_t, zkc::String>> cachedText;
};

} // namespace qdc
