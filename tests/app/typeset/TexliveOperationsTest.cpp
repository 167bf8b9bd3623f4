// The operations of the TeX distribution's tools with fake programs that
// record how they were called: command lines, working folders and
// environments; the repairs of BibTeX's and Biber's files; the sub-index
// split; what is refused (names from documents that are not file names,
// build scripts that are missing, outside their folder or not allowed).

#include "app/AppTestSupport.h"
#include "app/core/UserDefaults.h"
#include "app/core/UserPermissionManager.h"
#include "app/typeset/TexliveDistribution.h"
#include "app/typeset/TexliveOperations.h"
#include "app/typeset/TexliveTypesetter.h"
#include "app/typeset/TypesetJobTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace {

using namespace qd;
using namespace qd::testing;
namespace fs = std::filesystem;

void writeProgram(const std::string &path, const std::string &body)
{
    fs::create_directories(fs::path(path).parent_path());
    writeFile(path, "#!/bin/sh\n" + body + "\n");
    chmod(path.c_str(), 0755);
}

// A fake distribution whose programs write their folder, arguments and
// chosen environment variables to "<name>.call" in the scratch folder.
struct FakeTexlive {
    ScratchFolder dir;
    std::shared_ptr<TexliveDistributionManager> manager;

    FakeTexlive()
    {
        const std::string record = "{ pwd; for a in \"$@\"; do echo \"arg:$a\"; done; echo \"PATH=$PATH\"; "
                                   "echo \"openout_any=$openout_any\"; echo \"max_print_line=$max_print_line\"; "
                                   "echo \"TEXMFOUTPUT=$TEXMFOUTPUT\"; } > '" +
                                   dir.path() + "'/\"$(basename \"$0\")\".call";
        for (const char *name : {"pdflatex", "latex", "xelatex", "makeindex", "bibtex8", "dvipdfmx", "dvips", "xindy"})
            writeProgram(dir / (std::string("bin/") + name), record);
        // BibTeX and Biber write their .bbl like the real ones, from an .aux
        // or .bcf file; asked for their version or cache (the distribution's
        // probes), they write nothing into the folder they were started in.
        writeProgram(dir / "bin/bibtex", record + "; case \"$1\" in *.aux) echo bbl > \"${1%.aux}.bbl\" ;; esac");
        writeProgram(dir / "bin/biber", record + "; case \"$1\" in *.bcf) echo bbl > \"${1%.bcf}.bbl\" ;; esac");
        TexliveDiscovery discovery;
        discovery.root = zkc::String(dir / "root");
        discovery.environment = {{"PATH", dir / "bin"}};
        discovery.defaults = UserDefaults::createWithPath(zkc::String(dir / "userdefaults.json"));
        manager = TexliveDistributionManager::create(discovery);
        setOperationsDistributionManager(manager);
        fs::create_directories(dir / "project");
        writeFile(dir / "project/main.tex", "\\documentclass{article}\n");
    }
    ~FakeTexlive() { setOperationsDistributionManager(nullptr); }

    std::vector<std::string> call(const std::string &program) const
    {
        std::vector<std::string> lines;
        std::string text = readFile(dir / (program + ".call"));
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            lines.push_back(text.substr(start, end - start));
            start = end == std::string::npos ? text.size() : end + 1;
        }
        return lines;
    }
    std::vector<std::string> arguments(const std::string &program) const
    {
        std::vector<std::string> result;
        for (const auto &line : call(program))
            if (line.rfind("arg:", 0) == 0)
                result.push_back(line.substr(4));
        return result;
    }
    std::string variable(const std::string &program, const std::string &name) const
    {
        for (const auto &line : call(program))
            if (line.rfind(name + "=", 0) == 0)
                return line.substr(name.size() + 1);
        return "<unset>";
    }

    std::shared_ptr<LocalTypesetJob> job(const std::function<void(TypesetParams &)> &adjust,
                                         const std::string &root = "main.tex")
    {
        auto files = std::make_shared<FakeFileSet>();
        files->docs = {std::make_shared<FakeDocument>(dir / ("project/" + root))};
        files->space->temporaryFolder = dir / "tmp";
        return LocalTypesetJob::create(files, makeConfig(adjust));
    }
};

template <typename Operation>
std::shared_ptr<Operation> madeFor(const std::shared_ptr<LocalTypesetJob> &job)
{
    auto operation = std::make_shared<Operation>();
    operation->init(job);
    return operation;
}

TEST(TexliveOperationsTest, LatexPassesGetTheirArgumentsFolderAndEnvironment)
{
    FakeTexlive texlive;
    struct Row {
        const char *name;
        bool hidden;
        bool shellEscape;
        const char *root;
        std::vector<std::string> arguments;
    };
    const std::string hidden = texlive.dir / "project/.marqeltmp";
    const std::vector<Row> rows = {
        {"plain", false, false, "main.tex", {"-file-line-error", "-interaction=nonstopmode", "-synctex=1", "main.tex"}},
        {"hidden folder and shell escape",
         true,
         true,
         "main.tex",
         {"-file-line-error", "-interaction=nonstopmode", "-synctex=1", "-shell-escape", "-output-directory=" + hidden,
          "main.tex"}},
        {"a root named like an option",
         false,
         false,
         "-jobname=x.tex",
         {"-file-line-error", "-interaction=nonstopmode", "-synctex=1", "./-jobname=x.tex"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        writeFile(texlive.dir / (std::string("project/") + row.root), "x");
        auto job = texlive.job(
            [&](TypesetParams &p) {
                p.setHiddenDirectory(row.hidden);
                p.setShellEscape(row.shellEscape);
            },
            row.root);
        auto operation = madeFor<PdflatexOperation>(job);
        EXPECT_TRUE(job->performOperation(operation));
        EXPECT_EQ(operation->outcome()->status(), kTypesetOutcomeFinished);
        EXPECT_EQ(texlive.arguments("pdflatex"), row.arguments);
        EXPECT_EQ(texlive.call("pdflatex").at(0), texlive.dir / "project");
        // The distribution's folder first; no empty element (the folder the
        // tool runs in), whatever PATH the application had.
        std::string path = texlive.variable("pdflatex", "PATH");
        EXPECT_EQ(path.rfind(texlive.dir / "bin:", 0), 0u) << path;
        EXPECT_EQ(path.find("::"), std::string::npos) << path;
        EXPECT_NE(path.back(), ':') << path;
        EXPECT_EQ(texlive.variable("pdflatex", "max_print_line"), "2048");
        EXPECT_EQ(texlive.variable("pdflatex", "TEXMFOUTPUT"), row.hidden ? hidden : texlive.dir / "project");
    }
    EXPECT_EQ(toolSearchPath("/tex", ":/bin::.:rel:/usr/bin:").stdString(),
              "/tex:/bin:/usr/bin:/bin:/sbin:/usr/bin:/usr/sbin:/usr/local/sbin:/usr/local/bin");
}

TEST(TexliveOperationsTest, ExitStatusAndProgramsThatCannotRunDecideTheOutcome)
{
    FakeTexlive texlive;
    struct Row {
        const char *body;
        int64_t status;
    };
    for (const Row &row : std::vector<Row>{{"exit 0", kTypesetOutcomeFinished},
                                           {"exit 1", kTypesetOutcomeFinished},
                                           {"exit 255", kTypesetOutcomeFailed}}) {
        SCOPED_TRACE(row.body);
        writeProgram(texlive.dir / "bin/pdflatex", row.body);
        auto job = texlive.job({});
        auto operation = madeFor<PdflatexOperation>(job);
        job->performOperation(operation);
        EXPECT_EQ(operation->outcome()->status(), row.status);
        EXPECT_EQ(operation->exitStatus(), std::atoi(row.body + 5));
    }
    // An interpreter that does not exist: nothing ran, the step fails.
    writeFile(texlive.dir / "bin/pdflatex", "#!/nonexistent/interpreter\n");
    auto job = texlive.job({});
    auto operation = madeFor<PdflatexOperation>(job);
    EXPECT_FALSE(job->performOperation(operation));
    EXPECT_EQ(operation->outcome()->status(), kTypesetOutcomeFailed);
    EXPECT_EQ(job->status(), kCrashed);
}

TEST(TexliveOperationsTest, BibliographyToolsAreGivenNamesRelativeToTheFolderTheyRunIn)
{
    FakeTexlive texlive;
    for (bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "hidden" : "beside the sources");
        auto job = texlive.job([&](TypesetParams &p) {
            p.setHiddenDirectory(hidden);
            p.setBibliographyRuns({BibliographyRun::defaultRun()});
        });
        std::string folder = hidden ? texlive.dir / "project/.marqeltmp" : texlive.dir / "project";
        writeFile(folder + "/main.aux", "\\bibdata{refs}\n");
        writeFile(folder + "/main.bcf", "<bcf:datasource type=\"file\">refs.bib</bcf:datasource>\n");

        auto bibtex = std::make_shared<BibtexOperation>();
        bibtex->initWithRun(job, BibliographyRun::defaultRun());
        EXPECT_TRUE(job->performOperation(bibtex));
        EXPECT_EQ(texlive.arguments("bibtex"), (std::vector<std::string>{"main.aux"}));
        EXPECT_EQ(texlive.call("bibtex").at(0), folder);

        auto bibtex8 = std::make_shared<Bibtex8Operation>();
        bibtex8->initWithRun(job, BibliographyRun::make("refs"));
        // bibtex8 writes no .bbl here: the step fails instead of finishing.
        EXPECT_FALSE(job->performOperation(bibtex8));
        EXPECT_EQ(texlive.arguments("bibtex8"), (std::vector<std::string>{"--wolfgang", "main"}));
        EXPECT_EQ(bibtex8->outcome()->status(), kTypesetOutcomeFailed);

        auto biberJob = texlive.job([&](TypesetParams &p) { p.setHiddenDirectory(hidden); });
        auto biber = std::make_shared<BiberOperation>();
        biber->initWithRun(biberJob, BibliographyRun::defaultRun());
        EXPECT_TRUE(biberJob->performOperation(biber));
        EXPECT_EQ(texlive.arguments("biber"), (std::vector<std::string>{"main.bcf"}));
        EXPECT_EQ(texlive.call("biber").at(0), folder);
    }

    // A bibliography name from the document that is not a file name.
    auto job = texlive.job({});
    for (const char *name : {"../outside", "a/b", ".."}) {
        auto bibtex = std::make_shared<BibtexOperation>();
        bibtex->initWithRun(job, BibliographyRun::make(name));
        EXPECT_FALSE(bibtex->prepare()) << name;
    }
    EXPECT_EQ(managerMessages(job).size(), 3u);
}

TEST(TexliveOperationsTest, DatabasesAndStylesInTheSourceFolderAreInputsAndPointUpFromTheHiddenFolder)
{
    ScratchFolder dir;
    writeFile(dir / "refs.bib", "");
    writeFile(dir / "other.bib", "");
    writeFile(dir / "house.bst", "");
    struct Row {
        const char *aux;
        const char *repaired;
    };
    for (const Row &row : std::vector<Row>{
             {"\\bibdata{refs, other.bib}\n\\bibstyle{house}\n",
              "\\bibdata{../refs,../other.bib}\n\\bibstyle{../house}\n"},
             {"\\bibdata{refs,missing}\n\\bibstyle{plain}\n", "\\bibdata{../refs,missing}\n\\bibstyle{plain}\n"},
             {"\\citation{x}\n", "\\citation{x}\n"}})
        EXPECT_EQ(BibtexOperation::repairAuxText(row.aux, zkc::String(dir.path())).stdString(), row.repaired);

    // Biber's data sources: an existing relative one becomes its absolute path,
    // unquoted (spaces and all); absolute and missing ones stay.
    fs::create_directories(dir / "with space");
    writeFile(dir / "with space/refs.bib", "");
    std::string bcf = "<bcf:datasource type=\"file\" datatype=\"bibtex\">refs.bib</bcf:datasource>\n"
                      "<bcf:datasource type=\"file\">/abs/x.bib</bcf:datasource>\n"
                      "<bcf:datasource type=\"file\">missing.bib</bcf:datasource>";
    EXPECT_EQ(BiberOperation::fixBcfFile(bcf, "", zkc::String(dir / "with space")).stdString(),
              "<bcf:datasource type=\"file\" datatype=\"bibtex\">" + dir / "with space/refs.bib" +
                  "</bcf:datasource>\n<bcf:datasource type=\"file\">/abs/x.bib</bcf:datasource>\n"
                  "<bcf:datasource type=\"file\">missing.bib</bcf:datasource>");

    // The step lists the database and the local style (as the project's own
    // sources, category 3), with or without the hidden folder.
    FakeTexlive texlive;
    writeFile(texlive.dir / "project/refs.bib", "");
    writeFile(texlive.dir / "project/house.bst", "");
    for (bool hidden : {false, true}) {
        auto job = texlive.job([&](TypesetParams &p) { p.setHiddenDirectory(hidden); });
        std::string folder = hidden ? texlive.dir / "project/.marqeltmp" : texlive.dir / "project";
        writeFile(folder + "/main.aux", "\\bibdata{refs}\n\\bibstyle{house}\n");
        auto bibtex = std::make_shared<BibtexOperation>();
        bibtex->initWithRun(job, BibliographyRun::defaultRun());
        std::vector<std::pair<std::string, int>> inputs;
        for (const auto &input : bibtex->inputFiles())
            inputs.emplace_back(input.path.stdString(), input.category);
        EXPECT_EQ(inputs, (std::vector<std::pair<std::string, int>>{{folder + "/main.aux", 0},
                                                                    {texlive.dir / "project/refs.bib", 3},
                                                                    {texlive.dir / "project/house.bst", 3}}));
    }
}

TEST(TexliveOperationsTest, OnlyBibersOwnCacheFolderMayBeDeleted)
{
    ScratchFolder tmp;
    fs::create_directories(tmp / "par-726f6f74/cache-0123");
    fs::create_directories(tmp / "elsewhere/cache-0123");
    fs::create_directories(tmp / "par-x/other");
    fs::create_directory_symlink(tmp / "elsewhere", tmp / "par-link");
    fs::create_directory_symlink(tmp / "elsewhere/cache-0123", tmp / "par-726f6f74/cache-link");
    struct Row {
        std::string folder;
        bool deletable;
    };
    for (const Row &row : std::vector<Row>{{tmp / "par-726f6f74/cache-0123", true},
                                           {tmp / "elsewhere/cache-0123", false},
                                           {tmp / "par-x/other", false},
                                           {tmp / "par-link/cache-0123", false},
                                           {tmp / "par-726f6f74/cache-link", false},
                                           {tmp / "par-726f6f74/../par-726f6f74/cache-0123", false},
                                           {"No cache - you are not running the PAR::Packer executable", false},
                                           {"", false}})
        EXPECT_EQ(BiberOperation::isDeletableBiberCache(zkc::String(row.folder), zkc::String(tmp.path())),
                  row.deletable)
            << row.folder;
}

TEST(TexliveOperationsTest, SubIndicesSplitAsSplitindexDoes)
{
    auto [lists, problem] = splitIndexEntries("\\indexentry[names]{Knuth}{1}\n\\indexentry{plain}{2}\n"
                                              "\\indexentry[places]{Paris}{3}\n\\indexentry[]{empty}{4}\n"
                                              "\\indexentry[names]{Lamport}{5}\n");
    EXPECT_TRUE(problem.isEmpty());
    std::map<std::string, std::vector<std::string>> found;
    for (const auto &[name, lines] : lists)
        for (const auto &line : lines)
            found[name.stdString()].push_back(line.stdString());
    EXPECT_EQ(found, (std::map<std::string, std::vector<std::string>>{
                         {"", {"\\indexentry{empty}{4}"}},
                         {"idx", {"\\indexentry{plain}{2}"}},
                         {"names", {"\\indexentry{Knuth}{1}", "\\indexentry{Lamport}{5}"}},
                         {"places", {"\\indexentry{Paris}{3}"}}}));
    for (const char *bad : {"\\indexentry[../../x]{a}{1}\n", "\\indexentry[a/b]{a}{1}\n", "\\indexentry[..]{a}{1}\n"})
        EXPECT_FALSE(splitIndexEntries(bad).second.isEmpty()) << bad;

    // Run by makeindex's step: one file per sub-index beside the unsplit one;
    // the tool reads the run's own file, from inside the folder it runs in.
    FakeTexlive texlive;
    auto job = texlive.job([](TypesetParams &p) {
        p.setHiddenDirectory(true);
        p.setIndexerRuns({IndexerRun::indexRun("names"), IndexerRun::indexRun("places")});
    });
    std::string hidden = texlive.dir / "project/.marqeltmp";
    writeFile(hidden + "/main.idx", "\\indexentry[names]{Knuth}{1}\n\\indexentry[places]{Paris}{3}\n");
    auto makeindex = std::make_shared<MakeindexOperation>();
    makeindex->initWithRun(job, IndexerRun::indexRun("names"));
    EXPECT_TRUE(job->performOperation(makeindex));
    EXPECT_EQ(readFile(hidden + "/main-names.idx"), "\\indexentry{Knuth}{1}\n");
    EXPECT_EQ(readFile(hidden + "/main-places.idx"), "\\indexentry{Paris}{3}\n");
    EXPECT_EQ(texlive.arguments("makeindex"),
              (std::vector<std::string>{"-q", "-o", "main-names.ind", "-t", "main-names.ilg", "main-names.idx"}));
    EXPECT_EQ(texlive.call("makeindex").at(0), hidden);
    EXPECT_EQ(texlive.variable("makeindex", "openout_any"), "r");

    // An extension from the document that is not a file name is refused.
    auto bad = texlive.job(
        [](TypesetParams &p) { p.setIndexerRuns({IndexerRun::make("index", "ilg", "../idx", "ind", "", "")}); });
    auto refused = std::make_shared<MakeindexOperation>();
    refused->initWithRun(bad, IndexerRun::make("index", "ilg", "../idx", "ind", "", ""));
    EXPECT_FALSE(bad->performOperation(refused));
    EXPECT_EQ(managerMessages(bad).size(), 1u);
}

TEST(TexliveOperationsTest, RootNamesReachRAsStringLiterals)
{
    struct Row {
        const char *text;
        const char *literal;
    };
    for (const Row &row :
         std::vector<Row>{{"analysis.Rnw", "'analysis.Rnw'"},
                          {"x');system('touch pwned');('.Rnw", "'x\\');system(\\'touch pwned\\');(\\'.Rnw'"},
                          {"back\\slash.Rnw", "'back\\\\slash.Rnw'"},
                          {"line\nbreak.Rnw", "'line\\x0abreak.Rnw'"}})
        EXPECT_EQ(rStringLiteral(row.text).stdString(), row.literal);

    FakeTexlive texlive;
    writeFile(texlive.dir / "project/analysis.Rnw", "");
    for (int64_t flavour : {0, 1, 2}) {
        auto job = texlive.job([&](TypesetParams &p) { p.setWovenRFlavour(flavour); }, "analysis.Rnw");
        auto weave = madeFor<UnweaveOperationForRWovenLatex>(job);
        auto arguments = weave->arguments();
        ASSERT_EQ(arguments.size(), 2u);
        EXPECT_EQ(arguments[1].stdString(),
                  flavour == 2 ? "library(knitr); knit('analysis.Rnw')" : "Sweave('analysis.Rnw')");
        EXPECT_EQ(weave->displayName().stdString(), flavour == 2 ? "r/knitr" : flavour == 1 ? "r/sweave" : "r");
    }
}

TEST(TexliveOperationsTest, BuildScriptsRunWithTheirVariablesOrAreRefused)
{
    FakeTexlive texlive;
    std::string scripts = buildScriptsDirectory().stdString();
    writeFile(scripts + "/Recorder.qdbuild",
              "echo \"$MARQEL_ROOTFILE|$MARQEL_ROOTFILE_NO_EXT|$MARQEL_TEMPDIR|$openout_any|$(pwd)\" > '" +
                  texlive.dir / "script.out" + "'\nexit 1\n");
    writeFile(texlive.dir / "project/main.qdbuild", "echo local > '" + texlive.dir / "local.out" + "'\n");

    auto job = texlive.job([](TypesetParams &p) { p.setBuildScript("Recorder"); });
    TexliveTypesetter typesetter;
    // A script that exits with a failure fails the step, saying so.
    EXPECT_FALSE(typesetter.planAndRun(job));
    ASSERT_EQ(job->operations().size(), 1u);
    EXPECT_EQ(job->operations()[0]->outcome()->status(), kTypesetOutcomeFailed);
    ASSERT_EQ(job->result()->log()->errors().size(), 1u);
    EXPECT_NE(job->result()->log()->errors().front()->message().stdString().find("exit status 1"), std::string::npos);
    const std::string root = texlive.dir / "project/main";
    EXPECT_EQ(readFile(texlive.dir / "script.out"),
              root + ".tex|" + root + "|.marqeltmp|r|" + texlive.dir / "project" + "\n");

    UserPermissionManager::shared().setPolicyState(kLocalBuildScriptAutoSensePolicy, kPolicyPromptWhenFirstNeeded);
    struct Refusal {
        const char *name;
        const char *script;
    };
    for (const Refusal &row : std::vector<Refusal>{{"Missing", "no such script"},
                                                   {"../Recorder", "a name with a folder"},
                                                   {"sub/Recorder", "a name with a folder"},
                                                   {"..", "the folder above"},
                                                   {"QDLocalBuildScriptReservedName.doc", "local, not allowed"}}) {
        SCOPED_TRACE(row.script);
        auto refused = texlive.job([&](TypesetParams &p) { p.setBuildScript(row.name); });
        EXPECT_FALSE(typesetter.planAndRun(refused));
        ASSERT_EQ(refused->operations().size(), 1u);
        EXPECT_EQ(refused->operations()[0]->outcome()->status(), kTypesetOutcomeFailed);
        EXPECT_EQ(managerMessages(refused).size(), 1u);
    }
    EXPECT_FALSE(fs::exists(texlive.dir / "local.out"));

    UserPermissionManager::shared().setPolicyState(kLocalBuildScriptAutoSensePolicy, kPolicyAllowed);
    auto allowed = texlive.job([](TypesetParams &p) { p.setBuildScript("QDLocalBuildScriptReservedName.doc"); });
    EXPECT_TRUE(typesetter.planAndRun(allowed));
    EXPECT_EQ(readFile(texlive.dir / "local.out"), "local\n");
    UserPermissionManager::shared().setPolicyState(kLocalBuildScriptAutoSensePolicy, kPolicyPromptWhenFirstNeeded);
}

TEST(TexliveOperationsTest, TheFactoryMakesEveryToolOfTheDistribution)
{
    FakeTexlive texlive;
    auto job = texlive.job({});
    TexliveTypesetter typesetter;
    struct Row {
        int64_t tool;
        int64_t kind;
        const char *name;
    };
    for (const Row &row : std::vector<Row>{{0, 1, "latex"},
                                           {1, 1, "pdflatex"},
                                           {2, 2, "bibtex for bib ''"},
                                           {3, 4, "dvipdfm"},
                                           {4, 1, "xelatex"},
                                           {5, 3, "makeindex (idx/ind/ordering=word)"},
                                           {6, 5, "dvips"},
                                           {7, 6, "ps2pdf"},
                                           {8, 1, "platex"},
                                           {9, 2, "biber for bib ''"},
                                           {10, 4, "dvipdfmx"},
                                           {11, 1, "lualatex"},
                                           {12, 2, "bibtex8 for bib ''"},
                                           {14, 1, "texexec"},
                                           {15, 3, "xindy (idx/ind/word ordering)"},
                                           {21, 0, "r"},
                                           // The built-in tools named beside a distribution's
                                           // engine: the distribution's own run in their place.
                                           {52, 2, "bibtex for bib ''"},
                                           {53, 3, "makeindex (idx/ind/ordering=word)"}}) {
        auto operation = typesetter.createOperations(row.tool, job, BibliographyRun::defaultRun(),
                                                     IndexerRun::indexRun(zkc::String()));
        ASSERT_TRUE(operation) << row.tool;
        EXPECT_EQ(operation->operationKind(), row.kind) << row.tool;
        EXPECT_EQ(operation->displayName().stdString(), row.name);
        if (row.tool == 52 || row.tool == 53) {
            EXPECT_EQ(operation->outcome()->toolKind(), row.tool == 52 ? 2 : 5) << row.tool;
        } else if (row.tool != 21) {
            EXPECT_EQ(operation->outcome()->toolKind(), row.tool);
        }
    }
    for (int64_t tool : {13, 16, 20, 22, 51})
        EXPECT_FALSE(typesetter.createOperations(tool, job, nullptr, nullptr)) << tool;
}

} // namespace
