// The editing keys' hot paths, each timed as the best of several runs (wall
// clock, seconds):
//   bench_app_editor-keys return FILE [RUNS]
//     Return right after the first "\begin{...}" line of the file: the
//     search for a later \begin or \end of that environment runs over the
//     whole rest of the text.
//   bench_app_editor-keys rank|rank-merged [ITEMS] [RUNS]
//     Listing and ranking ITEMS completion candidates (default 4,000) for a
//     one-letter partial, as the popup's list is built at each keystroke;
//     merged: half of them a project's own commands.
#include "app/core/Settings.h"
#include "app/editor/AutocompleteItem.h"
#include "app/editor/AutocompleteItemContainer.h"
#include "app/editor/AutocompleteManager.h"
#include "app/editor/AutocompleteManipulation.h"
#include "app/editor/EditorManipulations.h"
#include "core/base/Data.h"
#include "core/base/File.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The editor as the model holds it: one shared text, edits made in place at
// the top.
class BenchEditor : public qd::IEditorManipulator {
public:
    explicit BenchEditor(const zkc::String &text) : text(text) { this->text.convertStorage(2); }
    uint16_t characterAtIndex(int64_t index) override { return (uint16_t)text.codepointAtIndex((uint64_t)index); }
    bool characterFlagAtIndex(int64_t) override { return true; }
    int64_t textLength() override { return (int64_t)text.length(); }
    void replaceRange(const zkc::String &replacement, zkc::Range range) override
    {
        text.replaceRange(range, replacement);
        selection = zkc::Range(range.location + (int64_t)replacement.length(), 0);
    }
    void setSelectedRange(zkc::Range range) override { selection = range; }
    zkc::Range selectedRange() override { return selection; }
    zkc::String modelText() override { return text; }
    bool usesLatexBehaviours() override { return true; }
    qd::IAutocompleteDisplay *autocompleteDisplay() override { return nullptr; }
    zkc::Range *manipulationRange() override { return &pending; }
    bool insertTabbable(const zkc::String &, zkc::Range) override { return false; }

    zkc::String text;
    zkc::Range selection{0, 0};
    zkc::Range pending{-1, 0};
};

int benchReturn(const char *path, int runs)
{
    auto data = zkc::readDataFromPath(zkc::String(path));
    if (!data) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return 1;
    }
    const zkc::String original(*data);
    const std::string bytes = original.stdString();
    const size_t begin = bytes.find("\\begin{");
    const size_t lineEnd = begin == std::string::npos ? std::string::npos : bytes.find('\n', begin);
    if (lineEnd == std::string::npos) {
        std::fprintf(stderr, "no \\begin line in %s\n", path);
        return 1;
    }
    // The file is ASCII: bytes are code points.
    const int64_t caret = (int64_t)lineEnd;
    auto editor = std::make_shared<BenchEditor>(original);
    auto newline = std::make_shared<qd::NewlineManipulation>();
    newline->setManipulator(editor);
    double best = -1;
    uint64_t grown = 0;
    for (int run = 0; run < runs; ++run) {
        editor->text = original;
        editor->text.convertStorage(2);
        editor->selection = zkc::Range(caret, 0);
        const double start = now();
        newline->handleControlKey(qd::EditorControlKey::Return);
        const double seconds = now() - start;
        grown = editor->text.length() - original.length();
        if (best < 0 || seconds < best) {
            best = seconds;
        }
    }
    std::printf("%.6f %llu\n", best, (unsigned long long)grown);
    return 0;
}

int benchRank(int count, int runs, bool merged)
{
    // Merged: half the commands come from a project's document, so the
    // manager's list is two sorted runs that need sorting.
    auto container = qd::AutocompleteItemContainer::make();
    auto document = qd::AutocompleteItemContainer::make();
    for (int i = 0; i < count; ++i) {
        auto item = qd::AutocompleteItem::make();
        item->setKind(qd::AutocompleteItem::Command);
        // Names in no sorted order, as a project's commands come.
        char name[32];
        std::snprintf(name, sizeof name, "a%08x", (unsigned)(i * 2654435761u));
        item->setSortKey(zkc::String(name));
        item->setDisplayText(zkc::String("\\") + zkc::String(name));
        item->setPriority(i % 97);
        (merged && i % 2 ? document : container)->addItem(item);
    }
    auto manager = std::make_shared<qd::AutocompleteManager>();
    manager->initialise({}, container);
    if (merged) {
        manager->setDocumentContainer(document, {}, zkc::String("/bench/main.tex"));
    }
    const zkc::String text("Some text \\a");
    double best = -1;
    size_t listed = 0;
    int64_t row = -1;
    for (int run = 0; run < runs; ++run) {
        const double start = now();
        auto partial = qd::AutocompletePartial::partialAtIndex((int64_t)text.length(), text);
        auto items = qd::AutocompleteManipulation::sortedCandidates(*manager, partial, false);
        row = qd::AutocompleteManipulation::bestRankedRow(items, *partial);
        const double seconds = now() - start;
        listed = items.size();
        if (best < 0 || seconds < best) {
            best = seconds;
        }
    }
    std::printf("%.6f %zu %lld\n", best, listed, (long long)row);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "return") == 0) {
        return benchReturn(argv[2], argc > 3 ? std::atoi(argv[3]) : 20);
    }
    if (argc >= 2 && (std::strcmp(argv[1], "rank") == 0 || std::strcmp(argv[1], "rank-merged") == 0)) {
        return benchRank(argc > 2 ? std::atoi(argv[2]) : 4000, argc > 3 ? std::atoi(argv[3]) : 50,
                         std::strcmp(argv[1], "rank-merged") == 0);
    }
    std::fprintf(stderr, "usage: %s return FILE [RUNS] | rank|rank-merged [ITEMS] [RUNS]\n", argv[0]);
    return 2;
}
