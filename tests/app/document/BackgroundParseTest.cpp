#include "tests/app/document/DocumentTestSupport.h"

#include "app/document/DocumentModelKinds.h"
#include "app/parser/ParseResults.h"
#include "app/parser/Markers.h"
#include "app/parser/ParserScope.h"
#include "app/workspace/ParserSubfile.h"

#include <map>

#include <chrono>
#include <thread>

using namespace qd;
using namespace qd::testing;

namespace {

class BackgroundParseTest : public DocumentFixture {
protected:
    // Drives the main loop until the condition holds (the parse queue works
    // on its own thread meanwhile).
    bool waitFor(const std::function<bool()> &condition)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            drain();
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    std::shared_ptr<DocumentCommon> open(const char *path, const std::string &text)
    {
        auto document = DocumentCommon::create(std::make_shared<FakeBackend>(zkc::String(path)), nullptr, false);
        EXPECT_EQ(document->readFromData(bytesOf(text)), nullptr);
        return document;
    }
    static size_t titled(const std::shared_ptr<DocumentModel> &model, const std::string &title)
    {
        size_t found = 0;
        auto results = model->parseResults();
        if (!results) {
            return 0;
        }
        for (const auto &marker : results->markers()) {
            if (marker && marker->title().stdString() == title) {
                ++found;
            }
        }
        return found;
    }
};

} // namespace

TEST_F(BackgroundParseTest, ParsesOnlyInAProjectAndAppliesOnlyCurrentResults)
{
    auto document = open("/p/bg.tex", "\\section{Alpha}\ntext\n");
    auto model = document->documentModel();
    drain();
    // Open in no project window: not parsed in the background.
    EXPECT_EQ(model->parseResults(), nullptr);
    EXPECT_EQ(model->parsesInFlight(), 0u);

    int changes = 0;
    auto token = document->documentChangeObservable()->addObserverBlock([&] { ++changes; });
    auto controller = std::make_shared<FakeController>();
    document->addWorkspaceController(controller);
    EXPECT_EQ(model->parsesInFlight(), 1u);
    // Typing while the parse runs: the old parse is dropped and a new one
    // asked for, whose results hold the new section.
    model->replaceCharactersInRange(zkc::Range((long long)model->length(), 0), zkc::String("\\section{Beta}\n"));
    EXPECT_EQ(model->parseVersion(), model->editCount() + ((uint64_t)model->parseGeneration() << 32));
    ASSERT_TRUE(waitFor([&] { return model->parsesInFlight() == 0 && model->parseResults(); }));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(titled(model, "Alpha"), 1u);
    EXPECT_EQ(titled(model, "Beta"), 1u);
    EXPECT_TRUE(model->lastParseHadProviders());

    // A new generation while a parse runs: dropped as well.
    model->startNewParseGeneration();
    model->fireFullReparseIfDue();
    model->startNewParseGeneration();
    ASSERT_TRUE(waitFor([&] { return model->parsesInFlight() == 0 && changes == 2; }));
    drain();
    EXPECT_EQ(changes, 2);
}

TEST_F(BackgroundParseTest, SynchronousParsesAndKindsWithoutAParser)
{
    auto document = open("/p/sync.tex", "\\section{Gamma}\n");
    auto model = document->documentModel();
    model->setParseInBackground(false);
    model->fireFullReparseIfDue();
    // At once, on this thread, without a project to resolve includes.
    EXPECT_EQ(model->parsesInFlight(), 0u);
    EXPECT_EQ(titled(model, "Gamma"), 1u);
    EXPECT_FALSE(model->lastParseHadProviders());

    // A model whose contents were never loaded never parses.
    auto fresh = DocumentCommon::create(std::make_shared<FakeBackend>(zkc::String("/p/fresh.tex")), nullptr, false);
    fresh->documentModel()->setParseInBackground(false);
    fresh->documentModel()->setText(zkc::String("\\section{Delta}"));
    fresh->documentModel()->fireFullReparseIfDue();
    EXPECT_EQ(fresh->documentModel()->parseResults(), nullptr);

    // An uneditable model never passes the first gate.
    auto image = DocumentCommon::create(std::make_shared<FakeBackend>(zkc::String("/p/i.png")), nullptr, true);
    image->documentModel()->setParseInBackground(false);
    image->documentModel()->contentsLoaded();
    EXPECT_EQ(image->documentModel()->parsesInFlight(), 0u);
    EXPECT_TRUE(image->documentModel()->lastParseHadProviders());
}

TEST_F(BackgroundParseTest, ControllerListIsReadByTheParseQueueWhileItChanges)
{
    auto document = open("/p/busy.tex", "\\section{Busy}\n" + std::string(20000, 'x'));
    auto model = document->documentModel();
    auto keeper = std::make_shared<FakeController>();
    document->addWorkspaceController(keeper);
    for (int round = 0; round < 200; ++round) {
        auto passing = std::make_shared<FakeController>();
        document->addWorkspaceController(passing);
        if (round % 7 == 0) {
            model->replaceCharactersInRange(zkc::Range(0, 0), zkc::String("y"));
        }
        document->removeWorkspaceController(passing);
        drain();
    }
    ASSERT_TRUE(waitFor([&] { return model->parsesInFlight() == 0 && titled(model, "Busy") == 1; }));
}

namespace {

// A project whose includes resolve to subfiles named by the include.
class IncludingController : public FakeController {
public:
    std::shared_ptr<ParserSubfileScope> tryCreateSubfileScope(const zkc::String &name, const zkc::String &, bool,
                                                              const std::shared_ptr<DocumentModelLocation> &location,
                                                              EQDDocumentIncludeFileType,
                                                              const std::shared_ptr<ParserSubfile> &) override
    {
        auto it = subfiles.find(name.stdString());
        if (it == subfiles.end()) {
            return nullptr;
        }
        auto scope = std::make_shared<ParserSubfileScope>();
        scope->safeInit(location, it->second);
        return scope;
    }
    std::map<std::string, std::shared_ptr<ParserSubfile>> subfiles;
};

} // namespace

TEST_F(BackgroundParseTest, TheFilterFollowsNeitherTheDocumentItselfNorAProjectsRoot)
{
    auto document = open("/p/chapter.tex", "\\input{self}\n\\input{root}\n\\input{other}\n\\input{loaded}\n");
    auto root = open("/p/root.tex", "root");
    auto loadedDocument = open("/p/loaded.tex", "\\section{Loaded}");
    auto item = [](const char *path) {
        return std::make_shared<FileSystemItem>(zkc::String(path), zkc::String("local"));
    };
    auto own = std::make_shared<ParserSubfile>(item("/p/chapter.tex"), EQDDocumentIncludeFileTypeTeX, nullptr);
    own->loadCompleteWithResultingDocument(document);
    document->setParserSubfile(own);
    auto rootSubfile = std::make_shared<ParserSubfile>(item("/p/root.tex"), EQDDocumentIncludeFileTypeTeX, nullptr);
    rootSubfile->loadCompleteWithResultingDocument(root);
    auto unloaded = std::make_shared<ParserSubfile>(item("/p/other.tex"), EQDDocumentIncludeFileTypeTeX, nullptr);
    auto loaded = std::make_shared<ParserSubfile>(item("/p/loaded.tex"), EQDDocumentIncludeFileTypeTeX, nullptr);
    loaded->loadCompleteWithResultingDocument(loadedDocument);
    loadedDocument->setParserSubfile(loaded);

    auto controller = std::make_shared<IncludingController>();
    controller->root = root;
    controller->subfiles = {{"self", own}, {"root", rootSubfile}, {"other", unloaded}, {"loaded", loaded}};
    auto model = document->documentModel();
    document->addWorkspaceController(controller);
    ASSERT_TRUE(waitFor([&] { return model->parsesInFlight() == 0 && model->parseResults(); }));
    std::vector<std::shared_ptr<ParserSubfile>> followed;
    model->rootScope()->collectSubfiles(followed);
    EXPECT_EQ(followed, (std::vector<std::shared_ptr<ParserSubfile>>{unloaded, loaded}));
    ASSERT_EQ(model->subfileDocumentModels().size(), 1u);
    EXPECT_EQ(model->subfileDocumentModels()[0], loadedDocument->documentModel());
    EXPECT_EQ(loaded->includingSubfiles(), (std::vector<std::shared_ptr<ParserSubfile>>{own}));

    // A reparse of the included document reparses the includer.
    int includerChanges = 0;
    auto token = document->documentChangeObservable()->addObserverBlock([&] { ++includerChanges; });
    loadedDocument->addWorkspaceController(controller);
    ASSERT_TRUE(waitFor([&] { return includerChanges >= 1; }));
    document->removeWorkspaceController(controller);
    loadedDocument->removeWorkspaceController(controller);
    drain();
}

TEST_F(BackgroundParseTest, AParseThatStopsShortKeepsTheResultsOfTheLastWholeOne)
{
    const std::string text = "\\section{One}\nA\\section{Two}\n\\begin{luacode}\\end{luacode}\n\\section{Three}\n";
    auto document = open("/p/dollar.tex", text);
    auto model = document->documentModel();
    model->setParseInBackground(false);
    model->fireFullReparseIfDue();
    ASSERT_EQ(titled(model, "Three"), 1u);
    ASSERT_TRUE(model->parseResults()->scopeTraits()->hasTrait(EQDScopeTraitRequiresLuaTeX));
    auto whole = model->parseResults();

    // One "$" typed after the first section opens math that never closes: the
    // outline and the requirements found after it stay as they were.
    const long long after = (long long)text.find('A');
    model->replaceCharactersInRange(zkc::Range(after, 0), zkc::String("$"));
    model->fireFullReparseIfDue();
    EXPECT_EQ(model->parseResults(), whole);
    for (const char *title : {"One", "Two", "Three"}) {
        EXPECT_EQ(titled(model, title), 1u) << title;
    }
    EXPECT_TRUE(model->parseResults()->scopeTraits()->hasTrait(EQDScopeTraitRequiresLuaTeX));

    // Closed, and a section renamed meanwhile: the new parse is taken.
    model->replaceCharactersInRange(zkc::Range(after + 1, 0), zkc::String("x$ "));
    const long long three = (long long)model->text().stdString().find("Three");
    model->replaceCharactersInRange(zkc::Range(three, 5), zkc::String("Drei"));
    model->fireFullReparseIfDue();
    EXPECT_NE(model->parseResults(), whole);
    EXPECT_EQ(titled(model, "Three"), 0u);
    EXPECT_EQ(titled(model, "Drei"), 1u);
    EXPECT_EQ(titled(model, "Two"), 1u);

    // A document whose very first parse stops short still gets results.
    auto fresh = open("/p/open-math.tex", "\\section{Alone}\n$ x\n");
    fresh->documentModel()->setParseInBackground(false);
    fresh->documentModel()->fireFullReparseIfDue();
    ASSERT_NE(fresh->documentModel()->parseResults(), nullptr);
}
