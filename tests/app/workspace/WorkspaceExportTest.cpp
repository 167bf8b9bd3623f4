// Exports of a project into its own folder, to an archive path that cannot
// be written, and the names an archive refuses.

#include "tests/app/workspace/WorkspaceExportTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace qd {
namespace {

using namespace qd::testing;

class WorkspaceExport : public ExportFixture {
protected:
    void makeBook()
    {
        write("book/main.tex", "\\documentclass{article}\n\\begin{document}\n\\input{chapters/a}\n"
                               "\\input{../shared/defs}\n\\end{document}\n");
        write("book/chapters/a.tex", "\\section{Alpha}\nApples.\n");
        write("shared/defs.tex", "\\newcommand{\\fruit}{apple}\n");
        write("book/main.pdf", "%PDF pretend\n");
    }
};

TEST_F(WorkspaceExport, IntoTheProjectsOwnFolderLosesNothing)
{
    makeBook();
    auto controller = openController("book/main.tex");
    ASSERT_EQ(controller->allDocuments().size(), 3u);
    std::vector<std::string> files = {"book/main.tex", "book/chapters/a.tex", "shared/defs.tex", "book/main.pdf"};
    std::map<std::string, std::string> before;
    for (const auto &name : files) {
        before[name] = fileText(file(name));
    }
    auto [done, rootPath] = exportTo(controller, file("book"));
    EXPECT_TRUE(done);
    EXPECT_EQ(rootPath, file("book/main.tex"));
    for (const auto &name : files) {
        EXPECT_EQ(fileText(file(name)), before[name]) << name;
    }
    // The document outside the root folder is copied beside the root file.
    EXPECT_EQ(fileText(file("book/defs.tex")), before["shared/defs.tex"]);

    // Into a folder that already holds a PDF: that file is kept.
    write("out/main.pdf", "mine\n");
    auto second = exportTo(controller, file("out"));
    EXPECT_TRUE(second.first);
    EXPECT_EQ(fileText(file("out/main.pdf")), "mine\n");
    EXPECT_EQ(fileText(file("out/chapters/a.tex")), before["book/chapters/a.tex"]);
    closeAndWait(controller);
}

TEST_F(WorkspaceExport, AnArchivePathThatCannotBeWrittenGivesAClearError)
{
    makeBook();
    auto controller = openController("book/main.tex");
    std::string locked = scratch / "locked";
    std::filesystem::create_directories(locked);
    ::chmod(locked.c_str(), 0500);
    bool enforced = ::access(locked.c_str(), W_OK) != 0; // not under root
    struct Case {
        const char *name;
        std::string path;
        bool applies;
    } cases[] = {
        {"missing folder", scratch / "no/such/folder/book.zip", true},
        {"read-only folder", locked + "/book.zip", enforced},
        {"a folder in the way", file("book"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.applies) {
            continue;
        }
        std::string message = zipTo(controller, c.path);
        EXPECT_NE(message.find(c.path), std::string::npos) << message;
    }
    ::chmod(locked.c_str(), 0700);
    EXPECT_TRUE(std::filesystem::is_empty(locked));
    EXPECT_TRUE(std::filesystem::is_directory(file("book")));
    closeAndWait(controller);
}

TEST(ZipArchiveNames, OnlyRelativeNamesInsideTheArchiveAreTaken)
{
    struct Case {
        const char *name;
        bool safe;
    } cases[] = {
        {"main/main.tex", true},
        {"main/ch/one.tex", true},
        {"main/caf\xc3\xa9.tex", true},
        {"", false},
        {"/etc/passwd", false},
        {"main/../x.tex", false},
        {"..", false},
        {"main/./x.tex", false},
        {"main//x.tex", false},
        {"main/x\\..\\y", false},
        {"main/", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ZipArchive::isSafeEntryName(zkc::String(c.name)), c.safe) << c.name;
    }
    ZipArchive archive;
    EXPECT_FALSE(archive.addFile(zkc::String("/etc/hostname"), zkc::String("x")));
    EXPECT_FALSE(archive.close());
}

} // namespace
} // namespace qd
