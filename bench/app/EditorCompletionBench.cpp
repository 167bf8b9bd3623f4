// The editor's hot paths on a 1 MB real document (KOMA-Script's English
// manual sources from TeX Live, repeated) with the built-in completion
// definitions: a keystroke from performEdit to the highlight flush, the
// partial word after an unclosed brace at the top, candidates for a command
// prefix and for \cite{ over 5,000 entries, bracket matching on an unmatched
// brace, and recording a use. The prefix search is measured against a plain
// peer: std::lower_bound over sorted std::strings.
#include "MemoryDocumentBackend.h"
#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "app/editor/AutocompleteItem.h"
#include "app/editor/AutocompleteLookup.h"
#include "app/editor/AutocompleteManager.h"
#include "app/editor/BaseAutocompleteDatabase.h"
#include "app/editor/EditorController.h"
#include "core/base/Data.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

const std::string &realDocument()
{
    static const std::string text = [] {
        const char *root = "/usr/share/texlive/texmf-dist/source/latex/koma-script/doc/";
        std::string one = readFile(std::string(root) + "scrbookreportarticle-en.tex") +
                          readFile(std::string(root) + "scrlttr2-en.tex");
        if (one.empty()) {
            one = "\\section{Fallback} Some text with $x^2$ and a % comment\n";
        }
        std::string out;
        while (out.size() < (1u << 20)) {
            out += one;
        }
        return out;
    }();
    return text;
}

class BenchDisplay : public qd::IEditorDisplay {
public:
    void replaceTextInRange(zkc::Range range, const zkc::String &text) override
    {
        qd::EditorEvent event;
        event.type = 0;
        event.text = text;
        event.range = range;
        receiver.send(event);
    }
    void highlightRange(zkc::Range, uint8_t) override { ++runs; }
    zkc::Range selectedRange() override { return selection; }
    void setSelectedRange(zkc::Range range) override { selection = range; }
    void flashFindIndicatorForRange(zkc::Range) override { ++flashes; }
    void setEditorEventReceiver(const qd::EditorEventReceiver &r) override { receiver = r; }
    qd::EditorEventReceiver receiver;
    zkc::Range selection{0, 0};
    int64_t runs = 0, flashes = 0;
};

std::shared_ptr<qd::AutocompleteItemContainer> builtInDefinitions()
{
    static auto container = [] {
        auto c = qd::AutocompleteItemContainer::make();
        auto [text, ok] =
            zkc::String::stringFromFileAtPath(zkc::String(ZK_BINARY_DIR "/share/marqel/autocompleted_commands.txt"), 0);
        qd::loadAutocompleteDefinitions(*c, text, nullptr, nullptr);
        return c;
    }();
    return container;
}

struct Editor {
    std::shared_ptr<BenchDisplay> display = std::make_shared<BenchDisplay>();
    std::shared_ptr<qd::AutocompleteManager> manager = std::make_shared<qd::AutocompleteManager>();
    std::shared_ptr<qd::EditorController> controller;
    std::shared_ptr<qd::DocumentCommon> document;
    explicit Editor(const std::string &text)
    {
        manager->initialise({}, builtInDefinitions());
        controller = qd::EditorController::create(display, manager, {});
        document =
            qd::DocumentCommon::create(std::make_shared<MemoryBackend>(zkc::String("/bench/koma.tex")), nullptr, false);
        document->readFromData(std::make_shared<zkc::Data>(text.data(), text.size()));
        controller->setCurrentDocument(document);
    }
    ~Editor() { controller->setCurrentDocument(nullptr); }
};

void BM_KeystrokeToHighlightFlush(benchmark::State &state)
{
    Editor editor(realDocument());
    int64_t at = (int64_t)editor.document->documentModel()->length() / 2;
    bool insert = true;
    for (auto _ : state) {
        editor.controller->performEdit([&] {
            if (insert) {
                editor.display->replaceTextInRange(zkc::Range(at, 0), zkc::String("x"));
            } else {
                editor.display->replaceTextInRange(zkc::Range(at, 1), zkc::String(""));
            }
            editor.controller->textDidChange();
        });
        insert = !insert;
    }
}
BENCHMARK(BM_KeystrokeToHighlightFlush)->Unit(benchmark::kMicrosecond);

void BM_PartialAfterUnclosedBraceAtTheTop(benchmark::State &state)
{
    // No closing brace anywhere: the command runs to the end of the text.
    std::string body = realDocument();
    body.erase(std::remove(body.begin(), body.end(), '}'), body.end());
    zkc::String text = zkc::String("\\cite{") + zkc::String(body);
    text = zkc::String::fromCodepoints(text.codepoints());
    for (auto _ : state) {
        auto partial = qd::AutocompletePartial::partialAtIndex(6, text);
        benchmark::DoNotOptimize(partial);
    }
}
BENCHMARK(BM_PartialAfterUnclosedBraceAtTheTop)->Unit(benchmark::kMicrosecond);

void BM_CandidatesForCommandPrefix(benchmark::State &state)
{
    auto manager = std::make_shared<qd::AutocompleteManager>();
    manager->initialise({}, builtInDefinitions());
    zkc::String typed("x \\te");
    auto partial = qd::AutocompletePartial::partialAtIndex((int64_t)typed.length(), typed);
    for (auto _ : state) {
        auto items = manager->candidatesForPartial(partial, 0);
        benchmark::DoNotOptimize(items);
    }
}
BENCHMARK(BM_CandidatesForCommandPrefix)->Unit(benchmark::kMicrosecond);

std::shared_ptr<qd::AutocompleteItemContainer> manyCitations(int count)
{
    auto container = qd::AutocompleteItemContainer::make();
    for (int i = 0; i < count; ++i) {
        std::string key = "author" + std::to_string(i * 7919 % 100003) + ":" + std::to_string(1900 + i % 120);
        container->addItem(std::make_shared<qd::AutocompleteCiteItem>(zkc::String(key), zkc::String("article"), nullptr,
                                                                      std::map<zkc::String, zkc::String>{}));
    }
    return container;
}

void BM_CandidatesForCiteOver5000(benchmark::State &state)
{
    auto manager = std::make_shared<qd::AutocompleteManager>();
    manager->initialise({}, builtInDefinitions());
    manager->setDocumentContainer(manyCitations(5000), {}, zkc::String("/p/refs.bib"));
    zkc::String typed("\\cite{");
    auto partial = qd::AutocompletePartial::partialAtIndex((int64_t)typed.length(), typed);
    for (auto _ : state) {
        auto items = manager->candidatesForPartial(partial, 0);
        benchmark::DoNotOptimize(items);
    }
    state.counters["candidates"] = (double)manager->candidatesForPartial(partial, 0).size();
}
BENCHMARK(BM_CandidatesForCiteOver5000)->Unit(benchmark::kMicrosecond);

void BM_BracketMatchUnmatched(benchmark::State &state)
{
    Editor editor("{" + realDocument());
    editor.display->selection = zkc::Range(0, 0);
    // The document's own braces pair up; the one in front never closes.
    for (auto _ : state) {
        editor.controller->flashFindIndicatorIfAppropriate();
    }
}
BENCHMARK(BM_BracketMatchUnmatched)->Unit(benchmark::kMicrosecond);

void BM_RecordUse(benchmark::State &state)
{
    char folder[] = "/tmp/zk-bench-priority-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no scratch folder");
        return;
    }
    auto lookup = qd::AutocompleteLookup::lookupForPath(zkc::String(std::string(folder) + "/priority.db"));
    auto item = qd::AutocompleteItem::make();
    item->setPriorityKey(zkc::String("section"));
    for (auto _ : state) {
        item->setPriority(item->priority() + 1);
        lookup->setIntegerForKey((int)item->priority(), item->priorityKey());
    }
    std::string command = std::string("rm -rf '") + folder + "'";
    (void)std::system(command.c_str());
}
BENCHMARK(BM_RecordUse)->Unit(benchmark::kMicrosecond);

// The prefix search over a large sorted container against the peer.
std::vector<std::string> peerKeys(int count)
{
    std::vector<std::string> keys;
    for (int i = 0; i < count; ++i) {
        keys.push_back("cmd" + std::to_string(i * 7919 % 1000003));
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

void BM_RangeWithPrefix(benchmark::State &state)
{
    auto keys = peerKeys((int)state.range(0));
    std::vector<std::shared_ptr<qd::AutocompleteItem>> items;
    for (const auto &k : keys) {
        auto item = qd::AutocompleteItem::make();
        item->setSortKey(zkc::String::fromCodepoints(zkc::String(k).codepoints()));
        items.push_back(item);
    }
    zkc::String prefix("cmd12");
    for (auto _ : state) {
        benchmark::DoNotOptimize(qd::AutocompleteItem::rangeWithPrefix(items, prefix));
    }
}
BENCHMARK(BM_RangeWithPrefix)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_PeerLowerBoundStdString(benchmark::State &state)
{
    auto keys = peerKeys((int)state.range(0));
    const std::string prefix = "cmd12";
    for (auto _ : state) {
        auto lower = std::lower_bound(keys.begin(), keys.end(), prefix);
        auto upper = std::lower_bound(lower, keys.end(), prefix, [&](const std::string &key, const std::string &p) {
            return key.compare(0, p.size(), p) <= 0;
        });
        benchmark::DoNotOptimize(upper - lower);
    }
}
BENCHMARK(BM_PeerLowerBoundStdString)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
