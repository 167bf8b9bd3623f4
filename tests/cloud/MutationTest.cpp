#include <gtest/gtest.h>

#include "CloudTestSupport.h"
#include "cloud/Mutation.h"

using namespace qdw;
using namespace qdw::testing;

namespace {

std::string stringMember(const std::shared_ptr<zkc::JSONObject> &tree, const char *key)
{
    ErrorPtr error;
    return zkc::jsonStringForKey(tree, key, error).stdString();
}

const char *kFolderCreate = R"({"verb": "folders", "type": "create", "object_type": "folder",
  "object_pub_id": "P::R::ch", "parent_type": "project", "parent_pub_id": "P",
  "request_parameters": {"project_pub_id": "P", "abs_path": "ch"}, "updated_fields": []})";

TEST(CloudMutationRecord, VerbHoldsTheEndpointAndTypeTheVerb)
{
    auto mutation = std::make_shared<Mutation>();
    ASSERT_EQ(mutation->initWithJSONRepresentation(parse(kFolderCreate)), nullptr);
    EXPECT_EQ(mutation->endpoint, endpointFolders);
    EXPECT_EQ(mutation->verb, Mutation::create);
    EXPECT_EQ(mutation->offlineId.stdString(), "P::R::ch");
    auto written = mutation->serialise();
    EXPECT_EQ(stringMember(written, "verb"), "folders");
    EXPECT_EQ(stringMember(written, "type"), "create");

    struct Case {
        const char *verb;
        const char *type;
        int endpoint;
        Mutation::EVerb verbValue;
        const char *writtenVerb;
    };
    const Case cases[] = {
        {"nowhere", "delete", endpointNone, Mutation::remove, ""},
        {"files", "CREATE", endpointFiles, Mutation::create, "files"},
        {"projects", "rename", endpointProjects, Mutation::create, "projects"},
        {"collaborations", "move", endpointCollaborations, Mutation::move, "collaborations"},
    };
    for (const auto &c : cases) {
        auto tree = std::static_pointer_cast<zkc::JSONDictionary>(parse(kFolderCreate));
        tree->dictionary["verb"] = std::make_shared<zkc::JSONString>(c.verb);
        tree->dictionary["type"] = std::make_shared<zkc::JSONString>(c.type);
        auto read = std::make_shared<Mutation>();
        ASSERT_EQ(read->initWithJSONRepresentation(tree), nullptr);
        EXPECT_EQ(read->endpoint, c.endpoint) << c.verb;
        EXPECT_EQ(read->verb, c.verbValue) << c.type;
        EXPECT_EQ(stringMember(read->serialise(), "verb"), c.writtenVerb);
        EXPECT_EQ(read->offlineId.isEmpty(), c.verbValue != Mutation::create);
    }
}

TEST(CloudMutationRecord, OptionalMembersAndFailures)
{
    auto tree = std::static_pointer_cast<zkc::JSONDictionary>(parse(kFolderCreate));
    tree->dictionary.erase("request_parameters");
    tree->dictionary["updated_fields"] = parse(R"(["title", 3, "name"])");
    auto mutation = std::make_shared<Mutation>();
    ASSERT_EQ(mutation->initWithJSONRepresentation(tree), nullptr);
    EXPECT_TRUE(mutation->requestParameters.empty());
    EXPECT_EQ(mutation->updatedFields, (std::vector<zkc::String>{"title", "name"}));

    tree->dictionary.erase("parent_pub_id");
    mutation = std::make_shared<Mutation>();
    EXPECT_EQ(message(mutation->initWithJSONRepresentation(tree)), "JSON data does not contain key 'parent_pub_id'.");
    EXPECT_EQ(mutation->objectPubId.stdString(), "P::R::ch");
    EXPECT_EQ(mutation->parentType.stdString(), "project");
    EXPECT_EQ(message(std::make_shared<Mutation>()->initWithJSONRepresentation(parse("[1]"))),
              "Failed to parse object as a dictionary.");
}

TEST(CloudMutationRecord, ParametersCopyAndDescription)
{
    auto mutation = std::make_shared<Mutation>();
    EXPECT_EQ(mutation->logDescription().stdString(), "[|update](<blank parent_pub_id>//<blank object_pub_id>)");
    EXPECT_EQ(message(mutation->removeParameter("x")), "Parameter 'x' does not exist");
    mutation->addParameter("name", std::make_shared<zkc::JSONString>("a"));
    mutation->addParameter("name", std::make_shared<zkc::JSONString>("b"));
    EXPECT_EQ(mutation->stringParameter("name").stdString(), "a");
    mutation->setParameter("name", std::make_shared<zkc::JSONString>("c"));
    EXPECT_EQ(mutation->stringParameter("name").stdString(), "c");
    mutation->updatedFields = {"name"};

    auto [deleteProject, error] = Mutation::projectDeleteMutation(makeProject("P1", nullptr));
    EXPECT_EQ(deleteProject->logDescription().stdString(), "[projects|delete](<blank parent_pub_id>//P1)");

    auto [copy, copyError] = Mutation::copy(mutation);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->jsonString().stdString(), mutation->jsonString().stdString());
    copy->setParameter("name", std::make_shared<zkc::JSONString>("d"));
    EXPECT_EQ(mutation->stringParameter("name").stdString(), "c");
}

TEST(CloudMutationFactories, ParametersIdsAndRefusals)
{
    auto root = makeFolder("R", "");
    auto project = makeProject("P", root);
    project->title = "T";
    project->description = "D";
    auto [unchanged, e1] = Mutation::projectUpdateMutation(project, "T", "D");
    EXPECT_EQ(unchanged->requestParameters.size(), 1u);
    auto [retitled, e2] = Mutation::projectUpdateMutation(project, "T2", "D");
    EXPECT_EQ(retitled->requestParameters.count("title"), 1u);
    EXPECT_EQ(retitled->requestParameters.count("description"), 0u);

    EXPECT_EQ(message(Mutation::folderCreateMutation(project, root, "").second), "Bad create mutation parameters.");
    EXPECT_EQ(message(Mutation::folderCreateMutation(makeProject("", root), root, "x").second),
              "Bad create mutation parameters.");
    EXPECT_EQ(message(Mutation::folderCreateMutation(project, makeFolder("", ""), "x").second),
              "Bad create mutation parameters.");
    auto [folderCreate, e3] = Mutation::folderCreateMutation(project, root, "/chapters/intro");
    EXPECT_EQ(folderCreate->objectPubId.stdString(), "P::R::intro");
    EXPECT_EQ(folderCreate->parentPubId.stdString(), "P");

    auto [first, e4] = Mutation::fileCreateMutation(project, root, EFileType::sync, "a.tex", "");
    auto [second, e5] = Mutation::fileCreateMutation(project, root, EFileType::asset, "b.png", "h");
    auto originalId = [](const std::shared_ptr<Mutation> &m) {
        return static_cast<zkc::JSONNumber &>(*m->requestParameters.at("original_id")).integerValue;
    };
    EXPECT_LT(originalId(first), originalId(second));
    // A folder's creation carries a key of the same kind, by which the
    // service knows a late or resent copy of it.
    EXPECT_LT(originalId(folderCreate), originalId(first));
    EXPECT_EQ(second->stringParameter("file_type").stdString(), "asset");

    auto [collaboration, e6] = Mutation::collaborationCreateMutation(project, "someone");
    EXPECT_TRUE(collaboration->objectPubId.isEmpty());
    auto [request, requestError] = collaboration->createRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method(), zkc::HTTPRequest::kPOST);
    EXPECT_EQ(request->path().stdString(), "collaborations");
    EXPECT_EQ(request->postParameters()->strings.size(), 2u);
    EXPECT_TRUE(request->queryParameters()->isEmpty());
    EXPECT_LT(originalId(second), originalId(collaboration));

    auto user = std::make_shared<User>();
    user->pubId = "U";
    auto [projectCreate, e7] = Mutation::projectCreateMutation(user, "U_temp_project_1", "T", "D", true, "main.tex");
    EXPECT_EQ(projectCreate->offlineId.stdString(), "U_temp_project_1");
    EXPECT_EQ(projectCreate->parentPubId.stdString(), "U");
    // A project's creation carries a key as well: the service makes one
    // project of a creation sent again.
    EXPECT_LT(originalId(collaboration), originalId(projectCreate));
}

TEST(CloudMutationFactories, RequestsByVerbAndParameterKind)
{
    auto file = makeFile("F", "a.tex");
    auto [move, e1] = Mutation::fileMoveMutation(file, makeFolder("G", "g"), "b.tex");
    auto [request, error] = move->createRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method(), zkc::HTTPRequest::kMOVE);
    EXPECT_EQ(request->queryParameters()->strings.size(), 3u);
    EXPECT_TRUE(request->postParameters()->isEmpty());

    move->setParameter("name", std::make_shared<zkc::JSONNull>());
    EXPECT_EQ(message(move->createRequest().second), "Failed to add parameter value for: name");

    auto update = std::make_shared<Mutation>();
    update->endpoint = endpointProjects;
    update->verb = Mutation::update;
    update->addParameter("real", std::make_shared<zkc::JSONNumber>(12.5));
    update->addParameter("whole", std::make_shared<zkc::JSONNumber>(int64_t{12}));
    update->addParameter("flag", std::make_shared<zkc::JSONBoolean>(true));
    auto [put, putError] = update->createRequest();
    ASSERT_TRUE(put);
    EXPECT_EQ(put->method(), zkc::HTTPRequest::kPUT);
    EXPECT_EQ(put->queryParameters()->reals.at("real"), 12.5);
    EXPECT_EQ(put->queryParameters()->integers.at("whole"), 12);
    EXPECT_TRUE(put->queryParameters()->booleans.at("flag"));
}

TEST(CloudMutationAppliers, UpdatesDeletesAndNewRecords)
{
    LogCapture log;
    auto project = makeProject("P", makeFolder("R", "", 8));
    project->rootFolder->project = 5;
    project->title = "T";
    auto [move, e1] = Mutation::projectDeleteMutation(project);
    EXPECT_EQ(move->applyToProject(project), Mutation::deleted);
    move->verb = Mutation::move;
    EXPECT_EQ(move->applyToProject(project), Mutation::unaffected);
    auto [other, e2] = Mutation::projectUpdateMutation(makeProject("Q", nullptr), "x", "y");
    EXPECT_EQ(other->applyToProject(project), Mutation::unaffected);
    auto [describe, e3] = Mutation::projectUpdateMutation(project, "T", "new description");
    EXPECT_EQ(describe->applyToProject(project), Mutation::modified);
    EXPECT_EQ(project->title.stdString(), "T");
    EXPECT_EQ(project->description.stdString(), "new description");

    auto folder = makeFolder("F", "old");
    auto rename = Mutation::make(endpointFolders, Mutation::update, "folder", "F", "project", "");
    rename->addParameter("name", std::make_shared<zkc::JSONNumber>(int64_t{3}));
    EXPECT_EQ(rename->applyToFolder(folder), Mutation::modified);
    EXPECT_EQ(folder->name.stdString(), "old");
    EXPECT_TRUE(log.saw("Error reading mutation parameters (folder/name): "));

    auto create = Mutation::make(endpointFiles, Mutation::create, "file", "P::R::a.tex", "folder", "ELSEWHERE");
    EXPECT_EQ(create->newFile(project, project->rootFolder).result, Mutation::unaffected);
    create->parentType = "project";
    create->parentPubId = "P";
    create->addParameter("abs_path", std::make_shared<zkc::JSONString>("a.tex"));
    create->addParameter("asset_hash", std::make_shared<zkc::JSONString>(""));
    create->addParameter("original_id", std::make_shared<zkc::JSONNumber>(int64_t{17}));
    auto missing = create->newFile(project, project->rootFolder);
    EXPECT_EQ(missing.result, Mutation::created);
    EXPECT_FALSE(missing.file);
    EXPECT_EQ(message(missing.error), "Parameter 'file_type' not found in the mutation.");
    create->addParameter("file_type", std::make_shared<zkc::JSONString>("sync"));
    auto made = create->newFile(project, project->rootFolder);
    ASSERT_TRUE(made.file);
    EXPECT_EQ(made.file->id, 17);
    EXPECT_EQ(made.file->originalId, 17);
    EXPECT_EQ(made.file->folder, 8);
    EXPECT_EQ(made.file->project, 5);
    EXPECT_EQ(made.file->pubId.stdString(), "P::R::a.tex");
}

TEST(CloudOfflineIds, FormsAndParts)
{
    EXPECT_EQ(Mutation::makeOfflineId("P1", "R1", "/chapters/intro.tex").first.stdString(), "P1::R1::intro.tex");
    EXPECT_EQ(Mutation::makeOfflineId("P1", "R1", "intro.tex").first.stdString(), "P1::R1::intro.tex");
    struct Case {
        const char *id;
        bool offline;
        const char *project;
        const char *parent;
        const char *name;
    };
    const Case cases[] = {
        {"P1::P1::R1::ch::intro.tex", true, "P1", "P1::R1::ch", "intro.tex"},
        {"P1::R1::a::b", true, "P1", "R1::a", "b"},
        {"P1::::R1::x", true, "P1", "R1", "x"},
        {"P1::R1::", false, "", "", ""},
        {"P1::R1", false, "", "", ""},
        {"U_temp_project_3", false, "", "", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Mutation::isOfflineId(c.id), c.offline) << c.id;
        EXPECT_EQ(Mutation::offlineIdProjectId(c.id).first.stdString(), c.project) << c.id;
        EXPECT_EQ(Mutation::offlineIdParentId(c.id).first.stdString(), c.parent) << c.id;
        EXPECT_EQ(Mutation::offlineIdName(c.id).first.stdString(), c.name) << c.id;
        if (!c.offline) {
            EXPECT_EQ(message(Mutation::offlineIdName(c.id).second), "Bad offline id for mutation.");
        }
    }
    struct Replacement {
        const char *id;
        const char *oldId;
        const char *expected;
    };
    const Replacement replacements[] = {
        {"P1::P1::R1::ch::intro.tex", "P1::R1::ch", "P1::F7::intro.tex"},
        {"P1::P1::P1::R1::a::b::c", "P1::R1::a", "P1::P1::F7::b::c"},
        {"P1::R1::a", "P1::R1::a", "F7"},
        {"P1::R1::a", "P1::R9::a", "P1::R1::a"},
        {"plain", "P1::R1::a", "plain"},
    };
    for (const auto &r : replacements) {
        EXPECT_EQ(Mutation::offlineIdByReplacing(r.id, r.oldId, "F7").stdString(), r.expected) << r.id;
    }
    auto mutation = Mutation::make(endpointFiles, Mutation::update, "file", "P1::P1::R1::ch::x", "folder", "");
    mutation->addParameter("pub_id", std::make_shared<zkc::JSONString>("P1::R1::ch"));
    mutation->addParameter("name", std::make_shared<zkc::JSONString>("P1::R1::ch"));
    mutation->replaceOfflineId("P1::R1::ch", "F7");
    EXPECT_EQ(mutation->objectPubId.stdString(), "P1::F7::x");
    EXPECT_EQ(mutation->stringParameter("pub_id").stdString(), "F7");
    EXPECT_EQ(mutation->stringParameter("name").stdString(), "P1::R1::ch");
}

TEST(CloudOfflineIds, EchoChecks)
{
    auto sent = [] {
        auto m = Mutation::make(endpointFolders, Mutation::create, "folder", "P::R::a", "project", "P");
        return m;
    };
    auto echo = [](Mutation::EVerb verb, const char *type, const char *object, const char *parentType,
                   const char *parent) {
        return Mutation::make(endpointFolders, verb, type, object, parentType, parent);
    };
    struct Case {
        std::shared_ptr<Mutation> sent;
        std::shared_ptr<Mutation> echo;
        std::string prefix; // empty: accepted
    };
    auto move = Mutation::make(endpointFolders, Mutation::move, "folder", "F", "folder", "");
    auto remove = Mutation::make(endpointFolders, Mutation::remove, "folder", "F", "project", "");
    std::vector<Case> cases{
        {sent(), echo(Mutation::remove, "folder", "X", "project", "P"),
         "Response mutation type 'delete' does not match the sent one 'create'."},
        {sent(), echo(Mutation::create, "file", "X", "project", "P"), "Object type of received mutation '"},
        {sent(), echo(Mutation::create, "folder", "X", "folder", "P"), "Parent type of received mutation '"},
        {sent(), echo(Mutation::create, "folder", "", "project", "P"), "Response mutation object ID is blank: "},
        {sent(), echo(Mutation::create, "folder", "X", "project", "Q"), "Parent ID of received mutation '"},
        {move, echo(Mutation::move, "folder", "F", "folder", ""), "Parent ID of received mutation '"},
        {remove, echo(Mutation::remove, "folder", "G", "project", ""), "Object ID of received mutation '"},
        {sent(), echo(Mutation::create, "folder", "X", "project", "P"), ""},
    };
    for (const auto &c : cases) {
        zkc::String before = c.sent->jsonString();
        auto error = c.sent->absorbResponseMutation(c.echo);
        if (c.prefix.empty()) {
            EXPECT_EQ(error, nullptr);
            EXPECT_EQ(c.sent->objectPubId.stdString(), "X");
            EXPECT_EQ(c.sent->offlineId.stdString(), "");
        } else {
            EXPECT_EQ(message(error).rfind(c.prefix, 0), 0u) << message(error);
            EXPECT_EQ(c.sent->jsonString().stdString(), before.stdString());
        }
    }
    EXPECT_NE(message(move->absorbResponseMutation(echo(Mutation::move, "folder", "F", "folder", "")))
                  .find("appears to be blank."),
              std::string::npos);
    auto collaboration = Mutation::make(endpointCollaborations, Mutation::create, "collaboration", "", "project", "P");
    ASSERT_EQ(collaboration->absorbResponseMutation(
                  Mutation::make(endpointCollaborations, Mutation::create, "collaboration", "C9", "project", "P")),
              nullptr);
    EXPECT_EQ(collaboration->objectPubId.stdString(), "C9");
}

} // namespace
