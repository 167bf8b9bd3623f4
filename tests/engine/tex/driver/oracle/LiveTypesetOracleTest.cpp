// Live typesetting of a LaTeX document of about a hundred pages, read from the
// pack of TeX Live's inputs the build writes: after an edit on page 60 the
// live job resumes from the state saved just before the edited line, stops
// after the page on screen, and that page's records equal those of a full
// run of the edited document.

#include <gtest/gtest.h>

#include "tests/support/MissingOracle.h"
#include "tests/support/PackEngine.h"

#include "engine/files/BlobbedPackfile.h"
#include "engine/output/RecordsContext.h"
#include "engine/tex/ZKTexCore.h"
#include "engine/tex/driver/LiveTypesetContext.h"
#include "engine/tex/driver/ZKTex.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <pthread.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace zkt::test {
namespace {

namespace fs = std::filesystem;

// The records of each page, by the page's number.
std::map<int, std::string> pagesOf(const std::string &records)
{
    std::map<int, std::string> pages;
    std::istringstream in(records);
    int current = -1;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("page ", 0) == 0) {
            current = std::atoi(line.c_str() + 5);
            pages[current];
            continue;
        }
        if (current >= 0)
            pages[current] += line + "\n";
    }
    return pages;
}

struct Engine {
    std::shared_ptr<ZKTex> tex;

    Engine(const std::shared_ptr<BlobbedPackfile> &pack, const std::shared_ptr<zkc::Data> &format)
    {
        PackEngineFiles files(pack);
        ZKTexConfig config;
        config.fileAccessSet = files.fileAccess;
        config.format = format;
        tex = ZKTex::make(config).first;
    }

    struct Run {
        Engine *engine;
        std::shared_ptr<TexJob> job;
        FILE *file;
        std::shared_ptr<TexResult> result;
        std::string records;
        double seconds = 0;
    };

    static void *runOnThread(void *argument)
    {
        auto *run = static_cast<Run *>(argument);
        FILE *file = run->file;
        run->job->outputContexts.push_back(RecordsContext::attachTo(run->engine->tex->core(), file));
        auto start = std::chrono::steady_clock::now();
        run->result = run->engine->tex->execute(run->job);
        run->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fflush(file);
        std::rewind(file);
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            run->records.append(buffer, n);
        return nullptr;
    }

    // Runs the job on a thread with a large stack, as the application does,
    // its pages listed in the file (a resumed job carries on in the file of
    // the job that saved its state, from where that state was saved).
    Run run(const std::shared_ptr<TexJob> &job, FILE *file)
    {
        Run run{this, job, file, nullptr, {}, 0};
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, 64u << 20);
        pthread_t thread;
        if (pthread_create(&thread, &attributes, runOnThread, &run) == 0)
            pthread_join(thread, nullptr);
        pthread_attr_destroy(&attributes);
        return run;
    }
};

} // namespace

TEST(LiveTypesetOracle, AnEditOnPageSixtyResumesNearTheLineAndGivesTheFullRunsPage)
{
    auto format = readFileData(ZK_BINARY_DIR "/formats/latex.dgst");
    auto [pack, failure] = openShippedPack(zkc::String(ZK_BINARY_DIR "/pack"));
    if (!format || !pack)
        ZK_MISSING_ORACLE() << "the build's LaTeX format and its pack of TeX Live's inputs are needed";

    std::string folder = (fs::temp_directory_path() / ("zk-live-" + std::to_string(::getpid()))).string();
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::string path = folder + "/book.tex";
    std::vector<std::string> lines = hundredPageDocument();
    writeLines(path, lines);

    // A full run first: the document's pages, and where page 60 begins.
    Engine engine(pack, format);
    std::unique_ptr<FILE, int (*)(FILE *)> fullFile(std::tmpfile(), std::fclose), liveFile(std::tmpfile(), std::fclose),
        referenceFile(std::tmpfile(), std::fclose);
    auto full = engine.run(TexJob::make(zkc::String(path), 0, {}, nullptr), fullFile.get());
    ASSERT_TRUE(full.result && full.result->failed == 0);
    auto fullPages = pagesOf(full.records);
    ASSERT_GE(fullPages.size(), 100u) << "the document is meant to be a hundred pages long";
    // A line on page 60: the lines are spread evenly over the pages, so
    // the line at 59.3 % of the document is well inside page 60.
    size_t editLine = lines.size() * 593 / (fullPages.size() * 10);
    while (editLine < lines.size() && lines[editLine].empty())
        editLine++;
    ASSERT_LT(editLine, lines.size() - 1);

    auto context = std::make_shared<LiveTypesetContext>();
    context->init(0);
    context->setRootPath(zkc::String(path));
    LiveTypesetWorkspaceSnapshot snapshot;
    snapshot.path = zkc::String("book.tex");
    snapshot.revision = OutputContext::PageRevision(1, 0);
    // Page 60 (index 59) on screen while the author works on the line before
    // the one to change.
    snapshot.visiblePages = zkc::Range(59, 1);
    snapshot.line = int64_t(editLine); // 1-based: the line before editLine (0-based)
    auto warm = engine.run(context->makeLiveJob(snapshot), liveFile.get());
    ASSERT_TRUE(warm.result && warm.result->failed == 0);
    context->adoptResult(warm.result, false);
    auto states = context->savedStates();
    // None at the root file's first line, where a run from the top starts.
    ASSERT_EQ(states.size(), 1u) << "a state at the line before the edit, and only there";
    EXPECT_EQ(states.rbegin()->first.position, editLine - 1);

    // The edit: a longer sentence on that line.
    lines[editLine] = "Inserted words change the line breaks here: " + lines[editLine];
    writeLines(path, lines);
    context->noteEdit(int64_t(editLine), snapshot.path);
    snapshot.line = int64_t(editLine) + 1;
    snapshot.revision = OutputContext::PageRevision(2, 0);
    auto liveJob = context->makeLiveJob(snapshot);
    ASSERT_TRUE(liveJob);
    ASSERT_TRUE(liveJob->savedState) << "the live job resumes from a saved state";
    EXPECT_EQ(liveJob->savedState->stopPoint.position, editLine - 1);
    auto live = engine.run(liveJob, liveFile.get());
    ASSERT_TRUE(live.result);
    EXPECT_EQ(live.result->failed, 0);
    EXPECT_FALSE(live.result->completed) << "the live job stops after the page on screen";
    context->adoptResult(live.result, false);

    auto reference = engine.run(TexJob::make(zkc::String(path), 0, {}, nullptr), referenceFile.get());
    ASSERT_TRUE(reference.result && reference.result->failed == 0);
    auto referencePages = pagesOf(reference.records);
    auto livePages = pagesOf(live.records);
    ASSERT_FALSE(livePages.empty()) << "the live job shipped no page";
    EXPECT_EQ(livePages.rbegin()->first, 60) << "the last page shipped is the one on screen";
    // The edit changed page 60: the warm run's page differs from the new one.
    EXPECT_NE(pagesOf(warm.records)[60], referencePages[60]);
    for (const auto &[number, records] : livePages) {
        ASSERT_TRUE(referencePages.count(number));
        EXPECT_EQ(records, referencePages[number]) << "page " << number;
        EXPECT_FALSE(records.empty()) << "page " << number;
    }
    const SavedState &resumed = *liveJob->savedState;
    size_t stateBytes = (resumed.data ? resumed.data->length() : 0) + (resumed.image ? resumed.image->length() : 0);
    // The state the live job saved at the edited line shares the chunks
    // that did not change with the state it resumed from.
    size_t sharedBytes = 0;
    for (const auto &[point, state] : live.result->savedStates)
        if (state->image && resumed.image)
            sharedBytes = std::max(sharedBytes, state->image->bytesSharedWith(*resumed.image));
    EXPECT_GT(sharedBytes, 0u);
    std::printf("live: edit on page 60 to that page retypeset in %.3f s, resuming from a state of %.1f MB, "
                "%.1f MB of which the new state shares (a full run of the document: %.3f s)\n",
                live.seconds, double(stateBytes) / 1e6, double(sharedBytes) / 1e6, reference.seconds);
    fs::remove_all(folder);
}

} // namespace zkt::test
