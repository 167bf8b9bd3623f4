// A run saved at every page and carried on from each of those states in a
// fresh core must finish exactly as the run that was never interrupted: the
// same transcript, byte for byte, and the same page records.

#include <gtest/gtest.h>

#include "tests/support/MissingOracle.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "core/base/Data.h"
#include "core/base/Reader.h"
#include "core/base/Writer.h"
#include "engine/output/RecordsContext.h"
#include "engine/tex/ZKTexCore.h"
#include "engine/tex/driver/PlainFileServices.h"
#include "engine/tex/driver/SavedState.h"
#include "engine/tex/driver/StoppingPointManager.h"
#include "engine/output/CorePageOutput.h"

namespace zkt::test {
namespace {

namespace fs = std::filesystem;

const char *const kTexLive = "/usr/share/texlive/texmf-dist";

std::string readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Everything after the first line (which holds the time of the run).
std::string withoutFirstLine(const std::string &log)
{
    size_t end = log.find('\n');
    return end == std::string::npos ? std::string() : log.substr(end + 1);
}

struct RunResult {
    TexRunOutcome outcome = TexRunOutcome::notRun;
    std::string log;
    std::string records;
    std::map<StopPoint, std::shared_ptr<SavedState>> savedStates;
    std::string errors;
};

class ErrorCollectingServices : public PlainFileServices {
public:
    using PlainFileServices::PlainFileServices;
    void logError(const std::string &message) override { errors += message + "\n"; }
    std::string errors;
};

// Runs the document `name`.tex of `folder` with INITEX, its outputs in the
// same folder: saving the state after each of `savePages` pages, or carrying
// on from `resumeFrom`.
RunResult runDocument(const fs::path &folder, const std::string &name, int savePages,
                      const std::shared_ptr<SavedState> &resumeFrom, bool withRecords = true, bool unicode = false)
{
    std::vector<std::string> search = {std::string(ZK_SOURCE_DIR) + "/tests/tex/corpus",
                                       std::string(kTexLive) + "/tex/plain/base",
                                       std::string(kTexLive) + "/tex/plain/knuth-lib",
                                       std::string(kTexLive) + "/tex/generic/hyphen",
                                       std::string(kTexLive) + "/fonts/tfm",
                                       std::string(kTexLive) + "/fonts/vf"};
    auto services = std::make_shared<ErrorCollectingServices>(folder.string(), search, folder.string());
    auto core = std::make_unique<ZKTexCore>(services);
    fs::path recordsPath = folder / (name + ".rec");
    // A resumed run writes on where the saved run had got to.
    FILE *records = std::fopen(recordsPath.c_str(), resumeFrom ? "r+b" : "w+b");
    EXPECT_NE(records, nullptr);
    if (withRecords)
        RecordsContext::attachTo(*core, records);
    if (savePages > 0) {
        std::set<StopPoint> requests;
        for (int k = 0; k < savePages; k++)
            requests.insert(StopPoint(uint64_t(k), zkc::String(""), stopPointKindPage, stopPointActionSave));
        core->stoppingPoints = std::make_shared<StoppingPointManager>();
        core->stoppingPoints->setRequests(requests);
        core->stoppingPoints->resolveStopPoints();
    }
    TexJobSettings job;
    job.inputFilePath = name + ".tex";
    job.savedState = resumeFrom;
    job.unicodeMode = unicode;
    services->unicodeMode = unicode;
    RunResult run;
    run.outcome = core->runJob(job);
    std::fclose(records);
    run.savedStates = core->savedStates;
    run.errors = services->errors;
    core.reset();
    run.log = readFile(folder / (name + ".log"));
    run.records = readFile(recordsPath);
    return run;
}

int pageCount(const std::string &records)
{
    int pages = 0;
    std::istringstream lines(records);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("page ", 0) == 0)
            pages++;
    return pages;
}

// The number of pages a corpus document says it ships ("% pages: N" among
// its first lines, checked against etex by the records comparison), or -1.
int declaredPages(const std::string &text)
{
    std::istringstream lines(text);
    int n = 0;
    for (std::string line; n < 20 && std::getline(lines, line); n++)
        if (line.rfind("% pages: ", 0) == 0)
            return std::atoi(line.c_str() + 9);
    return -1;
}

// The corpus documents that ship pages: only those have pages to stop at.
std::vector<std::string> corpusDocuments()
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto &entry : fs::directory_iterator(std::string(ZK_SOURCE_DIR) + "/tests/tex/corpus", error))
        if (entry.path().extension() == ".tex" && declaredPages(readFile(entry.path())) > 0)
            names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

class TexResumeTest : public ::testing::TestWithParam<std::string> {};

TEST_P(TexResumeTest, EveryPageResumesToTheSameEnd)
{
    const std::string name = GetParam();
    const fs::path source = std::string(ZK_SOURCE_DIR) + "/tests/tex/corpus/" + name + ".tex";
    const std::string text = readFile(source);
    if (text.find("\\input plain") != std::string::npos &&
        !fs::exists(std::string(kTexLive) + "/tex/plain/base/plain.tex"))
        ZK_MISSING_ORACLE() << "TeX Live's plain TeX is not installed";
    fs::path folder = fs::temp_directory_path() / ("zk-resume-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(source, folder / (name + ".tex"));

    RunResult plain = runDocument(folder, name, 0, nullptr);
    int pages = pageCount(plain.records);
    if (pages != declaredPages(text)) {
        fs::remove_all(folder);
        FAIL() << name << " ships " << pages << " pages, and says it ships " << declaredPages(text);
    }
    // Saving does not disturb the run.
    RunResult saving = runDocument(folder, name, pages, nullptr);
    EXPECT_EQ(saving.outcome, plain.outcome);
    EXPECT_EQ(withoutFirstLine(saving.log), withoutFirstLine(plain.log));
    EXPECT_EQ(saving.records, plain.records);
    EXPECT_EQ(saving.errors.find("Failed to serialise"), std::string::npos) << saving.errors;
    EXPECT_EQ(int(saving.savedStates.size()), pages);

    for (const auto &[stopPoint, state] : saving.savedStates) {
        SCOPED_TRACE("resumed after page " + std::to_string(stopPoint.position + 1));
        EXPECT_EQ(stopPoint.kind, stopPointKindPage);
        // What the saved run wrote after this point must be written again
        // by the resumed run, and nothing more.
        fs::resize_file(folder / (name + ".log"), state->logLength);
        for (const char *extension : {".log", ".rec"})
            std::ofstream(folder / (name + extension), std::ios::binary | std::ios::app) << "left over";
        RunResult resumed = runDocument(folder, name, 0, state);
        EXPECT_EQ(resumed.outcome, saving.outcome);
        EXPECT_EQ(resumed.log, saving.log);
        EXPECT_EQ(resumed.records, saving.records);
        EXPECT_EQ(resumed.errors, "");
    }
    fs::remove_all(folder);
}

// A core's record read back into another core set up for the same job is
// written again byte for byte.
TEST(TexResumeFailures, ARestoredRecordIsWrittenAgainUnchanged)
{
    fs::path folder = fs::temp_directory_path() / ("zk-resume-record-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(folder / "main.tex") << "\\relax\n\\end\n";
    TexJobSettings job;
    job.inputFilePath = "main.tex";
    auto record = [&](const std::shared_ptr<zkc::Data> &from, bool withFonts) {
        auto services =
            std::make_shared<PlainFileServices>(folder.string(), std::vector<std::string>{}, folder.string());
        // The core is several megabytes: it lives on the heap.
        auto owned = std::make_unique<ZKTexCore>(services);
        ZKTexCore &core = *owned;
        auto data = std::make_shared<zkc::Data>();
        core.runWithBody(job, [&] {
            if (withFonts)
                core.ensureFontTables();
            if (from) {
                zkc::DataReader reader;
                ASSERT_TRUE(reader.init(from));
                auto error = core.restoreFrom(reader);
                ASSERT_FALSE(error) << error->description().stdString();
            }
            zkc::DataWriter writer;
            ASSERT_TRUE(writer.init(data));
            auto error = core.serialiseTo(writer);
            ASSERT_FALSE(error) << error->description().stdString();
        });
        return data;
    };
    // Font tables are made on first use: with and without them.
    for (bool withFonts : {false, true}) {
        std::shared_ptr<zkc::Data> first = record(nullptr, withFonts);
        ASSERT_GT(first->length(), 0u);
        std::shared_ptr<zkc::Data> again = record(first, false);
        ASSERT_EQ(again->length(), first->length()) << withFonts;
        EXPECT_EQ(std::memcmp(again->bytes(), first->bytes(), first->length()), 0) << withFonts;
    }
    fs::remove_all(folder);
}

// A state that cannot be put back ends the resumed run as a failed start,
// with the reason logged; an output state that the job's page output does
// not take is logged and the run carries on.
TEST(TexResumeFailures, DamagedStatesOtherModesAndForeignOutputStates)
{
    if (!fs::exists(std::string(kTexLive) + "/tex/plain/base/plain.tex"))
        ZK_MISSING_ORACLE() << "TeX Live's plain TeX is not installed";
    const std::string name = "shipout-resume";
    fs::path folder = fs::temp_directory_path() / ("zk-resume-failures-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(std::string(ZK_SOURCE_DIR) + "/tests/tex/corpus/" + name + ".tex", folder / (name + ".tex"));
    RunResult saving = runDocument(folder, name, 3, nullptr);
    ASSERT_EQ(saving.savedStates.size(), 3u);
    std::shared_ptr<SavedState> state = saving.savedStates.rbegin()->second;
    const zkc::Data &whole = *state->data;

    for (double fraction : {0.0, 0.001, 0.5, 0.999}) {
        SCOPED_TRACE("cut at " + std::to_string(fraction));
        auto cut = std::make_shared<SavedState>(*state);
        cut->data = std::make_shared<zkc::Data>(whole.bytes(), size_t(double(whole.length()) * fraction));
        RunResult resumed = runDocument(folder, name, 0, cut);
        EXPECT_EQ(resumed.outcome, TexRunOutcome::failed);
        EXPECT_NE(resumed.errors.find("failed to initialise tex: ZKTexCore::initialiseTex: unable to restore from "
                                      "the dump"),
                  std::string::npos)
            << resumed.errors;
    }

    RunResult otherMode = runDocument(folder, name, 0, state, true, true);
    EXPECT_EQ(otherMode.outcome, TexRunOutcome::failed);
    EXPECT_NE(otherMode.errors.find("the state was saved in another character mode"), std::string::npos)
        << otherMode.errors;

    RunResult withoutRecords = runDocument(folder, name, 0, state, false);
    EXPECT_EQ(withoutRecords.outcome, saving.outcome);
    EXPECT_EQ(withoutRecords.errors, "ZKTexCore::initialiseTex: unable to load gpu state\n");
    EXPECT_EQ(withoutRecords.log, saving.log);
    fs::remove_all(folder);
}

// A run saved in Unicode mode carries on from each of its states as it does
// in byte mode.
TEST(TexResumeUnicode, StatesSavedInUnicodeModeResume)
{
    if (!fs::exists(std::string(kTexLive) + "/tex/plain/base/plain.tex"))
        ZK_MISSING_ORACLE() << "TeX Live's plain TeX is not installed";
    const std::string name = "shipout-resume";
    fs::path folder = fs::temp_directory_path() / ("zk-resume-unicode-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(std::string(ZK_SOURCE_DIR) + "/tests/tex/corpus/" + name + ".tex", folder / (name + ".tex"));
    RunResult saving = runDocument(folder, name, 3, nullptr, true, true);
    ASSERT_EQ(saving.savedStates.size(), 3u) << saving.errors;
    for (const auto &[stopPoint, state] : saving.savedStates) {
        SCOPED_TRACE("resumed after page " + std::to_string(stopPoint.position + 1));
        fs::resize_file(folder / (name + ".log"), state->logLength);
        RunResult resumed = runDocument(folder, name, 0, state, true, true);
        EXPECT_EQ(resumed.errors, "");
        EXPECT_EQ(resumed.outcome, saving.outcome);
        EXPECT_EQ(resumed.log, saving.log);
        EXPECT_EQ(resumed.records, saving.records);
    }
    fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Corpus, TexResumeTest, ::testing::ValuesIn(corpusDocuments()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                             std::string id = info.param;
                             for (char &ch : id)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return id;
                         });

} // namespace
} // namespace zkt::test
