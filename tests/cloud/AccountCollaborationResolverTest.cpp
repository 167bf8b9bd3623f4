// What a document learns from the signed-in account about its path: only a
// synchronised text file inside the local copies of the projects joins a
// live collaboration; everything else stays a local file.

#include <gtest/gtest.h>

#include <filesystem>

#include "CacheTestSupport.h"
#include "cloud/AccountCollaborationResolver.h"
#include "cloud/ProjectManager.h"

using namespace qdw;

namespace accountcollaborationresolvertest {
namespace {

using cachetest::indexText;
using cachetest::sampleProject;
using cachetest::TemporaryFolder;
using cachetest::writeText;
using qdw::testing::message;

TEST(AccountCollaborationResolverTest, OnlySyncFilesInsideTheLocalCopiesNameAProjectAndFile)
{
    TemporaryFolder folder;
    std::string root = folder.path + "/projects";
    std::filesystem::create_directories(root);
    auto project = sampleProject("P1", 1);
    project->rootFolder->files[0]->accessKey = zkc::String("key-main");
    auto figure = qdw::testing::makeFile("P1-fig", "fig.png", 15);
    figure->fileType = EFileType::asset;
    project->rootFolder->files.push_back(figure);
    writeText(root + "/index.json", indexText({project}));
    auto [manager, error] = ProjectManager::create(
        cachetest::testUser(), 9, cachetest::signedInClient(cachetest::deadAddress()), zkc::String(root),
        zkc::Serialiser::RequireExistingFile, zkc::String(cachetest::deadAddress()));
    ASSERT_NE(manager, nullptr) << message(error);
    std::shared_ptr<ProjectManager> signedIn = manager;
    AccountCollaborationResolver resolver([&] { return signedIn; });
    std::string copies = manager->projectCache()->temporaryFilesPath().stdString();
    EXPECT_TRUE(resolver.isSignedIn());
    EXPECT_EQ(resolver.cloudProjectsFolder().stdString(), copies);

    const struct {
        std::string path;
        bool project, file;
        int64_t fileId;
        const char *name;
    } cases[] = {
        {copies + "/P1/main.tex", true, true, 11, "main.tex"},
        {copies + "/P1/ch/a.tex", true, true, 13, "a.tex"},
        {copies + "/P1/ch/../main.tex", true, true, 11, "main.tex"},
        // A file the project does not hold (yet): a lookup error, a local file.
        {copies + "/P1/missing.tex", false, false, 0, ""},
        // An image of the project has no live text.
        {copies + "/P1/fig.png", false, false, 0, ""},
        // Outside the copies, even where the rest of the path would match.
        {"/P1/main.tex", false, false, 0, ""},
        {copies + "2/P1/main.tex", false, false, 0, ""},
        {copies + "/../P1/main.tex", false, false, 0, ""},
        {copies, false, false, 0, ""},
        {copies + "/Nobody/main.tex", false, false, 0, ""},
        {"", false, false, 0, ""},
    };
    for (const auto &c : cases) {
        qd::DocumentCloudLookup found = resolver.searchPath(zkc::String(c.path));
        EXPECT_EQ(found.hasProject, c.project) << c.path;
        EXPECT_EQ(found.hasFile, c.file) << c.path;
        EXPECT_EQ(found.fileId, c.fileId) << c.path;
        EXPECT_EQ(found.fileName.stdString(), c.name) << c.path;
        if (c.project) {
            EXPECT_EQ(found.projectId, 1) << c.path;
            EXPECT_EQ(found.projectPubId.stdString(), "P1") << c.path;
        }
    }
    EXPECT_EQ(resolver.searchPath(zkc::String(copies + "/P1/main.tex")).accessKey.stdString(), "key-main");

    // Signed out: no project for any path, and no link can be made.
    signedIn.reset();
    EXPECT_FALSE(resolver.isSignedIn());
    EXPECT_EQ(resolver.cloudProjectsFolder().stdString(), "");
    EXPECT_FALSE(resolver.searchPath(zkc::String(copies + "/P1/main.tex")).hasProject);
    auto [link, linkError] = resolver.createDocumentSyncController(11, zkc::String("key-main"),
                                                                   std::make_shared<qd::DocumentLinkMediator>());
    EXPECT_EQ(link, nullptr);
    EXPECT_NE(linkError, nullptr);
    EXPECT_NE(resolver.surrenderSession(nullptr), nullptr);
}

} // namespace
} // namespace accountcollaborationresolvertest
