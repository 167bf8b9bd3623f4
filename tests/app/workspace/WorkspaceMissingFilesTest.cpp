// Missing included files of an opened project: the offer to create them,
// and what creating does and refuses.

#include "app/typeset/TypesetLog.h"
#include "tests/app/workspace/WorkspaceExportTestSupport.h"
#include "tests/app/workspace/WorkspaceWindowTestSupport.h"

#include <filesystem>

namespace qd {
namespace {

using namespace qd::testing;

class WorkspaceMissingFiles : public ProjectFixture {
protected:
    void TearDown() override
    {
        if (controller) {
            closeAndWait(controller);
        }
        ProjectFixture::TearDown();
    }
    void openWith(const std::string &body)
    {
        write("main.tex", "\\documentclass{article}\n\\begin{document}\n" + body + "\\end{document}\n");
        controller = open("main.tex");
        ASSERT_TRUE(pumpUntil([&] { return loaded; }));
        pumpUntil([&] { return quiet(controller); }, 5);
        pump();
    }
    // The offers shown so far, by the names they give.
    std::vector<std::string> offers()
    {
        std::vector<std::string> out;
        for (const auto &alert : alerts) {
            if (alert.rfind("Included file does not exist! | ", 0) == 0) {
                auto start = alert.find('\'');
                out.push_back(alert.substr(start + 1, alert.find('\'', start + 1) - start - 1));
            }
        }
        return out;
    }
    std::shared_ptr<FileWorkspaceController> controller;
};

TEST_F(WorkspaceMissingFiles, OffersAreMadeOnceForTexAndBibliographyNamesInsideTheFolder)
{
    openWith("\\input{chapters/intro}\n\\input{./part.tex}\n\\input{notes.txt}\n\\input{a#b}\n"
             "\\input{/tmp/elsewhere}\n\\input{../outside}\n\\usepackage{nosuchstyle}\n"
             "\\bibliography{refs}\n");
    auto seen = offers();
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"chapters/intro", "part.tex", "refs"}));

    // The next parse asks nothing again; the asked paths are kept in the
    // application state.
    alerts.clear();
    controller->requestReparseOfAllDocuments();
    pumpUntil([&] { return quiet(controller); }, 5);
    pump();
    EXPECT_TRUE(offers().empty());
    auto state = app->appState();
    EXPECT_FALSE(state->hasNotQueriedCreatePath(zkc::String("[local]" + file("chapters/intro.tex")).lowercaseString()));
}

TEST_F(WorkspaceMissingFiles, CreatingMakesAnEmptyFileInsideTheRootFolderAndNothingElse)
{
    openWith("Text.\n");
    write("keep.tex", "precious\n");
    std::filesystem::create_directories(scratch / "outside");
    std::filesystem::create_symlink(scratch / "outside", file("linked"));
    struct Case {
        const char *name;
        std::string path;
        bool created;
        const char *content;
    } cases[] = {
        {"new file in a new folder", file("chapters/intro.tex"), true, ""},
        {"file that appeared meanwhile", file("keep.tex"), true, "precious\n"},
        {"absolute path elsewhere", scratch / "outside/x.tex", false, nullptr},
        {"climbing out", file("sub/../../escape.tex"), false, nullptr},
        {"through a link out of the folder", file("linked/y.tex"), false, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        alerts.clear();
        auto item = localItem(c.path);
        ASSERT_TRUE(item);
        auto error = controller->createMissingIncludedFile(item);
        pump();
        EXPECT_EQ(!error, c.created);
        if (c.created) {
            EXPECT_EQ(fileText(c.path), c.content);
        } else {
            EXPECT_FALSE(std::filesystem::exists(c.path));
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_EQ(alerts[0].rfind("Could not create file! | ", 0), 0u) << alerts[0];
        }
    }
    EXPECT_FALSE(std::filesystem::exists(scratch / "escape.tex"));
    EXPECT_TRUE(std::filesystem::is_empty(scratch / "outside"));
}

} // namespace
} // namespace qd

namespace qd {
namespace {

using namespace qd::testing;

// The disk, but with no folder within reach, as a sandboxed run sees a
// folder it was not granted.
class WalledFileSystem : public LocalFileSystem {
public:
    static std::shared_ptr<WalledFileSystem> make()
    {
        auto fileSystem = std::make_shared<WalledFileSystem>();
        (void)fileSystem->LocalFileSystem::init();
        (void)fileSystem->FileSystem::init(zkc::String("walled-test"), zkc::String("Walled"), zkc::String("/"));
        return fileSystem;
    }
    bool containsItem(const Item &) override { return false; }
};

// The project's folder as a granted location: every path below it in reach,
// nothing else.
class GrantedFolderFileSystem : public LocalFileSystem {
public:
    static std::shared_ptr<GrantedFolderFileSystem> make(const std::string &folder)
    {
        auto fileSystem = std::make_shared<GrantedFolderFileSystem>();
        (void)fileSystem->LocalFileSystem::init();
        (void)fileSystem->FileSystem::init(zkc::String("granted-test"), zkc::String("Granted"), zkc::String(folder));
        return fileSystem;
    }
};

class WorkspaceFolderAccess : public ProjectFixture {
protected:
    void TearDown() override
    {
        if (controller) {
            closeAndWait(controller);
        }
        // It holds every path: the tests after this one must not meet it.
        FileSystemManager::shared()->unregisterFileSystem(zkc::String("walled-test"));
        FileSystemManager::shared()->unregisterFileSystem(zkc::String("granted-test"));
        ProjectFixture::TearDown();
    }
    std::shared_ptr<FileWorkspaceController> controller;
};

TEST_F(WorkspaceFolderAccess, OutOfReachRootFolderRaisesIssuesAndAsksForAccessOnce)
{
    FileSystemManager::shared()->registerFileSystem(WalledFileSystem::make());
    write("main.tex", "\\documentclass{article}\n\\begin{document}\n\\input{gone}\n\\end{document}\n");
    auto item = std::make_shared<FileSystemItem>(zkc::String(file("main.tex")), zkc::String("walled-test"));
    auto workspace = app->workspaceForRootItem(item);
    controller = WorkspaceController::create<FileWorkspaceController>(app, workspace);
    controller->setSandboxedOverride(1);
    auto window = std::make_shared<RecordingWindow>();
    controller->setWorkspaceDisplay(window);
    bool opened = false;
    controller->initiateOpenFromRootDocumentFullLoadHandler([](EQDDocumentOpenCode) {}, [&] { opened = true; });
    ASSERT_TRUE(pumpUntil([&] { return opened && controller->rootDocument(); }));
    ASSERT_TRUE(controller->rootFolderIsInaccessible());

    // Parsed again now that the project is open: the missing file and the
    // PDF each raise an issue naming the folder to open up.
    controller->requestReparseOfAllDocuments();
    ASSERT_TRUE(pumpUntil([&] { return controller->workspaceIssues()[zkc::String(file("main.tex"))].size() == 2; }));
    auto issues = controller->workspaceIssues()[zkc::String(file("main.tex"))];
    EXPECT_EQ(issues[0]->type(), kTypesetIssueInaccessibleFile);
    EXPECT_EQ(issues[0]->file().stdString(), "gone");
    EXPECT_EQ(issues[0]->accessPath().stdString(), root);
    EXPECT_EQ(issues[0]->message().stdString().rfind("Subfile not accessible: ", 0), 0u);
    EXPECT_EQ(issues[1]->message().stdString().rfind("PDF not accessible: ", 0), 0u);
    EXPECT_EQ(issues[1]->accessPath().stdString(), root);
    EXPECT_TRUE(alerts.empty());
    ASSERT_EQ(window->accessRequests, (std::vector<std::string>{root + " 0"}));

    // The project's own issues reach the window only beside a typeset's log,
    // which itself is left as the typeset wrote it.
    controller->refreshDisplayedIssues();
    ASSERT_FALSE(window->shownLogs.empty());
    EXPECT_TRUE(window->shownLogs.back()->allIssues().empty());
    auto log = TypesetLog::make();
    log->addIssue({MarqelTypesetIssue::make(0, "Undefined control sequence.", 3, 10, "main.tex")});
    controller->typesetLogDidChange(log, "bibtex's log");
    auto shown = window->shownLogs.back();
    ASSERT_NE(shown, log);
    EXPECT_EQ(shown->allIssues().size(), 3u);
    EXPECT_EQ(log->allIssues().size(), 1u);
    EXPECT_EQ(window->shownBibtexLog, "bibtex's log");

    // Declined: never asked again.
    window->pendingAnswer(SSBSolicitationUserChoice::Decline);
    controller->requestReparseOfAllDocuments();
    pumpUntil([&] { return quiet(controller); }, 5);
    pump();
    EXPECT_EQ(window->accessRequests.size(), 1u);
    // Gone on to grant it, but the folder is still out of reach: asked again.
    window->pendingAnswer(SSBSolicitationUserChoice::Attempt);
    controller->requestReparseOfAllDocuments();
    EXPECT_TRUE(pumpUntil([&] { return window->accessRequests.size() == 2; }, 10));
}

// With the project's folder granted, includes that lead out of it (an
// absolute path, "../") raise the inaccessible issue naming the folder that
// holds them, and the user is asked for that folder; an include inside the
// folder is offered for creation as outside the mode.
TEST_F(WorkspaceFolderAccess, IncludesOutsideEveryGrantAskForTheirFolder)
{
    auto granted = GrantedFolderFileSystem::make(root);
    FileSystemManager::shared()->registerFileSystem(granted);
    std::string elsewhere = (std::filesystem::path(root).parent_path() / "elsewhere").string();
    std::filesystem::create_directories(elsewhere);
    write("main.tex", "\\documentclass{article}\n\\begin{document}\n\\input{" + elsewhere +
                          "/extra.tex}\n\\input{../beside/other}\n\\end{document}\n");
    auto [item, itemError] = granted->itemForPath(zkc::String(file("main.tex")));
    ASSERT_TRUE(item) << (itemError ? itemError->message.stdString() : std::string());
    auto workspace = app->workspaceForRootItem(item);
    controller = WorkspaceController::create<FileWorkspaceController>(app, workspace);
    controller->setSandboxedOverride(1);
    auto window = std::make_shared<RecordingWindow>();
    controller->setWorkspaceDisplay(window);
    bool opened = false;
    controller->initiateOpenFromRootDocumentFullLoadHandler([](EQDDocumentOpenCode) {}, [&] { opened = true; });
    ASSERT_TRUE(pumpUntil([&] { return opened && controller->rootDocument(); }));
    ASSERT_FALSE(controller->rootFolderIsInaccessible());
    controller->requestReparseOfAllDocuments();
    ASSERT_TRUE(pumpUntil([&] { return controller->workspaceIssues()[zkc::String(file("main.tex"))].size() == 2; }));
    auto issues = controller->workspaceIssues()[zkc::String(file("main.tex"))];
    std::string beside = (std::filesystem::path(root).parent_path() / "beside").string();
    EXPECT_EQ(issues[0]->type(), kTypesetIssueInaccessibleFile);
    EXPECT_EQ(issues[0]->file().stdString(), elsewhere + "/extra.tex");
    EXPECT_EQ(issues[0]->accessPath().stdString(), elsewhere);
    EXPECT_EQ(issues[0]->message().stdString().rfind("Subfile not accessible: ", 0), 0u);
    EXPECT_EQ(issues[1]->file().stdString(), "../beside/other");
    EXPECT_EQ(issues[1]->accessPath().stdString(), beside);
    ASSERT_FALSE(window->accessRequests.empty());
    EXPECT_EQ(window->accessRequests.front(), elsewhere + " 0");
    for (const auto &alert : alerts) {
        EXPECT_EQ(alert.rfind("Included file does not exist!", 0), std::string::npos) << alert;
    }
}

} // namespace
} // namespace qd
