#include "CollabTestSupport.h"

#include "collab/storage/DocumentStorage.h"
#include "core/base/File.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <random>
#include <set>
#include <sstream>

using namespace qdc;
using zkc::String;
using zkc::testing::ScratchFolder;

namespace {

constexpr int64_t kDocument = 77;

Commit firmCommit(uint64_t revision)
{
    Commit commit = Commit::replacing(0, String(), String("d" + std::to_string(revision)));
    commit.firmRevision = CommitNumber(revision, 0, 1, false);
    return commit;
}

Commit localCommit(uint64_t revision)
{
    Commit commit = Commit::replacing(0, String(), String("l" + std::to_string(revision)));
    commit.provisionalRevision = CommitNumber(revision, 0, 2, true);
    return commit;
}

void report(int fd, const std::string &line)
{
    std::string text = line + "\n";
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        _exit(3);
}

uint64_t highest(const std::vector<Commit> &commits)
{
    uint64_t value = 0;
    for (const Commit &commit : commits)
        value = std::max(value, commit.revision().revisionNumber);
    return value;
}

// The child: stores, erases and stages commits until it is killed. It
// reports each store once it has returned success, each erase before it
// starts, and a staging's swap both before it starts and once it is done.
// With `stopWhenStaged` the child stops itself once it has reported its
// first staging, before the swap: a kill then lands inside the window for
// certain.
[[noreturn]] void work(const std::string &root, unsigned seed, int fd, bool stopWhenStaged)
{
    DocumentStore store;
    if (store.init(String(root), 1))
        _exit(4);
    auto [container, error] = store.openContainer(kDocument, String("key"));
    if (error)
        _exit(5);
    auto document = container->documentStorage();
    auto local = container->localStorage();
    uint64_t nextFirm = highest(document->commits) + 1;
    uint64_t nextLocal = highest(local->commits) + 1;
    std::mt19937 random(seed);
    for (;;) {
        unsigned choice = random() % 10;
        if (choice < 3) {
            if (document->insertCommit(firmCommit(nextFirm)))
                _exit(6);
            report(fd, "D " + std::to_string(nextFirm++));
        } else if (choice < 6) {
            if (local->insertCommit(localCommit(nextLocal)))
                _exit(7);
            report(fd, "L " + std::to_string(nextLocal++));
        } else if (choice == 6) {
            // An erase cut short deletes some of the files: from here on the
            // local commits may go.
            report(fd, "EL");
            if (local->eraseWhileRunningBlockOnSuccess([] {}))
                _exit(8);
        } else {
            // Rewrite the server's commits as a whole and swap them in.
            if (container->beginStaging())
                _exit(9);
            if (document->eraseWhileRunningBlockOnSuccess([] {}))
                _exit(10);
            std::string staged;
            for (int k = 1 + static_cast<int>(random() % 3); k > 0; --k) {
                if (document->insertCommit(firmCommit(nextFirm)))
                    _exit(11);
                staged += " " + std::to_string(nextFirm++);
            }
            // Killed between these two reports, the store may hold either
            // the commits before the staging or the staged ones.
            report(fd, "S" + staged);
            if (stopWhenStaged)
                raise(SIGSTOP);
            if (container->commitStaging())
                _exit(12);
            report(fd, "C" + staged);
        }
    }
}

} // namespace

TEST(StorageCrash, KilledWritersNeverLoseAStoredCommit)
{
    ScratchFolder scratch;
    const std::string root = scratch.path();
    std::set<uint64_t> requiredFirm, requiredLocal;
    // The staged commits of a swap that was started but not reported done.
    std::set<uint64_t> swapping;
    std::mt19937 schedule(4551);
    int killedInside = 0;
    int killedCommitted = 0;
    int stoppedInside = 0;
    for (int round = 0; round < 30; ++round) {
        // Every sixth writer is killed inside a staging for certain; the
        // others where the seeded schedule takes them.
        const bool stopWhenStaged = round % 6 == 5;
        stoppedInside += stopWhenStaged;
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        fflush(nullptr);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipeEnds[0]);
            work(root, 1000 + round, pipeEnds[1], stopWhenStaged);
        }
        close(pipeEnds[1]);
        FILE *reports = fdopen(pipeEnds[0], "r");
        ASSERT_TRUE(reports);
        // Kill after a seeded number of reports and a seeded pause.
        int wanted = 1 + static_cast<int>(schedule() % 30);
        int pause = static_cast<int>(schedule() % 3000);
        std::vector<std::string> lines;
        char buffer[256];
        while ((stopWhenStaged || static_cast<int>(lines.size()) < wanted) && fgets(buffer, sizeof buffer, reports)) {
            lines.push_back(buffer);
            if (stopWhenStaged && lines.back().rfind("S ", 0) == 0)
                break;
        }
        usleep(static_cast<useconds_t>(pause));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed by itself with status " << WEXITSTATUS(status);
        while (fgets(buffer, sizeof buffer, reports))
            lines.push_back(buffer);
        fclose(reports);
        for (const std::string &line : lines) {
            std::istringstream words(line);
            std::string kind;
            words >> kind;
            uint64_t revision;
            if (kind == "D") {
                words >> revision;
                requiredFirm.insert(revision);
            } else if (kind == "L") {
                words >> revision;
                requiredLocal.insert(revision);
            } else if (kind == "EL") {
                requiredLocal.clear();
            } else if (kind == "S") {
                swapping.clear();
                while (words >> revision)
                    swapping.insert(revision);
            } else if (kind == "C") {
                requiredFirm.clear();
                while (words >> revision)
                    requiredFirm.insert(revision);
                swapping.clear();
            }
        }
        if (zkc::fileExistsAtPath(String(root + "/77.staged")))
            ++killedInside;
        if (zkc::fileExistsAtPath(String(root + "/77.staged.committed")))
            ++killedCommitted;

        DocumentStore store;
        ASSERT_EQ(store.init(String(root), 1), nullptr);
        auto [container, error] = store.openContainer(kDocument, String("key"));
        ASSERT_EQ(error, nullptr) << "round " << round << ": " << collabtest::messageOf(error);
        EXPECT_FALSE(zkc::fileExistsAtPath(String(root + "/77.staged"))) << "round " << round;
        EXPECT_FALSE(zkc::fileExistsAtPath(String(root + "/77.staged.committed"))) << "round " << round;
        auto check = [&](const std::vector<Commit> &commits, const std::set<uint64_t> &required, bool firm) {
            std::set<uint64_t> present;
            for (const Commit &commit : commits) {
                ASSERT_TRUE(commit.hasRevision()) << "round " << round << ": a phantom commit";
                uint64_t revision = commit.revision().revisionNumber;
                Commit expected = firm ? firmCommit(revision) : localCommit(revision);
                EXPECT_FALSE(commit != expected) << "round " << round << ": " << commit.description();
                present.insert(revision);
            }
            for (uint64_t revision : required)
                EXPECT_TRUE(present.count(revision))
                    << "round " << round << ": lost " << (firm ? "firm " : "local ") << revision;
        };
        if (!swapping.empty()) {
            // A swap cut short: it happened whole or not at all, and what the
            // store holds is what the next rounds must keep.
            std::set<uint64_t> present;
            for (const Commit &commit : container->documentStorage()->commits)
                present.insert(commit.revision().revisionNumber);
            if (present == swapping)
                requiredFirm = swapping;
            swapping.clear();
        }
        check(container->documentStorage()->commits, requiredFirm, true);
        check(container->localStorage()->commits, requiredLocal, false);
        if (HasFailure())
            break;
    }
    std::printf("writers killed while staging: %d (%d of them stopped there), between commit and swap: %d, of 30\n",
                killedInside, stoppedInside, killedCommitted);
    // The recovery of a staging cut short ran at least as often as writers
    // were stopped inside one: a store that stages elsewhere, or cleans up
    // before the next open could look at it, fails here.
    EXPECT_GE(killedInside, stoppedInside);
}

namespace {

// The child: stores a local commit (reported once stored), then queues a
// batch of the server's commits that acknowledges it and the deletion of
// the local files after it (reported once queued); every fourth round it
// waits for the queue (reported once done).
[[noreturn]] void acknowledge(const std::string &root, int fd)
{
    DocumentStore store;
    if (store.init(String(root), 1))
        _exit(4);
    auto [container, error] = store.openContainer(kDocument, String("key"));
    if (error)
        _exit(5);
    auto document = container->documentStorage();
    auto local = container->localStorage();
    uint64_t nextFirm = 2;
    for (uint64_t k = 1;; ++k) {
        if (local->insertCommit(localCommit(k)))
            _exit(7);
        report(fd, "L " + std::to_string(k));
        std::vector<Commit> batch;
        std::string firm;
        for (int n = 0; n < 40; ++n) {
            batch.push_back(firmCommit(nextFirm));
            firm += " " + std::to_string(nextFirm++);
        }
        document->storeCommitsInBackground(batch);
        local->eraseInBackground();
        report(fd, "A " + std::to_string(k) + firm);
        if (k % 4 == 0) {
            DocumentStorage::waitForBackgroundWork();
            report(fd, "W");
        }
    }
}

} // namespace

// Killed anywhere, a writer that hands the server's answers and the
// deletions they allow to the storage queue never leaves a local commit
// deleted while the batch that acknowledged it is missing, and loses
// nothing it waited for.
TEST(StorageCrash, BackgroundBatchesLandBeforeTheDeletionsTheyAllow)
{
    DocumentStorage::waitForBackgroundWork();
    std::mt19937 schedule(731);
    int deletionsSeen = 0;
    for (int round = 0; round < 24; ++round) {
        ScratchFolder scratch;
        const std::string root = scratch.path();
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        fflush(nullptr);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipeEnds[0]);
            acknowledge(root, pipeEnds[1]);
        }
        close(pipeEnds[1]);
        FILE *reports = fdopen(pipeEnds[0], "r");
        ASSERT_TRUE(reports);
        const int wanted = 1 + static_cast<int>(schedule() % 40);
        const int pause = static_cast<int>(schedule() % 4000);
        std::vector<std::string> lines;
        char buffer[4096];
        while (static_cast<int>(lines.size()) < wanted && fgets(buffer, sizeof buffer, reports))
            lines.push_back(buffer);
        usleep(static_cast<useconds_t>(pause));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed by itself with status " << WEXITSTATUS(status);
        while (fgets(buffer, sizeof buffer, reports))
            lines.push_back(buffer);
        fclose(reports);

        DocumentStore store;
        ASSERT_EQ(store.init(String(root), 1), nullptr);
        auto [container, error] = store.openContainer(kDocument, String("key"));
        ASSERT_EQ(error, nullptr) << "round " << round << ": " << collabtest::messageOf(error);
        std::set<uint64_t> firm, local;
        for (const Commit &commit : container->documentStorage()->commits) {
            EXPECT_FALSE(commit != firmCommit(commit.revision().revisionNumber)) << commit.description();
            firm.insert(commit.revision().revisionNumber);
        }
        for (const Commit &commit : container->localStorage()->commits) {
            EXPECT_FALSE(commit != localCommit(commit.revision().revisionNumber)) << commit.description();
            local.insert(commit.revision().revisionNumber);
        }
        // The acknowledgements queued, and how many of them a wait covered.
        std::vector<std::pair<uint64_t, std::vector<uint64_t>>> acknowledged;
        size_t waited = 0;
        for (const std::string &line : lines) {
            std::istringstream words(line);
            std::string kind;
            words >> kind;
            if (kind == "A") {
                std::pair<uint64_t, std::vector<uint64_t>> entry;
                words >> entry.first;
                uint64_t revision;
                while (words >> revision)
                    entry.second.push_back(revision);
                acknowledged.push_back(entry);
            } else if (kind == "W") {
                waited = acknowledged.size();
            }
        }
        for (size_t i = 0; i < acknowledged.size(); ++i) {
            const auto &[own, batch] = acknowledged[i];
            const bool ownGone = !local.count(own);
            deletionsSeen += ownGone;
            for (uint64_t revision : batch) {
                if (ownGone || i < waited) {
                    EXPECT_TRUE(firm.count(revision))
                        << "round " << round << ": firm " << revision << " missing"
                        << (ownGone ? " while the local commit it acknowledged is deleted" : " after a wait");
                }
            }
            if (i < waited) {
                EXPECT_TRUE(ownGone) << "round " << round << ": local " << own << " still there after a wait";
            }
        }
        if (HasFailure())
            break;
    }
    // Deletions did land in some rounds: a store that never deleted would
    // pass the order check for nothing.
    EXPECT_GT(deletionsSeen, 0);
}
