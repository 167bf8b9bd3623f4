// Cloud typeset jobs against a stand-in service on 127.0.0.1: the parcel
// Python reads from the request, the PDF, SyncTeX file and log of a real
// pdflatex run on the other side, every malformed reply, the size limit of
// the request body, and a job cancelled while its request is out.

#include "app/core/platform/AlertPresenter.h"
#include "app/typeset/CloudTypesetJobTestSupport.h"
#include "app/typeset/LatexLogParser.h"
#include "app/typeset/TypesetServiceCommands.h"
#include "app/typeset/ProcessorRuns.h"
#include "app/core/MainLoopFixture.h"
#include "core/base/Data.h"
#include "core/json/JSONText.h"
#include "support/MissingOracle.h"
#include "support/ScriptServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace {

using namespace qd;
using namespace qd::testing;
namespace fs = std::filesystem;

class Service {
public:
    zktest::ScriptServer server{"tests/servers/typeset_service.py"};

    std::string url() const { return server.url(); }
    void command(const std::string &line)
    {
        server.command(line);
        EXPECT_EQ(server.readLine(), "ack") << line;
    }
    void reply(int status, const std::string &body) { command(typesetServiceRawAnswer(status, body)); }
    // What the service saw of the next request.
    std::shared_ptr<zkc::JSONObject> report()
    {
        std::string line = server.readLine();
        auto tree = zkc::parseJSONObjectFromString(zkc::String(line));
        EXPECT_TRUE(tree) << line;
        return tree;
    }
};

std::string member(const std::shared_ptr<zkc::JSONObject> &report, const char *key)
{
    std::shared_ptr<zkc::BaseError<>> error;
    auto node = zkc::jsonObjectForKey(report, key, error);
    if (!node)
        return "";
    if (node->type() == zkc::JSONTypeString)
        return static_cast<zkc::JSONString &>(*node).string.stdString();
    return zkc::serialiseJSONObjectToString(node).first.stdString();
}

std::string base64(const std::string &bytes)
{
    return zkc::Data(bytes.data(), bytes.size()).base64EncodedString().stdString();
}

const std::string kFakePdf = "%PDF-1.4\n% a stand-in\n%%EOF\n";

TEST(CloudTypesetService, SendsTheProjectAndWritesPdfSynctexAndLogAsPdflatexMakesThem)
{
    if (!haveProgram("pdflatex") || !haveProgram("bibtex") || !haveProgram("pdfinfo") || !haveProgram("gzip"))
        ZK_MISSING_ORACLE() << "pdflatex, bibtex, pdfinfo and gzip are needed";
    Service service;
    ASSERT_TRUE(service.server.running());
    CloudProject project;
    project.add("main.tex", "\\documentclass{article}\n\\begin{document}\n\\input{ch/intro}\nSee \\ref{nowhere} "
                            "and \\cite{knuth}.\n\\newpage\nMore.\n\\bibliographystyle{plain}\n\\bibliography{refs}\n"
                            "\\end{document}\n");
    project.add("ch/intro.tex", "An introduction with an overfull line: "
                                "\\hbox{WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW}\n");
    project.add("refs.bib", "@book{knuth, author = {Donald E. Knuth}, title = {The {\\TeX}book}, "
                            "publisher = {Addison-Wesley}, year = 1984}\n");
    project.adjust = [](TypesetParams &p) { p.setBibliographyRuns({BibliographyRun::defaultRun()}); };
    ScratchFolder received;
    service.command("save " + received.path());
    service.command("typeset");

    auto job = project.job(service.url());
    JobRun run;
    run.start(job);
    auto seen = service.report();
    ASSERT_TRUE(run.wait());
    EXPECT_EQ(run.count(), 1);
    EXPECT_EQ(job->status(), kCompleted) << ::testing::PrintToString(issueMessages(job));

    // The request: one POST of the parcel, whole, with the form type.
    EXPECT_EQ(member(seen, "check"), "ok");
    EXPECT_EQ(member(seen, "path"), "/api/5/typeset");
    EXPECT_EQ(member(seen, "content_type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(member(seen, "content_length"), member(seen, "body_length"));
    EXPECT_EQ(member(seen, "paths"), "[\n  \"main.tex\",\n  \"refs.bib\",\n  \"ch/intro.tex\"\n]");
    for (const char *name : {"main.tex", "refs.bib", "ch/intro.tex"})
        EXPECT_EQ(readFile(received / name), readFile(project.path(name))) << name;

    // The same project typeset here by pdflatex.
    ScratchFolder local;
    fs::copy(project.dir.path(), local.path(), fs::copy_options::recursive);
    fs::remove(local / "main.pdf");
    std::string latex = "cd '" + local.path() + "' && pdflatex -interaction=nonstopmode main >/dev/null 2>&1";
    runCommand(latex + "; bibtex main >/dev/null 2>&1; " + latex + "; " + latex);
    auto pages = [](const std::string &pdf) {
        auto [info, status] = runCommand("pdfinfo '" + pdf + "' 2>&1 | sed -n 's/^Pages: *//p'");
        return status == 0 ? info : std::string("pdfinfo failed");
    };
    std::string expectedPages = pages(local / "main.pdf");
    ASSERT_FALSE(expectedPages.empty());
    EXPECT_EQ(pages(project.path("main.pdf")), expectedPages);
    EXPECT_EQ(job->result()->output()->path().stdString(), project.path("main.pdf"));
    EXPECT_EQ(runCommand("gzip -t '" + project.path("main.synctex.gz") + "' 2>&1").second, 0);

    // The service's log gives the issues that pdflatex's own log gives here.
    auto mine = job->result()->log();
    mine->setIssueLevel(2);
    auto reference = TypesetLog::make();
    reference->setIssueLevel(2);
    auto outcome = TypesetOperationOutcome::make(kToolLatex);
    outcome->appendLog(zkc::String(readFile(local / "main.log")));
    reference->addOperationOutcome(outcome);
    auto describe = [](const TypesetIssueList &issues) {
        std::vector<std::string> lines;
        for (const auto &issue : issues)
            lines.push_back(std::to_string(issue->type()) + " " + std::to_string(issue->line()) + " " +
                            issue->message().stdString());
        return lines;
    };
    auto expectedIssues = describe(reference->allIssues());
    EXPECT_GE(expectedIssues.size(), 2u) << ::testing::PrintToString(expectedIssues);
    EXPECT_EQ(describe(mine->allIssues()), expectedIssues);
    EXPECT_EQ(managerMessages(job),
              std::vector<std::string>{"Typeset Manager: Cloud typeset log decoded using UTF8.\n"});
}

// Every reply the service may give, and what the job makes of it.
TEST(CloudTypesetService, MalformedRepliesLeaveTheirIssueAndNoCompletedTypeset)
{
    Service service;
    ASSERT_TRUE(service.server.running());
    const std::string pdf = "\"pdf\": \"" + base64(kFakePdf) + "\"";
    const std::string log = "\"log\": \"" + base64("This is a TeX log.\n") + "\"";
    const std::string synctex = "\"synctex.gz\": \"" + base64("gzipped") + "\"";
    struct Case {
        const char *name;
        int status;
        std::string body;
        TypesetJobStatus ending;
        int code; // the reply error code of the one issue, 0 for none
        bool pdfWritten, synctexWritten;
        std::vector<std::string> manager; // the manager messages
        bool noData = false;
    } cases[] = {
        {"a whole reply",
         200,
         "{\"status\": \"ok\", " + pdf + ", " + synctex + ", " + log + "}",
         kCompleted,
         0,
         true,
         true,
         {"Cloud typeset log decoded using UTF8.\n"}},
        {"not UTF-8", 200, "{\"status\": \"ok\", \xff}", kCrashed, 1, false, false, {}},
        {"not JSON", 200, "<html>busy</html>", kCrashed, 2, false, false, {}},
        // The HTTP client hands over no body for an empty one.
        {"zero bytes", 200, "", kCrashed, 0, false, false, {}, true},
        {"not an object", 200, "[\"ok\"]", kCrashed, 3, false, false, {}},
        {"no status", 200, "{" + pdf + "}", kCrashed, 4, false, false, {}},
        {"status not a string", 200, "{\"status\": 1, " + pdf + "}", kCrashed, 5, false, false, {}},
        {"failed without error", 200, "{\"status\": \"failed\", " + pdf + "}", kCrashed, 6, false, false, {}},
        {"error not a string",
         200,
         "{\"status\": \"failed\", \"error\": [], " + pdf + "}",
         kCrashed,
         7,
         false,
         false,
         {}},
        {"synctex not a string",
         200,
         "{\"status\": \"ok\", \"synctex.gz\": 3, " + pdf + ", " + log + "}",
         kCompleted,
         8,
         true,
         false,
         {"Cloud typeset log decoded using UTF8.\n"}},
        {"synctex not Base64",
         200,
         "{\"status\": \"ok\", \"synctex.gz\": \"%%\", " + pdf + ", " + log + "}",
         kCompleted,
         0,
         true,
         false,
         {"Cloud typeset log decoded using UTF8.\n"}},
        {"no PDF",
         200,
         "{\"status\": \"ok\", " + log + "}",
         kCrashed,
         9,
         false,
         false,
         {"Cloud typeset log decoded using UTF8.\n"}},
        {"PDF not a string", 200, "{\"status\": \"ok\", \"pdf\": 7, " + log + "}", kCrashed, 10, false, false, {}},
        {"PDF not Base64",
         200,
         "{\"status\": \"ok\", \"pdf\": \"*not*\", " + log + "}",
         kCrashed,
         11,
         false,
         false,
         {}},
        {"no log", 200, "{\"status\": \"ok\", " + pdf + "}", kCompleted, 12, true, false, {}},
        {"log not Base64", 200, "{\"status\": \"ok\", " + pdf + ", \"log\": \"*\"}", kCompleted, 0, true, false, {}},
        {"a Latin-1 log",
         200,
         "{\"status\": \"ok\", " + pdf + ", \"log\": \"" + base64("caf\xe9\n") + "\"}",
         kCompleted,
         0,
         true,
         false,
         {"Cloud typeset log decoded using ISO Latin 1.\n"}},
        {"a failure with its error and a PDF",
         200,
         "{\"status\": \"failed\", \"error\": \"Overfull page\", \"message\": 12, " + pdf + ", " + log + "}",
         kCompleted,
         0,
         true,
         false,
         {"Overfull page", "Cloud typeset log decoded using UTF8.\n"}},
        {"status 500", 500, "{\"status\": \"ok\", " + pdf + "}", kCrashed, -1, false, false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CloudProject project;
        project.add("main.tex", "\\relax");
        service.reply(c.status, c.body);
        auto job = project.job(service.url());
        JobRun run;
        run.start(job);
        EXPECT_EQ(member(service.report(), "check"), "ok");
        ASSERT_TRUE(run.wait(60));
        EXPECT_EQ(job->status(), c.ending);
        auto issues = job->result()->log()->allIssues();
        if (c.code > 0) {
            ASSERT_EQ(issues.size(), 1u) << ::testing::PrintToString(issueMessages(job));
            std::string expected = "There was a server error whilst typesetting your document. Please retry, and if "
                                   "the error persists contact support@marqel.org: " +
                                   cloudTypesetErrorText(c.code).stdString();
            EXPECT_EQ(issues[0]->message().stdString(), expected);
            EXPECT_EQ(issues[0]->file().stdString(), "Marqel Internal Failure");
            EXPECT_EQ(issues[0]->type(), kTypesetIssueError);
        } else if (c.code < 0) {
            ASSERT_EQ(issues.size(), 1u);
            EXPECT_EQ(issues[0]->message().stdString(), "Bad status code 500 returned ('internal server error').");
            EXPECT_EQ(issues[0]->file().stdString(), "Unsaved.tex");
            EXPECT_EQ(issues[0]->line(), 0);
        } else {
            EXPECT_TRUE(issues.empty()) << ::testing::PrintToString(issueMessages(job));
        }
        EXPECT_EQ(fs::exists(project.path("main.pdf")), c.pdfWritten);
        if (c.pdfWritten) {
            EXPECT_EQ(readFile(project.path("main.pdf")), kFakePdf);
        }
        EXPECT_EQ(fs::exists(project.path("main.synctex.gz")), c.synctexWritten);
        if (c.synctexWritten) {
            EXPECT_EQ(readFile(project.path("main.synctex.gz")), "gzipped");
        }
        std::vector<std::string> expectedManager;
        for (const auto &text : c.manager)
            expectedManager.push_back("Typeset Manager: " + text);
        EXPECT_EQ(managerMessages(job), expectedManager);
        EXPECT_EQ(job->result()->isFlagSet(), c.noData);
    }
}

TEST(CloudTypesetService, AnErrorNamesTheRootItemAndAnEarlyCloseCrashesTheJob)
{
    Service service;
    ASSERT_TRUE(service.server.running());
    CloudProject project;
    auto space = std::make_shared<RootedWorkspace>();
    space->temporaryFolder = project.dir / "tmp";
    space->item = std::make_shared<FileSystemItem>(zkc::String("home/me/main.tex"), zkc::String("local"));
    project.files->space = space;
    project.add("main.tex", "\\relax");
    for (const char *mode : {"close", "raw 503 7b7d"}) {
        SCOPED_TRACE(mode);
        service.command(mode);
        auto job = project.job(service.url());
        JobRun run;
        run.start(job);
        service.report();
        ASSERT_TRUE(run.wait(60));
        EXPECT_EQ(job->status(), kCrashed);
        auto issues = job->result()->log()->allIssues();
        ASSERT_EQ(issues.size(), 1u);
        EXPECT_EQ(issues[0]->file().stdString(), "[local]/home/me/main.tex");
        EXPECT_FALSE(fs::exists(project.path("main.pdf")));
    }
}

TEST(CloudTypesetService, WithPdfWritingSuppressedThePdfLandsInATemporaryFile)
{
    Service service;
    ASSERT_TRUE(service.server.running());
    CloudProject project;
    project.add("main.tex", "\\relax");
    service.reply(200, "{\"status\": \"ok\", \"pdf\": \"" + base64(kFakePdf) + "\", \"synctex.gz\": \"" +
                           base64("sync") + "\", \"log\": \"\"}");
    auto job = project.job(service.url());
    job->setSuppressPDFWrite(true);
    JobRun run;
    run.start(job);
    service.report();
    ASSERT_TRUE(run.wait(60));
    EXPECT_EQ(job->status(), kCompleted);
    std::string path = job->result()->output()->path().stdString();
    EXPECT_NE(path, project.path("main.pdf"));
    EXPECT_EQ(readFile(path), kFakePdf);
    EXPECT_EQ(readFile(path.substr(0, path.size() - 3) + "synctex.gz"), "sync");
    EXPECT_FALSE(fs::exists(project.path("main.pdf")));
    // The temporary file lives as long as the output: it goes once the reply
    // handler, which may still hold the job for a moment, has let go too.
    job.reset();
    run.handed.reset();
    for (int i = 0; i < 100 && fs::exists(path); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(fs::exists(path));
}

TEST(CloudTypesetService, AJobCancelledBeforeItsReplyStaysCancelled)
{
    Service service;
    ASSERT_TRUE(service.server.running());
    CloudProject project;
    project.add("main.tex", "\\relax");
    service.command("hold");
    auto job = project.job(service.url());
    JobRun run;
    run.start(job);
    service.report(); // the request has arrived and waits
    EXPECT_EQ(job->status(), kStarted);
    job->cancel();
    EXPECT_EQ(run.count(), 1);
    EXPECT_EQ(job->status(), kCancelled);
    zkc::testing::LogCapture log;
    service.command("release");
    // The reply ({}: no status) would add an issue and a log line were it
    // handled; give it the time to arrive.
    for (int i = 0; i < 40 && log.messages().empty(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(job->status(), kCancelled);
    EXPECT_EQ(run.count(), 1);
    EXPECT_TRUE(job->result()->log()->allIssues().empty());
}

TEST(CloudTypesetService, TheReplyToADroppedJobIsIgnored)
{
    Service service;
    ASSERT_TRUE(service.server.running());
    CloudProject project;
    project.add("main.tex", "\\relax");
    service.command("hold");
    std::weak_ptr<CloudTypesetJob> weak;
    {
        auto job = project.job(service.url());
        weak = job;
        job->startWithCompletionHandler([](std::shared_ptr<TypesetJob>) { ADD_FAILURE() << "a dropped job ended"; });
        service.report();
    }
    // The request out does not keep the job.
    EXPECT_TRUE(weak.expired());
    zkc::testing::LogCapture log;
    service.command("release");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (const auto &message : log.messages())
        EXPECT_EQ(message.find("CloudTypesetJob"), std::string::npos) << message;
}

// The limit applies to the body after Base64: exactly 100 MiB is sent, one
// byte more is refused with an alert before anything is sent.
class CloudTypesetLimit : public MainLoopFixture {};

TEST_F(CloudTypesetLimit, ABodyOfExactly100MiBIsSentAndOneByteMoreIsRefused)
{
    Service service;
    ASSERT_TRUE(service.server.running());
    std::vector<std::pair<std::string, std::string>> alerts;
    qd::platform::setAlertPresenter([&](const qd::platform::AlertPresentation &alert) {
        alerts.emplace_back(alert.title.stdString(), alert.message.stdString());
        return qd::platform::AlertAnswer{};
    });
    const size_t limit = size_t(100) << 20;
    for (size_t target : {limit, limit + 1}) {
        SCOPED_TRACE(target);
        // The body's size with an empty root file; Base64 adds four bytes per
        // three, so the root file's name is lengthened until the rest is a
        // multiple of four.
        CloudProject project;
        std::string name;
        size_t rest = 0;
        for (std::string stem = "m"; stem.size() < 8; stem += "m") {
            CloudProject probe;
            probe.add(stem + ".tex", "");
            auto job = probe.job(service.url());
            auto [config, error] = job->makeConfiguration();
            auto [root, subfiles] = job->gatherFiles();
            auto body = qdcloudtypeset::CloudTypesetJobParcel::make(config, root, subfiles, error)->jsonBody();
            if ((target - body->length()) % 4 == 0) {
                name = stem + ".tex";
                rest = target - body->length();
                break;
            }
        }
        ASSERT_FALSE(name.empty());
        {
            std::string contents(rest / 4 * 3, '%');
            project.add(name, contents);
        }
        service.reply(200, "{\"status\": \"ok\", \"pdf\": \"" + base64(kFakePdf) + "\", \"log\": \"\"}");
        auto job = project.job(service.url());
        JobRun run;
        run.start(job);
        if (target == limit) {
            auto seen = service.report();
            EXPECT_EQ(member(seen, "body_length"), std::to_string(limit));
            EXPECT_EQ(member(seen, "content_length"), std::to_string(limit));
            ASSERT_TRUE(run.wait(150));
            EXPECT_EQ(job->status(), kCompleted);
        } else {
            ASSERT_TRUE(run.wait(150));
            EXPECT_EQ(job->status(), kFailedToStart);
            // Nothing reached the service: the next line it prints is this
            // command's answer.
            service.command("hold");
            advance(0);
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_EQ(alerts[0].first, "Typeset");
            EXPECT_EQ(alerts[0].second, "Your project comes to 100.0MB, which is currently too large to be sent to the "
                                        "Cloud Typesetters.  If you need this limit lifted, please email "
                                        "support@marqel.org");
        }
    }
    qd::platform::setAlertPresenter(nullptr);
    EXPECT_EQ(alerts.size(), 1u);
}

} // namespace
