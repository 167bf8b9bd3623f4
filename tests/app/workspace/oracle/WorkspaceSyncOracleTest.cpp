// A project typeset by pdflatex with SyncTeX data, opened by a project
// controller with a window bound: its jumps between source and PDF land where
// TeX Live's synctex command says they do.

#include "app/pdf/DisplayablePDF.h"
#include "tests/app/workspace/ProjectTestSupport.h"
#include "tests/app/workspace/WorkspaceTestSupport.h"
#include "tests/app/workspace/WorkspaceSyncTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

namespace qd {
namespace {

using namespace qd::testing;

// The fields of the first result of a synctex command ("Page:1" ...).
std::map<std::string, std::string> firstSynctexResult(const std::string &output)
{
    std::map<std::string, std::string> fields;
    std::istringstream lines(output);
    std::string line;
    bool inResult = false;
    while (std::getline(lines, line)) {
        if (line == "SyncTeX result begin") {
            inResult = true;
            continue;
        }
        if (line == "SyncTeX result end") {
            break;
        }
        auto colon = line.find(':');
        if (inResult && colon != std::string::npos && !fields.count(line.substr(0, colon))) {
            fields[line.substr(0, colon)] = line.substr(colon + 1);
        }
    }
    return fields;
}

// A chapter of numbered sentences, a blank line after every third.
std::string chapterText(const std::string &name, int sentences)
{
    std::string text;
    for (int i = 1; i <= sentences; ++i) {
        text += "Sentence " + std::to_string(i) + " of chapter " + name +
                " runs on with enough words to fill most of a line of the text block.\n";
        if (i % 3 == 0) {
            text += "\n";
        }
    }
    return text;
}

class WorkspaceSyncOracle : public ProjectFixture {
protected:
    void SetUp() override
    {
        ProjectFixture::SetUp();
        write("main.tex", "\\documentclass{article}\n"
                          "\\begin{document}\n"
                          "\\section{First}\n"
                          "\\input{chapters/a}\n"
                          "\\section{Second}\n"
                          "\\input{chapters/b}\n"
                          "\\end{document}\n");
        write("chapters/a.tex", chapterText("a", 90));
        write("chapters/b.tex", chapterText("b", 90));
    }

    // Runs pdflatex with SyncTeX output in the project folder.
    void typeset()
    {
        auto [output, status] =
            runCommand("cd " + quote(root) + " && pdflatex -synctex=1 -interaction=nonstopmode main.tex 2>&1");
        ASSERT_EQ(status, 0) << output;
        ASSERT_TRUE(std::filesystem::exists(root + "/main.synctex.gz"));
    }

    std::map<std::string, std::string> synctex(const std::string &arguments)
    {
        auto [output, status] = runCommand("cd " + quote(root) + " && synctex " + arguments + " 2>&1");
        EXPECT_EQ(status, 0) << output;
        return firstSynctexResult(output);
    }
};

TEST_F(WorkspaceSyncOracle, JumpsLandWhereTheSynctexCommandSays)
{
    QD_REQUIRE_PROGRAM("pdflatex");
    QD_REQUIRE_PROGRAM("synctex");
    typeset();
    auto controller = open<SyncJumpController>("main.tex");
    ASSERT_TRUE(pumpUntil([&] { return loaded && quiet(controller); }));
    auto a = controller->documentForPath(zkc::String("chapters/a.tex"));
    ASSERT_TRUE(a);

    // Binding the window shows the PDF already beside the root file.
    auto display = std::make_shared<SyncWindowDisplay>();
    controller->setWorkspaceDisplay(display);
    ASSERT_EQ(display->output->shown.size(), 1u);
    ASSERT_TRUE(display->output->shown[0]);
    // The PDF's SyncTeX file is read on a worker thread.
    ASSERT_TRUE(pumpUntil([&] { return controller->syncController()->syncDatabase() != nullptr; }));
    EXPECT_TRUE(display->output->shown[0]->openedFromDisk());
    EXPECT_EQ(display->editor->hub.lock().get(), static_cast<SyncTexHubProtocol *>(controller.get()));

    struct Forward {
        std::string file;
        long line;
    } forwards[] = {{"chapters/a.tex", 12}, {"chapters/a.tex", 1},   {"chapters/a.tex", 70},
                    {"chapters/b.tex", 40}, {"chapters/b.tex", 119}, {"main.tex", 3}};
    for (const Forward &f : forwards) {
        SCOPED_TRACE(f.file + ":" + std::to_string(f.line));
        auto expected = synctex("view -i " + std::to_string(f.line) + ":1:" + f.file + " -o main.pdf");
        ASSERT_TRUE(expected.count("Page"));
        size_t before = display->output->jumps.size();
        EXPECT_TRUE(controller->syncPDFToFileLine(zkc::String(root + "/" + f.file), f.line, 1));
        ASSERT_EQ(display->output->jumps.size(), before + 1);
        const ViewerPosition &jump = display->output->jumps.back();
        EXPECT_EQ(jump.page + 1, std::stol(expected["Page"]));
        // The box of the line: synctex prints its left edge, its baseline
        // and its height above the baseline.
        EXPECT_NEAR(jump.rect.origin.x, std::stod(expected["h"]), 0.01);
        EXPECT_NEAR(jump.rect.origin.y, std::stod(expected["v"]) - std::stod(expected["H"]), 0.01);
        EXPECT_FALSE(display->output->jumpFlags.back());
    }

    // A command-click in the editor: a character of line 12 of the chapter.
    controller->createEditorController(display->editor);
    controller->setCurrentDocumentCommon(a);
    zkc::String text = a->documentModel()->text();
    zkc::Range line12 = text.rangeOfLine(11);
    ASSERT_GE(line12.location, 0);
    auto expected = synctex("view -i 12:1:chapters/a.tex -o main.pdf");
    size_t before = display->output->jumps.size();
    controller->syncPDFToCharacterIndex(line12.location + 5);
    ASSERT_EQ(display->output->jumps.size(), before + 1);
    EXPECT_EQ(display->output->jumps.back().page + 1, std::stol(expected["Page"]));

    // Clicks on the PDF open the file and line synctex edit names.
    struct Click {
        long page;
        double x, y;
    } clicks[] = {{3, 200, 200}, {3, 300, 420}, {3, 160, 600}, {1, 250, 300}, {5, 200, 250}};
    for (const Click &c : clicks) {
        std::ostringstream place;
        place << c.page << ":" << c.x << ":" << c.y;
        SCOPED_TRACE(place.str());
        auto answer = synctex("edit -o " + place.str() + ":main.pdf");
        ASSERT_TRUE(answer.count("Input") && answer.count("Line"));
        std::string input = std::filesystem::path(answer["Input"]).lexically_normal().string();
        size_t jumps = controller->jumps.size();
        controller->syncEditorToPDFPoint(zkc::Point(c.x, c.y), c.page - 1, zkc::String(), zkc::String());
        ASSERT_EQ(controller->jumps.size(), jumps + 1);
        EXPECT_EQ(controller->jumps.back().path, input);
        EXPECT_EQ(controller->jumps.back().line, std::stol(answer["Line"]));
    }
    closeAndWait(controller);
}

TEST_F(WorkspaceSyncOracle, AClickOnTextFromOutsideTheProjectOpensNothing)
{
    QD_REQUIRE_PROGRAM("pdflatex");
    QD_REQUIRE_PROGRAM("synctex");
    // The project inputs a file from a folder beside it.
    writeProjectFile(scratch / "elsewhere/outside.tex", chapterText("outside", 60));
    write("main.tex", "\\documentclass{article}\n\\begin{document}\n\\input{../elsewhere/outside}\n\\end{document}\n");
    typeset();
    auto answer = synctex("edit -o 1:250:300:main.pdf");
    ASSERT_NE(answer["Input"].find("outside.tex"), std::string::npos);

    auto controller = open<SyncJumpController>("main.tex");
    ASSERT_TRUE(pumpUntil([&] { return loaded && quiet(controller); }));
    auto display = std::make_shared<SyncWindowDisplay>();
    controller->setWorkspaceDisplay(display);
    ASSERT_EQ(display->output->shown.size(), 1u);
    ASSERT_TRUE(pumpUntil([&] { return controller->syncController()->syncDatabase() != nullptr; }));
    controller->syncEditorToPDFPoint(zkc::Point(250, 300), 0, zkc::String(), zkc::String());
    EXPECT_TRUE(controller->jumps.empty());
    EXPECT_EQ(display->focusCount, 0);
    auto refused = controller->syncController()->inverseSearch(0, zkc::Point(250, 300), zkc::String());
    EXPECT_EQ(refused.status, kSyncStatusOutsideProject);
    closeAndWait(controller);
}

} // namespace
} // namespace qd
