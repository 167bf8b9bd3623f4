// What a cloud typeset job gathers into its parcel, the configuration it
// sends, and the ways it fails before anything is sent.

#include "app/core/Settings.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/typeset/CloudTypesetJobTestSupport.h"
#include "app/typeset/ProcessorRuns.h"
#include "core/base/Data.h"

#include <gtest/gtest.h>

namespace {

using namespace qd;
using namespace qd::testing;

std::string decoded(const zkc::String &base64)
{
    auto data = zkc::Data::dataFromBase64String(base64);
    return data ? std::string(reinterpret_cast<const char *>(data->bytes()), data->length()) : "<not base64>";
}

// The search-path settings for the length of a test.
struct SearchPathSettings {
    zkc::String tex = Settings::shared().texinputsPath(), bib = Settings::shared().bibinputsPath(),
                bst = Settings::shared().bstinputsPath();
    ~SearchPathSettings()
    {
        Settings::shared().setTexinputsPath(tex);
        Settings::shared().setBibinputsPath(bib);
        Settings::shared().setBstinputsPath(bst);
    }
};

TEST(CloudTypesetJob, GathersTheRootAndSubfilesRelativeToTheRootFolderInKeyOrder)
{
    SearchPathSettings kept;
    ScratchFolder scratch;
    std::string p = scratch / "p", x = scratch / "x";
    Settings::shared().setTexinputsPath(zkc::String(",") + zkc::String(x + "/tex") + "," + zkc::String(x + "/te"));
    Settings::shared().setBibinputsPath(zkc::String(x + "/tex/sty"));
    Settings::shared().setBstinputsPath("");
    CloudProject project;
    auto add = [&](const std::string &path, const std::string &bytes) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        writeFile(path, bytes);
        project.files->docs.push_back(std::make_shared<FakeDocument>(path));
    };
    add(p + "/main.tex", "root");
    add(p + "/ab.tex", "ab");
    add(p + "/ch/intro.tex", "intro");
    add(p + "/aa.tex", "aa");
    add(p + "/b.tex", "b");
    // Beside the project folder, not in it: only a search folder could send it.
    add(scratch / "pp/y.tex", "outside");
    // Under the first matching search folder only; "/x/te" is no folder of it.
    add(x + "/tex/sty/my.sty", "style");
    add(x + "/text/z.sty", "not under x/te");
    // An open document's current text, not the disk's.
    project.files->docs.push_back(std::make_shared<OpenDocument>(p + "/open.tex", "edited"));
    writeFile(p + "/open.tex", "saved");
    // The same key twice: the first stays.
    project.files->docs.push_back(std::make_shared<FakeDocument>(p + "/b.tex"));
    project.files->docs.push_back(std::make_shared<OpenDocument>(p + "/b.tex", "second b"));
    // A document that cannot be read is left out.
    project.files->docs.push_back(std::make_shared<FakeDocument>(p + "/missing.tex"));
    // The typeset file is the first document.
    auto job = project.job("http://127.0.0.1:1");
    auto [root, subfiles] = job->gatherFiles();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->path.stdString(), "main.tex");
    EXPECT_EQ(decoded(root->base64Contents), "root");
    std::vector<std::pair<std::string, std::string>> sent;
    for (const auto &file : subfiles)
        sent.emplace_back(file->path.stdString(), decoded(file->base64Contents));
    // Keys "/b.tex" < "/aa.tex" < "/ab.tex" < "/open.tex" < "sty/my.sty" <
    // "/ch/intro.tex" (a shorter key first).
    EXPECT_EQ(sent, (std::vector<std::pair<std::string, std::string>>{{"b.tex", "b"},
                                                                      {"aa.tex", "aa"},
                                                                      {"ab.tex", "ab"},
                                                                      {"open.tex", "edited"},
                                                                      {"sty/my.sty", "style"},
                                                                      {"ch/intro.tex", "intro"}}));
}

TEST(CloudTypesetJob, WithoutTheRootDocumentNothingIsGathered)
{
    CloudProject project;
    project.add("main.tex", "x");
    auto job = project.job("http://127.0.0.1:1");
    std::filesystem::remove(project.path("main.tex"));
    EXPECT_EQ(job->gatherFiles().first, nullptr);
    JobRun run;
    run.start(job);
    ASSERT_TRUE(run.wait(5));
    EXPECT_EQ(job->status(), kFailedToStart);
}

TEST(CloudTypesetJob, TheConfigurationCarriesTheProjectsChoicesAndRuns)
{
    CloudProject project;
    project.add("main.tex", "x");
    project.adjust = [](TypesetParams &p) {
        p.setFormat(0);
        p.setTypesetEngine(8);
        p.setShellEscape(true);
        p.setBibliographyRuns({BibliographyRun::defaultRun(), BibliographyRun::make("extra")});
        p.setIndexerRuns({IndexerRun::indexRun(zkc::String()), IndexerRun::glossariesRun()});
    };
    auto [config, error] = project.job("http://127.0.0.1:1")->makeConfiguration();
    ASSERT_EQ(error, nullptr);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->sourceFormat.stdString(), "latex");
    EXPECT_EQ(config->typesetEngine.stdString(), "pdftex");
    EXPECT_TRUE(config->shellEscape);
    ASSERT_EQ(config->bibliographyRuns.size(), 2u);
    EXPECT_EQ(config->bibliographyRuns[1]->bibliographyName.stdString(), "extra");
    ASSERT_EQ(config->indexerRuns.size(), 2u);
    auto glossaries = IndexerRun::glossariesRun();
    EXPECT_EQ(config->indexerRuns[1]->logExtension, glossaries->logExtension());
    EXPECT_EQ(config->indexerRuns[1]->infileExtension, glossaries->infileExtension());
    EXPECT_EQ(config->indexerRuns[1]->outfileExtension, glossaries->outfileExtension());
    EXPECT_EQ(config->indexerRuns[1]->stylesheet, glossaries->stylesheet());

    auto bare = CloudTypesetJob::create(project.files, nullptr);
    auto [none, failure] = bare->makeConfiguration();
    EXPECT_EQ(none, nullptr);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->message.stdString(), "Configuration is nil.");
}

// Every way of failing before the request is sent ends the job once, not
// started, with the message the user reads.
TEST(CloudTypesetJob, FailuresBeforeSendingEndTheJobOnceNotStarted)
{
    struct Case {
        const char *name;
        std::string server;
        int connectivity;
        bool documents;
        std::string message; // a part of the status message; empty: the status's own text
    } cases[] = {
        {"offline", "http://127.0.0.1:1", zkc::kOffline, true,
         "Unable to initiate typesetting, you are not connected to the internet"},
        {"no documents", "http://127.0.0.1:1", zkc::kWiFi, false, ""},
        {"no service address", "", zkc::kWiFi, true, "no cloud typesetting service is set up"},
        {"plain http elsewhere", "http://example.invalid", zkc::kWiFi, true, "plain http only for 127.0.0.1"},
        {"plain http to a name of the loopback", "http://localhost:8000", zkc::kWiFi, true,
         "plain http only for 127.0.0.1"},
        {"no scheme", "127.0.0.1:8000", zkc::kWiFi, true, "plain http only for 127.0.0.1"},
        {"a password in the address is not shown", "http://user:secret@example.invalid", zkc::kWiFi, true,
         "plain http only"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CloudProject project;
        if (c.documents)
            project.add("main.tex", "\\relax");
        auto job = project.job(c.server);
        job->setConnectivityProvider(connectivity(c.connectivity));
        JobRun run;
        run.start(job);
        ASSERT_TRUE(run.wait(5));
        EXPECT_EQ(run.count(), 1);
        EXPECT_EQ(run.handed, job);
        EXPECT_EQ(job->status(), kFailedToStart);
        std::string message = job->statusMessage().stdString();
        if (!c.message.empty()) {
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
        }
        EXPECT_EQ(message.find("secret"), std::string::npos) << message;
        // A later cancel changes nothing and calls nobody.
        job->cancel();
        EXPECT_EQ(run.count(), 1);
    }
}

TEST(CloudTypesetJob, TheServiceAddressAndTheRequestAddress)
{
    EXPECT_EQ(cloudTypesetURL("https://typeset.example").stdString(), "https://typeset.example/api/5/typeset");
    EXPECT_EQ(cloudTypesetURL("https://typeset.example/").stdString(), "https://typeset.example/api/5/typeset");
    EXPECT_EQ(CloudTypesetServer::shared(), CloudTypesetServer::shared());
    EXPECT_EQ(CloudTypesetServer::shared()->maximumParcelSizeMB, 100.0);
    for (const char *accepted : {"https://typeset.example", "https://127.0.0.1:9", "http://127.0.0.1:8123"})
        EXPECT_EQ(CloudTypesetServer::make(accepted)->addressProblem().stdString(), "") << accepted;
    for (int code = 0; code <= 13; code++) {
        std::string text = cloudTypesetErrorText(code).stdString();
        EXPECT_EQ(text == "Unknown", code == 0 || code == 13) << code;
    }
}

// Where the PDF of a typeset goes: beside the root item on its file system,
// or, for an untitled document, beside its typeset file on the local disk.
TEST(CloudTypesetJob, ThePdfItemLiesBesideTheRootFile)
{
    auto files = std::make_shared<FakeFileSet>();
    EXPECT_EQ(files->rootItem(), nullptr);
    ScratchFolder dir;
    files->space->temporaryFolder = dir / "tmp";
    files->space->untitled = true;
    files->docs = {std::make_shared<FakeDocument>("")};
    auto untitled = files->rootItem();
    ASSERT_TRUE(untitled);
    EXPECT_EQ(untitled->description().stdString(), "[local]" + (dir / "tmp/root.pdf"));
    auto rooted = std::make_shared<RootedWorkspace>();
    rooted->item = std::make_shared<FileSystemItem>(zkc::String("book/v1.2/main.tex"), zkc::String("cloud-42"));
    files->space = rooted;
    files->docs = {std::make_shared<FakeDocument>("/somewhere/main.tex")};
    EXPECT_EQ(files->rootItem()->description().stdString(), "[cloud-42]/book/v1.2/main.pdf");
}

TEST(CloudTypesetJob, TheUserStartedRoadMakesACloudJobForTheCloudLocation)
{
    CloudProject project;
    project.add("main.tex", "x");
    auto local = makeTypesetJob(project.files, makeConfig());
    auto cloud = makeTypesetJob(project.files, makeConfig([](TypesetParams &p) { p.setLocation(1); }));
    EXPECT_TRUE(std::dynamic_pointer_cast<LocalTypesetJob>(local));
    EXPECT_TRUE(std::dynamic_pointer_cast<CloudTypesetJob>(cloud));
}

} // namespace
