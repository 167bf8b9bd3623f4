// A project of three files (a main file that includes a chapter and cites
// a .bib entry) typeset through the workspace controller the way the
// project window's Typeset command does, on each road its settings can
// choose: the PDF of every road reads as Debian's pdflatex makes it
// (pdftotext), the window hears the states of the typeset button, and the
// issues it is shown are those the log parser reads from the run's log.
#include "app/typeset/LatexLogParser.h"
#include "app/typeset/TypesetServiceCommands.h"
#include "app/viewer/SyncDatabase.h"
#include "app/typeset/ProcessorRuns.h"
#include "app/typeset/TexliveDistribution.h"
#include "app/typeset/TexliveOperations.h"
#include "app/typeset/TypesetController.h"
#include "app/typeset/TypesetJob.h"
#include "app/typeset/TypesetLog.h"
#include "app/typeset/TypesetResult.h"
#include "app/typeset/cloud/CloudTypesetJob.h"
#include "core/net/Connectivity.h"
#include "core/queue/Queue.h"
#include "app/core/Templates.h"
#include "support/MissingOracle.h"
#include "support/ScriptServer.h"
#include "support/TestTimeLimit.h"
#include "tests/app/workspace/ProjectTestSupport.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <sstream>

namespace qd {
namespace {

using namespace qd::testing;

// The window as the controller reaches it: what it was shown, in order.
class RecordingDisplay : public WorkspaceControllerDisplay {
public:
    void didCompleteTypesetJob(const std::shared_ptr<TypesetJob> &job) override
    {
        completed.push_back(job);
        events.push_back("done");
    }
    void showTypesetOutput(const zkc::String &path) override
    {
        outputs.push_back(path.stdString());
        events.push_back("output");
    }
    void displayTypesetLog(const std::shared_ptr<TypesetLog> &log, const zkc::String &) override
    {
        if (log) {
            logs.push_back(log);
            events.push_back(log->errors().empty() ? "log" : "log with errors");
        }
    }
    void setDisplayedTypesettingState(WorkspaceDisplayTypesetState state, std::function<void()> completion) override
    {
        states.push_back(state);
        // The state in words; a state given again unchanged is one event.
        std::string shown = "button " + std::to_string(state.buttonState) +
                            (state.pdfOnDiskNeedsSave ? ", PDF behind" : ", PDF current") +
                            (state.liveTypesetCaching ? ", caching" : "") +
                            (state.liveTypesetPaused ? ", paused" : "") +
                            (state.bundleManagerUpdating ? ", bundles" : "");
        if (events.empty() || events.back() != shown) {
            events.push_back(shown);
        }
        if (completion) {
            completion();
        }
    }
    std::vector<std::string> events;
    void warnNoTexLive() override { ++noTexLiveWarnings; }
    std::vector<std::shared_ptr<TypesetJob>> completed;
    std::vector<std::string> outputs;
    std::vector<std::shared_ptr<TypesetLog>> logs;
    std::vector<WorkspaceDisplayTypesetState> states;
    int noTexLiveWarnings = 0;
};

const char *mainText = "\\documentclass{article}\n"
                       "\\begin{document}\n"
                       "Opening words of the main part, citing \\cite{knuth}.\n"
                       "\\include{chapter}\n"
                       "\\bibliographystyle{plain}\n"
                       "\\bibliography{refs}\n"
                       "\\end{document}\n";
const char *chapterText = "\\section{Chapter}\n"
                          "Chapter words, and a reference to \\ref{nowhere}.\n";
const char *bibText = "@book{knuth,\n  author = {Donald Knuth},\n  title = {The {\\TeX}book},\n"
                      "  year = {1984},\n  publisher = {Addison-Wesley}\n}\n";

// The words of a PDF's text, one space between them.
std::string words(const std::string &text)
{
    std::istringstream in(text);
    std::string word, joined;
    while (in >> word) {
        joined += (joined.empty() ? "" : " ") + word;
    }
    return joined;
}

// The stand-in cloud typesetting service on 127.0.0.1, made the
// application's service (as the server setting "qd-typeset-server" would)
// for as long as it lives.
class LocalTypesetService {
public:
    LocalTypesetService() : _previous(CloudTypesetServer::shared()->baseURL)
    {
        CloudTypesetServer::shared()->baseURL = zkc::String(_server.url());
    }
    ~LocalTypesetService() { CloudTypesetServer::shared()->baseURL = _previous; }
    bool running() { return _server.running(); }
    // Every answer from now on: pdflatex's run of the parcel, or these bytes
    // with this HTTP status.
    void typeset() { command("typeset"); }
    void answer(int status, const std::string &body) { command(qd::testing::typesetServiceRawAnswer(status, body)); }

private:
    void command(const std::string &line)
    {
        _server.command(line);
        // The service's lines on the requests it received come first.
        std::string answer = _server.readLine();
        while (!answer.empty() && answer.front() == '{') {
            answer = _server.readLine();
        }
        EXPECT_EQ(answer, "ack") << line;
    }
    zktest::ScriptServer _server{"tests/servers/typeset_service.py"};
    zkc::String _previous;
};

// The issues of a list in words, sorted: type, file name, line, message.
std::vector<std::string> describeIssues(const TypesetIssueList &issues)
{
    std::vector<std::string> lines;
    for (const auto &issue : issues) {
        lines.push_back(std::to_string(issue->type()) + " " + issue->file().lastPathComponent().stdString() + ":" +
                        std::to_string(issue->line()) + " " + issue->message().stdString());
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// What the log parser reads from a TeX log.
TypesetIssueList parsedIssues(const std::string &logText)
{
    LatexLogParser parser(zkc::String(logText), std::make_shared<LatexLogParserState>(), {});
    parser.parse();
    return parser.state()->issues;
}

class WorkspaceTypesetRoads : public ProjectFixture {
protected:
    void SetUp() override
    {
        // A typeset that never ends (a lock taken twice on the main thread)
        // fails the test instead of holding up the run.
        limit = std::make_unique<zktest::TestTimeLimit>(300);
        ProjectFixture::SetUp();
        TypesetController::setEngineResources(BuiltInEngineResources());
    }
    void TearDown() override
    {
        TypesetController::setEngineResources(BuiltInEngineResources());
        ProjectFixture::TearDown();
        limit.reset();
    }
    bool haveEngineFiles()
    {
        return std::filesystem::exists(ZK_BINARY_DIR "/formats/latex.dgst") &&
               std::filesystem::exists(ZK_BINARY_DIR "/pack/packinindex.db");
    }
    void writeProject()
    {
        write("main.tex", mainText);
        write("chapter.tex", chapterText);
        write("refs.bib", bibText);
    }
    // Debian's pdflatex, BibTeX and two more runs of pdflatex, in a copy of
    // the project.
    std::string oracleText()
    {
        std::string folder = std::string(scratch / "oracle");
        std::filesystem::create_directories(folder);
        writeProjectFile(folder + "/main.tex", mainText);
        writeProjectFile(folder + "/chapter.tex", chapterText);
        writeProjectFile(folder + "/refs.bib", bibText);
        std::string run = "cd '" + folder +
                          "' && pdflatex -interaction=nonstopmode main >/dev/null 2>&1; "
                          "bibtex main >/dev/null 2>&1; pdflatex -interaction=nonstopmode main >/dev/null 2>&1; "
                          "pdflatex -interaction=nonstopmode main >/dev/null 2>&1; pdftotext main.pdf - 2>&1";
        auto [text, status] = runCommand(run);
        EXPECT_EQ(status, 0) << text;
        return words(text);
    }
    std::shared_ptr<FileWorkspaceController> openProject(int64_t engine, int64_t behaviour,
                                                         const char *buildScript = nullptr, int64_t location = 0)
    {
        auto controller = open<FileWorkspaceController>("main.tex");
        EXPECT_TRUE(pumpUntil([&] { return loaded; }));
        EXPECT_TRUE(pumpUntil([&] { return quiet(controller); }));
        display = std::make_shared<RecordingDisplay>();
        controller->setWorkspaceDisplay(display);
        auto settings = controller->projectWorkspace()->typesetSettings();
        settings->setAutosenseRequirementsOn(false);
        // The behaviour first: a live project keeps to the built-in engine.
        settings->params()->setBehaviour(behaviour);
        settings->params()->setTypesetEngine(engine);
        settings->params()->setFormat(1);
        settings->params()->setBibliographyEngine(engine == 1 || engine == 8 ? 1 : 2);
        settings->params()->setBibliographyRuns({BibliographyRun::make(zkc::String("main"))});
        if (buildScript) {
            settings->params()->setBuildScript(zkc::String(buildScript));
        }
        settings->params()->setLocation(location);
        controller->updateTypesetConfiguration();
        pump();
        return controller;
    }
    // Presses Typeset and waits for the window to hear the end.
    std::shared_ptr<TypesetJob> typesetAndWait(const std::shared_ptr<WorkspaceController> &controller)
    {
        // A typeset the project started by itself on opening (one set to
        // typeset automatically) ends first: the button is not taken twice.
        auto typesetter = std::dynamic_pointer_cast<TypesetController>(controller->typesetController());
        auto idle = std::make_shared<std::atomic<bool>>(false);
        typesetter->callWhenIdle([idle] { *idle = true; });
        EXPECT_TRUE(pumpUntil([&] { return idle->load(); }, 120));
        pump();
        size_t before = display->completed.size(), logs = display->logs.size();
        display->states.clear();
        display->events.clear();
        controller->typesetController()->typeset();
        // The end of a job, or the log that says why none ran.
        EXPECT_TRUE(pumpUntil([&] { return display->completed.size() > before || display->logs.size() > logs; }, 120));
        if (display->completed.size() == before) {
            ADD_FAILURE() << "no job ran: " << shownIssues();
            return nullptr;
        }
        return display->completed.back();
    }
    std::string shownIssues()
    {
        std::string text;
        if (!display->logs.empty()) {
            for (const auto &issue : display->logs.back()->allIssues()) {
                text += issue->message().stdString() + "\n";
            }
        }
        return text;
    }
    // What a job's log says, for a failure's message.
    static std::string jobLog(const std::shared_ptr<TypesetJob> &job)
    {
        auto log = job && job->result() ? job->result()->log() : nullptr;
        std::string text;
        if (log) {
            for (const auto &entry : log->entries()) {
                text += entry.text().stdString() + "\n";
            }
            for (const auto &issue : log->allIssues()) {
                text += "issue: " + issue->message().stdString() + "\n";
            }
        }
        return text;
    }
    std::string pdfText(const std::string &path)
    {
        auto [text, status] = runCommand("pdftotext '" + path + "' - 2>&1");
        EXPECT_EQ(status, 0) << text;
        return words(text);
    }
    std::shared_ptr<RecordingDisplay> display;
    std::unique_ptr<zktest::TestTimeLimit> limit;
};

// Every behaviour of the built-in engine and every installed engine: a
// typeset the user starts writes the project's PDF.
TEST_F(WorkspaceTypesetRoads, EachRoadWritesThePdfPdflatexWrites)
{
    if (!haveProgram("pdflatex") || !haveProgram("bibtex") || !haveProgram("pdftotext")) {
        ZK_MISSING_ORACLE() << "pdflatex, bibtex and pdftotext are needed";
    }
    writeProject();
    std::string expected = oracleText();
    ASSERT_NE(expected.find("Chapter words"), std::string::npos) << expected;
    ASSERT_NE(expected.find("Donald Knuth"), std::string::npos) << expected;
    // The build scripts the application ships, in the user's folder.
    BuildScriptManager::shared();

    struct Road {
        const char *name;
        int64_t engine, behaviour;
        const char *program;
        const char *buildScript;
        // What the run's log shows of the program that typeset.
        const char *banner;
        // Not 0: the cloud typesetting service (here the stand-in, which
        // runs pdflatex, BibTeX and pdflatex twice).
        int64_t location = 0;
    } roads[] = {
        {"built-in engine, by hand", 1, 0, nullptr, nullptr, "This is MarqelTeX"},
        {"built-in engine, automatic", 1, 1, nullptr, nullptr, "This is MarqelTeX"},
        {"built-in engine, live", 1, 2, nullptr, nullptr, "This is MarqelTeX"},
        {"pdflatex, by hand", 2, 0, "pdflatex", nullptr, "This is pdfTeX"},
        {"pdflatex, automatic", 2, 1, "pdflatex", nullptr, "This is pdfTeX"},
        {"xelatex, by hand", 4, 0, "xelatex", nullptr, "This is XeTeX"},
        {"latexmk, by hand", 2, 0, "latexmk", "latexmk", "Latexmk"},
        {"cloud service, by hand", 2, 0, "python3", nullptr, "This is pdfTeX", 1},
        {"cloud service, automatic", 2, 1, "python3", nullptr, "This is pdfTeX", 1},
    };
    // Every issue the log parser finds is shown.
    auto level = Settings::shared().typesetIssueLevel();
    Settings::shared().setTypesetIssueLevel(2);
    struct Restore {
        int64_t level;
        ~Restore() { Settings::shared().setTypesetIssueLevel(level); }
    } restore{level};
    std::unique_ptr<LocalTypesetService> service;
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        if (road.engine == 1 && !haveEngineFiles()) {
            ZK_MISSING_ORACLE() << "the build's LaTeX format and its pack of TeX inputs are needed";
        }
        if (road.program && !haveProgram(road.program)) {
            ZK_MISSING_ORACLE() << road.program << " is needed";
        }
        // Each road starts from a project of its own: no files of an
        // earlier road, none of its settings.
        root = std::string(scratch / "roads") + "/" + std::to_string(&road - roads);
        writeProject();
        if (road.location != 0 && !service) {
            service = std::make_unique<LocalTypesetService>();
            ASSERT_TRUE(service->running());
            service->typeset();
        }
        auto controller = openProject(road.engine, road.behaviour, road.buildScript, road.location);
        auto job = typesetAndWait(controller);
        ASSERT_TRUE(job);
        ASSERT_EQ(job->status(), kCompleted) << jobLog(job);
        EXPECT_EQ(std::dynamic_pointer_cast<CloudTypesetJob>(job) != nullptr, road.location != 0);
        ASSERT_FALSE(display->outputs.empty());
        EXPECT_EQ(display->outputs.back(), file("main.pdf"));
        EXPECT_EQ(pdfText(file("main.pdf")), expected) << jobLog(job);
        EXPECT_NE(jobLog(job).find(road.banner), std::string::npos) << jobLog(job);
        // The button spun while the typeset ran and stopped at its end.
        ASSERT_GE(display->states.size(), 2u);
        std::string buttons;
        for (const auto &state : display->states) {
            buttons += std::to_string(state.buttonState) + " ";
        }
        EXPECT_TRUE(std::any_of(display->states.begin(), display->states.end(),
                                [](const WorkspaceDisplayTypesetState &state) { return state.buttonState == 1; }))
            << "button states " << buttons << "behaviour " << job->behaviour();
        EXPECT_EQ(display->states.back().buttonState, 0);
        EXPECT_FALSE(display->states.back().pdfOnDiskNeedsSave);
        if (road.location != 0) {
            // The issues shown are those the log parser reads from the log
            // the service returned.
            ASSERT_FALSE(display->logs.empty());
            std::string returned = job->result()->log()->lastLogTextForCategory(1).stdString();
            EXPECT_NE(returned.find("This is pdfTeX"), std::string::npos) << returned;
            auto parsed = describeIssues(parsedIssues(returned));
            EXPECT_FALSE(parsed.empty());
            EXPECT_EQ(describeIssues(display->logs.back()->allIssues()), parsed);
        }
        closeAndWait(controller);
    }
}

// The built-in engine in Unicode mode embeds TeX's Type 1 fonts (the
// formulas' Computer Modern) as xelatex's xdvipdfmx does: CFF programs
// ("Type 1C"), and every field of their dictionaries and descriptors the
// same as xelatex's, subset tags aside.
TEST_F(WorkspaceTypesetRoads, TheBuiltInEngineInUnicodeModeWritesTeXsFontsAsXelatexDoes)
{
    if (!haveProgram("xelatex") || !haveProgram("pdffonts") || !haveProgram("python3") || !haveProgram("qpdf")) {
        ZK_MISSING_ORACLE() << "xelatex, pdffonts, python3 and qpdf are needed";
    }
    if (!std::filesystem::exists(ZK_BINARY_DIR "/formats/ulatex.dgst") ||
        !std::filesystem::exists(ZK_BINARY_DIR "/pack/packinindex.db")) {
        ZK_MISSING_ORACLE() << "the build's Unicode LaTeX format and its pack of TeX inputs are needed";
    }
    const char *formulas = "\\documentclass{article}\n\\begin{document}\n"
                           "Text $\\alpha+\\beta=\\sum_{i=1}^n x_i^2 \\le \\sqrt{\\frac{a}{b}}$.\n"
                           "\\end{document}\n";
    std::string folder = std::string(scratch / "xelatex");
    std::filesystem::create_directories(folder);
    writeProjectFile(folder + "/main.tex", formulas);
    auto [made, made_status] = runCommand("cd '" + folder +
                                          "' && xelatex -interaction=nonstopmode main >/dev/null 2>&1"
                                          " && pdffonts main.pdf");
    ASSERT_EQ(made_status, 0) << made;
    ASSERT_NE(made.find("Type 1C"), std::string::npos) << made;

    write("main.tex", formulas);
    auto controller = openProject(8, 0);
    auto job = typesetAndWait(controller);
    ASSERT_TRUE(job);
    ASSERT_EQ(job->status(), kCompleted) << jobLog(job);
    auto [fonts, fonts_status] = runCommand("pdffonts '" + file("main.pdf") + "' 2>&1");
    EXPECT_EQ(fonts_status, 0) << fonts;
    for (const char *font : {"CMMI10", "CMR10", "CMEX10", "CMSY10"}) {
        size_t at = fonts.find(std::string("+") + font + " ");
        ASSERT_NE(at, std::string::npos) << font << "\n" << fonts;
        EXPECT_EQ(fonts.substr(fonts.find_first_not_of(' ', fonts.find(' ', at)), 7), "Type 1C") << fonts;
    }
    auto [compared, compared_status] =
        runCommand("python3 '" ZK_SOURCE_DIR "/tests/engine/output/compare-font-objects.py' '" + file("main.pdf") +
                   "' '" + folder + "/main.pdf' 2>&1");
    EXPECT_EQ(compared_status, 0) << compared;
    closeAndWait(controller);
}

// What the cloud service answers that gives no PDF (an HTTP failure, a body
// that is no JSON, JSON that is no answer, a PDF that is no Base64) ends the
// typeset with an issue that says why; the window's button stops, and the
// previous PDF stays as it was and is not shown anew.
TEST_F(WorkspaceTypesetRoads, ACloudServiceAnsweringBadlyIsAnIssueAndThePdfStays)
{
    if (!haveProgram("python3")) {
        ZK_MISSING_ORACLE() << "python3 is needed for the stand-in cloud service";
    }
    LocalTypesetService service;
    ASSERT_TRUE(service.running());
    struct Answer {
        const char *name;
        int status;
        std::string body;
        // Words the shown issue holds.
        const char *said;
    } answers[] = {
        {"a server error", 500, "{\"status\": \"error\"}", "Bad status code 500"},
        {"no JSON", 200, "<html>not a reply</html>", "Unable to parse JSON result"},
        {"JSON without a status", 200, "{\"pdf\": \"JVBERg==\"}", "no status found"},
        {"a PDF that is no Base64", 200, "{\"status\": \"ok\", \"pdf\": \"%%%\"}",
         "unable to base 64 decode the PDF string"},
    };
    for (const Answer &answer : answers) {
        SCOPED_TRACE(answer.name);
        root = std::string(scratch / "bad") + "/" + std::to_string(&answer - answers);
        writeProject();
        write("main.pdf", "the previous PDF");
        service.answer(answer.status, answer.body);
        auto controller = openProject(2, 0, nullptr, 1);
        auto job = typesetAndWait(controller);
        ASSERT_TRUE(job);
        EXPECT_EQ(job->status(), kCrashed) << jobLog(job);
        ASSERT_FALSE(display->logs.empty());
        auto errors = display->logs.back()->errors();
        ASSERT_FALSE(errors.empty()) << shownIssues();
        EXPECT_NE(shownIssues().find(answer.said), std::string::npos) << shownIssues();
        EXPECT_EQ(readFile(file("main.pdf")), "the previous PDF");
        EXPECT_TRUE(display->outputs.empty());
        ASSERT_FALSE(display->states.empty());
        EXPECT_EQ(display->states.back().buttonState, 0);
        closeAndWait(controller);
    }
}

// A fresh project typeset twice with the Typeset command resolves its
// citation as `latexmk -pdf` does, also when its settings list no
// bibliography run: ones saved before the document cited anything, or a
// press before the project's parse found the \bibliography. The planner
// runs BibTeX once the first pass's .aux names a database.
TEST_F(WorkspaceTypesetRoads, TypesetTwiceOnAFreshProjectResolvesItsCitationAsLatexmkDoes)
{
    if (!haveProgram("latexmk") || !haveProgram("pdflatex") || !haveProgram("bibtex") || !haveProgram("pdftotext")) {
        ZK_MISSING_ORACLE() << "latexmk, pdflatex, bibtex and pdftotext are needed";
    }
    std::string folder = std::string(scratch / "latexmk");
    writeProjectFile(folder + "/main.tex", mainText);
    writeProjectFile(folder + "/chapter.tex", chapterText);
    writeProjectFile(folder + "/refs.bib", bibText);
    auto [made, status] = runCommand("cd '" + folder +
                                     "' && latexmk -pdf -interaction=nonstopmode main.tex >/dev/null 2>&1; "
                                     "pdftotext main.pdf - 2>&1");
    std::string expected = words(made);
    ASSERT_NE(expected.find("Donald Knuth"), std::string::npos) << expected;
    ASSERT_NE(expected.find("citing [1]"), std::string::npos) << expected;

    struct Case {
        const char *name;
        int64_t engine;
        // false: the application's default settings, the command given as
        // soon as the project is loaded.
        bool settingsWithoutRuns;
    } cases[] = {
        {"built-in engine, settings without bibliography runs", 1, true},
        {"pdflatex, settings without bibliography runs", 2, true},
        {"built-in engine, default settings, at once", 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.engine == 1 && !haveEngineFiles()) {
            ZK_MISSING_ORACLE() << "the build's LaTeX format and its pack of TeX inputs are needed";
        }
        root = std::string(scratch / "fresh") + "/" + std::to_string(&c - cases);
        writeProject();
        auto controller = open<FileWorkspaceController>("main.tex");
        ASSERT_TRUE(pumpUntil([&] { return loaded; }));
        display = std::make_shared<RecordingDisplay>();
        controller->setWorkspaceDisplay(display);
        if (c.settingsWithoutRuns) {
            EXPECT_TRUE(pumpUntil([&] { return quiet(controller); }));
            auto settings = controller->projectWorkspace()->typesetSettings();
            settings->setAutosenseRequirementsOn(false);
            settings->params()->setBehaviour(0);
            settings->params()->setTypesetEngine(c.engine);
            settings->params()->setFormat(1);
            settings->params()->setBibliographyEngine(c.engine == 1 ? 1 : 2);
            settings->params()->setBibliographyRuns({});
            controller->updateTypesetConfiguration();
            pump();
        }
        for (int press = 1; press <= 2; ++press) {
            SCOPED_TRACE("press " + std::to_string(press));
            auto job = typesetAndWait(controller);
            ASSERT_TRUE(job);
            ASSERT_EQ(job->status(), kCompleted) << jobLog(job);
        }
        std::string got = pdfText(file("main.pdf"));
        EXPECT_EQ(got.find("[?]"), std::string::npos) << got;
        EXPECT_EQ(got, expected) << jobLog(display->completed.back());
        closeAndWait(controller);
    }
}

// The answers of TeX Live's synctex tool: each record's fields (a record
// begins with "Page" for view, "Input" for edit).
std::vector<std::map<std::string, std::string>> synctexAnswers(const std::string &arguments)
{
    auto [text, status] = runCommand("synctex " + arguments + " 2>&1");
    std::vector<std::map<std::string, std::string>> records;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        size_t colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        std::string key = line.substr(0, colon);
        if (key == "Page" || key == "Input") {
            records.emplace_back();
        }
        if (!records.empty()) {
            records.back()[key] = line.substr(colon + 1);
        }
    }
    return records;
}

// The built-in engine writes the SyncTeX file beside the project's PDF, as
// pdflatex -synctex=1 does: TeX Live's synctex tool reads it and finds, for
// each source line of a paragraph, the places pdflatex's file gives (same
// page, within 2 bp), and from the middle of each the line pdflatex's gives;
// the viewer's own reader opens it for the project's files.
TEST_F(WorkspaceTypesetRoads, TheBuiltInEngineWritesSyncTexThatTheSynctexToolReadsAsPdflatexs)
{
    if (!haveEngineFiles()) {
        ZK_MISSING_ORACLE() << "the build's LaTeX format and its pack of TeX inputs are needed";
    }
    if (!haveProgram("pdflatex") || !haveProgram("synctex")) {
        ZK_MISSING_ORACLE() << "pdflatex and TeX Live's synctex tool are needed";
    }
    const std::string main = "\\documentclass{article}\n"               // 1
                             "\\begin{document}\n"                      // 2
                             "\\section{Opening}\n"                     // 3
                             "The first paragraph of the main file.\n"  // 4
                             "\n"                                       // 5
                             "The second paragraph, a little longer.\n" // 6
                             "\n"                                       // 7
                             "\\input{chapter}\n"                       // 8
                             "\\newpage\n"                              // 9
                             "A paragraph on the second page, whose\n"  // 10
                             "words come from four lines of the\n"      // 11
                             "source and fill more than one line of\n"  // 12
                             "the page, as AVAV and office show.\n"     // 13
                             "\n"                                       // 14
                             "\\end{document}\n";
    const std::string chapter = "\\section{Chapter}\n"                // 1
                                "Words of the chapter's paragraph.\n" // 2
                                "\n"                                  // 3
                                "Its middle paragraph.\n"             // 4
                                "\n"                                  // 5
                                "Its closing paragraph.\n";           // 6
    std::string oracle = std::string(scratch / "pdflatex");
    writeProjectFile(oracle + "/main.tex", main);
    writeProjectFile(oracle + "/chapter.tex", chapter);
    auto [log, status] = runCommand("cd '" + oracle +
                                    "' && pdflatex -synctex=1 -interaction=nonstopmode main "
                                    ">/dev/null 2>&1; pdflatex -synctex=1 -interaction=nonstopmode main 2>&1");
    ASSERT_EQ(status, 0) << log;

    write("main.tex", main);
    write("chapter.tex", chapter);
    std::filesystem::remove(file("main.synctex.gz"));
    auto controller = openProject(1, 0);
    auto job = typesetAndWait(controller);
    ASSERT_TRUE(job);
    ASSERT_EQ(job->status(), kCompleted) << jobLog(job);
    ASSERT_TRUE(std::filesystem::exists(file("main.synctex.gz")));

    struct Place {
        const char *file;
        int line;
    } places[] = {{"main.tex", 4},  {"main.tex", 6},  {"chapter.tex", 2}, {"chapter.tex", 4},
                  {"main.tex", 10}, {"main.tex", 11}, {"main.tex", 12},   {"main.tex", 13}};
    for (const Place &place : places) {
        SCOPED_TRACE(std::string(place.file) + ":" + std::to_string(place.line));
        auto theirAnswers = synctexAnswers("view -i " + std::to_string(place.line) + ":1:'" + oracle + "/" +
                                           place.file + "' -o '" + oracle + "/main.pdf'");
        auto ourAnswers = synctexAnswers("view -i " + std::to_string(place.line) + ":1:'" + file(place.file) +
                                         "' -o '" + file("main.pdf") + "'");
        ASSERT_FALSE(theirAnswers.empty() || !theirAnswers.front().count("y")) << "pdflatex's file gave no place";
        ASSERT_FALSE(ourAnswers.empty() || !ourAnswers.front().count("y")) << "our file gave no place";
        // The same places, each on the same page within 2 bp: a line of a
        // paragraph finds the line of the page that holds its words.
        auto theirs = theirAnswers.front();
        ASSERT_EQ(ourAnswers.size(), theirAnswers.size());
        for (size_t i = 0; i < ourAnswers.size(); ++i) {
            auto &ours = ourAnswers[i], &their = theirAnswers[i];
            EXPECT_EQ(ours["Page"], their["Page"]);
            for (const char *key : {"x", "y", "h", "v", "W", "H"}) {
                EXPECT_NEAR(std::stod(ours[key]), std::stod(their[key]), 2) << key << " of place " << i;
            }
        }
        // Back from the middle of pdflatex's place to the source.
        double x = std::stod(theirs["h"]) + std::stod(theirs["W"]) / 2;
        double y = std::stod(theirs["v"]) - std::stod(theirs["H"]) / 2;
        std::string at = theirs["Page"] + ":" + std::to_string(x) + ":" + std::to_string(y);
        auto theirLines = synctexAnswers("edit -o " + at + ":'" + oracle + "/main.pdf'");
        auto ourLines = synctexAnswers("edit -o " + at + ":'" + file("main.pdf") + "'");
        ASSERT_FALSE(theirLines.empty() || !theirLines.front().count("Line"));
        ASSERT_FALSE(ourLines.empty() || !ourLines.front().count("Line")) << "our file gave no source at " << at;
        auto theirLine = theirLines.front(), ourLine = ourLines.front();
        EXPECT_EQ(std::filesystem::path(ourLine["Input"]).lexically_normal(),
                  std::filesystem::path(file(place.file)).lexically_normal());
        EXPECT_EQ(std::filesystem::path(theirLine["Input"]).filename(), place.file);
        EXPECT_EQ(ourLine["Line"], theirLine["Line"]) << "at " << at;

        // The viewer's jumps: the same place from the line, the line from
        // the place.
        auto database = SyncTexDatabase::openForOutput(zkc::String(file("main.pdf")));
        ASSERT_TRUE(database);
        long long page = std::stoll(theirs["Page"]) - 1;
        bool found = false;
        for (const auto &box : database->boxesForSourceLine(zkc::String(file(place.file)), place.line, 0, page)) {
            found = found || (box.page == page && box.rect.origin.y <= y + 24 &&
                              box.rect.origin.y + box.rect.size.height >= y - 24);
        }
        EXPECT_TRUE(found) << "the viewer found no box of the line near " << at;
        auto back = database->sourcePlaceAtPoint(page, zkc::Point(x, y));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->path.stdString(), file(place.file));
        EXPECT_EQ(back->line, std::stoi(theirLine["Line"]));
    }
    closeAndWait(controller);
}

// A document that sets \synctex to 0 gets from the built-in engine what
// pdflatex -synctex=1 gives it: no SyncTeX file when the parameter is 0 as
// the first page ships out (the file an earlier run left is removed, as
// pdflatex removes it), and no places for the pages shipped out while it is
// 0, whatever it is set to later.
TEST_F(WorkspaceTypesetRoads, TheBuiltInEngineWritesSyncTexAsPdflatexDoesWhenTheDocumentTurnsItOff)
{
    if (!haveEngineFiles()) {
        ZK_MISSING_ORACLE() << "the build's LaTeX format and its pack of TeX inputs are needed";
    }
    if (!haveProgram("pdflatex") || !haveProgram("synctex")) {
        ZK_MISSING_ORACLE() << "pdflatex and TeX Live's synctex tool are needed";
    }
    struct Case {
        const char *name;
        std::string main;
        int lines;
    } cases[] = {
        {"off as the first page ships out",
         "\\documentclass{article}\n\\synctex=0\n\\begin{document}\nThe first page.\n\\newpage\n"
         "\\synctex=1\nThe second page, after it is on again.\n\\end{document}\n",
         8},
        {"off for the second page",
         "\\documentclass{article}\n\\begin{document}\nThe first page.\n\\newpage\n\\synctex=0\n"
         "The second page.\n\\newpage\n\\synctex=1\nThe third page.\n\\end{document}\n",
         10},
    };
    const std::string stale = "left by an earlier run";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string index = std::to_string(&c - cases);
        std::string oracle = std::string(scratch / "synctex-off-pdflatex") + "/" + index;
        writeProjectFile(oracle + "/main.tex", c.main);
        writeProjectFile(oracle + "/main.synctex.gz", stale);
        auto [log, status] =
            runCommand("cd '" + oracle + "' && pdflatex -synctex=1 -interaction=nonstopmode main 2>&1");
        ASSERT_EQ(status, 0) << log;

        root = std::string(scratch / "synctex-off") + "/" + index;
        write("main.tex", c.main);
        write("main.synctex.gz", stale);
        auto controller = openProject(1, 0);
        auto job = typesetAndWait(controller);
        ASSERT_TRUE(job);
        ASSERT_EQ(job->status(), kCompleted) << jobLog(job);
        bool theirFile = std::filesystem::exists(oracle + "/main.synctex.gz");
        ASSERT_EQ(std::filesystem::exists(file("main.synctex.gz")), theirFile);
        for (int line = 1; theirFile && line <= c.lines; ++line) {
            SCOPED_TRACE("line " + std::to_string(line));
            auto placed = [](std::vector<std::map<std::string, std::string>> answers) {
                std::erase_if(answers, [](const auto &answer) { return !answer.count("y"); });
                return answers;
            };
            auto theirs = placed(synctexAnswers("view -i " + std::to_string(line) + ":1:'" + oracle +
                                                "/main.tex' -o '" + oracle + "/main.pdf'"));
            auto ours = placed(synctexAnswers("view -i " + std::to_string(line) + ":1:'" + file("main.tex") + "' -o '" +
                                              file("main.pdf") + "'"));
            ASSERT_EQ(ours.size(), theirs.size());
            for (size_t i = 0; i < ours.size(); ++i) {
                EXPECT_EQ(ours[i]["Page"], theirs[i]["Page"]);
                for (const char *key : {"x", "y"}) {
                    EXPECT_NEAR(std::stod(ours[i][key]), std::stod(theirs[i][key]), 2) << key;
                }
            }
        }
        closeAndWait(controller);
    }
}

// Every road that writes SyncTeX data leaves it beside the PDF the user gets,
// where the viewer looks: TeX Live's synctex tool finds, through the file
// beside the new PDF, the second page for the line written on it. A road
// that writes none leaves none there, not even one an earlier run left.
TEST_F(WorkspaceTypesetRoads, SyncTexBesideThePdfOnEveryRoadThatWritesIt)
{
    if (!haveProgram("pdflatex") || !haveProgram("synctex")) {
        ZK_MISSING_ORACLE() << "pdflatex and TeX Live's synctex tool are needed";
    }
    BuildScriptManager::shared();
    std::string scripts = BuildScriptManager::buildScriptsDirectory().stdString();
    writeProjectFile(scripts + "/marqel-test-hidden-synctex.qdbuild",
                     "cd \"${MARQEL_ROOTFILE%/*}/\" || exit 1\n"
                     "exec pdflatex -synctex=1 -interaction=nonstopmode -output-directory=\"$MARQEL_TEMPDIR\" "
                     "\"./${MARQEL_ROOTFILE##*/}\"\n");
    writeProjectFile(scripts + "/marqel-test-plain-synctex.qdbuild",
                     "cd \"${MARQEL_ROOTFILE%/*}/\" || exit 1\n"
                     "exec pdflatex -synctex=-1 -interaction=nonstopmode \"./${MARQEL_ROOTFILE##*/}\"\n");
    writeProjectFile(scripts + "/marqel-test-no-synctex.qdbuild",
                     "cd \"${MARQEL_ROOTFILE%/*}/\" || exit 1\n"
                     "exec pdflatex -interaction=nonstopmode \"./${MARQEL_ROOTFILE##*/}\"\n");
    const char *pages = "\\documentclass{article}\n\\begin{document}\nFirst page words.\n\\newpage\n"
                        "Second page words.\n\\end{document}\n";
    const char *pagesWithoutSyncTex = "\\documentclass{article}\n\\synctex=0\n\\begin{document}\nFirst page words.\n"
                                      "\\newpage\nSecond page words.\n\\end{document}\n";
    struct Road {
        const char *name;
        int64_t engine;
        const char *program;
        const char *buildScript;
        bool hidden;
        const char *text;
        // The SyncTeX file expected beside the PDF (none: nullptr), and the
        // line of main.tex on the second page.
        const char *synctex;
        int secondPageLine;
    } roads[] = {
        {"built-in engine", 1, nullptr, nullptr, true, pages, "main.synctex.gz", 5},
        {"pdflatex, hidden intermediate files", 2, "pdflatex", nullptr, true, pages, "main.synctex.gz", 5},
        {"pdflatex, intermediate files beside", 2, "pdflatex", nullptr, false, pages, "main.synctex.gz", 5},
        {"xelatex, hidden intermediate files", 4, "xelatex", nullptr, true, pages, "main.synctex.gz", 5},
        {"latexmk", 2, "latexmk", "latexmk", true, pages, "main.synctex.gz", 5},
        {"build script writing into the hidden folder", 2, "pdflatex", "marqel-test-hidden-synctex", true, pages,
         "main.synctex.gz", 5},
        {"build script writing uncompressed SyncTeX", 2, "pdflatex", "marqel-test-plain-synctex", true, pages,
         "main.synctex", 5},
        {"build script writing none", 2, "pdflatex", "marqel-test-no-synctex", true, pages, nullptr, 0},
        {"pdflatex, hidden, document turning it off", 2, "pdflatex", nullptr, true, pagesWithoutSyncTex, nullptr, 0},
        {"pdflatex, beside, document turning it off", 2, "pdflatex", nullptr, false, pagesWithoutSyncTex, nullptr, 0},
    };
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        if (road.engine == 1 && !haveEngineFiles()) {
            ZK_MISSING_ORACLE() << "the build's LaTeX format and its pack of TeX inputs are needed";
        }
        if (road.program && !haveProgram(road.program)) {
            ZK_MISSING_ORACLE() << road.program << " is needed";
        }
        root = std::string(scratch / "synctex-roads") + "/" + std::to_string(&road - roads);
        // A first typeset with pdflatex leaves SyncTeX data of its own, in
        // the hidden folder and beside its PDF; then the road's typeset.
        write("main.tex", "\\documentclass{article}\n\\begin{document}\nAn earlier\n\\newpage\ndocument\n"
                          "\\newpage\nof three pages.\n\\end{document}\n");
        {
            auto earlier = openProject(2, 0);
            auto settings = earlier->projectWorkspace()->typesetSettings();
            settings->params()->setHiddenDirectory(road.hidden);
            earlier->updateTypesetConfiguration();
            auto job = typesetAndWait(earlier);
            ASSERT_TRUE(job);
            ASSERT_EQ(job->status(), kCompleted) << jobLog(job);
            ASSERT_TRUE(std::filesystem::exists(file("main.synctex.gz")));
            closeAndWait(earlier);
        }
        // A plain SyncTeX file of some other run, which the tools never
        // touch.
        write("main.synctex", "SyncTeX Version:1\nInput:1:/elsewhere/main.tex\n");
        write("main.tex", road.text);
        auto controller = openProject(road.engine, 0, road.buildScript);
        auto settings = controller->projectWorkspace()->typesetSettings();
        settings->params()->setHiddenDirectory(road.hidden);
        controller->updateTypesetConfiguration();
        pump();
        auto job = typesetAndWait(controller);
        ASSERT_TRUE(job);
        ASSERT_EQ(job->status(), kCompleted) << jobLog(job);
        ASSERT_FALSE(display->outputs.empty());
        EXPECT_EQ(display->outputs.back(), file("main.pdf"));
        auto [pageCount, infoStatus] = runCommand("pdfinfo '" + file("main.pdf") + "' 2>&1 | grep '^Pages:'");
        EXPECT_NE(pageCount.find(" 2"), std::string::npos) << "not the new PDF: " << pageCount;
        for (const char *name : {"main.synctex.gz", "main.synctex"}) {
            bool expected = road.synctex && std::string(name) == road.synctex;
            EXPECT_EQ(std::filesystem::exists(file(name)), expected) << name;
        }
        if (road.synctex) {
            auto answers = synctexAnswers("view -i " + std::to_string(road.secondPageLine) + ":1:'" + file("main.tex") +
                                          "' -o '" + file("main.pdf") + "'");
            ASSERT_FALSE(answers.empty()) << "synctex found nothing through " << road.synctex;
            EXPECT_EQ(answers.front()["Page"], "2");
            answers = synctexAnswers("view -i 3:1:'" + file("main.tex") + "' -o '" + file("main.pdf") + "'");
            ASSERT_FALSE(answers.empty());
            EXPECT_EQ(answers.front()["Page"], "1");
        }
        closeAndWait(controller);
    }
    for (const char *name : {"marqel-test-hidden-synctex", "marqel-test-plain-synctex", "marqel-test-no-synctex"}) {
        std::filesystem::remove(scripts + "/" + name + ".qdbuild");
    }
}

// The issues the window shows after a pdflatex road are those the log
// parser reads from the run's log, with their files and lines.
TEST_F(WorkspaceTypesetRoads, TheShownIssuesAreTheLogParsersOfTheLastRun)
{
    if (!haveProgram("pdflatex") || !haveProgram("bibtex")) {
        ZK_MISSING_ORACLE() << "pdflatex and bibtex are needed";
    }
    writeProject();
    // Every issue the parser finds is shown.
    auto level = Settings::shared().typesetIssueLevel();
    Settings::shared().setTypesetIssueLevel(2);
    struct Restore {
        int64_t level;
        ~Restore() { Settings::shared().setTypesetIssueLevel(level); }
    } restore{level};
    auto controller = openProject(2, 0);
    auto job = typesetAndWait(controller);
    ASSERT_TRUE(job);
    ASSERT_EQ(job->status(), kCompleted) << jobLog(job);
    ASSERT_FALSE(display->logs.empty());
    auto shown = display->logs.back()->allIssues();

    auto logText = readFile(file("main.log"));
    ASSERT_FALSE(logText.empty());
    LatexLogParser parser(zkc::String(logText), std::make_shared<LatexLogParserState>(), {});
    parser.parse();
    auto parsed = parser.state()->issues;
    auto parsedLines = describeIssues(parsed);
    ASSERT_FALSE(parsedLines.empty());
    EXPECT_EQ(describeIssues(shown), parsedLines);
    bool undefinedInChapter = false;
    for (const auto &issue : shown) {
        undefinedInChapter = undefinedInChapter || (issue->file().lastPathComponent() == "chapter.tex" &&
                                                    issue->message().stdString().find("nowhere") != std::string::npos);
    }
    EXPECT_TRUE(undefinedInChapter) << ::testing::PrintToString(describeIssues(shown));
    closeAndWait(controller);
}

// A document that needs more than one pass of the built-in engine shows each
// of its faults once, as many as pdflatex's log of its last run holds
// (its "!" lines): two undefined commands, one of them twice on a line, and
// a picture that is no picture, which the engine meets on every pass.
TEST_F(WorkspaceTypesetRoads, TheBuiltInEngineShowsEachFaultOnceWhateverItsPasses)
{
    if (!haveProgram("pdflatex")) {
        ZK_MISSING_ORACLE() << "pdflatex is needed";
    }
    if (!haveEngineFiles()) {
        ZK_MISSING_ORACLE() << "the build's LaTeX format and its pack of TeX inputs are needed";
    }
    const char *text = "\\documentclass{article}\n"
                       "\\usepackage{graphicx}\n"
                       "\\begin{document}\n"
                       "\\tableofcontents\n"
                       "\\section{One}\\label{one}\n"
                       "See page~\\pageref{two}.\n"
                       "\\undefinedone\n"
                       "\\section{Two}\\label{two}\n"
                       "\\undefinedtwo{} and \\undefinedtwo\n"
                       "\\includegraphics{broken.png}\n"
                       "\\end{document}\n";
    const std::string broken = std::string("\x89PNG\r\n\x1a\n", 8) + "not the rest of a PNG, not the rest of a PNG";
    std::string folder = std::string(scratch / "oracle-passes");
    writeProjectFile(folder + "/main.tex", text);
    writeProjectFile(folder + "/broken.png", broken);
    auto [ran, status] = runCommand("cd '" + folder +
                                    "' && for pass in 1 2 3; do "
                                    "pdflatex -interaction=nonstopmode main >/dev/null 2>&1; done; "
                                    "grep -c '^!' main.log");
    const int expected = std::atoi(ran.c_str());
    ASSERT_EQ(expected, 4) << "pdflatex's log: " << ran;

    write("main.tex", text);
    write("broken.png", broken);
    for (int64_t behaviour : {0, 2}) {
        SCOPED_TRACE(behaviour == 0 ? "by hand" : "live");
        auto controller = openProject(1, behaviour);
        auto job = typesetAndWait(controller);
        ASSERT_TRUE(job);
        ASSERT_FALSE(display->logs.empty());
        auto log = display->logs.back();
        size_t passes = 0;
        for (const auto &entry : log->entries()) {
            passes += entry.category() == 1 ? 1 : 0;
        }
        EXPECT_GE(passes, 2u) << jobLog(job);
        std::vector<std::string> shown;
        for (const auto &issue : log->errors()) {
            shown.push_back(std::to_string(issue->line()) + " " + issue->message().stdString());
        }
        EXPECT_EQ(shown.size(), size_t(expected))
            << ::testing::PrintToString(shown) << " after " << passes << " passes";
        closeAndWait(controller);
    }
}

// What cannot be typeset says why to the window, and the next request
// tries again: no stop of the process, no completion left uncalled.
TEST_F(WorkspaceTypesetRoads, AMissingFormatIsAnIssueAndTheNextTypesetTriesAgain)
{
    if (!haveEngineFiles()) {
        ZK_MISSING_ORACLE() << "the build's LaTeX format and its pack of TeX inputs are needed";
    }
    writeProject();
    struct Broken {
        const char *name;
        BuiltInEngineResources resources;
        std::string named;
    } cases[] = {
        {"a formats folder that is not there",
         {"", "", "", zkc::String(scratch / "nowhere"), {}},
         "nowhere/latex.dgst"},
        {"a format file that is not there",
         {zkc::String(scratch / "gone/latex.dgst"), "", "", "", {}},
         "gone/latex.dgst"},
        {"a file that is no format", {zkc::String(scratch / "project/chapter.tex"), "", "", "", {}}, "chapter.tex"},
    };
    for (const Broken &broken : cases) {
        SCOPED_TRACE(broken.name);
        TypesetController::setEngineResources(broken.resources);
        auto controller = openProject(1, 0);
        std::shared_ptr<TypesetJob> heard;
        bool called = false;
        auto typesetter = std::dynamic_pointer_cast<TypesetController>(controller->typesetController());
        ASSERT_TRUE(typesetter);
        typesetter->initiateTypeset(0, [&](std::shared_ptr<TypesetJob> job) {
            called = true;
            heard = job;
        });
        ASSERT_TRUE(pumpUntil([&] { return called; }));
        EXPECT_FALSE(heard);
        ASSERT_FALSE(display->logs.empty());
        auto issues = display->logs.back()->allIssues();
        ASSERT_EQ(issues.size(), 1u);
        EXPECT_EQ(issues.front()->type(), kTypesetIssueError);
        EXPECT_NE(issues.front()->message().stdString().find(broken.named), std::string::npos)
            << issues.front()->message().stdString();
        // The window's own request hears the refusal and its reason, once
        // the issue is shown.
        size_t logs = display->logs.size();
        bool answered = false;
        std::shared_ptr<TypesetJob> started;
        zkc::String reason;
        controller->typesetController()->typeset([&](std::shared_ptr<TypesetJob> job, zkc::String why) {
            answered = true;
            started = job;
            reason = why;
            EXPECT_GT(display->logs.size(), logs);
        });
        ASSERT_TRUE(pumpUntil([&] { return answered; }));
        EXPECT_FALSE(started);
        EXPECT_NE(reason.stdString().find(broken.named), std::string::npos) << reason.stdString();

        // Mended, the same controller typesets.
        TypesetController::setEngineResources(BuiltInEngineResources());
        auto job = typesetAndWait(controller);
        ASSERT_TRUE(job);
        EXPECT_EQ(job->status(), kCompleted);
        EXPECT_TRUE(std::filesystem::exists(file("main.pdf")));
        closeAndWait(controller);
        std::filesystem::remove(file("main.pdf"));
    }
}

// A build script that fails, or runs past its time limit (then it and what
// it started are killed), ends the typeset with an issue saying so; the
// previous PDF stays as it was.
TEST_F(WorkspaceTypesetRoads, AFailingOrHangingBuildScriptIsAnIssueAndThePdfStays)
{
    if (!haveProgram("pdflatex")) {
        ZK_MISSING_ORACLE() << "pdflatex is needed (a TeX distribution runs build scripts)";
    }
    std::string folder = BuildScriptManager::buildScriptsDirectory().stdString();
    std::string pidFile = std::string(scratch / "script.pid");
    struct Script {
        const char *name;
        std::string text;
        const char *said;
    } scripts[] = {
        {"marqel-test-fails", "echo 'no luck' >&2\nexit 3\n", "failed (exit status 3)"},
        {"marqel-test-hangs", "echo $$ > '" + pidFile + "'\nsleep 600\n", "did not finish within 2 seconds"},
    };
    setBuildScriptTimeLimit(2);
    for (const Script &script : scripts) {
        SCOPED_TRACE(script.name);
        std::string path = folder + "/" + script.name + ".qdbuild";
        writeProjectFile(path, script.text);
        root = std::string(scratch / "scripts") + "/" + script.name;
        writeProject();
        write("main.pdf", "the previous PDF");
        auto controller = openProject(2, 0, script.name);
        auto started = std::chrono::steady_clock::now();
        auto job = typesetAndWait(controller);
        ASSERT_TRUE(job);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
        EXPECT_EQ(job->status(), kCrashed);
        EXPECT_NE(shownIssues().find(script.said), std::string::npos) << shownIssues();
        EXPECT_EQ(readFile(file("main.pdf")), "the previous PDF");
        EXPECT_TRUE(display->outputs.empty());
        closeAndWait(controller);
        std::filesystem::remove(path);
    }
    setBuildScriptTimeLimit(1800);
    // The hanging script was killed, not left behind.
    std::string pid = readFile(pidFile);
    ASSERT_FALSE(pid.empty());
    EXPECT_NE(::kill(std::stoi(pid), 0), 0) << "the script " << pid << " still runs";
}

// What the window is shown, in order, for a typeset that succeeds, fails or
// is cancelled: the button spins while the job runs, stops first, and only
// then are the log, the PDF and the job's end shown.
TEST_F(WorkspaceTypesetRoads, TheWindowSeesTheTypesettingStatesInOrder)
{
    if (!haveEngineFiles()) {
        ZK_MISSING_ORACLE() << "the build's LaTeX format and its pack of TeX inputs are needed";
    }
    using Events = std::vector<std::string>;
    writeProject();
    {
        SCOPED_TRACE("success");
        auto controller = openProject(1, 0);
        ASSERT_TRUE(typesetAndWait(controller));
        EXPECT_EQ(display->events, (Events{"button 1, PDF behind", "button 0, PDF current", "log", "output", "done"}));
        closeAndWait(controller);
    }
    if (!haveProgram("pdflatex")) {
        ZK_MISSING_ORACLE() << "pdflatex is needed (a TeX distribution runs build scripts)";
    }
    std::string folder = BuildScriptManager::buildScriptsDirectory().stdString();
    {
        SCOPED_TRACE("failure");
        std::string path = folder + "/marqel-test-states-fail.qdbuild";
        writeProjectFile(path, "exit 1\n");
        root = std::string(scratch / "fails");
        writeProject();
        auto controller = openProject(2, 0, "marqel-test-states-fail");
        ASSERT_TRUE(typesetAndWait(controller));
        EXPECT_EQ(display->events, (Events{"button 1, PDF behind", "button 0, PDF behind", "log with errors", "done"}));
        closeAndWait(controller);
        std::filesystem::remove(path);
    }
    {
        SCOPED_TRACE("cancel");
        std::string path = folder + "/marqel-test-states-wait.qdbuild";
        writeProjectFile(path, "sleep 600\n");
        root = std::string(scratch / "cancelled");
        writeProject();
        auto controller = openProject(2, 0, "marqel-test-states-wait");
        display->events.clear();
        controller->typesetController()->typeset();
        ASSERT_TRUE(pumpUntil([&] { return !display->events.empty(); }));
        controller->typesetController()->cancel();
        ASSERT_TRUE(pumpUntil([&] { return !display->completed.empty(); }, 60));
        EXPECT_EQ(display->completed.back()->status(), kCancelled);
        EXPECT_EQ(display->events, (Events{"button 1, PDF behind", "button 0, PDF behind", "log", "done"}));
        EXPECT_TRUE(display->logs.back()->allIssues().empty());
        closeAndWait(controller);
        std::filesystem::remove(path);
    }
}

// PDF writes asked for while a typeset runs are served together by one
// typeset; a destination in a folder that cannot be written fails alone,
// with its reason, and keeps the file it had.
TEST_F(WorkspaceTypesetRoads, PdfWritesAskedDuringATypesetAreServedTogether)
{
    if (!haveEngineFiles() || !haveProgram("pdftotext")) {
        ZK_MISSING_ORACLE() << "the build's LaTeX format, its pack of TeX inputs and pdftotext are needed";
    }
    writeProject();
    std::string locked = std::string(scratch / "locked");
    writeProjectFile(locked + "/c.pdf", "the previous PDF");
    // Root writes wherever permissions say no: the folder is made immutable.
    bool lockedDown = ::geteuid() == 0 ? runCommand("chattr +i '" + locked + "' 2>&1").second == 0
                                       : ::chmod(locked.c_str(), 0555) == 0;
    if (!lockedDown) {
        GTEST_SKIP() << "no folder here can be made unwritable";
    }
    struct Unlock {
        std::string folder;
        ~Unlock()
        {
            if (::geteuid() == 0) {
                runCommand("chattr -i '" + folder + "' 2>&1");
            } else {
                ::chmod(folder.c_str(), 0755);
            }
        }
    } unlock{locked};

    auto controller = openProject(1, 0);
    auto typesetter = controller->typesetController();
    std::vector<std::string> destinations = {std::string(scratch / "out1/a.pdf"), std::string(scratch / "out2/b.pdf"),
                                             locked + "/c.pdf"};
    std::filesystem::create_directories(scratch / "out1");
    std::filesystem::create_directories(scratch / "out2");
    std::vector<std::shared_ptr<zkc::BaseError<>>> answers(destinations.size());
    std::vector<bool> answered(destinations.size(), false);
    typesetter->typeset();
    for (size_t i = 0; i < destinations.size(); ++i) {
        typesetter->writePDFToItem(localItem(destinations[i]), [&, i](std::shared_ptr<zkc::BaseError<>> error) {
            answers[i] = error;
            answered[i] = true;
        });
    }
    ASSERT_TRUE(
        pumpUntil([&] { return std::all_of(answered.begin(), answered.end(), [](bool b) { return b; }); }, 120));
    ASSERT_TRUE(pumpUntil([&] { return display->completed.size() == 2; }, 60));
    std::string expected = pdfText(file("main.pdf"));
    ASSERT_NE(expected.find("Chapter words"), std::string::npos);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_FALSE(answers[i]) << answers[i]->description().stdString();
        EXPECT_EQ(pdfText(destinations[i]), expected);
    }
    ASSERT_TRUE(answers[2]);
    EXPECT_NE(answers[2]->description().stdString().find("c.pdf"), std::string::npos)
        << answers[2]->description().stdString();
    EXPECT_EQ(readFile(destinations[2]), "the previous PDF");
    // The two typesets: the one asked for, and the one that served the writes.
    EXPECT_EQ(display->completed.size(), 2u);
    closeAndWait(controller);
}

} // namespace
} // namespace qd
