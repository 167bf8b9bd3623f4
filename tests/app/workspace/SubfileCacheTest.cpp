// The project's include cache on real folders: keys, the order candidates
// are tried in, folders that answer for nothing, the 60-second record of
// folders that cannot be listed, generations, giving up unreferenced
// subfiles, and the balance of the load count.
#include "app/document/DocumentModelLocation.h"
#include "app/parser/ParserScope.h"
#include "app/workspace/ParserSubfile.h"
#include "app/workspace/SearchPaths.h"
#include "app/workspace/SubfileCache.h"
#include "app/workspace/SubfilePool.h"
#include "tests/app/workspace/ProjectTestSupport.h"

#include <atomic>
#include <set>

namespace qd {
namespace {

using namespace qd::testing;

// A project that searches its own folder and notes what the cache asks.
class RecordingDelegate : public SubfileCacheDelegate {
public:
    std::shared_ptr<SearchPaths> searchPaths() override
    {
        ++searchPathRequests;
        auto paths = SearchPaths::make();
        for (const auto &folder : folders) {
            paths->addPathForAllKinds(localItem(folder));
        }
        paths->setSubfolderPaths(subfolders);
        return paths;
    }
    std::shared_ptr<FileSystemItem> itemForFolderPath(const zkc::String &folder) override
    {
        return localItem(base + "/" + folder.stdString());
    }
    bool isDocumentOpenInTab(const std::shared_ptr<DocumentCommon> &document) override
    {
        return shownInTab.count(document.get()) > 0;
    }
    void subfileNeedsLinking(const std::shared_ptr<ParserSubfile> &subfile, std::function<void()> completion) override
    {
        linked.push_back(subfile);
        completion();
    }
    void incrementLoadCount() override { ++increments; }
    void decrementLoadCount() override { ++decrements; }

    std::string base;
    std::vector<std::string> folders;
    std::vector<zkc::String> subfolders;
    std::set<DocumentCommon *> shownInTab;
    std::vector<std::shared_ptr<ParserSubfile>> linked;
    std::atomic<int> increments{0}, decrements{0}, searchPathRequests{0};
};

class SubfileCacheTest : public ProjectFixture {
protected:
    void SetUp() override
    {
        ProjectFixture::SetUp();
        delegate = std::make_shared<RecordingDelegate>();
        delegate->base = root;
        delegate->folders = {root};
        cache = SubfileCache::make(delegate);
        model = DocumentModel::make(zkc::String("\\input{x}"));
        document = DocumentCommon::make(zkc::String(file("main.tex").c_str()));
        model->setDocumentCommon(document);
    }
    void TearDown() override
    {
        auto done = std::make_shared<std::atomic<bool>>(false);
        cache->closeSubfileCacheWithCompletion([done] { *done = true; });
        EXPECT_TRUE(pumpUntil([&] { return done->load(); }));
        ProjectFixture::TearDown();
    }
    std::shared_ptr<ParserSubfileScope> include(const std::string &name, long long kind = 0,
                                                const std::string &folder = "")
    {
        return cache->tryCreateSubfileScope(zkc::String(name.c_str()), zkc::String(folder.c_str()), false,
                                            DocumentModelLocation::create(model, zkc::Range(0, 0)),
                                            (EQDDocumentIncludeFileType)kind, nullptr);
    }
    // The project-relative path an include resolves to; "" when none.
    std::string resolved(const std::string &name, long long kind = 0, const std::string &folder = "")
    {
        auto scope = include(name, kind, folder);
        if (!scope || !scope->subfile() || !scope->subfile()->item()) {
            return "";
        }
        std::string path = "/" + scope->subfile()->item()->path.stdString();
        return path.rfind(root + "/", 0) == 0 ? path.substr(root.size() + 1) : path;
    }

    std::shared_ptr<RecordingDelegate> delegate;
    std::shared_ptr<SubfileCache> cache;
    std::shared_ptr<DocumentModel> model;
    std::shared_ptr<DocumentCommon> document;
};

TEST_F(SubfileCacheTest, CandidatesAreTriedAsWrittenThenWithTheKindsExtensionsAndOnlyFilesAnswer)
{
    struct Case {
        std::string name;
        long long kind;
        std::vector<std::string> files;
        std::vector<std::string> folders;
        std::string expected;
    } cases[] = {
        {"ch1", 0, {"ch1.tex"}, {}, "ch1.tex"},
        {"ch1.tex", 0, {"ch1.tex", "ch1.tex.tex"}, {}, "ch1.tex"},
        {"ch1.tex", 0, {"ch1.tex.tex"}, {}, "ch1.tex.tex"},
        {"notes", 0, {"notes", "notes.tex"}, {}, "notes"},
        // A folder named like the included file never answers for it.
        {"appendix", 0, {"appendix.tex"}, {"appendix"}, "appendix.tex"},
        {"appendix", 0, {}, {"appendix"}, ""},
        {"fig", 8, {"fig.pdf", "fig.png", "fig.eps"}, {}, "fig.png"},
        {"refs", 1, {"refs.bib", "refs.tex"}, {}, "refs.bib"},
        {"sub/inner", 0, {"sub/inner.tex"}, {}, "sub/inner.tex"},
        {"sub/../top", 0, {"top.tex"}, {"sub"}, "top.tex"},
        // Case counts on this disk.
        {"Intro", 0, {"intro.tex"}, {}, ""},
        {"missing", 0, {}, {}, ""},
    };
    int n = 0;
    for (const auto &c : cases) {
        std::string folder = root + "/case" + std::to_string(n++);
        for (const auto &name : c.files) {
            writeProjectFile(folder + "/" + name, "x");
        }
        for (const auto &name : c.folders) {
            std::filesystem::create_directories(folder + "/" + name);
        }
        delegate->folders = {folder};
        cache->beginReparse();
        std::string got = resolved(c.name, c.kind);
        std::string prefix = "case" + std::to_string(n - 1) + "/";
        EXPECT_EQ(got.empty() ? got : got.substr(prefix.size()), c.expected) << "include " << c.name;
    }
}

TEST_F(SubfileCacheTest, KeysKeepTheNamesCaseAndNamesDifferingInCaseAreTwoFiles)
{
    write("Intro.tex", "A");
    write("intro.tex", "B");
    write("figures/Fig1.png", "png");
    auto upper = include("Intro");
    auto lower = include(" intro\xEF\xBF\xBC ");
    ASSERT_TRUE(upper && lower);
    EXPECT_NE(upper->subfile(), lower->subfile());
    delegate->subfolders = {zkc::String("figures")};
    cache->beginReparse();
    include("Intro");
    include(" intro\xEF\xBF\xBC ");
    include("Fig1", 8);
    std::vector<std::string> keys;
    for (const auto &key : cache->keys()) {
        keys.push_back(key.stdString());
    }
    // Keys in the order of the text type: shorter first, then by code points.
    EXPECT_EQ(keys, (std::vector<std::string>{"8_Fig1_", "0_Intro_", "0_intro_"}));
    EXPECT_EQ(SubfileCache::keyFor(8, zkc::String("Fig1"), zkc::String()).stdString(), "8_Fig1_");
}

TEST_F(SubfileCacheTest, BlankNamesGiveNothingWithoutAskingTheProject)
{
    for (const char *name : {"", "   ", "\xEF\xBF\xBC\xEF\xBF\xBC", " \n\t\xEF\xBF\xBC "}) {
        EXPECT_EQ(include(name), nullptr);
    }
    EXPECT_EQ(delegate->increments.load(), 0);
    EXPECT_EQ(delegate->searchPathRequests.load(), 0);
}

TEST_F(SubfileCacheTest, TheFolderArgumentsFolderWinsOverTheProjectFolder)
{
    write("part.tex", "top");
    write("chapters/part.tex", "inside");
    EXPECT_EQ(resolved("part", 0, "chapters/"), "chapters/part.tex");
    EXPECT_EQ(resolved("part"), "part.tex");
}

TEST_F(SubfileCacheTest, AFolderThatCannotBeListedIsNotTriedAgainForSixtySeconds)
{
    int64_t now = 1000000;
    cache->setClock([&now] { return now; });
    std::string later = root + "/later";
    delegate->folders = {later, root};
    write("a.tex", "a");
    EXPECT_EQ(resolved("a"), "a.tex");
    EXPECT_EQ(cache->failedFolderCount(), 1u);
    // The folder appears, but is not listed again until its time is up.
    writeProjectFile(later + "/b.tex", "b");
    EXPECT_EQ(resolved("b"), "");
    now += 60;
    EXPECT_EQ(resolved("b"), "");
    now += 1;
    EXPECT_EQ(resolved("b"), "later/b.tex");
    // A new generation forgets the failures at once.
    std::string another = root + "/another";
    delegate->folders = {another, root};
    cache->beginReparse();
    EXPECT_EQ(resolved("c"), "");
    writeProjectFile(another + "/c.tex", "c");
    cache->beginReparse();
    EXPECT_EQ(resolved("c"), "another/c.tex");
}

TEST_F(SubfileCacheTest, GenerationsKeepSubfilesInUseAndBalanceTheLoadCount)
{
    write("a.tex", "a");
    write("b.tex", "b");
    auto pool = SubfilePool::shared();
    auto a = include("a")->subfile();
    auto b = include("b")->subfile();
    EXPECT_TRUE(pumpUntil([&] { return delegate->linked.size() == 2; }));
    EXPECT_EQ(pool->useCount(a), 1);
    // Within a generation a key resolves once.
    int asked = delegate->searchPathRequests;
    EXPECT_EQ(include("a")->subfile(), a);
    EXPECT_EQ(delegate->searchPathRequests.load(), asked);

    cache->beginReparse();
    cache->beginReparse();
    EXPECT_EQ(cache->entryCount(), 0u);
    EXPECT_EQ(cache->previousEntryCount(), 2u);
    EXPECT_EQ(pool->useCount(a), 1);
    // The include comes back: the same subfile, its old entry given back.
    EXPECT_EQ(include("a")->subfile(), a);
    EXPECT_EQ(pool->useCount(a), 1);
    EXPECT_EQ(cache->previousEntryCount(), 1u);
    EXPECT_EQ(pool->useCount(b), 1);
    EXPECT_TRUE(pumpUntil([&] { return delegate->increments == delegate->decrements; }));
    EXPECT_EQ(delegate->increments.load(), delegate->decrements.load());
    EXPECT_GT(delegate->increments.load(), 0);
}

TEST_F(SubfileCacheTest, UnreferencedSubfilesAreGivenUpUnlessATabShowsThem)
{
    write("kept.tex", "k");
    write("shown.tex", "s");
    write("dropped.tex", "d");
    auto keptScope = include("kept");
    auto shown = include("shown")->subfile();
    auto dropped = include("dropped")->subfile();
    EXPECT_TRUE(pumpUntil([&] { return shown->documentCommon() && dropped->documentCommon(); }));
    delegate->shownInTab.insert(shown->documentCommon().get());
    auto done = std::make_shared<std::atomic<bool>>(false);
    EXPECT_EQ(cache->closeUnreferencedDocuments([done] { *done = true; }), 1);
    EXPECT_TRUE(pumpUntil([&] { return done->load(); }));
    EXPECT_TRUE(dropped->isDisposed());
    EXPECT_FALSE(shown->isDisposed());
    auto left = cache->subfiles();
    EXPECT_EQ(left.size(), 2u);

    auto empty = SubfileCache::make(delegate);
    auto closed = std::make_shared<std::atomic<bool>>(false);
    EXPECT_EQ(empty->closeUnreferencedDocuments(nullptr), 0);
    empty->closeSubfileCacheWithCompletion([closed] { *closed = true; });
    EXPECT_TRUE(pumpUntil([&] { return closed->load(); }));
}

} // namespace
} // namespace qd
