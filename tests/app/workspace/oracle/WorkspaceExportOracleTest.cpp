// Exports read back by programs nobody here wrote: a zip archive by Python's
// zipfile, an exported folder by pdflatex and pdftotext.

#include "tests/app/workspace/WorkspaceExportTestSupport.h"

#include <filesystem>

namespace qd {
namespace {

using namespace qd::testing;

class WorkspaceExportOracle : public ExportFixture {
protected:
    void makeBook()
    {
        write("book/main.tex", "\\documentclass{article}\n\\begin{document}\n\\section{Start}\nOpening words.\n"
                               "\\input{chapters/a}\n\\input{chapters/b}\n\\end{document}\n");
        write("book/chapters/a.tex", "\\section{Alpha}\nThe first chapter speaks of apples.\n");
        write("book/chapters/b.tex", "\\section{Beta}\nThe second chapter speaks of bananas.\n");
    }
    // pdflatex in the folder, then the PDF's text; "" when nothing came out.
    std::string typesetText(const std::string &folder)
    {
        runCommand("cd '" + folder + "' && pdflatex -interaction=nonstopmode main.tex >/dev/null 2>&1");
        if (!std::filesystem::exists(folder + "/main.pdf")) {
            return std::string();
        }
        return runCommand("pdftotext '" + folder + "/main.pdf' -").first;
    }
};

TEST_F(WorkspaceExportOracle, ExportedFolderTypesetsToTheSameText)
{
    QD_REQUIRE_PROGRAM("pdflatex");
    QD_REQUIRE_PROGRAM("pdftotext");
    makeBook();
    std::string original = typesetText(file("book"));
    ASSERT_NE(original.find("bananas"), std::string::npos);
    auto controller = openController("book/main.tex");

    std::string out = scratch / "exported";
    auto [done, rootPath] = exportTo(controller, out);
    ASSERT_TRUE(done);
    EXPECT_EQ(rootPath, out + "/main.tex");
    EXPECT_EQ(fileText(out + "/chapters/a.tex"), fileText(file("book/chapters/a.tex")));
    EXPECT_EQ(fileText(out + "/main.pdf"), fileText(file("book/main.pdf")));
    std::filesystem::remove(out + "/main.pdf");
    EXPECT_EQ(typesetText(out), original);
    closeAndWait(controller);
}

TEST_F(WorkspaceExportOracle, ZipArchiveReadsBackWithPythonsZipfile)
{
    makeBook();
    write("shared/defs.tex", "\\newcommand{\\fruit}{apple}\n");
    write("book/main.tex", "\\documentclass{article}\n\\begin{document}\n\\input{../shared/defs}\n"
                           "\\input{chapters/a}\n\\input{chapters/b}\n\\end{document}\n");
    write("book/main.pdf", "%PDF-1.4 not really a PDF, but bytes to carry\n");
    auto controller = openController("book/main.tex");
    ASSERT_EQ(documentPaths(controller), (std::vector<std::string>{"book/chapters/a.tex", "book/chapters/b.tex",
                                                                   "book/main.tex", "shared/defs.tex"}));
    std::string archive = scratch / "book.zip";
    // Something already at the path is replaced only by a whole archive.
    writeProjectFile(archive, "old");
    ASSERT_EQ(zipTo(controller, archive), "");

    // The file set's order: the root first, then the subfiles as linked.
    std::vector<std::string> entries;
    for (const auto &document : controller->workspaceFileSet()->documents()) {
        std::string path = document->path().stdString();
        std::string name =
            path.rfind(file("book/"), 0) == 0 ? path.substr(file("book/").size()) : path.substr(path.rfind('/') + 1);
        entries.push_back("main/" + name + "=" + path);
    }
    entries.push_back("main/main.pdf=" + file("book/main.pdf"));
    std::string arguments;
    for (const auto &entry : entries) {
        arguments += " '" + entry + "'";
    }
    auto [report, status] = runCommand(python() + " " ZK_SOURCE_DIR "/tests/app/workspace/oracle/zip_oracle.py '" +
                                       archive + "'" + arguments + " 2>&1");
    EXPECT_EQ(report, "ok\n");
    EXPECT_EQ(status, 0);
    // Nothing is left beside the archive.
    for (const auto &entry : std::filesystem::directory_iterator(scratch.path())) {
        EXPECT_EQ(entry.path().filename().string().rfind(".book.zip", 0), std::string::npos) << entry.path();
    }
    closeAndWait(controller);
}

} // namespace
} // namespace qd
