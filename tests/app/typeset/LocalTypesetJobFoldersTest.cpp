// The hidden folder of intermediate files: mirroring the project's folders,
// refusing a link or file in its place, moving outputs after a completed run,
// cleaning, and the paths the job gives its tools.

#include "app/AppTestSupport.h"
#include "app/core/Alerts.h"
#include "app/core/MainLoopFixture.h"
#include "app/core/platform/AlertPresenter.h"
#include "app/typeset/TypesetJobTestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <unistd.h>

namespace {

using namespace qd;
using namespace qd::testing;
namespace fs = std::filesystem;

struct Project {
    ScratchFolder dir;
    std::shared_ptr<FakeFileSet> files = std::make_shared<FakeFileSet>();
    std::string hidden = dir / ".marqeltmp";

    Project()
    {
        writeFile(dir / "main.tex", "\\documentclass{article}\n");
        files->docs = {std::make_shared<FakeDocument>(dir / "main.tex")};
        files->space->temporaryFolder = dir / "tmp";
    }
    std::shared_ptr<LocalTypesetJob> job(bool hide = true, const std::function<void(TypesetParams &)> &adjust = {})
    {
        auto made = LocalTypesetJob::create(files, makeConfig([&](TypesetParams &p) {
                                                p.setHiddenDirectory(hide);
                                                if (adjust)
                                                    adjust(p);
                                            }));
        made->setTypesetter(std::make_shared<FakeTypesetter>());
        return made;
    }
};

std::set<std::string> foldersBelow(const std::string &root)
{
    std::set<std::string> found;
    if (!fs::exists(root))
        return found;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        if (it->is_directory() && !it->is_symlink())
            found.insert(fs::relative(it->path(), root).string());
    return found;
}

TEST(LocalTypesetJobFolders, MirrorsFoldersOnlyAndSkipsDotFolders)
{
    Project p;
    for (const char *folder : {"a/b", ".git/objects", "figures"})
        fs::create_directories(p.dir / folder);
    writeFile(p.dir / "a/chapter.tex", "x");
    writeFile(p.dir / ".git/HEAD", "ref");
    auto job = p.job();
    // A plain file and a link where folders belong are replaced by folders.
    writeFile(p.hidden + "/figures", "stale");
    ScratchFolder elsewhere;
    fs::create_symlink(elsewhere.path(), p.hidden + "/a");
    job->mirrorDirectoryStructureInTempDirectory();
    EXPECT_EQ(foldersBelow(p.hidden), (std::set<std::string>{"a", "a/b", "figures"}));
    EXPECT_FALSE(fs::exists(p.hidden + "/a/chapter.tex"));
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));

    // Intermediate files shown: nothing is mirrored.
    Project shown;
    fs::create_directories(shown.dir / "a");
    shown.job(false)->mirrorDirectoryStructureInTempDirectory();
    EXPECT_FALSE(fs::exists(shown.hidden));
}

// A ".marqeltmp" that is a link or a file (an archive can carry one) fails the
// job: nothing is written or deleted through it.
TEST(LocalTypesetJobFolders, ALinkOrFileInPlaceOfTheHiddenFolderFailsTheJob)
{
    for (bool link : {true, false}) {
        SCOPED_TRACE(link ? "link" : "file");
        Project p;
        ScratchFolder target;
        writeFile(target / "precious.txt", "keep me");
        fs::create_directories(p.dir / "chapters");
        if (link)
            fs::create_symlink(target.path(), p.hidden);
        else
            writeFile(p.hidden, "not a folder");
        auto job = p.job();
        std::mutex mutex;
        std::condition_variable changed;
        bool called = false;
        TypesetJobStatus seen = kUnknown;
        job->startWithCompletionHandler([&](std::shared_ptr<TypesetJob> j) {
            std::lock_guard<std::mutex> lock(mutex);
            called = true;
            seen = j->status();
            changed.notify_all();
        });
        {
            std::unique_lock<std::mutex> lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return called; }));
        }
        EXPECT_EQ(seen, kCrashed);
        auto messages = managerMessages(job);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find("is a link or a file, not a folder"), std::string::npos) << messages[0];
        job->removeIntermediateFiles();
        EXPECT_EQ(foldersBelow(target.path()), std::set<std::string>{});
        EXPECT_EQ(readFile(target / "precious.txt"), "keep me");
        EXPECT_EQ(link, fs::is_symlink(p.hidden));
        EXPECT_TRUE(fs::exists(fs::symlink_status(p.hidden)));
    }
}

class LocalTypesetJobMirrorLimit : public MainLoopFixture {};

TEST_F(LocalTypesetJobMirrorLimit, StopsAtTenThousandEntriesWithOneAlertPerProcess)
{
    static bool firstRunInProcess = true;
    std::vector<std::string> titles;
    qd::platform::setAlertPresenter([&](const qd::platform::AlertPresentation &alert) {
        titles.push_back(alert.title.stdString());
        return qd::platform::AlertAnswer{};
    });
    // Ten thousand entries at the top (files count as much as folders), in
    // memory where the machine has it: the walk is breadth-first, so the
    // folder one level down comes after the 10,000th entry.
    const char *shm = "/dev/shm";
    std::string saved = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    if (fs::is_directory(shm) && ::access(shm, W_OK) == 0)
        setenv("TMPDIR", shm, 1);
    Project p;
    if (saved.empty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", saved.c_str(), 1);
    for (int i = 0; i < 10010; i++)
        writeFile(p.dir / ("f" + std::to_string(i) + ".tex"), "");
    fs::create_directories(p.dir / "late/deep");
    auto job = p.job();
    job->mirrorDirectoryStructureInTempDirectory();
    EXPECT_FALSE(fs::exists(p.hidden + "/late/deep"));
    job->mirrorDirectoryStructureInTempDirectory();
    while (loop->runDue() > 0) {}
    qd::platform::setAlertPresenter(nullptr);
    EXPECT_EQ(titles, firstRunInProcess ? std::vector<std::string>{"Too many directories in working directory"}
                                        : std::vector<std::string>{});
    firstRunInProcess = false;

    // Below the limit the same folder is mirrored.
    Project small;
    fs::create_directories(small.dir / "late/deep");
    small.job()->mirrorDirectoryStructureInTempDirectory();
    EXPECT_TRUE(fs::is_directory(small.hidden + "/late/deep"));
}

TEST(LocalTypesetJobFolders, ACompletedRunMovesOutputsOutOfTheHiddenFolder)
{
    Project p;
    auto job = p.job(true, [](TypesetParams &params) { params.setTypesetEngine(5); });
    for (const char *extension : {"pdf", "dvi", "ps"})
        writeFile(p.hidden + "/main." + extension, std::string("new ") + extension);
    writeFile(p.dir / "main.pdf", "old pdf");
    writeFile(p.dir / "main.synctex.gz", "old synctex");
    writeFile(p.hidden + "/main.synctex.gz", "new synctex");
    job->setStatus(kCompleted);
    EXPECT_EQ(readFile(p.dir / "main.pdf"), "new pdf");
    EXPECT_FALSE(fs::exists(p.hidden + "/main.pdf"));
    for (const char *extension : {"dvi", "ps"}) {
        EXPECT_EQ(readFile(p.dir / ("main." + std::string(extension))), std::string("new ") + extension);
        EXPECT_TRUE(fs::exists(p.hidden + "/main." + extension));
    }
    // The run's SyncTeX data lies beside the PDF it describes.
    EXPECT_EQ(readFile(p.dir / "main.synctex.gz"), "new synctex");
    EXPECT_EQ(job->result()->output()->path().stdString(), p.dir / "main.pdf");

    // With pdfLaTeX only the PDF moves; intermediate files shown: nothing moves.
    Project pdf;
    auto plain = pdf.job(true);
    writeFile(pdf.hidden + "/main.dvi", "dvi");
    plain->setStatus(kCompleted);
    EXPECT_FALSE(fs::exists(pdf.dir / "main.dvi"));
    // A run that made no PDF leaves the PDF and SyncTeX data beside the
    // source as they were.
    Project failed;
    auto none = failed.job(true);
    writeFile(failed.dir / "main.pdf", "old pdf");
    writeFile(failed.dir / "main.synctex.gz", "old synctex");
    writeFile(failed.hidden + "/main.synctex.gz", "half a run's synctex");
    none->setStatus(kCompleted);
    EXPECT_EQ(readFile(failed.dir / "main.pdf"), "old pdf");
    EXPECT_EQ(readFile(failed.dir / "main.synctex.gz"), "old synctex");
    Project shown;
    auto visible = shown.job(false);
    writeFile(shown.dir / "main.synctex.gz", "synctex");
    visible->setStatus(kCompleted);
    EXPECT_TRUE(fs::exists(shown.dir / "main.synctex.gz"));
}

TEST(LocalTypesetJobFolders, CleaningRemovesOnlyWhatStepsListed)
{
    class Listing : public FakeOperation {
    public:
        std::set<zkc::String> listed;
        std::set<zkc::String> intermediateFiles() override { return listed; }
    };
    Project p;
    auto job = p.job();
    writeFile(p.hidden + "/main.aux", "aux");
    writeFile(p.dir / "main.log", "log");
    writeFile(p.dir / "notes.txt", "mine");
    auto step = std::make_shared<Listing>();
    step->init(job);
    step->listed = {zkc::String(p.dir / "main.log"), zkc::String(p.hidden + "/main.aux")};
    step->outcome()->setStatus(kTypesetOutcomeFinished);
    job->operationDidFinish(step);
    job->removeIntermediateFiles();
    EXPECT_FALSE(fs::exists(p.dir / "main.log"));
    EXPECT_FALSE(fs::exists(p.hidden + "/main.aux"));
    EXPECT_TRUE(fs::exists(p.hidden));
    EXPECT_TRUE(fs::exists(p.dir / "notes.txt"));
    // No step listed anything: the hidden folder goes as a whole.
    auto fresh = p.job();
    EXPECT_EQ(fresh->intermediateFilePaths(), std::vector<zkc::String>{zkc::String(p.hidden)});
    fresh->removeIntermediateFiles();
    EXPECT_FALSE(fs::exists(p.hidden));
    EXPECT_TRUE(fs::exists(p.dir / "main.tex"));
}

TEST(LocalTypesetJobFolders, AnUntitledDocumentTypesetsFromRootTex)
{
    Project p;
    p.files->space->untitled = true;
    p.files->docs = {
        std::make_shared<FakeDocument>("", "\\documentclass{article}\n\\begin{document}Hi\\end{document}\n")};
    auto job = p.job(false);
    EXPECT_EQ(job->typesetFilePath().stdString(), p.dir / "tmp/root.tex");
    EXPECT_EQ(readFile(p.dir / "tmp/root.tex"), "\\documentclass{article}\n\\begin{document}Hi\\end{document}\n");
}

TEST(LocalTypesetJobFolders, PathsForTools)
{
    Project p;
    std::string I = p.hidden, W = p.dir.path();
    auto hidden = p.job(true, [](TypesetParams &params) {
        params.setIndexerRuns(
            {IndexerRun::indexRun(zkc::String()), IndexerRun::make("other", "ilg", "idx", "ond", "", "")});
    });
    auto shown = p.job(false);
    struct Row {
        int64_t tool;
        std::string hiddenPath, shownPath;
    };
    for (const auto &row : std::vector<Row>{{kToolBibtex, I + "/main", W + "/main"},
                                            {kToolBibtex8, I + "/main", W + "/main"},
                                            {kToolBiber, I + "/main.bcf", W + "/main.bcf"},
                                            {kToolDvips, I + "/main.dvi", W + "/main.dvi"},
                                            {kToolDvipdfm, I + "/main.dvi", W + "/main.dvi"},
                                            {kToolDvipdfmx, I + "/main.dvi", W + "/main.dvi"},
                                            {kToolPs2pdf, I + "/main.ps", W + "/main.ps"},
                                            {kToolPdflatex, W + "/main.tex", W + "/main.tex"},
                                            {kToolMakeindex, W + "/main.tex", W + "/main.tex"}}) {
        EXPECT_EQ(hidden->inputPathForTool(row.tool).stdString(), row.hiddenPath) << row.tool;
        EXPECT_EQ(shown->inputPathForTool(row.tool).stdString(), row.shownPath) << row.tool;
    }
    EXPECT_EQ(hidden->auxPathForSourceFile(zkc::String(W + "/chapters/one.tex")).stdString(), I + "/chapters/one.aux");
    EXPECT_EQ(hidden->auxPathForSourceFile(zkc::String("/elsewhere/one.tex")).stdString(), "");
    EXPECT_EQ(shown->auxPathForSourceFile(zkc::String(W + "/chapters/one.tex")).stdString(), W + "/chapters/one.aux");
    EXPECT_EQ(hidden->auxPathForBibliographyRun(BibliographyRun::make("refs")).stdString(), I + "/refs.aux");
    EXPECT_EQ(hidden->auxPathForBibliographyRun(BibliographyRun::defaultRun()).stdString(), I + "/main.aux");
    EXPECT_EQ(hidden->bblPathForFile(zkc::String("/x/refs.bib")).stdString(), I + "/refs.bbl");
    EXPECT_EQ(hidden->indexInputPaths(), std::vector<zkc::String>{zkc::String(I + "/main.idx")});
    EXPECT_EQ(hidden->indexOutputPaths(),
              (std::vector<zkc::String>{zkc::String(I + "/main.ind"), zkc::String(I + "/main.ond")}));
    EXPECT_EQ(hidden->tocListFilePaths().front().stdString(), I + "/main.toc");
    auto local = p.job(
        false, [](TypesetParams &params) { params.setBuildScript(TypesetParams::localBuildScriptReservedName()); });
    EXPECT_EQ(local->buildScriptPath().stdString(), "");
    writeFile(W + "/main.qdbuild", "#!/bin/sh\n");
    EXPECT_EQ(local->buildScriptPath().stdString(), W + "/main.qdbuild");
}

} // namespace
