// The run frame of the built-in BibTeX: results, files, folders and handles.

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "engine/bibliography/support/BibtexTestSupport.h"

using namespace zkt;
using namespace zkt::testing;

namespace {

const char *const kStyle = R"(ENTRY { title } {} {}
FUNCTION { article } { cite$ write$ ": " write$ title write$ newline$ }
READ
ITERATE { call.type$ }
)";

std::vector<std::string> names(const std::vector<zkc::String> &strings)
{
    std::vector<std::string> out;
    for (const auto &s : strings)
        out.push_back(s.stdString());
    return out;
}

std::string cwd()
{
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? buf : "";
}

TEST(BibtexRun, RunsInTheJobFolderWithoutChangingTheWorkingFolder)
{
    TempFolder job;
    job.write("paper.aux", "\\citation{a}\n\\bibstyle{s}\n\\bibdata{refs}\n");
    job.write("s.bst", kStyle);
    job.write("refs.bib", "@article{a, title = {Alpha}}\n");
    std::string before = cwd();
    OurRun run = runOurs(job.path(), "paper");
    EXPECT_EQ(cwd(), before);
    EXPECT_EQ(run.result->exitStatus(), 0);
    EXPECT_EQ(run.bbl, "a: Alpha\n");
    EXPECT_EQ(run.result->logText().stdString(), run.blg);
    EXPECT_TRUE(run.result->missingFiles().empty());
    EXPECT_NE(run.blg.find("The top-level auxiliary file: paper.aux\n"), std::string::npos);
}

TEST(BibtexRun, JobWithoutFolderRunsInTheWorkingFolder)
{
    TempFolder job;
    job.write("bare.aux", "\\citation{a}\n\\bibstyle{s}\n\\bibdata{refs}\n");
    job.write("s.bst", kStyle);
    job.write("refs.bib", "@article{a, title = {Here}}\n");
    std::string before = cwd();
    ASSERT_EQ(chdir(job.path().c_str()), 0);
    auto files = std::make_shared<DiskBibliographyFileAccess>();
    auto result = MarqelBibTeXContainer::create(files)->execute(std::make_shared<BibtexJob>("bare", 0, 0));
    std::string log = result->logText().stdString();
    ASSERT_EQ(chdir(before.c_str()), 0);
    EXPECT_EQ(result->status(), 0);
    EXPECT_EQ(job.read("bare.bbl"), "a: Here\n");
    EXPECT_EQ(log, job.read("bare.blg"));
}

TEST(BibtexRun, JobsInSeveralThreadsAtOnceKeepToTheirFolders)
{
    constexpr int kJobs = 4;
    std::vector<std::unique_ptr<TempFolder>> folders;
    for (int i = 0; i < kJobs; ++i) {
        folders.push_back(std::make_unique<TempFolder>());
        std::string n = std::to_string(i);
        folders[i]->write("job.aux", "\\citation{*}\n\\bibstyle{s}\n\\bibdata{refs}\n");
        folders[i]->write("s.bst", kStyle);
        std::string bib;
        for (int k = 0; k < 200; ++k)
            bib += "@article{k" + std::to_string(k) + ", title = {Job " + n + "}}\n";
        folders[i]->write("refs.bib", bib);
    }
    std::vector<std::string> bbls(kJobs);
    std::vector<std::thread> threads;
    for (int i = 0; i < kJobs; ++i)
        threads.emplace_back([&, i] {
            for (int repeat = 0; repeat < 3; ++repeat)
                bbls[i] = runOurs(folders[i]->path(), "job").bbl;
        });
    for (auto &t : threads)
        t.join();
    for (int i = 0; i < kJobs; ++i) {
        std::string expected;
        for (int k = 0; k < 200; ++k)
            expected += "k" + std::to_string(k) + ": Job " + std::to_string(i) + "\n";
        EXPECT_EQ(bbls[i], expected) << i;
    }
}

TEST(BibtexRun, MissingAuxiliaryFileGivesUpWithStatusOne)
{
    TempFolder job;
    auto files = std::make_shared<DiskBibliographyFileAccess>();
    auto container = MarqelBibTeXContainer::create(files);
    auto result = container->execute(std::make_shared<BibtexJob>(job.path() + "/nothing", 0, 0));
    EXPECT_EQ(result->exitStatus(), 1);
    EXPECT_TRUE(result->missingFiles().empty()); // auxiliary files are never noted
    EXPECT_FALSE(job.exists("nothing.blg"));
    EXPECT_EQ(result->logText().stdString(), "");
    EXPECT_EQ(files->openHandleCount(), 0u);
}

TEST(BibtexRun, BblThatCannotBeWrittenGivesUpWithTheLogClosed)
{
    TempFolder job;
    job.write("job.aux", "\\citation{a}\n\\bibstyle{s}\n\\bibdata{refs}\n");
    std::filesystem::create_directory(job.file("job.bbl")); // not a file that can be written
    auto files = std::make_shared<DiskBibliographyFileAccess>();
    auto result = MarqelBibTeXContainer::create(files)->execute(std::make_shared<BibtexJob>(job.path() + "/job", 0, 0));
    EXPECT_EQ(result->exitStatus(), 1);
    EXPECT_EQ(files->openHandleCount(), 0u);
    EXPECT_EQ(result->logText().stdString(), "I couldn't open file name `job.bbl'\nAux file not found---giving up!\n");
}

TEST(BibtexRun, MissingStyleFileIsReportedAndNoted)
{
    TempFolder job;
    job.write("job.aux", "\\citation{a}\n\\bibstyle{nosuch}\n\\bibdata{refs}\n");
    job.write("refs.bib", "@article{a, title = {Alpha}}\n");
    OurRun run = runOurs(job.path(), "job");
    EXPECT_EQ(run.result->exitStatus(), 0);
    EXPECT_EQ(names(run.result->missingFiles()), std::vector<std::string>{"nosuch.bst"});
    EXPECT_NE(run.blg.find("I couldn't open style file nosuch.bst\n"), std::string::npos);
    EXPECT_NE(run.blg.find("I found no style file---while reading file job.aux\n"), std::string::npos);
    EXPECT_NE(run.blg.find("(There were 2 error messages)\n"), std::string::npos);
}

TEST(BibtexRun, DatabaseNamesAndTheNamesNotedMissing)
{
    struct Case {
        const char *bibdata;
        const char *bbl;
        std::vector<std::string> missing;
    };
    const Case cases[] = {
        {"refs.bib", "a: Alpha\n", {}}, // the doubled ".bib" is retried without it
        {"refs,gone.bib", "a: Alpha\n", {"gone.bib.bib"}},
        {"\"quoted\"", "", {"\"quoted\".bib"}}, // the extension follows the closing quote
        {"refs,refs", "a: Alpha\n", {}},
    };
    for (const Case &c : cases) {
        TempFolder job;
        job.write("job.aux", std::string("\\citation{*}\n\\bibstyle{s}\n\\bibdata{") + c.bibdata + "}\n");
        job.write("s.bst", kStyle);
        job.write("refs.bib", "@article{a, title = {Alpha}}\n");
        OurRun run = runOurs(job.path(), "job");
        EXPECT_EQ(run.bbl, c.bbl) << c.bibdata;
        EXPECT_EQ(names(run.result->missingFiles()), c.missing) << c.bibdata;
    }
}

TEST(BibtexRun, StylesAndDatabasesAreFoundInSearchFolders)
{
    TempFolder job, styles;
    job.write("job.aux", "\\citation{a}\n\\bibstyle{s}\n\\bibdata{refs}\n");
    styles.write("s.bst", kStyle);
    styles.write("refs.bib", "@article{a, title = {Found}}\n");
    OurRun run = runOurs(job.path(), "job", {styles.path()});
    EXPECT_EQ(run.bbl, "a: Found\n");
}

TEST(BibtexRun, TwoRunsOnOneContainerGiveTheSameLog)
{
    TempFolder job, other;
    job.write("job.aux", "\\citation{a,zz}\n\\bibstyle{s}\n\\bibdata{refs}\n");
    job.write("s.bst", kStyle);
    job.write("refs.bib", "@article{a, title = {Alpha}}\n@article{b, title = {x}, title = {y}}\n");
    other.write("other.aux", "\\citation{*}\n\\bibstyle{s}\n\\bibdata{refs}\n");
    other.write("s.bst", "ENTRY { title } {} {}\nSTRINGS { g }\nREAD\nFUNCTION { f } { #1 }\nEXECUTE { f }\n");
    other.write("refs.bib", "@article{q, title = {Q}}\n");

    auto files = std::make_shared<DiskBibliographyFileAccess>();
    auto container = MarqelBibTeXContainer::create(files);
    auto first = container->execute(std::make_shared<BibtexJob>(job.path() + "/job", 0, 0));
    std::string firstLog = first->logText().stdString();
    container->execute(std::make_shared<BibtexJob>(other.path() + "/other", 1, 1));
    auto third = container->execute(std::make_shared<BibtexJob>(job.path() + "/job", 0, 0));
    EXPECT_EQ(third->logText().stdString(), firstLog);
    EXPECT_NE(firstLog.find("Warning--I didn't find a database entry for \"zz\"\n"), std::string::npos);
    EXPECT_EQ(files->openHandleCount(), 0u);
}

// Every handle is closed however the run ends, and the .bbl keeps what was
// written before a fatal stop.
TEST(BibtexRun, HandlesAreClosedOnEveryWayOut)
{
    struct Case {
        const char *name;
        const char *style;
        int status;
    };
    const Case cases[] = {
        {"normal end", kStyle, 0},
        {"fatal stop while writing",
         "ENTRY { title } {} {}\nREAD\nFUNCTION { f } { \"before\" write$ newline$ \"x\" #1 #2 #3 "
         "Duplicate$ f }\nEXECUTE { f }\n",
         0},
        {"style file ends inside a command", "ENTRY { title } {} {}\nREAD\nFUNCTION { f } {", 0},
    };
    for (const Case &c : cases) {
        TempFolder job;
        job.write("job.aux", "\\citation{a}\n\\bibstyle{s}\n\\bibdata{refs,more}\n");
        job.write("s.bst", c.style);
        job.write("refs.bib", "@article{a, title = {Alpha}}\n");
        job.write("more.bib", "@article{b, title = {Beta}}\n");
        auto files = std::make_shared<DiskBibliographyFileAccess>();
        auto container = MarqelBibTeXContainer::create(files);
        auto result = container->execute(std::make_shared<BibtexJob>(job.path() + "/job", 0, 0));
        EXPECT_EQ(result->exitStatus(), c.status) << c.name;
        EXPECT_EQ(files->openHandleCount(), 0u) << c.name;
    }
}

TEST(BibtexRun, BblIsFlushedWhenARunStopsFatally)
{
    TempFolder job;
    job.write("job.aux", "\\citation{a}\n\\bibstyle{s}\n\\bibdata{refs}\n");
    // More strings than the string table holds: every number made into a
    // string stays on the stack.
    job.write("s.bst", "ENTRY { title } {} {}\nREAD\nINTEGERS { i }\nFUNCTION { f } { \"written first\" write$ "
                       "newline$ #0 'i := { i #250000 < } { i int.to.str$ i #1 + 'i := } while$ }\nEXECUTE { f }\n");
    job.write("refs.bib", "@article{a, title = {Alpha}}\n");
    OurRun run = runOurs(job.path(), "job");
    EXPECT_EQ(run.result->exitStatus(), 0);
    EXPECT_EQ(run.bbl, "written first\n");
    EXPECT_NE(run.blg.find("Sorry---you've exceeded BibTeX's number of strings 200000\n"), std::string::npos);
    EXPECT_TRUE(run.blg.size() >= 25 && run.blg.compare(run.blg.size() - 25, 25, "(That was a fatal error)\n") == 0);
}

TEST(BibtexRun, LineEndingsAndTrailingBlanks)
{
    // The same database with line feeds, carriage returns alone and both; the
    // last line has no line end, and blanks at the ends of lines go.
    const std::string lf = "@article{a,\n  title = {One\t \n  Two},   \n  year = 1}\n@article{b, title = {Last}}";
    std::string cr = lf, crlf;
    for (char &ch : cr)
        if (ch == '\n')
            ch = '\r';
    for (char ch : lf)
        crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    std::string expected;
    for (const std::string &bib : {lf, cr, crlf}) {
        TempFolder job;
        job.write("job.aux", "\\citation{*}\n\\bibstyle{s}\n\\bibdata{refs}\n");
        job.write("s.bst", kStyle);
        job.write("refs.bib", bib);
        OurRun run = runOurs(job.path(), "job");
        EXPECT_EQ(run.bbl, "a: One Two\nb: Last\n");
        if (expected.empty())
            expected = run.blg;
        EXPECT_EQ(run.blg, expected);
    }
}

TEST(BibtexRun, LinesAndFieldsLongerThanTheFirstBufferSize)
{
    // Lines around the buffer's first size and its multiples, and a field
    // that spans many of them, are read whole: the buffers grow.
    for (int length : {19999, 20000, 20001, 40000, 40001, 65000}) {
        TempFolder job;
        job.write("job.aux", "\\citation{*}\n\\bibstyle{s}\n\\bibdata{refs}\n");
        job.write("s.bst", kStyle);
        std::string field(static_cast<size_t>(length), 'y');
        job.write("refs.bib", "@article{a, title = {Alpha}}\n%" + std::string(length - 1, 'x') +
                                  "\n@article{b, title = {" + field + "}}\n@article{c, title = {Gamma}}\n");
        OurRun run = runOurs(job.path(), "job");
        EXPECT_EQ(run.blg.find("Sorry---"), std::string::npos) << length;
        EXPECT_EQ(run.bbl, "a: Alpha\nb: " + field + "\nc: Gamma\n") << length;
        EXPECT_EQ(run.result->exitStatus(), 0);
    }
}

TEST(BibtexRun, FileNamesThatAreNotUtf8AreReadByteForCodePoint)
{
    TempFolder job;
    job.write("job.aux", "\\citation{*}\n\\bibstyle{s}\n\\bibdata{caf\xe9}\n");
    job.write("s.bst", kStyle);
    job.write("caf\xc3\xa9.bib", "@article{a, title = {Latin}}\n");
    OurRun run = runOurs(job.path(), "job");
    EXPECT_EQ(run.bbl, "a: Latin\n");
}

TEST(BibtexRun, LogNamesFollowTheJobPath)
{
    EXPECT_EQ(BibtexJob("main", 0, 0).logName(), "main.blg");
    EXPECT_EQ(BibtexJob("build/thesis", 0, 0).logName(), "thesis.blg");
    EXPECT_EQ(BibtexJob("build/thesis", 0, 0).folder(), "build");
    EXPECT_EQ(BibtexJob("/abs/x/y", 0, 0).folder(), "/abs/x");
    EXPECT_EQ(BibtexJob("chapter.draft", 0, 0).logName(), "chapter.draft.blg");
    EXPECT_EQ(BibtexJob(".hidden", 0, 0).logName(), ".hidden.blg");
    EXPECT_EQ(BibtexJob("main", 0, 0).folder(), "");
}

TEST(BibtexRun, LogTextIsEmptyForAnEmptyOrMissingLog)
{
    TempFolder job;
    auto files = std::make_shared<DiskBibliographyFileAccess>();
    BibtexResult missing(std::make_shared<BibtexJob>(job.path() + "/none", 0, 0), files, 0, {});
    EXPECT_EQ(missing.logText().stdString(), "");
    job.write("empty.blg", "");
    BibtexResult empty(std::make_shared<BibtexJob>(job.path() + "/empty", 0, 0), files, 0, {});
    EXPECT_EQ(empty.logText().stdString(), "");
    job.write("full.blg", "text\n");
    BibtexResult full(std::make_shared<BibtexJob>(job.path() + "/full", 0, 0), files, 0, {});
    EXPECT_EQ(full.logText().stdString(), "text\n");
    // A log that is not UTF-8 is kept, each byte read as its own code point.
    job.write("latin.blg", "caf\xe9\n");
    BibtexResult latin(std::make_shared<BibtexJob>(job.path() + "/latin", 0, 0), files, 0, {});
    EXPECT_EQ(latin.logText().stdString(), "caf\xc3\xa9\n");
}

TEST(BibtexRun, StatisticsAndTraceSwitches)
{
    TempFolder job;
    job.write("job.aux", "\\citation{a}\n\\bibstyle{s}\n\\bibdata{refs}\n");
    job.write("s.bst", kStyle);
    job.write("refs.bib", "@article{a, title = {Alpha}}\n");
    OurRun plain = runOurs(job.path(), "job");
    EXPECT_EQ(plain.blg, "This is MarqelBibTeX (based on BibTeX 0.99d)\nThe top-level auxiliary file: job.aux\n"
                         "The style file: s.bst\nDatabase file #1: refs.bib\n");
    OurRun stat = runOurs(job.path(), "job", {}, true, false);
    size_t used = stat.blg.find("You've used 1 entry,\n");
    ASSERT_NE(used, std::string::npos);
    EXPECT_NE(stat.blg.find("write$ -- 3\n", used), std::string::npos);
    EXPECT_NE(stat.blg.find("= -- 0\n", used), std::string::npos);
    OurRun trace = runOurs(job.path(), "job", {}, false, true);
    for (const char *line : {"refs.bib is a bibdata file\n", "Finished reading the auxiliary file(s)\n",
                             "a is a database key\n", "execute_fn `article'\n", "The wiz-defined functions are\n"})
        EXPECT_NE(trace.blg.find(line), std::string::npos) << line;
}

TEST(BibtexRun, RejectedReadCommandLeavesNoEntriesToProcess)
{
    TempFolder job;
    job.write("job.aux", "\\citation{a,b}\n\\bibstyle{s}\n\\bibdata{refs}\n");
    job.write("s.bst", "READ\n\nENTRY { title } {} {}\nFUNCTION { f } { cite$ write$ newline$ }\n"
                       "ITERATE { f }\nSORT\nREVERSE { f }\nREAD\n");
    job.write("refs.bib", "@article{a, title = {Alpha}}\n");
    OurRun run = runOurs(job.path(), "job");
    EXPECT_EQ(run.bbl, "");
    EXPECT_NE(run.blg.find("Illegal, read command before entry command"), std::string::npos);
    EXPECT_NE(run.blg.find("Illegal, another read command"), std::string::npos);
    EXPECT_NE(run.blg.find("(There were 2 error messages)\n"), std::string::npos);
}

} // namespace
