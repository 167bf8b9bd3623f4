// The id tables of the replay answer every lookup as the project's own tree
// searches do (first match in search order, ids of every storage kind), also
// after changes, and a replay of firm-id changes over projects sharing ids
// equals applying the changes one by one through the tree searches.

#include <gtest/gtest.h>

#include <random>

#include "CloudTestSupport.h"
#include "cloud/MutationQueue.h"
#include "cloud/TreeLookups.h"

using namespace qdw;
using namespace qdw::testing;

namespace {

int itemCounter = 0;

std::shared_ptr<Folder> tableFolder(const zkc::String &pubId)
{
    auto made = std::make_shared<Folder>();
    made->pubId = pubId;
    made->id = ++itemCounter;
    made->name = zkc::String("d" + std::to_string(itemCounter));
    return made;
}

std::shared_ptr<File> tableFile(const zkc::String &pubId)
{
    auto made = std::make_shared<File>();
    made->pubId = pubId;
    made->id = ++itemCounter;
    made->name = zkc::String("f" + std::to_string(itemCounter) + ".tex");
    return made;
}

// Each lookup through the tables against the project's own search.
void expectSameAnswers(TreeLookups &lookups, const Project &project, const std::vector<zkc::String> &ids,
                       const std::string &when)
{
    for (const auto &id : ids) {
        TreeLookups::Key key(id);
        std::string what = when + ", id '" + id.stdString() + "'";
        EXPECT_EQ(lookups.folderWithPubId(project, key), project.folderWithPubId(id).first) << what;
        EXPECT_EQ(lookups.parentOfFolderWithPubId(project, key), project.parentOfFolderWithPubId(id).first) << what;
        EXPECT_EQ(lookups.fileWithPubId(project, key), project.fileWithPubId(id).first) << what;
        EXPECT_EQ(lookups.parentOfFileWithPubId(project, key), project.parentOfFileWithPubId(id).first) << what;
    }
}

} // namespace

TEST(CloudTreeLookups, AnswersAsTheTreeSearchesDo)
{
    // "é1" as UTF-8, as UTF-32 and as a window on a longer text: one id.
    const zkc::String utf8("\xC3\xA9"
                           "1");
    const zkc::String utf32 = zkc::String::fromCodepoints(U"\u00E91");
    const zkc::String window = zkc::String("x\xC3\xA9"
                                           "1y")
                                   .substring(1, 2);
    const zkc::String beyond = zkc::String::fromCodepoints(std::u32string(1, char32_t(0x110000)));

    auto root = tableFolder("r");
    auto a = tableFolder("x");
    auto b = tableFolder("x");
    auto c = tableFolder("r");
    auto d = tableFolder("y");
    auto e = tableFolder("y");
    auto blank = tableFolder("");
    root->files = {tableFile("a"), tableFile("dup")};
    root->folders = {a, b, e, blank};
    a->files = {tableFile("dup"), tableFile(utf32)};
    a->folders = {c};
    c->files = {tableFile("a"), tableFile(window)};
    b->folders = {d};
    d->files = {tableFile("dup"), tableFile(utf8), tableFile(beyond)};
    e->folders = {tableFolder(utf8)};
    blank->files = {tableFile("")};
    auto project = std::make_shared<Project>();
    project->pubId = "P";
    project->rootFolder = root;

    const std::vector<zkc::String> ids = {"r",       "x",  "y",   "a",    "dup",  "",
                                          "missing", utf8, utf32, window, beyond, zkc::String("\xC3\xA9")};
    TreeLookups lookups(true);
    expectSameAnswers(lookups, *project, ids, "as read");

    // Changes the replay makes, each followed by the note that drops the
    // tables: a folder moved, a file removed, ids given their firm form.
    lookups.beginChange();
    b->folders.clear();
    a->folders.insert(a->folders.begin(), d);
    lookups.changed(project.get());
    expectSameAnswers(lookups, *project, ids, "after a move");

    lookups.beginChange();
    root->files.erase(root->files.begin() + 1);
    c->pubId = "x";
    d->files[1]->pubId = "a";
    lookups.changed(project.get());
    expectSameAnswers(lookups, *project, ids, "after a removal and new ids");

    // No root folder: nothing is found.
    auto bare = std::make_shared<Project>();
    expectSameAnswers(lookups, *bare, ids, "without a root folder");
}

TEST(CloudTreeLookups, ChangeReachingTwoProjectsStopsTheTables)
{
    auto first = std::make_shared<Project>();
    first->rootFolder = tableFolder("r1");
    auto shared = tableFolder("s");
    shared->files = {tableFile("k")};
    first->rootFolder->folders = {shared};
    auto second = std::make_shared<Project>();
    second->rootFolder = tableFolder("r2");
    const std::vector<zkc::String> ids = {"s", "k", "r1", "r2"};

    TreeLookups lookups(true);
    expectSameAnswers(lookups, *first, ids, "first as read");
    expectSameAnswers(lookups, *second, ids, "second as read");
    // A folder of the first project goes into the second (both now hold it);
    // a later change through the second alone must still show in the first.
    lookups.beginChange();
    ASSERT_TRUE(lookups.folderWithPubId(*first, TreeLookups::Key(zkc::String("s"))));
    second->rootFolder->folders.push_back(shared);
    lookups.changed(second.get());
    expectSameAnswers(lookups, *first, ids, "first after the move");
    lookups.beginChange();
    ASSERT_TRUE(lookups.fileWithPubId(*second, TreeLookups::Key(zkc::String("k"))));
    auto removed = shared->files[0]; // still alive elsewhere
    shared->files.clear();
    lookups.changed(second.get());
    expectSameAnswers(lookups, *first, ids, "first after the shared change");
    expectSameAnswers(lookups, *second, ids, "second after the shared change");
}

// Moves, renames and deletions named by firm ids over three projects whose
// ids repeat within and across projects: the replay equals copying the
// projects and applying each change through the tree searches.
TEST(CloudReplay, FirmIdChangesEqualOneByOneApplication)
{
    LogCapture quiet;
    for (unsigned seed = 1; seed <= 60; ++seed) {
        std::mt19937 random(seed);
        auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
        std::vector<std::shared_ptr<Project>> service;
        std::vector<std::shared_ptr<Folder>> folders;
        std::vector<std::shared_ptr<File>> files;
        for (int p = 0; p < 3; ++p) {
            auto project = std::make_shared<Project>();
            project->pubId = zkc::String("P" + std::to_string(p));
            project->rootFolder = tableFolder(zkc::String("root" + std::to_string(p)));
            std::vector<std::shared_ptr<Folder>> here = {project->rootFolder};
            for (int f = 0; f < 5; ++f) {
                auto made = tableFolder(zkc::String("d" + std::to_string(pick(4))));
                here[pick(here.size())]->folders.push_back(made);
                here.push_back(made);
                folders.push_back(made);
            }
            for (int f = 0; f < 10; ++f) {
                auto made = tableFile(zkc::String("k" + std::to_string(pick(6))));
                here[pick(here.size())]->files.push_back(made);
                files.push_back(made);
            }
            folders.push_back(project->rootFolder);
            service.push_back(project);
        }

        MutationQueue queue;
        for (int m = 0; m < 25; ++m) {
            Mutation::Made made;
            auto someFile = files[pick(files.size())];
            auto someFolder = folders[pick(folders.size())];
            auto target = folders[pick(folders.size())];
            zkc::String name("n" + std::to_string(m));
            switch (pick(5)) {
            case 0: made = Mutation::fileMoveMutation(someFile, target, name); break;
            case 1: made = Mutation::fileUpdateMutation(someFile, name, ""); break;
            case 2: made = Mutation::fileDeleteMutation(someFile); break;
            case 3: made = Mutation::folderMoveMutation(someFolder, target, name); break;
            default: made = Mutation::folderDeleteMutation(someFolder); break;
            }
            if (made.first) {
                queue.add(made.first);
            }
        }

        std::vector<std::shared_ptr<Project>> expected;
        for (const auto &project : service) {
            expected.push_back(project->copy().first);
        }
        for (const auto &queued : queue.mutations()) {
            auto mutation = Mutation::copy(queued).first;
            auto [objects, error] = MutationQueue::extractMutationObjects(expected, mutation);
            if (!error && objects.project) {
                MutationQueue::applyMutationToObjects(objects, {});
            }
        }

        auto effective = queue.applyToProjects(service);
        ASSERT_EQ(effective.size(), expected.size()) << "seed " << seed;
        for (size_t p = 0; p < expected.size(); ++p) {
            EXPECT_EQ(effective[p]->jsonString().stdString(), expected[p]->jsonString().stdString())
                << "seed " << seed << ", project " << p;
        }
    }
}
