#include "collab/queue/CommitQueue.h"

#include "collab/storage/DocumentStorage.h"
#include "core/base/Log.h"

#include <algorithm>

namespace qdc {

using zkc::String;

namespace {

uint64_t keyOf(const Commit &commit)
{
    return commit.revision().revisionNumber;
}

} // namespace

CommitQueue::CommitQueue(std::shared_ptr<CommitQueue> parentQueue, std::shared_ptr<DocumentStorage> commitStorage)
    : parent(std::move(parentQueue)), storage(std::move(commitStorage))
{
    if (storage)
        addCommitToQueue(storage->commits);
}

void CommitQueue::addCommitToQueue(const std::vector<Commit> &added)
{
    bool mustSort = false;
    for (const Commit &commit : added) {
        // Once the batch is out of order the last commit says nothing about
        // the newest one held, so every commit is looked for.
        Position held = mustSort ? scanFor(commit) : positionOf(commit);
        if (held != endPosition()) {
            zkc::error("CommitQueue::addCommitToQueue: attempt to add duplicate commit to queue");
            continue;
        }
        if (!commits.empty() && keyOf(commits.back()) >= keyOf(commit))
            mustSort = true;
        commits.push_back(commit);
    }
    if (!mustSort)
        return;
    std::vector<Commit> covered;
    if (cachedText) {
        int64_t count = std::min<int64_t>(cachedText->first, static_cast<int64_t>(commits.size()));
        covered.assign(commits.begin(), commits.begin() + count);
    }
    std::stable_sort(commits.begin(), commits.end(),
                     [](const Commit &a, const Commit &b) { return keyOf(a) < keyOf(b); });
    // The cached text holds only while the commits it covers are still the
    // first ones.
    if (cachedText && !std::equal(covered.begin(), covered.end(), commits.begin()))
        cachedText.reset();
}

bool CommitQueue::addCommit(const Commit &commit)
{
    if (storage) {
        if (auto error = storage->insertCommit(commit)) {
            zkc::error("CommitQueue::addCommit: failure when adding commit to commit queue");
            return false;
        }
    }
    addCommitToQueue({commit});
    return true;
}

bool CommitQueue::addCommitDeferringStore(const Commit &commit)
{
    if (storage) {
        int verdict = storage->admission(commit);
        if (verdict == 0) {
            for (const Commit &kept : deferred) {
                if (kept.revision() == commit.revision()) {
                    verdict = kept == commit ? 1 : 2;
                    break;
                }
            }
        }
        if (verdict == 2) {
            zkc::error("CommitQueue::addCommitDeferringStore: the storage refused a commit: ", commit.description());
            return false;
        }
        if (verdict == 0)
            deferred.push_back(commit);
    }
    addCommitToQueue({commit});
    return true;
}

void CommitQueue::storeDeferred()
{
    if (deferred.empty() || !storage)
        return;
    storage->storeCommitsInBackground(deferred);
    deferred.clear();
}

void CommitQueue::flushQueueInBackground()
{
    cachedText.reset();
    deferred.clear();
    commits.clear();
    if (storage)
        storage->eraseInBackground();
}

void CommitQueue::dropFirstInBackground(size_t count)
{
    count = std::min(count, commits.size());
    if (count == 0)
        return;
    if (count == commits.size()) {
        flushQueueInBackground();
        return;
    }
    cachedText.reset();
    std::vector<Commit> gone(commits.begin(), commits.begin() + static_cast<std::ptrdiff_t>(count));
    commits.erase(commits.begin(), commits.begin() + static_cast<std::ptrdiff_t>(count));
    std::erase_if(deferred, [&](const Commit &kept) {
        return std::any_of(gone.begin(), gone.end(), [&](const Commit &c) { return c.revision() == kept.revision(); });
    });
    if (storage)
        storage->eraseCommitsInBackground(gone);
}

std::shared_ptr<zkc::BaseError<>> CommitQueue::flushQueue()
{
    cachedText.reset();
    deferred.clear();
    if (!storage) {
        commits.clear();
        return nullptr;
    }
    auto error = storage->eraseWhileRunningBlockOnSuccess([this] { commits.clear(); });
    if (error)
        zkc::error("CommitQueue::flushQueue: failure when flushing storage/queue: ", error->message);
    return error;
}

String CommitQueue::text()
{
    return textAtPosition(lastPosition());
}

String CommitQueue::textAtPosition(const Position &position)
{
    if (position.queue && position.queue != this)
        return const_cast<CommitQueue *>(position.queue)->textAtPosition(position);
    const int64_t i = position.index;
    if (i == -1 && parent)
        return parent->textAtPosition(parent->lastPosition());
    String base;
    int64_t start = 0;
    if (!parent && cachedText && cachedText->first <= i + 1) {
        base = cachedText->second;
        start = cachedText->first;
    } else if (parent && !commits.empty()) {
        const Commit &first = commits.front();
        if (first.firmParentRevision.revisionNumber > 1 || first.provisionalParentRevision.revisionNumber >= 2) {
            Position found = parent->parentPositionOf(first);
            if (found != parent->endPosition())
                base = parent->textAtPosition(found);
        }
    }
    int64_t end = start;
    for (int64_t index = start; index <= i && index < static_cast<int64_t>(commits.size()); ++index) {
        commits[static_cast<size_t>(index)].applyTo(base);
        end = index + 1;
    }
    if (!parent) {
        if (!cachedText)
            cachedText = std::make_shared<std::pair<int64_t, String>>();
        cachedText->first = end;
        cachedText->second = base;
    }
    return base;
}

uint32_t CommitQueue::hashWithAppendedCommits(const std::vector<Commit> &appended)
{
    String text = parent ? parent->textAtPosition(parent->lastPosition()) : String();
    for (const Commit &commit : commits)
        commit.applyTo(text);
    for (const Commit &commit : appended)
        commit.applyTo(text);
    return text.hash();
}

CommitQueue::Position CommitQueue::positionOf(const Commit &commit) const
{
    if (!commits.empty()) {
        const Commit &last = commits.back();
        bool newerFirm = !commit.firmRevision.isNull() && !last.firmRevision.isNull() &&
                         commit.firmRevision.revisionNumber > last.firmRevision.revisionNumber;
        bool newerProvisional = !commit.provisionalRevision.isNull() && !last.provisionalRevision.isNull() &&
                                commit.provisionalRevision.revisionNumber > last.provisionalRevision.revisionNumber;
        if (newerFirm || newerProvisional)
            return endPosition();
    }
    return scanFor(commit);
}

CommitQueue::Position CommitQueue::scanFor(const Commit &commit) const
{
    for (size_t k = commits.size(); k-- > 0;) {
        const Commit &q = commits[k];
        if ((!commit.provisionalRevision.isNull() && commit.provisionalRevision == q.provisionalRevision) ||
            (!commit.firmRevision.isNull() && commit.firmRevision == q.firmRevision))
            return Position{static_cast<int64_t>(k), this};
    }
    return endPosition();
}

CommitQueue::Position CommitQueue::parentPositionOf(const Commit &commit) const
{
    for (size_t k = commits.size(); k-- > 0;) {
        const Commit &q = commits[k];
        if ((!commit.firmParentRevision.isNull() && commit.firmParentRevision == q.firmRevision) ||
            (!commit.provisionalParentRevision.isNull() && (commit.provisionalParentRevision == q.firmRevision ||
                                                            commit.provisionalParentRevision == q.provisionalRevision)))
            return Position{static_cast<int64_t>(k), this};
    }
    return endPosition();
}

CommitQueue::Position CommitQueue::positionOfNumber(const CommitNumber &number) const
{
    if (number.isNull())
        return endPosition();
    for (size_t k = 0; k < commits.size(); ++k) {
        const CommitNumber &candidate = number.provisional ? commits[k].provisionalRevision : commits[k].firmRevision;
        if (candidate == number)
            return Position{static_cast<int64_t>(k), this};
    }
    return endPosition();
}

const Commit *CommitQueue::lastCommitOfChain() const
{
    for (const CommitQueue *queue = this; queue; queue = queue->parent.get()) {
        if (!queue->commits.empty())
            return &queue->commits.back();
    }
    return nullptr;
}

CommitNumber CommitQueue::lastFirmRevision() const
{
    const Commit *last = lastCommitOfChain();
    return last ? last->firmRevision : CommitNumber::initial();
}

CommitNumber CommitQueue::lastRevision() const
{
    const Commit *last = lastCommitOfChain();
    if (!last)
        return CommitNumber::initial();
    return last->firmRevision.isNull() ? last->provisionalRevision : last->firmRevision;
}

CommitNumber CommitQueue::firstProvisionalParent() const
{
    return commits.empty() ? CommitNumber() : commits.front().provisionalParentRevision;
}

bool CommitQueue::isCoherent() const
{
    if (commits.empty())
        return true;
    const Commit &first = commits.front();
    if (parent) {
        if (first.firmParentRevision.isNull())
            return false;
        bool found = false;
        for (const Commit &candidate : parent->commits) {
            if (candidate.firmRevision == first.firmParentRevision) {
                found = true;
                break;
            }
        }
        if (!found)
            return false;
    } else if (first.firmParentRevision.revisionNumber != 1) {
        return false;
    }
    for (size_t k = 1; k < commits.size(); ++k) {
        if (!commits[k].isChildOf(commits[k - 1]))
            return false;
    }
    return true;
}

String CommitQueue::description() const
{
    String text("[[ ");
    for (const Commit &commit : commits) {
        text.append(commit.description());
        text.append(String(", "));
    }
    text.append(String(" ]]"));
    return text;
}

} // namespace qdc
