// Projects on disk: include commands resolve to the project's files through
// the folder provider, included documents bring their requirements and
// markers into the including one, and keep doing so as they are edited.
#include "tests/app/AppTestSupport.h"
#include "tests/app/parser/IncludeSupport.h"
#include "tests/app/parser/ParserTestSupport.h"

#include "app/parser/Markers.h"
#include "app/parser/ParserScope.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace qd::testing;
using V = std::vector<std::string>;

struct Project {
    ScratchFolder folder;
    std::shared_ptr<qd::FolderSubfileProvider> provider;

    explicit Project(const std::vector<std::pair<std::string, std::string>> &files)
    {
        for (const auto &[name, text] : files) {
            std::string path = folder.path() + "/" + name;
            for (size_t at = path.find('/', folder.path().size() + 1); at != std::string::npos;
                 at = path.find('/', at + 1)) {
                mkdir(path.substr(0, at).c_str(), 0700);
            }
            writeFile(path, text);
        }
        provider = qd::FolderSubfileProvider::make(zkc::String(folder.path()));
    }
    ~Project() { provider->close(); }

    std::string relative(const zkc::String &path) const
    {
        std::string text = path.stdString();
        return text.rfind(folder.path() + "/", 0) == 0 ? text.substr(folder.path().size() + 1) : text;
    }
    std::shared_ptr<qd::DocumentModel> open(const std::string &name)
    {
        return provider->openDocument(zkc::String(folder.path() + "/" + name));
    }
    V collected(const std::shared_ptr<qd::DocumentModel> &model)
    {
        std::vector<std::shared_ptr<qd::ParserSubfile>> subfiles;
        auto root = qd::latestRootScope(model);
        if (root) {
            root->collectSubfiles(subfiles);
        }
        V out;
        for (const auto &s : subfiles) {
            out.push_back(relative(s->path()));
        }
        return out;
    }
};

// Replaces the whole text of the model and reparses it, as an edit would.
void edit(const std::shared_ptr<qd::DocumentModel> &model, const std::string &text)
{
    model->replaceCharactersInRange(zkc::Range(0, model->length()), zkc::String(text));
    qd::reparseModel(model);
}

V markerTitles(const std::shared_ptr<qd::ParseResults> &results)
{
    V out;
    for (const auto &marker : results->markers()) {
        out.push_back(utf8(marker->title()));
    }
    return out;
}

TEST(FolderSubfileProvider, ResolvesNamesLikeTeX)
{
    Project project({{"main.tex", ""},
                     {"chapters/intro.tex", ""},
                     {"chapters/sub/deep.tex", ""},
                     {"mystyle.sty", ""},
                     {"thesis.cls", ""},
                     {"refs.bib", ""},
                     {"fig.png", "png"},
                     {"fig.pdf", "pdf"},
                     {"figures/plot.jpg", "jpg"},
                     {"notes.txt", ""},
                     {"beamerthemeLocal.sty", ""}});
    std::string root = project.folder.path();
    std::string including = root + "/chapters/intro.tex";
    struct Case {
        const char *name;
        const char *folder;
        bool relative;
        long long kind;
        const char *expected;
    } cases[] = {
        {"main", "", false, 0, "main.tex"},
        {"main.tex", "", false, 0, "main.tex"},
        {"chapters/intro", "", false, 0, "chapters/intro.tex"},
        {"intro", "chapters/", false, 0, "chapters/intro.tex"},
        {"deep", "sub/", true, 0, "chapters/sub/deep.tex"},
        {"deep", "sub/", false, 0, ""},
        {"mystyle", "", false, 3, "mystyle.sty"},
        {"mystyle", "", false, 0, ""},
        {"thesis", "", false, 4, "thesis.cls"},
        {"refs", "", false, 1, "refs.bib"},
        {"refs.bib", "", false, 1, "refs.bib"},
        // Images in the order of the image extensions: png before pdf.
        {"fig", "", false, 8, "fig.png"},
        {"fig.pdf", "", false, 8, "fig.pdf"},
        {"plot", "", false, 8, ""},
        {"notes.txt", "", false, 0, "notes.txt"},
        {"beamerthemeLocal", "", false, 3, "beamerthemeLocal.sty"},
        {"../main", "", false, 0, ""},
        {"chapters/../main", "", false, 0, "main.tex"},
        {"missing", "", false, 0, ""},
        {"", "", false, 0, ""},
    };
    for (const auto &c : cases) {
        zkc::String found = project.provider->resolve(zkc::String(c.name), zkc::String(c.folder), c.relative,
                                                      (qd::EQDDocumentIncludeFileType)c.kind, zkc::String(including));
        EXPECT_EQ(found.isEmpty() ? std::string() : project.relative(found), c.expected) << c.name << " " << c.folder;
    }
    // Absolute names and folders resolve only inside the project.
    EXPECT_EQ(project.relative(project.provider->resolve(zkc::String(root + "/main"), zkc::String(), false,
                                                         qd::EQDDocumentIncludeFileTypeTeX, zkc::String())),
              "main.tex");
    EXPECT_TRUE(project.provider
                    ->resolve(zkc::String("passwd"), zkc::String("/etc/"), false, qd::EQDDocumentIncludeFileTypeNone,
                              zkc::String())
                    .isEmpty());
    // A link that leads out of the project does not resolve either.
    ASSERT_EQ(symlink("/etc/hostname", (root + "/escape.tex").c_str()), 0);
    EXPECT_TRUE(
        project.provider
            ->resolve(zkc::String("escape"), zkc::String(), false, qd::EQDDocumentIncludeFileTypeTeX, zkc::String())
            .isEmpty());
    // Graphics folders widen the search for images only.
    project.provider->setGraphicsFolders({zkc::String("figures/")});
    EXPECT_EQ(project.relative(project.provider->resolve(zkc::String("plot"), zkc::String(), false,
                                                         qd::EQDDocumentIncludeFileTypeImage, zkc::String())),
              "figures/plot.jpg");
}

TEST(SubfileScopes, IncludedDocumentsBringTheirMarkersAndRequirements)
{
    Project project({
        {"main.tex", "\\documentclass{article}\n\\usepackage{mystyle}\n\\begin{document}\n\\input{intro}\n"
                     "\\includegraphics{fig}\n\\input{missing}\n\\bibliography{refs}\n\\end{document}\n"},
        {"intro.tex", "\\section{Intro}\\label{sec:intro} one two three\n\\include{deeper}\n"},
        {"deeper.tex", "\\label{deep} four\n"},
        {"mystyle.sty", "\\RequirePackage{biblatex}\n\\RequirePackage{fontspec}\n"},
        {"refs.bib", "@book{knuth, title={TeX}}\n"},
        {"fig.png", "png"},
    });
    auto main = project.open("main.tex");
    ASSERT_TRUE(main);
    auto results = main->parseResults();
    ASSERT_TRUE(results);
    EXPECT_EQ(project.collected(main), (V{"mystyle.sty", "intro.tex", "deeper.tex", "fig.png", "refs.bib"}));
    // The package's requirements count for the document that loads it.
    auto traits = results->scopeTraits();
    EXPECT_TRUE(traits->hasTrait(qd::EQDScopeTraitUsesBiber));
    EXPECT_TRUE(traits->hasTrait(qd::EQDScopeTraitRequiresUnicodeFonts));
    EXPECT_EQ(traits->bibliographyRuns().size(), 1u);
    // One marker per opened included document, followed by its own markers;
    // images have no document.
    EXPECT_EQ(markerTitles(results),
              (V{"mystyle.sty", "Begin Document", "intro.tex", "Intro", "sec:intro", "deeper.tex", "deep",
                 "Bibliography: refs", "refs.bib", "knuth", "End Document"}));
    EXPECT_GE(results->wordCount(), 4u);
    ASSERT_EQ(results->missingSubfiles().size(), 1u);
    EXPECT_EQ(utf8(results->missingSubfiles()[0].path), "missing");

    // The marker of an included file jumps to that file's saved selection.
    auto intro = project.open("intro.tex");
    intro->documentCommon()->setSavedSelectedRange(zkc::Range(5, 3));
    std::shared_ptr<qd::Marker> introMarker;
    for (const auto &marker : results->markers()) {
        if (dynamic_cast<qd::DocumentMarker *>(marker.get()) && marker->documentModel() == intro) {
            introMarker = marker;
        }
    }
    ASSERT_TRUE(introMarker);
    EXPECT_EQ(introMarker->jumpRange(), zkc::Range(5, 3));
}

TEST(SubfileScopes, RegistrationFollowsTheTree)
{
    Project project({{"main.tex", "\\input{a}\\input{a}"}, {"a.tex", "x"}});
    auto main = project.open("main.tex");
    auto a = project.provider->subfileForPath(zkc::String(project.folder.path() + "/a.tex"));
    EXPECT_EQ(a->registeredScopeCount(), 2u);
    edit(main, "\\input{a}");
    EXPECT_EQ(a->registeredScopeCount(), 1u);
    edit(main, "nothing");
    EXPECT_EQ(a->registeredScopeCount(), 0u);
    // The observers went with the scopes: a change of a reaches nothing.
    auto before = main->parseResults();
    edit(a->documentModel(), "\\usepackage{fontspec}");
    EXPECT_EQ(main->parseResults(), before);
}

TEST(SubfileScopes, FilesIncludingEachOtherSettle)
{
    Project project({{"a.tex", "\\section{A}\\input{b} alpha"},
                     {"b.tex", "\\section{B}\\input{a} beta \\input{c}"},
                     {"c.tex", "\\section{C}\\input{a} gamma"},
                     {"self.tex", "\\input{self} me"}});
    auto a = project.open("a.tex");
    ASSERT_TRUE(a);
    auto b = project.open("b.tex");
    EXPECT_EQ(project.collected(a), (V{"b.tex", "a.tex", "c.tex", "a.tex"}));
    auto self = project.open("self.tex");
    EXPECT_EQ(project.collected(self), (V{"self.tex"}));
    EXPECT_EQ(self->parseResults()->wordCount(), 1u);

    // An edit of one reaches the others once and the reparses stop.
    edit(a, "\\section{A2}\\input{b} alpha \\usepackage{fontspec}");
    for (const auto &model : {a, b}) {
        auto results = model->parseResults();
        V titles = markerTitles(results);
        // Every document's own content appears, none twice over from the cycle.
        EXPECT_EQ(std::count(titles.begin(), titles.end(), "A2"), 1) << ::testing::PrintToString(titles);
        EXPECT_EQ(std::count(titles.begin(), titles.end(), "B"), 1) << ::testing::PrintToString(titles);
        EXPECT_EQ(std::count(titles.begin(), titles.end(), "C"), 1) << ::testing::PrintToString(titles);
        EXPECT_EQ(results->wordCount(), 3u);
        EXPECT_TRUE(results->scopeTraits()->hasTrait(qd::EQDScopeTraitRequiresUnicodeFonts));
    }
    auto stable = b->parseResults();
    qd::reparseModel(b);
    EXPECT_TRUE(b->parseResults()->isEquivalentTo(*stable));
}

TEST(SubfileScopes, SpecialFilesAreNamedOnceAndNeverOpened)
{
    // Included files and a bibliography that are a FIFO and a socket: the
    // parse goes on without them (a FIFO opened would wait for a writer),
    // and each is said once, however often the including document is
    // parsed. (A link to a device lies outside the project: never followed.)
    Project project(std::vector<std::pair<std::string, std::string>>{
        {"main.tex", "\\documentclass{article}\\begin{document}one two \\input{pipe}\\input{plug}"
                     "\\bibliography{refs}\\end{document}"}});
    const std::string folder = project.folder.path();
    ASSERT_EQ(::mkfifo((folder + "/pipe.tex").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((folder + "/refs.bib").c_str(), 0600), 0);
    {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string socketPath = folder + "/plug.tex";
        ASSERT_LT(socketPath.size(), sizeof address.sun_path);
        socketPath.copy(address.sun_path, socketPath.size());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        ::close(fd);
    }
    LogCapture log;
    auto main = project.open("main.tex");
    ASSERT_TRUE(main);
    qd::reparseModel(main);
    qd::reparseModel(main);
    EXPECT_EQ(main->parseResults()->wordCount(), 2u);
    for (const auto &[name, kind] : std::vector<std::pair<std::string, std::string>>{
             {"pipe.tex", "a FIFO"}, {"plug.tex", "a socket"}, {"refs.bib", "a FIFO"}}) {
        SCOPED_TRACE(name);
        const std::string path = folder + "/" + name;
        EXPECT_FALSE(project.provider->subfileForPath(zkc::String(path))->documentModel());
        size_t lines = 0;
        for (const std::string &message : log.messages()) {
            lines += message.find(path) != std::string::npos;
            if (message.find(path) != std::string::npos) {
                EXPECT_NE(message.find("is not a regular file but " + kind), std::string::npos) << message;
            }
        }
        EXPECT_EQ(lines, 1u);
    }
}

TEST(SubfileScopes, EditsOfAnIncludedDocumentReachTheIncludingOne)
{
    Project project({{"main.tex", "\\documentclass{article}\\begin{document}\\input{chapter}\\end{document}"},
                     {"chapter.tex", "\\section{One}\\label{one}"},
                     {"shared.tex", ""}});
    auto main = project.open("main.tex");
    auto chapter = project.open("chapter.tex");
    EXPECT_FALSE(main->parseResults()->scopeTraits()->hasTrait(qd::EQDScopeTraitUsesBiber));
    // Only the latest results are held: a tree that is gone observes nothing.
    std::weak_ptr<qd::ParseResults> seen = main->parseResults();

    struct Step {
        const char *chapterText;
        qd::EQDScopeTrait trait;
        const char *label;
    } steps[] = {
        {"\\usepackage{biblatex}\\section{One}\\label{one}", qd::EQDScopeTraitUsesBiber, "one"},
        {"\\usepackage{minted}\\section{Two}\\label{two}", qd::EQDScopeTraitRequiresShellEscape, "two"},
        {"\\directlua{}\\label{three}", qd::EQDScopeTraitRequiresLuaTeX, "three"},
    };
    for (const auto &step : steps) {
        edit(chapter, step.chapterText);
        auto after = main->parseResults();
        ASSERT_NE(after, seen.lock()) << step.chapterText;
        EXPECT_TRUE(after->scopeTraits()->hasTrait(step.trait)) << step.chapterText;
        V titles = markerTitles(after);
        EXPECT_NE(std::find(titles.begin(), titles.end(), step.label), titles.end())
            << step.chapterText << ::testing::PrintToString(titles);
        seen = after;
    }
    // The shell-escape package's earlier requirement is gone with it.
    EXPECT_FALSE(main->parseResults()->scopeTraits()->hasTrait(qd::EQDScopeTraitRequiresShellEscape));

    // An edit that changes nothing the includer sees does not reparse it.
    edit(chapter, "\\directlua{}\\label{three}");
    EXPECT_EQ(main->parseResults(), seen.lock());

    // With the change hook replaced, the document model's own reaction runs.
    int calls = 0;
    qd::setSubfileScopeChangeHandler(
        [&](const std::shared_ptr<qd::DocumentModel> &model, const std::shared_ptr<qd::ParserSubfileScope> &scope) {
            ++calls;
            EXPECT_EQ(model, main);
            EXPECT_EQ(scope->subfile()->documentModel(), chapter);
        });
    edit(chapter, "\\label{four}");
    qd::setSubfileScopeChangeHandler(nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(main->parseResults(), seen.lock());
}

} // namespace
