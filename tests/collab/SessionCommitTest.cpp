#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "CollabTestSupport.h"
#include "collab/diff/ThreeWayMerge.h"
#include "collab/net/Connector.h"
#include "collab/queue/CommitQueue.h"
#include "collab/session/ClientSession.h"
#include "core/net/Connectivity.h"
#include "core/queue/Channel.h"
#include "core/queue/Queue.h"

using namespace qdc;

namespace {

class Recorder : public ClientSessionDelegate {
public:
    void applyCommits(std::vector<Commit> &commits) override { applied.push_back(commits); }
    void doMerge() override { ++merges; }
    void didReceiveUIMessage(EUIMessageType, zkc::String) override {}
    void didUpdateDocumentText(zkc::String text) override { texts.push_back(text); }
    void sessionEvent(EClientSessionEvent event) override { events.push_back(event); }
    std::vector<std::vector<Commit>> applied;
    std::vector<zkc::String> texts;
    std::vector<EClientSessionEvent> events;
    int merges = 0;
};

// A session without a connection, driven directly on the test's thread.
struct SessionFixture {
    SessionFixture()
    {
        char pattern[] = "/tmp/qdc-session-XXXXXX";
        root = ::mkdtemp(pattern);
        store = std::make_shared<DocumentStore>();
        EXPECT_EQ(store->init(zkc::String(root.c_str()), 1), nullptr);
        container = store->openContainer(6, zkc::String("k")).first;
        std::shared_ptr<zkc::BaseError<>> error;
        connectivity = zkc::ConnectivityProxy::create(error);
        session = std::make_shared<ClientSessionImpl>();
        recorder = std::make_shared<Recorder>();
        queue = zkc::Queue::createSerialQueue();
        EXPECT_EQ(session->init(std::make_shared<ClientSessionCredentials>(1, 77, 6, zkc::String("k")), container,
                                recorder, queue, nullptr, connectivity),
                  nullptr);
        // The tests promote pending commits themselves: the session's store
        // timer would do it again on the queue's thread, beside the test,
        // and could still be writing into the folder as it goes.
        std::promise<void> drained;
        queue->killAndCall([&drained] { drained.set_value(); });
        drained.get_future().wait();
    }
    ~SessionFixture()
    {
        // The storage queue's writes land before the folder goes.
        DocumentStorage::waitForBackgroundWork();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
        EXPECT_FALSE(std::filesystem::exists(root)) << root;
    }

    // An edit as the editor reports it: the hash of the whole text after it.
    int edit(zkc::String &text, int64_t index, const char *replaced, const char *replacement)
    {
        Commit commit = Commit::replacing(index, zkc::String(replaced), zkc::String(replacement));
        commit.applyTo(text);
        commit.provisionalRevision = CommitNumber(0, text.hash(), 0, false);
        return session->addLocalCommit(commit);
    }

    // The server's answer: the commit made firm at the given revision.
    static Commit firm(Commit commit, uint64_t revision, const CommitNumber &parent, uint32_t docHash)
    {
        commit.firmParentRevision = parent;
        commit.firmRevision = CommitNumber(revision, docHash, 900 + static_cast<uint32_t>(revision), false);
        return commit;
    }

    std::string root;
    std::shared_ptr<DocumentStore> store;
    std::shared_ptr<DocumentStorageContainer> container;
    std::shared_ptr<zkc::ConnectivityProxy> connectivity;
    std::shared_ptr<zkc::Queue> queue;
    std::shared_ptr<ClientSessionImpl> session;
    std::shared_ptr<Recorder> recorder;
};

} // namespace

TEST(SessionCommitTest, EditsAreCheckedNormalisedAndNumberedFromTheLocalChain)
{
    SessionFixture f;
    zkc::String text;
    // The first edit after a pause is stored at once; those right after it
    // wait (the fixture's queue runs no timer) to be stored together.
    EXPECT_EQ(f.edit(text, 0, "", "a"), 1);
    EXPECT_EQ(f.session->pendingQueue->size(), 0u);
    ASSERT_EQ(f.session->localQueue->size(), 1u);
    EXPECT_EQ(f.session->localQueue->allCommits()[0].provisionalRevision,
              CommitNumber(2, zkc::String("a").hash(), 77, true));
    EXPECT_EQ(f.edit(text, 1, "", "b"), 1);
    EXPECT_EQ(f.edit(text, 2, "", "c"), 1);
    Commit wrong = Commit::replacing(3, zkc::String(), zkc::String("x"));
    wrong.provisionalRevision = CommitNumber(0, zkc::String("abcY").hash(), 0, false);
    EXPECT_EQ(f.session->addLocalCommit(wrong), 2) << "the hash of another text";
    Commit same = Commit::replacing(0, zkc::String("a"), zkc::String("a"));
    EXPECT_EQ(f.session->addLocalCommit(same), 1);
    EXPECT_EQ(f.session->pendingQueue->size(), 2u);
    EXPECT_EQ(f.session->localDocumentText(), zkc::String("abc"));
    // The two waiting edits were joined into one commit, numbered after the
    // first with the client identifier and the hash of the text after it.
    ASSERT_EQ(f.session->localQueue->size(), 2u);
    const Commit &promoted = f.session->localQueue->allCommits()[1];
    EXPECT_EQ(promoted.replacementString, zkc::String("bc"));
    EXPECT_EQ(promoted.provisionalParentRevision, f.session->localQueue->allCommits()[0].provisionalRevision);
    EXPECT_EQ(promoted.provisionalRevision, CommitNumber(3, zkc::String("abc").hash(), 77, true));
    EXPECT_TRUE(promoted.firmRevision.isNull());
    // Without a connection nothing is sent and the queue stays.
    f.session->sendQueuedCommits();
    EXPECT_TRUE(f.recorder->events.empty());
    EXPECT_EQ(f.session->localQueue->size(), 2u);
}

TEST(SessionCommitTest, OwnCommitsComeBackAndAreRebasedOverOtherUsersWork)
{
    SessionFixture f;
    f.session->handshakeDone = true;
    zkc::String text;
    f.edit(text, 0, "", "mine");
    f.session->promotePendingCommits();
    Commit own = f.session->localQueue->allCommits()[0];
    // Another user's commit lands first on the server, then ours after it.
    Commit theirs = Commit::replacing(0, zkc::String(), zkc::String("T"));
    theirs.provisionalRevision = CommitNumber(2, zkc::String("T").hash(), 5, true);
    theirs.provisionalParentRevision = CommitNumber::initial();
    Commit theirsFirm = SessionFixture::firm(theirs, 2, CommitNumber::initial(), zkc::String("T").hash());
    f.session->receiveCommitsFromServer({theirsFirm});
    EXPECT_TRUE(f.recorder->applied.empty()) << "held back while our own commit is unacknowledged";
    Commit ownFirm = own;
    ownFirm.replacementIndex = 1;
    ownFirm = SessionFixture::firm(ownFirm, 3, theirsFirm.firmRevision, zkc::String("Tmine").hash());
    // The echo arrives twice: the second copy is ignored.
    f.session->receiveCommitsFromServer({ownFirm, ownFirm});
    ASSERT_EQ(f.recorder->applied.size(), 1u);
    zkc::String shown = text;
    for (const Commit &c : f.recorder->applied[0])
        c.applyTo(shown);
    EXPECT_EQ(shown, zkc::String("Tmine"));
    EXPECT_EQ(f.session->firmDocumentText(), zkc::String("Tmine"));
    EXPECT_EQ(f.session->localQueue->size(), 0u);
    EXPECT_EQ(f.recorder->events.back(), EClientSessionEvent::QueueEmpty);
    EXPECT_EQ(f.session->firmQueue->size(), 2u);
}

// Two own commits, the second made on the text of the first, come back
// after another user's: the editor's text is taken back through their
// inverses last to first (the first's inverse only fits the text before the
// second) before the firm history is laid over it.
TEST(SessionCommitTest, OwnCommitsAreTakenBackLastFirst)
{
    SessionFixture f;
    f.session->handshakeDone = true;
    zkc::String text;
    f.edit(text, 0, "", "ab");
    f.session->promotePendingCommits();
    f.edit(text, 0, "a", "");
    f.session->promotePendingCommits();
    ASSERT_EQ(text, zkc::String("b"));
    ASSERT_EQ(f.session->localQueue->size(), 2u);
    Commit first = f.session->localQueue->allCommits()[0];
    Commit second = f.session->localQueue->allCommits()[1];
    Commit theirs = Commit::replacing(0, zkc::String(), zkc::String("T"));
    theirs.provisionalRevision = CommitNumber(2, zkc::String("T").hash(), 5, true);
    theirs.provisionalParentRevision = CommitNumber::initial();
    Commit theirsFirm = SessionFixture::firm(theirs, 2, CommitNumber::initial(), zkc::String("T").hash());
    first.replacementIndex = 1;
    Commit firstFirm = SessionFixture::firm(first, 3, theirsFirm.firmRevision, zkc::String("Tab").hash());
    second.replacementIndex = 1;
    Commit secondFirm = SessionFixture::firm(second, 4, firstFirm.firmRevision, zkc::String("Tb").hash());
    f.session->receiveCommitsFromServer({theirsFirm, firstFirm, secondFirm});
    ASSERT_EQ(f.recorder->applied.size(), 1u);
    zkc::String shown = text;
    for (const Commit &c : f.recorder->applied[0]) {
        ASSERT_LE(c.replacementIndex + static_cast<int64_t>(c.replacedString.length()),
                  static_cast<int64_t>(shown.length()))
            << "a commit beyond the end of " << shown.stdString();
        ASSERT_EQ(shown.substring(c.replacementIndex, c.replacedString.length()), c.replacedString)
            << "a commit that does not fit " << shown.stdString();
        c.applyTo(shown);
    }
    EXPECT_EQ(shown, zkc::String("Tb"));
    EXPECT_EQ(f.session->firmDocumentText(), zkc::String("Tb"));
    EXPECT_EQ(f.session->localQueue->size(), 0u);
}

// The server takes own commits as they were, one answer at a time while
// the user types on: each leaves the local queue (and its storage) as it
// comes back firm, so that the queue holds only what the server has not
// taken, and the text shown does not change.
TEST(SessionCommitTest, OwnCommitsLeaveTheQueueAsTheyComeBackFirm)
{
    SessionFixture f;
    f.session->handshakeDone = true;
    zkc::String text;
    f.edit(text, 0, "", "one ");
    f.session->promotePendingCommits();
    f.edit(text, 4, "", "two ");
    f.session->promotePendingCommits();
    f.edit(text, 8, "", "three");
    f.session->promotePendingCommits();
    ASSERT_EQ(f.session->localQueue->size(), 3u);
    const std::vector<Commit> own = f.session->localQueue->allCommits();
    Commit first = SessionFixture::firm(own[0], 2, CommitNumber::initial(), zkc::String("one ").hash());
    Commit second = SessionFixture::firm(own[1], 3, first.firmRevision, zkc::String("one two ").hash());
    Commit third = SessionFixture::firm(own[2], 4, second.firmRevision, text.hash());
    f.session->receiveCommitsFromServer({first});
    EXPECT_EQ(f.session->localQueue->size(), 2u) << "a commit the server took stays queued";
    f.session->receiveCommitsFromServer({second});
    EXPECT_EQ(f.session->localQueue->size(), 1u);
    EXPECT_TRUE(f.recorder->applied.empty()) << "the own text came back";
    EXPECT_EQ(f.session->localDocumentText(), text);
    EXPECT_EQ(f.session->firmDocumentText(), zkc::String("one two "));
    DocumentStorage::waitForBackgroundWork();
    EXPECT_EQ(f.container->localStorage()->commits.size(), 1u);
    // The session after a restart on the storage holds the same texts.
    {
        auto reopened = std::make_shared<DocumentStore>();
        ASSERT_EQ(reopened->init(zkc::String(f.root.c_str()), 1), nullptr);
        auto container = reopened->openContainer(6, zkc::String("k")).first;
        ASSERT_NE(container, nullptr);
        auto firmQueue = std::make_shared<CommitQueue>(nullptr, container->documentStorage());
        CommitQueue localQueue(firmQueue, container->localStorage());
        EXPECT_EQ(firmQueue->text(), zkc::String("one two "));
        EXPECT_EQ(localQueue.text(), text);
    }
    f.session->receiveCommitsFromServer({third});
    EXPECT_EQ(f.session->localQueue->size(), 0u);
    EXPECT_EQ(f.session->firmDocumentText(), text);
}

// A connection let go (a failed send, a redirect) is not one whose
// handshake holds: nothing reports the session as linked and at rest on it.
TEST(SessionCommitTest, ADroppedConnectionForgetsItsHandshake)
{
    SessionFixture f;
    f.session->handshakeDone = true;
    f.session->dropConnection();
    EXPECT_FALSE(f.session->handshakeDone);
}

TEST(SessionCommitTest, APanicDemotesTheHistoryAndAMergeReplacesIt)
{
    SessionFixture f;
    f.session->handshakeDone = true;
    Commit first = Commit::replacing(0, zkc::String(), zkc::String("old"));
    first.provisionalRevision = CommitNumber(2, zkc::String("old").hash(), 5, true);
    first.provisionalParentRevision = CommitNumber::initial();
    f.session->receiveCommitsFromServer(
        {SessionFixture::firm(first, 2, CommitNumber::initial(), zkc::String("old").hash())});
    ASSERT_EQ(f.session->firmDocumentText(), zkc::String("old"));
    // The server lost its history: an empty head. The firm commits become
    // own work, and with nothing to fetch the merge is due at once.
    f.session->demoteFirmCommits();
    f.session->conflictHead = CommitNumber::initial();
    f.session->continueResync();
    EXPECT_EQ(f.session->firmQueue->size(), 0u);
    EXPECT_EQ(f.session->localDocumentText(), zkc::String("old"));
    EXPECT_EQ(f.recorder->merges, 1);
    EXPECT_TRUE(f.session->isAwaitingMerge());
    // While the merge waits, server commits change nothing.
    f.session->sendQueuedCommits();
    EXPECT_EQ(f.recorder->merges, 1);
    // A merge whose hash does not match the firm text is refused.
    Commit merged = Commit::replacing(0, zkc::String(), zkc::String("new"));
    merged.provisionalRevision = CommitNumber(0, 12345, 0, false);
    EXPECT_EQ(f.session->resolveMerge({merged}), 2);
    EXPECT_TRUE(f.session->isAwaitingMerge());
    merged.provisionalRevision = CommitNumber(0, zkc::String("new").hash(), 0, false);
    EXPECT_EQ(f.session->resolveMerge({merged}), 1);
    EXPECT_FALSE(f.session->isAwaitingMerge());
    EXPECT_EQ(f.session->localDocumentText(), zkc::String("new"));
    ASSERT_FALSE(f.recorder->texts.empty());
    EXPECT_EQ(f.recorder->texts.back(), zkc::String("new"));
    // The stored local commits are the merge result alone.
    auto stored = f.container->localStorage()->commits;
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].replacementString, zkc::String("new"));
}

TEST(SessionCommitTest, AFirmCommitAheadOfItsPredecessorsWaitsForThem)
{
    SessionFixture f;
    f.session->handshakeDone = true;
    auto firmAt = [](uint64_t revision, const CommitNumber &parent, int64_t index, const char *text,
                     const zkc::String &after) {
        Commit c = Commit::replacing(index, zkc::String(), zkc::String(text));
        c.provisionalRevision = CommitNumber(revision, after.hash(), 5, true);
        return SessionFixture::firm(c, revision, parent, after.hash());
    };
    Commit second = firmAt(2, CommitNumber::initial(), 0, "ab", zkc::String("ab"));
    Commit third = firmAt(3, second.firmRevision, 2, "c", zkc::String("abc"));
    // The third arrives first (another user's commit overtaking the history
    // asked for): it is neither kept nor shown.
    f.session->receiveCommitsFromServer({third});
    EXPECT_EQ(f.session->firmQueue->size(), 0u);
    EXPECT_TRUE(f.recorder->applied.empty());
    f.session->receiveCommitsFromServer({second, third});
    ASSERT_EQ(f.recorder->applied.size(), 1u);
    zkc::String shown;
    for (const Commit &c : f.recorder->applied[0])
        c.applyTo(shown);
    EXPECT_EQ(shown, zkc::String("abc"));
    EXPECT_EQ(f.session->firmDocumentText(), zkc::String("abc"));
}

TEST(SessionCommitTest, AStagingThatCannotBeginChangesNothing)
{
    SessionFixture f;
    f.session->handshakeDone = true;
    Commit first = Commit::replacing(0, zkc::String(), zkc::String("kept"));
    first.provisionalRevision = CommitNumber(2, zkc::String("kept").hash(), 5, true);
    first.provisionalParentRevision = CommitNumber::initial();
    f.session->receiveCommitsFromServer(
        {SessionFixture::firm(first, 2, CommitNumber::initial(), zkc::String("kept").hash())});
    zkc::String text("kept");
    f.edit(text, 4, "", "!");
    f.session->promotePendingCommits();
    // Something already lies where the staged copy would go.
    std::filesystem::create_directories(f.container->metadata()->stagedPath().stdString());
    EXPECT_FALSE(f.session->demoteFirmCommits());
    EXPECT_EQ(f.session->firmQueue->size(), 1u);
    EXPECT_EQ(f.session->localQueue->size(), 1u);
    EXPECT_EQ(f.session->localDocumentText(), zkc::String("kept!"));
    EXPECT_EQ(f.container->documentStorage()->commits.size(), 1u);
    EXPECT_EQ(f.container->localStorage()->commits.size(), 1u);
    // A merge result is refused the same way and the session keeps waiting.
    f.session->resyncState = 2;
    Commit merged = Commit::replacing(4, zkc::String(), zkc::String("?"));
    merged.provisionalRevision = CommitNumber(0, zkc::String("kept?").hash(), 0, false);
    EXPECT_EQ(f.session->resolveMerge({merged}), 2);
    EXPECT_TRUE(f.session->isAwaitingMerge());
    EXPECT_EQ(f.session->localDocumentText(), zkc::String("kept!"));
}

// A merge's base is the last text both versions grew from: the server took
// this user's first commit, then another user's, and refused the second own
// commit. The base holds the first own commit (the server's text has it),
// not the older text the own commits began on, also after a demotion let
// the firm history go and when the document began empty; what was typed
// while the conflict came is this user's too.
TEST(SessionCommitTest, TheMergeBaseHoldsTheOwnCommitsTheServerTook)
{
    for (const bool demoted : {false, true}) {
        for (const char *start : {"one two three\n", ""}) {
            SCOPED_TRACE(std::string(demoted ? "demoted, " : "") + "starting with \"" + start + "\"");
            SessionFixture f;
            f.session->handshakeDone = true;
            const zkc::String startText(start);
            std::vector<Commit> history;
            CommitNumber head = CommitNumber::initial();
            if (!startText.isEmpty()) {
                Commit first = Commit::replacing(0, zkc::String(), startText);
                first.provisionalParentRevision = CommitNumber::initial();
                first.provisionalRevision = CommitNumber(2, startText.hash(), 5, true);
                history.push_back(SessionFixture::firm(first, 2, head, startText.hash()));
                head = history.back().firmRevision;
                f.session->receiveCommitsFromServer({history.back()});
                ASSERT_EQ(f.session->firmDocumentText(), startText);
            }
            zkc::String text = startText;
            f.edit(text, 0, "", "mine ");
            f.session->promotePendingCommits();
            f.edit(text, static_cast<int64_t>(text.length()), "", "!");
            f.session->promotePendingCommits();
            ASSERT_EQ(f.session->localQueue->size(), 2u);
            // The server takes the first own commit, then another user's.
            const zkc::String acknowledged = zkc::String("mine ") + startText;
            history.push_back(SessionFixture::firm(f.session->localQueue->allCommits()[0], head.revisionNumber + 1,
                                                   head, acknowledged.hash()));
            head = history.back().firmRevision;
            Commit other = Commit::replacing(0, zkc::String(), zkc::String("zero "));
            other.provisionalRevision = CommitNumber(3, (zkc::String("zero ") + acknowledged).hash(), 5, true);
            history.push_back(SessionFixture::firm(other, head.revisionNumber + 1, head,
                                                   (zkc::String("zero ") + acknowledged).hash()));
            head = history.back().firmRevision;
            const size_t appliedBefore = f.recorder->applied.size();
            f.session->receiveCommitsFromServer({history[history.size() - 2]});
            f.session->receiveCommitsFromServer({history.back()});
            EXPECT_EQ(f.recorder->applied.size(), appliedBefore) << "held back while the second own commit is out";
            if (demoted) {
                ASSERT_TRUE(f.session->demoteFirmCommits());
                f.session->receiveCommitsFromServer(history);
            }
            // Typed as the conflict arrives: still pending.
            f.edit(text, 0, "", "?");
            f.session->conflictHead = head;
            f.session->continueResync();
            ASSERT_EQ(f.recorder->merges, 1);
            const zkc::String ours = f.session->localDocumentText();
            const zkc::String theirs = f.session->firmDocumentText();
            EXPECT_EQ(ours, zkc::String("?mine ") + startText + "!");
            EXPECT_EQ(theirs, zkc::String("zero mine ") + startText);
            const zkc::String base = f.session->mergeBaseText().value_or(zkc::String("(not known)"));
            EXPECT_EQ(base, acknowledged);
            // Joined on it, each side's typing is there once.
            EXPECT_EQ(ThreeWayMerge::merge(base, ours, theirs), zkc::String("?zero mine ") + startText + "!");
        }
    }
}

// The document's first text, typed by another user and answered by the
// server as its revision 2; the server's commit of it.
static Commit receiveFirmStart(SessionFixture &f, const zkc::String &start)
{
    Commit first = Commit::replacing(0, zkc::String(), start);
    first.provisionalParentRevision = CommitNumber::initial();
    first.provisionalRevision = CommitNumber(2, start.hash(), 5, true);
    const Commit startFirm = SessionFixture::firm(first, 2, CommitNumber::initial(), start.hash());
    f.session->receiveCommitsFromServer({startFirm});
    return startFirm;
}

// The server took own commits but its answers were lost; a merge then made
// this user's text again as one commit under another number. When the
// server's history comes (with another user's commit after the own ones)
// the next merge's base is the last text both came to: after both own
// commits (the merge's commit came to it too), or after the first (only the
// history the merge let go went through it). The own typing is not counted
// twice.
TEST(SessionCommitTest, TheMergeBaseIsTheLastTextBothCameToByDifferentCommits)
{
    for (const bool bothTaken : {true, false}) {
        SCOPED_TRACE(bothTaken ? "both own commits taken" : "the first own commit taken");
        SessionFixture f;
        f.session->handshakeDone = true;
        const zkc::String start("one\n");
        const Commit startFirm = receiveFirmStart(f, start);
        zkc::String text = start;
        f.edit(text, 0, "", "A");
        f.session->promotePendingCommits();
        f.edit(text, static_cast<int64_t>(text.length()), "", "B");
        f.session->promotePendingCommits();
        ASSERT_EQ(f.session->localQueue->size(), 2u);
        std::vector<Commit> taken{SessionFixture::firm(f.session->localQueue->allCommits()[0], 3,
                                                       startFirm.firmRevision, zkc::String("Aone\n").hash())};
        if (bothTaken)
            taken.push_back(SessionFixture::firm(f.session->localQueue->allCommits()[1], 4, taken[0].firmRevision,
                                                 zkc::String("Aone\nB").hash()));
        // A conflict before the answers came: the merge keeps this user's
        // text, as one commit of its own.
        f.session->conflictHead = startFirm.firmRevision;
        f.session->continueResync();
        ASSERT_EQ(f.recorder->merges, 1);
        Commit whole = Commit::replacing(0, start, text);
        whole.provisionalRevision = CommitNumber(0, text.hash(), 0, false);
        ASSERT_EQ(f.session->resolveMerge({whole}), 1);
        ASSERT_EQ(f.session->localQueue->size(), 1u);
        // The server's history: the own commits it took, then another user's.
        const zkc::String shared = bothTaken ? zkc::String("Aone\nB") : zkc::String("Aone\n");
        const zkc::String server = zkc::String("zero ") + shared;
        Commit other = Commit::replacing(0, zkc::String(), zkc::String("zero "));
        other.provisionalRevision = CommitNumber(taken.size() + 3, server.hash(), 5, true);
        const Commit otherFirm =
            SessionFixture::firm(other, taken.size() + 3, taken.back().firmRevision, server.hash());
        f.session->receiveCommitsFromServer(taken);
        f.session->receiveCommitsFromServer({otherFirm});
        f.edit(text, 0, "", "?");
        f.session->conflictHead = otherFirm.firmRevision;
        f.session->continueResync();
        ASSERT_EQ(f.recorder->merges, 2);
        const zkc::String ours = f.session->localDocumentText();
        const zkc::String theirs = f.session->firmDocumentText();
        ASSERT_EQ(ours, zkc::String("?Aone\nB"));
        ASSERT_EQ(theirs, server);
        const zkc::String base = f.session->mergeBaseText().value_or(zkc::String("(not known)"));
        EXPECT_EQ(base, shared);
        EXPECT_EQ(ThreeWayMerge::merge(base, ours, theirs), zkc::String("?zero Aone\nB"));
    }
}

// A long answer of the server (another user's many commits, then the own
// one) is written as one batch off the session queue; the own commit's file
// goes only after it. Read back, the storage gives the server's text and
// nothing left to send.
TEST(SessionCommitTest, ALongAnswerIsStoredAsOneBatchBeforeTheOwnFilesGo)
{
    SessionFixture f;
    f.session->handshakeDone = true;
    zkc::String text;
    f.edit(text, 0, "", "mine");
    f.session->promotePendingCommits();
    ASSERT_EQ(f.session->localQueue->size(), 1u);
    Commit own = f.session->localQueue->allCommits()[0];
    const std::filesystem::path folder(f.container->metadata()->storagePath.stdString());
    auto filesIn = [](const std::filesystem::path &where, const std::string &prefix) {
        int count = 0;
        for (const auto &entry : std::filesystem::directory_iterator(where))
            count += entry.path().filename().string().rfind(prefix, 0) == 0;
        return count;
    };
    ASSERT_EQ(filesIn(folder / "unsynced", "commit-"), 1);

    std::vector<Commit> answer;
    CommitNumber head = CommitNumber::initial();
    zkc::String server;
    for (int k = 0; k < 400; ++k) {
        Commit theirs = Commit::replacing(static_cast<int64_t>(server.length()), zkc::String(), zkc::String("t"));
        server.append(zkc::String("t"));
        theirs.provisionalRevision = CommitNumber(2 + k, server.hash(), 5, true);
        answer.push_back(SessionFixture::firm(theirs, head.revisionNumber + 1, head, server.hash()));
        head = answer.back().firmRevision;
    }
    Commit ownFirm = own;
    ownFirm.replacementIndex = 0;
    server = zkc::String("mine") + server;
    answer.push_back(SessionFixture::firm(ownFirm, head.revisionNumber + 1, head, server.hash()));
    f.session->receiveCommitsFromServer(answer);
    ASSERT_EQ(f.recorder->applied.size(), 1u);
    zkc::String shown = text;
    for (const Commit &c : f.recorder->applied[0])
        c.applyTo(shown);
    EXPECT_EQ(shown, server);
    EXPECT_EQ(f.session->localQueue->size(), 0u);

    DocumentStorage::waitForBackgroundWork();
    EXPECT_EQ(filesIn(folder, "commit-"), 0) << "no file per commit";
    EXPECT_EQ(filesIn(folder, "batch-"), 1);
    EXPECT_EQ(filesIn(folder / "unsynced", "commit-"), 0);

    DocumentStore store;
    ASSERT_EQ(store.init(zkc::String(f.root.c_str()), 1), nullptr);
    auto [container, error] = store.openContainer(6, zkc::String("k"));
    ASSERT_EQ(error, nullptr);
    EXPECT_EQ(container->documentStorage()->commits.size(), 401u);
    EXPECT_TRUE(container->localStorage()->commits.empty());
    CommitQueue reread(nullptr, container->documentStorage());
    EXPECT_EQ(reread.text(), server);
}

// The server's answer (another user's commit, or that and this user's own
// after it) came, and the user typed on while the storage queue had yet to
// write the answer and let the answered own commit's file go. The new
// commit's file waits for both: a kill meanwhile leaves a disk that, read
// back, shows what was typed where it was typed (or shows it not yet),
// never a chain that puts the new typing on a text it was not typed on
// (where a merge would count it on both sides).
TEST(SessionCommitTest, AnOwnCommitTypedOnAnAnswerReachesTheDiskAfterIt)
{
    namespace fs = std::filesystem;
    for (const bool ownAnswered : {true, false}) {
        SCOPED_TRACE(ownAnswered ? "another user's commit and the own one answered" : "another user's commit");
        const zkc::String tail = ownAnswered ? zkc::String("A") : zkc::String();
        SessionFixture f;
        f.session->handshakeDone = true;
        const zkc::String start("one\n");
        const Commit startFirm = receiveFirmStart(f, start);
        zkc::String text = start;
        Commit own;
        if (ownAnswered) {
            f.edit(text, 4, "", "A");
            f.session->promotePendingCommits();
            ASSERT_EQ(f.session->localQueue->size(), 1u);
            own = f.session->localQueue->allCommits()[0];
        }
        DocumentStorage::waitForBackgroundWork();

        // The storage queue is held up: its first job is another document's
        // write, which waits for that document's lock.
        auto [blocker, blockerError] = f.store->openContainer(7, zkc::String("k"));
        ASSERT_EQ(blockerError, nullptr);
        std::unique_lock<std::mutex> held(blocker->metadata()->mutex);
        Commit elsewhere = Commit::replacing(0, zkc::String(), zkc::String("x"));
        elsewhere.firmParentRevision = CommitNumber::initial();
        elsewhere.firmRevision = CommitNumber(2, zkc::String("x").hash(), 1, false);
        blocker->documentStorage()->storeCommitsInBackground({elsewhere});

        // Another user's commit, then the own one, come back firm.
        const zkc::String afterOther("zero one\n");
        Commit other = Commit::replacing(0, zkc::String(), zkc::String("zero "));
        other.provisionalRevision = CommitNumber(3, afterOther.hash(), 5, true);
        std::vector<Commit> answer{SessionFixture::firm(other, 3, startFirm.firmRevision, afterOther.hash())};
        if (ownAnswered) {
            Commit ownMoved = own;
            ownMoved.replacementIndex = 9;
            answer.push_back(SessionFixture::firm(ownMoved, 4, answer[0].firmRevision, (afterOther + tail).hash()));
        }
        f.session->receiveCommitsFromServer(answer);
        ASSERT_EQ(f.session->localQueue->size(), 0u);
        text = f.session->localDocumentText();
        ASSERT_EQ(text, afterOther + tail);

        // Typed after "zero " and stored, on a thread of its own.
        std::promise<void> stored;
        auto storedFuture = stored.get_future();
        std::thread typist([&] {
            f.edit(text, 5, "", "C");
            f.session->promotePendingCommits();
            stored.set_value();
        });
        storedFuture.wait_for(std::chrono::seconds(1));
        // The disk as a kill now would leave it.
        const fs::path copy = fs::path(f.root + "-killed");
        fs::remove_all(copy);
        fs::copy(f.root, copy, fs::copy_options::recursive);
        held.unlock();
        typist.join();
        DocumentStorage::waitForBackgroundWork();
        const zkc::String typed = zkc::String("zero Cone\n") + tail;
        EXPECT_EQ(f.session->localDocumentText(), typed);

        auto readBack = [&](const fs::path &root) {
            DocumentStore store;
            EXPECT_EQ(store.init(zkc::String(root.c_str()), 1), nullptr);
            auto [container, error] = store.openContainer(6, zkc::String("k"));
            EXPECT_EQ(error, nullptr);
            if (!container)
                return zkc::String();
            auto session = std::make_shared<ClientSessionImpl>();
            EXPECT_EQ(session->init(std::make_shared<ClientSessionCredentials>(1, 77, 6, zkc::String("k")), container,
                                    std::make_shared<Recorder>(), zkc::Queue::createSerialQueue(), nullptr,
                                    f.connectivity),
                      nullptr);
            return session->localDocumentText();
        };
        const zkc::String killed = readBack(copy);
        EXPECT_TRUE(killed == typed || killed == start + tail || killed == afterOther + tail) << killed.stdString();
        EXPECT_EQ(readBack(fs::path(f.root)), typed);
        DocumentStorage::waitForBackgroundWork();
        fs::remove_all(copy);
    }
}

namespace {

// A connection that reaches no server: what the session sends waits in the
// outgoing channel for the test to read, and the test plays the server.
class NowhereConnector : public Connector {
public:
    bool isOpen() override { return true; }
    bool clientHandShake() override { return true; }
    bool performHandshakeStep() override { return true; }
    void invokeCallback(std::function<void()> callback) override { callback(); }
    ssize_t write(const void *, size_t length) override { return static_cast<ssize_t>(length); }
    ssize_t read(void *, size_t) override { return 0; }
    void closeSocket() override {}
};

struct LinkedSession : SessionFixture {
    explicit LinkedSession(bool accepted = true)
    {
        session->connectionState = std::make_shared<ClientSessionImpl::ConnectionState>();
        session->connectionState->connector = std::make_shared<NowhereConnector>();
        session->connectionState->outgoing = std::make_shared<zkc::Channel<Message>>();
        if (accepted)
            shakeHands();
    }
    void shakeHands()
    {
        Message accepted(EMessageType::ServerHandshake);
        accepted._status = 1;
        session->receiveMessageFromServer(accepted);
    }
    // Every message sent since the last call.
    std::vector<Message> sent()
    {
        std::vector<Message> messages;
        auto &outgoing = session->connectionState->outgoing;
        while (outgoing->addDrainCallbackIfWaiting([] {})) {
            messages.emplace_back();
            outgoing->receive(messages.back());
        }
        return messages;
    }
    // The own commits those messages carried, one list a Commits message.
    std::vector<std::vector<Commit>> sentCommits()
    {
        std::vector<std::vector<Commit>> commits;
        for (const Message &message : sent())
            if (message._messageType == EMessageType::Commits)
                commits.push_back(message._commits);
        return commits;
    }
    void type(zkc::String &text, int64_t index, const char *replacement)
    {
        edit(text, index, "", replacement);
        session->sendQueuedCommits();
    }
    void answer(EMessageType type, const CommitNumber &head)
    {
        Message message(type);
        message._lastCommitNumber = head;
        session->receiveMessageFromServer(message);
    }
    void echo(const std::vector<Commit> &commits)
    {
        Message message(EMessageType::Commits);
        message._commits = commits;
        session->receiveMessageFromServer(message);
    }
    // Answers the merge with both texts: the firm text with `added` at `index`.
    void merge(int64_t index, const char *added)
    {
        zkc::String merged = session->firmDocumentText();
        Commit commit = Commit::replacing(index, zkc::String(), zkc::String(added));
        commit.applyTo(merged);
        commit.provisionalRevision = CommitNumber(0, merged.hash(), 0, false);
        ASSERT_EQ(session->resolveMerge({commit}), 1);
    }
    Commit otherUsers(const char *inserted, uint64_t revision, const CommitNumber &parent, zkc::String &serverText)
    {
        Commit commit = Commit::replacing(0, zkc::String(), zkc::String(inserted));
        commit.applyTo(serverText);
        commit.provisionalRevision = CommitNumber(revision, serverText.hash(), 5, true);
        return firm(commit, revision, parent, serverText.hash());
    }
};

} // namespace

// Two messages on their way when another user's commit lands first: the
// server refuses both. The first refusal brings the merge; the second,
// arriving after the merge's commits went, refuses nothing of them, so no
// second merge makes them again and nothing goes twice.
TEST(SessionCommitTest, ARefusalOfAMessageSentBeforeTheMergeLeavesTheMergeAlone)
{
    LinkedSession f;
    zkc::String text;
    f.type(text, 0, "a");
    f.type(text, 1, "b");
    ASSERT_EQ(f.sentCommits().size(), 2u) << "each edit goes in a message of its own";
    zkc::String server;
    const Commit theirs = f.otherUsers("T", 2, CommitNumber::initial(), server);
    f.echo({theirs});
    f.answer(EMessageType::Conflict, theirs.firmRevision);
    ASSERT_EQ(f.recorder->merges, 1);
    f.merge(1, "ab");
    const auto merged = f.sentCommits();
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(f.session->localDocumentText(), zkc::String("Tab"));

    // The second message's refusal.
    f.answer(EMessageType::Conflict, theirs.firmRevision);
    EXPECT_EQ(f.recorder->merges, 1) << "a refusal of a message sent before the merge started another merge";
    EXPECT_FALSE(f.session->isAwaitingMerge());
    f.session->sendQueuedCommits();
    EXPECT_TRUE(f.sentCommits().empty()) << "the merge's commits went again";
    // The merge's commit comes back firm: the queue is empty and at rest.
    f.echo({SessionFixture::firm(merged[0][0], 3, theirs.firmRevision, zkc::String("Tab").hash())});
    EXPECT_EQ(f.session->localQueue->size(), 0u);
    EXPECT_EQ(f.session->firmDocumentText(), zkc::String("Tab"));
}

// A message the server answers with nothing (it held its commits already:
// taken before a cut lost the answer) is known to be passed by the head
// asked for after it, so a later refusal is taken for what it refuses: the
// merge's own refusal brings another merge, never silence.
TEST(SessionCommitTest, AMessageTheServerHeldAlreadyLeavesLaterRefusalsTheirs)
{
    LinkedSession f(false);
    zkc::String text;
    // Typed before a cut: the server took it, its answer was lost. The
    // first message on the new connection carries it again.
    f.edit(text, 0, "", "x");
    f.session->promotePendingCommits();
    f.shakeHands();
    const auto first = f.sentCommits();
    ASSERT_EQ(first.size(), 1u);
    const Commit x = SessionFixture::firm(first[0][0], 2, CommitNumber::initial(), zkc::String("x").hash());
    // The head the server tells unasked, then (the message answered with
    // nothing) the head asked for.
    f.answer(EMessageType::DocumentHead, x.firmRevision);
    f.answer(EMessageType::DocumentHead, x.firmRevision);
    // Typed on, and another user's commit lands before it.
    f.type(text, 1, "y");
    ASSERT_EQ(f.sentCommits().size(), 1u);
    zkc::String server("x");
    const Commit z = f.otherUsers("Z", 3, x.firmRevision, server);
    f.answer(EMessageType::Conflict, z.firmRevision);
    f.echo({x, z});
    ASSERT_EQ(f.recorder->merges, 1);
    f.merge(2, "y");
    ASSERT_EQ(f.sentCommits().size(), 1u);
    // Yet another commit lands before the merge's: its refusal is heard.
    const Commit w = f.otherUsers("W", 4, z.firmRevision, server);
    f.echo({w});
    f.answer(EMessageType::Conflict, w.firmRevision);
    EXPECT_EQ(f.recorder->merges, 2) << "the refusal of the merge's commits was taken for an old one";
}
