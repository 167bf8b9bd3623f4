// Imports of open projects into the cloud through a recording cloud service:
// what is copied into the import folder and described to the cloud, the
// sheet, the alerts and every ending's completion; no import folder is left.

#include "app/workspace/WorkspaceImport.h"

#include "app/workspace/ParserSubfile.h"
#include "app/workspace/SubfileCache.h"
#include "tests/app/document/DocumentTestSupport.h"
#include "tests/app/workspace/ProjectTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace qd {
namespace workspaceimporttest {
namespace {

using namespace qd::testing;

std::string contentsOf(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// The cloud as the import sees it: it keeps what it is asked to import and
// the import folder's files at that moment, and answers as told.
class RecordingImportService : public ConnectImportService {
public:
    bool isSignedIn() override { return signedIn; }
    std::pair<zkc::String, std::shared_ptr<zkc::BaseError<>>>
    projectIdForItem(const std::shared_ptr<FileSystemItem> &) override
    {
        if (existingProject.empty()) {
            return {zkc::String(), zkc::makeError(zkc::String("not in the cloud"))};
        }
        return {zkc::String(existingProject), nullptr};
    }
    bool isAssetPath(const zkc::String &path) override
    {
        std::string extension = path.pathExtension().lowercaseString().stdString();
        return !(extension.empty() || extension == "tex" || extension == "bib");
    }
    void importProject(const ConnectImportRequest &request) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            requests.push_back(request);
            // The kept copy drops its completion, which holds the import
            // (and the import this service): a cycle nothing would break.
            requests.back().completion = nullptr;
            std::string folder = request.rootFileLocalPath.stringByDeletingLastPathComponent().stdString();
            importFolder = folder;
            folderPermissions = std::filesystem::status(folder).permissions() & std::filesystem::perms::all;
            for (const auto &entry : std::filesystem::recursive_directory_iterator(folder)) {
                if (entry.is_regular_file()) {
                    copies[std::filesystem::relative(entry.path(), folder).string()] =
                        contentsOf(entry.path().string());
                }
            }
        }
        if (!failWith.empty()) {
            request.completion(zkc::String(), zkc::makeError(zkc::String(failWith)));
        } else {
            request.completion(zkc::String(answerId), nullptr);
        }
        finished = true;
    }
    void callWhenIdle(std::function<void()> function) override { function(); }
    bool hasProject(const zkc::String &projectId) override { return projectId == zkc::String(knownProject); }

    bool signedIn = true;
    std::string existingProject;
    std::string answerId = "P42";
    std::string knownProject = "P42";
    std::string failWith;
    std::mutex mutex;
    std::vector<ConnectImportRequest> requests;
    std::map<std::string, std::string> copies;
    std::string importFolder;
    std::filesystem::perms folderPermissions = std::filesystem::perms::none;
    std::atomic<bool> finished{false};
};

// The project window: how often the sheet was shown and hidden.
class SheetWindow : public WorkspaceControllerDisplay {
public:
    void showBlockingMessage(const zkc::String &title, const zkc::String &text, std::function<void()> shown) override
    {
        ++shows;
        sheetText = title.stdString() + "|" + text.stdString();
        if (shown) {
            shown();
        }
    }
    void hideBlockingMessage(std::function<void()> hidden) override
    {
        ++hides;
        if (hidden) {
            hidden();
        }
    }
    int shows = 0;
    int hides = 0;
    std::string sheetText;
};

struct Outcome {
    std::atomic<bool> called{false};
    std::string projectId;
    std::string error;
};

class WorkspaceImport : public ProjectFixture {
protected:
    void SetUp() override
    {
        ProjectFixture::SetUp();
        service = std::make_shared<RecordingImportService>();
        registerConnectImportService(service);
        imports = ConnectAppUtils::temporaryImportsFolder().stdString();
        before = importFolders();
    }
    void TearDown() override
    {
        registerConnectImportService(nullptr);
        ProjectFixture::TearDown();
    }
    std::vector<std::string> importFolders() const
    {
        std::vector<std::string> found;
        if (std::filesystem::is_directory(imports)) {
            for (const auto &entry : std::filesystem::directory_iterator(imports)) {
                found.push_back(entry.path().string());
            }
        }
        return found;
    }
    // A thesis whose root file includes one file that stays open, one whose
    // document is closed, one in the sibling folder "thesis2" and a figure.
    std::shared_ptr<FileWorkspaceController> openThesis()
    {
        write("thesis/main.tex", "\\documentclass{article}\n\\begin{document}\n\\input{chapters/open}\n"
                                 "\\input{chapters/closed}\n\\input{../thesis2/outside}\n\\end{document}\n");
        write("thesis/chapters/open.tex", "\\section{Open}\nStill open.\n");
        write("thesis/chapters/closed.tex", "\\section{Closed}\nNo longer open.\n");
        write("thesis2/outside.tex", "\\section{Elsewhere}\n");
        write("thesis/main.pdf", "%PDF-1.4 pretend\n");
        auto controller = open<FileWorkspaceController>("thesis/main.tex");
        EXPECT_TRUE(pumpUntil([&] { return loaded; }));
        EXPECT_TRUE(pumpUntil([&] { return quiet(controller) && controller->allDocuments().size() == 4; }));
        // The document of closed.tex goes: only its file on disk is left.
        std::lock_guard<std::recursive_mutex> lock(controller->recursiveMutex());
        for (const auto &subfile : controller->subfileCache()->subfiles()) {
            if (subfile->path().hasSuffix("closed.tex")) {
                subfile->loadCompleteWithResultingDocument(nullptr);
            }
        }
        window = std::make_shared<SheetWindow>();
        controller->setWorkspaceDisplay(window);
        return controller;
    }
    std::shared_ptr<Outcome> startImport(const std::shared_ptr<WorkspaceController> &controller)
    {
        auto outcome = std::make_shared<Outcome>();
        ConnectAppUtils::importWorkspaceToConnect(
            controller, [outcome](zkc::String projectId, std::shared_ptr<zkc::BaseError<>> error) {
                outcome->projectId = projectId.stdString();
                outcome->error = error ? error->message.stdString() : std::string();
                outcome->called = true;
            });
        return outcome;
    }

    std::shared_ptr<RecordingImportService> service;
    std::shared_ptr<SheetWindow> window;
    std::string imports;
    std::vector<std::string> before;
};

TEST_F(WorkspaceImport, CopiesTheRootAndEverySubfileBelowItsFolder)
{
    auto controller = openThesis();
    std::string editedOpen = "\\section{Open}\nEdited before the import.\n";
    for (const auto &document : controller->allDocuments()) {
        if (document->path().hasSuffix("open.tex")) {
            auto model = document->documentModel();
            model->replaceCharactersInRange(zkc::Range(0, model->text().length()), zkc::String(editedOpen));
        }
    }
    // Only the root, open.tex and the sibling's file have documents.
    EXPECT_EQ(controller->allDocuments().size(), 3u);
    auto outcome = startImport(controller);
    ASSERT_TRUE(pumpUntil([&] { return outcome->called.load(); }));
    EXPECT_EQ(outcome->projectId, "P42");
    EXPECT_EQ(outcome->error, "");
    EXPECT_EQ(window->shows, 1);
    EXPECT_EQ(window->hides, 1);
    EXPECT_EQ(window->sheetText, "|Importing files...");
    EXPECT_TRUE(alerts.empty()) << alerts.front();

    ASSERT_EQ(service->requests.size(), 1u);
    const auto &request = service->requests[0];
    EXPECT_EQ(request.rootFileName.stdString(), "main.tex");
    EXPECT_EQ(request.description.stdString(), "Project imported via Marqel Linux");
    EXPECT_EQ(request.title.stdString().rfind("New Project (Imported on ", 0), 0u) << request.title;
    // The copies: the saved open subfile, the closed one from disk, never
    // the file of the sibling folder whose name begins like the root's.
    std::map<std::string, std::string> expected = {
        {"main.tex", contentsOf(file("thesis/main.tex"))},
        {"chapters/open.tex", editedOpen},
        {"chapters/closed.tex", "\\section{Closed}\nNo longer open.\n"},
    };
    EXPECT_EQ(service->copies, expected);
    EXPECT_EQ(contentsOf(file("thesis/chapters/open.tex")), editedOpen);
    // One item besides the root: the folder of chapters.
    ASSERT_EQ(request.pathImports.size(), 1u);
    EXPECT_EQ(request.pathImports[0].relativePath.stdString(), "chapters");
    EXPECT_EQ(request.pathImports[0].kind, ConnectPathImport::folderPath);
    // The import folder was private to this import and is gone.
    EXPECT_EQ(service->folderPermissions, std::filesystem::perms::owner_all);
    EXPECT_FALSE(std::filesystem::exists(service->importFolder));
    EXPECT_EQ(importFolders(), before);
    EXPECT_EQ(service->importFolder.rfind(imports + "/import-", 0), 0u) << service->importFolder;
    closeAndWait(controller);
}

TEST_F(WorkspaceImport, KindsOfTheCopiesAndHiddenFilesLeftOut)
{
    write("paper/main.tex", "\\documentclass{article}\n\\usepackage{graphicx}\n\\begin{document}\n"
                            "\\input{.hidden}\n\\input{notes}\n\\includegraphics{main.PDF}\n"
                            "\\includegraphics{other.pdf}\n\\end{document}\n");
    write("paper/main.PDF", "%PDF-1.4 the root file's\n");
    write("paper/other.pdf", "%PDF-1.4 another\n");
    write("paper/.hidden.tex", "hidden\n");
    write("paper/notes.tex", "notes\n");
    auto controller = open<FileWorkspaceController>("paper/main.tex");
    ASSERT_TRUE(pumpUntil([&] { return loaded && quiet(controller); }));
    auto outcome = startImport(controller);
    ASSERT_TRUE(pumpUntil([&] { return outcome->called.load(); }));
    ASSERT_EQ(service->requests.size(), 1u);
    std::map<std::string, int> kinds;
    for (const auto &item : service->requests[0].pathImports) {
        kinds[item.relativePath.stdString()] = item.kind;
    }
    EXPECT_EQ(kinds, (std::map<std::string, int>{{"notes.tex", ConnectPathImport::syncFilePath},
                                                 {"main.PDF", ConnectPathImport::typesetOutputPath},
                                                 {"other.pdf", ConnectPathImport::assetFilePath}}));
    EXPECT_EQ(service->copies.count(".hidden.tex"), 1u);
    EXPECT_EQ(importFolders(), before);
    closeAndWait(controller);
}

TEST_F(WorkspaceImport, AnUntitledDocumentBecomesRootTex)
{
    auto workspace = std::make_shared<Workspace>();
    workspace->initForRootItem(nullptr);
    auto controller = WorkspaceController::create<FileWorkspaceController>(app, workspace);
    auto root = DocumentCommon::create(std::make_shared<FakeBackend>(), nullptr, false);
    std::string text = "\\documentclass{article}\n\\begin{document}\nUntitled \xef\xbf\xbc work.\n\\end{document}\n";
    ASSERT_EQ(root->readFromData(bytesOf(text)), nullptr);
    controller->setRootDocument(root);
    window = std::make_shared<SheetWindow>();
    controller->setWorkspaceDisplay(window);
    auto outcome = startImport(controller);
    ASSERT_TRUE(pumpUntil([&] { return outcome->called.load(); }));
    EXPECT_EQ(outcome->projectId, "P42");
    ASSERT_EQ(service->requests.size(), 1u);
    EXPECT_EQ(service->requests[0].rootFileName.stdString(), "root.tex");
    EXPECT_TRUE(service->requests[0].pathImports.empty());
    std::string saved = "\\documentclass{article}\n\\begin{document}\nUntitled  work.\n\\end{document}\n";
    EXPECT_EQ(service->copies, (std::map<std::string, std::string>{{"root.tex", saved}}));
    EXPECT_EQ(window->hides, 1);
    EXPECT_EQ(importFolders(), before);
    closeAndWait(controller);
}

TEST_F(WorkspaceImport, EveryOtherEndingCompletesOnceWithoutAnIdAndLeavesNoFolder)
{
    struct Case {
        const char *name;
        std::function<void(RecordingImportService &)> arrange;
        std::string alert;
        int shows;
        bool imported;
    } cases[] = {
        {"signed out", [](RecordingImportService &s) { s.signedIn = false; },
         "Sign in required | Please sign in to Marqel Vazovod via the Organiser window.", 0, false},
        {"already in the cloud", [](RecordingImportService &s) { s.existingProject = "P7"; },
         "Cannot import an exsiting Marqel Vazovod project | The project appears to be under Marqel Vazovod as P7", 0,
         false},
        {"the cloud reports an error", [](RecordingImportService &s) { s.failWith = "Failed to import item x"; },
         "Failed to import project | Project could not be imported due to an internal error (1).", 1, true},
        {"the new project is not found", [](RecordingImportService &s) { s.knownProject = "other"; },
         "Failed to import project | Project could not be imported due to an internal error (2).", 1, true},
        {"a blank id", [](RecordingImportService &s) { s.answerId = ""; },
         "Failed to import project | Project could not be imported due to an internal error (2).", 1, true},
    };
    auto controller = openThesis();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        service = std::make_shared<RecordingImportService>();
        registerConnectImportService(service);
        c.arrange(*service);
        window->shows = window->hides = 0;
        alerts.clear();
        auto outcome = startImport(controller);
        ASSERT_TRUE(pumpUntil([&] { return outcome->called && !alerts.empty(); }));
        pump();
        EXPECT_EQ(outcome->projectId, "");
        EXPECT_EQ(outcome->error, "");
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0], c.alert);
        EXPECT_EQ(window->shows, c.shows);
        EXPECT_EQ(window->hides, c.shows);
        EXPECT_EQ(service->requests.size(), c.imported ? 1u : 0u);
        EXPECT_EQ(importFolders(), before);
    }
    // No controller: an error, nothing else.
    auto outcome = startImport(nullptr);
    EXPECT_TRUE(outcome->called);
    EXPECT_EQ(outcome->error, "Bad workspace controller.");
    closeAndWait(controller);
}

TEST_F(WorkspaceImport, ConfirmingAsksFirstAndCancelCompletesEmpty)
{
    auto controller = openThesis();
    struct Case {
        const char *name;
        long button;
        bool imported;
    } cases[] = {{"cancel", 1, false}, {"import", 0, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> buttons;
        platform::setAlertPresenter([&](const platform::AlertPresentation &p) {
            alerts.push_back(p.title.stdString() + " | " + p.message.stdString());
            for (const auto &button : p.buttons) {
                buttons.push_back(button.stdString());
            }
            platform::AlertAnswer answer;
            answer.button = c.button;
            return answer;
        });
        alerts.clear();
        auto outcome = std::make_shared<Outcome>();
        ConnectAppUtils::attemptToImportWorkspaceToConnect(
            controller, [outcome](zkc::String projectId, std::shared_ptr<zkc::BaseError<>>) {
                outcome->projectId = projectId.stdString();
                outcome->called = true;
            });
        ASSERT_TRUE(pumpUntil([&] { return outcome->called.load(); }));
        ASSERT_FALSE(alerts.empty());
        EXPECT_EQ(alerts[0], "Confirm import | Import this project, including all subfiles to Marqel Vazovod?");
        EXPECT_EQ(buttons, (std::vector<std::string>{"Import", "Cancel"}));
        EXPECT_EQ(outcome->projectId, c.imported ? "P42" : "");
        EXPECT_EQ(service->requests.size(), c.imported ? 1u : 0u);
    }
    platform::setAlertPresenter([this](const platform::AlertPresentation &p) {
        alerts.push_back(p.title.stdString() + " | " + p.message.stdString());
        platform::AlertAnswer answer;
        answer.button = -1;
        return answer;
    });
    // A project already in the cloud is refused before asking; no completion.
    service->existingProject = "P9";
    alerts.clear();
    bool called = false;
    ConnectAppUtils::attemptToImportWorkspaceToConnect(
        controller, [&called](zkc::String, std::shared_ptr<zkc::BaseError<>>) { called = true; });
    ASSERT_TRUE(pumpUntil([&] { return !alerts.empty(); }));
    pump();
    EXPECT_FALSE(called);
    EXPECT_EQ(alerts[0], "Cannot import an exsiting Marqel Vazovod project | The project appears to be already "
                         "under Marqel Vazovod as P9");
    EXPECT_EQ(importFolders(), before);
    closeAndWait(controller);
}

} // namespace
} // namespace workspaceimporttest
} // namespace qd
