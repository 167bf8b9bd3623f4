// The engine object: configuration limits, the engine's own primitives seen
// from documents, the result of a job, bad input and stop requests.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <set>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "core/base/Data.h"
#include "tests/engine/files/MemoryFilesProvider.h"
#include "engine/files/BlobbedPackfile.h"
#include "engine/files/FileSystemProxy.h"
#include "engine/files/ProxyDataFile.h"
#include "engine/files/ReadWriteFileSystemProxy.h"
#include "engine/output/CoreGraphicsOutputContext.h"
#include "engine/output/OutputFontManager.h"
#include "engine/output/RecordsContext.h"
#include "engine/output/SyncTexRecorder.h"
#include "engine/tex/TexConstants.h"
#include "engine/tex/driver/EngineCommands.h"
#include "engine/tex/driver/SavedState.h"
#include "engine/tex/driver/ZKTex.h"
#include "tests/support/MissingOracle.h"

namespace zkt::test {
namespace {

namespace fs = std::filesystem;

struct Folder {
    fs::path path;
    explicit Folder(const std::string &tag)
    {
        path = fs::temp_directory_path() / ("zk-engine-" + tag + "-" + std::to_string(::getpid()));
        fs::remove_all(path);
        fs::create_directories(path / "job");
    }
    ~Folder() { fs::remove_all(path); }
    void put(const std::string &relative, const std::string &bytes) const
    {
        std::ofstream(path / relative, std::ios::binary) << bytes;
    }
    std::string job(const std::string &name) const { return (path / "job" / name).string(); }
};

// An engine over a scratch layer and the job's folder, running as INITEX.
struct Engine {
    std::shared_ptr<ReadWriteFileSystemProxy> scratch = ReadWriteFileSystemProxy::create();
    std::shared_ptr<JobFolderProvider> jobFolder = std::make_shared<JobFolderProvider>();
    std::shared_ptr<ZKTex> tex;
    std::shared_ptr<zkc::BaseError<>> error;

    explicit Engine(ZKTexConfig config = {}, bool unicode = false)
    {
        auto proxy = FileSystemProxy::create();
        proxy->init({scratch, jobFolder});
        std::vector<zkc::Path> folders = {zkc::Path::fromString(zkc::String("."))};
        auto searchPaths = std::make_shared<SearchPaths>(proxy, folders, folders, folders);
        config.fileAccessSet = std::make_shared<FileAccessSet>(searchPaths, nullptr, jobFolder);
        config.unicodeMode = unicode;
        std::tie(tex, error) = ZKTex::make(config);
    }
    std::string output(const std::string &key)
    {
        auto data = scratch->dataForPath(zkc::Path::fromString(zkc::String(key)));
        return data ? std::string(reinterpret_cast<const char *>(data->bytes()), data->length()) : std::string();
    }
};

std::shared_ptr<TexJob> jobFor(const std::string &path)
{
    auto job = TexJob::make(zkc::String(path), 0, {}, nullptr);
    job->statisticsEnabled = true;
    return job;
}

const char *const kPreamble = "\\catcode`\\{=1 \\catcode`\\}=2 \\catcode`\\#=6 \\catcode`\\^=7\n";

// A PDF document of `pages` empty pages; the cross-reference offsets are
// left for the reader to find.
std::string pdfWithPages(int pages)
{
    std::ostringstream pdf;
    pdf << "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type /Pages /Kids [";
    for (int k = 0; k < pages; k++)
        pdf << (3 + k) << " 0 R ";
    pdf << "] /Count " << pages << " >> endobj\n";
    for (int k = 0; k < pages; k++)
        pdf << (3 + k) << " 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >> endobj\n";
    std::string body = pdf.str();
    std::ostringstream out;
    out << body << "xref\n0 " << (3 + pages) << "\n0000000000 65535 f \n";
    // Offsets of each object.
    for (int k = 1; k < 3 + pages; k++) {
        size_t at = body.find("\n" + std::to_string(k) + " 0 obj") + 1;
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", at);
        out << line;
    }
    out << "trailer << /Size " << (3 + pages) << " /Root 1 0 R >>\nstartxref\n" << body.size() << "\n%%EOF\n";
    return out.str();
}

TEST(ZKTexConfig, PrimitiveCapacities)
{
    struct Readonly : ReadonlyCommand {
        zkc::String name() override { return zkc::String("extra"); }
        std::vector<int32_t> argumentKinds() override { return {}; }
        uint64_t value(const std::vector<int32_t> &) override { return 0; }
    };
    struct Expanding : ExpandingCommand {
        zkc::String name() override { return zkc::String("extra"); }
        int32_t argumentCount() override { return 0; }
        zkc::String expand(const std::vector<zkc::String> &) override { return {}; }
    };
    auto readonly = [](size_t n) {
        return std::vector<std::shared_ptr<ReadonlyCommand>>(n, std::make_shared<Readonly>());
    };
    auto names = [](size_t n) {
        std::vector<zkc::String> out;
        for (size_t k = 0; k < n; k++)
            out.push_back(zkc::String("p" + std::to_string(k)));
        return out;
    };
    struct Case {
        const char *what;
        ZKTexConfig config;
        bool unicode;
        const char *failure; // null when it fits
    };
    ZKTexConfig r18, r19, d17, d18, i16, i17, e13, e14;
    r18.readonlyCommands = readonly(18);
    r19.readonlyCommands = readonly(19);
    d17.dimensionParameterNames = names(17);
    d18.dimensionParameterNames = names(18);
    i16.integerParameterNames = names(16);
    i17.integerParameterNames = names(17);
    e13.expandingCommands.assign(13, std::make_shared<Expanding>());
    e14.expandingCommands.assign(14, std::make_shared<Expanding>());
    std::vector<Case> cases = {
        {"18 read-only commands in byte mode", r18, false, nullptr},
        {"18 read-only commands in Unicode mode", r18, true, "allocating readonly codes"},
        {"19 read-only commands in byte mode", r19, false, "allocating readonly codes"},
        {"17 dimension parameters", d17, false, nullptr},
        {"18 dimension parameters", d18, false, "allocating dynamic dimension codes"},
        {"16 integer parameters", i16, false, nullptr},
        {"17 integer parameters", i17, false, "allocating dynamic parameter codes"},
        {"13 expanding commands", e13, false, nullptr},
        {"14 expanding commands", e14, false, "allocating dynamic convert codes"},
    };
    for (auto &c : cases) {
        Engine engine(c.config, c.unicode);
        if (!c.failure) {
            EXPECT_TRUE(engine.tex) << c.what;
            continue;
        }
        EXPECT_FALSE(engine.tex) << c.what;
        ASSERT_TRUE(engine.error) << c.what;
        std::string message = engine.error->description().stdString();
        EXPECT_EQ(message.rfind("Error making tex runtime: ZKTexCore::initialisePrimitives() ran out of slots", 0), 0u)
            << message;
        EXPECT_NE(message.find(c.failure), std::string::npos) << message;
    }
}

TEST(EngineCommands, Strcmp)
{
    StrcmpCommand command;
    struct Case {
        const char *a, *b, *expected;
    } cases[] = {{"abc", "abd", "-1"}, {"b", "abc", "1"},  {"ab", "ab", "0"},
                 {"ab", "abc", "-1"},  {"abc", "ab", "1"}, {"", "", "0"}};
    for (const auto &c : cases)
        EXPECT_EQ(command.expand({zkc::String(c.a), zkc::String(c.b)}).stdString(), c.expected) << c.a << " " << c.b;
}

TEST(EngineCommands, PdfDatesAreUTCWithLeapSecondsCapped)
{
    EXPECT_EQ(PdfFileModDateCommand::pdfDate(0).stdString(), "D:19700101000000Z");
    EXPECT_EQ(PdfFileModDateCommand::pdfDate(1700000000).stdString(), "D:20231114221320Z");
}

TEST(ZKTex, EnginePrimitivesInADocument)
{
    Folder folder("primitives");
    folder.put("job/two.pdf", pdfWithPages(2));
    folder.put("job/notpdf.pdf", "no pdf here");
    folder.put("job/doc.tex",
               std::string(kPreamble) +
                   "\\immediate\\write16{<\\pdfstrcmp{abc}{abd}|\\pdfstrcmp{b}{abc}|\\pdffilesize{two.pdf}|"
                   "\\MarqelTeXGetPdfPageCount{two.pdf}|\\MarqelTeXGetPdfPageCount{two.pdf}|"
                   "\\MarqelTeXGetPdfPageCount{notpdf.pdf}|\\MarqelTeXGetPdfPageCount{none.pdf}|"
                   "\\the\\pdfshellescape|\\the\\MarqelTeXMode|\\pdffilesize{none.tex}>}\n"
                   "\\def\\b{B}\\expandafter\\def\\expandafter\\c\\expandafter{\\expanded{a\\noexpand\\b\\b}}"
                   "\\immediate\\write16{\\meaning\\c}\\openin1=none.tex\n"
                   "\\immediate\\write16{\\pdffilemoddate{two.pdf}}\n"
                   "\\pdfpagewidth=100bp \\synctex=7\n\\end\n");
    Engine engine;
    ASSERT_TRUE(engine.tex) << engine.error->description().stdString();
    auto result = engine.tex->execute(jobFor(folder.job("doc.tex")));
    std::string log = engine.output("doc.log");
    EXPECT_EQ(result->failed, 0) << log;
    EXPECT_TRUE(result->completed);
    std::string size = std::to_string(pdfWithPages(2).size());
    EXPECT_NE(log.find("<-1|1|" + size + "|2|2|0|0|0|0|>"), std::string::npos) << log;
    EXPECT_NE(log.find("D:20"), std::string::npos) << log;
    EXPECT_NE(log.find("macro:->a\\b B"), std::string::npos) << log;
    EXPECT_EQ(engine.tex->dimensionRegisterForName(zkc::String("pdfpagewidth")), 100.375);
    EXPECT_EQ(engine.tex->integerRegisterForName(zkc::String("synctex")), 7);
    EXPECT_FALSE(engine.tex->integerRegisterForName(zkc::String("nosuch")));
    EXPECT_FALSE(engine.tex->dimensionRegisterForName(zkc::String("synctex")));
    ASSERT_EQ(result->missingFiles.size(), 1u);
    EXPECT_EQ(result->missingFiles[0].stdString(), "none.tex");
    // The job's outputs went to the scratch layer only.
    EXPECT_FALSE(fs::exists(folder.job("doc.log")));
}

// What a job finds by name is what the disk and its own outputs hold when it
// looks, though the engine keeps what its folders hold between lookups: a
// file the job writes and then reads back is found, and a file put into the
// job's folder or a folder of the search path between two jobs of one engine
// is found by the second (at once, in the same second as the first job).
TEST(ZKTex, FilesMadeByTheJobOrBetweenJobsAreFound)
{
    Folder folder("lookups");
    fs::create_directories(folder.path / "inputs");
    folder.put(
        "job/doc.tex",
        std::string(kPreamble) +
            "\\def\\probe#1{\\openin1=#1 \\ifeof1 \\immediate\\write16{<#1 missing>}\\else"
            "\\immediate\\write16{<#1 found>}\\fi \\closein1}\n"
            "\\probe{made}\\probe{late}\\probe{beside}\n"
            "\\immediate\\openout2=made.tex \\immediate\\write2{\\noexpand\\immediate\\noexpand\\write16{<made read>}}"
            "\\immediate\\closeout2 \\probe{made}\\input made \\end\n");
    auto scratch = ReadWriteFileSystemProxy::create();
    auto jobFolder = std::make_shared<JobFolderProvider>();
    auto proxy = FileSystemProxy::create();
    proxy->init({scratch, jobFolder});
    std::vector<zkc::Path> folders = {zkc::Path::fromString(zkc::String(".")),
                                      zkc::Path::fromString(zkc::String((folder.path / "inputs").string()))};
    ZKTexConfig config;
    config.fileAccessSet = std::make_shared<FileAccessSet>(
        std::make_shared<SearchPaths>(proxy, folders, folders, folders), nullptr, jobFolder);
    auto [tex, error] = ZKTex::make(config);
    ASSERT_TRUE(tex) << error->description().stdString();
    auto logOf = [&] {
        auto data = scratch->dataForPath(zkc::Path::fromString(zkc::String("doc.log")));
        return data ? std::string(reinterpret_cast<const char *>(data->bytes()), data->length()) : std::string();
    };
    auto first = tex->execute(jobFor(folder.job("doc.tex")));
    std::string log = logOf();
    EXPECT_EQ(first->failed, 0) << log;
    for (const char *line : {"<made missing>", "<late missing>", "<beside missing>", "<made found>", "<made read>"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;

    folder.put("inputs/late.tex", "");
    folder.put("job/beside.tex", "");
    scratch->removeAllFiles();
    auto second = tex->execute(jobFor(folder.job("doc.tex")));
    log = logOf();
    EXPECT_EQ(second->failed, 0) << log;
    for (const char *line : {"<made missing>", "<late found>", "<beside found>", "<made read>"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;

    std::remove((folder.path / "inputs/late.tex").c_str());
    scratch->removeAllFiles();
    tex->execute(jobFor(folder.job("doc.tex")));
    EXPECT_NE(logOf().find("<late missing>"), std::string::npos) << logOf();
}

TEST(ZKTex, UnicodeModeReportsItself)
{
    Folder folder("unicode");
    const std::string report =
        "\\immediate\\write16{<\\the\\MarqelTeXMode|\\the\\MarqelTeXUnicodeMode|\\pdfstrcmp{\xc3\xa9}{z}>}\n\\end\n";
    folder.put("job/doc.tex", std::string(kPreamble) + report);
    Engine engine({}, true);
    ASSERT_TRUE(engine.tex);
    auto result = engine.tex->execute(jobFor(folder.job("doc.tex")));
    std::string log = engine.output("doc.log");
    EXPECT_EQ(result->failed, 0) << log;
    EXPECT_NE(log.find("<1|1|1>"), std::string::npos) << log;
}

TEST(ZKTex, BadInputGivesAClearErrorAndWritesNothingOutside)
{
    Folder folder("bad");
    // A missing job folder.
    {
        Engine engine;
        auto result = engine.tex->execute(jobFor((folder.path / "nowhere" / "doc.tex").string()));
        EXPECT_EQ(result->failed, 1);
        ASSERT_FALSE(result->issues.empty());
        EXPECT_NE(result->issues[0]->message().stdString().find("does not exist"), std::string::npos);
    }
    // An output name that climbs out of the job's folder.
    {
        folder.put("job/doc.tex", std::string(kPreamble) + "\\immediate\\openout3=../escape.tex\n\\end\n");
        Engine engine;
        auto result = engine.tex->execute(jobFor(folder.job("doc.tex")));
        EXPECT_EQ(result->failed, 1);
        bool refused = false;
        for (const auto &issue : result->issues)
            refused =
                refused || issue->message().stdString().find("refused to write \"../escape.tex\"") != std::string::npos;
        std::string issues;
        for (const auto &issue : result->issues)
            issues += issue->message().stdString() + "\n";
        EXPECT_TRUE(refused) << issues;
        EXPECT_FALSE(fs::exists(folder.path / "escape.tex"));
        for (const auto &key : engine.scratch->listFiles())
            EXPECT_EQ(key.stdString().find(".."), std::string::npos) << key.stdString();
    }
    // A damaged and an empty format.
    for (std::string bytes : {std::string("not a format at all"), std::string(100000, '\0')}) {
        folder.put("job/doc.tex", "\\end\n");
        ZKTexConfig config;
        config.format = std::make_shared<zkc::Data>(bytes.data(), bytes.size());
        Engine engine(config);
        ASSERT_TRUE(engine.tex);
        auto result = engine.tex->execute(jobFor(folder.job("doc.tex")));
        EXPECT_EQ(result->failed, 1);
        bool reported = false;
        for (const auto &issue : result->issues)
            reported = reported || issue->message().stdString().find("format") != std::string::npos;
        EXPECT_TRUE(reported);
    }
    // An input file that does not exist.
    {
        Engine engine;
        auto result = engine.tex->execute(jobFor(folder.job("absent.tex")));
        EXPECT_EQ(result->failed, 1);
        ASSERT_FALSE(result->missingFiles.empty());
    }
}

TEST(ZKTex, InvalidBytesInUnicodeModeEndTheJobWithTheReason)
{
    Folder folder("encoding");
    folder.put("job/doc.tex", std::string(kPreamble) + "abc \xE2\x82");
    Engine engine({}, true);
    auto result = engine.tex->execute(jobFor(folder.job("doc.tex")));
    EXPECT_EQ(result->failed, 1);
    bool reported = false;
    for (const auto &issue : result->issues)
        reported = reported || issue->message().stdString().find("Likely a bad encoding") != std::string::npos;
    EXPECT_TRUE(reported);
    // The engine runs the next job as usual.
    folder.put("job/ok.tex", "\\end\n");
    EXPECT_EQ(engine.tex->execute(jobFor(folder.job("ok.tex")))->failed, 0);
}

TEST(ZKTex, AStopRequestEndsTheRunningJobOnly)
{
    Folder folder("stop");
    folder.put("job/loop.tex", std::string(kPreamble) + "\\def\\a{\\advance\\count1 1 \\a}\\a\n\\end\n");
    folder.put("job/ok.tex", "\\end\n");
    Engine engine;
    // A request made while no job runs is forgotten.
    engine.tex->requestStop();
    EXPECT_EQ(engine.tex->execute(jobFor(folder.job("ok.tex")))->failed, 0);
    std::atomic<bool> done{false};
    std::shared_ptr<TexResult> result;
    std::thread runner([&] {
        result = engine.tex->execute(jobFor(folder.job("loop.tex")));
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(done);
    engine.tex->requestStop();
    runner.join();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->failed, 1);
    EXPECT_EQ(engine.tex->execute(jobFor(folder.job("ok.tex")))->failed, 0);
}

// A stop asked for a job belongs to that job: made before its run begins it
// ends the run at once (a loop that would never end, nothing written), made
// while it runs it ends it, and made for a job that is over it touches no
// later job.
TEST(ZKTex, AStopForAJobEndsItsRunWhetherItRunsOrIsStillToCome)
{
    Folder folder("jobstop");
    folder.put("job/loop.tex",
               std::string(kPreamble) + "\\immediate\\write16{began}\\def\\a{\\advance\\count1 1 \\a}\\a\n\\end\n");
    folder.put("job/ok.tex", std::string(kPreamble) + "\\immediate\\write16{ran}\\end\n");
    Engine engine;

    auto early = jobFor(folder.job("loop.tex"));
    engine.tex->requestStop(early);
    auto result = engine.tex->execute(early);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->failed, 1);
    EXPECT_EQ(result->history, 3);
    EXPECT_EQ(engine.output("loop.log").find("began"), std::string::npos);

    // Asked again, the stopped job's request reaches no other job.
    engine.tex->requestStop(early);
    auto ok = engine.tex->execute(jobFor(folder.job("ok.tex")));
    EXPECT_EQ(ok->failed, 0);
    EXPECT_NE(engine.output("ok.log").find("ran"), std::string::npos);

    // A stop made while the job runs, from another thread, ends it.
    auto running = jobFor(folder.job("loop.tex"));
    std::atomic<bool> done{false};
    std::thread runner([&] {
        result = engine.tex->execute(running);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(done);
    engine.tex->requestStop(running);
    runner.join();
    EXPECT_EQ(result->failed, 1);
    EXPECT_NE(engine.output("loop.log").find("began"), std::string::npos);
    EXPECT_EQ(engine.tex->execute(jobFor(folder.job("ok.tex")))->failed, 0);
}

TEST(ZKTex, JobsOnOneEngineRunOneAfterTheOther)
{
    Folder folder("threads");
    folder.put("job/a.tex",
               std::string(kPreamble) +
                   "\\count1=0 \\def\\step{\\advance\\count1 1 \\ifnum\\count1<20000 \\expandafter\\step\\fi}\\step\n"
                   "\\immediate\\write16{done \\the\\count1}\\end\n");
    folder.put("job/b.tex", std::string(kPreamble) + "\\immediate\\write16{b}\\end\n");
    Engine engine;
    std::shared_ptr<TexResult> a, b;
    std::thread first([&] { a = engine.tex->execute(jobFor(folder.job("a.tex"))); });
    std::thread second([&] { b = engine.tex->execute(jobFor(folder.job("b.tex"))); });
    first.join();
    second.join();
    EXPECT_EQ(a->failed, 0);
    EXPECT_EQ(b->failed, 0);
    EXPECT_NE(engine.output("a.log").find("done 20000"), std::string::npos);
    EXPECT_NE(engine.output("b.log").find("\nb\n"), std::string::npos) << engine.output("b.log");
}

TEST(ZKTex, AJobStoppedAtAStopPointSavesItsStateAndResumes)
{
    Folder folder("stops");
    folder.put("job/pages.tex",
               std::string(kPreamble) +
                   "\\shipout\\hbox{}\n\\shipout\\hbox{}\n\\shipout\\hbox{}\n\\immediate\\write16{all three}\\end\n");
    Engine engine;
    auto pagesOf = [](FILE *file) {
        std::fflush(file);
        std::rewind(file);
        int pages = 0;
        char line[256];
        while (std::fgets(line, sizeof line, file))
            pages += std::strncmp(line, "page ", 5) == 0;
        return pages;
    };
    FILE *records = std::tmpfile();
    ASSERT_TRUE(records);
    auto job = jobFor(folder.job("pages.tex"));
    job->outputContext = RecordsContext::attachTo(engine.tex->core(), records);
    job->stopPoints = {StopPoint(0, zkc::String(""), stopPointKindPage, stopPointActionSaveAndStop)};
    auto stopped = engine.tex->execute(job);
    EXPECT_FALSE(stopped->completed);
    EXPECT_EQ(stopped->failed, 0);
    ASSERT_EQ(stopped->savedStates.size(), 1u);
    // The first page and the blank page that marks the stop.
    EXPECT_EQ(pagesOf(records), 2);
    std::fclose(records);

    auto resumedJob = TexJob::make(zkc::String(folder.job("pages.tex")), 0, {}, stopped->savedStates.begin()->second);
    resumedJob->statisticsEnabled = true;
    auto resumed = engine.tex->execute(resumedJob);
    EXPECT_TRUE(resumed->completed);
    EXPECT_EQ(resumed->failed, 0);
    EXPECT_NE(engine.output("pages.log").find("all three"), std::string::npos) << engine.output("pages.log");
}

// The states saved along a run share the files of its writable layer, the
// log among them, instead of each holding a copy of them as they stood: a
// state's record holds none of the log's bytes, the states refer to one
// buffer of the log, as long as the state that had most of it needs (not the
// run's whole log), each resumes to the run's own end, and states let go
// (back in their pool) hold the buffer no more.
TEST(ZKTex, SavedStatesShareTheLayersFilesAndResumeToTheSameEnd)
{
    Folder folder("shared-log");
    folder.put("job/long.tex", std::string(kPreamble) +
                                   "\\def\\lines{\\ifnum\\count1<2000 "
                                   "\\immediate\\write-1{line \\the\\count1 : of the long log}"
                                   "\\advance\\count1 by 1 \\expandafter\\lines\\fi}\n"
                                   "\\lines\\shipout\\hbox{}\n\\count1=0 \\lines\\shipout\\hbox{}\n"
                                   "\\count1=0 \\lines\\shipout\\hbox{}\n\\end\n");
    Engine engine;
    auto job = jobFor(folder.job("long.tex"));
    job->stopPoints = {StopPoint(0, zkc::String(""), stopPointKindPage, stopPointActionSave),
                       StopPoint(1, zkc::String(""), stopPointKindPage, stopPointActionSave)};
    auto full = engine.tex->execute(job);
    ASSERT_TRUE(full->completed);
    ASSERT_EQ(full->savedStates.size(), 2u);
    const std::string log = engine.output("long.log");
    ASSERT_NE(log.find("line 1999: of the long log"), std::string::npos) << log.substr(0, 2000);
    std::weak_ptr<zkc::Data> runsLog = engine.scratch->dataForPath(zkc::Path::fromString(zkc::String("long.log")));
    std::vector<std::shared_ptr<SavedState>> states;
    for (const auto &[point, state] : full->savedStates)
        states.push_back(state);
    full.reset();
    std::set<const zkc::Data *> logBuffers;
    std::weak_ptr<const zkc::Data> sharedLog;
    uint64_t longest = 0;
    for (const auto &state : states) {
        SCOPED_TRACE("the state after page " + std::to_string(state->stopPoint.position + 1));
        ASSERT_GT(state->logLength, 40000u);
        const std::string record(reinterpret_cast<const char *>(state->data->bytes()), state->data->length());
        EXPECT_EQ(record.find("line 1500: of the long log"), std::string::npos);
        for (const auto &file : state->layerFiles) {
            // The log is the file that begins as the run's log begins.
            if (file.data && file.length > 1000 &&
                std::memcmp(file.data->bytes(), log.data(), std::min<size_t>(1000, log.size())) == 0) {
                logBuffers.insert(file.data.get());
                sharedLog = file.data;
                longest = std::max(longest, file.length);
                EXPECT_EQ(std::string(reinterpret_cast<const char *>(file.data->bytes()), file.length),
                          log.substr(0, file.length));
            }
        }
    }
    ASSERT_EQ(logBuffers.size(), 1u);
    EXPECT_EQ(sharedLog.lock()->length(), longest);
    EXPECT_LT(longest, log.size());
    for (const auto &state : states) {
        SCOPED_TRACE("resumed after page " + std::to_string(state->stopPoint.position + 1));
        auto resumed = engine.tex->execute(TexJob::make(zkc::String(folder.job("long.tex")), 0, {}, state));
        EXPECT_TRUE(resumed->completed);
        EXPECT_EQ(resumed->failed, 0);
        EXPECT_TRUE(engine.output("long.log") == log);
    }
    // The run's own log is the layer's to let go; the states hold theirs.
    engine.scratch->removeAllFiles();
    EXPECT_TRUE(runsLog.expired());
    EXPECT_FALSE(sharedLog.expired());
    states.clear();
    EXPECT_TRUE(sharedLog.expired());
}

// A job whose pages go to nobody skips drawing them, and nothing else: its
// log, its \write files and its page count are those of a job whose pages
// are recorded. The pages have a TeX font's text with kerns and ligatures,
// rules, leaders of boxes (whose \write is not carried out), specials,
// \write in nested boxes and a page too small to draw on.
TEST(ZKTex, AJobWhosePagesGoNowhereWritesWhatARecordedJobWrites)
{
    const char *tfm = "/usr/share/texlive/texmf-dist/fonts/tfm/public/cm/cmr10.tfm";
    std::ifstream font(tfm, std::ios::binary);
    if (!font)
        ZK_MISSING_ORACLE() << "cmr10.tfm of TeX Live is needed";
    std::string tfmBytes((std::istreambuf_iterator<char>(font)), std::istreambuf_iterator<char>());
    std::string document =
        std::string(kPreamble) +
        "\\font\\rm=cmr10 \\rm \\hsize=200pt \\vsize=300pt \\parfillskip=0pt plus 1fil \\baselineskip=12pt\n"
        "\\tracingonline=1 \\showboxdepth=100 \\showboxbreadth=100 \\immediate\\openout3=notes.out\n"
        "\\def\\line#1{\\hbox to\\hsize{#1}}\n"
        "\\setbox1=\\vbox{\\line{Office affine AVAWAY fluffier\\hfil\\write3{inner \\the\\count0}}"
        "\\line{\\leaders\\hbox to 7pt{\\hss.\\write3{never}\\hss}\\hfil x\\vrule width 2pt\\hfil}"
        "\\line{\\xleaders\\hbox{ab}\\hfil\\cleaders\\hrule\\hskip 30pt\\special{anything}}"
        "\\hrule height 1pt \\leaders\\vbox to 5pt{\\vss\\hrule\\vss}\\vskip 22pt \\moveright 5pt\\hbox{ffi ff}}\n"
        "\\count0=1 \\shipout\\copy1 \\count0=2 \\shipout\\hbox{\\raise2pt\\box1 \\write3{page two}}\n"
        "\\count0=3 \\shipout\\vbox{\\hbox{Wait}\\write3{page \\the\\count0}}\n"
        "\\pdfpagewidth=0pt \\count0=4 \\shipout\\hbox{tiny \\write3{small page}}\n"
        "\\closeout3 \\end\n";
    auto run = [&](bool recorded, std::string &log, std::string &notes, std::string &records) {
        Folder folder(recorded ? "recorded" : "nowhere");
        folder.put("job/cmr10.tfm", tfmBytes);
        folder.put("job/pages.tex", document);
        Engine engine;
        auto job = jobFor(folder.job("pages.tex"));
        FILE *file = recorded ? std::tmpfile() : nullptr;
        if (recorded)
            job->outputContext = RecordsContext::attachTo(engine.tex->core(), file);
        auto result = engine.tex->execute(job);
        EXPECT_TRUE(result->completed);
        log = engine.output("pages.log");
        notes = engine.output("notes.out");
        if (file) {
            std::fflush(file);
            std::rewind(file);
            char line[512];
            while (std::fgets(line, sizeof line, file))
                records += line;
            std::fclose(file);
        }
        // The first line has the time of the run.
        log.erase(0, log.find('\n'));
    };
    std::string recordedLog, recordedNotes, records, nowhereLog, nowhereNotes, none;
    run(true, recordedLog, recordedNotes, records);
    run(false, nowhereLog, nowhereNotes, none);
    EXPECT_NE(records.find("page "), std::string::npos) << records;
    EXPECT_EQ(recordedNotes, "inner 1\ninner 2\npage two\npage 3\nsmall page\n");
    EXPECT_EQ(nowhereNotes, recordedNotes);
    EXPECT_NE(recordedLog.find("[1] [2] [3] [4]"), std::string::npos) << recordedLog;
    EXPECT_EQ(nowhereLog, recordedLog);
}

// How many of the pages between `from` and `to` are resident, by the
// system's own account (mincore); the partial pages at either end are left
// out.
size_t residentPagesBetween(const void *from, const void *to)
{
    const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    uintptr_t start = (reinterpret_cast<uintptr_t>(from) + page - 1) & ~(page - 1);
    uintptr_t end = reinterpret_cast<uintptr_t>(to) & ~(page - 1);
    if (end <= start)
        return 0;
    std::vector<unsigned char> resident((end - start) / page);
    if (::mincore(reinterpret_cast<void *>(start), end - start, resident.data()) != 0)
        return size_t(-1);
    size_t n = 0;
    for (unsigned char r : resident)
        n += r & 1;
    return n;
}

TEST(ZKTex, TheLastJobOfAnEngineGivesItsTablesBackBeforeItsFileIsFinished)
{
    // A job of a few pages, the table of equivalents written all over (a
    // thousand control sequences defined, the dimensions and counts set),
    // run once as an engine's last job and once as any other.
    std::string document = std::string(kPreamble) +
                           "\\count1=0 \\def\\step{\\advance\\count1 1 "
                           "\\expandafter\\edef\\csname m\\the\\count1\\endcsname{\\the\\count1}"
                           "\\ifnum\\count1<1000 \\expandafter\\step\\fi}\\step\n"
                           "\\count2=0 \\def\\page{\\advance\\count2 1 \\shipout\\hbox{\\vrule width 20pt height "
                           "\\count2 pt}\\ifnum\\count2<5 \\expandafter\\page\\fi}\\page\n"
                           "\\immediate\\write16{defined \\csname m1000\\endcsname}\\end\n";
    for (bool last : {false, true}) {
        SCOPED_TRACE(last ? "the engine's last job" : "a job like any other");
        Folder folder(last ? "last" : "other");
        folder.put("job/pages.tex", document);
        Engine engine;
        auto job = jobFor(folder.job("pages.tex"));
        std::string pdfPath = (folder.path / "pages.pdf").string();
        auto pdf = std::make_shared<AtomicPdfWriterContext>();
        ASSERT_EQ(pdf->init(std::make_shared<OutputFontManager>(), zkc::String(pdfPath)), nullptr);
        job->outputContexts.push_back(pdf);
        job->beginFlag = true;
        job->lastJobOfEngine = last;
        auto result = engine.tex->execute(job);
        EXPECT_EQ(result->failed, 0);
        EXPECT_NE(engine.output("pages.log").find("defined 1000"), std::string::npos);
        // The file is whole either way: its five pages, in their order.
        EXPECT_EQ(pdf->result(), nullptr);
        EXPECT_EQ(pdf->pagesWritten(), 5);
        std::ifstream written(pdfPath, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.substr(0, 5), "%PDF-");
        ZKTexCore &core = engine.tex->core();
        size_t tables = residentPagesBetween(&core.eqtb[0], &core.hash[0] + (undefined_control_sequence - hash_base));
        size_t nodes =
            residentPagesBetween(core.memPool.lowerWords(), core.memPool.lowerWords() + core.memPool.lowerSize());
        if (last) {
            EXPECT_EQ(tables, 0u);
            EXPECT_EQ(nodes, 0u);
            // The strings are given back too.
            EXPECT_EQ(core.strings.characterStorageBytes(), 0u);
            EXPECT_EQ(core.strings.rawStarts().capacity(), 0u);
            // What was asked of the registers is no longer answered.
            EXPECT_FALSE(engine.tex->integerRegisterForName(zkc::String("synctex")).has_value());
        } else {
            EXPECT_GT(tables, 100u);
            EXPECT_GT(nodes, 0u);
            EXPECT_TRUE(engine.tex->integerRegisterForName(zkc::String("synctex")).has_value());
        }
    }
}

// A last job that a fatal error ends, or a stop point cuts short, gives its
// tables back as one that ends normally does (a text too large for the node
// memory fills all of it before the error); another job keeps them. The
// state saved at the stop still resumes on the same engine.
TEST(ZKTex, TheLastJobOfAnEngineCutShortGivesItsTablesBack)
{
    // Many pages of nodes (kerns, rules and glue in a box, each with its
    // place in the source), then either a file that cannot be found in
    // batch mode (fatal) or two pages, the run stopped at the first.
    const std::string nodes = std::string(kPreamble) +
                              "\\count1=0 \\def\\step{\\global\\advance\\count1 1 \\kern 1sp\\vrule width 1sp"
                              "\\hskip 1sp\\ifnum\\count1<20000 \\expandafter\\step\\fi}\\setbox1=\\hbox{\\step}\n"
                              "\\immediate\\write16{built \\the\\count1}";
    struct Case {
        const char *name;
        std::string document;
        bool stopped;
    } cases[] = {
        {"a fatal error", nodes + "\\batchmode\\input nosuchfile-zk\n\\end\n", false},
        {"a stop point", nodes + "\\shipout\\hbox{}\\shipout\\hbox{}\\immediate\\write16{both pages}\\end\n", true},
    };
    for (const auto &c : cases) {
        for (bool last : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (last ? ", the engine's last job" : ", a job like any other"));
            Folder folder(std::string(c.stopped ? "stopped-" : "fatal-") + (last ? "last" : "other"));
            folder.put("job/short.tex", c.document);
            Engine engine;
            auto job = jobFor(folder.job("short.tex"));
            job->lastJobOfEngine = last;
            if (c.stopped)
                job->stopPoints = {StopPoint(0, zkc::String(""), stopPointKindPage, stopPointActionSaveAndStop)};
            auto result = engine.tex->execute(job);
            std::string log = engine.output("short.log");
            EXPECT_NE(log.find("built 20000"), std::string::npos) << log;
            if (c.stopped) {
                EXPECT_FALSE(result->completed);
                EXPECT_EQ(log.find("both pages"), std::string::npos) << log;
            } else {
                EXPECT_EQ(result->failed, 1) << log;
                EXPECT_NE(log.find("! Emergency stop."), std::string::npos) << log;
            }
            ZKTexCore &core = engine.tex->core();
            size_t resident =
                residentPagesBetween(core.memPool.lowerWords(), core.memPool.lowerWords() + core.memPool.lowerSize());
            if (last) {
                EXPECT_EQ(resident, 0u);
                EXPECT_EQ(core.nodeSources.bytesHeld(), 0u);
                EXPECT_FALSE(engine.tex->integerRegisterForName(zkc::String("synctex")).has_value());
            } else {
                EXPECT_GT(resident, 100u);
                // The nodes' places stay, four bytes a two-word node at most.
                EXPECT_GT(core.nodeSources.bytesHeld(), 0u);
                EXPECT_LE(core.nodeSources.bytesHeld(),
                          core.memPool.lowerSize() * 2 + NodeSourceTable::kPageEntries * sizeof(uint32_t) + 8192);
                EXPECT_TRUE(engine.tex->integerRegisterForName(zkc::String("synctex")).has_value());
            }
            if (!c.stopped)
                continue;
            ASSERT_EQ(result->savedStates.size(), 1u);
            auto resumedJob =
                TexJob::make(zkc::String(folder.job("short.tex")), 0, {}, result->savedStates.begin()->second);
            resumedJob->lastJobOfEngine = last;
            auto resumed = engine.tex->execute(resumedJob);
            EXPECT_TRUE(resumed->completed);
            EXPECT_EQ(resumed->failed, 0);
            EXPECT_NE(engine.output("short.log").find("both pages"), std::string::npos) << engine.output("short.log");
        }
    }
}

// A job of an engine with more jobs to come keeps a small node memory but
// gives back one it grew past 64 MiB (a text too large for the node memory
// fills all 512 MiB), as it ends; the engine's next job runs as before.
TEST(ZKTex, AJobThatGrewTheNodeMemoryLargeGivesItBackAsItEnds)
{
    // A box of 2^22 kerns (8 million words), made by doubling a copy of it
    // (each a scaled point wide, so that the widths stay within TeX's).
    Folder folder("large-nodes");
    folder.put("job/large.tex",
               std::string(kPreamble) +
                   "\\setbox1=\\hbox{\\kern 1sp}\\count1=0 \\def\\double{\\advance\\count1 1 "
                   "\\setbox1=\\hbox{\\unhcopy1 \\unhcopy1}\\ifnum\\count1<22 \\expandafter\\double\\fi}"
                   "\\double\\immediate\\write16{doubled \\the\\count1}\\end\n");
    folder.put("job/after.tex",
               std::string(kPreamble) +
                   "\\setbox2=\\hbox{\\kern 3pt\\kern 4pt}\\immediate\\write16{then \\the\\wd2}\\end\n");
    Engine engine;
    auto result = engine.tex->execute(jobFor(folder.job("large.tex")));
    EXPECT_EQ(result->failed, 0) << engine.output("large.log");
    EXPECT_NE(engine.output("large.log").find("doubled 22"), std::string::npos) << engine.output("large.log");
    ZKTexCore &core = engine.tex->core();
    EXPECT_GE(core.nodeWordsHeld(), size_t(8) << 20);
    EXPECT_EQ(residentPagesBetween(core.memPool.lowerWords(), core.memPool.lowerWords() + core.memPool.lowerSize()),
              0u);
    EXPECT_EQ(core.nodeSources.bytesHeld(), 0u);
    // The registers stay readable: only the nodes went.
    EXPECT_TRUE(engine.tex->integerRegisterForName(zkc::String("synctex")).has_value());

    auto after = engine.tex->execute(jobFor(folder.job("after.tex")));
    EXPECT_EQ(after->failed, 0) << engine.output("after.log");
    EXPECT_NE(engine.output("after.log").find("then 7.0pt"), std::string::npos) << engine.output("after.log");
}

// States are saved at the lines asked for while the node memory is small;
// once it holds more than 64 MiB (a box of 2^22 kerns, as a paragraph of a
// long text holds its nodes) the run saves none, as each would copy all of
// it beside the pools, and goes on to its end. A state's image goes with the
// state: once the caller lets the states go the engine holds none of them.
TEST(ZKTex, StatesAreSavedOnlyWhileTheNodeMemoryIsSmallAndGoWithTheCallersHold)
{
    Folder folder("large-states");
    folder.put("job/grow.tex",
               std::string(kPreamble) +
                   "\\setbox1=\\hbox{\\kern 1sp}\\count1=0 \\def\\double{\\advance\\count1 1 "
                   "\\setbox1=\\hbox{\\unhcopy1 \\unhcopy1}\\ifnum\\count1<22 \\expandafter\\double\\fi}\n"
                   "\\message{small}\n"
                   "\\double\n"
                   "\\message{large}\n"
                   "\\immediate\\write16{doubled \\the\\count1}\\end\n");
    Engine engine;
    auto job = jobFor(folder.job("grow.tex"));
    const StopPoint small(2, zkc::String("grow.tex"), stopPointKindLine, stopPointActionSave);
    const StopPoint large(4, zkc::String("grow.tex"), stopPointKindLine, stopPointActionSave);
    job->stopPoints = {small, large};
    auto result = engine.tex->execute(job);
    EXPECT_EQ(result->failed, 0) << engine.output("grow.log");
    EXPECT_TRUE(result->completed);
    EXPECT_NE(engine.output("grow.log").find("doubled 22"), std::string::npos) << engine.output("grow.log");
    ASSERT_EQ(result->savedStates.size(), 1u);
    const auto &[point, state] = *result->savedStates.begin();
    EXPECT_EQ(point, small);
    ASSERT_TRUE(state && state->image);
    EXPECT_LT(state->image->length(), size_t(64) << 20);
    std::weak_ptr<const StateImage> image = state->image;
    result.reset();
    EXPECT_TRUE(image.expired());
}

// A format dumped by an engine's last job gives the node memory back as
// soon as the nodes are written: the format is the same as another job
// dumps, byte for byte, and loads with its macros and boxes whole.
TEST(ZKTex, TheLastJobOfAnEngineDumpsTheSameFormatAndGivesItsNodesBack)
{
    // Nodes in a box register and macros, a fixed date (which the format
    // names), and enough of both to fill many pages of node memory.
    std::string document = std::string(kPreamble) +
                           "\\time=0 \\day=1 \\month=1 \\year=2000\n"
                           "\\count1=0 \\def\\step{\\advance\\count1 1 "
                           "\\expandafter\\edef\\csname m\\the\\count1\\endcsname{\\the\\count1}"
                           "\\ifnum\\count1<3000 \\expandafter\\step\\fi}\\step\n"
                           "\\setbox1=\\hbox{\\vrule width 7pt\\kern 3pt\\vrule width 2pt}\n"
                           "\\dump\n";
    std::string formats[2];
    for (bool last : {false, true}) {
        SCOPED_TRACE(last ? "the engine's last job" : "a job like any other");
        Folder folder(last ? "dump-last" : "dump-other");
        folder.put("job/fmt.tex", document);
        Engine engine;
        auto job = jobFor(folder.job("fmt.tex"));
        job->lastJobOfEngine = last;
        auto result = engine.tex->execute(job);
        EXPECT_EQ(result->failed, 0);
        formats[last] = engine.output("fmt.dgst");
        ASSERT_GT(formats[last].size(), 1000u);
        ZKTexCore &core = engine.tex->core();
        size_t nodes =
            residentPagesBetween(core.memPool.lowerWords(), core.memPool.lowerWords() + core.memPool.lowerSize());
        if (last)
            EXPECT_EQ(nodes, 0u);
        else
            EXPECT_GT(nodes, 0u);
    }
    EXPECT_TRUE(formats[0] == formats[1]);

    // The format loads: the box and a macro made early and one made late.
    Folder folder("dump-load");
    folder.put("job/use.tex", "\\immediate\\write16{box \\the\\wd1, \\csname m1\\endcsname, "
                              "\\csname m3000\\endcsname}\\end\n");
    ZKTexConfig config;
    config.format = std::make_shared<zkc::Data>(formats[1].data(), formats[1].size());
    Engine engine(config);
    auto result = engine.tex->execute(jobFor(folder.job("use.tex")));
    EXPECT_EQ(result->failed, 0) << engine.output("use.log");
    EXPECT_NE(engine.output("use.log").find("box 12.0pt, 1, 3000"), std::string::npos) << engine.output("use.log");
}

// Files held in memory below the pack's folder, as the pack gives them.
class PackStandIn : public MemoryFilesProvider {
public:
    PackStandIn() : MemoryFilesProvider({}, true) {}
};

// The SyncTeX file names each input by the file the engine read: a file of
// the job's folder by its name there, one of a folder searched after the
// pack by its path on disk, and a file of the pack by the file on disk it
// was copied from: the one of the same name and bytes in a folder searched
// after the pack. A pack file whose namesake on disk differs (in its bytes
// only, or once it is changed on disk between jobs), or that has none, keeps
// its place in the pack.
TEST(ZKTex, TheSyncTexFileNamesEachInputByTheFileItWasReadFrom)
{
    Folder folder("sync-names");
    fs::create_directories(folder.path / "job/sub");
    fs::create_directories(folder.path / "tree");
    const std::string tree = (folder.path / "tree").string(), job = (folder.path / "job").string();
    const std::string pack = packfileResourcePath().representation().stdString() + "/tex/";
    folder.put("job/main.tex", std::string(kPreamble) +
                                   "\\input sub/own \\input same.sty \\input changed.sty \\input packonly.sty "
                                   "\\input onlytree \\shipout\\hbox{}\\end\n");
    folder.put("job/sub/own.tex", "\\relax\n");
    folder.put("tree/same.sty", "\\def\\same{same}\n");
    folder.put("tree/changed.sty", "\\def\\turn{disk}\n");
    folder.put("tree/onlytree.tex", "\\relax\n");
    auto packFiles = std::make_shared<PackStandIn>();
    packFiles->files = {{pack + "same.sty", "\\def\\same{same}\n"},
                        {pack + "changed.sty", "\\def\\turn{pack}\n"},
                        {pack + "packonly.sty", "\\relax\n"}};

    auto scratch = ReadWriteFileSystemProxy::create();
    auto jobFolder = std::make_shared<JobFolderProvider>();
    auto proxy = FileSystemProxy::create();
    proxy->init({scratch, packFiles, jobFolder});
    std::vector<zkc::Path> folders = {zkc::Path::fromString(zkc::String(".")),
                                      zkc::Path::fromString(zkc::String(pack.substr(0, pack.size() - 1))),
                                      zkc::Path::fromString(zkc::String(tree))};
    ZKTexConfig config;
    config.fileAccessSet = std::make_shared<FileAccessSet>(
        std::make_shared<SearchPaths>(proxy, folders, folders, folders), nullptr, jobFolder);
    auto [tex, error] = ZKTex::make(config);
    ASSERT_TRUE(tex) << (error ? error->description().stdString() : std::string());

    auto inputsOfRun = [&]() {
        auto recorder = std::make_shared<SyncTexRecorder>();
        auto run = jobFor(folder.job("main.tex"));
        run->outputContexts.push_back(recorder);
        auto result = tex->execute(run);
        EXPECT_EQ(result->failed, 0);
        std::set<std::string> names;
        std::istringstream lines(recorder->synctexText(SyncTexRecorder::engineInputNamer(), job));
        for (std::string line; std::getline(lines, line);) {
            if (line.compare(0, 6, "Input:") == 0)
                names.insert(line.substr(line.find(':', 6) + 1));
        }
        return names;
    };
    EXPECT_EQ(inputsOfRun(),
              (std::set<std::string>{job + "/main.tex", job + "/sub/own.tex", tree + "/same.sty", pack + "changed.sty",
                                     pack + "packonly.sty", tree + "/onlytree.tex"}));
    // The namesake on disk changed: the pack's copy is no longer it.
    folder.put("tree/same.sty", "\\def\\same{changed on disk}\n");
    EXPECT_EQ(inputsOfRun(),
              (std::set<std::string>{job + "/main.tex", job + "/sub/own.tex", pack + "same.sty", pack + "changed.sty",
                                     pack + "packonly.sty", tree + "/onlytree.tex"}));
}

} // namespace
} // namespace zkt::test
