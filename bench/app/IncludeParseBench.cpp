// Include commands make the parser ask the project for every file a document
// names. A generated document of about 1 MB holding 5,000 include commands
// (sources, package lists, images, bibliographies; the project answers from
// memory, half of the names resolve) is parsed with its results against the
// same document without the include commands. "includesRatio" times the two
// alternately in one run and reports with/without as the counter "ratio"
// (budget 1.5).
#include "app/document/DocumentModel.h"
#include "app/parser/LatexParser.h"
#include "app/parser/ParseResults.h"
#include "app/parser/ParserScope.h"
#include "app/workspace/WorkspaceController.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <string>
#include <unordered_map>
#include "../Smoke.h"

namespace {

// A project that knows its files by name, answering in constant time.
class MemoryProject : public qd::WorkspaceController {
public:
    std::unordered_map<zkc::String, std::shared_ptr<qd::ParserSubfile>> files;

    std::shared_ptr<qd::EditorController> editorController() override { return nullptr; }
    std::shared_ptr<qd::ParserSubfileScope>
    tryCreateSubfileScope(const zkc::String &name, const zkc::String &, bool,
                          const std::shared_ptr<qd::DocumentModelLocation> &location, qd::EQDDocumentIncludeFileType,
                          const std::shared_ptr<qd::ParserSubfile> &) override
    {
        auto found = files.find(name);
        if (found == files.end()) {
            return nullptr;
        }
        auto scope = std::make_shared<qd::ParserSubfileScope>();
        scope->safeInit(location, found->second);
        return scope;
    }
};

const std::string filler = "Some text of the chapter with \\emph{words}, $x^2$ and a \\ref{sec:a} reference. ";

std::string document(bool withIncludes, bool plain = false)
{
    std::string text = "\\documentclass{article}\n\\begin{document}\n";
    for (int i = 0; i < 5000; ++i) {
        text += "\\section{Part " + std::to_string(i) + "}\n" + filler + filler;
        if (withIncludes) {
            std::string n = std::to_string(i);
            if (plain) {
                text += "\\foo[width=3cm]{chapters/ch" + n + "}\n";
                continue;
            }
            switch (i % 4) {
            case 0: text += "\\input{chapters/ch" + n + "}\n"; break;
            case 1: text += "\\usepackage{amsmath, pkg" + n + "}\n"; break;
            case 2: text += "\\includegraphics[width=3cm]{fig" + n + "}\n"; break;
            default: text += "\\bibliography{refs" + n + "}\n"; break;
            }
        }
        text += "\n";
    }
    return text + "\\end{document}\n";
}

std::shared_ptr<MemoryProject> project()
{
    static std::shared_ptr<MemoryProject> shared = [] {
        auto made = std::make_shared<MemoryProject>();
        for (int i = 0; i < 5000; i += 2) {
            std::string n = std::to_string(i);
            for (const std::string &name : {"chapters/ch" + n, "pkg" + n, "fig" + n, "refs" + n}) {
                zkc::String key(name);
                key.convertStorage(2);
                made->files[key] = qd::ParserSubfile::make(zkc::String("/project/" + name));
            }
        }
        return made;
    }();
    return shared;
}

std::shared_ptr<qd::DocumentModel> model(bool withIncludes, bool plain = false)
{
    auto made = qd::DocumentModel::make(zkc::String(document(withIncludes, plain)));
    auto common = qd::DocumentCommon::make(zkc::String("/project/main.tex"));
    common->addWorkspaceController(project());
    made->setDocumentCommon(common);
    return made;
}

// The processor time of one parse (the machine may be busy with others).
double parseOnce(const std::shared_ptr<qd::DocumentModel> &document)
{
    std::clock_t start = std::clock();
    auto parser = std::make_shared<qd::LatexParser>();
    parser->initWithDocumentModel(document, false);
    parser->setFlatBraces(true);
    auto results = std::make_shared<qd::ParseResults>();
    results->init();
    parser->updateScopeTraits(results);
    benchmark::DoNotOptimize(results->missingSubfiles().size());
    parser.reset();
    results.reset();
    return double(std::clock() - start) / CLOCKS_PER_SEC;
}

// The time of the parse, of the results and of letting both go.
void phases(benchmark::State &state, bool withIncludes, bool plain)
{
    auto document = model(withIncludes, plain);
    double a = 0, b = 0, c = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        auto parser = std::make_shared<qd::LatexParser>();
        parser->initWithDocumentModel(document, false);
        parser->setFlatBraces(true);
        parser->rootScope();
        auto t1 = std::chrono::steady_clock::now();
        auto results = std::make_shared<qd::ParseResults>();
        results->init();
        parser->updateScopeTraits(results);
        auto t2 = std::chrono::steady_clock::now();
        parser.reset();
        results.reset();
        auto t3 = std::chrono::steady_clock::now();
        a += std::chrono::duration<double>(t1 - t0).count();
        b += std::chrono::duration<double>(t2 - t1).count();
        c += std::chrono::duration<double>(t3 - t2).count();
    }
    state.counters["parse"] = a * 1000 / state.iterations();
    state.counters["results"] = b * 1000 / state.iterations();
    state.counters["free"] = c * 1000 / state.iterations();
}
void phasesWith(benchmark::State &state)
{
    phases(state, true, false);
}
// The include commands' places holding commands of the same shape that name no file.
void phasesPlain(benchmark::State &state)
{
    phases(state, true, true);
}
void phasesWithout(benchmark::State &state)
{
    phases(state, false, false);
}
BENCHMARK(phasesWith)->Iterations(zkbench::iterations(10));
BENCHMARK(phasesPlain)->Iterations(zkbench::iterations(10));
BENCHMARK(phasesWithout)->Iterations(zkbench::iterations(10));

void parseWith(benchmark::State &state, bool withIncludes)
{
    auto document = model(withIncludes);
    for (auto _ : state) {
        parseOnce(document);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)document->text().stdString().size());
}

void withIncludeCommands(benchmark::State &state)
{
    parseWith(state, true);
}
void withoutIncludeCommands(benchmark::State &state)
{
    parseWith(state, false);
}

void includesRatio(benchmark::State &state)
{
    auto with = model(true);
    auto without = model(false);
    parseOnce(with);
    parseOnce(without);
    double bestWith = 1e9, bestWithout = 1e9;
    for (auto _ : state) {
        bestWith = std::min(bestWith, parseOnce(with));
        bestWithout = std::min(bestWithout, parseOnce(without));
    }
    state.counters["with_ms"] = bestWith * 1000;
    state.counters["without_ms"] = bestWithout * 1000;
    state.counters["ratio"] = bestWith / bestWithout;
}

BENCHMARK(withIncludeCommands)->Unit(benchmark::kMillisecond);
BENCHMARK(withoutIncludeCommands)->Unit(benchmark::kMillisecond);
BENCHMARK(includesRatio)->Unit(benchmark::kMillisecond)->Iterations(zkbench::iterations(30));

} // namespace

BENCHMARK_MAIN();
