// A package that only a downloadable bundle of TeX inputs holds, typeset by
// the built-in engine through an open project's workspace controller. The
// run that misses the package names its bundle; the bundle download
// preference decides whether the bundle is fetched (at once, never, or once
// the user allows it when asked); the bundle manager fetches it from a test
// bundle server while the window hears that bundles are being updated and
// live jobs wait; then the next typeset, or the live preview by itself,
// reads the package from the bundle (pdftotext is the oracle). A bundle an
// earlier session chose and did not fetch is fetched at launch, and the
// first typeset reads the package.
//
// The bundle list and the reverse lookup of file names are resources, and
// they and the bundle manager are made once per process: each case runs in
// a child process of this program, over a resource folder of its own (the
// build's resources with a test bundle list and lookup) and a data folder of
// its own (settings, downloaded bundles).
#include "app/bundles/BundleList.h"
#include "app/bundles/BundleManager.h"
#include "app/core/AppController.h"
#include "app/core/UserPermissionManager.h"
#include "app/typeset/TypesetController.h"
#include "app/typeset/TypesetJob.h"
#include "app/typeset/TypesetLog.h"
#include "app/typeset/TypesetResult.h"
#include "app/workspace/TypesetParams.h"
#include "core/blob/BlobDB.h"
#include "core/net/DownloadManager.h"
#include "support/MissingOracle.h"
#include "support/ScriptServer.h"
#include "support/TestTimeLimit.h"
#include "tests/app/typeset/oracle/TexliveOracleSupport.h"
#include "tests/app/workspace/ProjectTestSupport.h"

#include <sqlite3.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qd {
namespace {

using namespace qd::testing;
namespace fs = std::filesystem;

const char *const kPackage = "\\ProvidesPackage{zkbundlepkg}\n\\newcommand\\zkbundleword{Bilby}\n";
const char *const kDocument = "\\documentclass{article}\n\\usepackage{zkbundlepkg}\n\\begin{document}\n"
                              "The \\zkbundleword{} hops.\n\\end{document}\n";

std::string bytesOf(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void putFile(const std::string &path, const std::string &bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string hashOf(const std::string &bytes)
{
    return zkc::blobHashForData(std::make_shared<zkc::Data>(bytes.data(), bytes.size()));
}

// An SQLite database at the path made by the statements.
bool makeDatabase(const std::string &path, const std::vector<std::string> &statements)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    bool made = true;
    for (const auto &statement : statements) {
        made = made && sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    sqlite3_close(db);
    return made;
}

// The window as the workspace controller reaches it: the first page in view.
class BundleDisplay : public WorkspaceControllerDisplay {
public:
    void didCompleteTypesetJob(const std::shared_ptr<TypesetJob> &job) override { completed.push_back(job); }
    void didCompleteLivePreviewJob(const std::shared_ptr<TypesetJob> &job) override { liveEnds.push_back(job); }
    void displayTypesetLog(const std::shared_ptr<TypesetLog> &log, const zkc::String &) override
    {
        if (log) {
            logs.push_back(log);
        }
    }
    void showTypesetOutput(const zkc::String &path) override { outputs.push_back(path.stdString()); }
    void setDisplayedTypesettingState(WorkspaceDisplayTypesetState state, std::function<void()> completion) override
    {
        updatingShown = updatingShown || state.bundleManagerUpdating;
        if (completion) {
            completion();
        }
    }
    std::vector<zkc::Range> viewerVisiblePageRanges() override { return {zkc::Range{0, 1}}; }
    int64_t displayPaneLayout() override { return 1; }

    std::vector<std::shared_ptr<TypesetJob>> completed, liveEnds;
    std::vector<std::shared_ptr<TypesetLog>> logs;
    std::vector<std::string> outputs;
    bool updatingShown = false;
};

std::string issuesOf(const std::shared_ptr<TypesetJob> &job)
{
    std::string text;
    auto log = job && job->result() ? job->result()->log() : nullptr;
    for (const auto &issue : log ? log->allIssues() : TypesetIssueList()) {
        text += issue->message().stdString() + "\n";
    }
    return text;
}

std::set<zkc::String> missingBundlesOf(const std::shared_ptr<TypesetJob> &job)
{
    auto log = job && job->result() ? job->result()->log() : nullptr;
    return log ? log->missingBundleIdentifiers() : std::set<zkc::String>();
}

// What the window heard of the live runs, for a failure's message: each
// run's status and issues, and each shown log's stop reason.
std::string liveHistoryOf(const BundleDisplay &display)
{
    std::string text;
    for (const auto &job : display.liveEnds) {
        text +=
            "live run, status " + std::to_string(job ? static_cast<int>(job->status()) : -1) + ":\n" + issuesOf(job);
    }
    for (const auto &log : display.logs) {
        if (!log->stopReason().isEmpty()) {
            text += "shown log stopped: " + log->stopReason().stdString() + "\n";
        }
    }
    return text;
}

// The child: one case, named by ZK_BUNDLE_CASE ("allowed", "forbidden",
// "asked", "live", "refused": the server's index of the bundle is no
// database; "resumed": the bundle was chosen before the launch); the test bundle's index hash in ZK_BUNDLE_INDEX, the
// server in ZK_BUNDLE_SERVER.
class TypesetBundlesChild : public ProjectFixture {
protected:
    void SetUp() override
    {
        if (!std::getenv("ZK_BUNDLE_CASE")) {
            GTEST_SKIP() << "runs only as a child of TypesetBundles.AMissingPackageComesFromItsBundle";
        }
        // The test server on 127.0.0.1 is always reachable.
        static std::shared_ptr<zkc::BaseObservable<>> status = [] {
            std::shared_ptr<zkc::BaseError<>> error;
            return zkc::BaseObservable<>::create(error);
        }();
        zkc::DownloadManager::setSharedConnectivity([] { return zkc::DownloadConnectivity{[] { return 2; }, status}; });
        limit = std::make_unique<zktest::TestTimeLimit>(240);
        ProjectFixture::SetUp();
        TypesetController::setEngineResources(BuiltInEngineResources());
        Settings::shared().setLiveTypesetOnBatteryPower(true);
    }
    void TearDown() override
    {
        if (std::getenv("ZK_BUNDLE_CASE")) {
            ProjectFixture::TearDown();
        }
        limit.reset();
    }
    void waitUntilIdle()
    {
        auto idle = std::make_shared<std::atomic<bool>>(false);
        typesetter->callWhenIdle([idle] { *idle = true; });
        EXPECT_TRUE(pumpUntil([&] { return idle->load(); }, 120));
        pump();
    }
    std::shared_ptr<TypesetJob> typeset()
    {
        size_t before = display->completed.size();
        typesetter->typeset();
        EXPECT_TRUE(pumpUntil([&] { return display->completed.size() > before; }, 120));
        waitUntilIdle();
        return display->completed.size() > before ? display->completed.back() : nullptr;
    }
    // The test bundle is installed whole: its index and the package's blob.
    static bool bundleInstalled(const std::string &index)
    {
        auto manager = BundleManager::existing();
        return manager && manager->downloadState().status == 0 &&
               manager->packfile()->bundleIndexNames().count(index) && manager->packfile()->missingHashes().empty();
    }

    std::unique_ptr<zktest::TestTimeLimit> limit;
    std::shared_ptr<BundleDisplay> display;
    std::shared_ptr<TypesetController> typesetter;
};

TEST_F(TypesetBundlesChild, DISABLED_Run)
{
    const std::string which = std::getenv("ZK_BUNDLE_CASE");
    const std::string index = std::getenv("ZK_BUNDLE_INDEX");
    const bool live = which == "live";
    const bool downloads = which != "forbidden";
    Settings::shared().setBundleServerUrl(zkc::String(std::getenv("ZK_BUNDLE_SERVER")));
    UserPermissionManager::shared().setPolicyState(kBundleDownloadPolicy, which == "forbidden" ? kPolicyForbidden
                                                                          : which == "asked"
                                                                              ? kPolicyPromptWhenFirstNeeded
                                                                              : kPolicyAllowed);
    std::vector<std::string> questions;
    platform::setAlertPresenter([&questions](const platform::AlertPresentation &shown) {
        questions.push_back(shown.title.stdString() + " | " + shown.message.stdString());
        platform::AlertAnswer answer;
        answer.button = -1;
        for (size_t i = 0; i < shown.buttons.size(); ++i) {
            if (shown.buttons[i] == zkc::String("Allow")) {
                answer.button = long(i);
            }
        }
        return answer;
    });
    ASSERT_FALSE(BundleManager::downloadedBundlesExist());
    const bool resumed = which == "resumed";
    if (resumed) {
        // An earlier session chose the bundle and ended before it was
        // fetched: the launch's warm-ups start the bundle manager, which
        // fetches it before any typeset and with no Preferences window.
        auto choices = BundleListChoices::current();
        ASSERT_TRUE(choices);
        auto bundle = choices->bundleList().bundleWithIdentifier(zkc::String("zkbundle"));
        ASSERT_TRUE(bundle);
        choices->chooseBundle(bundle);
        ASSERT_FALSE(BundleManager::existing());
        AppController::warmUps().start();
        ASSERT_TRUE(pumpUntil([&] { return bundleInstalled(index); }, 120))
            << "the chosen bundle was not fetched after the launch";
    }

    // A project opens set to typeset live: the package comes in by an edit
    // made once the project typesets as the case wants.
    write("main.tex", "\\documentclass{article}\n\\begin{document}\nThe bilby hops.\n\\end{document}\n");
    auto controller = open<FileWorkspaceController>("main.tex");
    ASSERT_TRUE(pumpUntil([&] { return loaded; }, 60));
    ASSERT_TRUE(pumpUntil([&] { return quiet(controller); }, 60));
    display = std::make_shared<BundleDisplay>();
    controller->setWorkspaceDisplay(display);
    auto settings = controller->projectWorkspace()->typesetSettings();
    settings->setAutosenseRequirementsOn(false);
    settings->params()->setTypesetEngine(1);
    settings->params()->setFormat(1);
    settings->params()->setBehaviour(live ? 2 : 0);
    controller->updateTypesetConfiguration();
    pump();
    typesetter = std::dynamic_pointer_cast<TypesetController>(controller->typesetController());
    ASSERT_TRUE(typesetter);

    waitUntilIdle();
    auto model = controller->rootDocumentModel();
    ASSERT_TRUE(model);
    model->replaceCharactersInRange(zkc::Range(0, (long long)model->text().length()), zkc::String(kDocument));
    pump();
    if (resumed) {
        // The first typeset reads the package from the fetched bundle.
        auto first = typeset();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->status(), kCompleted) << issuesOf(first);
        EXPECT_TRUE(missingBundlesOf(first).empty()) << issuesOf(first);
        std::string text = pdfText(file("main.pdf"));
        EXPECT_NE(text.find("Bilby"), std::string::npos) << text;
    } else if (!live) {
        auto first = typeset();
        ASSERT_TRUE(first);
        EXPECT_EQ(missingBundlesOf(first), std::set<zkc::String>{zkc::String("zkbundle")}) << issuesOf(first);
        EXPECT_EQ(pdfText(file("main.pdf")).find("Bilby"), std::string::npos);
        if (which == "refused") {
            // The server sends an index that is no database: the manager
            // refuses it, and the next run's issue says why the chosen
            // bundle is still missing instead of asking for it again.
            auto manager = BundleManager::existing();
            ASSERT_TRUE(pumpUntil(
                [&] {
                    manager = BundleManager::existing();
                    return manager && !manager->issuesForBundle(zkc::String("zkbundle")).empty();
                },
                120))
                << "the bundle manager never reported the broken bundle";
            EXPECT_TRUE(BundleListChoices::current()->chosenIdentifiers().count(zkc::String("zkbundle")));
            model->replaceCharactersInRange(zkc::Range((long long)model->text().length(), 0), zkc::String("%\n"));
            auto second = typeset();
            ASSERT_TRUE(second);
            EXPECT_EQ(missingBundlesOf(second), std::set<zkc::String>{zkc::String("zkbundle")});
            const std::string issues = issuesOf(second);
            EXPECT_NE(issues.find("This bundle could not be downloaded ("), std::string::npos) << issues;
            EXPECT_NE(issues.find("Download Refused: "), std::string::npos) << issues;
            EXPECT_NE(issues.find("its index file is not a database of files"), std::string::npos) << issues;
            EXPECT_NE(issues.find("zkbundlepkg.sty"), std::string::npos) << issues;
            EXPECT_EQ(issues.find("Please download this bundle"), std::string::npos) << issues;
            EXPECT_FALSE(bundleInstalled(index));
        } else if (downloads) {
            ASSERT_TRUE(pumpUntil([&] { return bundleInstalled(index); }, 120)) << "the bundle was not downloaded";
            EXPECT_TRUE(BundleListChoices::current()->chosenIdentifiers().count(zkc::String("zkbundle")));
            EXPECT_TRUE(pumpUntil([&] { return display->updatingShown; }, 10))
                << "the window never heard that bundles were being updated";
            // The next typeset reads the package from the bundle.
            model->replaceCharactersInRange(zkc::Range((long long)model->text().length(), 0), zkc::String("%\n"));
            auto second = typeset();
            ASSERT_TRUE(second);
            EXPECT_EQ(second->status(), kCompleted);
            EXPECT_TRUE(missingBundlesOf(second).empty());
            std::string text = pdfText(file("main.pdf"));
            EXPECT_NE(text.find("Bilby"), std::string::npos) << text;
        } else {
            // Nothing is chosen, nothing fetched, nobody asked.
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            pumpUntil([&] { return std::chrono::steady_clock::now() > until; }, 3);
            EXPECT_FALSE(BundleManager::existing());
            EXPECT_TRUE(BundleListChoices::current()->chosenIdentifiers().empty());
            auto second = typeset();
            ASSERT_TRUE(second);
            EXPECT_EQ(missingBundlesOf(second), std::set<zkc::String>{zkc::String("zkbundle")});
        }
    } else {
        // The first live run misses the package; the bundle is fetched
        // slowly (the server pauses two seconds before each answer).
        LiveTypesetRequest request;
        request.visiblePages = zkc::Range{0, 1};
        request.filePath = "main.tex";
        request.revision = {100, 0};
        typesetter->setChangeGeneration(100);
        typesetter->liveTypeset(request);
        ASSERT_TRUE(pumpUntil(
            [&] {
                for (const auto &job : display->liveEnds) {
                    if (!missingBundlesOf(job).empty()) {
                        return true;
                    }
                }
                return false;
            },
            120))
            << "no live run named the missing bundle";
        ASSERT_TRUE(pumpUntil([&] { return display->updatingShown; }, 30))
            << "the window never heard that bundles were being updated";
        // While bundles are updated, an edit's live request starts no job.
        auto manager = BundleManager::existing();
        ASSERT_TRUE(manager);
        ASSERT_NE(manager->downloadState().status, 0) << "the download ended before the test could see a live job held";
        int64_t lives = typesetter->jobStartCount(kLiveChannel);
        typesetter->setChangeGeneration(101);
        request.revision = {101, 0};
        typesetter->liveTypeset(request);
        EXPECT_EQ(typesetter->jobStartCount(kLiveChannel), lives);
        // Once the bundle is in place the live preview is typeset again and
        // shows the package's word.
        ASSERT_TRUE(pumpUntil([&] { return bundleInstalled(index); }, 120)) << "the bundle was not downloaded";
        ASSERT_TRUE(pumpUntil(
            [&] {
                zkc::String preview = typesetter->livePreviewPath();
                return !preview.isEmpty() && pdfText(preview.stdString()).find("Bilby") != std::string::npos;
            },
            120))
            << "the live preview never showed the bundle's package\n"
            << liveHistoryOf(*display);
        EXPECT_GT(typesetter->jobStartCount(kLiveChannel), lives);
    }
    if (which == "asked") {
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_NE(questions[0].find("Confirm Usage Policy"), std::string::npos) << questions[0];
        EXPECT_NE(questions[0].find("requires a bundle to be downloaded"), std::string::npos) << questions[0];
        EXPECT_EQ(UserPermissionManager::shared().policyState(kBundleDownloadPolicy), kPolicyAllowed);
    } else {
        EXPECT_TRUE(questions.empty()) << questions.front();
    }
    waitUntilIdle();
    closeAndWait(controller);
}

// The parent: builds the world of each case and runs the case in a child.
TEST(TypesetBundles, AMissingPackageComesFromItsBundleAsTheDownloadPreferenceSays)
{
    (void)resourcePathSet;
    if (!fs::exists(ZK_BINARY_DIR "/formats/latex.dgst") || !fs::exists(ZK_BINARY_DIR "/share/marqel/packinindex.db")) {
        ZK_MISSING_ORACLE() << "the built-in engine's format and pack are needed";
    }
    if (!haveProgram("pdftotext")) {
        ZK_MISSING_ORACLE() << "pdftotext is needed";
    }
    zktest::TestTimeLimit limit(900);
    for (const char *which : {"allowed", "forbidden", "asked", "live", "refused", "resumed"}) {
        SCOPED_TRACE(which);
        ScratchFolder scratch;
        std::string base = scratch.path();
        // The build's resources, but for a bundle list and a reverse lookup
        // that know the test bundle.
        std::string resources = base + "/resources";
        fs::create_directories(resources);
        for (const auto &entry : fs::directory_iterator(ZK_BINARY_DIR "/share/marqel")) {
            std::string name = entry.path().filename().string();
            if (name != "BundleList.txt" && name != "reverselookup.db") {
                fs::create_symlink(fs::absolute(entry.path()), resources + "/" + name);
            }
        }
        // The bundle: its index names the package's blob; the server holds
        // both under their hashes.
        std::string server = base + "/server";
        fs::create_directories(server);
        std::string packageHash = hashOf(kPackage);
        putFile(server + "/" + packageHash, kPackage);
        ASSERT_TRUE(makeDatabase(server + "/index.db",
                                 {"CREATE TABLE files (path TEXT PRIMARY KEY, hash TEXT NOT NULL);",
                                  "INSERT INTO files VALUES ('tex/zkbundlepkg.sty', '" + packageHash + "');"}));
        std::string indexBytes = bytesOf(server + "/index.db");
        if (std::string(which) == "refused") {
            // An index file that is no database.
            indexBytes = std::string(3000, 'g');
            putFile(server + "/index.db", indexBytes);
        }
        std::string indexHash = hashOf(indexBytes);
        fs::rename(server + "/index.db", server + "/" + indexHash);
        std::string packHash = hashOf(bytesOf(ZK_BINARY_DIR "/share/marqel/packinindex.db"));
        std::string records = "base\nTeX inputs that come with the application\nThe pack\n" + packHash + "\n0\n1\n\n" +
                              "zkbundle\nZK test bundle\nA package for tests\n" + indexHash + "\n1\n" +
                              std::to_string(std::string(kPackage).size()) + "\n\n";
        putFile(resources + "/BundleList.txt", hashOf(records) + "\n" + records);
        ASSERT_TRUE(makeDatabase(resources + "/reverselookup.db",
                                 {"CREATE TABLE dictionary (key TEXT, value TEXT);",
                                  "INSERT INTO dictionary VALUES ('zkbundlepkg.sty', 'zkbundle');"}));
        if (std::string(which) == "live") {
            putFile(server + "/MODE", "slow");
        } else {
            putFile(server + "/MODE", "ok");
        }
        zktest::ScriptServer bundles("tests/app/bundles/server/bundle_server.py", {server});
        ASSERT_GT(bundles.port, 0);
        std::string data = base + "/data";
        fs::create_directories(data);
        fs::create_directories(base + "/texmf-home");
        std::string command = "cd '" ZK_BINARY_DIR "' && env MARQEL_RESOURCE_PATH='" + resources + "' XDG_DATA_HOME='" +
                              data + "' ZK_TEST_PRIVATE_DATA_HOME='" + data + "' TEXMFHOME='" + base +
                              "/texmf-home' ZK_BUNDLE_CASE=" + which + " ZK_BUNDLE_INDEX=" + indexHash +
                              " ZK_BUNDLE_SERVER=http://127.0.0.1:" + std::to_string(bundles.port) + " '" +
                              fs::read_symlink("/proc/self/exe").string() +
                              "' --gtest_filter=TypesetBundlesChild.DISABLED_Run --gtest_also_run_disabled_tests 2>&1";
        auto [output, status] = runCommand(command);
        EXPECT_EQ(status, 0) << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
        std::string requests = bytesOf(server + "/requests.txt");
        if (std::string(which) == "forbidden") {
            EXPECT_TRUE(requests.empty()) << requests;
        } else if (std::string(which) == "refused") {
            EXPECT_NE(requests.find(indexHash), std::string::npos) << requests;
        } else {
            EXPECT_NE(requests.find(indexHash), std::string::npos) << requests;
            EXPECT_NE(requests.find(packageHash), std::string::npos) << requests;
        }
    }
}

} // namespace
} // namespace qd
