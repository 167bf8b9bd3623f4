#include "app/core/Settings.h"
#include "app/resources/LocalisationManager.h"
#include "app/typeset/LatexLogParser.h"
#include "app/typeset/TypesetLog.h"
#include "app/typeset/TypesetResult.h"
#include "core/base/Date.h"
#include "core/base/Temporary.h"
#include "engine/tex/driver/ZKTex.h"

#include "app/AppTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace qd {
namespace {

using qd::testing::ScratchFolder;
using qd::testing::writeFile;

std::vector<std::string> messages(const TypesetIssueList &issues)
{
    std::vector<std::string> out;
    for (const auto &issue : issues) {
        out.push_back(issue->message().stdString());
    }
    return out;
}

std::shared_ptr<TypesetOperationOutcome> outcomeWithOutput(int64_t tool, const std::string &output)
{
    auto outcome = TypesetOperationOutcome::make(tool);
    outcome->addCommandMessage("command\n");
    outcome->addOutputMessage(zkc::String(output));
    return outcome;
}

const char *kLog = "(./main.tex\n"
                   "LaTeX Warning: Reference `x' on page 1 undefined on input line 5.\n"
                   "Overfull \\hbox (1.0pt too wide) in paragraph at lines 7--8\n"
                   "[]text\n"
                   "! Undefined control sequence.\n"
                   "l.9 \\foo\n"
                   ")\n";

TEST(TypesetLogTest, IssueLevelFiltersParsedIssuesOnly)
{
    struct Case {
        int64_t level;
        std::vector<std::string> errors;
        std::vector<std::string> warnings;
    };
    const std::string warning = "LaTeX Warning: Reference `x' on page 1 undefined on input line 5";
    const std::string box = "Overfull \\hbox (1.0pt too wide)";
    const std::string error = "Undefined control sequence. (\\foo ...)";
    const std::vector<Case> cases = {
        {0, {error}, {"engine warning"}},
        {1, {error}, {warning, "engine warning"}},
        {2, {error}, {warning, "engine warning", box}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.level);
        auto log = TypesetLog::make();
        log->setIssueLevel(c.level);
        log->addOperationOutcome(outcomeWithOutput(1, kLog));
        log->addIssue({MarqelTypesetIssue::make(kTypesetIssueWarning, "engine warning", -1, -1, "")});
        EXPECT_EQ(messages(log->errors()), c.errors);
        EXPECT_EQ(messages(log->warnings()), c.warnings);
    }
}

// Passes of one tool meet the same faults again: each is listed once, as
// many times as the pass that met it most often, and a fault met by one
// pass only is listed too.
TEST(TypesetLogTest, AFaultMetOnEveryPassIsListedOnce)
{
    auto issue = [](const char *message, int64_t line, const char *file, int32_t type = kTypesetIssueError) {
        return MarqelTypesetIssue::make(type, message, line, -1, file);
    };
    struct Case {
        const char *name;
        std::vector<TypesetIssueList> passes;
        std::vector<std::string> listed;
    };
    const std::vector<Case> cases = {
        {"one fault, three passes",
         {{issue("Undefined", 6, "main.tex")},
          {issue("Undefined", 6, "main.tex")},
          {issue("Undefined", 6, "main.tex")}},
         {"Undefined"}},
        {"two equal faults on one line stay two",
         {{issue("Undefined", 8, "main.tex"), issue("Undefined", 8, "main.tex")},
          {issue("Undefined", 8, "main.tex"), issue("Undefined", 8, "main.tex")}},
         {"Undefined", "Undefined"}},
        {"./ names the same file", {{issue("Missing", 2, "./a.tex")}, {issue("Missing", 2, "a.tex")}}, {"Missing"}},
        {"another line, file or kind is another fault",
         {{issue("Undefined", 6, "main.tex")},
          {issue("Undefined", 7, "main.tex"), issue("Undefined", 6, "ch.tex"),
           issue("Undefined", 6, "main.tex", kTypesetIssueWarning), issue("Undefined", 6, "main.tex")}},
         {"Undefined", "Undefined", "Undefined", "Undefined"}},
        {"a fault only a later pass meets",
         {{issue("First", 1, "main.tex")}, {issue("First", 1, "main.tex"), issue("Later", 3, "main.tex")}},
         {"First", "Later"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto log = TypesetLog::make();
        log->setIssueLevel(2);
        for (const auto &pass : c.passes) {
            log->addIssuesOfFurtherPass(pass);
        }
        EXPECT_EQ(messages(log->allIssues()), c.listed);
    }
}

TEST(TypesetLogTest, GroupsOfAllIssues)
{
    auto log = TypesetLog::make();
    log->setIssueLevel(2);
    log->addOperationOutcome(outcomeWithOutput(1, kLog));
    auto bundle = MarqelTypesetIssue::make(kTypesetIssueMissingBundle, "bundle", -1, -1, "");
    bundle->setBundleIdentifier("fonts-extra");
    log->addIssue({MarqelTypesetIssue::make(kTypesetIssueInaccessibleFile, "no access", -1, -1, "/p/a.tex"), bundle});
    std::vector<int32_t> types;
    for (const auto &issue : log->allIssues()) {
        types.push_back(issue->type());
    }
    EXPECT_EQ(types, (std::vector<int32_t>{4, 3, 0, 1, 2}));
    EXPECT_EQ(messages(log->errors()).front(), "bundle");
    EXPECT_EQ(messages(log->warnings()).front(), "no access");
    EXPECT_EQ(log->missingBundleIdentifiers(), std::set<zkc::String>({"fonts-extra"}));
}

TEST(TypesetLogTest, EntriesAndParsingByTool)
{
    auto log = TypesetLog::make();
    log->addManagerMessage("");
    EXPECT_TRUE(log->entries().empty());
    log->addOperationOutcome(outcomeWithOutput(1, kLog));
    log->addOperationOutcome(outcomeWithOutput(2, "This is BibTeX\n"));
    // A bibliography step is not parsed: the issues stay those of the TeX run.
    EXPECT_EQ(log->errors().size(), 1u);
    EXPECT_EQ(log->lastLogTextForCategory(2), zkc::String("command\nThis is BibTeX\n"));
    EXPECT_EQ(log->lastLogTextForCategory(3), zkc::String());
    log->addManagerMessage("note");
    EXPECT_EQ(log->lastLogTextForCategory(1), zkc::String("note"));
    EXPECT_EQ(log->entries().back().title, zkc::String("Typeset Manager: "));
    // A later TeX step replaces the parser's issues.
    log->addOperationOutcome(outcomeWithOutput(4, "(./main.tex)\n"));
    EXPECT_TRUE(log->errors().empty());

    std::vector<std::pair<int64_t, int>> categories = {{3, 0}, {6, 0},  {7, 0},  {10, 0}, {21, 0}, {2, 2},
                                                       {9, 2}, {12, 2}, {52, 2}, {5, 3},  {15, 3}, {53, 3},
                                                       {0, 1}, {1, 1},  {51, 1}, {54, 1}, {-1, 1}};
    for (const auto &[tool, category] : categories) {
        EXPECT_EQ((TypesetLogEntry{tool, {}, {}}.category()), category) << tool;
    }
}

TEST(TypesetLogTest, AnEarlierRunsLongLogKeepsItsEndsOnceALaterRunComes)
{
    // Two TeX runs of a long log (a multi-byte character at each end) and a
    // short one; a bibliography step's long text between them stays whole.
    std::string line = "Underfull \\hbox (badness 10000) in paragraph \xc3\xa9\n";
    std::string longLog;
    while (longLog.size() < 3 * 1024 * 1024) {
        longLog += line;
    }
    const std::string first = "\xc3\xa9 first run\n" + longLog + "last line of the first run\n";
    auto earlier = outcomeWithOutput(1, first);
    auto log = TypesetLog::make();
    log->addOperationOutcome(earlier);
    log->addOperationOutcome(outcomeWithOutput(2, longLog));
    // The last run is whole while no run follows it.
    EXPECT_EQ(log->entries()[0].messages[1].second.stdString(), first);
    log->addOperationOutcome(outcomeWithOutput(1, longLog + "! Undefined control sequence.\nl.3 \\x\n"));

    for (const auto &text : {log->entries()[0].messages[1].second, earlier->logContents().messages[1].second}) {
        const std::string kept = text.stdString();
        EXPECT_LT(kept.size(), 200u * 1024);
        EXPECT_EQ(kept.substr(0, 16), first.substr(0, 16));
        EXPECT_EQ(kept.substr(kept.size() - 27), "last line of the first run\n");
        EXPECT_NE(kept.find("characters of this run's log left out"), std::string::npos);
    }
    // The bibliography step and the last run are whole; the last run is
    // the one parsed.
    EXPECT_EQ(log->entries()[1].messages[1].second.stdString(), longLog);
    EXPECT_EQ(log->entries()[2].messages[1].second.length(), zkc::String(longLog).length() + 37);
    EXPECT_EQ(log->errors().size(), 1u);

    // Once another log is shown in its place, the last run keeps its ends
    // too, and its issues stay; the bibliography step's text stays whole.
    auto shown = log->copy();
    log->keepEndsOnly();
    const std::string last = log->entries()[2].messages[1].second.stdString();
    EXPECT_LT(last.size(), 200u * 1024);
    EXPECT_NE(last.find("the window shows a later run's log"), std::string::npos);
    EXPECT_EQ(last.substr(last.size() - 7), "l.3 \\x\n");
    EXPECT_EQ(log->outcomes().back()->logContents().messages[1].second.stdString(), last);
    EXPECT_EQ(log->entries()[1].messages[1].second.stdString(), longLog);
    EXPECT_EQ(log->errors().size(), 1u);
    // A copy taken before keeps its own texts whole.
    EXPECT_EQ(shown->entries()[2].messages[1].second.length(), zkc::String(longLog).length() + 37);
}

TEST(TypesetLogTest, ResumedParsingAndCapturedStates)
{
    auto log = TypesetLog::make();
    log->capturePoints()[0] = 7;
    log->capturePoints()[30] = 8;
    log->addOperationOutcome(outcomeWithOutput(51, kLog));
    ASSERT_EQ(log->capturedStates().size(), 2u);
    EXPECT_EQ(log->capturePoints().size(), 2u); // handed to every parse, never consumed
    // A parse that resumes from the state at the end examines no line again:
    // the issues are those the state carries, none added twice.
    auto end = std::make_shared<LatexLogParserState>();
    LatexLogParser parser(zkc::String(std::string("command\n") + kLog), end, {});
    parser.parse();
    auto resumed = TypesetLog::make();
    resumed->setStartState(parser.state());
    resumed->addOperationOutcome(outcomeWithOutput(1, kLog));
    EXPECT_EQ(resumed->errors().size(), 1u);
    EXPECT_EQ(resumed->allIssues().size(), 1u);
}

TEST(TypesetLogTest, SameIssues)
{
    auto a = TypesetLog::make();
    auto b = TypesetLog::make();
    a->addIssue({MarqelTypesetIssue::make(0, "e", 3, 1, "./main.tex")});
    b->addIssue({MarqelTypesetIssue::make(0, "e", 3, 9, "main.tex"), MarqelTypesetIssue::make(1, "w", -1, -1, "")});
    EXPECT_TRUE(a->hasSameIssuesAs(*b));
    EXPECT_FALSE(b->hasSameIssuesAs(*a));
    EXPECT_TRUE(TypesetLog::make()->hasSameIssuesAs(*a));
    auto c = TypesetLog::make();
    c->addIssue({MarqelTypesetIssue::make(0, "e", 4, 1, "./main.tex")});
    EXPECT_FALSE(a->hasSameIssuesAs(*c));
}

TEST(TypesetLogTest, Descriptions)
{
    LocalisationManager::shared().setShouldSuppressLocalisation(true);
    // The English texts for this test only: the tests after it read translations.
    std::shared_ptr<void> restore(nullptr,
                                  [](void *) { LocalisationManager::shared().setShouldSuppressLocalisation(false); });
    struct Case {
        std::shared_ptr<MarqelTypesetIssue> issue;
        std::string location;
    };
    auto bundle = MarqelTypesetIssue::make(3, "m", -1, -1, "");
    bundle->setBundleIdentifier("org.example.fonts");
    const std::vector<Case> cases = {
        {MarqelTypesetIssue::make(0, "m", 7, 1, "/tmp/x/main.tex"), "main.tex (line 7)"},
        {MarqelTypesetIssue::make(1, "m", -1, 1, ""), "Warning"},
        {MarqelTypesetIssue::make(2, "m", -1, 1, ""), "Warning"},
        {MarqelTypesetIssue::make(0, "m", -1, 1, ""), "Error"},
        {MarqelTypesetIssue::make(1, "m", -1, 1, "./sub/ch.tex"), "ch.tex"},
        {MarqelTypesetIssue::make(4, "m", -1, -1, "/p/locked.tex"), "Inaccessible file locked.tex"},
        {bundle, "Missing bundle 'org.example.fonts'"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.issue->locationDescription().stdString(), c.location);
        EXPECT_EQ(c.issue->fullDescription().stdString(), c.location + "\nm");
    }
    setBundleTitleLookup(
        [](const zkc::String &id) { return id == "org.example.fonts" ? zkc::String("Fonts") : zkc::String(); });
    EXPECT_EQ(bundle->locationDescription().stdString(), "Missing bundle 'Fonts'");
    setBundleTitleLookup(nullptr);

    auto engineIssue = zkt::TypesetIssue::make(3, "needs bundle");
    auto made = MarqelTypesetIssue::makeFromEngineIssue(*engineIssue);
    EXPECT_EQ(made->type(), 3);
    EXPECT_EQ(made->message(), zkc::String("needs bundle"));
    EXPECT_EQ(made->line(), -1);
    EXPECT_EQ(made->logLine(), -1);
}

TEST(TypesetLogTest, LastTypesetShowsWhenTheJobEnded)
{
    auto log = TypesetLog::make();
    log->setDuration(2.25);
    log->setEndTime(0);
    auto text = log->lastTypesetDescription().stdString();
    EXPECT_EQ(text, "Last typeset " + zkc::dateTimeString(0).stdString() + "\n(Duration 2.2 seconds)");
    auto copy = log->copy();
    EXPECT_EQ(copy->lastTypesetDescription().stdString(), text);
    EXPECT_FALSE(copy->startState());
}

TEST(TypesetLogTest, EntryTextJoinsItsMessagesInOrder)
{
    struct Case {
        std::vector<std::string> parts;
        std::string joined;
    } cases[] = {
        {{}, ""},
        {{"only"}, "only"},
        {{"command\n", "(./main.tex \xC3\xA9t\xC3\xA9)\n", "\n\n"}, "command\n(./main.tex \xC3\xA9t\xC3\xA9)\n\n\n"},
        {{"\xF0\x9D\x94\xB8", "", "x\xE2\x80\x94y"}, "\xF0\x9D\x94\xB8x\xE2\x80\x94y"},
    };
    for (const Case &c : cases) {
        TypesetLogEntry entry;
        for (const std::string &part : c.parts) {
            entry.messages.emplace_back(1, zkc::String(part));
        }
        EXPECT_EQ(entry.text().stdString(), c.joined);
        EXPECT_EQ(entry.text().length(), zkc::String(c.joined).length());
    }
    // A log read after a run is parsed from the joined text: its issue is
    // found across the message boundary the trailing blank lines add.
    auto outcome = TypesetOperationOutcome::make(1);
    outcome->appendLog(zkc::String(kLog));
    outcome->appendLog("\n\n");
    auto log = TypesetLog::make();
    log->setIssueLevel(1);
    log->addOperationOutcome(outcome);
    EXPECT_FALSE(log->warnings().empty());
}

TEST(TypesetOperationOutcomeTest, FreshAndOrdered)
{
    auto outcome = TypesetOperationOutcome::make(5);
    EXPECT_EQ(outcome->status(), 0);
    EXPECT_EQ(outcome->toolKind(), 5);
    EXPECT_TRUE(outcome->title().isEmpty());
    EXPECT_TRUE(outcome->logContents().messages.empty());
    outcome->addOutputMessage("a");
    outcome->addCommandMessage("b");
    outcome->appendLog("c");
    const auto &m = outcome->logContents().messages;
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0], std::make_pair(int32_t(1), zkc::String("a")));
    EXPECT_EQ(m[1], std::make_pair(int32_t(0), zkc::String("b")));
    EXPECT_EQ(m[2], std::make_pair(int32_t(1), zkc::String("c")));
}

TEST(TypesetOutputTest, PathFromRootFile)
{
    ScratchFolder folder;
    std::string root = folder.path() + "/thesis.tex";
    struct Case {
        bool lower, upper;
        std::string expected;
    };
    for (const auto &c : std::vector<Case>{{false, false, "/thesis.pdf"},
                                           {true, false, "/thesis.pdf"},
                                           {false, true, "/thesis.PDF"},
                                           {true, true, "/thesis.pdf"}}) {
        std::remove((folder.path() + "/thesis.pdf").c_str());
        std::remove((folder.path() + "/thesis.PDF").c_str());
        if (c.lower) {
            writeFile(folder.path() + "/thesis.pdf", "x");
        }
        if (c.upper) {
            writeFile(folder.path() + "/thesis.PDF", "x");
        }
        auto output = TypesetOutput::make();
        output->setPathFromRootFile(zkc::String(root));
        EXPECT_EQ(output->path().stdString(), folder.path() + c.expected);
    }
    auto output = TypesetOutput::make();
    output->setPathFromRootFile("");
    EXPECT_TRUE(output->path().isEmpty());
    qd::testing::LogCapture capture;
    EXPECT_FALSE(output->displayableOutput());
    EXPECT_TRUE(capture.messages().empty());

    auto item = zkc::TemporaryFileSystemItem::create("pdf");
    output->setPath("/somewhere/else.pdf");
    output->setTemporaryItem(item);
    EXPECT_EQ(output->path(), item->path());
    output->clearTemporaryItem();
    EXPECT_EQ(output->path(), zkc::String("/somewhere/else.pdf"));
}

TEST(TypesetOutputTest, UnopenablePdfIsLoggedAndYieldsNothing)
{
    ScratchFolder folder;
    writeFile(folder.path() + "/broken.pdf", "%PDF-1.4\nnot really\n");
    auto output = TypesetOutput::make();
    output->setPath(zkc::String(folder.path() + "/broken.pdf"));
    qd::testing::LogCapture capture;
    EXPECT_FALSE(output->displayableOutput());
    auto logged = capture.messages();
    ASSERT_FALSE(logged.empty());
    EXPECT_NE(logged.back().find("TypesetOutput::displayableOutput: Could not create DisplayablePDF from path: "),
              std::string::npos);
}

TEST(TypesetResultTest, Equivalence)
{
    Settings::shared().setTypesetIssueLevel(1);
    ScratchFolder folder;
    auto a = std::make_shared<TypesetResult>();
    auto b = std::make_shared<TypesetResult>();
    a->init();
    b->init();
    EXPECT_EQ(a->log()->issueLevel(), 1);
    Settings::shared().setTypesetIssueLevel(0);
    std::string pdf = folder.path() + "/out.pdf";
    a->output()->setPath(zkc::String(pdf));
    b->output()->setPath(zkc::String(pdf));
    EXPECT_TRUE(a->isEquivalentTo(*b));
    b->log()->addIssue({MarqelTypesetIssue::make(1, "w", -1, -1, "")});
    EXPECT_TRUE(a->isEquivalentTo(*b));
    EXPECT_FALSE(b->isEquivalentTo(*a));
    writeFile(pdf, "x");
    auto c = std::make_shared<TypesetResult>();
    c->init();
    c->output()->setPath(zkc::String(folder.path() + "/other.pdf"));
    EXPECT_FALSE(a->isEquivalentTo(*c));
    // Equal paths, of which only one exists at the time of each answer.
    auto d = std::make_shared<TypesetResult>();
    d->init();
    d->output()->setPath(zkc::String(pdf));
    EXPECT_TRUE(a->isEquivalentTo(*d));

    auto texResult = std::make_shared<zkt::TexResult>();
    a->setTexResult(texResult);
    EXPECT_EQ(a->output()->texResult(), texResult);
    EXPECT_EQ(a->engineResult(), texResult);
    EXPECT_FALSE(a->isFlagSet());
}

} // namespace
} // namespace qd
