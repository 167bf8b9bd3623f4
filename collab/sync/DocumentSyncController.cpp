#include "collab/sync/DocumentSyncController.h"

#include <atomic>
#include <string>

#include "collab/diff/Differ.h"
#include "collab/diff/ThreeWayMerge.h"
#include "core/base/Data.h"
#include "core/base/Date.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/queue/Background.h"
#include "core/queue/Channel.h"
#include "core/queue/Queue.h"

namespace qdc {

using zkc::String;

namespace {

// The most edits a merge nobody was shown hands the document one by one;
// beyond them the document takes the whole text at once.
constexpr size_t kLongestDisplayEdits = 200;

} // namespace

DocumentSyncController::~DocumentSyncController()
{
    if (session && pool) {
        if (auto error = pool->surrenderSession(std::move(session)))
            zkc::error("DocumentSyncController: giving the session back when the controller went failed: ", error);
    }
}

std::shared_ptr<zkc::BaseError<>> DocumentSyncController::init(std::shared_ptr<ClientSessionPool> givenPool,
                                                               std::shared_ptr<ClientSessionCredentials> credentials,
                                                               std::shared_ptr<Mediator> givenMediator)
{
    mediator = std::move(givenMediator);
    if (!mediator)
        return zkc::makeError("Editor mediator must not be nil.");
    pool = givenPool ? std::move(givenPool) : ClientSessionPool::shared();
    if (!credentials)
        return zkc::makeError("Failed to initialise the storage container: no credentials");
    auto store = pool->documentStore();
    auto [container, containerError] = store->openContainer(credentials->documentId, credentials->accessKey);
    if (containerError)
        return zkc::makeError(String("Failed to initialise the storage container: ") + containerError->message);

    struct Outcome {
        std::unique_ptr<ClientSession> session;
        std::shared_ptr<zkc::BaseError<>> error;
    };
    auto outcome = std::make_shared<Outcome>();
    auto latch = std::make_shared<zkc::Channel<bool>>();
    auto request = std::make_shared<ClientSessionPool::NewSessionRequest>();
    request->credentials = credentials;
    request->storageContainer = container;
    request->delegate = shared_from_this();
    request->queue = zkc::Queue::mainQueue();
    request->failIfSessionExists = false;
    request->callback = [outcome, latch](
                            std::unique_ptr<ClientSession> made,
                            std::shared_ptr<zkc::BaseError<ClientSessionPool::NewSessionRequest::EErrorCode>> error) {
        if (error)
            outcome->error = zkc::makeError(String("Failed to initialise the client session (1): ") + error->message);
        else if (!made)
            outcome->error = zkc::makeError("Failed to initialise the client session (2).");
        else
            outcome->session = std::move(made);
        latch->send(true);
    };
    pool->createNewSession(request);
    bool value = false;
    latch->receive(value);
    // The pool no longer needs the request; it must not keep this controller.
    request.reset();
    if (outcome->error)
        return zkc::makeError(String("Failed to initialise the client session: ") + outcome->error->message);
    session = std::move(outcome->session);
    session->setConnectionDesired(true);
    merger.reset();
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>>
DocumentSyncController::liveCredentialsDidBecomeAvailable(std::shared_ptr<ClientSessionCredentials> credentials)
{
    if (!mediator || !mediator->runBlock)
        return zkc::makeError("UI mediator not set to run for running live credsentials update block.");
    if (!session || !credentials)
        return zkc::makeError("Failed to determine the old storage directory for the document: no session");
    std::shared_ptr<zkc::BaseError<>> result;
    mediator->runBlock([&] {
        auto metadata = session->documentMetadata();
        const int64_t oldId = metadata->id();
        auto store = pool->documentStore();
        auto [oldFolder, oldError] = store->documentDirectory(metadata->id());
        if (oldError) {
            result = zkc::makeError(String("Failed to determine the old storage directory for the document: ") +
                                    oldError->message);
            return;
        }
        auto [newFolder, newError] = store->documentDirectory(credentials->documentId);
        if (newError) {
            result = zkc::makeError(String("Failed to determine the new storage directory for the document: ") +
                                    newError->message);
            return;
        }
        if (auto error = zkc::movePath(oldFolder, newFolder, false)) {
            result = zkc::makeError(String("Failed to move document storage to firm location (1): ") + error->message);
            return;
        }
        if (auto error = metadata->init(credentials->documentId, credentials->accessKey, newFolder)) {
            result = zkc::makeError(String("Failed to move document storage to firm location (2): ") + error->message);
            return;
        }
        pool->documentIdChanged(oldId, credentials->documentId);
        session->reconnect();
        session->sendQueuedCommits();
    });
    return result;
}

std::shared_ptr<zkc::BaseError<>> DocumentSyncController::updateFilePaths(zkc::String first, zkc::String second)
{
    if (!mediator || !mediator->updateFilePaths)
        return zkc::makeError("UI mediator not set to run for updating file paths.");
    return mediator->updateFilePaths(first, second);
}

std::shared_ptr<zkc::BaseError<>> DocumentSyncController::deleteOpenFiles()
{
    if (!mediator || !mediator->deleteOpenFiles)
        return zkc::makeError("UI mediator not set to run for deleting open files.");
    return mediator->deleteOpenFiles();
}

std::shared_ptr<zkc::BaseError<>> DocumentSyncController::surrenderSession()
{
    // A merged text still being worked out off the main queue is committed
    // now, so that the session keeps it (sent, or stored unsent).
    while (session && !committingMerges.empty()) {
        auto first = committingMerges.begin();
        CommittingMerge pending = first->second;
        committingMerges.erase(first);
        pending.done(_commitMergedText(pending.merged, pending.presented, pending.shownFirm, pending.localFollowsFirm));
    }
    auto given = std::move(session);
    session.reset();
    if (!pool)
        return zkc::makeError("No previously created session exists for this session.");
    return pool->surrenderSession(std::move(given));
}

std::shared_ptr<DocumentStorage::Metadata> DocumentSyncController::documentMetadata()
{
    return session ? session->documentMetadata() : nullptr;
}

void DocumentSyncController::setDocumentMerger(std::shared_ptr<DocumentMerger> newMerger)
{
    merger = std::move(newMerger);
    if (session && session->isAwaitingMerge())
        doMerge();
}

void DocumentSyncController::sendQueuedCommits()
{
    if (session)
        session->sendQueuedCommits();
}

void DocumentSyncController::notifyQueuedCommits()
{
    if (session)
        session->notifyQueuedCommits();
}

int DocumentSyncController::commitLocalEdit(const zkc::String &replaced, int64_t index, const zkc::String &replacement,
                                            uint32_t docHash)
{
    if (!session)
        return 2;
    Commit commit = Commit::replacing(index, replaced, replacement);
    commit.provisionalRevision = CommitNumber(0, docHash, 0, false);
    int answer = session->addLocalCommit(commit);
    if (session->hasOtherUsers())
        session->sendQueuedCommits();
    return answer;
}

zkc::String DocumentSyncController::_writeRecoveryFile(const zkc::String &text)
{
    auto metadata = documentMetadata();
    if (!metadata)
        return String();
    String folder;
    {
        std::lock_guard<std::mutex> lock(metadata->mutex);
        folder = metadata->storagePath;
    }
    static std::atomic<int> counter{0};
    const std::string name =
        "recovered-" + std::to_string(zkc::currentUnixTime()) + "-" + std::to_string(counter.fetch_add(1)) + ".txt";
    String path = folder.stringByAppendingPathComponent(String(name.c_str()));
    std::string bytes = text.stdString();
    auto data = std::make_shared<zkc::Data>(bytes.data(), bytes.size());
    if (auto error = zkc::writeDataAtomically(data, path)) {
        zkc::error("DocumentSyncController::panicSession: could not keep the refused text: ", error);
        return String();
    }
    return path;
}

void DocumentSyncController::panicSession(const zkc::String &text)
{
    std::weak_ptr<DocumentSyncController> weakSelf = shared_from_this();
    const String current = session ? session->localDocumentText() : String();
    // The refused text is kept on disk before anything else happens to it.
    recoveryPath = _writeRecoveryFile(text);
    if (!recoveryPath.isEmpty())
        zkc::error("DocumentSyncController::panicSession: the text that could not be committed is kept in ",
                   recoveryPath);
    ++panicsPending;
    zkc::Queue::mainQueue()->async([weakSelf, text, current] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        --self->panicsPending;
        if (self->session)
            self->session->notifyQueuedCommits();
        if (!self->merger)
            return;
        // The document now shows the session's text; edits typed on it while
        // the merge is shown are kept on top of the merged text.
        const String shown = self->session ? self->session->localDocumentText() : String();
        const String shownFirm = self->session ? self->session->firmDocumentText() : String();
        // Unless a merge is awaited, the link goes on meanwhile: the local
        // text takes the server's edits as they come.
        const bool localFollowsFirm = self->session && !self->session->isAwaitingMerge();
        auto merge = std::make_shared<DocumentMerger::Merge>();
        merge->oursText = text;
        merge->theirsText = current;
        if (self->session && self->session->isAwaitingMerge()) {
            // This sheet takes the place of the conflict's: its answer
            // settles the conflict too, so it is made against the server's
            // text, not only the local one, else the server's side of the
            // conflict would be taken away.
            merge->theirsText = shownFirm;
            merge->baseText = self->session->mergeBaseText();
            ++self->mergeGeneration;
        }
        merge->cancellable = false;
        self->unansweredRefusedText = text;
        self->unansweredRefusedShown = shown;
        merge->completion = [weakSelf, shown, shownFirm, localFollowsFirm](bool accepted, zkc::String merged) {
            auto owner = weakSelf.lock();
            if (!owner || !owner->session || !accepted)
                return;
            owner->unansweredRefusedText = String();
            owner->unansweredRefusedShown = String();
            // A second refusal only shows the text again: the merged text
            // is kept in its own recovery file.
            owner->_commitMergedTextInBackground(
                merged, shown, shownFirm, localFollowsFirm, [weakSelf, merged](int answer) {
                    auto again = weakSelf.lock();
                    if (answer == 1 || !again)
                        return;
                    again->recoveryPath = again->_writeRecoveryFile(merged);
                    zkc::error("DocumentSyncController::panicSession: the merged text could not be committed; it is "
                               "kept in ",
                               again->recoveryPath);
                });
        };
        self->merger->presentMerge(merge);
    });
}

void DocumentSyncController::applyCommits(std::vector<Commit> &commits)
{
    if (!mediator || !mediator->runBlock || !mediator->replaceText)
        return;
    auto self = shared_from_this();
    std::vector<Commit> copy = commits;
    mediator->runBlock([self, copy] {
        for (const Commit &commit : copy)
            self->mediator->replaceText(commit.replacedRange(), commit.replacementString);
    });
}

namespace {
// How often in a row a join is made again because the server's text moved
// on meanwhile; after that the server's newer edits are joined onto it.
constexpr int kJoinRedos = 4;
} // namespace

void DocumentSyncController::doMerge()
{
    if (!session)
        return;
    if (!unansweredRefusedText.isEmpty()) {
        // A refused text waits for the user's answer: it is part of this
        // side, and only the user can place it.
        _presentMergeSheet();
        return;
    }
    if (mergeCheckRunning)
        return;
    // The server refused this client's commits because others' came first.
    // Where the two sides changed different places of the text both had,
    // both sets of changes are kept and nobody is asked; the sheet comes
    // up only where both changed one place. The diffs run off the main
    // queue.
    mergeCheckRunning = true;
    struct Work {
        std::optional<std::u32string> base;
        std::u32string ours;
        std::u32string theirs;
        std::u32string merged;
        bool apart = false;
    };
    auto work = std::make_shared<Work>();
    if (const std::optional<String> base = session->mergeBaseText())
        work->base = base->codepoints();
    work->ours = session->localDocumentText().codepoints();
    work->theirs = session->firmDocumentText().codepoints();
    std::weak_ptr<DocumentSyncController> weakSelf = shared_from_this();
    auto queue = zkc::Queue::mainQueue();
    zkc::runBlockInBackground([work, weakSelf, queue] {
        String merged;
        std::optional<String> base;
        if (work->base)
            base = String::fromCodepoints(*work->base);
        work->apart = ThreeWayMerge::mergeApart(base, String::fromCodepoints(work->ours),
                                                String::fromCodepoints(work->theirs), merged);
        if (work->apart)
            work->merged = merged.codepoints();
        queue->async([work, weakSelf] {
            auto self = weakSelf.lock();
            if (!self)
                return;
            const String ours = String::fromCodepoints(work->ours);
            const String theirs = String::fromCodepoints(work->theirs);
            if (!self->session || !self->session->isAwaitingMerge()) {
                self->mergeCheckRunning = false;
                return;
            }
            if (work->apart && self->unansweredRefusedText.isEmpty() && self->session->firmDocumentText() != theirs &&
                self->joinRedos < kJoinRedos) {
                // The server's text moved on while the sides were compared
                // (it may now hold this client's own commits, their answers
                // lost): the join is made again from the base both sides
                // share now, else such a commit would count on both sides.
                ++self->joinRedos;
                self->mergeCheckRunning = false;
                self->doMerge();
                return;
            }
            if (!work->apart || !self->unansweredRefusedText.isEmpty()) {
                self->joinRedos = 0;
                self->mergeCheckRunning = false;
                zkc::error("DocumentSyncController: both sides changed one place of the text they shared: the "
                           "merge is shown");
                self->_presentMergeSheet();
                return;
            }
            // The check stays running until the merged text is taken, so
            // that the conflict is settled once; an answer to a sheet shown
            // earlier is left out from now on (it was made on older texts).
            ++self->mergeGeneration;
            self->_commitMergedTextInBackground(
                String::fromCodepoints(work->merged), ours, theirs, false,
                [weakSelf](int answer) {
                    auto owner = weakSelf.lock();
                    if (!owner)
                        return;
                    owner->mergeCheckRunning = false;
                    if (answer == 3) {
                        // Again on the newer texts.
                        ++owner->joinRedos;
                        owner->doMerge();
                        return;
                    }
                    owner->joinRedos = 0;
                    if (answer == 1) {
                        ++owner->joinedConflicts;
                        zkc::error("DocumentSyncController: a conflict of changes made apart was joined without "
                                   "asking");
                        return;
                    }
                    if (!owner->session || !owner->session->isAwaitingMerge())
                        return;
                    // Not taken: the user settles it.
                    owner->_presentMergeSheet();
                },
                0, true);
        });
    });
}

void DocumentSyncController::_presentMergeSheet()
{
    if (!merger || !session)
        return;
    auto merge = std::make_shared<DocumentMerger::Merge>();
    merge->oursText = session->localDocumentText();
    merge->theirsText = session->firmDocumentText();
    merge->baseText = session->mergeBaseText();
    merge->cancellable = false;
    std::weak_ptr<DocumentSyncController> weakSelf = shared_from_this();
    const String presented = merge->oursText;
    const String shownFirm = merge->theirsText;
    if (!unansweredRefusedText.isEmpty()) {
        // This sheet takes the place of one over a refused edit: that edit
        // (the document shows it, the session never took it) is part of
        // this side's text, on the local text as it stands now.
        merge->oursText = unansweredRefusedShown == presented
                              ? unansweredRefusedText
                              : applyEditsOnto(unansweredRefusedShown, unansweredRefusedText, presented);
    }
    const uint64_t generation = ++mergeGeneration;
    merge->completion = [weakSelf, presented, shownFirm, generation](bool accepted, zkc::String text) {
        auto self = weakSelf.lock();
        if (!self || !self->session || !accepted)
            return;
        if (generation != self->mergeGeneration || !self->session->isAwaitingMerge()) {
            // The text the answer was made from is not the one to settle
            // now: the newer merge (or the settled document) stands.
            zkc::error("DocumentSyncController: a merge answered after ",
                       generation != self->mergeGeneration ? "a newer one was shown" : "its conflict was settled",
                       " is left out");
            return;
        }
        self->unansweredRefusedText = String();
        self->unansweredRefusedShown = String();
        self->_commitMergedTextInBackground(text, presented, shownFirm, false, [weakSelf, presented, text](int answer) {
            auto owner = weakSelf.lock();
            if (answer == 1 || !owner || !owner->session)
                return;
            const String current = owner->session->localDocumentText();
            owner->panicSession(current == presented ? text : applyEditsOnto(presented, current, text));
        });
    };
    merger->presentMerge(merge);
}

namespace {

// One change of a diff: the code points [start, end) of the old text give
// way to `inserted`.
struct Hunk {
    int64_t start = 0;
    int64_t end = 0;
    String inserted;
};

std::vector<Hunk> hunksOf(const String &left, const String &right)
{
    std::vector<Hunk> hunks;
    int64_t position = 0;
    bool open = false;
    for (const Differ::Run &run : Differ::diff(left, right)) {
        const int64_t length = static_cast<int64_t>(run.text.length());
        if (run.kind == Differ::EOperation::Equal) {
            open = false;
            position += length;
            continue;
        }
        if (!open) {
            hunks.push_back(Hunk{position, position, String()});
            open = true;
        }
        if (run.kind == Differ::EOperation::Delete) {
            position += length;
            hunks.back().end = position;
        } else {
            hunks.back().inserted = hunks.back().inserted + run.text;
        }
    }
    return hunks;
}

// Where a position of the old text lies in the new one: inside a replaced
// range it is the end of the replacement; at an insertion, after it.
int64_t mapPosition(const std::vector<Hunk> &hunks, int64_t position)
{
    int64_t delta = 0;
    for (const Hunk &hunk : hunks) {
        const int64_t insertedLength = static_cast<int64_t>(hunk.inserted.length());
        if (hunk.start < position && position < hunk.end)
            return hunk.start + delta + insertedLength;
        if (hunk.end <= position) {
            delta += insertedLength - (hunk.end - hunk.start);
            continue;
        }
        break;
    }
    return position + delta;
}

} // namespace

zkc::String DocumentSyncController::applyEditsOnto(const zkc::String &base, const zkc::String &edited,
                                                   const zkc::String &merged, int64_t *inserted, int64_t *removed)
{
    if (inserted)
        *inserted = 0;
    if (removed)
        *removed = 0;
    if (edited == base)
        return merged;
    const std::vector<Hunk> typed = hunksOf(base, edited);
    const std::vector<Hunk> mergedHunks = hunksOf(base, merged);
    // Each edit of the merged text: replace `length` code points at `at`.
    struct Edit {
        int64_t at;
        int64_t length;
        String text;
    };
    std::vector<Edit> edits;
    for (const Hunk &hunk : typed) {
        edits.push_back(Edit{mapPosition(mergedHunks, hunk.start), 0, hunk.inserted});
        if (inserted)
            *inserted += static_cast<int64_t>(hunk.inserted.length());
        // Only what the merged text kept of the removed range is removed.
        int64_t from = hunk.start;
        auto removeSpan = [&](int64_t a, int64_t b) {
            if (b <= a)
                return;
            edits.push_back(Edit{mapPosition(mergedHunks, a), b - a, String()});
            if (removed)
                *removed += b - a;
        };
        for (const Hunk &other : mergedHunks) {
            if (other.end <= from || other.start >= hunk.end)
                continue;
            removeSpan(from, std::min(other.start, hunk.end));
            from = std::max(from, other.end);
        }
        removeSpan(from, hunk.end);
    }
    String result = merged;
    for (auto it = edits.rbegin(); it != edits.rend(); ++it)
        result.replaceCodepointsInRange(static_cast<unsigned long long>(it->at),
                                        static_cast<unsigned long long>(it->length), it->text);
    return result;
}

zkc::String DocumentSyncController::answerOnCurrentTexts(const zkc::String &merged, const zkc::String &presented,
                                                         const zkc::String &shownFirm, const zkc::String &current,
                                                         const zkc::String &firm, bool localFollowsFirm)
{
    String target = merged;
    // What the local text would be had nothing been typed since.
    String untyped = presented;
    // The answer grew from the server's text shown; the server's edits since
    // grew from it too: both are joined on it, so that an edit the answer
    // already holds (this client's own, come back firm) comes once. When the
    // local text took those edits as well, they are not typed edits, and are
    // not made a second time below.
    if (firm != shownFirm) {
        target = ThreeWayMerge::merge(shownFirm, target, firm);
        if (localFollowsFirm)
            untyped = ThreeWayMerge::merge(shownFirm, presented, firm);
    }
    // Edits accepted while the merge was shown are part of the local text but
    // not of the merged one: they are made again on top of it.
    if (current != untyped)
        target = applyEditsOnto(untyped, current, target);
    return target;
}

int DocumentSyncController::_commitMergedText(const zkc::String &givenMerged, const zkc::String &presented,
                                              const zkc::String &shownFirm, bool localFollowsFirm)
{
    const String current = session->localDocumentText();
    const String firm = session->firmDocumentText();
    if (current != presented || firm != shownFirm)
        zkc::error("DocumentSyncController: edits made while the merge was shown are kept on top of the merged text");
    return session->resolveMerge(
        commitsTurning(firm, answerOnCurrentTexts(givenMerged, presented, shownFirm, current, firm, localFollowsFirm)));
}

std::vector<Commit> DocumentSyncController::commitsTurning(const zkc::String &firm, const zkc::String &merged)
{
    std::vector<Commit> commits;
    int64_t position = 0;
    // A deletion and the insertion right after it are one replacement.
    bool replacing = false;
    for (const Differ::Run &run : Differ::diff(firm, merged)) {
        const int64_t length = static_cast<int64_t>(run.text.length());
        switch (run.kind) {
        case Differ::EOperation::Insert:
            if (replacing)
                commits.back().replacementString = run.text;
            else
                commits.push_back(Commit::replacing(position, String(), run.text));
            position += length;
            replacing = false;
            break;
        case Differ::EOperation::Delete:
            commits.push_back(Commit::replacing(position, run.text, String()));
            replacing = true;
            break;
        case Differ::EOperation::Equal:
            position += length;
            replacing = false;
            break;
        }
    }
    if (!commits.empty())
        commits.back().provisionalRevision = CommitNumber(0, merged.hash(), 0, false);
    return commits;
}

void DocumentSyncController::_commitMergedTextInBackground(const zkc::String &merged, const zkc::String &presented,
                                                           const zkc::String &shownFirm, bool localFollowsFirm,
                                                           std::function<void(int)> done, int attempt, bool unseen)
{
    if (!session) {
        done(2);
        return;
    }
    if (attempt == 0) {
        // Held until `done` is told, whichever attempt ends it: the session
        // is not at rest meanwhile, and giving it up commits it at once.
        const uint64_t number = ++lastCommittingMerge;
        std::weak_ptr<DocumentSyncController> weakOwner = shared_from_this();
        auto told = std::make_shared<bool>(false);
        std::function<void(int)> given = std::move(done);
        done = [weakOwner, given, number, told](int answer) {
            if (*told)
                return;
            *told = true;
            if (auto owner = weakOwner.lock())
                owner->committingMerges.erase(number);
            given(answer);
        };
        committingMerges[number] = CommittingMerge{merged, presented, shownFirm, localFollowsFirm, done};
    }
    // The worker gets code points of its own: no text object is shared
    // between the threads.
    struct Work {
        std::u32string merged;
        std::u32string presented;
        std::u32string shownFirm;
        std::u32string current;
        std::u32string firm;
        std::vector<Commit> commits;
        // The edits that bring the current local text to the result.
        std::vector<Commit> shownEdits;
        std::u32string target;
    };
    auto work = std::make_shared<Work>();
    const String current = session->localDocumentText();
    const String firm = session->firmDocumentText();
    work->merged = merged.codepoints();
    work->presented = presented.codepoints();
    work->shownFirm = shownFirm.codepoints();
    work->current = current.codepoints();
    work->firm = firm.codepoints();
    std::weak_ptr<DocumentSyncController> weakSelf = shared_from_this();
    auto queue = zkc::Queue::mainQueue();
    zkc::runBlockInBackground([work, weakSelf, queue, merged, presented, shownFirm, localFollowsFirm, current, firm,
                               done, attempt, unseen] {
        const String firmText = String::fromCodepoints(work->firm);
        const String target = answerOnCurrentTexts(
            String::fromCodepoints(work->merged), String::fromCodepoints(work->presented),
            String::fromCodepoints(work->shownFirm), String::fromCodepoints(work->current), firmText, localFollowsFirm);
        work->commits = commitsTurning(firmText, target);
        if (unseen) {
            work->shownEdits = commitsTurning(String::fromCodepoints(work->current), target);
            work->target = target.codepoints();
        }
        queue->async(
            [work, weakSelf, merged, presented, shownFirm, localFollowsFirm, current, firm, done, attempt, unseen] {
                auto self = weakSelf.lock();
                if (!self || !self->session) {
                    done(2);
                    return;
                }
                if (unseen && self->session->firmDocumentText() != shownFirm && self->joinRedos < kJoinRedos) {
                    // A join made on a server text that has moved on is made
                    // again (see doMerge).
                    done(3);
                    return;
                }
                if (self->session->localDocumentText() != current || self->session->firmDocumentText() != firm) {
                    // Typed (or received) while the diffs ran: again on the newer text.
                    if (attempt < 3) {
                        self->_commitMergedTextInBackground(merged, presented, shownFirm, localFollowsFirm, done,
                                                            attempt + 1, unseen);
                        return;
                    }
                    if (!unseen) {
                        done(self->_commitMergedText(merged, presented, shownFirm, localFollowsFirm));
                        return;
                    }
                    // At once, on the texts as they are now.
                    const String nowLocal = self->session->localDocumentText();
                    const String nowFirm = self->session->firmDocumentText();
                    const String target =
                        answerOnCurrentTexts(merged, presented, shownFirm, nowLocal, nowFirm, localFollowsFirm);
                    work->commits = commitsTurning(nowFirm, target);
                    work->shownEdits = commitsTurning(nowLocal, target);
                    work->target = target.codepoints();
                }
                if (!unseen && (current != presented || firm != shownFirm))
                    zkc::error("DocumentSyncController: edits made while the merge was shown are kept on top of the "
                               "merged text");
                if (unseen && self->panicsPending == 0 && !work->shownEdits.empty() &&
                    work->shownEdits.size() <= kLongestDisplayEdits) {
                    // The document shows the local text now: the session's
                    // handing over of the result becomes these edits (a long
                    // run of them costs the editor more than the whole text).
                    self->displayEdits = std::move(work->shownEdits);
                    self->displayTarget = String::fromCodepoints(work->target);
                    self->displayEditsReady = true;
                }
                const int answer = self->session->resolveMerge(std::move(work->commits));
                self->displayEditsReady = false;
                self->displayEdits.clear();
                self->displayTarget = String();
                done(answer);
            });
    });
}

void DocumentSyncController::didReceiveUIMessage(EUIMessageType type, zkc::String text)
{
    if (mediator && mediator->showUIMessage)
        mediator->showUIMessage(type, text);
}

void DocumentSyncController::didUpdateDocumentText(zkc::String text)
{
    if (displayEditsReady && mediator && mediator->runBlock && mediator->replaceText && text == displayTarget) {
        // The document shows the text these edits start from.
        displayEditsReady = false;
        std::vector<Commit> edits = std::move(displayEdits);
        displayEdits.clear();
        auto self = shared_from_this();
        mediator->runBlock([self, &edits] {
            for (const Commit &edit : edits)
                self->mediator->replaceText(edit.replacedRange(), edit.replacementString);
        });
        return;
    }
    if (mediator && mediator->updateDocumentText)
        mediator->updateDocumentText(text);
}

void DocumentSyncController::sessionEvent(EClientSessionEvent event)
{
    if (mediator && mediator->handleSessionEvent)
        mediator->handleSessionEvent(event);
}

} // namespace qdc
