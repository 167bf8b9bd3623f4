#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "CacheTestSupport.h"
#include "SyncTestSupport.h"
#include "collab/session/ClientSessionPool.h"
#include "core/json/JSONDigest.h"
#include "core/json/JSONText.h"

using namespace qdw;
using namespace cachetest;
using qdw::testing::message;

namespace incrementalabsorb {
namespace {

// What absorbing one answer did: its error, what open documents were told,
// the file list announced, and the index on the disk afterwards.
struct Outcome {
    std::string error;
    std::vector<std::string> told;
    std::vector<std::string> fileLists;
    std::string index;
    ino_t inode = 0;
};

class ProjectCacheIncrementalAbsorbTest : public ::testing::Test {
protected:
    std::shared_ptr<ProjectCache> open(const std::string &where, const std::string &index)
    {
        std::filesystem::create_directories(where);
        writeText(where + "/index.json", index);
        auto cache = std::make_shared<ProjectCache>();
        cache->setAssetServerAddress(zkc::String(deadAddress()));
        auto error = cache->init(zkc::String(where), zkc::Serialiser::MayCreateMissingFile, testUser(), 9,
                                 signedInClient(deadAddress()));
        EXPECT_EQ(error, nullptr) << message(error);
        // The cache has set up the document store; sessions stay offline.
        qdc::ClientSessionPool::shared()->setDefaultConnectivityProvider(offline);
        return cache;
    }

    // Absorbs the answer and saves the index, as the answer handler does,
    // with documents open for every file id in `open` (their paths told
    // relative to `where`).
    Outcome absorb(const std::shared_ptr<ProjectCache> &cache, const std::string &where,
                   const std::shared_ptr<APIResponseData> &answer, const std::vector<int64_t> &openIds)
    {
        Outcome outcome;
        auto shortened = [&](std::string path) {
            if (path.rfind(where, 0) == 0) {
                path = "~" + path.substr(where.size());
            }
            return path;
        };
        std::vector<std::shared_ptr<qdc::DocumentSyncController>> controllers;
        for (int64_t id : openIds) {
            auto mediator = std::make_shared<qdc::DocumentSyncController::Mediator>();
            mediator->runBlock = [](const std::function<void()> &block) { block(); };
            mediator->updateFilePaths = [&outcome, &shortened, id](zkc::String from, zkc::String to) -> ErrorPtr {
                outcome.told.push_back(std::to_string(id) + ": " + shortened(from.stdString()) + " -> " +
                                       shortened(to.stdString()));
                return nullptr;
            };
            mediator->deleteOpenFiles = [&outcome, id]() -> ErrorPtr {
                outcome.told.push_back(std::to_string(id) + " deleted");
                return nullptr;
            };
            auto [controller, error] =
                cache->syncContentManager()->createDocumentSyncController(id, zkc::String("k"), mediator);
            EXPECT_TRUE(controller) << message(error);
            if (controller) {
                controllers.push_back(controller);
            }
        }
        auto listening = cache->fileListObservable()->addObserverBlock([&outcome](SyncContentManager::FileList files) {
            std::string list;
            for (const auto &file : files) {
                list +=
                    std::to_string(file->id) + ":" + file->accessKey.stdString() + ":" + file->name.stdString() + " ";
            }
            outcome.fileLists.push_back(list);
        });
        {
            std::lock_guard<std::mutex> lock(cache->mutex);
            ErrorPtr error = cache->absorbResponseData(answer);
            if (!error) {
                error = cache->_save();
            }
            outcome.error = error ? message(error) : std::string();
        }
        // A write left to the cache's writing queue lands before the file
        // is read.
        cache->flushPendingWrite();
        listening.reset();
        for (const auto &controller : controllers) {
            EXPECT_EQ(cache->syncContentManager()->surrenderDocumentSyncController(controller), nullptr);
        }
        outcome.index = readText(where + "/index.json");
        struct stat status {};
        outcome.inode = ::stat((where + "/index.json").c_str(), &status) == 0 ? status.st_ino : 0;
        return outcome;
    }

    static std::string treeText(const std::shared_ptr<ProjectCache> &cache)
    {
        std::lock_guard<std::mutex> lock(cache->mutex);
        auto [text, error] = zkc::serialiseJSONObjectToString(cache->serialise());
        EXPECT_EQ(error, nullptr) << message(error);
        return text.stdString();
    }

    static std::shared_ptr<Project> recordOf(const std::shared_ptr<ProjectCache> &cache, const std::string &pubId)
    {
        for (const auto &project : cache->serverProjects()) {
            if (project->pubId == zkc::String(pubId)) {
                return project;
            }
        }
        return nullptr;
    }

    collabserver::MainLoopThread loop;
    std::shared_ptr<zkc::ConnectivityProxy> offline = synctest::connectivity(zkc::kOffline);
    TemporaryFolder folder;
};

// The index text with a member no record reads added to every project: it
// reads as the same records, but no answer holds its projects' JSON, so a
// cache opened from it reads every project of its first answer.
std::string unmatchedIndex(const std::string &text)
{
    auto tree = qdw::testing::parse(text);
    auto *index = dynamic_cast<zkc::JSONDictionary *>(tree.get());
    EXPECT_TRUE(index);
    if (!index) {
        return text;
    }
    auto *projects = dynamic_cast<zkc::JSONArray *>(index->dictionary["projects"].get());
    EXPECT_TRUE(projects);
    for (const auto &project : projects ? projects->array : zkc::JSONArray::Vector()) {
        static_cast<zkc::JSONDictionary &>(*project).dictionary["unread"] = std::make_shared<zkc::JSONBoolean>(true);
    }
    auto [written, error] = zkc::serialiseJSONObjectToString(tree);
    EXPECT_EQ(error, nullptr);
    return written.stdString();
}

// P2 with ch/a.tex renamed.
std::shared_ptr<Project> renamedP2()
{
    auto project = sampleProject("P2", 2);
    project->rootFolder->folders.front()->files.front()->name = "b.tex";
    return project;
}

} // namespace
} // namespace incrementalabsorb

using incrementalabsorb::ProjectCacheIncrementalAbsorbTest;

// Each answer of a sequence absorbed by one cache, whose unchanged projects
// are carried over, and by a fresh cache opened from the index as it stood
// before that answer (in a form no answer matches), which reads every
// project: both tell the same, write
// the same index, byte for byte, and the index is the text of the cache's
// tree.
TEST_F(ProjectCacheIncrementalAbsorbTest, EveryAnswerOfASequenceDoesWhatAFullAbsorbDoes)
{
    auto p1 = [] { return sampleProject("P1", 1); };
    auto p2 = [] { return sampleProject("P2", 2); };
    auto p3 = [] { return sampleProject("P3", 3); };
    auto p4 = [] { return sampleProject("P4", 4); };
    auto p1Renamed = [] {
        // The project's public id changes; its files keep theirs.
        auto project = sampleProject("P1", 1);
        project->pubId = "P1x";
        return project;
    };
    auto p2NewKey = [] {
        auto project = incrementalabsorb::renamedP2();
        project->rootFolder->folders.front()->files.front()->accessKey = "new-key";
        return project;
    };
    auto p2HoldingP4sFile = [] {
        // P4's ch/a.tex appears in P2 too (the same public id and number).
        auto project = incrementalabsorb::renamedP2();
        auto copy = sampleProject("P4", 4)->rootFolder->folders.front()->files.front();
        copy->name = "from-p4.tex";
        project->rootFolder->files.push_back(copy);
        return project;
    };
    auto p3MovedFile = [] {
        // main.tex moves into ch/sub.
        auto project = sampleProject("P3", 3);
        auto main = project->rootFolder->files.front();
        project->rootFolder->files.clear();
        project->rootFolder->folders.front()->folders.front()->files.push_back(main);
        return project;
    };
    struct Step {
        const char *what;
        std::vector<std::shared_ptr<Project>> list;
        bool refused = false;
    };
    const std::vector<Step> steps = {
        {"the cached list", {p1(), p2(), p3()}},
        {"the same again", {p1(), p2(), p3()}},
        {"one file of P2 renamed", {p1(), incrementalabsorb::renamedP2(), p3()}},
        {"one file of P3 moved", {p1(), incrementalabsorb::renamedP2(), p3MovedFile()}},
        {"P3 removed, P4 added", {p1(), incrementalabsorb::renamedP2(), p4()}},
        {"a file's access key changed", {p1(), p2NewKey(), p4()}},
        // Refused: its files' paths would leave the project's folder.
        {"P1's public id changed", {p1Renamed(), p2NewKey(), p4()}, true},
        {"a file of kept P4 also in P2", {p1(), p2HoldingP4sFile(), p4()}},
        {"the same, reordered", {p2HoldingP4sFile(), p4(), p1()}},
        // The last of the two now lies in P2, so the open document would
        // move from P4 to P2: refused.
        {"the same, the other way", {p1(), p4(), p2HoldingP4sFile()}, true},
        {"the first list again", {p1(), p2(), p3()}},
        {"the same again", {p1(), p2(), p3()}},
    };
    // P1's documents stay closed: an open one refuses to leave its project's
    // folder when P1's public id changes.
    std::vector<int64_t> openIds = {21, 23, 31, 33, 41, 43};

    // The answers reach the cache as trees, as texts written alike (the same
    // project, the same bytes), or as texts written differently from one
    // answer to the next (the same project, other bytes).
    enum Way { trees, texts, changingTexts };
    struct Road {
        const char *what;
        Way way;
    };
    const Road roads[] = {
        {"answers as trees", trees},
        {"answers as texts", texts},
        {"answers as texts written differently each time", changingTexts},
    };
    for (const Road &road : roads) {
        SCOPED_TRACE(road.what);
        std::string where = folder.path + "/incremental-" + std::to_string(road.way);
        auto cache = open(where, indexText({p1(), p2(), p3()}));
        std::vector<std::unique_ptr<TemporaryFolder>> referenceFolders;
        std::vector<std::shared_ptr<ProjectCache>> references;
        size_t stepNumber = 0;
        for (const Step &step : steps) {
            SCOPED_TRACE(step.what);
            std::string before = readText(where + "/index.json");
            referenceFolders.push_back(std::make_unique<TemporaryFolder>());
            std::string referenceWhere = referenceFolders.back()->path + "/reference";
            references.push_back(open(referenceWhere, incrementalabsorb::unmatchedIndex(before)));
            auto expected = absorb(references.back(), referenceWhere, answerWith(step.list), openIds);
            std::shared_ptr<APIResponseData> answer;
            if (road.way == trees) {
                answer = answerWith(step.list);
            } else {
                TextForm form;
                if (road.way == changingTexts) {
                    form.indented = stepNumber % 2 == 1;
                    form.reversed = stepNumber % 3 == 1;
                }
                answer = answerReadFrom(answerTextWith(step.list, form));
                ASSERT_TRUE(answer);
                EXPECT_EQ(answer->projectTexts().size(), step.list.size()) << "the projects are kept as text";
            }
            stepNumber++;
            auto outcome = absorb(cache, where, answer, openIds);
            auto shortened = [](std::string text, const std::string &root) {
                for (size_t at = text.find(root); at != std::string::npos; at = text.find(root)) {
                    text.replace(at, root.size(), "~");
                }
                return text;
            };
            EXPECT_EQ(shortened(outcome.error, where), shortened(expected.error, referenceWhere));
            EXPECT_EQ(outcome.told, expected.told);
            EXPECT_EQ(outcome.fileLists, expected.fileLists);
            EXPECT_EQ(outcome.index, treeText(cache));
            std::string what = step.what;
            if (step.refused) {
                EXPECT_NE(outcome.error, "");
            } else {
                EXPECT_EQ(outcome.error, "");
            }
            if (outcome.error.empty()) {
                EXPECT_EQ(outcome.index, expected.index);
            }
            EXPECT_EQ(outcome.index == before, what == "the same again" || !outcome.error.empty()) << "written or not";
        }
    }
}

TEST_F(ProjectCacheIncrementalAbsorbTest, UnchangedProjectsAreKeptAndChangedOnesReadAgain)
{
    std::string where = folder.path + "/projects";
    auto cache = open(where, indexText({sampleProject("P1", 1), sampleProject("P2", 2), sampleProject("P3", 3)}));
    std::vector<int64_t> openIds = {11, 13, 21, 23, 31, 33};
    auto first = absorb(cache, where,
                        answerWith({sampleProject("P1", 1), sampleProject("P2", 2), sampleProject("P3", 3)}), openIds);
    ASSERT_EQ(first.error, "");
    EXPECT_TRUE(first.told.empty());
    auto p1 = recordOf(cache, "P1");
    auto p2 = recordOf(cache, "P2");
    auto p3 = recordOf(cache, "P3");

    // The same list, read into a tree of its own: nothing is read, written
    // or told but the file list, which is the one announced before.
    auto same = absorb(cache, where,
                       answerWith({sampleProject("P1", 1), sampleProject("P2", 2), sampleProject("P3", 3)}), openIds);
    EXPECT_EQ(same.error, "");
    EXPECT_TRUE(same.told.empty());
    EXPECT_EQ(same.fileLists, first.fileLists);
    EXPECT_EQ(same.inode, first.inode) << "the index was written again";
    EXPECT_EQ(same.index, first.index);
    EXPECT_EQ(recordOf(cache, "P1"), p1);
    EXPECT_EQ(recordOf(cache, "P2"), p2);
    EXPECT_EQ(recordOf(cache, "P3"), p3);

    // One file of P2 renamed: P2 alone is read again, and the open document
    // is told.
    auto renamed =
        absorb(cache, where,
               answerWith({sampleProject("P1", 1), incrementalabsorb::renamedP2(), sampleProject("P3", 3)}), openIds);
    EXPECT_EQ(renamed.error, "");
    EXPECT_EQ(renamed.told,
              (std::vector<std::string>{"23: ~/temporary_files/P2/ch/a.tex -> ~/temporary_files/P2/ch/b.tex"}));
    EXPECT_EQ(recordOf(cache, "P1"), p1);
    EXPECT_NE(recordOf(cache, "P2"), p2);
    EXPECT_EQ(recordOf(cache, "P3"), p3);
    EXPECT_EQ(treeOf(cache->serverProjects())["P2"],
              (std::vector<std::string>{"ch/", "ch/b.tex", "ch/sub/", "main.tex"}));
    EXPECT_NE(renamed.inode, same.inode);
    EXPECT_NE(renamed.index.find("\"b.tex\""), std::string::npos);

    // A project whose content is unchanged but whose place in the list is:
    // kept, and the index follows the new order.
    auto reordered =
        absorb(cache, where,
               answerWith({sampleProject("P3", 3), incrementalabsorb::renamedP2(), sampleProject("P1", 1)}), openIds);
    EXPECT_EQ(reordered.error, "");
    EXPECT_TRUE(reordered.told.empty());
    EXPECT_EQ(recordOf(cache, "P1"), p1);
    EXPECT_EQ(recordOf(cache, "P3"), p3);
    EXPECT_LT(reordered.index.find("\"P3-root\""), reordered.index.find("\"P1-root\""));

    // Opened again from its index: an answer holding the projects as the
    // index does keeps the records read from it, and writes nothing.
    cache.reset();
    cache = open(where, reordered.index);
    auto reopenedP1 = recordOf(cache, "P1");
    struct stat opened {};
    ASSERT_EQ(::stat((where + "/index.json").c_str(), &opened), 0);
    auto again =
        absorb(cache, where,
               answerWith({sampleProject("P3", 3), incrementalabsorb::renamedP2(), sampleProject("P1", 1)}), openIds);
    EXPECT_EQ(again.error, "");
    EXPECT_TRUE(again.told.empty());
    EXPECT_EQ(again.index, reordered.index);
    EXPECT_EQ(again.inode, opened.st_ino) << "the index was written again";
    EXPECT_EQ(recordOf(cache, "P1"), reopenedP1);

    // A broken project in the answer: refused whole, the list and the index
    // stay as they were.
    auto broken = sampleProject("P3", 3)->serialise();
    std::static_pointer_cast<zkc::JSONDictionary>(broken)->dictionary.erase("contents");
    auto answer = answerWith({sampleProject("P1", 1)});
    std::static_pointer_cast<zkc::JSONArray>(answer->objects["projects"])->array.push_back(broken);
    auto refused = absorb(cache, where, answer, openIds);
    EXPECT_NE(refused.error.find("JSON data does not contain key 'contents'."), std::string::npos) << refused.error;
    EXPECT_TRUE(refused.told.empty());
    EXPECT_EQ(refused.index, reordered.index);
    EXPECT_EQ(cache->serverProjects().size(), 3u);
}

// The digest tells apart what reads differently, and agrees on what reads
// the same.
TEST_F(ProjectCacheIncrementalAbsorbTest, TheDigestTellsApartWhatReadsDifferently)
{
    using qdw::testing::parse;
    auto digestOf = [](const std::string &text) {
        zkc::JSONDigest digest;
        EXPECT_TRUE(zkc::jsonDigest(parse(text).get(), digest)) << text;
        return digest;
    };
    EXPECT_EQ(digestOf("{\"a\": 1, \"b\": [\"x\", null]}"), digestOf("{\"b\": [\"x\", null], \"a\": 1}"));
    const char *const different[][2] = {
        {"{\"a\": 1}", "{\"a\": 1.0}"},
        {"{\"a\": 1}", "{\"a\": \"1\"}"},
        {"{\"a\": true}", "{\"a\": false}"},
        {"{\"a\": null}", "{\"a\": false}"},
        {"{\"a\": \"xy\"}", "{\"a\": \"x\", \"y\": null}"},
        {"{\"ab\": \"c\"}", "{\"a\": \"bc\"}"},
        {"[[], []]", "[[[]]]"},
        {"[\"abcdefgh\"]", "[\"abcdefgh\\u0000\"]"},
        {"{\"a\": {}}", "{\"a\": []}"},
        {"{\"name\": \"section1.tex\"}", "{\"name\": \"section2.tex\"}"},
    };
    for (const auto &pair : different) {
        EXPECT_NE(digestOf(pair[0]), digestOf(pair[1])) << pair[0] << " " << pair[1];
    }
    // A node of a class the digest does not know has none.
    struct Stranger : zkc::JSONObject {
        int type() const override { return zkc::JSONTypeString; }
    };
    auto array = std::make_shared<zkc::JSONArray>();
    array->array.push_back(std::make_shared<Stranger>());
    zkc::JSONDigest digest;
    EXPECT_FALSE(zkc::jsonDigest(array.get(), digest));
}

// Answers read from their texts: a project whose text is the one absorbed
// before is kept without being read; one whose text differs but reads the
// same (space, member order) is kept after being read; a changed one is
// read and told, whichever road the answers before took.
TEST_F(ProjectCacheIncrementalAbsorbTest, AnswerTextsKeepRecordsByTheirTextOrTheirMeaning)
{
    std::string where = folder.path + "/texts";
    auto list = [] {
        return std::vector<std::shared_ptr<Project>>{sampleProject("P1", 1), sampleProject("P2", 2),
                                                     sampleProject("P3", 3)};
    };
    auto cache = open(where, indexText(list()));
    std::vector<int64_t> openIds = {11, 13, 21, 23, 31, 33};
    auto first = absorb(cache, where, answerReadFrom(answerTextWith(list())), openIds);
    ASSERT_EQ(first.error, "");
    auto p1 = recordOf(cache, "P1");
    auto p2 = recordOf(cache, "P2");
    auto p3 = recordOf(cache, "P3");
    struct Answer {
        const char *what;
        std::shared_ptr<APIResponseData> answer;
        bool p2Renamed;
    };
    auto renamed = [] {
        return std::vector<std::shared_ptr<Project>>{sampleProject("P1", 1), incrementalabsorb::renamedP2(),
                                                     sampleProject("P3", 3)};
    };
    const Answer answers[] = {
        {"the same text", answerReadFrom(answerTextWith(list())), false},
        {"indented", answerReadFrom(answerTextWith(list(), TextForm{true, false})), false},
        {"members the other way round", answerReadFrom(answerTextWith(list(), TextForm{false, true})), false},
        {"as a tree", answerWith(list()), false},
        {"the first text again", answerReadFrom(answerTextWith(list())), false},
        {"P2 renamed", answerReadFrom(answerTextWith(renamed())), true},
        {"P2 renamed, indented", answerReadFrom(answerTextWith(renamed(), TextForm{true, true})), false},
        {"P2 back", answerReadFrom(answerTextWith(list(), TextForm{true, true})), true},
    };
    auto before = first;
    for (const auto &step : answers) {
        SCOPED_TRACE(step.what);
        auto p2Before = recordOf(cache, "P2");
        auto outcome = absorb(cache, where, step.answer, openIds);
        EXPECT_EQ(outcome.error, "");
        EXPECT_EQ(outcome.fileLists.size(), 1u);
        EXPECT_EQ(recordOf(cache, "P1"), p1);
        EXPECT_EQ(recordOf(cache, "P3"), p3);
        if (step.p2Renamed) {
            EXPECT_NE(recordOf(cache, "P2"), p2Before);
            EXPECT_EQ(outcome.told.size(), 1u);
            EXPECT_NE(outcome.inode, before.inode) << "the index was not written";
        } else {
            EXPECT_EQ(recordOf(cache, "P2"), p2Before);
            EXPECT_TRUE(outcome.told.empty());
            EXPECT_EQ(outcome.inode, before.inode) << "the index was written again";
            EXPECT_EQ(outcome.index, before.index);
        }
        EXPECT_EQ(outcome.index, treeText(cache));
        before = outcome;
    }
    EXPECT_NE(recordOf(cache, "P2"), p2) << "read again on its way back";
}
