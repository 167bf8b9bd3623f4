#include <gtest/gtest.h>

#include "CloudTestSupport.h"
#include "cloud/MutationQueue.h"

using namespace qdw;
using namespace qdw::testing;

namespace {

std::shared_ptr<Mutation> folderCreate(const char *id, const char *path)
{
    auto m = Mutation::make(endpointFolders, Mutation::create, "folder", id, "project",
                            Mutation::offlineIdProjectId(id).first);
    m->addParameter(parameter::projectPubId, std::make_shared<zkc::JSONString>(m->parentPubId));
    m->addParameter(parameter::absPath, std::make_shared<zkc::JSONString>(path));
    return m;
}

std::shared_ptr<Mutation> fileCreate(const char *id, const char *path)
{
    auto m =
        Mutation::make(endpointFiles, Mutation::create, "file", id, "project", Mutation::offlineIdProjectId(id).first);
    m->addParameter(parameter::projectPubId, std::make_shared<zkc::JSONString>(m->parentPubId));
    m->addParameter(parameter::absPath, std::make_shared<zkc::JSONString>(path));
    m->addParameter(parameter::assetHash, std::make_shared<zkc::JSONString>(""));
    m->addParameter(parameter::originalId, std::make_shared<zkc::JSONNumber>(int64_t{5}));
    m->addParameter(parameter::fileType, std::make_shared<zkc::JSONString>("sync"));
    return m;
}

std::shared_ptr<Mutation> moveOf(const char *type, const char *id, const char *newParent, const char *newName)
{
    auto m = Mutation::make(std::string(type) == "folder" ? endpointFolders : endpointFiles, Mutation::move, type, id,
                            "folder", "");
    m->addParameter(parameter::pubId, std::make_shared<zkc::JSONString>(id));
    m->addParameter(parameter::newName, std::make_shared<zkc::JSONString>(newName));
    m->addParameter(parameter::newParentFolderPubId, std::make_shared<zkc::JSONString>(newParent));
    return m;
}

std::shared_ptr<Mutation> deleteOf(const char *type, const char *id)
{
    auto m = Mutation::make(std::string(type) == "folder" ? endpointFolders : endpointFiles, Mutation::remove, type, id,
                            std::string(type) == "folder" ? "project" : "folder", "");
    m->addParameter(parameter::pubId, std::make_shared<zkc::JSONString>(id));
    return m;
}

TEST(CloudMutationQueue, JsonFormAndReadingFailures)
{
    MutationQueue queue;
    EXPECT_EQ(queue.jsonString().stdString(), "[]");
    ASSERT_EQ(queue.initWithJSONRepresentation(parse("[]")), nullptr);
    EXPECT_TRUE(queue.mutations().empty());
    queue.add(folderCreate("P::R::A", "A"));
    queue.add(nullptr);
    EXPECT_EQ(queue.mutations().size(), 1u);
    EXPECT_EQ(message(queue.initWithJSONRepresentation(parse("{}"))), "Mutations data is of bad type: 4");
    EXPECT_EQ(queue.mutations().size(), 1u);

    auto first = folderCreate("P::R::A", "A")->serialise();
    auto second = std::static_pointer_cast<zkc::JSONDictionary>(folderCreate("P::R::B", "B")->serialise());
    second->dictionary.erase("parent_pub_id");
    auto array = std::make_shared<zkc::JSONArray>(zkc::JSONArray::Vector{first, second});
    EXPECT_EQ(message(queue.initWithJSONRepresentation(array)),
              "Failed to retrieve a valid mutation object from its data: JSON data does not contain key "
              "'parent_pub_id'.");
    EXPECT_EQ(queue.mutations().size(), 1u);
}

TEST(CloudMutationQueue, ResolveRefusals)
{
    LogCapture log;
    MutationQueue queue;
    auto a = folderCreate("P::R::A", "A");
    EXPECT_EQ(message(queue.resolve(a, nullptr)), "All mutations have already been synced.");
    EXPECT_TRUE(log.saw("ERROR: Excess mutation asked to be resolved"));
    auto b = folderCreate("P::R::B", "B");
    queue.add(a);
    queue.add(b);
    EXPECT_EQ(message(queue.resolve(nullptr, nullptr)), "Cannot resolve a nil mutation.");
    EXPECT_EQ(message(queue.resolve(b, nullptr)),
              "Cannot resolve against a mutation other than the first one in the queue.");
    auto twin = Mutation::copy(a).first;
    EXPECT_EQ(message(queue.resolve(twin, nullptr)),
              "Cannot resolve a mutation that does not exist in the mutation queue.");
    EXPECT_EQ(queue.mutations().size(), 2u);
    auto badEcho = Mutation::make(endpointFolders, Mutation::create, "folder", "", "project", "P");
    EXPECT_EQ(message(queue.resolve(a, badEcho)),
              "Failed to update offline IDs to carry new name: Bad existing or new offline id given to the update "
              "routine.");
    EXPECT_EQ(queue.mutations().front().get(), a.get());
    EXPECT_EQ(queue.resolve(a, nullptr), nullptr); // no echo: removed, the rest untouched
    ASSERT_EQ(queue.mutations().size(), 1u);
    EXPECT_EQ(queue.mutations().front()->objectPubId.stdString(), "P::R::B");
}

TEST(CloudMutationQueue, FirmIdFollowsRenamesAndMoves)
{
    // A is made in R, F inside A, A renamed to B, and an existing file G moved into B.
    MutationQueue queue;
    queue.add(folderCreate("P::R::A", "A"));
    queue.add(fileCreate("P::P::R::A::F", "A/F"));
    queue.mutations()[1]->addParameter(parameter::parentPubId, std::make_shared<zkc::JSONString>("P::R::A"));
    queue.add(moveOf("folder", "P::R::A", "R", "B"));
    queue.add(moveOf("file", "G", "P::R::B", "G"));
    queue.add(deleteOf("folder", "P::R::B"));
    queue.add(moveOf("file", "H", "P::R::B", "H")); // after the delete: left alone

    auto echo = Mutation::make(endpointFolders, Mutation::create, "folder", "X", "project", "P");
    auto first = queue.mutations().front();
    ASSERT_EQ(queue.resolve(first, echo), nullptr);
    auto rest = queue.mutations();
    ASSERT_EQ(rest.size(), 5u);
    EXPECT_EQ(rest[0]->objectPubId.stdString(), "P::X::F");
    EXPECT_EQ(rest[0]->stringParameter(parameter::parentPubId).stdString(), "X");
    EXPECT_EQ(rest[1]->objectPubId.stdString(), "X");
    EXPECT_EQ(rest[1]->stringParameter(parameter::pubId).stdString(), "X");
    EXPECT_EQ(rest[2]->stringParameter(parameter::newParentFolderPubId).stdString(), "X");
    EXPECT_EQ(rest[3]->objectPubId.stdString(), "X");
    EXPECT_EQ(rest[4]->stringParameter(parameter::newParentFolderPubId).stdString(), "P::R::B");

    MutationQueue other;
    other.add(folderCreate("P::R::A", "A"));
    other.add(folderCreate("P::R::C", "C"));
    EXPECT_EQ(other.updateOfflineIds("P::R::C", "Y"), nullptr); // not the first mutation's id: nothing
    EXPECT_EQ(other.mutations()[1]->objectPubId.stdString(), "P::R::C");
    EXPECT_EQ(message(other.updateOfflineIds("", "Y")), "Bad existing or new offline id given to the update routine.");
}

// A file made offline is moved (and renamed) into a folder made offline in
// the firm folder D; that folder then moves out to the root (and is renamed
// twice), D is deleted, and the file is deleted under the id it took in the
// move, which still names the folder by its first id. Deleting D did not
// take the file: once the file's creation is answered the deletion must
// name it by its firm id, or the service refuses it and the file comes back.
TEST(CloudMutationQueue, ADeletionNamingAFolderByAnOldIdFollowsTheFolderOut)
{
    MutationQueue queue;
    queue.add(fileCreate("P::R::a.tex", "a.tex"));
    queue.add(folderCreate("P::D::d1", "d/d1"));
    queue.add(moveOf("file", "P::R::a.tex", "P::D::d1", "b.tex"));
    queue.add(moveOf("folder", "P::D::d1", "R", "d2"));
    queue.add(moveOf("folder", "P::R::d2", "R", "d3"));
    queue.add(deleteOf("folder", "D"));
    queue.add(deleteOf("file", "P::P::D::d1::b.tex"));
    // Deleting the renamed folder itself does take what it holds.
    queue.add(fileCreate("P::R::c.tex", "c.tex"));
    queue.add(moveOf("file", "P::R::c.tex", "P::R::d3", "c.tex"));
    queue.add(deleteOf("folder", "P::R::d3"));
    queue.add(moveOf("file", "P::P::R::d3::c.tex", "R", "e.tex"));

    auto echo = Mutation::make(endpointFiles, Mutation::create, "file", "A", "project", "P");
    ASSERT_EQ(queue.resolve(queue.mutations().front(), echo), nullptr);
    auto rest = queue.mutations();
    ASSERT_EQ(rest.size(), 10u);
    EXPECT_EQ(rest[1]->objectPubId.stdString(), "A");
    EXPECT_EQ(rest[5]->objectPubId.stdString(), "A") << "the deletion names the file by its firm id";
    EXPECT_EQ(rest[5]->stringParameter(parameter::pubId).stdString(), "A");

    auto second = Mutation::make(endpointFiles, Mutation::create, "file", "C", "project", "P");
    ASSERT_EQ(queue.resolve(queue.mutations()[0], nullptr), nullptr); // the folder: no echo, no ids
    rest = queue.mutations();
    while (rest.front()->objectPubId.stdString() != "P::R::c.tex") {
        ASSERT_EQ(queue.resolve(rest.front(), nullptr), nullptr);
        rest = queue.mutations();
    }
    ASSERT_EQ(queue.resolve(rest.front(), second), nullptr);
    rest = queue.mutations();
    ASSERT_EQ(rest.size(), 3u);
    EXPECT_EQ(rest[0]->objectPubId.stdString(), "C");
    EXPECT_EQ(rest[2]->objectPubId.stdString(), "P::P::R::d3::c.tex") << "gone with its folder: left alone";
}

// Project P with root R holding folder F (firm) and file g.tex; project Q with root S.
std::vector<std::shared_ptr<Project>> serviceProjects()
{
    auto root = makeFolder("R", "", 1);
    auto f = makeFolder("F", "f", 2);
    root->folders.push_back(f);
    root->files.push_back(makeFile("G", "g.tex", 3));
    auto other = makeFolder("S", "", 4);
    other->folders.push_back(makeFolder("T", "t", 5));
    return {makeProject("P", root), makeProject("Q", other)};
}

TEST(CloudReplay, EmptyQueueGivesDistinctCopies)
{
    auto service = serviceProjects();
    MutationQueue queue;
    auto effective = queue.applyToProjects(service);
    ASSERT_EQ(effective.size(), 2u);
    EXPECT_NE(effective[0].get(), service[0].get());
    EXPECT_EQ(effective[0]->jsonString().stdString(), service[0]->jsonString().stdString());
    effective[0]->rootFolder->name = "changed";
    EXPECT_TRUE(service[0]->rootFolder->name.isEmpty());
}

TEST(CloudReplay, OfflineFolderMovedAndNamedByItsNewId)
{
    MutationQueue queue;
    queue.add(folderCreate("P::R::ch1", "ch1"));
    queue.add(moveOf("folder", "P::R::ch1", "F", "intro"));
    queue.add(fileCreate("P::P::F::intro::a.tex", "f/intro/a.tex"));
    auto effective = queue.applyToProjects(serviceProjects());
    EXPECT_EQ(paths(effective[0]), (std::vector<std::string>{"f/", "f/intro/", "f/intro/a.tex", "g.tex"}));
    EXPECT_TRUE(effective[0]->folderWithPubId("P::F::intro").first);
    EXPECT_TRUE(effective[0]->fileWithPubId("P::P::F::intro::a.tex").first);
}

TEST(CloudReplay, StopsAndSkipsAsSpecified)
{
    LogCapture log;
    auto service = serviceProjects();
    {
        MutationQueue queue; // two creates of one offline id: the second stops the replay
        queue.add(folderCreate("P::R::a", "a"));
        queue.add(folderCreate("P::R::a", "a"));
        queue.add(folderCreate("P::R::b", "b"));
        auto effective = queue.applyToProjects(service);
        EXPECT_EQ(paths(effective[0]), (std::vector<std::string>{"a/", "f/", "g.tex"}));
        EXPECT_TRUE(log.saw("A create mutation has an offline id P::R::a that's still alive."));
    }
    {
        MutationQueue queue; // create, delete, create again replays normally
        queue.add(folderCreate("P::R::a", "a"));
        queue.add(deleteOf("folder", "P::R::a"));
        queue.add(folderCreate("P::R::a", "a"));
        EXPECT_EQ(paths(queue.applyToProjects(service)[0]), (std::vector<std::string>{"a/", "f/", "g.tex"}));
    }
    {
        MutationQueue queue; // a move of an offline id nobody created stops there
        queue.add(folderCreate("P::R::a", "a"));
        queue.add(moveOf("folder", "P::R::zz", "F", "zz"));
        queue.add(folderCreate("P::R::b", "b"));
        EXPECT_EQ(paths(queue.applyToProjects(service)[0]), (std::vector<std::string>{"a/", "f/", "g.tex"}));
        EXPECT_TRUE(log.saw("An update/move mutation has an offline id with no previous resolution."));
    }
    {
        MutationQueue queue; // a failed move does not stop later mutations
        queue.add(moveOf("file", "G", "NOWHERE", "g.tex"));
        queue.add(folderCreate("P::R::b", "b"));
        EXPECT_EQ(paths(queue.applyToProjects(service)[0]), (std::vector<std::string>{"b/", "f/", "g.tex"}));
        EXPECT_TRUE(log.saw("Error applying mutation: No new parent folder found for a move mutation: "));
    }
    {
        MutationQueue queue; // pending project deletion; collaboration and new-project mutations find nothing
        auto user = std::make_shared<User>();
        user->pubId = "U";
        queue.add(Mutation::projectCreateMutation(user, "U_temp_project_1", "t", "d", false, "main.tex").first);
        queue.add(Mutation::projectDeleteMutation(service[1]).first);
        queue.add(Mutation::collaborationCreateMutation(service[0], "x").first);
        auto effective = queue.applyToProjects(service);
        ASSERT_EQ(effective.size(), 1u);
        EXPECT_EQ(effective[0]->pubId.stdString(), "P");
        EXPECT_TRUE(log.saw("Failed to find the project for mutation (2): "));
        EXPECT_TRUE(log.saw("Failed to find the project for mutation (1): "));
    }
}

TEST(CloudReplay, MovesAndRenames)
{
    LogCapture log;
    auto service = serviceProjects();
    struct Case {
        std::shared_ptr<Mutation> mutation;
        std::vector<std::string> paths;
        const char *logged;
    };
    // clang-format off
    const Case cases[] = {
        {moveOf("file", "G", "R", "h.tex"), {"f/", "h.tex"}, ""},  // same folder: a rename in place
        {moveOf("file", "G", "F", ""), {"f/", "f/g.tex"}, ""},      // empty name: keeps its name
        {moveOf("folder", "T", "S", "u"), {"f/", "g.tex"}, ""},     // a firm id found in the other project
        {moveOf("file", "G", "R", "f"), {"f/", "g.tex"}, ""},       // rename in place takes no name check
        {moveOf("folder", "F", "F", "f"), {"f/", "g.tex"}, "Cannot move folder F into itself"},
        {moveOf("folder", "R", "F", "r"), {"f/", "g.tex"}, "Cannot move folder R into itself"}, // the root
    };
    // clang-format on
    for (const auto &c : cases) {
        MutationQueue queue;
        queue.add(c.mutation);
        auto effective = queue.applyToProjects(service);
        auto expected = c.paths;
        if (c.mutation->objectPubId == "G" && c.mutation->stringParameter(parameter::newName) == "f") {
            expected = {"f", "f/"};
        }
        EXPECT_EQ(paths(effective[0]), expected) << c.mutation->logDescription().stdString();
        if (*c.logged) {
            EXPECT_TRUE(log.saw(c.logged)) << c.logged;
        }
    }
    MutationQueue queue;
    queue.add(moveOf("folder", "T", "S", "u"));
    EXPECT_EQ(paths(queue.applyToProjects(service)[1]), (std::vector<std::string>{"u/"}));

    auto clash = serviceProjects();
    clash[0]->rootFolder->folders[0]->files.push_back(makeFile("G2", "g.tex"));
    MutationQueue blocked;
    blocked.add(moveOf("file", "G", "F", "other.tex"));
    auto effective = blocked.applyToProjects(clash);
    EXPECT_EQ(paths(effective[0]), (std::vector<std::string>{"f/", "f/g.tex", "g.tex"}));
    EXPECT_TRUE(log.saw("Failed to add moved file g.tex to its parent folder f (G , error 4)"))
        << log.messages().back();
}

} // namespace
