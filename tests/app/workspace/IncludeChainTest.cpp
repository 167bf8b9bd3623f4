// A project whose files include one another in one long chain: it settles
// with the root document's results holding every file's content in document
// order, and an edit of the deepest file reaches every document above it
// without parsing their texts again.
#include "app/parser/Markers.h"
#include "app/parser/ParseResults.h"
#include "tests/app/workspace/ProjectTestSupport.h"

#include <map>
#include <mutex>
#include <set>

namespace qd {
namespace {

using namespace qd::testing;

class IncludeChainTest : public ProjectFixture {};

// The titles of the section and label markers, in order.
std::vector<std::string> outline(const std::shared_ptr<ParseResults> &results)
{
    std::vector<std::string> titles;
    for (const auto &marker : results->markers()) {
        auto item = std::dynamic_pointer_cast<ItemMarker>(marker);
        if (std::dynamic_pointer_cast<ScopeStructureMarker>(marker) ||
            (item && item->kind() == EQDItemMarkerKindLabel)) {
            titles.push_back(marker->title().stdString());
        }
    }
    return titles;
}

TEST_F(IncludeChainTest, ALongChainSettlesAndAnEditOfItsDeepestFileReachesEveryIncluder)
{
    const int depth = 120;
    write("main.tex", "\\documentclass{article}\\begin{document}\\input{n0}\\end{document}");
    // What each file's results must hold: its own section and label, then
    // those of every file below it.
    std::vector<std::vector<std::string>> expected(depth);
    for (int i = depth - 1; i >= 0; --i) {
        std::string n = std::to_string(i);
        write("n" + n + ".tex", "\\section{N" + n + "}\\label{l" + n + "} words\n" +
                                    (i + 1 < depth ? "\\input{n" + std::to_string(i + 1) + "}\n" : std::string()));
        expected[i] = {"N" + n, "l" + n};
        if (i + 1 < depth) {
            expected[i].insert(expected[i].end(), expected[i + 1].begin(), expected[i + 1].end());
        }
    }
    auto controller = open("main.tex");
    ASSERT_TRUE(pumpUntil([&] { return loaded; }, 120));
    auto rootModel = controller->rootDocumentModel();
    ASSERT_TRUE(pumpUntil(
        [&] {
            auto results = rootModel->parseResults();
            return quiet(controller) && results && outline(results) == expected[0];
        },
        120))
        << ::testing::PrintToString(outline(rootModel->parseResults()));
    std::map<std::string, std::shared_ptr<DocumentModel>> models;
    for (const auto &document : controller->allDocuments()) {
        models[document->path().lastPathComponent().stdString()] = document->documentModel();
    }
    ASSERT_EQ(models.size(), (size_t)depth + 1);
    for (int i = 0; i < depth; ++i) {
        auto results = models["n" + std::to_string(i) + ".tex"]->parseResults();
        ASSERT_TRUE(results) << i;
        EXPECT_EQ(outline(results), expected[i]) << i;
        EXPECT_EQ(results->wordCount(), (uint64_t)(depth - i)) << i;
    }
    EXPECT_EQ(rootModel->parseResults()->wordCount(), (uint64_t)depth);

    // The deepest file gains a label and a requirement: every file above it
    // shows both, and only the deepest one was parsed again.
    auto deepest = models["n" + std::to_string(depth - 1) + ".tex"];
    // Every parse asked for from here on is noted and then run as usual.
    std::mutex mutex;
    std::set<DocumentModel *> parsed;
    DocumentModel::setReparseHandler([&](const std::shared_ptr<DocumentModel> &model, bool background) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            parsed.insert(model.get());
        }
        model->unconditionalFireFullReparseInBackground(model->parseVersion(), background);
    });
    deepest->replaceCharactersInRange(zkc::Range((long long)deepest->length(), 0),
                                      zkc::String("\\label{added}\\usepackage{biblatex}"));
    deepest->fireFullReparseIfDue();
    ASSERT_TRUE(pumpUntil([&] {
        auto results = rootModel->parseResults();
        return quiet(controller) && results && results->scopeTraits()->hasTrait(EQDScopeTraitUsesBiber);
    }));
    pump();
    for (int i = 0; i < depth; ++i) {
        auto want = expected[i];
        want.push_back("added");
        auto results = models["n" + std::to_string(i) + ".tex"]->parseResults();
        EXPECT_EQ(outline(results), want) << i;
        EXPECT_TRUE(results->scopeTraits()->hasTrait(EQDScopeTraitUsesBiber)) << i;
    }
    DocumentModel::setReparseHandler(nullptr);
    // Only the deepest file's text was parsed again.
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(parsed, (std::set<DocumentModel *>{deepest.get()}));
    closeAndWait(controller);
}

} // namespace
} // namespace qd
