#include "tests/app/document/DocumentTestSupport.h"

#include "app/core/ApplicationSupport.h"
#include "app/document/DocumentModelLocation.h"
#include "app/document/platform/FileDocumentBackend.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/filesystem/MemoryStore.h"
#include "app/parser/ParserScope.h"
#include "app/workspace/ParserSubfile.h"
#include "app/workspace/SubfilePool.h"
#include "core/text/Encoding.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

using namespace qd;
using namespace qd::testing;

namespace {

class SubfilePoolTest : public DocumentFixture {
protected:
    void SetUp() override
    {
        DocumentFixture::SetUp();
        ASSERT_NE(FileSystemManager::shared(), nullptr);
        Settings::shared().setExtendedEncoding(zkc::cfStringEncodingForEncoding(zkc::kEncodingUTF8));
    }
    std::shared_ptr<FileSystemItem> local(const std::string &path)
    {
        return std::make_shared<FileSystemItem>(zkc::String(path.c_str()), zkc::String("local"));
    }
    struct Loads {
        std::vector<std::pair<long long, std::shared_ptr<ParserSubfile>>> calls;
        std::vector<std::shared_ptr<DocumentCommon>> badEncodings;
    };
    std::shared_ptr<ParserSubfile> request(SubfilePool &pool, const std::shared_ptr<FileSystemItem> &item,
                                           EQDDocumentIncludeFileType kind, Loads &loads)
    {
        return pool.createFileTypeSupplementarySearchPathLoadHandlerBadEncodingHandler(
            item, kind, nullptr,
            [&loads](EQDDocumentOpenCode code, std::shared_ptr<ParserSubfile> subfile) {
                loads.calls.emplace_back((long long)code, subfile);
            },
            [&loads](std::shared_ptr<DocumentCommon> document) { loads.badEncodings.push_back(document); });
    }
};

std::string firstBibliography()
{
    for (const char *candidate : {"/usr/share/texlive/texmf-dist/bibtex/bib/base/xampl.bib",
                                  "/usr/share/texlive/texmf-dist/bibtex/bib/attachfile/attachfile.bib",
                                  "/usr/share/texlive/texmf-dist/bibtex/bib/lsc/lsc.bib"}) {
        if (std::filesystem::exists(candidate)) {
            return candidate;
        }
    }
    return std::string();
}

} // namespace

TEST_F(SubfilePoolTest, TwoProjectsShareOneDocumentClosedByTheLastRelease)
{
    std::string bib = firstBibliography();
    if (bib.empty()) {
        QD_REQUIRE_PROGRAM("bibtex-database-not-installed");
    }
    auto pool = std::make_shared<SubfilePool>();
    Loads first, second;
    auto a = request(*pool, local(bib), EQDDocumentIncludeFileTypeBibliography, first);
    // The second request comes while the first load is still running.
    auto b = request(*pool, local(bib), EQDDocumentIncludeFileTypeBibliography, second);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(pool->useCount(a), 2);
    EXPECT_EQ(a->documentCommon(), nullptr);
    drain();
    ASSERT_EQ(first.calls.size(), 1u);
    ASSERT_EQ(second.calls.size(), 1u);
    EXPECT_EQ(first.calls[0].first, 0);
    EXPECT_EQ(second.calls[0].first, 0);
    auto document = a->documentCommon();
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->parserSubfile(), a);
    EXPECT_TRUE(document->isViewable());
    EXPECT_EQ(document->path().stdString(), bib);
    EXPECT_GT(document->documentModel()->length(), 0u);
    EXPECT_EQ(pool->subfileCount(), 1u);

    int released = 0;
    pool->releaseFile(a, [&] { ++released; });
    drain();
    EXPECT_EQ(released, 1);
    EXPECT_FALSE(document->isClosing());
    pool->releaseFile(b, [&] { ++released; });
    drain();
    EXPECT_EQ(released, 2);
    EXPECT_TRUE(document->isClosing());
    EXPECT_TRUE(a->isDisposed());
    EXPECT_EQ(pool->subfileCount(), 0u);
    // A subfile the pool does not hold only answers.
    pool->releaseFile(a, [&] { ++released; });
    EXPECT_EQ(released, 3);
}

TEST_F(SubfilePoolTest, RootsImagesEncodingsAndFailures)
{
    ScratchFolder scratch;
    std::string folder = scratch.path();
    writeFile(folder + "/root.tex", "\\input{chapter}");
    writeFile(folder + "/figure.png", "\x89PNG not really");
    writeFile(folder + "/latin1.tex", "caf\xe9\n");
    auto pool = std::make_shared<SubfilePool>();

    // A project's root document is never somebody's subfile.
    long long code = -1;
    std::shared_ptr<DocumentCommon> root;
    pool->openAndCreateSubdocumentFromSearchPathForcedUneditableCompletion(
        local(folder + "/root.tex"), false, [&](EQDDocumentOpenCode c, std::shared_ptr<DocumentCommon> d) {
            code = c;
            root = d;
        });
    drain();
    ASSERT_EQ(code, 0);
    pool->addRootDocument(root);
    pool->addRootDocument(root);
    Loads loads;
    EXPECT_EQ(request(*pool, local(folder + "/root.tex"), EQDDocumentIncludeFileTypeTeX, loads), nullptr);
    drain();
    EXPECT_TRUE(loads.calls.empty());
    pool->removeRootDocument(root);

    // An image: read-only backend, never a platform document.
    auto image = request(*pool, local(folder + "/figure.png"), EQDDocumentIncludeFileTypeImage, loads);
    drain();
    ASSERT_EQ(loads.calls.size(), 1u);
    EXPECT_EQ(loads.calls[0].first, 0);
    ASSERT_NE(image->documentCommon(), nullptr);
    EXPECT_FALSE(image->documentCommon()->isViewable());
    EXPECT_EQ(image->documentCommon()->backend()->documentDirtyStateObservable(), nullptr);

    // Bytes that do not decode: opened again read-only, code 1, then the
    // bad-encoding handler with that document.
    loads = Loads();
    auto latin = request(*pool, local(folder + "/latin1.tex"), EQDDocumentIncludeFileTypeTeX, loads);
    drain();
    ASSERT_EQ(loads.calls.size(), 1u);
    EXPECT_EQ(loads.calls[0].first, 1);
    EXPECT_EQ(loads.calls[0].second, latin);
    ASSERT_EQ(loads.badEncodings.size(), 1u);
    EXPECT_EQ(loads.badEncodings[0], latin->documentCommon());
    EXPECT_FALSE(latin->documentCommon()->isViewable());
    EXPECT_EQ(fileBytes(folder + "/latin1.tex"), "caf\xe9\n");

    // No such file system: code 2 and no subfile, on the main queue.
    loads = Loads();
    auto lost = request(*pool, std::make_shared<FileSystemItem>(zkc::String("/x.tex"), zkc::String("nowhere")),
                        EQDDocumentIncludeFileTypeTeX, loads);
    EXPECT_TRUE(loads.calls.empty());
    drain();
    ASSERT_EQ(loads.calls.size(), 1u);
    EXPECT_EQ(loads.calls[0].first, 2);
    EXPECT_EQ(loads.calls[0].second, nullptr);
    EXPECT_EQ(pool->useCount(lost), 1);

    // A document that arrives after the last release is closed, not kept.
    writeFile(folder + "/late.tex", "late");
    loads = Loads();
    auto late = request(*pool, local(folder + "/late.tex"), EQDDocumentIncludeFileTypeTeX, loads);
    pool->releaseFile(late, nullptr);
    drain();
    EXPECT_EQ(late->documentCommon(), nullptr);
    EXPECT_TRUE(late->isDisposed());
    for (const auto &subfile : {image, latin, lost}) {
        pool->releaseFile(subfile, nullptr);
    }
    drain();
    EXPECT_EQ(pool->subfileCount(), 0u);
}

TEST_F(SubfilePoolTest, RequestsAndReleasesFromManyThreadsKeepTheCounts)
{
    ScratchFolder scratch;
    std::vector<std::shared_ptr<FileSystemItem>> items;
    for (int i = 0; i < 6; ++i) {
        std::string path = scratch.path() + "/f" + std::to_string(i) + ".tex";
        writeFile(path, "file " + std::to_string(i));
        items.push_back(local(path));
    }
    auto pool = std::make_shared<SubfilePool>();
    std::atomic<int> handlerCalls{0}, requests{0};
    std::vector<std::thread> threads;
    std::mutex heldMutex;
    std::vector<std::shared_ptr<ParserSubfile>> kept;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            std::vector<std::shared_ptr<ParserSubfile>> mine;
            for (int round = 0; round < 200; ++round) {
                auto item = items[(size_t)(round + t) % items.size()];
                auto subfile = pool->createFileTypeSupplementarySearchPathLoadHandlerBadEncodingHandler(
                    item, EQDDocumentIncludeFileTypeImage, nullptr,
                    [&handlerCalls](EQDDocumentOpenCode, std::shared_ptr<ParserSubfile>) { ++handlerCalls; }, nullptr);
                ++requests;
                mine.push_back(subfile);
                if (round % 3 == 2) {
                    pool->releaseFile(mine.front(), nullptr);
                    mine.erase(mine.begin());
                }
            }
            std::lock_guard<std::mutex> lock(heldMutex);
            kept.insert(kept.end(), mine.begin(), mine.end());
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    drain();
    EXPECT_EQ(handlerCalls.load(), requests.load());
    std::map<ParserSubfile *, long long> counts;
    for (const auto &subfile : kept) {
        ++counts[subfile.get()];
    }
    EXPECT_EQ(counts.size(), items.size());
    for (const auto &[subfile, count] : counts) {
        auto held = std::find_if(kept.begin(), kept.end(), [&](auto &k) { return k.get() == subfile; });
        EXPECT_EQ(pool->useCount(*held), count);
    }
    for (const auto &subfile : kept) {
        pool->releaseFile(subfile, nullptr);
    }
    drain();
    EXPECT_EQ(pool->subfileCount(), 0u);
}

TEST_F(SubfilePoolTest, TheIncludeGraphIsWalkedUpwardsWithACap)
{
    // Documents with subfiles; scope i sits in document i and points at
    // subfile i + 1, so subfile n is included by all before it.
    const size_t n = 1010;
    std::vector<std::shared_ptr<DocumentCommon>> documents;
    std::vector<std::shared_ptr<ParserSubfile>> subfiles;
    std::vector<std::shared_ptr<ParserSubfileScope>> scopes;
    for (size_t i = 0; i < n; ++i) {
        auto document = DocumentCommon::create(
            std::make_shared<FakeBackend>(zkc::String(("/p/f" + std::to_string(i) + ".tex").c_str())), nullptr, false);
        document->readFromData(bytesOf("\\input{next} \\input{next}"));
        auto subfile = std::make_shared<ParserSubfile>(local("/p/f" + std::to_string(i) + ".tex"),
                                                       EQDDocumentIncludeFileTypeTeX, nullptr);
        subfile->loadCompleteWithResultingDocument(document);
        document->setParserSubfile(subfile);
        documents.push_back(document);
        subfiles.push_back(subfile);
    }
    for (size_t i = 0; i + 1 < n; ++i) {
        for (int twice = 0; twice < 2; ++twice) {
            auto scope = std::make_shared<ParserSubfileScope>();
            scope->safeInit(DocumentModelLocation::create(documents[i]->documentModel(), zkc::Range(twice * 13, 12)),
                            subfiles[i + 1]);
            scopes.push_back(scope);
        }
    }
    EXPECT_TRUE(subfiles[5]->isIncludedBy(subfiles[5]));
    EXPECT_TRUE(subfiles[2]->isIncludedBy(subfiles[0]));
    EXPECT_FALSE(subfiles[0]->isIncludedBy(subfiles[2]));
    ASSERT_EQ(subfiles[2]->includingSubfiles().size(), 1u);
    EXPECT_EQ(subfiles[2]->includingSubfiles()[0], subfiles[1]);
    EXPECT_TRUE(subfiles[2]->hasScopes());
    // More than 1001 visits: true even without a cycle.
    auto stranger = std::make_shared<ParserSubfile>(local("/p/none.tex"), EQDDocumentIncludeFileTypeTeX, nullptr);
    EXPECT_FALSE(subfiles[999]->isIncludedBy(stranger));
    EXPECT_TRUE(subfiles[1005]->isIncludedBy(stranger));
    // Registering twice keeps one entry; a scope whose document has gone is
    // skipped.
    subfiles[3]->registerScope(scopes[2 * 2]);
    EXPECT_EQ(subfiles[3]->registeredScopeCount(), 2u);
    subfiles[3]->unregisterScope(scopes[0].get());
    EXPECT_EQ(subfiles[3]->registeredScopeCount(), 2u);
    documents[2]->documentModel()->setDocumentCommon(nullptr);
    EXPECT_TRUE(subfiles[3]->includingSubfiles().empty());
    scopes.clear();
    EXPECT_FALSE(subfiles[3]->hasScopes());
}

// A cloud project's subfiles: the store lets one user at a time have a file,
// and the window's document of a subfile keeps its file for as long as it is
// open (its opener opens it through the file system, as the application's
// does). The pool only brings each file to its place on disk: every load
// answers, the document then holds the file, the engine's reads and a
// second project's load of a file a document holds are not kept waiting.
TEST_F(SubfilePoolTest, CloudSubfilesLoadWhileTheirDocumentsHoldTheirFiles)
{
    ScratchFolder scratch;
    zkc::testing::ScopedVariable dataHome("XDG_DATA_HOME", scratch.path() + "/data");
    zkc::testing::ScopedVariable cacheHome("XDG_CACHE_HOME", scratch.path() + "/cache");
    std::string replicas = applicationSupportDirectory().stdString() + "/Replicas";
    auto account = std::make_shared<MemoryAccount>();
    account->replicaFolder = replicas;
    account->signedIn = true;
    auto cloud = std::make_shared<ConnectFileSystem>();
    ASSERT_FALSE(cloud->init(account));
    auto store = account->stores.back();
    store->folders = {"P1", "P1/sec"};
    store->files = {{"P1/sec/part.tex", "\\section{Part}\n"}, {"P1/refs.bib", "@misc{k,title={T}}\n"}};
    store->setAnswer(MemoryStore::Answer::fromWorker);
    auto files = FileSystemManager::shared();
    files->registerFileSystem(cloud);

    // The window's opener: a document already open at the path, else the
    // file through the file system, kept open.
    std::vector<std::shared_ptr<FileSystemItem>> keptOpen;
    setPlatformSubdocumentOpener(
        [cloud, &keptOpen](std::shared_ptr<FileSystemItem> item, SubfileDocumentCompletion completion) {
            for (const auto &open : DocumentCommonRegistry::shared().openDocuments()) {
                if (open->hasBackend() && !open->isClosing() && open->path() == cloud->pathOnDiskForItem(item)) {
                    completion(EQDDocumentOpenCodeOpened, open);
                    return;
                }
            }
            cloud->openFileAtPath(item->path, [cloud, &keptOpen, completion](std::shared_ptr<FileSystemItem> opened,
                                                                             FileSystem::Error error) {
                if (error || !opened) {
                    completion(EQDDocumentOpenCodeFailed, nullptr);
                    return;
                }
                keptOpen.push_back(opened);
                auto [code, document] = FileDocumentBackend::openDocument(cloud->pathOnDiskForItem(opened));
                completion((EQDDocumentOpenCode)code, code == 0 ? document : nullptr);
            });
        });
    auto pumpUntil = [this](const std::function<bool()> &done) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < end) {
            drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        drain();
        return done();
    };
    auto cloudItem = [&](const char *path) {
        return std::make_shared<FileSystemItem>(zkc::String(path), cloud->identifier());
    };

    auto pool = std::make_shared<SubfilePool>();
    Loads loads;
    auto part = request(*pool, cloudItem("P1/sec/part.tex"), EQDDocumentIncludeFileTypeTeX, loads);
    auto refs = request(*pool, cloudItem("P1/refs.bib"), EQDDocumentIncludeFileTypeBibliography, loads);
    ASSERT_NE(part, nullptr);
    ASSERT_NE(refs, nullptr);
    EXPECT_TRUE(pumpUntil([&] { return loads.calls.size() == 2; }))
        << loads.calls.size() << " of 2 loads answered; store opens: " << store->openCount();
    for (const auto &[code, subfile] : loads.calls) {
        EXPECT_EQ(code, EQDDocumentOpenCodeOpened);
        ASSERT_NE(subfile, nullptr);
        ASSERT_NE(subfile->documentCommon(), nullptr);
    }
    ASSERT_NE(part->documentCommon(), nullptr);
    EXPECT_EQ(part->documentCommon()->documentModel()->text().stdString(), "\\section{Part}\n");
    // Only the documents hold their files.
    EXPECT_EQ(keptOpen.size(), 2u);
    EXPECT_TRUE(store->holds("P1/sec/part.tex"));
    EXPECT_TRUE(store->holds("P1/refs.bib"));
    EXPECT_EQ(store->doubleGrants.load(), 0);

    // Another pool's load of a held file (another project's window) answers
    // with the replica the holder keeps; the engine's reads of it through
    // its file adapter do not wait either.
    auto other = std::make_shared<SubfilePool>();
    Loads otherLoads;
    int opensBefore = store->openCount();
    request(*other, cloudItem("P1/sec/part.tex"), EQDDocumentIncludeFileTypeTeX, otherLoads);
    EXPECT_TRUE(pumpUntil([&] { return otherLoads.calls.size() == 1; }));
    ASSERT_EQ(otherLoads.calls.size(), 1u);
    EXPECT_NE(otherLoads.calls[0].second, nullptr);
    EXPECT_EQ(store->openCount(), opensBefore) << "the held replica answers; the file is not opened again";
    int fetched = 0;
    cloud->fetchFileAtPath(zkc::String("P1/refs.bib"),
                           [&](std::shared_ptr<FileSystemItem> item, FileSystem::Error error) {
                               EXPECT_FALSE(error);
                               EXPECT_NE(item, nullptr);
                               ++fetched;
                           });
    EXPECT_TRUE(pumpUntil([&] { return fetched == 1; }));
    EXPECT_TRUE(store->holds("P1/refs.bib"));

    // The documents' closes give the files back; nothing else holds them.
    for (const auto &item : keptOpen) {
        cloud->closeFileAtPath(item, nullptr);
    }
    EXPECT_TRUE(pumpUntil([&] { return !store->holds("P1/sec/part.tex") && !store->holds("P1/refs.bib"); }));
    // A file nobody holds is brought to disk and given back at once.
    store->put("P1/refs.bib", "@misc{j,title={U}}\n");
    fetched = 0;
    cloud->fetchFileAtPath(zkc::String("P1/refs.bib"), [&](std::shared_ptr<FileSystemItem>, FileSystem::Error error) {
        EXPECT_FALSE(error);
        ++fetched;
    });
    EXPECT_TRUE(pumpUntil([&] { return fetched == 1; }));
    EXPECT_FALSE(store->holds("P1/refs.bib"));
    std::ifstream replica(replicas + "/P1/refs.bib");
    std::string bytes((std::istreambuf_iterator<char>(replica)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, "@misc{j,title={U}}\n");

    setPlatformSubdocumentOpener(nullptr);
    for (const auto &subfile : {part, refs}) {
        pool->releaseFile(subfile, nullptr);
    }
    drain();
    files->unregisterFileSystem(cloud->identifier());
}
