// The planner's decisions, scenario by scenario: fake steps declare their
// inputs and outputs and write chosen bytes; the journal lists what ran and why.

#include "app/AppTestSupport.h"
#include "app/typeset/TypesetJobTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace qd;
using namespace qd::testing;

const char *kSource = "A change to at least one project source file detected";

struct Project {
    ScratchFolder dir;
    std::shared_ptr<FakeFileSet> files = std::make_shared<FakeFileSet>();
    std::function<void(TypesetParams &)> params;
    bool skipWhenUnchanged = true;
    // What the typeset step writes to an output at its n-th run in a job.
    std::function<std::string(const std::string &, int)> typesetWrites = [](const std::string &, int) {
        return std::string("\\relax\n\\citation{knuth}\n\\bibdata{refs}\n");
    };
    std::vector<std::string> typesetOutputs;
    bool typesetReadsAux = true;
    bool distinctTypesetKinds = false;
    int64_t nextKind = 100;

    Project()
    {
        writeFile(dir / "main.tex", "\\documentclass{article}\n");
        writeFile(dir / "refs.bib", "@book{knuth, title={TeX}}\n");
        files->docs = {std::make_shared<FakeDocument>(dir / "main.tex"),
                       std::make_shared<FakeDocument>(dir / "refs.bib")};
        files->space->temporaryFolder = dir / "tmp";
        typesetOutputs = {dir / "main.aux"};
    }

    std::shared_ptr<FakeTypesetter> typesetter(const std::shared_ptr<Journal> &journal,
                                               const std::shared_ptr<std::map<std::string, int>> &counts)
    {
        auto planner = std::make_shared<FakeTypesetter>();
        planner->recipe = [this, journal, counts](int64_t tool, const std::shared_ptr<BibliographyRun> &bibliography,
                                                  const std::shared_ptr<IndexerRun> &index) {
            auto operation = std::make_shared<FakeOperation>();
            operation->journal = journal;
            operation->runCounts = counts;
            if (tool == kToolPdflatex || tool == kToolMarqelTeX) {
                operation->name = "typeset";
                operation->setOperationKind(distinctTypesetKinds ? nextKind++ : kTypesetOperation);
                if (typesetReadsAux)
                    operation->inputs = {{zkc::String(dir / "main.aux"), 0}};
                operation->outputs = typesetOutputs;
                operation->contents = typesetWrites;
            } else if (tool == kToolBibtex) {
                std::string name = bibliography && !bibliography->bibliographyName().isEmpty()
                                       ? bibliography->bibliographyName().stdString()
                                       : "main";
                operation->name = name == "main" ? "bib" : "bib(" + name + ")";
                operation->setOperationKind(kBibliographyOperation);
                std::string aux = dir / (name + ".aux");
                operation->inputs = {{zkc::String(aux), 0}, {zkc::String(dir / "refs.bib"), 3}};
                operation->hasControlFile = zkc::fileExistsAtPath(zkc::String(aux));
                operation->outputs = {dir / (name + ".bbl")};
                std::string bib = dir / "refs.bib";
                operation->contents = [bib](const std::string &, int) { return "bbl of " + readFile(bib); };
            } else if (tool == kToolMakeindex) {
                operation->name = "index";
                operation->setOperationKind(kIndicesOperation);
                operation->inputs = {{zkc::String(dir / ("main." + index->infileExtension().stdString())), 0}};
                operation->hasControlFile = zkc::fileExistsAtPath(operation->inputs[0].path);
                operation->outputs = {dir / ("main." + index->outfileExtension().stdString())};
                operation->contents = [](const std::string &, int) { return std::string("ind"); };
            } else {
                return std::shared_ptr<FakeOperation>();
            }
            return operation;
        };
        return planner;
    }

    std::shared_ptr<LocalTypesetJob> job(const std::map<zkc::String, zkc::String> &stored)
    {
        files->space->hashes = stored;
        auto config = makeConfig(
            [this](TypesetParams &p) {
                p.setBibliographyRuns({BibliographyRun::defaultRun()});
                if (params)
                    params(p);
            },
            skipWhenUnchanged);
        auto made = LocalTypesetJob::create(files, config);
        made->seedFileHashes(false);
        return made;
    }

    struct Outcome {
        std::vector<std::string> journal;
        bool result = false;
        std::vector<std::string> messages;
        std::map<zkc::String, zkc::String> hashes;
    };

    Outcome plan(const std::map<zkc::String, zkc::String> &stored = {})
    {
        auto journal = std::make_shared<Journal>();
        auto counts = std::make_shared<std::map<std::string, int>>();
        auto planner = typesetter(journal, counts);
        auto made = job(stored);
        made->setTypesetter(planner);
        Outcome outcome;
        outcome.result = planner->planAndRun(made);
        outcome.journal = journal->copy();
        outcome.messages = managerMessages(made);
        for (const auto &[path, entry] : made->fileHashes())
            outcome.hashes[path] = entry.hash;
        return outcome;
    }
};

struct Scenario {
    const char *name;
    // A first typeset ran, its hashes were stored and its PDF is there.
    bool afterFirstTypeset;
    std::function<void(Project &)> setUp;
    std::function<void(Project &)> change;
    std::vector<std::string> expected;
    bool result;
    std::string message;
};

std::string reasonFor(const char *format, const char *file)
{
    return zkc::String::format(format, zkc::String(file)).stdString();
}

TEST(TypesetPlanner, ScenariosRunTheExpectedStepsForTheirReasons)
{
    const std::string bibMainAux = reasonFor("Bibliography input file %@ changed", "main.aux");
    const std::string rerunMainAux = reasonFor("A typeset intermediate file %@ changed", "main.aux");
    const std::string noChange = "Typeset Manager: No files have changed; no typeset operations necessary.";
    // clang-format off
    std::vector<Scenario> scenarios = {
        {"first typeset: the bibliography, then a rerun until the aux file settles", false, {}, {},
         {std::string("typeset: ") + kSource, "bib: " + bibMainAux, "typeset: " + rerunMainAux}, true, ""},
        {"nothing changed and the PDF is there: the shortcut", true, {}, {}, {}, true, noChange},
        {"nothing changed but the PDF was deleted", true, {},
         [](Project &p) { zkc::removeItemAtPath(zkc::String(p.dir / "main.pdf")); },
         {std::string("typeset: ") + kSource}, true, ""},
        {"nothing changed in an untitled document", true, {},
         [](Project &p) { p.files->space->untitled = true; }, {std::string("typeset: ") + kSource}, true, ""},
        {"nothing changed, shortcut not allowed", true, [](Project &p) { p.skipWhenUnchanged = false; }, {},
         {std::string("typeset: ") + kSource}, true, ""},
        {"the source edited", true, {},
         [](Project &p) { writeFile(p.dir / "main.tex", "\\documentclass{book}\n"); },
         {std::string("typeset: ") + kSource}, true, ""},
        {"only the bibliography database edited, PDF there", true, {},
         [](Project &p) { writeFile(p.dir / "refs.bib", "@book{knuth, title={The TeXbook}}\n"); },
         {"bib: " + reasonFor("Bibliography input file %@ changed", "refs.bib"), std::string("typeset: ") + kSource},
         true, ""},
        {"the database edited before any aux file exists", false, {},
         [](Project &p) { writeFile(p.dir / "refs.bib", "@book{knuth, title={The TeXbook}}\n"); },
         {std::string("typeset: ") + kSource, "bib: " + bibMainAux, "typeset: " + rerunMainAux}, true, ""},
        {"keys differing only in case are one step", false,
         [](Project &p) {
             p.params = [](TypesetParams &params) {
                 params.setBibliographyRuns({BibliographyRun::make("Main"), BibliographyRun::make("main")});
             };
             p.typesetOutputs = {p.dir / "Main.aux", p.dir / "main.aux"};
         },
         {},
         {std::string("typeset: ") + kSource,
          "bib(Main): " + reasonFor("Bibliography input file %@ changed", "Main.aux"),
          "typeset: " + rerunMainAux},
         true, ""},
        {"bibliographies before indexes before the typeset", false,
         [](Project &p) {
             p.params = [](TypesetParams &params) { params.setIndexerRuns({IndexerRun::indexRun(zkc::String())}); };
             p.typesetOutputs = {p.dir / "main.aux", p.dir / "main.idx"};
         },
         {},
         {std::string("typeset: ") + kSource, "bib: " + bibMainAux,
          "index: " + reasonFor("Indexer input file %@ changed", "main.idx"), "typeset: " + rerunMainAux},
         true, ""},
        {"a final typeset after a bibliography step nothing else follows", false,
         [](Project &p) { p.typesetReadsAux = false; }, {},
         {std::string("typeset: ") + kSource, "bib: " + bibMainAux,
          "typeset: A final typeset is necessary after compiling bibliographies or indices"},
         true, ""},
        // Settings saved before the document cited anything, or read before
        // the project's parse found its \bibliography: the .aux says.
        {"no bibliography run listed: the .aux that cites and names a database calls for one", false,
         [](Project &p) { p.params = [](TypesetParams &params) { params.setBibliographyRuns({}); }; }, {},
         {std::string("typeset: ") + kSource, "bib: " + bibMainAux, "typeset: " + rerunMainAux}, true, ""},
        {"no bibliography run listed and an .aux without citations: none", false,
         [](Project &p) {
             p.params = [](TypesetParams &params) { params.setBibliographyRuns({}); };
             p.typesetWrites = [](const std::string &, int) { return std::string("\\relax\n\\bibdata{refs}\n"); };
         },
         {}, {std::string("typeset: ") + kSource, "typeset: " + rerunMainAux}, true, ""},
        {"plain TeX runs once", false,
         [](Project &p) {
             p.params = [](TypesetParams &params) { params.setFormat(2); };
             p.typesetWrites = [](const std::string &, int run) { return "aux " + std::to_string(run); };
         },
         {}, {std::string("typeset: ") + kSource}, true, ""},
        {"live typesetting runs once", false,
         [](Project &p) {
             p.params = [](TypesetParams &params) { params.setBehaviour(2); };
             p.typesetWrites = [](const std::string &, int run) { return "aux " + std::to_string(run); };
         },
         {}, {"typeset: -"}, true, ""},
    };
    // clang-format on
    // Both limits: an aux file that never settles.
    Scenario perKind{"the eleventh typeset is refused",
                     false,
                     [](Project &p) {
                         p.params = [](TypesetParams &params) { params.setBibliographyRuns({}); };
                         p.typesetWrites = [](const std::string &, int run) { return "aux " + std::to_string(run); };
                     },
                     {},
                     {std::string("typeset: ") + kSource},
                     false,
                     "Typeset Manager: Maximum number of operations reached for typeset (10); aborting typeset job..."};
    for (int i = 1; i < 10; i++)
        perKind.expected.push_back("typeset: " + rerunMainAux);
    scenarios.push_back(perKind);
    Scenario perJob{"the hundred-and-first operation is refused",
                    false,
                    [](Project &p) {
                        p.params = [](TypesetParams &params) { params.setBibliographyRuns({}); };
                        p.distinctTypesetKinds = true;
                        p.typesetWrites = [](const std::string &, int run) { return "aux " + std::to_string(run); };
                    },
                    {},
                    {std::string("typeset: ") + kSource},
                    false,
                    "Typeset Manager: Maximum number of operations reached for the typeset job (100); aborting "
                    "typeset job..."};
    for (int i = 1; i < 100; i++)
        perJob.expected.push_back("typeset: " + rerunMainAux);
    scenarios.push_back(perJob);

    for (const auto &scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        Project project;
        if (scenario.setUp)
            scenario.setUp(project);
        std::map<zkc::String, zkc::String> stored;
        if (scenario.afterFirstTypeset) {
            stored = project.plan().hashes;
            writeFile(project.dir / "main.pdf", "%PDF-1.5\n");
        }
        if (scenario.change)
            scenario.change(project);
        auto outcome = project.plan(stored);
        EXPECT_EQ(outcome.journal, scenario.expected);
        EXPECT_EQ(outcome.result, scenario.result);
        if (scenario.message.empty())
            EXPECT_TRUE(outcome.messages.empty()) << (outcome.messages.empty() ? "" : outcome.messages.front());
        else
            EXPECT_EQ(outcome.messages, std::vector<std::string>{scenario.message});
    }
}

// Without an operation for the job's engine the planner runs nothing and says so.
TEST(TypesetPlanner, NoOperationForTheEngineRunsNothing)
{
    Project project;
    auto journal = std::make_shared<Journal>();
    auto planner = std::make_shared<FakeTypesetter>();
    auto job = project.job({});
    job->setTypesetter(planner);
    EXPECT_FALSE(planner->planAndRun(job));
    EXPECT_EQ(managerMessages(job), std::vector<std::string>{"Typeset Manager: No typeset operation is available for "
                                                             "this job's typesetting engine."});
}

// The tools the planner picks for a job's settings.
TEST(TypesetPlanner, ToolsForTheJobsSettings)
{
    struct Row {
        TypesetFormat format;
        TypesetEngine engine;
        int64_t tool;
    };
    for (const auto &row : std::vector<Row>{{1, 1, kToolMarqelTeX},
                                            {1, 2, kToolPdflatex},
                                            {1, 3, kToolLatex},
                                            {1, 4, kToolXelatex},
                                            {1, 5, kToolLatex},
                                            {1, 6, kToolPlatex},
                                            {1, 7, kToolLualatex},
                                            {1, 8, kToolMarqelTeX},
                                            {3, 2, kToolTexexec}}) {
        Project project;
        project.params = [&](TypesetParams &p) {
            p.setFormat(row.format);
            p.setTypesetEngine(row.engine);
        };
        auto job = project.job({});
        EXPECT_EQ(typesetToolForJob(job), row.tool) << row.format << " " << row.engine;
    }
    struct Choice {
        int64_t value;
        int64_t bibliography;
        int64_t index;
    };
    for (const auto &row : std::vector<Choice>{{0, kToolBibtex, kToolMakeindex},
                                               {1, kToolMarqelTeXBib, kToolMarqelTeXIndexer},
                                               {2, kToolBibtex, kToolMakeindex},
                                               {3, kToolBiber, kToolXindy},
                                               {4, kToolBibtex8, kToolMakeindex}}) {
        Project project;
        project.params = [&](TypesetParams &p) {
            p.setBibliographyEngine(row.value);
            p.setIndexingEngine(row.value);
        };
        auto job = project.job({});
        EXPECT_EQ(bibliographyToolForJob(job), row.bibliography) << row.value;
        EXPECT_EQ(indexingToolForJob(job), row.index) << row.value;
    }
}

} // namespace

namespace {

// The built-in planner forces the built-in settings on what typesets here and
// leaves cloud configurations alone.
TEST(TypesetPlanner, BuiltInSettingsAreForcedOnLocalConfigurations)
{
    using namespace qd;
    using namespace qd::testing;
    auto local = makeConfig([](TypesetParams &p) {
        p.setFormat(3);
        p.setTypesetEngine(4);
        p.setShellEscape(true);
        p.setHiddenDirectory(true);
    });
    auto cloud = makeConfig([](TypesetParams &p) {
        p.setLocation(1);
        p.setTypesetEngine(4);
    });
    TypesetEngine cloudEngine = cloud->params()->typesetEngine();
    Typesetter planner;
    planner.fixTypesetConfigurationForPlatformAndLocation(local);
    planner.fixTypesetConfigurationForPlatformAndLocation(cloud);
    auto p = local->params();
    EXPECT_EQ(p->format(), 1);
    EXPECT_EQ(p->typesetEngine(), 1);
    EXPECT_EQ(p->bibliographyEngine(), 1);
    EXPECT_EQ(p->indexingEngine(), 1);
    EXPECT_FALSE(p->shellEscape());
    EXPECT_FALSE(p->hiddenDirectory());
    EXPECT_FALSE(p->containsWovenR());
    EXPECT_EQ(cloud->params()->typesetEngine(), cloudEngine);
    EXPECT_FALSE(planner.supportsExternalTools());
    EXPECT_FALSE(planner.shellEscapeNeedsPermission());
    EXPECT_EQ(planner.jobThreadStackSize(), 8u << 20);
}

} // namespace
