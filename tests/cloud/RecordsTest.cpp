#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <stdlib.h>
#include <thread>

#include "CloudTestSupport.h"
#include "cloud/Account.h"
#include "cloud/Collaboration.h"
#include "cloud/File.h"
#include "cloud/Folder.h"
#include "cloud/Project.h"
#include "core/base/File.h"

using namespace qdw;
using namespace qdw::testing;

namespace {

const char *kFileJSON = R"({"id": 7, "pub_id": "f7", "project": 3, "folder": 4, "file_type": "asset",
  "date_created": 100, "archived": 0, "original_id": 99, "access_key": "k", "name": "fig.png",
  "asset": "abc", "root": false})";

std::string withMember(const std::string &json, const std::string &key, const std::string &value)
{
    auto tree = std::static_pointer_cast<zkc::JSONDictionary>(parse(json));
    if (value == "<absent>") {
        tree->dictionary.erase(zkc::String(key));
    } else {
        tree->dictionary[zkc::String(key)] = parse(value);
    }
    return zkc::serialiseJSONObjectToString(tree).first.stdString();
}

TEST(CloudFileRecord, ReadsWritesAndRefusesAsSpecified)
{
    struct Case {
        const char *key;
        const char *value;
        const char *error; // empty: the read succeeds
    };
    const Case cases[] = {
        {"root", "<absent>", "JSON data does not contain key 'root'."},
        {"root", "1", "Could not parse value for root into a bool."},
        {"root", "true", ""},
        {"id", "12.9", ""},
        {"id", "null", "Could not parse value for id into a number."},
        {"name", "5", "Could not parse value for name into a string."},
        {"file_type", "\"folder\"", ""},
    };
    for (const auto &c : cases) {
        auto file = std::make_shared<File>();
        auto error = file->initWithJSONRepresentation(parse(withMember(kFileJSON, c.key, c.value)));
        EXPECT_EQ(message(error), *c.error ? c.error : "(no error)") << c.key << "=" << c.value;
    }
    // A missing last key fails after the first eleven fields were read.
    auto file = std::make_shared<File>();
    file->initWithJSONRepresentation(parse(withMember(kFileJSON, "root", "<absent>")));
    EXPECT_EQ(file->asset.stdString(), "abc");
    EXPECT_EQ(file->originalId, 99);

    file = std::make_shared<File>();
    ASSERT_EQ(file->initWithJSONRepresentation(parse(withMember(kFileJSON, "id", "12.9"))), nullptr);
    EXPECT_EQ(file->id, 12);
    EXPECT_EQ(file->fileType, EFileType::asset);
    auto [copy, copyError] = file->copy();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->serialise() != nullptr, true);
    EXPECT_EQ(copy->jsonString().stdString(), file->jsonString().stdString());
    EXPECT_NE(copy.get(), file.get());
}

TEST(CloudFileRecord, FileTypeNamesFallBackToSync)
{
    for (const char *name : {"sync", "", "folder", "Asset", "ASSET"}) {
        EXPECT_EQ(fileTypeFromName(name), EFileType::sync) << name;
    }
    EXPECT_EQ(fileTypeFromName("asset"), EFileType::asset);
    EXPECT_EQ(fileTypeFromName("typeset_output"), EFileType::typesetOutput);
    auto file = std::make_shared<File>();
    ASSERT_EQ(file->initWithJSONRepresentation(parse(withMember(kFileJSON, "file_type", "\"folder\""))), nullptr);
    auto written = std::static_pointer_cast<zkc::JSONDictionary>(file->serialise());
    EXPECT_EQ(static_cast<zkc::JSONString &>(*written->dictionary["file_type"]).string.stdString(), "sync");
}

TEST(CloudFileRecord, OriginalIdsStrictlyIncreaseAcrossThreads)
{
    std::vector<std::vector<int64_t>> perThread(8);
    std::vector<std::thread> threads;
    for (auto &numbers : perThread) {
        threads.emplace_back([&numbers] {
            for (int i = 0; i < 2000; ++i) {
                numbers.push_back(nextOriginalId());
            }
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    std::set<int64_t> all;
    for (const auto &numbers : perThread) {
        for (size_t i = 1; i < numbers.size(); ++i) {
            EXPECT_LT(numbers[i - 1], numbers[i]);
        }
        all.insert(numbers.begin(), numbers.end());
    }
    EXPECT_EQ(all.size(), 8u * 2000u);
    int64_t a = nextOriginalId();
    int64_t b = nextOriginalId();
    EXPECT_EQ(b, a + 1); // many numbers in one second: consecutive
}

// R holds a (id 2) and the file x; a holds b (id 3) and the file y in b.
std::shared_ptr<Folder> sampleTree()
{
    auto root = makeFolder("R", "R", 1);
    auto a = makeFolder("A", "a", 2);
    auto b = makeFolder("B", "b", 3);
    b->files.push_back(makeFile("Y", "y"));
    a->folders.push_back(b);
    root->folders.push_back(a);
    root->files.push_back(makeFile("X", "x"));
    return root;
}

TEST(CloudFolderTree, NameChecks)
{
    auto root = sampleTree();
    struct Case {
        std::string name;
        Folder::EAddItemResult result;
    };
    // clang-format off
    const Case cases[] = {
        {"", Folder::invalidName},          {"/", Folder::invalidName},        {".", Folder::invalidName},
        {"..", Folder::invalidName},        {std::string("a\0b", 3), Folder::invalidName},
        {"a/b", Folder::multiComponentName}, {"a", Folder::nameExists},        {"x", Folder::nameExists},
        {"A", Folder::added},               {"/c/", Folder::added},
    };
    // clang-format on
    for (const auto &c : cases) {
        EXPECT_EQ(root->canAddItemNamed(zkc::String(c.name.data(), c.name.size())), c.result) << c.name;
    }
    EXPECT_EQ(root->addFolder(makeFolder("Q", "a")), Folder::nameExists);
    EXPECT_EQ(root->folders.size(), 1u);
    auto file = makeFile("N", "new.tex");
    EXPECT_EQ(root->addFile(file), Folder::added);
    EXPECT_EQ(root->files.back().get(), file.get());
    EXPECT_EQ(root->removeFolder(makeFolder("B", "b")), Folder::notFound); // two levels down
    EXPECT_EQ(root->removeFile(makeFile("X", "other")), Folder::removed);  // by published id
    EXPECT_EQ(root->files.size(), 1u);
}

TEST(CloudFolderTree, LookupsAndTheirMessages)
{
    auto root = sampleTree();
    struct Case {
        std::string what;
        std::string expected; // a name, or the error
    };
    auto folderName = [](const std::pair<std::shared_ptr<Folder>, ErrorPtr> &r) {
        return r.first ? r.first->name.stdString() : message(r.second);
    };
    auto fileName = [](const std::pair<std::shared_ptr<File>, ErrorPtr> &r) {
        return r.first ? r.first->name.stdString() : message(r.second);
    };
    const Case cases[] = {
        {folderName(root->folderNamed("")), "Folder name is blank."},
        {folderName(root->folderNamed("b")), "Folder not found."},
        {folderName(root->folderAtPath("")), "Folder path is blank."},
        {folderName(root->folderAtPath("a//b")), "b"},
        {folderName(root->folderAtPath("/a/b")), "b"},
        {folderName(root->folderAtPath("q/b")), "Folder not found (sub folder 'q' does not exist)."},
        {folderName(root->folderAtPath("a/q/c")), "Folder not found (sub folder 'q' does not exist)."},
        {folderName(root->folderAtPath("a/b/c")), "Folder not found."},
        {folderName(root->folderAtPath("///")), "Folder not found."},
        {folderName(root->folderWithId(0)), "Folder ID is zero."},
        {folderName(root->folderWithId(3)), "b"},
        {folderName(root->folderWithId(1)), "Folder not found."},
        {folderName(root->folderWithPubId("R")), "Folder not found."},
        {folderName(root->folderWithPubId("")), "Folder published ID is blank."},
        {folderName(root->parentOfFolderWithPubId("B")), "a"},
        {folderName(root->parentOfFileWithPubId("Y")), "b"},
        {folderName(root->parentOfFileWithPubId("")), "Folder published ID is blank."},
        {fileName(root->fileNamed("")), "File name is blank."},
        {fileName(root->fileNamed("y")), "File with name y not found."},
        {fileName(root->fileAtPath("")), "File path is blank."},
        {fileName(root->fileAtPath("a/b/y")), "y"},
        {fileName(root->fileAtPath("a/q/y")), "File 'q/y' not found (sub folder 'q' does not exist)."},
        {fileName(root->fileAtPath("q/y")), "File 'q/y' not found (sub folder 'q' does not exist)."},
        {fileName(root->fileWithPubId("Z")), "File with id Z not found."},
        {root->pathOfFolderWithPubId("B").first.stdString(), "R/a/b"},
        {root->pathOfFileWithPubId("Y").first.stdString(), "R/a/b/y"},
        {message(root->pathOfFileWithPubId("Q").second), "File with id Q not found."},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.what, c.expected);
    }
    root->name = "";
    EXPECT_EQ(root->pathOfFolderWithPubId("B").first.stdString(), "a/b");

    auto byPath = root->filesByPath();
    std::vector<std::string> keys;
    for (const auto &[key, file] : byPath) {
        keys.push_back(key.stdString());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"x", "a/b/y"})); // shorter keys first
    EXPECT_EQ(root->allFolders().size(), 2u);
    EXPECT_EQ(root->allFiles().size(), 2u);
}

TEST(CloudFolderTree, ReaderFailuresAndRoundTrip)
{
    const char *base = R"({"id": 1, "pub_id": "R", "project": 2, "parent": 0, "date_created": 5, "archived": 0,
      "name": "root", "files": [], "folders": []})";
    auto folder = std::make_shared<Folder>();
    EXPECT_EQ(message(folder->initWithJSONRepresentation(parse(withMember(base, "files", "null")))),
              "Files data is of bad type: 2");
    EXPECT_EQ(message(folder->initWithJSONRepresentation(parse(withMember(base, "folders", "{}")))),
              "Subfolders data is of bad type: 4");
    std::string twoFiles =
        withMember(base, "files", std::string("[") + kFileJSON + "," + withMember(kFileJSON, "name", "<absent>") + "]");
    EXPECT_EQ(message(folder->initWithJSONRepresentation(parse(twoFiles))),
              "Failed to retrieve a valid file object from its data: JSON data does not contain key 'name'.");
    EXPECT_EQ(folder->files.size(), 1u);
    std::string nested = withMember(base, "folders", "[" + twoFiles + "]");
    EXPECT_EQ(message(folder->initWithJSONRepresentation(parse(nested))),
              "Failed to retrieve a valid subfolder object from its data: Failed to retrieve a valid file object "
              "from its data: JSON data does not contain key 'name'.");

    auto tree = sampleTree();
    auto read = std::make_shared<Folder>();
    ASSERT_EQ(read->initWithJSONRepresentation(tree->serialise()), nullptr);
    EXPECT_EQ(read->jsonString().stdString(), tree->jsonString().stdString());
}

std::shared_ptr<zkc::JSONObject> chainOfFolders(int depth)
{
    std::shared_ptr<zkc::JSONObject> inner;
    for (int level = depth; level >= 0; --level) {
        auto folder = makeFolder("F" + std::to_string(level), "f");
        auto tree = std::static_pointer_cast<zkc::JSONDictionary>(folder->serialise());
        if (inner) {
            static_cast<zkc::JSONArray &>(*tree->dictionary["folders"]).array.push_back(inner);
        }
        inner = tree;
    }
    return inner;
}

TEST(CloudFolderTree, RefusesTreesDeeperThanAThousandLevels)
{
    auto folder = std::make_shared<Folder>();
    EXPECT_EQ(folder->initWithJSONRepresentation(chainOfFolders(Folder::kMaximumDepth)), nullptr);
    EXPECT_EQ(folder->allFolders().size(), static_cast<size_t>(Folder::kMaximumDepth));
    folder = std::make_shared<Folder>();
    EXPECT_EQ(message(folder->initWithJSONRepresentation(chainOfFolders(Folder::kMaximumDepth + 1))),
              "Folder tree too deep.");
}

TEST(CloudCollaborationAndEvent, ExceptionsOfTheReaders)
{
    LogCapture log;
    auto collaboration = std::make_shared<Collaboration>();
    ASSERT_EQ(collaboration->initWithJSONRepresentation(
                  parse(R"({"id": 1, "project": 2, "collaborator": 42, "pub_id": "c", "collaborator_username": "u",
                            "collaborator_email": null})")),
              nullptr);
    EXPECT_EQ(collaboration->collaboratorId, 42);
    EXPECT_TRUE(collaboration->collaboratorEmail.isEmpty());
    EXPECT_TRUE(log.saw("collaborator_email not found in the api response."));
    auto written = std::static_pointer_cast<zkc::JSONDictionary>(collaboration->serialise());
    EXPECT_EQ(written->dictionary.count("collaborator_id"), 1u);
    EXPECT_EQ(written->dictionary.count("collaborator"), 0u);

    EXPECT_EQ(message(std::make_shared<Collaboration>()->initWithJSONRepresentation(
                  parse(R"({"id": 1, "project": 2, "pub_id": "c"})"))),
              "JSON data does not contain key 'collaborator'.");
    EXPECT_EQ(message(std::make_shared<Collaboration>()->initWithJSONRepresentation(parse(
                  R"({"id": 1, "project": 2, "collaborator_id": 3, "collaborator_username": "u",
                      "collaborator_email": "e"})"))),
              "JSON data does not contain key 'pub_id'.");

    const char *eventJSON = R"({"event_type": "collaborator_deleted", "object_type": "project", "date": 12.7,
      "event_id": 1, "event_pub_id": "e", "object_id": 2, "object_pub_id": "o", "description": "d"})";
    auto event = std::make_shared<Event>();
    ASSERT_EQ(event->initWithJSONRepresentation(parse(eventJSON)), nullptr);
    EXPECT_EQ(event->date, 12);
    EXPECT_EQ(event->label().stdString(), "Collaborator removed");
    event->eventType = "Folder_moved";
    EXPECT_EQ(event->label().stdString(), "Unknown");
    EXPECT_EQ(message(std::make_shared<Event>()->initWithJSONRepresentation(
                  parse(withMember(eventJSON, "description", "<absent>")))),
              "JSON data does not contain key 'description'.");
}

const char *kProjectJSON = R"({"id": 5, "pub_id": "P", "owner": 9, "date_created": 77, "title": "T",
  "description": "D", "project_type": "viewable", "project_status": "final", "is_public": true, "archived": 0,
  "contents": {"id": 1, "pub_id": "R", "project": 5, "parent": 0, "date_created": 5, "archived": 0, "name": "",
               "files": [], "folders": []},
  "collaborations": [], "recent_events": []})";

TEST(CloudProjectRecord, ReaderTable)
{
    struct Case {
        const char *key;
        const char *value;
        const char *error;
    };
    const std::string collaboration = R"({"id": 1, "project": 2, "collaborator_id": 3, "pub_id": "c",
      "collaborator_username": "u", "collaborator_email": "e"})";
    const std::string five =
        "[" + collaboration + "," + collaboration + ",{}," + collaboration + "," + collaboration + "]";
    const Case cases[] = {
        {"recent_events", "<absent>", ""},
        {"collaborations", "<absent>", "JSON data does not contain key 'collaborations'."},
        {"collaborations", "{}", "Collaborations data is of bad type: 4"},
        {"collaborations", "null", "Collaborations data is of bad type: 2"},
        {"collaborations", five.c_str(),
         "Failed to retrieve a valid collaboration object from its data: JSON data does not contain key 'id'."},
        {"is_public", "1", "Could not parse value for is_public into a bool."},
        {"contents", "<absent>", "JSON data does not contain key 'contents'."},
        {"contents", "{}", "Failed to read the root folder from project json: JSON data does not contain key 'id'."},
        {"recent_events", "{}", "Recent events data is of bad type: 4"},
        {"type", "\"typesettable\"", ""},
        {"status", "<absent>", ""},
    };
    for (const auto &c : cases) {
        auto project = std::make_shared<Project>();
        auto error = project->initWithJSONRepresentation(parse(withMember(kProjectJSON, c.key, c.value)));
        EXPECT_EQ(message(error), *c.error ? c.error : "(no error)") << c.key;
        if (std::string(c.key) == "collaborations" && c.value == five) {
            EXPECT_EQ(project->collaborations.size(), 2u);
        }
    }
    struct Enumeration {
        const char *type;
        EProjectType projectType;
        const char *status;
        EProjectStatus projectStatus;
    };
    const Enumeration names[] = {{"\"viewable\"", EProjectType::viewable, "\"published\"", EProjectStatus::published},
                                 {"\"Viewable\"", EProjectType::typesettable, "\"Final\"", EProjectStatus::draft},
                                 {"\"\"", EProjectType::typesettable, "\"draft\"", EProjectStatus::draft}};
    for (const auto &n : names) {
        auto project = std::make_shared<Project>();
        ASSERT_EQ(project->initWithJSONRepresentation(
                      parse(withMember(withMember(kProjectJSON, "project_type", n.type), "project_status", n.status))),
                  nullptr);
        EXPECT_EQ(project->projectType, n.projectType) << n.type;
        EXPECT_EQ(project->projectStatus, n.projectStatus) << n.status;
    }
}

TEST(CloudProjectRecord, WritesBothTypeKeysAndCopiesDeeply)
{
    auto project = std::make_shared<Project>();
    ASSERT_EQ(project->initWithJSONRepresentation(parse(kProjectJSON)), nullptr);
    project->rootFolder = sampleTree();
    auto written = std::static_pointer_cast<zkc::JSONDictionary>(project->serialise());
    auto text = [&](const char *key) {
        return static_cast<zkc::JSONString &>(*written->dictionary[zkc::String(key)]).string.stdString();
    };
    EXPECT_EQ(text("project_type"), "viewable");
    EXPECT_EQ(text("type"), "viewable");
    EXPECT_EQ(text("project_status"), "final");
    EXPECT_EQ(text("status"), "final");
    auto [copy, error] = project->copy();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->jsonString().stdString(), project->jsonString().stdString());
    EXPECT_NE(copy->rootFolder.get(), project->rootFolder.get());
    EXPECT_NE(copy->allFiles()[0].get(), project->allFiles()[0].get());
}

TEST(CloudProjectLookups, RootCasesAndChildAtPath)
{
    auto root = sampleTree();
    root->folders[0]->files.push_back(makeFile("BF", "b")); // a holds a folder b and a file b
    auto project = makeProject("P", root);
    EXPECT_EQ(project->folderWithPubId("R").first.get(), root.get());
    auto parent = project->parentOfFolderWithPubId("R");
    EXPECT_FALSE(parent.first);
    EXPECT_FALSE(parent.second);
    EXPECT_EQ(project->pathOfFolderWithPubId("R").first.stdString(), "R");
    EXPECT_EQ(project->folderWithId(1).first.get(), root.get());
    EXPECT_EQ(message(project->folderWithId(0).second), "Folder ID is zero.");
    EXPECT_EQ(project->folderAtPath("").first.get(), root.get());
    EXPECT_EQ(message(project->fileAtPath("").second), "File path is blank.");

    auto found = project->childAtPath("a/b");
    EXPECT_TRUE(found.folder);
    EXPECT_FALSE(found.file);
    EXPECT_EQ(project->childAtPath("").folder.get(), root.get());
    auto missing = project->childAtPath("a/zz");
    EXPECT_EQ(missing.project.get(), project.get());
    EXPECT_EQ(message(missing.error), "No child with path 'a/zz' under project P");

    auto bare = makeProject("Q", nullptr);
    const std::string nilRoot = "Serious failure. Root folder of Q appears to be nil.";
    EXPECT_EQ(message(bare->folderWithId(5).second), nilRoot);
    EXPECT_EQ(message(bare->folderWithId(0).second), "Folder ID is zero.");
    EXPECT_EQ(message(bare->folderAtPath("").second), nilRoot);
    EXPECT_EQ(message(bare->fileAtPath("").second), "File path is blank.");
}

TEST(CloudProjectLookups, RootFileOutputNameAndSyncFiles)
{
    auto root = makeFolder("R", "");
    auto project = makeProject("P", root);
    EXPECT_TRUE(project->typesetOutputName().isEmpty());
    auto sub = makeFolder("S", "sub");
    auto nested = makeFile("N", "nested.tex");
    nested->root = true;
    sub->files.push_back(nested);
    root->folders.push_back(sub);
    EXPECT_TRUE(project->typesetOutputName().isEmpty()); // only the root folder's own files count
    for (const char *name : {"main.tex", "main"}) {
        auto main = makeFile("M", name);
        main->root = true;
        root->files = {main};
        EXPECT_EQ(project->typesetOutputName().stdString(), "main.pdf") << name;
    }
    auto output = makeFile("O", "main.pdf");
    output->fileType = EFileType::typesetOutput;
    auto image = makeFile("I", "fig.png");
    image->asset = "hash";
    root->files.push_back(output);
    root->files.push_back(image);
    std::vector<std::string> names;
    for (const auto &file : project->syncFiles()) {
        names.push_back(file->name.stdString());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"main", "main.pdf", "nested.tex"}));
}

TEST(CloudProjectLookups, Orderings)
{
    auto make = [](int64_t date, const char *title) {
        auto project = std::make_shared<Project>();
        project->dateCreated = date;
        project->title = title;
        return project;
    };
    std::vector<std::shared_ptr<Project>> list{make(3, "b"), make(1, "B"), make(2, "a"), make(2, "ab")};
    auto order = [&](Project::ESortCriterion criterion) {
        auto sorted = list;
        std::stable_sort(sorted.begin(), sorted.end(), Project::comparisonLambda(criterion));
        std::string result;
        for (const auto &p : sorted) {
            result += p->title.stdString() + std::to_string(p->dateCreated) + " ";
        }
        return result;
    };
    EXPECT_EQ(order(Project::titleAscending), "B1 a2 ab2 b3 ");
    EXPECT_EQ(order(Project::titleDescending), "b3 ab2 a2 B1 ");
    EXPECT_EQ(order(Project::newestFirst), "b3 a2 ab2 B1 ");
    EXPECT_EQ(order(Project::oldestFirst), "B1 a2 ab2 b3 ");
    auto less = Project::comparisonLambda(Project::titleAscending);
    EXPECT_FALSE(less(nullptr, list[0]));
    EXPECT_FALSE(less(list[0], nullptr));
    auto zeta = make(0, "Zeta");
    auto alpha = make(0, "alpha");
    auto accented = make(0, "\xc3\xa9t\xc3\xa9");
    EXPECT_TRUE(less(zeta, alpha));
    EXPECT_TRUE(less(alpha, accented)); // bytes compare unsigned
}

TEST(CloudProjectLookups, SynchronisedExtensions)
{
    EXPECT_EQ(syncFileExtensions().size(), 34u);
    for (const char *extension : {"tex", "TEX", "Rnw", "qdbuild", "", "R", "r", "md"}) {
        EXPECT_FALSE(isAssetExtension(extension)) << extension;
    }
    for (const char *extension : {"pdf", "png", "tex ", "eps", "\xc3\x89tex"}) {
        EXPECT_TRUE(isAssetExtension(extension)) << extension;
    }
    for (const char *path : {"/x/Makefile", "/x/notes.", "/x/paper.Tex", "/x.d/README"}) {
        EXPECT_FALSE(isAssetPath(path)) << path;
    }
    for (const char *path : {"/x/figure.eps", "/x/archive.tar.gz"}) {
        EXPECT_TRUE(isAssetPath(path)) << path;
    }
}

TEST(CloudProjectLookups, PathImportChildren)
{
    char pattern[] = "/tmp/qdw-import-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    std::string base = pattern;
    zkc::String folder(base);
    for (const char *name : {".git", "sec"}) {
        std::filesystem::create_directory(base + "/" + name);
    }
    for (const char *name : {"main.tex", "fig.png"}) {
        std::ofstream(base + "/" + name) << "x";
    }
    Project::PathImport import;
    import.init(folder, "proj", Project::PathImport::syncFilePath);
    EXPECT_EQ(import.kind(), Project::PathImport::folderPath);
    std::map<std::string, std::pair<std::string, int>> children;
    for (const auto &child : import.children()) {
        children[child->path.lastPathComponent().stdString()] = {child->relativePath.stdString(), child->kind()};
    }
    std::map<std::string, std::pair<std::string, int>> expected{
        {"main.tex", {"proj/main.tex", Project::PathImport::syncFilePath}},
        {"fig.png", {"proj/fig.png", Project::PathImport::assetFilePath}},
        {"sec", {"proj/sec", Project::PathImport::folderPath}}};
    EXPECT_EQ(children, expected);

    Project::PathImport file;
    file.init(zkc::String(base + "/main.tex"), "main.tex", Project::PathImport::folderPath);
    EXPECT_EQ(file.kind(), Project::PathImport::folderPath);
    EXPECT_TRUE(file.exists());
    EXPECT_TRUE(file.children().empty()); // a plain file has no children
    std::filesystem::remove_all(base);
}

TEST(CloudAccountRecords, Deviations)
{
    const char *userJSON = R"({"id": 1, "pub_id": "u", "date_created": 2, "username": "n", "email": "e",
      "lastname": "l", "firstname": "f", "title": "t", "institution": "i", "position": "p", "location": "o",
      "url": "w", "name_is_public": true, "title_is_public": false, "institution_is_public": false,
      "position_is_public": false, "location_is_public": false, "url_is_public": false,
      "receives_osx_betas": true, "receives_ios_betas": false, "receives_windows_betas": true})";
    auto user = std::make_shared<User>();
    ASSERT_EQ(user->initWithJSONRepresentation(parse(userJSON)), nullptr);
    EXPECT_TRUE(user->receivesWindowsBetas);
    for (const char *value : {"<absent>", "1"}) {
        user = std::make_shared<User>();
        ASSERT_EQ(user->initWithJSONRepresentation(parse(withMember(userJSON, "receives_windows_betas", value))),
                  nullptr);
        EXPECT_FALSE(user->receivesWindowsBetas);
    }
    user = std::make_shared<User>();
    EXPECT_EQ(message(user->initWithJSONRepresentation(parse(withMember(userJSON, "receives_ios_betas", "<absent>")))),
              "JSON data does not contain key 'receives_ios_betas'.");
    EXPECT_TRUE(user->receivesOsxBetas);

    const char *planJSON = R"({"type": "pro", "title": "Pro", "cost_in_dollar_cents": 900,
      "quota": {"private_projects": 10, "collaborators": 5, "valid_from": 1, "valid_to": 2}})";
    auto plan = std::make_shared<Plan>();
    EXPECT_EQ(message(plan->initWithJSONRepresentation(parse(withMember(planJSON, "quota", "<absent>")))),
              "JSON data does not contain key 'quota'.");
    EXPECT_EQ(plan->costInDollarCents, 900);
    EXPECT_EQ(message(plan->initWithJSONRepresentation(parse(withMember(planJSON, "quota", "3")))),
              "Failed to read quota from plan json: Failed to parse object as a dictionary.");
    EXPECT_EQ(message(plan->initWithJSONRepresentation(parse(
                  withMember(planJSON, "quota", R"({"private_projects": 10, "collaborators": 5, "valid_from": 1})")))),
              "Failed to read quota from plan json: JSON data does not contain key 'valid_to'.");
    auto planWithout = std::make_shared<Plan>();
    EXPECT_FALSE(planWithout->jsonString().isEmpty()); // a plan without a quota still writes

    auto subscription = std::make_shared<Subscription>();
    subscription->lastPaymentFailureDate = 123;
    subscription->cardBrand = "visa";
    auto tree = subscription->serialise();
    EXPECT_EQ(std::static_pointer_cast<zkc::JSONDictionary>(tree)->dictionary.count("last_payment_failure_date"), 1u);
    auto read = std::make_shared<Subscription>();
    ASSERT_EQ(read->initWithJSONRepresentation(tree), nullptr);
    EXPECT_EQ(read->lastPaymentFailureDate, 0);
    EXPECT_EQ(read->cardBrand.stdString(), "visa");
    auto treeWithout = std::static_pointer_cast<zkc::JSONDictionary>(subscription->serialise());
    treeWithout->dictionary.erase("card_owner_name");
    EXPECT_EQ(message(std::make_shared<Subscription>()->initWithJSONRepresentation(treeWithout)),
              "JSON data does not contain key 'card_owner_name'.");
}

} // namespace
