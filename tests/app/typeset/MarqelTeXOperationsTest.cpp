// The built-in engine, BibTeX and index steps over stand-in tools: what each
// step hands its tool, how it reads the tool's result into its outcome, the
// job's log and the log's capture points.

#include "app/AppTestSupport.h"
#include "app/core/Settings.h"
#include "app/typeset/MarqelTeXOperations.h"
#include "app/typeset/MarqelTeXTypesetJob.h"
#include "app/typeset/TypesetDigests.h"
#include "app/typeset/TypesetJobTestSupport.h"
#include "core/text/Encoding.h"
#include "engine/bibliography/ProxyBibliographyFileAccess.h"
#include "engine/bibliography/bibtex/Bibtex.h"
#include "engine/bibliography/makeindex/Indexer.h"
#include "engine/files/FileSystemProxy.h"
#include "engine/files/ReadWriteFileSystemProxy.h"
#include "engine/tex/driver/ZKTex.h"

#include <gtest/gtest.h>

namespace {

using namespace qd;
using namespace qd::testing;

std::shared_ptr<zkt::FileSystemProxy> proxyOver(const std::shared_ptr<zkt::ReadWriteFileSystemProxy> &layer)
{
    auto proxy = zkt::FileSystemProxy::create();
    proxy->init({layer});
    return proxy;
}

void put(const std::shared_ptr<zkt::FileSystemProxy> &proxy, const std::string &name, const std::string &text)
{
    auto handle = proxy->fopen(zkc::Path(zkc::String(name)), zkt::FileSystemProxy::writeMode);
    proxy->fwrite(text.data(), 1, text.size(), handle);
    proxy->fclose(handle);
}

class FakeTex : public zkt::Tex {
public:
    std::shared_ptr<zkt::SearchPaths> paths;
    std::function<std::shared_ptr<zkt::TexResult>(const std::shared_ptr<zkt::TexJob> &)> onExecute;
    std::vector<std::pair<int64_t, bool>> seen;
    std::atomic<int> stops{0};

    std::shared_ptr<zkt::SearchPaths> searchPaths() override { return paths; }
    void requestStop() override { stops++; }
    std::shared_ptr<zkt::TexResult> execute(std::shared_ptr<zkt::TexJob> job) override
    {
        seen.emplace_back(job->revision.second, job->beginFlag);
        return onExecute ? onExecute(job) : std::make_shared<zkt::TexResult>();
    }
    std::optional<double> dimensionRegisterForName(const zkc::String &) override { return std::nullopt; }
    std::optional<int32_t> integerRegisterForName(const zkc::String &) override { return std::nullopt; }
};

class FakeBibtex : public zkt::Bibtex {
public:
    std::shared_ptr<zkt::BibliographyFileAccess> access;
    int32_t status = 0;
    std::vector<std::string> names;
    std::shared_ptr<zkt::BibliographyFileAccess> searchPaths() const override { return access; }
    std::shared_ptr<zkt::BibtexResult> execute(std::shared_ptr<zkt::BibtexJob> job) override
    {
        names.push_back(job->path().stdString());
        return std::make_shared<zkt::BibtexResult>(job, access, status, std::vector<zkc::String>{});
    }
};

class FakeIndexer : public zkt::Indexer {
public:
    std::vector<zkt::IndexError> errors;
    std::shared_ptr<zkt::IndexerResult> execute(const std::shared_ptr<zkt::IndexerJob> &) override
    {
        auto result = std::make_shared<zkt::IndexerResult>();
        result->errors = errors;
        return result;
    }
};

struct Tools {
    ScratchFolder dir;
    std::shared_ptr<zkt::ReadWriteFileSystemProxy> layer = zkt::ReadWriteFileSystemProxy::create();
    std::shared_ptr<zkt::FileSystemProxy> proxy = proxyOver(layer);
    std::shared_ptr<FakeTex> tex = std::make_shared<FakeTex>();
    std::shared_ptr<FakeBibtex> bibtex = std::make_shared<FakeBibtex>();
    std::shared_ptr<FakeIndexer> indexer = std::make_shared<FakeIndexer>();
    std::shared_ptr<zkt::TexJob> texJob = zkt::TexJob::make(zkc::String(), 0, {}, nullptr);
    std::shared_ptr<FakeFileSet> files = std::make_shared<FakeFileSet>();

    Tools()
    {
        tex->paths = std::make_shared<zkt::SearchPaths>(proxy, std::vector<zkc::Path>{}, std::vector<zkc::Path>{},
                                                        std::vector<zkc::Path>{});
        bibtex->access = std::make_shared<zkt::ProxyBibliographyFileAccess>(proxy);
        files->docs = {std::make_shared<FakeDocument>(dir / "main.tex")};
        files->space->temporaryFolder = dir / "tmp";
    }
    std::shared_ptr<MarqelTeXTypesetJob> job(const std::function<void(TypesetParams &)> &adjust = {})
    {
        auto toolbox = std::make_shared<MarqelTeXToolbox>();
        toolbox->engine = tex;
        toolbox->bibtex = bibtex;
        toolbox->indexer = indexer;
        return MarqelTeXTypesetJob::create(files, makeConfig(adjust), toolbox, texJob);
    }
};

std::string outcomeText(const std::shared_ptr<TypesetOperation> &operation)
{
    std::string text;
    for (const auto &message : operation->outcome()->logContents().messages)
        text += message.second.stdString();
    return text;
}

TEST(MarqelTeXOperations, TheEngineStepReadsItsLogOrTexputLog)
{
    struct Row {
        const char *name;
        const char *jobLog;
        const char *texputLog;
        int64_t status;
        std::string text;
    };
    for (const auto &row : std::vector<Row>{{"the job's log", "This is the job's log.", nullptr,
                                             kTypesetOutcomeFinished, "This is the job's log.\n\n"},
                                            {"only texput.log", nullptr, "Emergency stop.", kTypesetOutcomeFinished,
                                             "no log - defaulting to texput.log:\nEmergency stop.\n\n"},
                                            {"no log at all", nullptr, nullptr, kTypesetOutcomeFailed, ""}}) {
        SCOPED_TRACE(row.name);
        Tools s;
        s.tex->onExecute = [&](const std::shared_ptr<zkt::TexJob> &) {
            if (row.jobLog)
                put(s.proxy, "main.log", row.jobLog);
            if (row.texputLog)
                put(s.proxy, "texput.log", row.texputLog);
            return std::make_shared<zkt::TexResult>();
        };
        auto job = s.job();
        auto operation = std::make_shared<MarqelTeXTypesetOperation>();
        operation->initWithJob(job);
        EXPECT_EQ(operation->operationKind(), kTypesetOperation);
        EXPECT_EQ(operation->run(), row.status == kTypesetOutcomeFinished);
        EXPECT_EQ(operation->outcome()->status(), row.status);
        EXPECT_EQ(outcomeText(operation), row.text);
        EXPECT_EQ(job->status(), row.status == kTypesetOutcomeFailed ? kCrashed : kUnknown);
    }
}

TEST(MarqelTeXOperations, EachRunCarriesItsNumberAndOnlyTheFinalPassWritesTheDocument)
{
    Tools s;
    s.tex->onExecute = [&](const std::shared_ptr<zkt::TexJob> &) {
        put(s.proxy, "main.log", "log");
        return std::make_shared<zkt::TexResult>();
    };
    auto job = s.job();
    for (uint64_t number : {0u, 3u}) {
        auto operation = std::make_shared<MarqelTeXTypesetOperation>();
        operation->initWithJob(job);
        operation->setRunIndex(number);
        if (number == 3)
            operation->setFinalPass();
        operation->run();
    }
    EXPECT_EQ(s.tex->seen, (std::vector<std::pair<int64_t, bool>>{{0, false}, {3, true}}));
    // Cancelling asks the engine to stop the job: the request stays on the
    // job, so a run that has not begun yet ends at once, and the cancelled
    // operation runs the engine no more.
    auto operation = std::make_shared<MarqelTeXTypesetOperation>();
    operation->initWithJob(job);
    operation->cancel();
    EXPECT_EQ(s.tex->stops.load(), 1);
    EXPECT_TRUE(job->texJob()->stopRequested->load());
    size_t runs = s.tex->seen.size();
    operation->run();
    EXPECT_EQ(s.tex->seen.size(), runs);
}

TEST(MarqelTeXOperations, SavedStatesBecomeCapturePoints)
{
    Tools s;
    auto state = [](uint64_t logLength) {
        auto made = zkt::SavedState::create();
        made->logLength = logLength;
        return made;
    };
    auto saved = state(120), savedAndStopped = state(480), stopOnly = state(900), resumed = state(60);
    s.tex->onExecute = [&](const std::shared_ptr<zkt::TexJob> &) {
        put(s.proxy, "main.log", "log");
        auto result = std::make_shared<zkt::TexResult>();
        result->savedStates[zkt::StopPoint(10, "main.tex", zkt::stopPointKindLine, zkt::stopPointActionSave)] = saved;
        result->savedStates[zkt::StopPoint(20, "main.tex", zkt::stopPointKindLine, zkt::stopPointActionSaveAndStop)] =
            savedAndStopped;
        result->savedStates[zkt::StopPoint(30, "main.tex", zkt::stopPointKindLine, zkt::stopPointActionStop)] =
            stopOnly;
        return result;
    };
    s.texJob->savedState = resumed;
    auto job = s.job();
    auto operation = std::make_shared<MarqelTeXTypesetOperation>();
    operation->initWithJob(job);
    operation->run();
    std::map<uint64_t, uint64_t> expected{
        {120, saved->stopPointIndex()}, {480, savedAndStopped->stopPointIndex()}, {60, resumed->stopPointIndex()}};
    EXPECT_EQ(job->result()->log()->capturePoints(), expected);
}

TEST(MarqelTeXOperations, BibliographyStepNamesAndStatuses)
{
    struct Row {
        int32_t status;
        int64_t outcome;
    };
    for (const auto &row :
         {Row{0, kTypesetOutcomeFinished}, Row{1, kTypesetOutcomeFailed}, Row{2, kTypesetOutcomeRunning}}) {
        Tools s;
        s.bibtex->status = row.status;
        auto job = s.job();
        put(s.proxy, "main.blg", "This is BibTeX");
        auto operation = std::make_shared<MarqelTeXBibliographyOperation>();
        operation->initWithJobAndRun(job, BibliographyRun::defaultRun());
        operation->run();
        EXPECT_EQ(operation->outcome()->status(), row.outcome) << row.status;
        EXPECT_EQ(outcomeText(operation), "This is BibTeX\n\n");
        EXPECT_EQ(s.bibtex->names, std::vector<std::string>{"main"});
    }
    Tools s;
    auto job = s.job([](TypesetParams &p) { p.setHiddenDirectory(false); });
    auto named = std::make_shared<MarqelTeXBibliographyOperation>();
    named->initWithJobAndRun(job, BibliographyRun::make("refs"));
    EXPECT_EQ(named->auxBase().stdString(), "refs");
    EXPECT_EQ(named->operationKind(), kTypesetOperation);
    ASSERT_EQ(named->inputFiles().size(), 1u);
    EXPECT_EQ(named->inputFiles()[0].path.stdString(), s.dir / "refs.aux");
    EXPECT_EQ(named->outputFiles()[0].path.stdString(), s.dir / "refs.bbl");
    EXPECT_FALSE(named->controlFileExists());
    // Once the .aux is there, the databases and style it names that the
    // engine's files hold are inputs too ("more" is nowhere).
    put(s.proxy, "refs.aux", "\\bibstyle{plain}\n\\bibdata{refs, more}\n");
    put(s.proxy, "refs.bib", "@book{a}\n");
    put(s.proxy, "plain.bst", "ENTRY{}{}{}\n");
    EXPECT_TRUE(named->controlFileExists());
    std::vector<std::string> inputs;
    for (const auto &input : named->inputFiles())
        inputs.push_back(input.path.stdString());
    EXPECT_EQ(inputs, (std::vector<std::string>{s.dir / "refs.aux", s.dir / "refs.bib", s.dir / "plain.bst"}));
}

TEST(MarqelTeXOperations, IndexStepOrderingEncodingAndNames)
{
    struct Row {
        IndexOrdering ordering;
        bool letter, german;
    };
    for (const auto &row : {Row{0, false, false}, Row{1, false, false}, Row{2, true, false}, Row{3, false, true}}) {
        Tools s;
        auto job = s.job([&](TypesetParams &p) { p.setIndexOrdering(row.ordering); });
        auto operation = std::make_shared<MarqelTeXIndexingOperation>();
        operation->initWithJobAndRun(job, IndexerRun::indexRun(zkc::String()));
        EXPECT_EQ(operation->indexerJob()->letterOrdering, row.letter) << row.ordering;
        EXPECT_EQ(operation->indexerJob()->germanOrdering, row.german) << row.ordering;
        EXPECT_EQ(operation->indexerJob()->input.stdString(), "main.idx");
        EXPECT_EQ(operation->indexerJob()->output.stdString(), "main.ind");
        EXPECT_EQ(operation->indexerJob()->encoding, zkc::kEncodingUTF8);
    }
    // The settings keep only encodings the application reads: one they
    // refuse never reaches the index step, which goes on with the one in force.
    uint32_t saved = Settings::shared().extendedEncoding();
    Settings::shared().setExtendedEncoding(0x7777);
    EXPECT_EQ(Settings::shared().extendedEncoding(), saved);
    {
        Tools s;
        auto operation = std::make_shared<MarqelTeXIndexingOperation>();
        operation->initWithJobAndRun(s.job(), IndexerRun::indexRun(zkc::String()));
        EXPECT_EQ(operation->indexerJob()->encoding, zkc::kEncodingUTF8);
    }
    Settings::shared().setExtendedEncoding(saved);

    // Sub-indices: the job's own input first, then the run's.
    Tools s;
    auto job = s.job([](TypesetParams &p) {
        p.setHiddenDirectory(false);
        p.setIndexerRuns({IndexerRun::indexRun("names"), IndexerRun::indexRun(zkc::String())});
    });
    ASSERT_TRUE(job->config()->params()->hasSubIndices());
    for (const auto &[identifier, second] :
         std::vector<std::pair<std::string, std::string>>{{"names", "main-names.idx"}, {"", "main-main.idx"}}) {
        auto operation = std::make_shared<MarqelTeXIndexingOperation>();
        operation->initWithJobAndRun(job, IndexerRun::indexRun(zkc::String(identifier)));
        auto inputs = operation->inputFiles();
        ASSERT_EQ(inputs.size(), 2u);
        EXPECT_EQ(inputs[0].path.stdString(), s.dir / "main.idx");
        EXPECT_EQ(inputs[1].path.stdString(), s.dir / second);
        EXPECT_TRUE(operation->outputFiles().empty());
    }
    auto local = std::make_shared<MarqelTeXIndexingOperation>();
    local->initWithJobAndRun(job,
                             IndexerRun::make("Index", "ilg", "idx", "ind", IndexerRun::localStylesheetMarker(), ""));
    EXPECT_EQ(local->indexerJob()->style.stdString(), "main.ist");
    auto styled = std::make_shared<MarqelTeXIndexingOperation>();
    styled->initWithJobAndRun(job, IndexerRun::make("Index", "ilg", "idx", "ind", "nomencl.ist", ""));
    EXPECT_EQ(styled->indexerJob()->style.stdString(), "nomencl.ist");

    // The step never fails by itself; general errors become warnings.
    s.indexer->errors = {zkt::IndexError("cannot open style", 0, zkt::general),
                         zkt::IndexError("bad line", 4, zkt::malformedIndex)};
    auto run = std::make_shared<MarqelTeXIndexingOperation>();
    run->initWithJobAndRun(job, IndexerRun::indexRun(zkc::String()));
    EXPECT_TRUE(run->run());
    EXPECT_EQ(outcomeText(run), "MarqelTeX indexer ran\n\n");
    auto issues = job->result()->log()->allIssues();
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0]->type(), kTypesetIssueWarning);
    EXPECT_EQ(issues[0]->message().stdString(), "cannot open style");
}

TEST(MarqelTeXOperations, TheJobHashesWhatTheEngineSees)
{
    Tools s;
    auto job = s.job();
    zkc::String aux(s.dir / "main.aux");
    EXPECT_EQ(job->fileHash(aux), missingFileMarker());
    job->recordFileHash(aux);
    put(s.proxy, "main.aux", "\\relax\n");
    job->recordFileHash(aux);
    EXPECT_TRUE(job->fileHasChanged(aux));
    zkc::String hash = job->fileHash(aux);
    EXPECT_EQ(hash.stdString().rfind("qdt.", 0), 0u);
    writeFile(s.dir / "main.aux", "\\relax\n");
    EXPECT_NE(hash, fileDigest(aux));
    EXPECT_EQ(hash.stdString().substr(4), fileDigest(aux).stdString());
}

} // namespace
