// A project opened by its controller on real files: the settled moment and
// its callbacks, the reparse asked during a handling, the five-state close,
// include cycles and deep nesting, the lookup of documents by path, the
// search paths and the outline.
#include "app/document/DocumentModelLocation.h"
#include "app/parser/Markers.h"
#include "app/workspace/DocumentStructure.h"
#include "app/workspace/SearchPaths.h"
#include "app/workspace/SubfilePool.h"
#include "core/text/Lines.h"
#include "tests/app/workspace/ProjectTestSupport.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace qd {
namespace {

using namespace qd::testing;

// Counts its teardowns and asks for a reparse of everything twice while a
// parse result is being handled.
class CountingController : public FileWorkspaceController {
public:
    void platformTeardown() override { ++teardowns; }
    void updateTypesetConfiguration() override
    {
        if (reparseInsideHandling) {
            requestReparseOfAllDocuments();
            requestReparseOfAllDocuments();
            events.push_back("handling");
        }
    }
    std::atomic<int> teardowns{0};
    bool reparseInsideHandling = false;
    std::vector<std::string> events;
};

class WorkspaceControllerTest : public ProjectFixture {};

TEST_F(WorkspaceControllerTest, OpensSettlesOnceAndRunsPostParseCallbacksInOrderWhenLoadsEnd)
{
    write("main.tex", "\\documentclass{article}\\begin{document}\\input{a}\\input{b}\\end{document}");
    write("a.tex", "\\section{A}\\input{c}");
    write("b.tex", "\\section{B}");
    write("c.tex", "\\subsection{C}");
    long long code = -1;
    auto controller = open<CountingController>("main.tex", &code);
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(pumpUntil([&] { return loaded; }));
    EXPECT_EQ(controller->closeState(), kQDWorkspaceControllerStateOpen);
    EXPECT_EQ(documentPaths(controller), (std::vector<std::string>{"a.tex", "b.tex", "c.tex", "main.tex"}));
    EXPECT_EQ(controller->loadCount(), 0);

    // Two loads begin, one ends: not settled; the second ends: the
    // callbacks run once, in the order they were added.
    std::vector<int> order;
    controller->incrementLoadCount();
    controller->incrementLoadCount();
    controller->addPostParseCallback([&] { order.push_back(1); });
    controller->addPostParseCallback([&] { order.push_back(2); });
    controller->decrementLoadCount();
    pump();
    EXPECT_TRUE(order.empty());
    controller->decrementLoadCount();
    pump();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    controller->incrementLoadCount();
    controller->decrementLoadCount();
    pump();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    // A full-load handler given once open runs at once.
    bool late = false;
    controller->initiateOpenFromRootDocumentFullLoadHandler(nullptr, [&] { late = true; });
    EXPECT_TRUE(late);
    closeAndWait(controller);
}

TEST_F(WorkspaceControllerTest, AReparseAskedDuringAHandlingStartsOnceAfterIt)
{
    write("main.tex", "\\documentclass{article}\\begin{document}\\input{a}\\end{document}");
    write("a.tex", "\\section{A}");
    auto controller = open<CountingController>("main.tex");
    ASSERT_TRUE(pumpUntil([&] { return loaded; }));
    ASSERT_TRUE(pumpUntil([&] { return quiet(controller); }));
    std::mutex mutex;
    std::vector<std::string> *events = &controller->events;
    DocumentModel::setReparseHandler([&](const std::shared_ptr<DocumentModel> &model, bool) {
        std::lock_guard<std::mutex> lock(mutex);
        events->push_back("reparse " + model->path().lastPathComponent().stdString());
    });
    controller->reparseInsideHandling = true;
    controller->handleParseResults(controller->rootDocumentModel());
    controller->reparseInsideHandling = false;
    DocumentModel::setReparseHandler(nullptr);
    EXPECT_EQ(controller->events, (std::vector<std::string>{"handling", "reparse main.tex", "reparse a.tex"}));
    closeAndWait(controller);
}

TEST_F(WorkspaceControllerTest, CloseStatesCallEveryCompletionOnceAfterBothClosingReports)
{
    write("main.tex", "\\documentclass{article}\\begin{document}\\input{a}\\end{document}");
    write("a.tex", "text");
    struct Case {
        const char *name;
        bool whileLoading;
        int closes;
    } cases[] = {{"while loading", true, 1}, {"twice while open", false, 2}, {"twice while loading", true, 2}};
    for (const auto &c : cases) {
        auto controller = open<CountingController>("main.tex");
        if (!c.whileLoading) {
            ASSERT_TRUE(pumpUntil([&] { return loaded; })) << c.name;
        } else {
            EXPECT_EQ(controller->closeState(), kQDWorkspaceControllerStateLoading);
        }
        auto root = controller->rootDocument();
        auto cache = controller->subfileCache();
        auto subfiles = cache ? cache->subfiles() : std::vector<std::shared_ptr<ParserSubfile>>();
        std::mutex mutex;
        std::vector<std::string> calls;
        for (int i = 0; i < c.closes; ++i) {
            controller->closeWorkspaceWithCompletion([&, i, root, subfiles] {
                std::lock_guard<std::mutex> lock(mutex);
                // Both reports are in: the root document has closed (and left
                // the pool's roots) and no subfile of the project is held.
                bool released = root && !SubfilePool::shared()->isRootDocument(root);
                for (const auto &subfile : subfiles) {
                    released = released && SubfilePool::shared()->useCount(subfile) == 0 && subfile->isDisposed();
                }
                calls.push_back(std::to_string(i) + (released ? " after" : " early"));
            });
        }
        if (c.whileLoading) {
            EXPECT_EQ(controller->closeState(), kQDWorkspaceControllerStateCloseRequested) << c.name;
        }
        ASSERT_TRUE(pumpUntil([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return (int)calls.size() == c.closes;
        })) << c.name;
        std::vector<std::string> expected;
        for (int i = 0; i < c.closes; ++i) {
            expected.push_back(std::to_string(i) + " after");
        }
        EXPECT_EQ(calls, expected) << c.name;
        EXPECT_EQ(controller->closeState(), kQDWorkspaceControllerStateClosed) << c.name;
        EXPECT_EQ(controller->teardowns.load(), 1) << c.name;
        EXPECT_TRUE(controller->allDocuments().empty()) << c.name;
        EXPECT_EQ(loaded, true) << c.name;

        // A close after closed: the completion runs at once, on this thread.
        std::thread::id ranOn;
        controller->closeWorkspaceWithCompletion([&] { ranOn = std::this_thread::get_id(); });
        EXPECT_EQ(ranOn, std::this_thread::get_id()) << c.name;
        pump();
        EXPECT_EQ(controller->teardowns.load(), 1) << c.name;
    }
}

TEST_F(WorkspaceControllerTest, CyclesAndDeepNestingSettleWithEveryFileOnce)
{
    std::string main = "\\documentclass{article}\\begin{document}\\input{a}\\input{n0}\\end{document}";
    write("main.tex", main);
    write("a.tex", "\\section{A}\\input{b}");
    write("b.tex", "\\section{B}\\input{a}\\input{main}");
    const int depth = 60;
    for (int i = 0; i < depth; ++i) {
        write("n" + std::to_string(i) + ".tex",
              "\\paragraph{N" + std::to_string(i) + "}" +
                  (i + 1 < depth ? "\\input{n" + std::to_string(i + 1) + "}" : std::string()));
    }
    auto controller = open("main.tex");
    ASSERT_TRUE(pumpUntil([&] { return loaded; }, 60));
    auto paths = documentPaths(controller);
    EXPECT_EQ(paths.size(), (size_t)depth + 3);
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "main.tex"), 1);
    auto structure = controller->projectMetadata()->documentStructure();
    pumpUntil([&] {
        auto now = structure->documentTree();
        return now && now->rootNode()->nodeCount() == depth + 3;
    });
    auto tree = structure->documentTree();
    ASSERT_TRUE(tree);
    // main, a, b (the link back to a refused), and the chain.
    EXPECT_EQ(tree->rootNode()->nodeCount(), depth + 3);
    EXPECT_EQ(controller->projectMetadata()->fileCount()->get(), depth + 3);
    closeAndWait(controller);
}

TEST_F(WorkspaceControllerTest, DocumentForPathPrefersTheExactFileThenAUniqueCaseFoldedOneThenTheLongestTail)
{
    std::string decomposed = "e\xCC\x81t\xC3\xA9.tex"; // "été" with a combining accent first
    std::string composed = zkc::precomposedString(zkc::String(decomposed.c_str())).stdString();
    write("main.tex", "\\documentclass{article}\\begin{document}\\input{a/intro}\\input{b/intro}\\input{Case}"
                      "\\input{case}\\input{" +
                          composed.substr(0, composed.size() - 4) + "}\\end{document}");
    write("a/intro.tex", "a");
    write("b/intro.tex", "b");
    write("Case.tex", "C");
    write("case.tex", "c");
    write(composed, "e");
    auto controller = open("main.tex");
    ASSERT_TRUE(pumpUntil([&] { return loaded; }));
    struct Case {
        std::string asked, expected;
    } cases[] = {
        {"b/intro.tex", "b/intro.tex"},
        {root + "/a/../b/intro.tex", "b/intro.tex"},
        {"a/intro.tex", "a/intro.tex"},
        {"B/INTRO.TEX", "b/intro.tex"},
        {"elsewhere/b/intro.tex", "b/intro.tex"},
        {"Case.tex", "Case.tex"},
        {"case.tex", "case.tex"},
        {decomposed, composed},
        {"main.tex", "main.tex"},
        {"nothing.tex", ""},
    };
    for (const auto &c : cases) {
        auto found = controller->documentForPath(zkc::String(c.asked.c_str()));
        std::string got = found ? found->path().stdString().substr(root.size() + 1) : "";
        EXPECT_EQ(got, c.expected) << c.asked;
    }
    closeAndWait(controller);
}

TEST_F(WorkspaceControllerTest, GraphicsFoldersJoinTheSearchPathsAndImagesResolveThroughThem)
{
    write("main.tex", "\\documentclass{article}\\usepackage{graphicx}\\graphicspath{{figures/}{img/}}"
                      "\\begin{document}\\includegraphics{plot}\\includegraphics{photo}\\end{document}");
    write("figures/plot.pdf", "%PDF");
    write("img/photo.png", "png");
    auto controller = open("main.tex");
    ASSERT_TRUE(pumpUntil([&] { return loaded; }));
    ASSERT_TRUE(pumpUntil([&] { return documentPaths(controller).size() == 3; }));
    EXPECT_EQ(documentPaths(controller), (std::vector<std::string>{"figures/plot.pdf", "img/photo.png", "main.tex"}));
    EXPECT_EQ(controller->extraSearchFolders(),
              (std::vector<zkc::String>{zkc::String("img/"), zkc::String("figures/")}));
    auto first = controller->texSearchPaths();
    EXPECT_EQ(controller->texSearchPaths(), first);
    EXPECT_EQ(first->subfolderPaths(), controller->extraSearchFolders());
    auto item = controller->graphicsItemForName(zkc::String("figures/plot"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->path.lastPathComponent().stdString(), "plot.pdf");
    EXPECT_EQ(controller->graphicsItemForName(zkc::String("plot.png")), nullptr);
    EXPECT_EQ(controller->graphicsItemForName(zkc::String("main")), nullptr);
    // A new folder drops the cached record; the next one ends with it.
    controller->addExtraSearchFolders({zkc::String("more/")});
    auto second = controller->texSearchPaths();
    EXPECT_NE(second, first);
    EXPECT_EQ(second->subfolderPaths().back().stdString(), "more/");
    closeAndWait(controller);
}

// The user's TeX, BibTeX and style input folders, however the setting
// separates them, come after the project's own folder.
TEST_F(WorkspaceControllerTest, TheUsersInputFoldersJoinTheSearchPathsAfterTheProjectsUnderTheirKinds)
{
    std::string shared = std::string(scratch / "shared");
    for (const char *folder : {"/tex", "/more tex", "/bib", "/styles"}) {
        std::filesystem::create_directories(shared + folder);
    }
    struct Restore {
        zkc::String tex = Settings::shared().texinputsPath(), bib = Settings::shared().bibinputsPath(),
                    bst = Settings::shared().bstinputsPath();
        ~Restore()
        {
            Settings::shared().setTexinputsPath(tex);
            Settings::shared().setBibinputsPath(bib);
            Settings::shared().setBstinputsPath(bst);
        }
    } restore;
    Settings::shared().setTexinputsPath(zkc::String(shared + "/tex, " + shared + "/more tex,"));
    Settings::shared().setBibinputsPath(zkc::String(shared + "/bib"));
    Settings::shared().setBstinputsPath(zkc::String(shared + "/styles"));
    write("main.tex", "\\documentclass{article}\\begin{document}x\\end{document}");
    auto controller = open("main.tex");
    ASSERT_TRUE(pumpUntil([&] { return loaded; }));
    auto paths = controller->texSearchPaths();
    auto pathsOf = [&](long long kind) {
        std::vector<std::string> folders;
        for (const auto &item : paths->pathsForKind(kind)) {
            folders.push_back(item->path.stdString());
        }
        return folders;
    };
    auto user = [&](const char *folder) { return localItem(shared + folder)->path.stdString(); };
    auto has = [](const std::vector<std::string> &folders, const std::string &folder) {
        return std::find(folders.begin(), folders.end(), folder) != folders.end();
    };
    // The project's folder first; each user folder after it, under the kinds
    // of file it holds only.
    const auto tex = pathsOf(0), bib = pathsOf(1), bibAlternate = pathsOf(2), styles = pathsOf(5);
    ASSERT_GE(tex.size(), 3u);
    EXPECT_EQ(tex.front(), localItem(root)->path.stdString());
    EXPECT_EQ(std::vector<std::string>(tex.end() - 2, tex.end()),
              (std::vector<std::string>{user("/tex"), user("/more tex")}));
    ASSERT_FALSE(bib.empty());
    EXPECT_EQ(bib.back(), user("/bib"));
    ASSERT_FALSE(bibAlternate.empty());
    EXPECT_EQ(bibAlternate.back(), user("/bib"));
    ASSERT_FALSE(styles.empty());
    EXPECT_EQ(styles.back(), user("/styles"));
    EXPECT_FALSE(has(tex, user("/bib")));
    EXPECT_FALSE(has(tex, user("/styles")));
    EXPECT_FALSE(has(bib, user("/tex")));
    EXPECT_FALSE(has(bib, user("/styles")));
    EXPECT_FALSE(has(styles, user("/tex")));
    EXPECT_FALSE(has(styles, user("/bib")));
    closeAndWait(controller);
}

TEST_F(WorkspaceControllerTest, TheOutlineNestsByLevelAndFollowsEditsOnlyWhenItChanges)
{
    write("main.tex", "\\documentclass{book}\\begin{document}\\chapter{A}\\section{B}\\paragraph{P}\\subsection{C}"
                      "\\input{two}\\end{document}");
    write("two.tex", "\\section{D}");
    auto controller = open("main.tex");
    ASSERT_TRUE(pumpUntil([&] { return loaded; }));
    auto structure = controller->projectMetadata()->documentStructure();
    std::function<std::string(const std::shared_ptr<DocumentStructure::TOCTree::Node> &)> show =
        [&](const std::shared_ptr<DocumentStructure::TOCTree::Node> &node) {
            std::string out = node->marker ? node->marker->title().stdString() : "root";
            if (!node->children.empty()) {
                out += "(";
                for (size_t i = 0; i < node->children.size(); ++i) {
                    out += (i ? " " : "") + show(node->children[i]);
                }
                out += ")";
            }
            return out;
        };
    // The included file's section joins once its parse has been merged into
    // the root's.
    auto holds = [&](const std::string &part) {
        auto now = structure->tocTree();
        return now && show(now->root).find(part) != std::string::npos;
    };
    EXPECT_TRUE(pumpUntil([&] { return holds("A(B(P C) D)"); })) << show(structure->tocTree()->root);
    auto tree = structure->tocTree();
    int notified = 0;
    auto token = structure->tocTreeObservable()->addObserverBlock(
        [&](std::shared_ptr<DocumentStructure::TOCTree>) { ++notified; });
    controller->refreshProjectMetadata();
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(structure->tocTree(), tree);
    // The outline flags narrow the tree without touching the set.
    controller->projectWorkspace()->setShowSubSectionsInOutline(false);
    controller->projectWorkspace()->setShowParagraphsInOutline(false);
    EXPECT_NE(show(structure->tocTree()->root).find("A(B D)"), std::string::npos) << show(structure->tocTree()->root);
    closeAndWait(controller);
}

} // namespace
} // namespace qd

namespace qd {
namespace {

using namespace qd::testing;

class WorkspaceControllerRoadTest : public ProjectFixture {};

TEST_F(WorkspaceControllerRoadTest, TheApplicationControllerOpensAProjectThroughItsController)
{
    write("main.tex", "\\documentclass{article}\\begin{document}\\input{a}\\end{document}");
    write("a.tex", "\\section{A}");
    long long code = -1;
    bool full = false;
    auto controller = app->openProjectForRootItem(
        localItem(file("main.tex")), [&](long long opened) { code = opened; }, [&] { full = true; });
    ASSERT_TRUE(controller);
    EXPECT_EQ(code, 0);
    auto open = app->openWorkspaceControllers();
    EXPECT_NE(std::find(open.begin(), open.end(), controller), open.end());
    ASSERT_TRUE(pumpUntil([&] { return full; }));
    EXPECT_EQ(documentPaths(controller), (std::vector<std::string>{"a.tex", "main.tex"}));
    closeAndWait(controller);
    open = app->openWorkspaceControllers();
    EXPECT_EQ(std::find(open.begin(), open.end(), controller), open.end());

    // A root file that cannot be read: code 2, and the project never loads.
    long long missing = -1;
    bool never = false;
    auto broken = app->openProjectForRootItem(
        localItem(file("absent.tex")), [&](long long opened) { missing = opened; }, [&] { never = true; });
    EXPECT_EQ(missing, 2);
    pump();
    EXPECT_FALSE(never);
    // It is not left among the open projects.
    open = app->openWorkspaceControllers();
    EXPECT_EQ(std::find(open.begin(), open.end(), broken), open.end());
}

TEST_F(WorkspaceControllerRoadTest, IgnoringAnExtensionDropsItsFilesFromTheProjectAfterTheReparse)
{
    auto previous = Settings::shared().ignoredExtensions();
    write("main.tex", "\\documentclass{article}\\usepackage{graphicx}\\begin{document}\\input{a}"
                      "\\includegraphics{plot}\\end{document}");
    write("a.tex", "\\section{A}");
    write("plot.png", "png");
    auto controller = open("main.tex");
    ASSERT_TRUE(pumpUntil([&] { return loaded; }));
    ASSERT_TRUE(pumpUntil([&] { return documentPaths(controller).size() == 3; }));
    auto extensions = previous;
    extensions.push_back(zkc::String("png"));
    Settings::shared().setIgnoredExtensions(extensions);
    EXPECT_TRUE(pumpUntil([&] {
        return documentPaths(controller) == std::vector<std::string>{"a.tex", "main.tex"};
    })) <<
        [&] {
            std::string all;
            for (const auto &p : documentPaths(controller))
                all += p + " ";
            return all;
        }();
    Settings::shared().setIgnoredExtensions(previous);
    EXPECT_TRUE(pumpUntil([&] { return documentPaths(controller).size() == 3; }));
    closeAndWait(controller);
}

TEST_F(WorkspaceControllerRoadTest, AProjectOpenedAfterAnEncodingFailureKeepsByteCopiesAndStillLinksEveryFile)
{
    std::string bytes = "\\documentclass{article}\\begin{document}\\input{chapter}\\end{document}\n";
    write("main.tex", bytes);
    write("chapter.tex", "\\section{C}\n");
    write("main-encoding-backup.tex", "taken");
    auto controller = WorkspaceController::create<FileWorkspaceController>(app, workspaceFor("main.tex"));
    controller->setOpenedAfterEncodingFailure();
    bool full = false;
    controller->initiateOpenFromRootDocumentFullLoadHandler(nullptr, [&] { full = true; });
    ASSERT_TRUE(pumpUntil([&] { return full; }));
    EXPECT_EQ(documentPaths(controller), (std::vector<std::string>{"chapter.tex", "main.tex"}));
    EXPECT_TRUE(pumpUntil([&] {
        return std::filesystem::exists(file("main-encoding-backup-1.tex")) &&
               std::filesystem::exists(file("chapter-encoding-backup.tex"));
    }));
    std::ifstream copy(file("main-encoding-backup-1.tex"), std::ios::binary);
    std::string copied((std::istreambuf_iterator<char>(copy)), std::istreambuf_iterator<char>());
    EXPECT_EQ(copied, bytes);
    std::ifstream kept(file("main-encoding-backup.tex"), std::ios::binary);
    std::string untouched((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_EQ(untouched, "taken");
    closeAndWait(controller);
}

// Many files load and parse on the parse queue while the root is edited and
// all documents are reparsed from the main thread (run under the thread
// sanitizer in its build).
TEST_F(WorkspaceControllerRoadTest, ATwoHundredFileProjectSettlesWhileItsRootIsEditedAndReparsed)
{
    std::string main = "\\documentclass{book}\\begin{document}\n";
    for (int c = 0; c < 19; ++c) {
        main += "\\input{chapters/ch" + std::to_string(c) + "}\n";
        std::string chapter = "\\chapter{C" + std::to_string(c) + "}\n";
        for (int s = 0; s < (c < 9 ? 10 : 9); ++s) {
            std::string name = "sections/c" + std::to_string(c) + "s" + std::to_string(s);
            chapter += "\\input{" + name + "}\n";
            write(name + ".tex", "\\section{S" + std::to_string(c) + "." + std::to_string(s) + "}\ntext\n");
        }
        write("chapters/ch" + std::to_string(c) + ".tex", chapter);
    }
    write("main.tex", main + "\\end{document}\n");
    auto controller = open("main.tex");
    auto model = controller->rootDocumentModel();
    ASSERT_TRUE(model);
    for (int round = 0; round < 20; ++round) {
        model->replaceCharactersInRange(zkc::Range(0, 0), zkc::String("% edit\n"));
        model->fireFullReparseIfDue();
        if (round % 5 == 0) {
            controller->handleSettingsChange();
        }
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(pumpUntil([&] { return loaded; }, 120));
    ASSERT_TRUE(pumpUntil(
        [&] {
            return quiet(controller) && documentPaths(controller).size() == 200 &&
                   controller->projectMetadata()->fileCount()->get() == 200;
        },
        120))
        << documentPaths(controller).size() << " " << controller->projectMetadata()->fileCount()->get();
    closeAndWait(controller);
}

} // namespace
} // namespace qd
