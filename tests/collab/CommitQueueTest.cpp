#include "CollabTestSupport.h"

#include "collab/queue/CommitQueue.h"
#include "collab/storage/DocumentStorage.h"

#include <gtest/gtest.h>

using namespace qdc;
using zkc::String;
using zkc::testing::ScratchFolder;

namespace {

// A firm commit of revision `revision` continuing revision - 1.
Commit firm(uint64_t revision, int64_t index, const char *replaced, const char *replacement)
{
    Commit commit = Commit::replacing(index, String(replaced), String(replacement));
    commit.firmRevision = CommitNumber(revision, 0, 1, false);
    commit.firmParentRevision = CommitNumber(revision - 1, 0, 1, false);
    if (revision == 2)
        commit.firmParentRevision = CommitNumber::initial();
    return commit;
}

// A local commit continuing `parent`.
Commit local(uint64_t revision, const CommitNumber &parent, int64_t index, const char *replacement)
{
    Commit commit = Commit::replacing(index, String(), String(replacement));
    commit.provisionalRevision = CommitNumber(revision, 0, 9, true);
    commit.provisionalParentRevision = parent;
    return commit;
}

std::vector<uint64_t> keys(const CommitQueue &queue)
{
    std::vector<uint64_t> result;
    for (const Commit &commit : queue.allCommits())
        result.push_back(commit.revision().revisionNumber);
    return result;
}

} // namespace

TEST(CommitQueue, OrderAndDuplicates)
{
    CommitQueue queue(nullptr, nullptr);
    Commit three = firm(3, 0, "", "c"), one = firm(1, 0, "", "a"), two = firm(2, 0, "", "b");
    queue.addCommitToQueue({three, three, one, two});
    EXPECT_EQ(keys(queue), std::vector<uint64_t>({1, 2, 3})) << "sorted, the duplicate left out";
    queue.addCommitToQueue({two});
    EXPECT_EQ(queue.size(), 3u) << "an older duplicate is found by the scan";
    Commit sameKey = local(2, CommitNumber(), 0, "second two");
    queue.addCommitToQueue({sameKey});
    ASSERT_EQ(queue.size(), 4u);
    EXPECT_EQ(queue.allCommits()[1].replacementString.stdString(), "b");
    EXPECT_EQ(queue.allCommits()[2].replacementString.stdString(), "second two") << "equal keys keep arrival order";
    queue.addCommitToQueue({Commit::replacing(0, String(), String("null"))});
    EXPECT_EQ(keys(queue).front(), 0u) << "a commit without revision sorts first";
    EXPECT_EQ(queue.positionOf(one).index, 1);
    EXPECT_EQ(queue.positionOfNumber(CommitNumber()), queue.endPosition());
    EXPECT_EQ(queue.positionOfNumber(CommitNumber(2, 0, 9, true)).index, 3);
    EXPECT_EQ(queue.positionOfNumber(two.firmRevision).index, 2);
}

TEST(CommitQueue, RepeatedCommitInAnOutOfOrderBatchIsLeftOut)
{
    CommitQueue queue(nullptr, nullptr);
    Commit three = firm(3, 0, "", "c"), one = firm(1, 0, "", "a"), two = firm(2, 0, "", "b");
    queue.addCommitToQueue({three, one, two, three});
    EXPECT_EQ(keys(queue), std::vector<uint64_t>({1, 2, 3}));
}

TEST(CommitQueue, RevisionsAtTheEnds)
{
    auto firmQueue = std::make_shared<CommitQueue>(nullptr, nullptr);
    auto localQueue = std::make_shared<CommitQueue>(firmQueue, nullptr);
    EXPECT_EQ(localQueue->lastRevision(), CommitNumber::initial());
    EXPECT_EQ(localQueue->lastFirmRevision(), CommitNumber::initial());
    EXPECT_TRUE(localQueue->firstProvisionalParent().isNull());
    firmQueue->addCommitToQueue({firm(2, 0, "", "ab")});
    EXPECT_EQ(localQueue->lastRevision(), CommitNumber(2, 0, 1, false));
    localQueue->addCommitToQueue({local(3, CommitNumber(2, 0, 1, false), 2, "c")});
    EXPECT_TRUE(localQueue->lastFirmRevision().isNull());
    EXPECT_EQ(localQueue->lastRevision(), CommitNumber(3, 0, 9, true));
    EXPECT_EQ(localQueue->firstProvisionalParent(), CommitNumber(2, 0, 1, false));
}

TEST(CommitQueue, TextsThroughTheChain)
{
    auto firmQueue = std::make_shared<CommitQueue>(nullptr, nullptr);
    auto localQueue = std::make_shared<CommitQueue>(firmQueue, nullptr);
    auto pending = std::make_shared<CommitQueue>(localQueue, nullptr);
    EXPECT_EQ(firmQueue->text().stdString(), "");
    firmQueue->addCommitToQueue({firm(2, 0, "", "hello"), firm(3, 5, "", " world")});
    EXPECT_EQ(localQueue->text().stdString(), "hello world") << "an empty queue shows its parent's text";
    EXPECT_EQ(firmQueue->textAtPosition({0, firmQueue.get()}).stdString(), "hello");
    EXPECT_EQ(firmQueue->text().stdString(), "hello world");

    Commit first = local(4, CommitNumber(3, 0, 1, false), 0, ">");
    localQueue->addCommitToQueue({first, local(5, first.provisionalRevision, 12, "!")});
    EXPECT_EQ(localQueue->text().stdString(), ">hello world!");
    EXPECT_EQ(localQueue->textAtPosition(localQueue->endPosition()).stdString(), "hello world");
    EXPECT_EQ(pending->text().stdString(), ">hello world!");
    EXPECT_EQ(localQueue->hashWithAppendedCommits({Commit::replacing(0, String(">"), String())}),
              String("hello world!").hash());

    // A local chain made on the firm revision 2 starts from the text there.
    auto other = std::make_shared<CommitQueue>(firmQueue, nullptr);
    other->addCommitToQueue({local(3, CommitNumber(2, 0, 1, false), 5, "!")});
    EXPECT_EQ(other->text().stdString(), "hello!");
    EXPECT_TRUE(other->isCoherent() == false) << "its first commit names no firm parent";
}

TEST(CommitQueue, CachedTextFollowsCommitsSortedInFront)
{
    CommitQueue queue(nullptr, nullptr);
    queue.addCommitToQueue({firm(2, 0, "", "ab"), firm(4, 2, "", "Y")});
    EXPECT_EQ(queue.text().stdString(), "abY");
    // Revision 3 arrives late and sorts before revision 4, which the cached
    // text already holds.
    queue.addCommitToQueue({firm(3, 1, "", "X")});
    EXPECT_EQ(keys(queue), std::vector<uint64_t>({2, 3, 4}));
    EXPECT_EQ(queue.text().stdString(), "aXYb");
    queue.addCommitToQueue({firm(5, 4, "", "!")});
    EXPECT_EQ(queue.text().stdString(), "aXYb!");
}

TEST(CommitQueue, Coherence)
{
    auto firmQueue = std::make_shared<CommitQueue>(nullptr, nullptr);
    EXPECT_TRUE(firmQueue->isCoherent());
    CommitQueue orphan(nullptr, nullptr);
    orphan.addCommitToQueue({firm(3, 0, "", "x")});
    EXPECT_FALSE(orphan.isCoherent()) << "the first commit continues revision 2, not 1";

    Commit first = firm(2, 0, "", "a");
    first.provisionalRevision = CommitNumber(2, 0, 9, true);
    Commit second = local(3, first.provisionalRevision, 1, "b");
    firmQueue->addCommitToQueue({first, second});
    EXPECT_TRUE(firmQueue->isCoherent());
    Commit broken = local(4, CommitNumber(9, 9, 9, true), 0, "c");
    firmQueue->addCommitToQueue({broken});
    EXPECT_FALSE(firmQueue->isCoherent());

    auto localQueue = std::make_shared<CommitQueue>(firmQueue, nullptr);
    Commit continuing = local(5, CommitNumber(), 0, "d");
    continuing.firmParentRevision = first.firmRevision;
    localQueue->addCommitToQueue({continuing});
    EXPECT_TRUE(localQueue->isCoherent());
}

TEST(CommitQueue, StorageBackedQueue)
{
    ScratchFolder scratch;
    DocumentStore store;
    ASSERT_EQ(store.init(String(scratch.path()), 1), nullptr);
    auto [container, error] = store.openContainer(30, String("k"));
    ASSERT_EQ(error, nullptr);
    auto queue = std::make_shared<CommitQueue>(nullptr, container->documentStorage());
    EXPECT_TRUE(queue->addCommit(firm(2, 0, "", "a")));
    EXPECT_TRUE(queue->addCommit(firm(2, 0, "", "a"))) << "stored once, added once";
    EXPECT_EQ(queue->size(), 1u);
    EXPECT_FALSE(queue->addCommit(Commit::replacing(0, String(), String("x")))) << "no revision";
    EXPECT_FALSE(queue->addCommit(firm(2, 0, "", "different")));
    EXPECT_EQ(queue->size(), 1u);

    auto [reopened, reopenError] = store.openContainer(30, String("k"));
    ASSERT_EQ(reopenError, nullptr);
    CommitQueue loaded(nullptr, reopened->documentStorage());
    EXPECT_EQ(loaded.text().stdString(), "a");

    ASSERT_EQ(queue->flushQueue(), nullptr);
    EXPECT_EQ(queue->size(), 0u);
    EXPECT_EQ(queue->text().stdString(), "");
    EXPECT_TRUE(zkc::testing::exists(scratch / "30/unsynced"));
    EXPECT_FALSE(zkc::testing::exists(scratch / "30/commit-2-1-0.json"));

    CommitQueue two(nullptr, nullptr);
    two.addCommitToQueue({firm(2, 0, "", "a"), firm(3, 1, "", "b")});
    std::string description = two.description().stdString();
    EXPECT_EQ(description.rfind("[[ (pr = ", 0), 0u);
    EXPECT_EQ(description.substr(description.size() - 7), "\"),  ]]");
    EXPECT_EQ(CommitQueue(nullptr, nullptr).description().stdString(), "[[  ]]");
}
