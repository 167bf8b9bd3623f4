// Published parse results are read by other threads (the parse of a document
// that includes this one reads them while it runs): an included document's
// change makes new results for the documents that include it and never
// changes results already published.
#include "tests/app/AppTestSupport.h"
#include "tests/app/parser/IncludeSupport.h"

#include "app/parser/Markers.h"
#include "app/parser/ParserScope.h"
#include "app/workspace/ParserSubfile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

namespace {

using namespace qd::testing;

// What a reader can see of published results.
struct Seen {
    std::map<long long, int> traits;
    size_t markers = 0;
    size_t indexerRuns = 0;
    uint64_t words = 0;
    bool operator==(const Seen &other) const
    {
        return traits == other.traits && markers == other.markers && indexerRuns == other.indexerRuns &&
               words == other.words;
    }
};

Seen seen(const std::shared_ptr<qd::ParseResults> &results)
{
    Seen out;
    out.traits = results->scopeTraits()->traits();
    out.markers = results->markers().size();
    out.indexerRuns = results->scopeTraits()->indexerRuns().size();
    out.words = results->wordCount();
    return out;
}

TEST(IncludedResults, ConcurrentReadersSeePublishedResultsUnchangedWhileIncludedFilesChange)
{
    ScratchFolder folder;
    writeFile(folder.path() + "/main.tex", "\\documentclass{article}\\begin{document}\\input{middle}\\end{document}");
    writeFile(folder.path() + "/middle.tex", "\\section{Middle}\\input{deep} middle words");
    writeFile(folder.path() + "/deep.tex", "\\section{Deep}");
    auto provider = qd::FolderSubfileProvider::make(zkc::String(folder.path()));
    auto main = provider->openDocument(zkc::String(folder.path() + "/main.tex"));
    ASSERT_TRUE(main);
    auto middle = provider->openDocument(zkc::String(folder.path() + "/middle.tex"));
    auto deep = provider->openDocument(zkc::String(folder.path() + "/deep.tex"));
    ASSERT_TRUE(middle && deep);
    auto middleSubfile = middle->parserSubfile();
    ASSERT_TRUE(middleSubfile);

    // A reader does what the parse of an including document does with the
    // middle document's results, and checks that results it has seen once
    // never change afterwards.
    std::atomic<bool> stop{false};
    std::atomic<int> changedUnderReader{0};
    std::atomic<long> reads{0};
    std::thread reader([&] {
        std::shared_ptr<qd::ParseResults> held;
        Seen first;
        while (!stop.load()) {
            auto fresh = std::make_shared<qd::ParseResults>();
            fresh->init();
            middleSubfile->mergeDocumentResults(fresh);
            auto latest = middle->parseResults();
            if (latest && latest != held) {
                held = latest;
                first = seen(held);
            } else if (held && !(seen(held) == first)) {
                ++changedUnderReader;
            }
            ++reads;
        }
    });

    // The deepest document changes its requirements again and again; each
    // change reaches the middle and main documents at once.
    const char *texts[] = {"\\section{Deep}\\usepackage{makeidx}\\makeindex one",
                           "\\section{Deep}\\usepackage{biblatex} two words",
                           "\\section{Deep}\\usepackage{fontspec}\\usepackage{makeidx}\\makeindex"};
    auto started = std::chrono::steady_clock::now();
    for (int round = 0; round < 300 || reads.load() < 1000; ++round) {
        int i = round % 3;
        deep->replaceCharactersInRange(zkc::Range(0, deep->length()), zkc::String(texts[i]));
        qd::reparseModel(deep);
        if (i == 1) {
            for (const auto &model : {middle, main}) {
                EXPECT_TRUE(model->parseResults()->scopeTraits()->hasTrait(qd::EQDScopeTraitUsesBiber)) << round;
                EXPECT_TRUE(model->parseResults()->scopeTraits()->indexerRuns().empty()) << round;
            }
        } else {
            EXPECT_FALSE(main->parseResults()->scopeTraits()->indexerRuns().empty()) << round;
        }
        if (std::chrono::steady_clock::now() - started > std::chrono::seconds(20)) {
            break;
        }
    }
    // The loop may end on any text (it runs on until the reader has read
    // enough): end on the last one.
    deep->replaceCharactersInRange(zkc::Range(0, deep->length()), zkc::String(texts[2]));
    qd::reparseModel(deep);
    stop = true;
    reader.join();
    EXPECT_EQ(changedUnderReader.load(), 0);
    EXPECT_GT(reads.load(), 0);
    // The last text's requirements, and none of the second's.
    auto last = main->parseResults()->scopeTraits();
    EXPECT_TRUE(last->hasTrait(qd::EQDScopeTraitRequiresUnicodeFonts));
    EXPECT_FALSE(last->hasTrait(qd::EQDScopeTraitUsesBiber));
    provider->close();
}

} // namespace
