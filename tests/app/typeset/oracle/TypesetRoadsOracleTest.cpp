// What a typeset the user starts makes, on each road the project's settings
// choose, driven through an open project's workspace controller: roots
// typeset through their LaTeX translation (Markdown, plain text), a run that
// writes no PDF, the SyncTeX data beside the PDF, the installed TeX trees and
// the settings' folders of the built-in engine, the index style a document
// names. TeX Live's programs (pdftotext, synctex, makeindex) are the oracles.
#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/typeset/TypesetChoices.h"
#include "app/core/Utilities.h"
#include "app/typeset/TypesetController.h"
#include "app/typeset/Typesetter.h"
#include "app/typeset/LocalTypesetJob.h"
#include "app/typeset/MarqelTeXOperations.h"
#include "app/typeset/MarqelTeXTypesetJob.h"
#include "app/typeset/TypesetJob.h"
#include "app/typeset/TypesetLog.h"
#include "app/typeset/TypesetOperation.h"
#include "app/typeset/TypesetResult.h"
#include "app/core/Settings.h"
#include "app/viewer/SyncController.h"
#include "app/viewer/SyncDatabase.h"
#include "app/viewer/platform/SyncTexScanner.h"
#include "app/workspace/TypesetParams.h"
#include "engine/files/ReadWriteFileSystemProxy.h"
#include "engine/tex/driver/ZKTex.h"
#include "support/MissingOracle.h"
#include "support/TestTimeLimit.h"
#include "tests/app/typeset/oracle/TexliveOracleSupport.h"
#include "tests/app/workspace/ProjectTestSupport.h"
#include "core/text/Regex.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>

namespace qd {
namespace {

using namespace qd::testing;
namespace fs = std::filesystem;

class RoadDisplay : public WorkspaceControllerDisplay {
public:
    void didCompleteTypesetJob(const std::shared_ptr<TypesetJob> &job) override { completed.push_back(job); }
    void displayTypesetLog(const std::shared_ptr<TypesetLog> &log, const zkc::String &) override
    {
        if (log) {
            logs.push_back(log);
        }
    }
    void showTypesetOutput(const zkc::String &path) override
    {
        outputs.push_back(path.stdString());
        if (outputSeen) {
            outputSeen(path.stdString());
        }
    }
    void setDisplayedTypesettingState(WorkspaceDisplayTypesetState, std::function<void()> completion) override
    {
        if (completion) {
            completion();
        }
    }
    // With a preview shown: the live preview's pane, its first page in view.
    int64_t displayPaneLayout() override { return previewShown ? 1 : 0; }
    std::vector<zkc::Range> viewerVisiblePageRanges() override
    {
        return previewShown ? std::vector<zkc::Range>{zkc::Range{0, 1}} : std::vector<zkc::Range>{};
    }
    std::vector<std::shared_ptr<TypesetJob>> completed;
    std::vector<std::shared_ptr<TypesetLog>> logs;
    std::vector<std::string> outputs;
    // Told of each output the window is handed, while the file is as handed.
    std::function<void(const std::string &)> outputSeen;
    bool previewShown = false;
};

std::string readWhole(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The words of a text, one space between them.
std::string spaced(const std::string &text)
{
    std::istringstream in(text);
    std::string word, joined;
    while (in >> word) {
        joined += (joined.empty() ? "" : " ") + word;
    }
    return joined;
}

// Replaces the whole text of the document in its editor's model.
void setText(const std::shared_ptr<DocumentModel> &model, const std::string &text)
{
    model->replaceCharactersInRange(zkc::Range(0, (long long)model->text().length()), zkc::String(text.c_str()));
}

void append(const std::shared_ptr<DocumentModel> &model, const std::string &text)
{
    model->replaceCharactersInRange(zkc::Range((long long)model->text().length(), 0), zkc::String(text.c_str()));
}

// A one-page PDF of a rectangle of the size (points) filled with the
// colour (r g b, each 0 to 1), written whole to the path at once.
void writeRectanglePdf(const std::string &path, int width, int height, const std::string &colour)
{
    std::string content = colour + " rg 0 0 " + std::to_string(width) + " " + std::to_string(height) + " re f\n";
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " + std::to_string(height) +
            "] /Contents 4 0 R /Resources << >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << pdf;
    }
    fs::rename(temporary, path);
}

// The red and the blue pixels of a PDF's first page as pdftoppm draws it
// at 24 pixels an inch, and the width in pixels of the blue ones' span
// (all -1 when it draws nothing).
struct DrawnPixels {
    long red = -1, blue = -1, blueWidth = -1;
};
DrawnPixels drawnPixels(const std::string &pdf, const std::string &stem)
{
    fs::remove(stem + ".ppm");
    auto [out, status] = runCommand("pdftoppm -r 24 -f 1 -l 1 -singlefile '" + pdf + "' '" + stem + "' 2>&1");
    std::ifstream in(stem + ".ppm", std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    if (status != 0 || !(in >> magic >> width >> height >> maximum) || magic != "P6" || maximum != 255) {
        return {};
    }
    in.get();
    std::vector<unsigned char> pixels(size_t(width) * size_t(height) * 3);
    in.read(reinterpret_cast<char *>(pixels.data()), std::streamsize(pixels.size()));
    DrawnPixels drawn{0, 0, 0};
    long left = width, right = -1;
    for (size_t i = 0; i + 2 < pixels.size(); i += 3) {
        int r = pixels[i], g = pixels[i + 1], b = pixels[i + 2];
        drawn.red += r > 150 && g < 90 && b < 90;
        if (b > 150 && r < 90 && g < 90) {
            ++drawn.blue;
            long x = long((i / 3) % size_t(width));
            left = std::min(left, x);
            right = std::max(right, x);
        }
    }
    drawn.blueWidth = right >= left ? right - left + 1 : 0;
    return drawn;
}

// The top of the first word of the first page that is the given word, in
// points from the page's top, as pdftotext -bbox reads it; -1 when there is
// none.
double wordTop(const std::string &pdf, const std::string &word)
{
    auto [out, status] = runCommand("pdftotext -q -bbox -f 1 -l 1 '" + pdf + "' - 2>/dev/null");
    if (status != 0) {
        return -1;
    }
    size_t end = out.find(">" + word + "</word>");
    size_t start = end == std::string::npos ? std::string::npos : out.rfind("<word ", end);
    size_t top = start == std::string::npos ? std::string::npos : out.find("yMin=\"", start);
    if (top == std::string::npos || top > end) {
        return -1;
    }
    return std::atof(out.c_str() + top + 6);
}

std::string engineName(int64_t engine)
{
    switch (engine) {
    case 2: return "pdflatex";
    case 3: return "latex and dvipdfm";
    case 4: return "xelatex";
    case 5: return "latex, dvips and ps2pdf";
    case 6: return "platex and dvipdfmx";
    case 7: return "lualatex";
    default: return "built-in";
    }
}

// The programs an installed road runs.
std::vector<std::string> enginePrograms(int64_t engine)
{
    switch (engine) {
    case 3: return {"latex", "dvipdfm"};
    case 5: return {"latex", "dvips", "ps2pdf"};
    case 6: return {"platex", "dvipdfmx"};
    default: return {engineName(engine)};
    }
}

class TypesetRoads : public ProjectFixture {
protected:
    void SetUp() override
    {
        limit = std::make_unique<zktest::TestTimeLimit>(300);
        ProjectFixture::SetUp();
        TypesetController::setEngineResources(BuiltInEngineResources());
    }
    void TearDown() override
    {
        ProjectFixture::TearDown();
        limit.reset();
    }
    // refs.bib with one book of the title.
    void writeBibliography(const char *title)
    {
        write("refs.bib", std::string("@book{key,\n  author = {Ann Author},\n  title = {") + title +
                              "},\n  publisher = {P},\n  year = {2001}\n}\n");
    }
    // main.tex citing that book through BibTeX, and refs.bib.
    void writeCitingProject(const char *title)
    {
        write("main.tex", "\\documentclass{article}\n\\begin{document}\nSee \\cite{key}.\n"
                          "\\bibliographystyle{plain}\n\\bibliography{refs}\n\\end{document}\n");
        writeBibliography(title);
    }
    static bool haveEngineFiles()
    {
        return fs::exists(ZK_BINARY_DIR "/formats/latex.dgst") && fs::exists(ZK_BINARY_DIR "/pack/packinindex.db");
    }
    // Skips (or fails under ZK_REQUIRE_ORACLES) when the road's tools are missing.
    static bool roadMissing(int64_t engine)
    {
        if (engine == 1 || engine == 8) {
            return !haveEngineFiles();
        }
        for (const auto &program : enginePrograms(engine)) {
            if (!haveProgram(program)) {
                return true;
            }
        }
        return false;
    }

    // The project of the root file, opened, typesetting with the engine
    // (1 built-in, 2 pdfLaTeX, ...) as the user starts it; the autosensed
    // configuration when `sense` is set, the engine then coming from the
    // behaviour (0: the installed tools; 2: the built-in engine).
    template <typename T = FileWorkspaceController>
    std::shared_ptr<T> openProject(const std::string &rootFile, int64_t engine, bool hidden, bool sense = false,
                                   int64_t behaviour = 0)
    {
        auto controller = open<T>(rootFile);
        EXPECT_TRUE(pumpUntil([&] { return loaded; }, 60));
        EXPECT_TRUE(pumpUntil([&] { return quiet(controller); }, 60));
        display = std::make_shared<RoadDisplay>();
        controller->setWorkspaceDisplay(display);
        auto settings = controller->projectWorkspace()->typesetSettings();
        settings->setAutosenseRequirementsOn(sense);
        settings->params()->setBehaviour(behaviour);
        if (!sense) {
            settings->params()->setTypesetEngine(engine);
            settings->params()->setFormat(1);
        }
        settings->params()->setHiddenDirectory(hidden);
        controller->updateTypesetConfiguration();
        pump();
        typesetter = std::dynamic_pointer_cast<TypesetController>(controller->typesetController());
        EXPECT_TRUE(typesetter);
        waitUntilIdle();
        display->completed.clear();
        display->outputs.clear();
        display->logs.clear();
        return controller;
    }
    void paragraphEditsOn(int64_t engine);
    // The engine's passes and the bibliography runs among a job's operations.
    static std::pair<int, int> passesAndBibliographies(const std::shared_ptr<TypesetJob> &job)
    {
        int passes = 0, bibliographies = 0;
        for (const auto &operation : std::dynamic_pointer_cast<LocalTypesetJob>(job)->operations()) {
            // The built-in BibTeX and makeindex keep the kind of a pass.
            bool builtIn = std::dynamic_pointer_cast<MarqelTeXBaseOperation>(operation) != nullptr;
            passes += std::dynamic_pointer_cast<MarqelTeXTypesetOperation>(operation) != nullptr ||
                      (!builtIn && operation->operationKind() == kTypesetOperation);
            bibliographies += std::dynamic_pointer_cast<MarqelTeXBibliographyOperation>(operation) != nullptr ||
                              operation->operationKind() == kBibliographyOperation;
        }
        return {passes, bibliographies};
    }
    void waitUntilIdle()
    {
        auto idle = std::make_shared<std::atomic<bool>>(false);
        typesetter->callWhenIdle([idle] { *idle = true; });
        EXPECT_TRUE(pumpUntil([&] { return idle->load(); }, 120));
        pump();
    }
    // A typeset the user starts, to its end: the job the window heard end.
    std::shared_ptr<TypesetJob> typeset()
    {
        size_t before = display->completed.size();
        std::shared_ptr<TypesetJob> started;
        zkc::String refusal("not answered");
        typesetter->typeset([&](std::shared_ptr<TypesetJob> job, zkc::String reason) {
            started = job;
            refusal = reason;
        });
        EXPECT_TRUE(pumpUntil([&] { return display->completed.size() > before; }, 180))
            << "the typeset did not end: " << refusal.stdString();
        EXPECT_TRUE(started) << refusal.stdString();
        waitUntilIdle();
        return display->completed.size() > before ? display->completed.back() : nullptr;
    }
    static std::string issuesOf(const std::shared_ptr<TypesetLog> &log)
    {
        std::string text;
        for (const auto &issue : log ? log->allIssues() : TypesetIssueList()) {
            text += issue->message().stdString() + "\n";
        }
        return text;
    }
    // What the typeset manager said of its steps (why a run started, or
    // that none was needed), a line each: the log's blocks that no tool wrote.
    static std::string stepsOf(const std::shared_ptr<TypesetLog> &log)
    {
        std::string text;
        for (const auto &entry : log ? log->entries() : std::vector<TypesetLogEntry>()) {
            text += entry.title.stdString() + ": " + entry.text().stdString().substr(0, 200) + "\n";
        }
        return text;
    }

    std::unique_ptr<zktest::TestTimeLimit> limit;
    std::shared_ptr<RoadDisplay> display;
    std::shared_ptr<TypesetController> typesetter;
};

// A Markdown and a plain-text root typeset with the application's fixed
// configuration whatever engine the project's settings name (the
// autosensed one, the built-in engine in both its modes, pdfLaTeX):
// XeLaTeX where a distribution may run, else the built-in engine in Unicode
// mode. The PDF beside the source holds the source's words.
// The installed tools read the translation written beside the source; the
// log says how long the typeset took.
TEST_F(TypesetRoads, TranslatedRootsTypeset)
{
    struct Case {
        const char *file;
        const char *text;
        int64_t engine; // 0: the autosensed configuration
    };
    const char *markdown = "# Marsupials\n\nQuokka wombat *platypus* numbat.\n";
    const char *text = "Quokka wombat platypus numbat & 100% {braces}.\n";
    // clang-format off
    const Case cases[] = {
        {"notes.md", markdown, 0},  {"notes.md", markdown, 1}, {"notes.md", markdown, 8},
        {"notes.md", markdown, 2},  {"notes.txt", text, 0},    {"notes.txt", text, 1},
        {"notes.txt", text, 2},
    };
    // clang-format on
    const int64_t fixed = Typesetter::shared()->supportsExternalTools() && !isSandboxed() ? 4 : 8;
    if (roadMissing(fixed)) {
        ZK_MISSING_ORACLE() << engineName(fixed) << " is needed";
    }
    if (!haveProgram("pdftotext")) {
        ZK_MISSING_ORACLE() << "pdftotext is needed";
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " with engine " + std::to_string(c.engine));
        fs::remove_all(root);
        fs::create_directories(root);
        write(c.file, c.text);
        auto controller = openProject(c.file, c.engine, false, c.engine == 0);
        auto params = controller->currentTypesetConfig()->params();
        int64_t engine = params->typesetEngine();
        ASSERT_EQ(engine, fixed) << "the fixed configuration was not taken";
        EXPECT_EQ(params->format(), 1);
        auto began = std::chrono::steady_clock::now();
        auto job = typeset();
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        ASSERT_TRUE(job);
        std::string pdf = file("notes.pdf");
        EXPECT_EQ(job->status(), kCompleted) << issuesOf(job->result()->log());
        ASSERT_FALSE(display->outputs.empty()) << issuesOf(display->logs.empty() ? nullptr : display->logs.back());
        EXPECT_EQ(display->outputs.back(), pdf);
        std::string words = spaced(pdfText(pdf));
        for (const char *word : {"Quokka", "wombat", "platypus", "numbat"}) {
            EXPECT_NE(words.find(word), std::string::npos) << word << " not in: " << words;
        }
        if (!isBuiltInEngine(engine)) {
            EXPECT_TRUE(fs::exists(file("notes.tex")));
        }
        double duration = job->result()->log()->duration();
        EXPECT_GT(duration, 0.0);
        EXPECT_LE(duration, wall);
        closeAndWait(controller);
    }
}

// A translated root whose project names a format other than LaTeX (plain
// TeX) is typeset from its LaTeX translation all the same: the project's
// format, like its engine, is not the fixed configuration's.
TEST_F(TypesetRoads, ATranslatedRootKeepsTheLatexFormatWhateverTheProjectSays)
{
    const int64_t fixed = Typesetter::shared()->supportsExternalTools() && !isSandboxed() ? 4 : 8;
    if (roadMissing(fixed) || !haveProgram("pdftotext")) {
        ZK_MISSING_ORACLE() << engineName(fixed) << " and pdftotext are needed";
    }
    fs::remove_all(root);
    fs::create_directories(root);
    write("notes.md", "# Marsupials\n\nQuokka wombat.\n");
    auto controller = openProject("notes.md", 2, false);
    auto settings = controller->projectWorkspace()->typesetSettings();
    settings->params()->setFormat(2);
    controller->updateTypesetConfiguration();
    pump();
    EXPECT_EQ(controller->currentTypesetConfig()->params()->format(), 1);
    EXPECT_EQ(settings->params()->format(), 2) << "the fixed configuration was pulled across";
    auto job = typeset();
    ASSERT_TRUE(job);
    EXPECT_EQ(job->status(), kCompleted) << issuesOf(job->result()->log());
    EXPECT_NE(spaced(pdfText(file("notes.pdf"))).find("Quokka wombat"), std::string::npos);
    closeAndWait(controller);
}

// A bibliography file changed by another program is typeset again: between
// two typesets of one session, and before the first typeset after the
// project is opened again (the hashes saved with the project no longer
// match the file). pdftotext reads the title from the PDF each time.
TEST_F(TypesetRoads, ABibliographyChangedOnDiskIsTypesetAgain)
{
    if (roadMissing(2) || !haveProgram("bibtex") || !haveProgram("pdftotext")) {
        ZK_MISSING_ORACLE() << "pdflatex, bibtex and pdftotext are needed";
    }
    writeCitingProject("Wombatology");
    auto controller = openProject("main.tex", 0, false, true);
    ASSERT_EQ(controller->currentTypesetConfig()->params()->typesetEngine(), 2);
    ASSERT_TRUE(typeset());
    EXPECT_NE(spaced(pdfText(file("main.pdf"))).find("Wombatology"), std::string::npos);

    writeBibliography("Quokkalogy");
    ASSERT_TRUE(typeset());
    std::string words = spaced(pdfText(file("main.pdf")));
    EXPECT_NE(words.find("Quokkalogy"), std::string::npos) << words;
    closeAndWait(controller);

    writeBibliography("Numbatics");
    controller = openProject("main.tex", 0, false, true);
    ASSERT_TRUE(typeset());
    words = spaced(pdfText(file("main.pdf")));
    EXPECT_NE(words.find("Numbatics"), std::string::npos) << words;
    closeAndWait(controller);
}

// A pdfLaTeX run that writes no PDF (an \input of a missing file) is a
// failure: the window hears of no new PDF, the log names the reason, the
// PDF of the last good run stays as it was and is still to be renewed; with
// intermediate files beside the sources and hidden.
TEST_F(TypesetRoads, APdflatexRunThatWritesNoPdfFails)
{
    if (roadMissing(2)) {
        ZK_MISSING_ORACLE() << "pdflatex is needed";
    }
    for (bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "hidden intermediate files" : "intermediate files beside the sources");
        fs::remove_all(root);
        fs::create_directories(root);
        write("main.tex", "\\documentclass{article}\n\\begin{document}\nA good page.\n\\end{document}\n");
        auto controller = openProject("main.tex", 2, hidden);
        auto good = typeset();
        ASSERT_TRUE(good);
        ASSERT_FALSE(display->outputs.empty());
        std::string before = readWhole(file("main.pdf"));
        ASSERT_FALSE(before.empty());

        auto model = controller->rootDocumentModel();
        setText(model, "\\documentclass{article}\n\\begin{document}\n\\input{no-such-file}\nMore.\n"
                       "\\end{document}\n");
        display->outputs.clear();
        auto failed = typeset();
        ASSERT_TRUE(failed);
        EXPECT_TRUE(display->outputs.empty()) << "a PDF was shown: " << display->outputs.front();
        ASSERT_FALSE(display->logs.empty());
        std::string issues = issuesOf(display->logs.back());
        EXPECT_NE(issues.find("no-such-file"), std::string::npos) << issues;
        EXPECT_NE(issues.find("made no PDF"), std::string::npos) << issues;
        EXPECT_EQ(readWhole(file("main.pdf")), before);
        closeAndWait(controller);
    }
}

// Remove Intermediate Files in a project just opened: what pdfLaTeX and
// BibTeX left beside the root in an earlier session is removed and named,
// once; the PDF, its SyncTeX data and the sources stay; the next typeset
// makes the bibliography again from the .bib as it is now.
TEST_F(TypesetRoads, RemovingIntermediateFilesTakesAnEarlierSessionsAndKeepsThePdfAndTheSources)
{
    if (roadMissing(2) || !haveProgram("bibtex") || !haveProgram("pdftotext")) {
        ZK_MISSING_ORACLE() << "pdflatex, bibtex and pdftotext are needed";
    }
    writeCitingProject("Wombatology");
    auto controller = openProject("main.tex", 0, false, true);
    ASSERT_EQ(controller->currentTypesetConfig()->params()->typesetEngine(), 2);
    ASSERT_TRUE(typeset());
    ASSERT_NE(spaced(pdfText(file("main.pdf"))).find("Wombatology"), std::string::npos);
    closeAndWait(controller);
    // What the earlier session left: the tools' files beside the root, or
    // the hidden folder that holds them.
    std::vector<std::string> left;
    for (const std::string &name : std::vector<std::string>{"main.aux", "main.log", "main.bbl", "main.blg",
                                                            hiddenTemporaryFolderName().stdString()}) {
        if (fs::exists(file(name))) {
            left.push_back(name);
        }
    }
    ASSERT_FALSE(left.empty()) << "the earlier session left nothing to remove";
    const bool synctex = fs::exists(file("main.synctex.gz"));

    controller = openProject("main.tex", 0, false, true);
    std::set<std::string> named;
    for (const auto &path : typesetter->removeIntermediateFiles()) {
        named.insert(path.lastPathComponent().stdString());
    }
    for (const auto &name : left) {
        EXPECT_TRUE(named.count(name)) << name << " is not reported as removed";
        EXPECT_FALSE(fs::exists(file(name))) << name << " is still there";
    }
    for (const char *kept : {"main.tex", "refs.bib", "main.pdf"}) {
        EXPECT_TRUE(fs::exists(file(kept))) << kept;
        EXPECT_FALSE(named.count(kept)) << kept;
    }
    EXPECT_EQ(fs::exists(file("main.synctex.gz")), synctex);
    EXPECT_TRUE(typesetter->removeIntermediateFiles().empty()) << "a second removal found more";

    writeBibliography("Quokkalogy");
    ASSERT_TRUE(typeset());
    std::string words = spaced(pdfText(file("main.pdf")));
    EXPECT_NE(words.find("Quokkalogy"), std::string::npos) << words;
    closeAndWait(controller);
}

// Remove Intermediate Files forgets the files' hashes kept with the
// project: the typeset after it, with no source changed, runs pdfLaTeX and
// BibTeX again (as the hashes of the removed files no longer match the
// disk either), so that the .aux and the .bbl are back and the citation
// still resolves. (Before the removal, a typeset with nothing changed runs
// nothing, as a project with Auto-Sense on does.)
TEST_F(TypesetRoads, RemovingIntermediateFilesMakesTheNextTypesetRunAgain)
{
    if (roadMissing(2) || !haveProgram("bibtex") || !haveProgram("pdftotext")) {
        ZK_MISSING_ORACLE() << "pdflatex, bibtex and pdftotext are needed";
    }
    writeCitingProject("Wombatology");
    auto controller = openProject("main.tex", 0, false, true);
    ASSERT_EQ(controller->currentTypesetConfig()->params()->typesetEngine(), 2);
    auto kinds = [](const std::shared_ptr<TypesetJob> &job) {
        std::string runs;
        auto local = std::dynamic_pointer_cast<LocalTypesetJob>(job);
        if (!local) {
            return std::string("no job");
        }
        for (const auto &operation : local->finishedOperations()) {
            runs += operation->operationKind() == kBibliographyOperation ? "B" : "T";
        }
        return runs;
    };
    // Beside the sources, or in the hidden folder when the project hides them.
    auto made = [&](const std::string &name) {
        return fs::exists(file(name)) || fs::exists(file(hiddenTemporaryFolderName().stdString() + "/" + name));
    };
    auto first = typeset();
    ASSERT_TRUE(first);
    ASSERT_NE(kinds(first).find('B'), std::string::npos) << kinds(first);
    ASSERT_TRUE(made("main.bbl"));
    auto idle = typeset();
    ASSERT_TRUE(idle);
    ASSERT_EQ(kinds(idle), "") << "a typeset with nothing changed ran; the first's issues: "
                               << issuesOf(first->result()->log());

    std::set<std::string> removed;
    for (const auto &path : typesetter->removeIntermediateFiles()) {
        removed.insert(path.lastPathComponent().stdString());
    }
    ASSERT_FALSE(removed.empty());
    ASSERT_FALSE(made("main.aux") || made("main.bbl"));
    // The hashes kept with the project are gone with the files.
    EXPECT_TRUE(controller->projectWorkspace()->fileHashes().empty());
    auto again = typeset();
    ASSERT_TRUE(again);
    std::string runs = kinds(again);
    EXPECT_EQ(runs.substr(0, 1), "T") << runs;
    EXPECT_NE(runs.find('B'), std::string::npos) << runs;
    EXPECT_TRUE(made("main.aux"));
    EXPECT_TRUE(made("main.bbl"));
    std::string words = spaced(pdfText(file("main.pdf")));
    EXPECT_NE(words.find("See [1]."), std::string::npos) << words;
    EXPECT_NE(words.find("Wombatology"), std::string::npos) << words;
    closeAndWait(controller);
}

// The road on which the built-in engine's kept .aux and the project's
// digests come from different typesets: a built-in typeset, an edit that
// moves a label, a pdfLaTeX typeset (the digests are its files' now), then
// the built-in engine again. Its typeset does not end on the .aux from before
// the edit: the reference names the label's new number, as pdfLaTeX's does.
TEST_F(TypesetRoads, TheBuiltInEngineAfterAnotherEnginesTypesetStartsFromTheSourcesNotItsOldAuxFiles)
{
    if (roadMissing(1) || roadMissing(2) || !haveProgram("pdftotext")) {
        ZK_MISSING_ORACLE() << "the built-in engine's files, pdflatex and pdftotext are needed";
    }
    write("main.tex", "\\documentclass{article}\n\\begin{document}\n\\section{One}\\label{one}\n"
                      "\\section{Two}\\label{two}\nSee section \\ref{two}.\n\\end{document}\n");
    auto controller = openProject("main.tex", 1, false);
    auto params = controller->projectWorkspace()->typesetSettings()->params();
    auto useEngine = [&](int64_t engine) {
        params->setTypesetEngine(engine);
        controller->updateTypesetConfiguration();
        pump();
        waitUntilIdle();
        ASSERT_EQ(controller->currentTypesetConfig()->params()->typesetEngine(), engine);
    };
    auto reference = [&] {
        const std::string words = spaced(pdfText(file("main.pdf")));
        const size_t at = words.find("See section ");
        return at == std::string::npos ? "(no reference in \"" + words + "\")" : words.substr(at, 14);
    };
    ASSERT_TRUE(typeset());
    EXPECT_EQ(reference(), "See section 2.");
    // A section before the label's: it becomes 3.
    auto model = controller->rootDocumentModel();
    setText(model, "\\documentclass{article}\n\\begin{document}\n\\section{One}\\label{one}\n"
                   "\\section{Inserted}\n\\section{Two}\\label{two}\nSee section \\ref{two}.\n"
                   "\\end{document}\n");
    useEngine(2);
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_TRUE(typeset());
    ASSERT_EQ(reference(), "See section 3.") << "pdfLaTeX's PDF";
    useEngine(1);
    if (HasFatalFailure()) {
        return;
    }
    auto job = typeset();
    ASSERT_TRUE(job);
    EXPECT_EQ(reference(), "See section 3.") << "the built-in engine read its .aux from before the edit\n"
                                             << stepsOf(job->result()->log());
    closeAndWait(controller);
}

// A pdfLaTeX run the user stops whose program does not heed the stop's
// signals (as a latexmk finishing its pass may not) is heard as ended at
// once, and its program is killed a moment later; the typeset asked for
// right after starts its programs only once that one has exited, so two
// runs never write the same .aux, .log and PDF at once, and it ends with
// its log and its PDF.
TEST_F(TypesetRoads, ATypesetAfterAStoppedOneStartsItsProgramsOnceTheStoppedOnesHaveExited)
{
    if (roadMissing(2) || !haveProgram("pdftotext")) {
        ZK_MISSING_ORACLE() << "pdflatex and pdftotext are needed";
    }
    // The distribution's pdflatex, but that a run of the project's root
    // ignores the stop's signals and waits for the gate file before it runs
    // pdflatex; each such run notes its start, and any run it finds still
    // going as it starts, in the journal.
    const fs::path tools = fs::path(std::string(scratch / "tools"));
    const fs::path gate = fs::path(std::string(scratch / "gate"));
    const fs::path journal = fs::path(std::string(scratch / "journal"));
    fs::create_directories(tools / "bin");
    std::string real = runCommand("command -v pdflatex").first;
    while (!real.empty() && (real.back() == '\n' || real.back() == ' ')) {
        real.pop_back();
    }
    ASSERT_FALSE(real.empty());
    fs::path realFolder = fs::path(real).parent_path();
    for (const auto &entry : fs::directory_iterator(realFolder)) {
        std::string name = entry.path().filename().string();
        if (name != "pdflatex" && !fs::exists(tools / "bin" / name)) {
            fs::create_symlink(entry.path(), tools / "bin" / name);
        }
    }
    {
        std::ofstream script(tools / "bin" / "pdflatex");
        script << "#!/bin/sh\n"
                  "case \"$*\" in *main*) ;; *) exec '"
               << real
               << "' \"$@\" ;; esac\n"
                  "trap '' INT TERM\n"
                  "for p in $(sed -n 's/^start //p' '"
               << journal.string()
               << "' 2>/dev/null); do\n"
                  "  kill -0 $p 2>/dev/null && echo \"beside $p\" >> '"
               << journal.string()
               << "'\n"
                  "done\n"
                  "echo \"start $$\" >> '"
               << journal.string()
               << "'\n"
                  "while [ ! -e '"
               << gate.string()
               << "' ]; do sleep 0.02; done\n"
                  "'"
               << real
               << "' \"$@\"\n"
                  "status=$?\n"
                  "echo \"end $$\" >> '"
               << journal.string()
               << "'\n"
                  "exit $status\n";
    }
    fs::permissions(tools / "bin" / "pdflatex", fs::perms::owner_all);
    TexliveDiscovery discovery;
    discovery.root = zkc::String((tools / "root").string());
    discovery.environment = {{"PATH", (tools / "bin").string()}};
    discovery.defaults = UserDefaults::createWithPath(zkc::String((tools / "userdefaults.json").string()));
    auto manager = TexliveDistributionManager::create(discovery);
    ASSERT_TRUE(manager->activeDistribution());
    ASSERT_EQ(manager->activeDistribution()->basePath().stdString(), (tools / "bin").string());
    setOperationsDistributionManager(manager);
    struct Restore {
        ~Restore() { setOperationsDistributionManager(nullptr); }
    } restore;
    auto starts = [&] {
        std::string text = readWhole(journal.string());
        size_t count = 0;
        for (size_t at = text.find("start"); at != std::string::npos; at = text.find("start", at + 1)) {
            ++count;
        }
        return count;
    };

    write("main.tex", "\\documentclass{article}\n\\begin{document}\nWords of the stopped project.\n\\end{document}\n");
    auto controller = openProject("main.tex", 2, false);
    int64_t before = typesetter->jobStartCount(kUserChannel);
    size_t endsBefore = display->completed.size();
    std::shared_ptr<TypesetJob> first;
    typesetter->typeset([&](std::shared_ptr<TypesetJob> job, zkc::String) { first = job; });
    ASSERT_TRUE(pumpUntil([&] { return first && starts() == 1; }, 60)) << "the first run's pdflatex did not start";
    typesetter->abort();
    ASSERT_TRUE(pumpUntil([&] { return display->completed.size() == endsBefore + 1; }, 30))
        << "the stop was not heard while the program ran";
    EXPECT_EQ(first->status(), kCancelled);

    bool answered = false;
    std::shared_ptr<TypesetJob> second;
    zkc::String refusal("not answered");
    typesetter->typeset([&](std::shared_ptr<TypesetJob> job, zkc::String reason) {
        answered = true;
        second = job;
        refusal = reason;
    });
    // The stopped program is killed, and only then does the next start.
    ASSERT_TRUE(pumpUntil([&] { return starts() == 2; }, 30))
        << "the typeset asked for after the stop started no program:\n"
        << readWhole(journal.string());
    writeProjectFile(gate.string(), "");
    ASSERT_TRUE(pumpUntil([&] { return display->completed.size() == endsBefore + 2; }, 180))
        << "the typeset asked for after the stop never ended";
    ASSERT_TRUE(answered && second) << refusal.stdString();
    EXPECT_EQ(typesetter->jobStartCount(kUserChannel), before + 2);
    EXPECT_EQ(display->completed.back(), second);
    EXPECT_EQ(second->status(), kCompleted);
    // Each run's program ended before the next one started; the stopped
    // one never got past the gate.
    std::istringstream lines(readWhole(journal.string()));
    std::string line;
    std::vector<std::string> kinds;
    while (std::getline(lines, line)) {
        kinds.push_back(line.substr(0, line.find(' ')));
    }
    const std::string said = readWhole(journal.string());
    EXPECT_EQ(said.find("beside"), std::string::npos) << "two pdflatex runs at once:\n" << said;
    ASSERT_GE(kinds.size(), 3u) << said;
    EXPECT_EQ(kinds[0], "start") << said;
    for (size_t k = 1; k < kinds.size(); ++k) {
        EXPECT_EQ(kinds[k], k % 2 ? "start" : "end") << "the stopped run's program went on, or runs overlapped:\n"
                                                     << said;
    }
    EXPECT_EQ(kinds.back(), "end") << said;
    ASSERT_TRUE(second->result() && second->result()->log());
    EXPECT_FALSE(second->result()->log()->entries().empty()) << "the run's log is empty";
    EXPECT_NE(pdfText(file("main.pdf")).find("Words of the stopped project."), std::string::npos);
    waitUntilIdle();
    closeAndWait(controller);
}

// The first match of pattern in text and its groups, as text.
std::vector<std::string> firstMatch(const std::string &text, const char *pattern)
{
    zkc::String held(text);
    std::vector<std::string> groups;
    for (const zkc::Range &range : zkc::regexMatchRanges(held, pattern))
        groups.push_back(held.substringWithRange(range).stdString());
    return groups;
}

// After a pdfLaTeX typeset with hidden intermediate files the SyncTeX data
// lies beside the PDF, where the viewer's scanner finds it: a point of the
// page leads to the line `synctex edit` names, and the PDF and its data
// copied to another destination come along.
TEST_F(TypesetRoads, SynctexLiesBesideThePdfOfTheInstalledTools)
{
    if (roadMissing(2) || !haveProgram("synctex")) {
        ZK_MISSING_ORACLE() << "pdflatex and synctex are needed";
    }
    write("main.tex", "\\documentclass{article}\n\\begin{document}\nFirst paragraph of words.\n\n"
                      "Second paragraph, on line six.\n\n\\newpage\nThird paragraph on page two.\n"
                      "\\end{document}\n");
    auto controller = openProject("main.tex", 2, true);
    auto job = typeset();
    ASSERT_TRUE(job);
    std::string pdf = file("main.pdf");
    ASSERT_TRUE(fs::exists(pdf));
    ASSERT_TRUE(fs::exists(file("main.synctex.gz"))) << "no SyncTeX data beside the PDF";
    auto scanner = platform::SyncTexScanner::open(pdf, std::string());
    ASSERT_TRUE(scanner);
    for (int line : {5, 8}) {
        SCOPED_TRACE(line);
        auto [view, viewStatus] = runCommand("cd '" + root + "' && synctex view -i " + std::to_string(line) +
                                             ":1:main.tex -o main.pdf 2>/dev/null");
        std::vector<std::string> found = firstMatch(view, "Page:(\\d+)\\s+x:([0-9.]+)\\s+y:([0-9.]+)");
        ASSERT_FALSE(found.empty()) << view;
        int page = std::stoi(found[1]);
        double x = std::stod(found[2]), y = std::stod(found[3]);
        auto [edit, editStatus] = runCommand("cd '" + root + "' && synctex edit -o " + std::to_string(page) + ":" +
                                             std::to_string(x) + ":" + std::to_string(y) + ":main.pdf 2>/dev/null");
        std::vector<std::string> named = firstMatch(edit, "Line:(\\d+)");
        ASSERT_FALSE(named.empty()) << edit;
        auto hits = scanner->edit(page, x, y);
        ASSERT_FALSE(hits.empty());
        EXPECT_EQ(hits.front().line, std::stoi(named[1]));
    }

    // A copy written elsewhere gets the data beside it too.
    std::string copy = std::string(scratch / "elsewhere") + "/copy.pdf";
    fs::create_directories(fs::path(copy).parent_path());
    auto item = localItem(copy);
    std::optional<bool> answered;
    auto model = controller->rootDocumentModel();
    append(model, "% touched\n");
    typesetter->writePDFToItem(item, [&](std::shared_ptr<zkc::BaseError<>> error) { answered = !error; });
    ASSERT_TRUE(pumpUntil([&] { return answered.has_value(); }, 180));
    waitUntilIdle();
    EXPECT_TRUE(*answered);
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_TRUE(fs::exists(std::string(scratch / "elsewhere") + "/copy.synctex.gz"));
    closeAndWait(controller);
}

// The project's controller as the typeset controller's delegate, hearing
// the files a run reported missing before it offers them for linking.
class LinkOfferController : public FileWorkspaceController {
public:
    void requestLinkingForMissingTypesetPaths(const std::set<zkc::String> &paths) override
    {
        {
            std::lock_guard<std::mutex> lock(_offersMutex);
            _offers.push_back(paths);
        }
        FileWorkspaceController::requestLinkingForMissingTypesetPaths(paths);
    }
    std::vector<std::set<zkc::String>> offers()
    {
        std::lock_guard<std::mutex> lock(_offersMutex);
        return _offers;
    }

private:
    std::mutex _offersMutex;
    std::vector<std::set<zkc::String>> _offers;
};

// A file a run of the built-in engine did not find (an \input of a file
// that is not there) reaches the project's linking offer, which links
// nothing while the file is nowhere. Once the file is beside the root, the
// offer of the same names links it into the project (a name still missing
// is passed over), and the next typeset reads it (pdftotext).
TEST_F(TypesetRoads, FilesABuiltInRunMissedReachTheLinkingOffer)
{
    if (roadMissing(1)) {
        ZK_MISSING_ORACLE() << "the build's LaTeX format and its pack of TeX inputs are needed";
    }
    write("main.tex",
          "\\documentclass{article}\n\\begin{document}\nQuokka \\input{chapter} numbat.\n\\end{document}\n");
    auto controller = openProject<LinkOfferController>("main.tex", 1, false);
    ASSERT_TRUE(controller);
    typeset();
    ASSERT_TRUE(pumpUntil([&] { return !controller->offers().empty(); }, 60)) << "no missing file was offered";
    pump();
    std::set<zkc::String> offered;
    for (const auto &offer : controller->offers()) {
        offered.insert(offer.begin(), offer.end());
    }
    auto named = std::find_if(offered.begin(), offered.end(), [](const zkc::String &path) {
        return path.lastPathComponent() == zkc::String("chapter.tex") ||
               path.lastPathComponent() == zkc::String("chapter");
    });
    ASSERT_NE(named, offered.end()) << "chapter.tex is not among the offered names";
    EXPECT_TRUE(controller->typesetPathSubfiles().empty()) << "a file that is nowhere was linked";

    write("chapter.tex", "Wombat chapter words.\n");
    // The project learns of the new file from its folder's watcher, as it
    // would of one the user made; the links are asked for once it has.
    auto folder = controller->rootFolderItem();
    ASSERT_TRUE(folder);
    auto fileSystem = FileSystemManager::shared()->fileSystemForIdentifier(folder->fileSystem);
    ASSERT_TRUE(fileSystem);
    ASSERT_TRUE(pumpUntil(
        [&] {
            auto [listing, error] = fileSystem->cachedFolderForPath(folder->path);
            if (error || !listing)
                return false;
            for (const auto &item : listing->files())
                if (item && item->path.lastPathComponent() == zkc::String("chapter.tex"))
                    return true;
            return false;
        },
        60))
        << "the project's folder never listed chapter.tex";
    std::set<zkc::String> again = {*named, zkc::String("nowhere-at-all.tex")};
    controller->requestLinkingForMissingTypesetPaths(again);
    ASSERT_TRUE(pumpUntil([&] { return controller->typesetPathSubfiles().size() == 1; }, 60));
    ASSERT_TRUE(pumpUntil(
        [&] {
            auto paths = documentPaths(controller);
            return std::find(paths.begin(), paths.end(), "chapter.tex") != paths.end();
        },
        60))
        << "the linked file did not join the project";
    pump();
    EXPECT_EQ(controller->typesetPathSubfiles().size(), 1u);

    auto job = typeset();
    ASSERT_TRUE(job);
    EXPECT_EQ(job->status(), kCompleted) << issuesOf(job->result()->log());
    std::string words = spaced(pdfText(file("main.pdf")));
    EXPECT_NE(words.find("Quokka Wombat chapter words. numbat"), std::string::npos) << words;
    closeAndWait(controller);
}

// The built-in engine reads a package that only the user's TeX tree
// (TEXMFHOME) holds, and a BibTeX database from the folder the settings
// name, that folder changed between two typesets of the open project.
TEST_F(TypesetRoads, TheBuiltInEngineReadsTheUsersTreeAndTheSettingsFolders)
{
    if (roadMissing(1) || !haveProgram("pdftotext")) {
        ZK_MISSING_ORACLE() << "the built-in engine's files and pdftotext are needed";
    }
    std::string tree = std::string(scratch / "texmf-home");
    writeProjectFile(tree + "/tex/latex/zkhome/zkhomepkg.sty",
                     "\\ProvidesPackage{zkhomepkg}\n\\newcommand\\zkhomeword{Echidna}\n");
    for (const char *folder : {"alpha", "beta"}) {
        std::string title = std::string(folder) == "alpha" ? "Alphatreatise" : "Betatreatise";
        writeProjectFile(std::string(scratch / folder) + "/zkshelf.bib",
                         "@book{knuth, author={Donald Knuth}, title={" + title +
                             "}, publisher={Addison-Wesley}, year={1984}}\n");
    }
    const char *previousHome = std::getenv("TEXMFHOME");
    std::string keptHome = previousHome ? previousHome : "";
    ::setenv("TEXMFHOME", tree.c_str(), 1);
    zkc::String previousBib = Settings::shared().bibinputsPath();
    Settings::shared().setBibinputsPath(zkc::String(std::string(scratch / "alpha")));

    write("main.tex", "\\documentclass{article}\n\\usepackage{zkhomepkg}\n\\begin{document}\n"
                      "The \\zkhomeword{} cites \\cite{knuth}.\n\\bibliographystyle{plain}\n"
                      "\\bibliography{zkshelf}\n\\end{document}\n");
    auto controller = openProject("main.tex", 1, false);
    auto first = typeset();
    ASSERT_TRUE(first);
    std::string text = spaced(pdfText(file("main.pdf")));
    EXPECT_NE(text.find("Echidna"), std::string::npos) << text << "\n" << issuesOf(first->result()->log());
    EXPECT_NE(text.find("Alphatreatise"), std::string::npos) << text;

    // The preferences change the folder; the next typeset reads the new one.
    Settings::shared().setBibinputsPath(zkc::String(std::string(scratch / "beta")));
    auto model = controller->rootDocumentModel();
    append(model, "% again\n");
    auto second = typeset();
    ASSERT_TRUE(second);
    text = spaced(pdfText(file("main.pdf")));
    EXPECT_NE(text.find("Betatreatise"), std::string::npos) << text;
    EXPECT_EQ(text.find("Alphatreatise"), std::string::npos) << text;
    closeAndWait(controller);

    Settings::shared().setBibinputsPath(previousBib);
    if (previousHome) {
        ::setenv("TEXMFHOME", keptHome.c_str(), 1);
    } else {
        ::unsetenv("TEXMFHOME");
    }
}

// One file name in several of the built-in engine's input layers: the first
// layer that holds it is read. The layers, in their order: the project's
// folder, the user's TeX tree (TEXMFHOME), the custom package folder of the
// support folder, the TeX folders of the settings, the pack of TeX inputs,
// the distribution's trees. A package that one layer alone holds is
// read from there. "zklayerpkg" is a name the pack lacks, "xspace" one it
// has. pdftotext reads which layer's word the PDF holds.
TEST_F(TypesetRoads, TheBuiltInEngineReadsTheFirstInputLayerThatHoldsAFile)
{
    if (roadMissing(1) || !haveProgram("pdftotext")) {
        ZK_MISSING_ORACLE() << "the built-in engine's files and pdftotext are needed";
    }
    enum Layer { kProject = 1, kHome = 2, kDistribution = 4, kCustom = 8, kSettings = 16 };
    struct Case {
        const char *name;
        const char *package;
        int layers;
        const char *word;
    };
    const Case cases[] = {
        {"every layer", "zklayerpkg", kProject | kHome | kDistribution | kCustom | kSettings, "Projectword"},
        {"all but the project", "zklayerpkg", kHome | kDistribution | kCustom | kSettings, "Homeword"},
        {"the folders before the distribution", "zklayerpkg", kDistribution | kCustom | kSettings, "Customword"},
        {"the custom and the settings' folders", "zklayerpkg", kCustom | kSettings, "Customword"},
        {"the settings' folder alone", "zklayerpkg", kSettings, "Settingsword"},
        {"the custom folder alone", "zklayerpkg", kCustom, "Customword"},
        {"the distribution alone", "zklayerpkg", kDistribution, "Distributionword"},
        {"the custom folder before the pack", "xspace", kDistribution | kCustom | kSettings, "Customword"},
        {"the settings' folder before the pack", "xspace", kDistribution | kSettings, "Settingsword"},
        {"the pack before the distribution", "xspace", kDistribution, "Packword"},
        {"the user's tree before the pack", "xspace", kHome | kCustom, "Homeword"},
    };
    auto manager = FileSystemManager::shared();
    ASSERT_TRUE(manager);
    auto [customItem, customFolder, customError] = manager->customTexIncludeDirectory();
    ASSERT_FALSE(customError) << customError->message.stdString();
    const char *previousHome = std::getenv("TEXMFHOME");
    const std::string keptHome = previousHome ? previousHome : "";
    const zkc::String previousTex = Settings::shared().texinputsPath();
    const std::string settingsFolder = std::string(scratch / "settings-tex");
    fs::create_directories(settingsFolder);
    Settings::shared().setTexinputsPath(zkc::String(settingsFolder));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = std::string(scratch / "layers") + "/" + std::to_string(&c - cases);
        const std::string home = base + "/texmf-home", distribution = base + "/distribution";
        fs::create_directories(home);
        fs::create_directories(distribution);
        ::setenv("TEXMFHOME", home.c_str(), 1);
        BuiltInEngineResources resources;
        resources.distributionTrees = {distribution};
        TypesetController::setEngineResources(resources);
        root = base + "/project";
        std::vector<std::string> placed;
        auto place = [&](int layer, const std::string &folder, const char *word) {
            if (!(c.layers & layer)) {
                return;
            }
            std::string path = folder + "/" + c.package + ".sty";
            writeProjectFile(path, std::string("\\ProvidesPackage{") + c.package + "}\n\\def\\zklayerword{" + word +
                                       "}\n\\def\\xspace{}\n");
            placed.push_back(path);
        };
        place(kProject, root, "Projectword");
        place(kHome, home + "/tex/latex/zklayer", "Homeword");
        place(kDistribution, distribution + "/tex/latex/zklayer", "Distributionword");
        place(kCustom, customFolder.stdString(), "Customword");
        place(kSettings, settingsFolder, "Settingsword");
        write("main.tex", std::string("\\documentclass{article}\n\\usepackage{") + c.package +
                              "}\n\\begin{document}\nRead: \\ifdefined\\zklayerword\\zklayerword\\else "
                              "Packword\\fi.\n\\end{document}\n");
        auto controller = openProject("main.tex", 1, false);
        auto job = typeset();
        ASSERT_TRUE(job);
        std::string text = spaced(pdfText(file("main.pdf")));
        EXPECT_NE(text.find(std::string("Read: ") + c.word + "."), std::string::npos) << text << "\n"
                                                                                      << issuesOf(job->result()->log());
        closeAndWait(controller);
        for (const auto &path : placed) {
            fs::remove(path);
        }
    }
    TypesetController::setEngineResources(BuiltInEngineResources());
    Settings::shared().setTexinputsPath(previousTex);
    if (previousHome) {
        ::setenv("TEXMFHOME", keptHome.c_str(), 1);
    } else {
        ::unsetenv("TEXMFHOME");
    }
}

// pdfLaTeX's road searches the TeX trees as pdflatex does from a shell, in
// its own order, and the TeX folder of the settings after them: a package
// that the user's tree (TEXMFHOME) holds under tex/latex and under
// tex/generic is read from tex/latex, as pdflatex run with the same tree
// reads it (kpsewhich's own search path, which names tex/generic first,
// would read the other); a package only the settings' folder holds is read
// from there. pdftotext reads the words of both PDFs.
TEST_F(TypesetRoads, PdflatexSearchesTheTreesInItsOwnOrderAndTheSettingsFolder)
{
    if (roadMissing(2) || !haveProgram("pdftotext")) {
        ZK_MISSING_ORACLE() << "pdflatex and pdftotext are needed";
    }
    const std::string tree = std::string(scratch / "texmf-order");
    writeProjectFile(tree + "/tex/latex/zkorder/zkorderpkg.sty",
                     "\\ProvidesPackage{zkorderpkg}\n\\newcommand\\zkorderword{Latexshelf}\n");
    writeProjectFile(tree + "/tex/generic/zkorder/zkorderpkg.sty",
                     "\\ProvidesPackage{zkorderpkg}\n\\newcommand\\zkorderword{Genericshelf}\n");
    const std::string shelf = std::string(scratch / "settings-order");
    writeProjectFile(shelf + "/zkshelfpkg.sty", "\\ProvidesPackage{zkshelfpkg}\n\\newcommand\\zkshelfword{Wombat}\n");
    const char *previousHome = std::getenv("TEXMFHOME");
    const std::string keptHome = previousHome ? previousHome : "";
    const zkc::String previousTex = Settings::shared().texinputsPath();
    ::setenv("TEXMFHOME", tree.c_str(), 1);
    Settings::shared().setTexinputsPath(zkc::String(shelf));
    const std::string source = "\\documentclass{article}\n\\usepackage{zkorderpkg}\n\\usepackage{zkshelfpkg}\n"
                               "\\begin{document}\nRead: \\zkorderword{} and \\zkshelfword.\n\\end{document}\n";
    const std::string peer = std::string(scratch / "order-peer");
    writeProjectFile(peer + "/main.tex", source);
    auto [made, madeStatus] =
        runCommand("cd '" + peer + "' && TEXINPUTS=':" + shelf + "//' pdflatex -interaction=nonstopmode main.tex 2>&1");
    std::string expected = spaced(pdfText(peer + "/main.pdf"));
    EXPECT_NE(expected.find("Read: Latexshelf and Wombat."), std::string::npos) << expected << "\n" << made;

    write("main.tex", source);
    auto controller = openProject("main.tex", 2, false);
    auto job = typeset();
    ASSERT_TRUE(job);
    std::string text = spaced(pdfText(file("main.pdf")));
    EXPECT_EQ(text, expected) << issuesOf(job->result()->log());
    closeAndWait(controller);
    Settings::shared().setTexinputsPath(previousTex);
    if (previousHome) {
        ::setenv("TEXMFHOME", keptHome.c_str(), 1);
    } else {
        ::unsetenv("TEXMFHOME");
    }
}

// A document in Latin-1 that asks inputenc for it, typeset by the built-in
// engine in Unicode mode: the engine's own inputenc, which the pack holds
// in inputenc's place, sets the engine to read Latin-1, and the accented
// letters come out as written. The distribution's inputenc, had it been
// read before the pack's, leaves the engine reading UTF-8. Legacy mode
// reads the distribution's inputenc from the pack, with the same result.
TEST_F(TypesetRoads, ALatinOneDocumentComesOutAsWrittenInBothModesOfTheBuiltInEngine)
{
    if (roadMissing(1) || !haveProgram("pdftotext")) {
        ZK_MISSING_ORACLE() << "the built-in engine's files and pdftotext are needed";
    }
    for (int64_t engine : {int64_t(8), int64_t(1)}) {
        SCOPED_TRACE(engine == 8 ? "Unicode mode" : "legacy mode");
        root = std::string(scratch / "latin1") + "/" + std::to_string(engine);
        // The Latin-1 text lies in a file the project does not open.
        write("words.lat", "Caf\xe9 na\xefve \xe0 la cr\xe8me.\n");
        write("main.tex", "\\documentclass{article}\n\\usepackage[T1]{fontenc}\n\\usepackage[latin1]{inputenc}\n"
                          "\\begin{document}\n\\input{words.lat}\n\\end{document}\n");
        auto controller = openProject("main.tex", engine, false);
        auto job = typeset();
        ASSERT_TRUE(job);
        std::string text = spaced(pdfText(file("main.pdf")));
        EXPECT_NE(text.find("Caf\xc3\xa9 na\xc3\xafve \xc3\xa0 la cr\xc3\xa8me."), std::string::npos)
            << text << "\n"
            << issuesOf(job->result()->log());
        closeAndWait(controller);
    }
}

// A TeX folder of the settings changed while the project is open (the
// same file in the new folder, with another word) is read by the next
// typeset, although no source changed since the last: on the built-in
// engine's road (its objects made anew for the new folders) and on
// pdfLaTeX's (run again for the new folders), with Auto-Sense on. The file
// is a package the project's structure finds in the folder, or a file read
// under a name made by a macro, which the structure cannot follow: the
// second typeset runs because the folders changed, whether or not the
// structure has taken the new folder in by then.
TEST_F(TypesetRoads, ATexFolderChangedInTheSettingsIsReadByTheNextTypesetWithoutAnEdit)
{
    if (!haveProgram("pdftotext")) {
        ZK_MISSING_ORACLE() << "pdftotext is needed";
    }
    for (const char *folder : {"alpha", "beta"}) {
        std::string word = std::string(folder) == "alpha" ? "Alphaword" : "Betaword";
        std::string place = std::string(scratch / "tex-folders") + "/" + folder;
        writeProjectFile(place + "/zkfolderpkg.sty",
                         "\\ProvidesPackage{zkfolderpkg}\n\\newcommand\\zkfolderword{" + word + "}\n");
        writeProjectFile(place + "/zkfolderfile.tex", "\\def\\zkfolderword{" + word + "}\n");
    }
    struct Reading {
        const char *name;
        const char *preamble;
    };
    const Reading readings[] = {
        {"a package the structure finds", "\\usepackage{zkfolderpkg}\n"},
        {"a file named by a macro", "\\def\\zkfoldername{zkfolderfile}\n\\input{\\zkfoldername}\n"},
    };
    const zkc::String previousTex = Settings::shared().texinputsPath();
    for (int64_t engine : {int64_t(1), int64_t(2)}) {
        for (const Reading &reading : readings) {
            SCOPED_TRACE(engineName(engine) + ", " + reading.name);
            if (roadMissing(engine)) {
                ZK_MISSING_ORACLE() << engineName(engine) << " is needed";
            }
            Settings::shared().setTexinputsPath(zkc::String(std::string(scratch / "tex-folders") + "/alpha"));
            root = std::string(scratch / "tex-folder-change") + "/" + std::to_string(engine) +
                   (reading.preamble[1] == 'u' ? "-package" : "-macro");
            write("main.tex", std::string("\\documentclass{article}\n") + reading.preamble +
                                  "\\begin{document}\nRead from the folder: \\zkfolderword.\n\\end{document}\n");
            // Auto-Sense on, as a new project has it: a typeset with nothing
            // changed would run nothing.
            auto controller = openProject("main.tex", 0, false, true, engine == 1 ? 2 : 0);
            ASSERT_EQ(controller->currentTypesetConfig()->params()->typesetEngine(), engine);
            auto first = typeset();
            ASSERT_TRUE(first);
            std::string text = spaced(pdfText(file("main.pdf")));
            ASSERT_NE(text.find("Read from the folder: Alphaword."), std::string::npos)
                << text << "\n"
                << issuesOf(first->result()->log());

            Settings::shared().setTexinputsPath(zkc::String(std::string(scratch / "tex-folders") + "/beta"));
            auto second = typeset();
            ASSERT_TRUE(second);
            text = spaced(pdfText(file("main.pdf")));
            EXPECT_NE(text.find("Read from the folder: Betaword."), std::string::npos)
                << text << "\n"
                << issuesOf(second->result()->log()) << stepsOf(second->result()->log());
            closeAndWait(controller);
        }
    }
    Settings::shared().setTexinputsPath(previousTex);
}

// A BibTeX folder named in the settings after a typeset that found no
// database is read by the next typeset, although no source changed since
// (nor was the project opened again): BibTeX runs again for the database
// found anew, on the built-in engine's road and on pdfLaTeX's.
TEST_F(TypesetRoads, ABibFolderNamedAfterATypesetIsReadWithoutAnEdit)
{
    if (!haveProgram("pdftotext")) {
        ZK_MISSING_ORACLE() << "pdftotext is needed";
    }
    writeProjectFile(std::string(scratch / "shelf") + "/zkshelf.bib",
                     "@book{knuth, author={Donald Knuth}, title={Shelftreatise}, publisher={Addison-Wesley}, "
                     "year={1984}}\n");
    zkc::String previousBib = Settings::shared().bibinputsPath();
    for (int64_t engine : {1, 2}) {
        SCOPED_TRACE(engineName(engine));
        if (roadMissing(engine) || (engine == 2 && !haveProgram("bibtex"))) {
            ZK_MISSING_ORACLE() << engineName(engine) << " and its BibTeX are needed";
        }
        Settings::shared().setBibinputsPath(zkc::String());
        root = std::string(scratch / "unedited") + "/" + std::to_string(engine);
        write("main.tex", "\\documentclass{article}\n\\begin{document}\nThe wombat cites \\cite{knuth}.\n"
                          "\\bibliographystyle{plain}\n\\bibliography{zkshelf}\n\\end{document}\n");
        auto controller = openProject("main.tex", engine, true);
        auto first = typeset();
        ASSERT_TRUE(first);
        std::string text = spaced(pdfText(file("main.pdf")));
        EXPECT_NE(text.find("The wombat cites"), std::string::npos) << text;
        EXPECT_EQ(text.find("Shelftreatise"), std::string::npos) << text;
        Settings::shared().setBibinputsPath(zkc::String(std::string(scratch / "shelf")));
        auto second = typeset();
        ASSERT_TRUE(second);
        text = spaced(pdfText(file("main.pdf")));
        EXPECT_NE(text.find("Shelftreatise"), std::string::npos) << text << "\n" << issuesOf(second->result()->log());
        EXPECT_EQ(text.find("[?]"), std::string::npos) << text;
        // Nothing changed since: the typeset after runs no BibTeX again.
        auto third = typeset();
        ASSERT_TRUE(third);
        std::string runs;
        for (const auto &operation : std::dynamic_pointer_cast<LocalTypesetJob>(third)->finishedOperations()) {
            runs += operation->operationKind() == kBibliographyOperation ? "B" : "T";
        }
        EXPECT_EQ(runs.find('B'), std::string::npos) << runs;
        closeAndWait(controller);
    }
    Settings::shared().setBibinputsPath(previousBib);
}

// A \bibliography that only a BibTeX folder holds (one the settings name,
// or the custom BibTeX folder of the support folder: the folders BIBINPUTS
// gets) is read by the first typeset, whether the project's structure lists
// the bibliography run already or not yet (a typeset started before the
// parse ends), as a database beside the sources is: the citation resolves
// in the PDF (pdftotext), on pdfLaTeX's road and the built-in engine's.
TEST_F(TypesetRoads, ADatabaseOnlyABibFolderHoldsIsReadByTheFirstTypeset)
{
    if (!haveProgram("pdftotext")) {
        ZK_MISSING_ORACLE() << "pdftotext is needed";
    }
    auto manager = FileSystemManager::shared();
    ASSERT_TRUE(manager);
    auto [customItem, customFolder, customError] = manager->customBibtexIncludeDirectory();
    ASSERT_FALSE(customError) << customError->message.stdString();
    zkc::String previousBib = Settings::shared().bibinputsPath();
    struct Shelf {
        const char *name;
        bool custom;
    };
    for (const Shelf &shelf : {Shelf{"a folder of the settings", false}, Shelf{"the custom BibTeX folder", true}}) {
        for (int64_t engine : {2, 1}) {
            for (bool listed : {true, false}) {
                SCOPED_TRACE(std::string(shelf.name) + ", " + engineName(engine) +
                             (listed ? ", run listed" : ", run not listed yet"));
                if (roadMissing(engine) || (engine == 2 && !haveProgram("bibtex"))) {
                    ZK_MISSING_ORACLE() << engineName(engine) << " and its BibTeX are needed";
                }
                std::string folder = shelf.custom ? customFolder.stdString() : std::string(scratch / "settings-shelf");
                std::string database = folder + "/zkonlyshelf.bib";
                writeProjectFile(database, "@book{knuth, author={Donald Knuth}, title={Foldertreatise}, "
                                           "publisher={Addison-Wesley}, year={1984}}\n");
                Settings::shared().setBibinputsPath(shelf.custom ? zkc::String() : zkc::String(folder));
                root = std::string(scratch / "first") + "/" + (shelf.custom ? "custom-" : "settings-") +
                       std::to_string(engine) + (listed ? "-listed" : "-unlisted");
                write("main.tex", "\\documentclass{article}\n\\begin{document}\nThe wombat cites \\cite{knuth}.\n"
                                  "\\bibliographystyle{plain}\n\\bibliography{zkonlyshelf}\n\\end{document}\n");
                auto controller = openProject("main.tex", engine, false);
                if (!listed) {
                    controller->projectWorkspace()->typesetSettings()->params()->setBibliographyRuns({});
                    controller->updateTypesetConfiguration();
                    pump();
                }
                ASSERT_EQ(controller->currentTypesetConfig()->params()->bibliographyRuns().empty(), !listed);
                auto job = typeset();
                ASSERT_TRUE(job);
                std::string text = spaced(pdfText(file("main.pdf")));
                EXPECT_NE(text.find("Foldertreatise"), std::string::npos) << text << "\n"
                                                                          << issuesOf(job->result()->log());
                EXPECT_EQ(text.find("[?]"), std::string::npos) << text;
                closeAndWait(controller);
                fs::remove(database);
            }
        }
    }
    Settings::shared().setBibinputsPath(previousBib);
}

// The references and the index come out whichever bibliography and index
// tools the project's settings name beside its engine. A new project starts
// live, with the built-in BibTeX and makeindex; moved to pdfLaTeX or XeLaTeX
// with Auto-Sense off it keeps them (the typeset sheet also offers the
// built-in makeindex beside every engine). Those, BibTeX and makeindex
// chosen, the tools left to sensing, and the built-in engine's own road,
// with its own tools and with BibTeX and makeindex chosen or sensed (its
// .aux and .idx are in its own file layer, where the installed programs
// would not find them): pdftotext finds the cited book and the index entry
// in the PDF, and no unresolved "[?]".
TEST_F(TypesetRoads, CitationsAndTheIndexComeOutForEveryPairingOfEngineAndTools)
{
    if (!haveProgram("pdftotext")) {
        ZK_MISSING_ORACLE() << "pdftotext is needed";
    }
    const int64_t kAsOpened = -1;
    struct Pairing {
        const char *name;
        int64_t engine;
        int64_t behaviour;
        int64_t bibliography; // kAsOpened: what the new project's settings hold
        int64_t indexing;
    };
    const Pairing pairings[] = {
        {"pdfLaTeX, the tools a live start left", 2, 0, kAsOpened, kAsOpened},
        {"XeLaTeX, the tools a live start left", 4, 0, kAsOpened, kAsOpened},
        {"pdfLaTeX, BibTeX and the built-in makeindex", 2, 0, 2, 1},
        {"pdfLaTeX, the built-in BibTeX and makeindex", 2, 0, 1, 2},
        {"pdfLaTeX, BibTeX and makeindex", 2, 0, 2, 2},
        {"pdfLaTeX, the tools sensed", 2, 0, 0, 0},
        {"the built-in engine, its own tools", 1, 0, kAsOpened, kAsOpened},
        {"the built-in engine, BibTeX and makeindex chosen", 1, 0, 2, 2},
        {"the built-in engine, the tools sensed", 1, 0, 0, 0},
    };
    for (const Pairing &pairing : pairings) {
        SCOPED_TRACE(pairing.name);
        if (roadMissing(pairing.engine) ||
            (pairing.engine != 1 && (!haveProgram("bibtex") || !haveProgram("makeindex")))) {
            ZK_MISSING_ORACLE() << engineName(pairing.engine) << ", bibtex and makeindex are needed";
        }
        root = std::string(scratch / "pairings") + "/" + std::to_string(&pairing - pairings);
        write("main.tex", "\\documentclass{article}\n\\usepackage{makeidx}\n\\makeindex\n\\begin{document}\n"
                          "See \\cite{key} on wombats\\index{wombat}.\n"
                          "\\bibliographystyle{plain}\n\\bibliography{refs}\n\\printindex\n\\end{document}\n");
        writeBibliography("Wombatology");
        auto controller = openProject("main.tex", pairing.engine, false, false, pairing.behaviour);
        auto params = controller->projectWorkspace()->typesetSettings()->params();
        if (pairing.bibliography == kAsOpened) {
            // What a user who made the project gets, not a choice of this test.
            EXPECT_EQ(params->bibliographyEngine(), 1);
            EXPECT_EQ(params->indexingEngine(), 1);
        } else {
            params->setBibliographyEngine(pairing.bibliography);
            params->setIndexingEngine(pairing.indexing);
            controller->updateTypesetConfiguration();
            pump();
        }
        auto config = controller->currentTypesetConfig()->params();
        ASSERT_EQ(config->typesetEngine(), pairing.engine);
        ASSERT_FALSE(config->indexerRuns().empty());
        auto job = typeset();
        ASSERT_TRUE(job);
        std::string text = spaced(pdfText(file("main.pdf")));
        EXPECT_NE(text.find("Wombatology"), std::string::npos) << text << "\n" << issuesOf(job->result()->log());
        EXPECT_EQ(text.find("[?]"), std::string::npos) << text;
        EXPECT_NE(text.find("wombat, 1"), std::string::npos) << text;
        closeAndWait(controller);
    }
}

// A figure replaced on disk while the project is typeset live is a
// revision of its own: with the editor's line below the figure (where the
// live runs save the states they resume from), a live run starts without an
// edit, and the preview comes to show the new figure at its own size. Every
// preview handed to the window after the change is laid out for the new
// figure: a state saved after the figure was placed holds the old figure's
// box on its page, and a run resumed from it would draw the new picture
// with the words below still where the old, taller box put them (pdftoppm's
// pixels and pdftotext's word boxes of each preview, as the window got it).
TEST_F(TypesetRoads, AFigureReplacedOnDiskIsTypesetAfreshByTheLivePreview)
{
    if (roadMissing(1) || !haveProgram("pdftoppm") || !haveProgram("pdftotext")) {
        ZK_MISSING_ORACLE() << "the built-in engine's files, pdftoppm and pdftotext are needed";
    }
    Settings::shared().setLiveTypesetOnBatteryPower(true);
    writeRectanglePdf(file("square.pdf"), 100, 100, "0.9 0.1 0.1");
    write("main.tex", "\\documentclass{article}\n\\usepackage{graphicx}\n\\pagestyle{empty}\n"
                      "\\begin{document}\nA square:\n\n\\includegraphics{square}\n\n"
                      "Words below the figure.\n\nMore words below.\n\\end{document}\n");
    auto controller = openProject("main.tex", 1, false, false, 2);
    display->previewShown = true;
    // Each preview the window is handed is kept as it was then: a later run
    // writes the same file.
    std::vector<std::string> handed;
    const std::string kept = std::string(scratch / "handed");
    fs::create_directories(kept);
    display->outputSeen = [&](const std::string &path) {
        std::string copy = kept + "/" + std::to_string(handed.size()) + ".pdf";
        std::error_code failed;
        fs::copy_file(path, copy, fs::copy_options::overwrite_existing, failed);
        handed.push_back(failed ? std::string() : copy);
    };
    // The editor's line is below the figure: the live runs save a state
    // there and resume from it.
    LiveTypesetRequest request;
    request.visiblePages = zkc::Range{0, 1};
    request.filePath = "main.tex";
    request.line = 11;
    int64_t generation = 100;
    DrawnPixels drawn;
    auto preview = [&](long wantRed, long wantBlue) {
        zkc::String path = typesetter->livePreviewPath();
        if (path.isEmpty()) {
            return false;
        }
        drawn = drawnPixels(path.stdString(), std::string(scratch / "drawn"));
        return (wantRed ? drawn.red > wantRed : drawn.red == 0) && (wantBlue ? drawn.blue > wantBlue : drawn.blue == 0);
    };
    // Two runs of the same text: the second resumes from the state the
    // first saved at the line.
    for (int run = 0; run < 2; ++run) {
        size_t before = display->completed.size();
        request.revision = {++generation, 0};
        typesetter->setChangeGeneration(generation);
        typesetter->liveTypeset(request);
        ASSERT_TRUE(pumpUntil([&] { return display->completed.size() > before; }, 120)) << "no live run ended";
        waitUntilIdle();
    }
    ASSERT_TRUE(preview(100, 0)) << "the live preview never showed the red square";
    // The words below the 100pt square, before the change.
    const double wordsBefore = wordTop(typesetter->livePreviewPath().stdString(), "Words");
    ASSERT_GT(wordsBefore, 100.0);

    const uint64_t changes = typesetter->imageChangeCount();
    const int64_t runs = typesetter->jobStartCount(kLiveChannel);
    const size_t handedBefore = handed.size();
    writeRectanglePdf(file("square.pdf"), 200, 60, "0.1 0.1 0.9");
    ASSERT_TRUE(pumpUntil([&] { return typesetter->imageChangeCount() > changes; }, 60))
        << "the replaced figure was never noticed";
    // Drawn at its own size: 200pt wide is about 67 pixels, where the old
    // figure's box would give 33.
    ASSERT_TRUE(pumpUntil([&] { return preview(0, 100) && drawn.blueWidth > 55; }, 120))
        << "the live preview never showed the blue figure alone at its size; live runs since: "
        << typesetter->jobStartCount(kLiveChannel) - runs << ", red " << drawn.red << ", blue " << drawn.blue
        << " over " << drawn.blueWidth << " pixels";
    waitUntilIdle();
    EXPECT_GT(typesetter->jobStartCount(kLiveChannel), runs);
    EXPECT_EQ(typesetter->jobStartCount(kUserChannel), 0);
    ASSERT_GT(handed.size(), handedBefore) << "no preview was handed to the window after the change";
    for (size_t i = handedBefore; i < handed.size(); ++i) {
        SCOPED_TRACE("preview " + std::to_string(i - handedBefore + 1) + " of " +
                     std::to_string(handed.size() - handedBefore) + " after the change");
        ASSERT_FALSE(handed[i].empty()) << "the preview handed on could not be kept";
        DrawnPixels seen = drawnPixels(handed[i], std::string(scratch / "seen"));
        EXPECT_EQ(seen.red, 0) << "the old figure is on the page";
        EXPECT_GT(seen.blue, 100) << "the new figure is not on the page";
        EXPECT_GT(seen.blueWidth, 55) << "the new figure is drawn in the old one's box";
        // The new figure is 40pt less tall: the words below it move up.
        double words = wordTop(handed[i], "Words");
        EXPECT_NEAR(words, wordsBefore - 40, 2) << "the words below the figure are at " << words
                                                << "pt, where the old figure left them at " << wordsBefore << "pt";
    }
    display->outputSeen = nullptr;
    closeAndWait(controller);
}

// A figure replaced on disk makes stale only the live runs' states saved
// after the figure was read: the run that follows resumes from the last
// state saved before the figure, neither from the top of the document nor
// from a state that holds the old figure's box.
TEST_F(TypesetRoads, AReplacedFigureKeepsTheLiveStatesSavedBeforeItWasRead)
{
    if (roadMissing(1)) {
        ZK_MISSING_ORACLE() << "the built-in engine's files are needed";
    }
    Settings::shared().setLiveTypesetOnBatteryPower(true);
    writeRectanglePdf(file("square.pdf"), 100, 100, "0.9 0.1 0.1");
    // The figure on line 8 (1-based), the editor's lines on 6 and 11.
    write("main.tex", "\\documentclass{article}\n\\usepackage{graphicx}\n\\begin{document}\n"
                      "Words before the figure.\n\nMore words before the figure.\n\n"
                      "\\includegraphics{square}\n\nWords below the figure.\n\nMore words below.\n"
                      "\\end{document}\n");
    auto controller = openProject("main.tex", 1, false, false, 2);
    display->previewShown = true;
    LiveTypesetRequest request;
    request.visiblePages = zkc::Range{0, 1};
    request.filePath = "main.tex";
    int64_t generation = 200;
    // The state the first live run among the jobs ended since `from`
    // resumed from (a whole run may follow a live one).
    auto resumedSince = [&](size_t from) -> std::optional<uint64_t> {
        for (size_t i = from; i < display->completed.size(); ++i) {
            auto job = std::dynamic_pointer_cast<MarqelTeXTypesetJob>(display->completed[i]);
            if (job && job->behaviour() == 2 && job->texJob()) {
                EXPECT_EQ(job->status(), kCompleted);
                if (!job->texJob()->savedState) {
                    return std::nullopt;
                }
                return job->texJob()->savedState->stopPoint.position;
            }
        }
        ADD_FAILURE() << "no live run ended";
        return std::nullopt;
    };
    auto liveRun = [&](int64_t line) {
        size_t before = display->completed.size();
        request.line = line;
        request.revision = {++generation, 0};
        typesetter->setChangeGeneration(generation);
        typesetter->liveTypeset(request);
        EXPECT_TRUE(pumpUntil([&] { return display->completed.size() > before; }, 120)) << "no live run ended";
        waitUntilIdle();
        return resumedSince(before);
    };
    // States at line 6 (0-based 5), above the figure, then at line 11
    // (0-based 10), below it, which the next run resumes from. (The first
    // run's states may go with the whole run that follows it.)
    liveRun(6);
    liveRun(6);
    EXPECT_EQ(liveRun(11), std::optional<uint64_t>(5));
    ASSERT_EQ(liveRun(11), std::optional<uint64_t>(10)) << "no state was saved below the figure";

    const uint64_t changes = typesetter->imageChangeCount();
    const size_t before = display->completed.size();
    writeRectanglePdf(file("square.pdf"), 200, 60, "0.1 0.1 0.9");
    ASSERT_TRUE(pumpUntil([&] { return typesetter->imageChangeCount() > changes; }, 60))
        << "the replaced figure was never noticed";
    // The change starts a live run by itself.
    ASSERT_TRUE(pumpUntil([&] { return display->completed.size() > before; }, 120)) << "no live run followed";
    waitUntilIdle();
    auto resumed = resumedSince(before);
    ASSERT_TRUE(resumed) << "every saved state was dropped: the run started from the top";
    EXPECT_EQ(*resumed, 5u) << "the run resumed from a state saved after the figure was read";
    closeAndWait(controller);
}

// A document that names its index style (\istfilename, or the style
// option of \printindex) has its index made with it: on the installed tools'
// road and the built-in engine's, the .ind is what `makeindex -s` makes of
// the same entries with that style, and the style's preamble reaches the PDF.
TEST_F(TypesetRoads, TheIndexIsMadeWithTheDocumentsStyle)
{
    if (!haveProgram("pdftotext") || !haveProgram("makeindex")) {
        ZK_MISSING_ORACLE() << "pdftotext and makeindex are needed";
    }
    struct Road {
        const char *name;
        int64_t behaviour;
        int64_t engine;
    };
    struct Naming {
        const char *name;
        const char *preamble;
        const char *printing;
    };
    const Naming namings[] = {
        {"\\istfilename", "\\providecommand\\istfilename[1]{}\n\\istfilename{marker.ist}\n", "\\printindex\n"},
        {"\\printindex[style=]", "", "\\printindex[style=marker.ist]\n"},
    };
    for (const Road &road : {Road{"installed tools", 0, 2}, Road{"built-in engine", 2, 1}}) {
        for (const Naming &naming : namings) {
            SCOPED_TRACE(std::string(road.name) + ", " + naming.name);
            if (roadMissing(road.engine)) {
                ZK_MISSING_ORACLE() << engineName(road.engine) << " is needed";
            }
            fs::remove_all(root);
            fs::create_directories(root);
            write("marker.ist", R"(preamble "\\begin{theindex}\nZkStyleMarker\n"
delim_0 "\\dotfill "
headings_flag 1
heading_prefix "\\textbf{"
heading_suffix "}\\par\n"
)");
            write("main.tex", std::string("\\documentclass{article}\n\\usepackage{makeidx}\n\\makeindex\n") +
                                  naming.preamble +
                                  "\\begin{document}\nWombats\\index{wombat} and quokkas\\index{quokka}, "
                                  "numbats\\index{numbat!banded} too.\n" +
                                  naming.printing + "\\end{document}\n");
            auto controller = openProject("main.tex", road.engine, false, true, road.behaviour);
            auto params = controller->currentTypesetConfig()->params();
            ASSERT_EQ(params->typesetEngine(), road.engine);
            auto job = typeset();
            ASSERT_TRUE(job);
            std::string text = spaced(pdfText(file("main.pdf")));
            EXPECT_NE(text.find("ZkStyleMarker"), std::string::npos) << text << "\n" << issuesOf(job->result()->log());
            // The entries and the .ind the run made: beside the sources for
            // the installed tools, in the engine's own files for the built-in
            // engine.
            std::string idx, ind;
            if (road.engine == 2) {
                std::string folder = fs::exists(file(".marqeltmp/main.idx")) ? file(".marqeltmp") : root;
                idx = readWhole(folder + "/main.idx");
                ind = readWhole(folder + "/main.ind");
            } else {
                std::shared_ptr<zkt::ReadWriteFileSystemProxy> layer;
                typesetter->callWithUpdatedIntermediate(
                    [&](std::shared_ptr<zkt::ReadWriteFileSystemProxy> made) { layer = made; });
                ASSERT_TRUE(pumpUntil([&] { return layer != nullptr; }, 120));
                for (const auto &name : layer->listFiles()) {
                    auto data = layer->dataForPath(zkc::Path::fromString(name));
                    std::string bytes = data
                                            ? std::string(reinterpret_cast<const char *>(data->bytes()), data->length())
                                            : std::string();
                    if (name.lastPathComponent() == zkc::String("main.idx")) {
                        idx = bytes;
                    } else if (name.lastPathComponent() == zkc::String("main.ind")) {
                        ind = bytes;
                    }
                }
            }
            ASSERT_FALSE(idx.empty()) << "no index entries were written";
            std::string peer = std::string(scratch / "peer");
            fs::remove_all(peer);
            fs::create_directories(peer);
            writeProjectFile(peer + "/main.idx", idx);
            fs::copy_file(file("marker.ist"), peer + "/marker.ist");
            auto [out, status] = runCommand("cd '" + peer + "' && makeindex -q -s marker.ist main.idx 2>&1");
            ASSERT_EQ(status, 0) << out;
            EXPECT_NE(ind.find("ZkStyleMarker"), std::string::npos) << ind;
            EXPECT_EQ(ind, readWhole(peer + "/main.ind"));
            closeAndWait(controller);
        }
    }
}

// The Typeset command runs a pass of the built-in engine only when what it
// reads back changed, as latexmk decides: a typeset after a paragraph's edit
// in the editor (or after no edit) runs one pass, reading the .aux, the
// contents list, the bookmarks and the bibliography the last typeset left;
// an edit that moves a label to another number or page runs the passes it
// needs, and a new citation or a database changed by another program runs
// BibTeX as well. A forced full typeset, one after the intermediate files
// were removed and one after a cancelled typeset start from the sources
// alone. Each time pdftotext finds the
// edit in the PDF, and no unresolved reference or citation.
// On the built-in engine and on pdfLaTeX's road alike: the passes and the
// BibTeX runs follow what changed in the files the passes read (the .aux,
// the .bbl), not merely that a source was edited.
TEST_F(TypesetRoads, AParagraphEditTypesetsInOnePassAndALabelOrCitationChangeInMore)
{
    if (!haveEngineFiles() || !haveProgram("pdftotext")) {
        ZK_MISSING_ORACLE() << "the build's LaTeX format and pack, and pdftotext, are needed";
    }
    for (int64_t engine : {int64_t(1), int64_t(2)}) {
        SCOPED_TRACE(engineName(engine));
        if (roadMissing(engine)) {
            ZK_MISSING_ORACLE() << engineName(engine) << " is needed";
        }
        root = std::string(scratch / "paragraph-edits") + "/" + std::to_string(engine);
        paragraphEditsOn(engine);
    }
}

void TypesetRoads::paragraphEditsOn(int64_t engine)
{
    auto document = [](const std::string &word, bool sectionBefore, const std::string &cites, bool pageBefore) {
        return std::string("\\documentclass{article}\n\\usepackage{hyperref}\n\\begin{document}\n"
                           "\\tableofcontents\n") +
               (sectionBefore ? "\\section{Tunnels}\nThe tunnels come first.\n" : "") +
               (pageBefore ? "\\clearpage\n" : "") + "\\section{Burrows}\\label{burrows}\nThe burrows hold a " + word +
               " here, as section~\\ref{burrows} on page~\\pageref{burrows} and \\cite{" + cites +
               "} say.\n"
               "\\bibliographystyle{plain}\n\\bibliography{refs}\n\\end{document}\n";
    };
    auto database = [](const std::string &title) {
        return "@book{triggs, author={Barbara Triggs}, title={" + title +
               "}, publisher={UNSW Press}, year={2009}}\n"
               "@book{wells, author={Rod Wells}, title={Burrowing}, publisher={Field Press}, year={1989}}\n";
    };
    write("main.tex", document("apple", false, "triggs", false));
    write("refs.bib", database("Wombatology"));
    auto controller = openProject("main.tex", engine, false);
    auto model = controller->rootDocumentModel();
    ASSERT_TRUE(model);

    struct Step {
        const char *what;
        std::function<void()> change;
        // One pass of the engine, or more than one.
        bool once;
        // Whether BibTeX runs, where that is decided (a changed .aux runs it).
        std::optional<bool> bibliography;
        std::vector<const char *> shown;
    };
    // clang-format off
    std::vector<Step> steps = {
        {"the first typeset", [] {}, false, true, {"1 Burrows", "section 1 on page 1", "Wombatology", "apple"}},
        {"no edit", [] {}, true, false, {"apple"}},
        {"a word of the paragraph", [&] { setText(model, document("pear", false, "triggs", false)); }, true, false,
         {"a pear here", "section 1"}},
        {"a section before the label", [&] { setText(model, document("pear", true, "triggs", false)); }, false, {},
         {"2 Burrows", "section 2 on page 1"}},
        {"a page break before the label", [&] { setText(model, document("pear", true, "triggs", true)); }, false, {},
         {"2 Burrows 2", "section 2 on page 2"}},
        {"a new citation", [&] { setText(model, document("pear", true, "triggs,wells", true)); }, false, true,
         {"Burrowing", "[1, 2]"}},
        {"a word again", [&] { setText(model, document("plum", true, "triggs,wells", true)); }, true, false,
         {"a plum here", "section 2 on page 2"}},
        {"the database changed by another program",
         [&] {
             write("refs.bib", database("Numbatics"));
             // The project's copy of the file follows it once it hears of
             // the change; the typeset reads that copy.
             EXPECT_TRUE(pumpUntil(
                 [&] {
                     for (const auto &document : controller->allDocuments()) {
                         auto held = document->documentModel();
                         if (held && document->path().stdString() == file("refs.bib") &&
                             held->text().stdString().find("Numbatics") == std::string::npos) {
                             return false;
                         }
                     }
                     return true;
                 },
                 60));
         },
         true, true, {"Numbatics"}},
        {"a forced full typeset",
         [&] { controller->projectWorkspace()->setFileHashes({}, true); }, false, true, {"Numbatics", "section 2"}},
        {"the intermediate files removed", [&] { typesetter->removeIntermediateFiles(); }, false, true,
         {"Numbatics", "section 2", "a plum here"}},
    };
    // clang-format on
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        auto job = std::dynamic_pointer_cast<LocalTypesetJob>(typeset());
        ASSERT_TRUE(job);
        ASSERT_EQ(job->status(), kCompleted) << issuesOf(job->result()->log());
        auto [passes, bibliographies] = passesAndBibliographies(job);
        std::string steps = stepsOf(job->result()->log());
        if (step.once && engine != 1 && std::string(step.what) == "no edit") {
            // The installed tools are not run at all for unchanged files.
            EXPECT_LE(passes, 1) << steps;
        } else if (step.once) {
            EXPECT_EQ(passes, 1) << steps;
        } else {
            EXPECT_GE(passes, 2) << steps;
        }
        if (step.bibliography) {
            EXPECT_EQ(bibliographies > 0, *step.bibliography) << steps;
        }
        std::string text = spaced(pdfText(file("main.pdf")));
        ASSERT_FALSE(text.empty());
        for (const char *shown : step.shown) {
            EXPECT_NE(text.find(shown), std::string::npos) << shown << " in: " << text;
        }
        EXPECT_EQ(text.find("??"), std::string::npos) << text;
        EXPECT_EQ(text.find("[?]"), std::string::npos) << text;
    }

    // A typeset cancelled in its pass (held there until a file outside the
    // project appears): on the built-in engine it leaves nothing to read
    // back, and the next one starts from the sources, BibTeX included; on
    // the installed tools the cancelled run's files are not taken, and the
    // next one reads those of the last completed typeset. Either way the
    // PDF comes out whole.
    std::string stop = std::string(scratch / "signals") + "/stop.tex";
    std::string good = document("plum", true, "triggs,wells", true);
    std::string waiting = good;
    waiting.insert(waiting.find("\\section{Burrows}"),
                   "\\def\\waitforstop{\\IfFileExists{" + stop + "}{}{\\waitforstop}}\\waitforstop\n");
    setText(model, waiting);
    size_t before = display->completed.size();
    std::shared_ptr<TypesetJob> cancelled;
    typesetter->typeset([&](std::shared_ptr<TypesetJob> job, zkc::String) { cancelled = job; });
    ASSERT_TRUE(pumpUntil([&] { return cancelled != nullptr; }, 60));
    // Into its pass, past \begin{document}, where the .aux is begun anew.
    pumpUntil([] { return false; }, 2);
    cancelled->cancel();
    writeProjectFile(stop, "");
    ASSERT_TRUE(pumpUntil([&] { return display->completed.size() > before; }, 120));
    waitUntilIdle();
    EXPECT_EQ(cancelled->status(), kCancelled);
    setText(model, good);
    auto again = std::dynamic_pointer_cast<LocalTypesetJob>(typeset());
    ASSERT_TRUE(again);
    ASSERT_EQ(again->status(), kCompleted) << issuesOf(again->result()->log());
    if (engine == 1) {
        auto [passes, bibliographies] = passesAndBibliographies(again);
        EXPECT_GE(passes, 2) << stepsOf(again->result()->log());
        EXPECT_GT(bibliographies, 0) << stepsOf(again->result()->log());
    }
    std::string text = spaced(pdfText(file("main.pdf")));
    EXPECT_NE(text.find("section 2 on page 2"), std::string::npos) << text;
    EXPECT_EQ(text.find("??"), std::string::npos) << text;
    EXPECT_EQ(text.find("[?]"), std::string::npos) << text;
    closeAndWait(controller);
}

// The SyncTeX file beside the PDF of each typeset of the built-in engine is
// that typeset's, complete when the job ends (it is made beside the PDF's
// finishing): after each edit, TeX Live's synctex finds the paragraph's new
// line on its new page, and the place it names there leads back to that line.
TEST_F(TypesetRoads, TheBuiltInEnginesSyncTexFileFollowsEachEdit)
{
    if (!haveEngineFiles() || !haveProgram("synctex")) {
        ZK_MISSING_ORACLE() << "the build's LaTeX format and pack, and synctex, are needed";
    }
    // Pages of filler before the paragraph, two lines each: the paragraph
    // stands on line 3 + 2 * pages, on page 1 + pages.
    auto document = [](int pages, const std::string &word) {
        std::string text = "\\documentclass{article}\n\\begin{document}\n";
        for (int page = 1; page <= pages; ++page) {
            text += "Filler page " + std::to_string(page) + ".\n\\clearpage\n";
        }
        return text + "The burrows hold a " + word + " here.\n\\end{document}\n";
    };
    write("main.tex", document(0, "apple"));
    auto controller = openProject("main.tex", 1, false);
    auto model = controller->rootDocumentModel();
    ASSERT_TRUE(model);
    struct Step {
        const char *what;
        int pages;
        const char *word;
    };
    // The first step typesets the text as it was opened.
    for (const Step &step :
         {Step{"the first typeset", 0, nullptr}, Step{"a page before the paragraph", 1, "apple"},
          Step{"two pages and a word", 2, "pear"}, Step{"a word only", 2, "plum"}, Step{"the pages gone", 0, "plum"}}) {
        SCOPED_TRACE(step.what);
        if (step.word) {
            setText(model, document(step.pages, step.word));
        }
        fs::remove(file("main.synctex.gz"));
        auto job = typeset();
        ASSERT_TRUE(job);
        ASSERT_EQ(job->status(), kCompleted) << issuesOf(job->result()->log());
        ASSERT_TRUE(fs::exists(file("main.synctex.gz"))) << "no SyncTeX data beside the PDF";
        int line = 3 + 2 * step.pages;
        // The data names the project's files by their full paths.
        auto [view, viewStatus] = runCommand("cd '" + root + "' && synctex view -i " + std::to_string(line) + ":1:'" +
                                             file("main.tex") + "' -o main.pdf 2>/dev/null");
        std::vector<std::string> found = firstMatch(view, "Page:(\\d+)\\s+x:([0-9.]+)\\s+y:([0-9.]+)");
        ASSERT_EQ(found.size(), 4u) << view;
        EXPECT_EQ(std::stoi(found[1]), 1 + step.pages) << view;
        auto [edit, editStatus] = runCommand("cd '" + root + "' && synctex edit -o " + found[1] + ":" + found[2] + ":" +
                                             found[3] + ":main.pdf 2>/dev/null");
        std::vector<std::string> named = firstMatch(edit, "Line:(\\d+)");
        ASSERT_EQ(named.size(), 2u) << edit;
        EXPECT_EQ(std::stoi(named[1]), line) << edit;
    }
    closeAndWait(controller);
}

// The built-in engine's SyncTeX file names each file where it was read, as
// pdflatex -synctex=1 names it: the project's own (a subfolder's, an
// \include's, one whose name has a space) in the project, a class, a
// package and a plain file of the distribution (read from the pack, which
// holds copies of them) at their places in the TeX tree, a package of a
// TEXINPUTS folder in that folder. TeX Live's synctex so leads from the
// words the distribution's file set to that file and from the project's to
// the project's, and the application's jump from the PDF opens the
// project's file and refuses the distribution's as outside the project.
TEST_F(TypesetRoads, TheBuiltInEnginesSyncTexFileNamesEachFileWhereItWasRead)
{
    if (!haveEngineFiles() || !haveProgram("synctex") || !haveProgram("pdflatex") || !haveProgram("kpsewhich")) {
        ZK_MISSING_ORACLE() << "the build's LaTeX format and pack, pdflatex, kpsewhich and synctex are needed";
    }
    auto [storyFound, storyStatus] = runCommand("kpsewhich story.tex 2>/dev/null");
    std::string story = storyFound.substr(0, storyFound.find('\n'));
    if (story.empty()) {
        ZK_MISSING_ORACLE() << "TeX Live's story.tex is needed";
    }
    std::string shelf = std::string(scratch / "shelf");
    writeProjectFile(shelf + "/zkshelf.sty", "\\ProvidesPackage{zkshelf}\n\\newcommand\\zkshelf{shelved}\n");
    struct Restore {
        zkc::String tex = Settings::shared().texinputsPath();
        ~Restore() { Settings::shared().setTexinputsPath(tex); }
    } restore;
    Settings::shared().setTexinputsPath(zkc::String(shelf));
    const std::vector<std::pair<std::string, std::string>> files = {
        {"main.tex", "\\documentclass{article}\n\\usepackage{xcolor}\n\\usepackage{zkshelf}\n\\begin{document}\n"
                     "The main file's words, \\zkshelf.\n\\input{sub/part}\n\\input{\"with space\"}\n"
                     "\\input{story}\n\\include{chap/one}\n\\end{document}\n"},
        {"sub/part.tex", "The part in a subfolder.\n"},
        {"with space.tex", "The file with a space in its name.\n"},
        {"chap/one.tex", "The chapter that is included.\n"},
    };
    std::string peer = std::string(scratch / "peer");
    for (const auto &[name, text] : files) {
        write(name, text);
        writeProjectFile(peer + "/" + name, text);
    }
    auto [made, madeStatus] = runCommand("cd '" + peer + "' && TEXINPUTS='" + shelf +
                                         ":' pdflatex -synctex=1 -interaction=nonstopmode main.tex 2>&1");
    ASSERT_TRUE(fs::exists(peer + "/main.synctex.gz")) << made;

    // The files the Input lines name, each as its real path, a file of the
    // project as "project:" and its path in the project; the PDF drivers'
    // own files and the configuration files that choose them (the engine's
    // own, by design) aside. Each file named outside the project is there
    // (the built-in engine keeps its .aux files to itself).
    auto inputsOf = [](const std::string &folder) {
        auto [text, status] = runCommand("gzip -dc '" + folder + "/main.synctex.gz'");
        std::string base = fs::weakly_canonical(folder).string() + "/";
        std::set<std::string> named;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            if (line.compare(0, 6, "Input:") != 0) {
                continue;
            }
            fs::path name = line.substr(line.find(':', 6) + 1);
            std::string real = fs::weakly_canonical(name.is_absolute() ? name : fs::path(folder) / name).string();
            zkc::String leaf(fs::path(real).filename().string());
            if (!zkc::regexMatchRanges(leaf, "(pdftex|marqeltex)[^/]*\\.def$|^(pgfsys-common-pdf\\.def|"
                                             "epstopdf-base\\.sty|epstopdf-sys\\.cfg|supp-pdf\\.mkii|"
                                             "color\\.cfg|graphics\\.cfg)$")
                     .empty()) {
                continue;
            }
            if (real.compare(0, base.size(), base) == 0) {
                named.insert("project:" + real.substr(base.size()));
            } else {
                EXPECT_TRUE(fs::exists(real)) << line;
                named.insert(real);
            }
        }
        return named;
    };
    std::set<std::string> theirs = inputsOf(peer);
    ASSERT_FALSE(theirs.empty());
    for (const std::string &expected :
         {std::string("project:main.tex"), std::string("project:sub/part.tex"), std::string("project:with space.tex"),
          std::string("project:chap/one.tex"), fs::weakly_canonical(story).string(),
          fs::weakly_canonical(shelf + "/zkshelf.sty").string()}) {
        EXPECT_TRUE(theirs.count(expected)) << expected << " is not among pdflatex's inputs";
    }

    // The project's outputs beside its files and in the hidden folder.
    for (bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "outputs in the hidden folder" : "outputs beside the files");
        fs::remove(file("main.synctex.gz"));
        auto controller = openProject("main.tex", 1, hidden);
        auto job = typeset();
        ASSERT_TRUE(job);
        ASSERT_EQ(job->status(), kCompleted) << issuesOf(job->result()->log());
        ASSERT_TRUE(fs::exists(file("main.synctex.gz"))) << "no SyncTeX data beside the PDF";

        EXPECT_EQ(inputsOf(root), theirs);

        SyncController sync;
        sync.setSyncDatabase(SyncTexDatabase::openForOutput(zkc::String(file("main.pdf"))));
        sync.setProjectFolder(zkc::String(root));
        ASSERT_TRUE(sync.syncDatabase());
        struct Place {
            const char *what;
            std::string source;
            int line;
            bool inProject;
        };
        for (const Place &place : {Place{"the story's first paragraph", story, 7, false},
                                   Place{"the subfolder's part", file("sub/part.tex"), 1, true},
                                   Place{"the file with a space", file("with space.tex"), 1, true}}) {
            SCOPED_TRACE(place.what);
            auto [view, viewStatus] = runCommand("cd '" + root + "' && synctex view -i " + std::to_string(place.line) +
                                                 ":1:'" + place.source + "' -o main.pdf 2>/dev/null");
            std::vector<std::string> found = firstMatch(view, "Page:(\\d+)\\s+x:([0-9.]+)\\s+y:([0-9.]+)");
            ASSERT_EQ(found.size(), 4u) << view;
            auto [edit, editStatus] = runCommand("cd '" + root + "' && synctex edit -o " + found[1] + ":" + found[2] +
                                                 ":" + found[3] + ":main.pdf 2>/dev/null");
            std::vector<std::string> input = firstMatch(edit, "Input:([^\\n]+)\\n");
            ASSERT_EQ(input.size(), 2u) << edit;
            EXPECT_EQ(fs::weakly_canonical(input[1]), fs::weakly_canonical(place.source)) << edit;
            SyncSourceAnswer answer = sync.inverseSearch(
                std::stol(found[1]) - 1, zkc::Point(std::stod(found[2]), std::stod(found[3])), zkc::String());
            if (place.inProject) {
                ASSERT_EQ(answer.status, kSyncStatusSuccess);
                EXPECT_EQ(fs::weakly_canonical(answer.path.stdString()), fs::weakly_canonical(place.source));
                EXPECT_EQ(answer.line, place.line);
            } else {
                EXPECT_EQ(answer.status, kSyncStatusOutsideProject) << answer.path.stdString();
            }
        }
        closeAndWait(controller);
    }
}

// Between typesets of the built-in engine, which keeps its files, format and
// fonts from one typeset to the next, a package and an input file of the
// project changed on disk by another program are read again, and the
// engine's Unicode mode chosen in the settings is the next typeset's: each
// time pdftotext finds the new words in the PDF, and pdffonts the Unicode
// mode's font once it is chosen.
TEST_F(TypesetRoads, FilesChangedOnDiskAndTheEnginesModeReachTheNextTypeset)
{
    if (!haveEngineFiles() || !haveProgram("pdftotext") || !haveProgram("pdffonts")) {
        ZK_MISSING_ORACLE() << "the build's LaTeX formats and pack, pdftotext and pdffonts are needed";
    }
    auto package = [](const std::string &word) { return "\\newcommand\\zkword{" + word + "}\n"; };
    auto chapter = [](const std::string &word) { return "The chapter names a " + word + ".\n"; };
    write("zkedit.sty", package("Aardvark"));
    write("chapter.tex", chapter("Bandicoot"));
    write("main.tex", "\\documentclass{article}\n\\usepackage{zkedit}\n\\begin{document}\n"
                      "The package names the \\zkword.\n\\input{chapter}\n\\end{document}\n");
    auto controller = openProject("main.tex", 1, false);
    // A file written by another program, once the project's copy of it (if
    // it holds one) follows it: the typeset reads that copy.
    auto changeOnDisk = [&](const std::string &name, const std::string &text, const std::string &word) {
        write(name, text);
        EXPECT_TRUE(pumpUntil(
            [&] {
                for (const auto &document : controller->allDocuments()) {
                    auto held = document->documentModel();
                    if (held && document->path().stdString() == file(name) &&
                        held->text().stdString().find(word) == std::string::npos) {
                        return false;
                    }
                }
                return true;
            },
            60));
    };
    struct Step {
        const char *what;
        std::function<void()> change;
        std::vector<const char *> shown, gone;
        bool unicode;
    };
    // clang-format off
    const std::vector<Step> steps = {
        {"the first typeset", [] {}, {"the Aardvark", "a Bandicoot"}, {}, false},
        {"the package changed", [&] { changeOnDisk("zkedit.sty", package("Cassowary"), "Cassowary"); },
         {"the Cassowary", "a Bandicoot"}, {"Aardvark"}, false},
        {"the input file changed", [&] { changeOnDisk("chapter.tex", chapter("Dingo"), "Dingo"); },
         {"the Cassowary", "a Dingo"}, {"Bandicoot"}, false},
        {"the Unicode mode chosen",
         [&] {
             controller->projectWorkspace()->typesetSettings()->params()->setTypesetEngine(8);
             controller->updateTypesetConfiguration();
             pump();
         },
         {"the Cassowary", "a Dingo"}, {}, true},
        {"the package changed in the Unicode mode",
         [&] { changeOnDisk("zkedit.sty", package("Echidna"), "Echidna"); }, {"the Echidna", "a Dingo"},
         {"Cassowary"}, true},
    };
    // clang-format on
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        auto job = typeset();
        ASSERT_TRUE(job);
        ASSERT_EQ(job->status(), kCompleted) << issuesOf(job->result()->log());
        std::string text = spaced(pdfText(file("main.pdf")));
        ASSERT_FALSE(text.empty());
        for (const char *shown : step.shown) {
            EXPECT_NE(text.find(shown), std::string::npos) << shown << " in: " << text;
        }
        for (const char *gone : step.gone) {
            EXPECT_EQ(text.find(gone), std::string::npos) << gone << " in: " << text;
        }
        auto [fonts, status] = runCommand("pdffonts '" + file("main.pdf") + "' 2>&1");
        ASSERT_EQ(status, 0) << fonts;
        // Latin Modern's OpenType font in the Unicode mode, Computer Modern's
        // Type 1 font in the other.
        EXPECT_NE(fonts.find(step.unicode ? "LMRoman10-Regular" : "CMR10"), std::string::npos) << fonts;
        EXPECT_EQ(fonts.find(step.unicode ? "CMR10" : "LMRoman10-Regular"), std::string::npos) << fonts;
    }
    closeAndWait(controller);
}

} // namespace
} // namespace qd
