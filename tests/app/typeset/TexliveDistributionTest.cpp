// Finding the TeX distribution: candidate folders under a fake root, the
// "texbin" default, missing and broken distributions, the version probes and
// the search folders kpsewhich reports, with fake programs in scratch folders.

#include "app/AppTestSupport.h"
#include "app/core/UserDefaults.h"
#include "app/typeset/TexliveDistribution.h"
#include "app/typeset/TexliveOperations.h"
#include "app/typeset/TexliveTypesetter.h"
#include "app/typeset/TypesetJobTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <sys/utsname.h>

namespace {

using namespace qd;
using namespace qd::testing;
namespace fs = std::filesystem;

void writeProgram(const std::string &path, const std::string &body, mode_t mode = 0755)
{
    fs::create_directories(fs::path(path).parent_path());
    writeFile(path, "#!/bin/sh\n" + body + "\n");
    chmod(path.c_str(), mode);
}

std::string architectureFolder()
{
    struct utsname machine {};
    uname(&machine);
    return std::string(machine.machine) + "-linux";
}

std::vector<std::string> strings(const std::vector<zkc::String> &values)
{
    std::vector<std::string> result;
    for (const auto &value : values)
        result.push_back(value.stdString());
    return result;
}

struct DetectionRow {
    const char *name;
    // Folders (below the scratch folder) holding a working pdflatex.
    std::vector<std::string> withPdflatex;
    // Folders holding a pdflatex that cannot be run (not executable).
    std::vector<std::string> withBrokenPdflatex;
    // Extra folders that exist without programs.
    std::vector<std::string> plainFolders;
    std::string path;   // PATH of the lookup, folders below the scratch folder
    std::string texbin; // stored default, below the scratch folder; "" none
    std::vector<std::string> candidates;
    std::string active; // "" none
    std::string storedAfter;
};

TEST(TexliveDistributionTest, CandidatesAndTheActiveDistributionFollowTheFoldersAndTheDefault)
{
    const std::string year = "root/usr/local/texlive/2024/bin/" + architectureFolder();
    const std::string late = "root/usr/local/texlive/2031/bin/" + architectureFolder();
    const std::string early = "root/usr/local/texlive/2005/bin/" + architectureFolder();
    const std::string older = "root/usr/local/texlive/2019/bin/" + architectureFolder();
    const std::vector<DetectionRow> rows = {
        {"found on PATH, remembered", {"bin"}, {}, {}, "bin", "", {"bin"}, "bin", "bin"},
        {"the default wins over the candidates", {"bin", "mine"}, {}, {}, "bin", "mine", {"bin"}, "mine", "mine"},
        {"a default without pdflatex is removed", {"bin"}, {}, {"empty"}, "bin", "empty", {"bin"}, "bin", "bin"},
        {"TeX Live years 2030 to 2006, newest first",
         {year, older, late, early},
         {},
         {},
         "",
         "",
         {year, older},
         year,
         year},
        {"an empty year folder is a candidate, never active", {older}, {}, {year}, "", "", {year, older}, older, older},
        {"nothing installed", {}, {}, {}, "", "", {}, "", ""},
        {"a pdflatex that cannot run is no distribution", {}, {"bin"}, {}, "bin", "", {}, "", ""},
        {"a broken default is removed and nothing else found", {}, {"bin"}, {}, "", "bin", {}, "", ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ScratchFolder dir;
        for (const auto &folder : row.withPdflatex)
            writeProgram(dir / (folder + "/pdflatex"), "exit 0");
        for (const auto &folder : row.withBrokenPdflatex)
            writeProgram(dir / (folder + "/pdflatex"), "exit 0", 0644);
        for (const auto &folder : row.plainFolders)
            fs::create_directories(dir / folder);
        TexliveDiscovery discovery;
        discovery.root = zkc::String(dir / "root");
        discovery.environment = {{"PATH", row.path.empty() ? "" : dir / row.path}};
        discovery.defaults = UserDefaults::createWithPath(zkc::String(dir / "userdefaults.json"));
        if (!row.texbin.empty())
            discovery.defaults->setTexbin(zkc::String(dir / row.texbin));
        int notified = 0;
        auto manager = TexliveDistributionManager::create(discovery);
        auto observer = manager->changeObservable()->addObserverBlock([&] { notified++; });
        manager->updateActiveDistribution();
        EXPECT_EQ(notified, 1);

        std::vector<std::string> expected;
        for (const auto &folder : row.candidates)
            expected.push_back(dir / folder);
        EXPECT_EQ(strings(manager->candidateFolders()), expected);
        auto active = manager->activeDistribution();
        EXPECT_EQ(active ? active->basePath().stdString() : std::string(), row.active.empty() ? "" : dir / row.active);
        EXPECT_EQ(discovery.defaults->texbin().stdString(), row.storedAfter.empty() ? "" : dir / row.storedAfter);
    }
}

TEST(TexliveDistributionTest, WithoutADistributionATexStepFailsWithAMessage)
{
    ScratchFolder dir;
    TexliveDiscovery discovery;
    discovery.root = zkc::String(dir / "root");
    discovery.environment = {{"PATH", ""}};
    discovery.defaults = UserDefaults::createWithPath(zkc::String(dir / "userdefaults.json"));
    auto manager = TexliveDistributionManager::create(discovery);
    ASSERT_FALSE(manager->activeDistribution());
    setOperationsDistributionManager(manager);

    writeFile(dir / "main.tex", "\\documentclass{article}\\begin{document}x\\end{document}\n");
    auto files = std::make_shared<FakeFileSet>();
    files->docs = {std::make_shared<FakeDocument>(dir / "main.tex")};
    auto job = LocalTypesetJob::create(files, makeConfig());
    TexliveTypesetter typesetter;
    EXPECT_FALSE(typesetter.planAndRun(job));
    EXPECT_EQ(job->status(), kCrashed);
    ASSERT_EQ(job->operations().size(), 1u);
    auto outcome = job->operations()[0]->outcome();
    EXPECT_EQ(outcome->status(), kTypesetOutcomeFailed);
    EXPECT_EQ(outcome->logContents().messages.at(0).second.stdString(), "No active TeX distribution found.");
    setOperationsDistributionManager(nullptr);
}

TEST(TexliveDistributionTest, VersionProbesReadBiberAndGhostscriptAnswers)
{
    struct Row {
        const char *output;
        uint32_t quotes;
    };
    for (const Row &row : std::vector<Row>{{"biber version: 2.14\n", 1},
                                           {"biber version: 2.15 (beta)", 1},
                                           {"biber version: 2.18", 1},
                                           {"biber version: 2.13", 0},
                                           {"biber version: 2.9", 0},
                                           {"biber version: 3.0", 1},
                                           {"biber version: 1.9", 0},
                                           {"biber version: 214", 1},
                                           {"something else", 1}})
        EXPECT_EQ(biberQuotesDataSourcesForVersionOutput(row.output), row.quotes) << row.output;
    struct GsRow {
        const char *output;
        bool transparency;
    };
    for (const GsRow &row :
         std::vector<GsRow>{{"9.53.3\n", true}, {"10.02.1", true}, {"9.52.0", false}, {"9.50", false}, {"", false}})
        EXPECT_EQ(ghostscriptAllowsTransparencyForVersionOutput(row.output), row.transparency) << row.output;

    // The same through fake programs beside a fake pdflatex.
    ScratchFolder dir;
    writeProgram(dir / "tex/pdflatex", "exit 0");
    // Each start of biber leaves a line in biber-runs.
    std::string runs = dir / "biber-runs";
    writeProgram(dir / "tex/biber", "echo started >> '" + runs + "'; echo 'biber version: 2.13'");
    writeProgram(dir / "gs/ps2pdf", "exit 0");
    writeProgram(dir / "gs/gs", "echo 9.56.1");
    TexliveDiscovery discovery;
    discovery.root = zkc::String(dir / "root");
    discovery.environment = {{"PATH", dir / "gs" + ":" + dir / "tex"}};
    discovery.defaults = UserDefaults::createWithPath(zkc::String(dir / "userdefaults.json"));
    auto manager = TexliveDistributionManager::create(discovery);
    auto active = manager->activeDistribution();
    ASSERT_TRUE(active);
    // Setting the distribution up (what a project window waits for) leaves
    // biber alone; it is asked once, when its answer is first wanted.
    EXPECT_FALSE(std::filesystem::exists(runs));
    EXPECT_EQ(active->biberQuotesDataSources(), 0u);
    EXPECT_EQ(active->biberQuotesDataSources(), 0u);
    EXPECT_EQ(readFile(runs), "started\n");
    EXPECT_TRUE(active->ghostscriptAllowsTransparency());
    EXPECT_EQ(active->pathForTool(kToolPs2pdf).stdString(), dir / "gs/ps2pdf");
    EXPECT_EQ(active->pathForTool(kToolBiber).stdString(), dir / "tex/biber");
    EXPECT_TRUE(active->pathForTool(kToolXindy).isEmpty());
    // No kpsewhich: no search folders, and no waiting for them.
    EXPECT_TRUE(active->texSearchPaths().empty());
    EXPECT_TRUE(active->texKpsePath().isEmpty());

    // The answers are kept per installed program: a program replaced by one
    // of another version (same size) is asked again.
    writeProgram(dir / "tex/biber", "echo 'biber version: 2.18'");
    writeProgram(dir / "gs/gs", "echo 9.50.1");
    auto again = TexliveDistributionManager::create(discovery)->activeDistribution();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->biberQuotesDataSources(), 1u);
    EXPECT_FALSE(again->ghostscriptAllowsTransparency());
}

TEST(TexliveDistributionTest, SearchFoldersKeepLocalAndHomeTreesAndLeaveOutTheDistributionsOwn)
{
    ScratchFolder dir;
    for (const char *folder : {"dist/tex/latex/base", "local/tex/latex/mine", "home/tex/latex/.hidden",
                               "home/tex/latex/notes", "sysvar/tex"})
        fs::create_directories(dir / folder);
    // A kpsewhich of a Debian-like layout: its own trees under "dist" and
    // "sysvar", a local tree and a home tree.
    writeProgram(dir / "bin/pdflatex", "exit 0");
    writeProgram(dir / "bin/kpsewhich", "case \"$1\" in\n"
                                        "  -expand-var=*) echo '" +
                                            dir / "dist" + ":" + dir / "dist" + ":" + dir / "sysvar" +
                                            ":/etc/nothing:$TEXMFDEBIAN' ;;\n"
                                            "  --show-path=tex) echo '.:!!" +
                                            dir / "home/tex//:!!" + dir / "local/tex//:" + dir / "sysvar/tex//:!!" +
                                            dir / "dist/tex//' ;;\n"
                                                  "  --show-path=bib) echo '" +
                                            dir / "local/tex//' ;;\n"
                                                  "  *) exit 1 ;;\n"
                                                  "esac");
    TexliveDiscovery discovery;
    discovery.root = zkc::String(dir / "root");
    discovery.environment = {{"PATH", dir / "bin"}};
    discovery.defaults = UserDefaults::createWithPath(zkc::String(dir / "userdefaults.json"));
    auto active = TexliveDistributionManager::create(discovery)->activeDistribution();
    ASSERT_TRUE(active);
    EXPECT_EQ(strings(active->texSearchPaths()),
              (std::vector<std::string>{dir / "home/tex", dir / "home/tex/latex", dir / "home/tex/latex/notes",
                                        dir / "local/tex", dir / "local/tex/latex", dir / "local/tex/latex/mine"}));
    EXPECT_EQ(strings(active->bibSearchPaths()),
              (std::vector<std::string>{dir / "local/tex", dir / "local/tex/latex", dir / "local/tex/latex/mine"}));
    // A query that fails gives nothing.
    EXPECT_TRUE(active->bstKpsePath().isEmpty());
    EXPECT_TRUE(active->bstSearchPaths().empty());

    // A tree of more than 49 entries: only folders among the first 49 visited.
    std::vector<zkc::String> folders;
    fs::create_directories(dir / "big");
    for (int i = 0; i < 80; ++i)
        fs::create_directories(dir / ("big/d" + std::to_string(i)));
    addPathsFromKpseStringToArray(zkc::String(dir / "big"), folders);
    EXPECT_EQ(folders.size(), 1u + 49u);
}

} // namespace

namespace {

// Sets HOME for the scope (the login shell reads its profile there).
class HomeFolder {
public:
    explicit HomeFolder(const std::string &home)
    {
        if (const char *old = std::getenv("HOME"))
            _old = old;
        setenv("HOME", home.c_str(), 1);
    }
    ~HomeFolder()
    {
        if (_old)
            setenv("HOME", _old->c_str(), 1);
        else
            unsetenv("HOME");
    }

private:
    std::optional<std::string> _old;
};

} // namespace

// R where only the user's login profile puts it on PATH (a desktop session
// started without reading ~/.bash_profile): found through the login shell's
// PATH once the tool environment's has none.
TEST(TexliveDistributionTest, RIsFoundOnTheLoginShellsPathWhenTheToolPathLacksIt)
{
    ScratchFolder dir;
    writeProgram(dir / "bin/pdflatex", "exit 0");
    writeProgram(dir / "rbin/R", "exit 0");
    fs::create_directories(dir / "home");
    writeFile(dir / "home/.bash_profile", "export PATH=\"" + dir / "rbin" + ":$PATH\"\n");
    HomeFolder home(dir / "home");
    auto distribution = TexliveDistribution::make(zkc::String(dir / "bin"), zkc::String(), {{"PATH", dir / "bin"}});
    ASSERT_TRUE(distribution);
    EXPECT_EQ(distribution->pathForTool(kToolR).stdString(), dir / "rbin/R");
    // On the tool environment's PATH, that one wins.
    writeProgram(dir / "bin/R", "exit 0");
    distribution = TexliveDistribution::make(zkc::String(dir / "bin"), zkc::String(), {{"PATH", dir / "bin"}});
    EXPECT_EQ(distribution->pathForTool(kToolR).stdString(), dir / "bin/R");
}
