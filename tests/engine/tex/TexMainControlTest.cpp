#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/tex/TexTestSupport.h"
#include "engine/tex/driver/StoppingPointManager.h"

using namespace zkt;
using zkt::test::CoreFixture;

namespace {

// Runs `document` as the main input file of an INITEX job and returns the
// transcript.
std::string runDocument(CoreFixture &f, const std::string &document, TexRunOutcome *outcome = nullptr)
{
    f.files->inputs["main.tex"] = document;
    TexRunOutcome result = f.core->runJob(f.job);
    if (outcome)
        *outcome = result;
    return f.log();
}

const char *braces = "\\catcode`\\{=1 \\catcode`\\}=2 \\catcode`\\#=6\n";

} // namespace

TEST(TexMainControl, CaseCodesCoverTheWholeUnicodeRange)
{
    CoreFixture f(true);
    std::string log =
        runDocument(f, std::string(braces) + "\\lccode\"141=\"142 \\lowercase{\\message{[\xC5\x81\xC3\x80]}}\n"
                                             "\\uccode\"142=\"141 \\uppercase{\\message{[\xC5\x82]}}\n"
                                             "\\end\n");
    // Ł becomes ł; À has no \lccode and stays.
    EXPECT_NE(log.find("[\xC5\x82\xC3\x80]"), std::string::npos) << log;
    EXPECT_NE(log.find("[\xC5\x81]"), std::string::npos) << log;
    EXPECT_EQ(log.find("Invalid code"), std::string::npos) << log;
}

TEST(TexMainControl, PrefixesOfDefinitions)
{
    CoreFixture f;
    std::string log =
        runDocument(f, std::string(braces) + "\\begingroup\\protected\\global\\def\\x{y}\\endgroup\\show\\x\n"
                                             "\\protected\\let\\z\\relax\n"
                                             "\\long\\global\\outer\\protected\\def\\w{}\\show\\w\n"
                                             "\\end\n");
    EXPECT_NE(log.find("> \\x=\\protected macro:\n->y."), std::string::npos) << log;
    EXPECT_NE(log.find("! You can't use `\\long' or `\\outer' or `\\protected' with `\\let'."), std::string::npos)
        << log;
    EXPECT_NE(log.find("I'll pretend you didn't say \\long or \\outer here."), std::string::npos) << log;
    EXPECT_NE(log.find("> \\w=\\protected\\long\\outer macro:\n->."), std::string::npos) << log;
}

TEST(TexMainControl, ShowIfsAndMessagesAtTheLineEnd)
{
    CoreFixture f;
    std::string longText(2047, 'x');
    std::string log = runDocument(f, std::string(braces) + "\\showifs\n\\message{abcdefghijklmnopqrst}\\message{" +
                                         longText + "}\n\\end\n");
    EXPECT_NE(log.find("### no active conditionals"), std::string::npos) << log;
    // The second message is too long for the rest of the line, so it starts
    // a new one.
    EXPECT_NE(log.find("abcdefghijklmnopqrst\n" + longText), std::string::npos);
}

TEST(TexMainControl, AStopRequestEndsALoopingRun)
{
    CoreFixture f;
    f.files->inputs["main.tex"] = std::string(braces) + "\\def\\x{\\relax\\x}\\x\n";
    std::atomic<bool> done{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        while (!done.load()) {
            f.core->abortRequested.store(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    TexRunOutcome outcome = f.core->runJob(f.job);
    done.store(true);
    stopper.join();
    EXPECT_EQ(outcome, TexRunOutcome::failed);
}

TEST(TexMainControl, AStopPointArmsTheStopAndAnEmptyEndReportsNoContent)
{
    CoreFixture f;
    auto manager = std::make_shared<StoppingPointManager>();
    manager->noteFileId(zkc::String("main.tex"), 7);
    manager->setRequests({StopPoint(1, zkc::String("main.tex"), stopPointKindLine, stopPointActionStop)});
    manager->resolveStopPoints();
    f.core->stoppingPoints = manager;
    TexRunOutcome outcome;
    runDocument(f, "\\relax\n\\relax\n\\relax\n\\end\n", &outcome);
    EXPECT_EQ(outcome, TexRunOutcome::succeeded);
    // The stop point was taken; the filler of \end is no content.
    EXPECT_TRUE(manager->requests().empty());
    EXPECT_TRUE(manager->passedStopPoints().empty());
    EXPECT_FALSE(manager->stopPointReached());
    EXPECT_TRUE(f.core->noContentFound);
}

TEST(TexMainControl, CommandNamesFollowTheModeAndTheRegistries)
{
    CoreFixture f;
    std::string log = runDocument(f, std::string(braces) + "\\show\\synctex \\show\\tolerance \\show\\pdfpagewidth\n"
                                                           "\\expandafter\\show\\csname unless\\endcsname\n"
                                                           "\\tracingifs=1 \\tracingonline=1 \\tracingcommands=2\n"
                                                           "\\unless\\ifx ab\\fi\n"
                                                           "\\end\n");
    EXPECT_NE(log.find("> \\synctex=synctex."), std::string::npos) << log;
    EXPECT_NE(log.find("> \\tolerance=\\tolerance."), std::string::npos) << log;
    EXPECT_NE(log.find("> \\pdfpagewidth=pdfpagewidth."), std::string::npos) << log;
    EXPECT_NE(log.find("{\\unless\\ifx: (level 1) entered on line 5}"), std::string::npos) << log;
}
