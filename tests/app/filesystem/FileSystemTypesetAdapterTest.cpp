// The engine's provider of a project's files: each file opened once through
// its file system and closed when the adapter goes, writes kept in the job's
// folder, one watcher per path; and a small project typeset through the
// engine object with the adapter gives what a run over the plain job folder
// gives.

#include "app/core/ApplicationSupport.h"
#include "app/filesystem/FileSystemEnvironment.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/filesystem/FileSystemTestSupport.h"
#include "app/filesystem/FileSystemTypesetAdapter.h"
#include "app/filesystem/LocalSharedFileSystem.h"
#include "core/base/Temporary.h"
#include "engine/files/FileSystemProxy.h"
#include "engine/files/ReadWriteFileSystemProxy.h"
#include "engine/output/RecordsContext.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include <unistd.h>

namespace qd {
namespace {

using testing::existsOnDisk;
using testing::messageOf;

// A local file system under a project folder that counts opens and closes.
class CountingFileSystem : public LocalFileSystem {
public:
    Error openFileAtPath(const zkc::String &path, ItemCallback callback) override
    {
        opens[path.stdString()]++;
        return LocalFileSystem::openFileAtPath(path, std::move(callback));
    }
    Error closeFileAtPath(const Item &item, ErrorCallback callback) override
    {
        closes.push_back(pathOnDiskForItem(item).stdString());
        return LocalFileSystem::closeFileAtPath(item, std::move(callback));
    }
    std::map<std::string, int> opens;
    std::vector<std::string> closes;
};

class TypesetAdapterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dataHome = std::make_unique<testing::ScopedVariable>("XDG_DATA_HOME", scratch / "data");
        project = scratch / "project";
        testing::makeFolder(project + "/figures");
        testing::writeFile(project + "/main.tex", "main");
        testing::writeFile(project + "/chapter.tex", "chapter");
        testing::writeFile(project + "/figures/a.png", "png");
        manager = std::make_shared<FileSystemManager>();
        ASSERT_FALSE(manager->init(nullptr));
        counting = std::make_shared<CountingFileSystem>();
        counting->FileSystem::init(zkc::String("project"), zkc::String("project"), zkc::String(project));
        manager->registerFileSystem(counting);
        adapter = std::make_shared<FileSystemTypesetAdapter>(manager);
        adapter->setFolder(project);
    }
    void TearDown() override
    {
        adapter.reset();
        dataHome.reset();
    }
    static zkc::Path path(const std::string &text) { return zkc::Path::fromString(zkc::String(text)); }
    std::string read(const std::string &name)
    {
        auto result = adapter->openFileForReading(path(name));
        if (!result.file) {
            return "(none)";
        }
        EXPECT_EQ(result.cachePolicy, 0);
        auto data = result.file->contents();
        return testing::textOf(data);
    }

    zkc::testing::ScratchFolder scratch;
    std::unique_ptr<testing::ScopedVariable> dataHome;
    std::string project;
    std::shared_ptr<FileSystemManager> manager;
    std::shared_ptr<CountingFileSystem> counting;
    std::shared_ptr<FileSystemTypesetAdapter> adapter;
};

TEST_F(TypesetAdapterTest, OpensEachFileOnceAndClosesEveryOneAtTheEnd)
{
    EXPECT_EQ(read("main.tex"), "main");
    EXPECT_EQ(read("./main.tex"), "main");
    EXPECT_EQ(read(project + "/main.tex"), "main");
    // Metadata first, then the read: one open.
    auto metadata = adapter->metadataForPath(path("chapter.tex"));
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->size, 7u);
    EXPECT_EQ(read("chapter.tex"), "chapter");
    // A folder's metadata carries its size and times; a missing file has none
    // but is recorded all the same.
    auto folder = adapter->metadataForPath(path("figures"));
    ASSERT_TRUE(folder);
    EXPECT_GT(folder->modificationTime, 0);
    EXPECT_FALSE(adapter->metadataForPath(path("none.tex")));
    EXPECT_EQ(read("none.tex"), "(none)");
    // The engine probes many names that are not there: each is recorded once
    // and found again by key.
    for (int round = 0; round < 3; round++) {
        for (int k = 0; k < 300; k++) {
            adapter->metadataForPath(path("probe" + std::to_string(k) + ".sty"));
        }
    }
    // Writes neither open nor record; a read back afterwards does.
    auto output = adapter->openFileForWriting(path("main.aux"), true);
    ASSERT_TRUE(output);
    output->fwrite("aux", 1, 3);
    output.reset();
    EXPECT_EQ(counting->opens.count(project + "/main.aux"), 0u);
    EXPECT_EQ(read("main.aux"), "aux");

    for (const char *name : {"main.tex", "chapter.tex", "figures", "none.tex", "main.aux", "probe7.sty"}) {
        EXPECT_EQ(counting->opens[project + "/" + name], 1) << name;
    }
    auto items = adapter->openedItems();
    ASSERT_EQ(items.size(), 305u);
    EXPECT_EQ(items[0]->fileSystem.stdString(), "project");
    EXPECT_EQ(counting->pathOnDiskForItem(items[0]).stdString(), project + "/main.tex");
    EXPECT_TRUE(counting->closes.empty());

    // A file outside the project belongs to the local file system.
    testing::writeFile(scratch / "elsewhere.tex", "elsewhere");
    EXPECT_EQ(read(scratch / "elsewhere.tex"), "elsewhere");
    EXPECT_EQ(adapter->openedItems().back()->fileSystem.stdString(), "local");

    adapter.reset();
    ASSERT_EQ(counting->closes.size(), 305u);
    EXPECT_EQ(counting->closes[0], project + "/main.tex");
    EXPECT_EQ(counting->closes[1], project + "/chapter.tex");

    // An adapter that served nothing closes nothing.
    counting->closes.clear();
    std::make_shared<FileSystemTypesetAdapter>(manager).reset();
    EXPECT_TRUE(counting->closes.empty());
}

TEST_F(TypesetAdapterTest, WritesStayInTheJobsFolder)
{
    struct Case {
        std::string path;
        bool allowed;
    } cases[] = {
        {"out.log", true},
        {"sub/../out2.log", false},
        {"../escape.tex", false},
        {"/tmp/zk-adapter-escape.tex", false},
        {scratch / "escape.tex", false},
        {project + "/../escape.tex", false},
        {project, false},
        {project + "/inside.log", true},
        {std::string("a\0b", 3), false},
    };
    for (const auto &c : cases) {
        auto file = adapter->openFileForWriting(path(c.path), true);
        EXPECT_EQ(file != nullptr, c.allowed) << c.path;
    }
    EXPECT_TRUE(existsOnDisk(project + "/out.log"));
    EXPECT_TRUE(existsOnDisk(project + "/inside.log"));
    EXPECT_FALSE(existsOnDisk(scratch / "escape.tex"));
    EXPECT_FALSE(existsOnDisk("/tmp/zk-adapter-escape.tex"));
    EXPECT_FALSE(existsOnDisk(project + "/out2.log"));

    // Without a job folder nothing relative is read or written.
    auto bare = std::make_shared<FileSystemTypesetAdapter>(manager);
    EXPECT_FALSE(bare->openFileForWriting(path("out.log"), true));
    EXPECT_FALSE(bare->openFileForReading(path("main.tex")).file);
}

TEST_F(TypesetAdapterTest, OneWatcherPerPathAndFailedWatchesAreTriedAgain)
{
    auto first = adapter->pathUpdateObservable(path("figures/a.png"));
    ASSERT_TRUE(first);
    EXPECT_EQ(adapter->pathUpdateObservable(path(project + "/figures/a.png")), first);

    testing::LogCapture log;
    EXPECT_FALSE(adapter->pathUpdateObservable(path("figures/b.png")));
    bool logged = false;
    for (const auto &line : log.messages()) {
        logged = logged || line.find("Cannot watch the contents of " + project + "/figures/b.png (1): ") == 0;
    }
    EXPECT_TRUE(logged);
    testing::writeFile(project + "/figures/b.png", "b");
    auto second = adapter->pathUpdateObservable(path("figures/b.png"));
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);

    // A change of the file is announced on the main thread.
    std::atomic<int> calls{0};
    auto token = second->addObserverBlock([&] { calls++; });
    testing::writeFile(project + "/figures/b.png", "changed");
    EXPECT_TRUE(testing::pumpUntil([&] { return calls > 0; }));
}

// The engine object typesets the same project twice: once over the plain job
// folder, once over the adapter with the process-wide manager (the local file
// system serves the project). The pages, the log and the written files agree.
TEST_F(TypesetAdapterTest, EngineTypesetsAProjectAsItDoesFromItsFolder)
{
    const std::string preamble = "\\catcode`\\{=1 \\catcode`\\}=2 \\catcode`\\#=6 \\catcode`\\^=7\n";
    testing::writeFile(project + "/main.tex",
                       preamble +
                           "\\input chapter\n"
                           "\\openin1=data.txt \\read1 to\\x \\closein1\n"
                           "\\immediate\\write16{data: \\x; size: \\pdffilesize{figures/a.png}}\n"
                           "\\immediate\\openout3=notes.out \\immediate\\write3{noted \\x}\\immediate\\closeout3\n"
                           "\\shipout\\vbox{\\hrule width \\count7 sp height 2pt\\hbox{\\vrule width 3pt}}\n"
                           "\\input sub/part \\end\n");
    testing::writeFile(project + "/chapter.tex", "\\count7=12345 \\immediate\\write16{chapter read}\n");
    testing::makeFolder(project + "/sub");
    testing::writeFile(project + "/sub/part.tex", "\\shipout\\hbox{\\vrule height 1pt width 1pt}\n");
    testing::writeFile(project + "/data.txt", "forty-two\n");

    struct Run {
        std::string log, notes, records;
        bool completed = false;
    };
    auto typeset = [&](std::shared_ptr<zkt::JobFolderProvider> jobFolder) {
        Run run;
        auto scratchLayer = zkt::ReadWriteFileSystemProxy::create();
        auto proxy = zkt::FileSystemProxy::create();
        EXPECT_FALSE(proxy->init({scratchLayer, jobFolder}));
        std::vector<zkc::Path> folders = {zkc::Path::fromString(zkc::String("."))};
        auto searchPaths = std::make_shared<zkt::SearchPaths>(proxy, folders, folders, folders);
        zkt::ZKTexConfig config;
        config.fileAccessSet = std::make_shared<zkt::FileAccessSet>(searchPaths, nullptr, jobFolder);
        auto [tex, error] = zkt::ZKTex::make(config);
        EXPECT_TRUE(tex) << messageOf(error);
        if (!tex) {
            return run;
        }
        FILE *records = std::tmpfile();
        auto job = zkt::TexJob::make(zkc::String(project + "/main.tex"), 0, {}, nullptr);
        job->outputContext = zkt::RecordsContext::attachTo(tex->core(), records);
        auto result = tex->execute(job);
        run.completed = result->completed && result->failed == 0;
        auto text = [&](const char *key) {
            auto data = scratchLayer->dataForPath(zkc::Path::fromString(zkc::String(key)));
            return data ? testing::textOf(data) : std::string("(none)");
        };
        run.log = text("main.log");
        // The first line names the time of the run.
        run.log = run.log.substr(run.log.find('\n') + 1);
        run.notes = text("notes.out");
        std::fflush(records);
        std::rewind(records);
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, records)) > 0) {
            run.records.append(buffer, n);
        }
        std::fclose(records);
        return run;
    };
    Run direct = typeset(std::make_shared<zkt::JobFolderProvider>());

    // The real road: the process-wide manager and its local file system.
    auto shared = FileSystemManager::shared();
    ASSERT_TRUE(shared);
    auto throughAdapter = std::make_shared<FileSystemTypesetAdapter>();
    Run adapted = typeset(throughAdapter);

    ASSERT_TRUE(direct.completed) << direct.log;
    ASSERT_TRUE(adapted.completed) << adapted.log;
    EXPECT_NE(direct.log.find("data: forty-two ; size: 3"), std::string::npos) << direct.log;
    EXPECT_NE(direct.log.find("chapter read"), std::string::npos);
    EXPECT_EQ(direct.notes, "noted forty-two \n");
    EXPECT_NE(direct.records.find("rule"), std::string::npos) << direct.records;
    EXPECT_EQ(adapted.log, direct.log);
    EXPECT_EQ(adapted.notes, direct.notes);
    EXPECT_EQ(adapted.records, direct.records);

    // Every project file the job read went through the local file system.
    std::set<std::string> opened;
    for (const auto &item : throughAdapter->openedItems()) {
        EXPECT_EQ(item->fileSystem.stdString(), "local");
        opened.insert(shared->localFileSystem()->pathOnDiskForItem(item).stdString());
    }
    for (const char *name : {"main.tex", "chapter.tex", "data.txt", "figures/a.png", "sub/part.tex"}) {
        EXPECT_EQ(opened.count(project + "/" + name), 1u) << name;
    }
}

// Folder-access mode is worked out once per process: the test runs itself
// again with the container variable set. Every road of the engine's inputs
// (\input, images, BibTeX's databases and styles, index styles) asks this
// provider for files outside the project's layers: a path outside every
// grant is not read, examined, watched or written, however it is spelled,
// until its folder is granted.
TEST_F(TypesetAdapterTest, InFolderAccessModePathsOutsideEveryGrantAreRefused)
{
    if (!fileSystemRunsSandboxed()) {
        char exe[4096];
        ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        ASSERT_GT(n, 0);
        exe[n] = '\0';
        auto [output, status] = testing::runCommand(
            "APP_SANDBOX_CONTAINER_ID=org.marqel.test '" + std::string(exe) +
            "' --gtest_filter=TypesetAdapterTest.InFolderAccessModePathsOutsideEveryGrantAreRefused 2>&1");
        EXPECT_EQ(status, 0) << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
        return;
    }
    std::string granted = scratch / "granted";
    std::string outside = scratch / "outside";
    testing::makeFolder(granted + "/figures");
    testing::makeFolder(outside);
    testing::writeFile(granted + "/main.tex", "main");
    testing::writeFile(granted + "/figures/a.png", "inside png");
    for (const char *name : {"extra.tex", "b.png", "refs.bib", "style.bst", "index.ist"}) {
        testing::writeFile(outside + "/" + name, std::string("outside ") + name);
    }
    ASSERT_EQ(::symlink((outside + "/extra.tex").c_str(), (granted + "/link.tex").c_str()), 0);
    ASSERT_EQ(::symlink(outside.c_str(), (granted + "/linked-folder").c_str()), 0);
    std::string support = applicationSupportDirectory().stdString();
    testing::makeFolder(support + "/Marqel-Custom-Packages/Tex");
    testing::writeFile(support + "/Marqel-Custom-Packages/Tex/own.sty", "own");
    // An untitled document's typeset runs in the process's temporary folder.
    std::string untitled = zkc::temporaryDirectory().stdString() + "/untitled-typeset";
    testing::makeFolder(untitled);
    testing::writeFile(untitled + "/Untitled.tex", "untitled");

    auto sandboxManager = std::make_shared<FileSystemManager>();
    ASSERT_FALSE(sandboxManager->init(nullptr));
    std::string bookmark = "path:" + granted;
    auto [linked, linkError] =
        LocalSharedFileSystem::registerBookmarkData(std::make_shared<zkc::Data>(bookmark.data(), bookmark.size()));
    ASSERT_FALSE(linkError) << messageOf(linkError);
    auto confined = std::make_shared<FileSystemTypesetAdapter>(sandboxManager);
    confined->setFolder(granted);
    testing::LogCapture log;

    struct Case {
        std::string path;
        std::string contents; // empty: refused
    } cases[] = {
        {"main.tex", "main"},
        {granted + "/figures/a.png", "inside png"},
        {"figures/../main.tex", "main"},
        {support + "/Marqel-Custom-Packages/Tex/own.sty", "own"},
        {untitled + "/Untitled.tex", "untitled"},
        {outside + "/extra.tex", ""},
        {outside + "/b.png", ""},
        {outside + "/refs.bib", ""},
        {outside + "/style.bst", ""},
        {outside + "/index.ist", ""},
        {"../outside/extra.tex", ""},
        {"figures/../../outside/refs.bib", ""},
        {granted + "/../outside/extra.tex", ""},
        {"link.tex", ""},
        {"linked-folder/index.ist", ""},
        {"/etc/passwd", ""},
    };
    for (const auto &c : cases) {
        auto result = confined->openFileForReading(path(c.path));
        auto metadata = confined->metadataForPath(path(c.path));
        if (c.contents.empty()) {
            EXPECT_FALSE(result.file) << c.path;
            EXPECT_FALSE(metadata) << c.path;
            EXPECT_FALSE(confined->pathUpdateObservable(path(c.path))) << c.path;
        } else {
            ASSERT_TRUE(result.file) << c.path;
            EXPECT_EQ(testing::textOf(result.file->contents()), c.contents) << c.path;
            EXPECT_TRUE(metadata) << c.path;
        }
    }
    // Writes outside are refused too, however they are named.
    EXPECT_FALSE(confined->openFileForWriting(path("linked-folder/out.log"), true));
    EXPECT_FALSE(existsOnDisk(outside + "/out.log"));
    EXPECT_TRUE(confined->openFileForWriting(path("main.log"), true));

    // Each refused path is logged once, by its path, and listed.
    auto refused = confined->refusedPaths();
    EXPECT_NE(std::find(refused.begin(), refused.end(), zkc::String(outside + "/extra.tex")), refused.end());
    EXPECT_NE(std::find(refused.begin(), refused.end(), zkc::String(granted + "/link.tex")), refused.end());
    int lines = 0;
    for (const auto &line : log.messages()) {
        if (line.find("Refused to read '" + outside + "/refs.bib': Marqel has not been granted access") !=
            std::string::npos) {
            lines++;
        }
    }
    EXPECT_EQ(lines, 1);

    // Once the outside folder is granted, its files are read.
    bookmark = "path:" + outside;
    auto [second, secondError] =
        LocalSharedFileSystem::registerBookmarkData(std::make_shared<zkc::Data>(bookmark.data(), bookmark.size()));
    ASSERT_FALSE(secondError) << messageOf(secondError);
    auto result = confined->openFileForReading(path("../outside/extra.tex"));
    ASSERT_TRUE(result.file);
    EXPECT_EQ(testing::textOf(result.file->contents()), "outside extra.tex");
    EXPECT_TRUE(confined->openFileForReading(path("link.tex")).file);
}

} // namespace
} // namespace qd
