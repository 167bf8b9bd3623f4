#include "app/core/Snippets.h"
#include "app/core/Symbols.h"
#include "app/core/Templates.h"

#include "app/AppTestSupport.h"
#include "app/core/ApplicationSupport.h"
#include "core/base/File.h"

#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>

namespace {

using qd::Snippet;
using qd::SnippetManager;
using qd::SymbolTable;
using qd::TemplateManager;
using qd::testing::LogCapture;
using qd::testing::ScratchFolder;
using zkc::String;

bool logged(LogCapture &log, const std::string &part)
{
    for (const std::string &message : log.messages()) {
        if (message.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(SnippetTest, HeaderLinesThenText)
{
    struct Case {
        const char *label;
        std::string text;
        // name, group, ctrl key, contents; no name: no snippet
        std::optional<std::string> name;
        std::string group, ctrlKey, contents;
    };
    const std::vector<Case> cases = {
        {"full header", "name: Figure\ngroup: Floats\nctrlkey:  F \n\n\\begin{figure}\n\\end{figure}\n", "Figure",
         "Floats", "f", "\\begin{figure}\n\\end{figure}\n"},
        {"fields in any case and order", "CtrlKey: x\nNAME: Cross\n\nbody", "Cross", "Other", "x", "body"},
        {"no header: all text, named after the file", "\\item one\n\nname: not a header\n", "file", "Other", "",
         "\\item one\n\nname: not a header\n"},
        {"header ended by the first other line", "name: Quick\n\\textbf{}", "Quick", "Other", "", "\\textbf{}"},
        {"line ends of Windows", "name: Win\r\ngroup: G\r\n\r\nA\r\nB", "Win", "G", "", "A\r\nB"},
        {"blank lines of the text are kept", "name: Gap\n\n\n  two\n", "Gap", "Other", "", "\n  two\n"},
        {"empty name keeps the file's", "name:\n\nbody", "file", "Other", "", "body"},
        {"no text after the header", "name: Empty\ngroup: G\n\n", std::nullopt, "", "", ""},
        {"only blanks after the header", "name: Blank\n\n  \n\t\n", std::nullopt, "", "", ""},
        {"header without the empty line", "name: Cut", std::nullopt, "", "", ""},
        {"empty file", "", std::nullopt, "", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        String problem;
        auto snippet = Snippet::parse(c.text, String("/snippets/file.snippet"), 3, &problem);
        if (!c.name) {
            EXPECT_EQ(snippet, nullptr);
            EXPECT_EQ(problem, String("it has no text to insert"));
            continue;
        }
        ASSERT_NE(snippet, nullptr);
        EXPECT_EQ(snippet->name().stdString(), *c.name);
        EXPECT_EQ(snippet->group().stdString(), c.group);
        EXPECT_EQ(snippet->ctrlKey().stdString(), c.ctrlKey);
        EXPECT_EQ(snippet->contents().stdString(), c.contents);
        EXPECT_EQ(snippet->number(), 3);
    }
}

TEST(SnippetManagerTest, FilesInNameOrderAndBadOnesSkipped)
{
    ScratchFolder scratch;
    qd::testing::writeFile(scratch / "b.snippet", "name: Second\n\nB");
    qd::testing::writeFile(scratch / "a.snippet", "name: First\nctrlkey: A\n\nA");
    qd::testing::writeFile(scratch / "c.snippet", "name: Nothing\n\n");
    qd::testing::writeFile(scratch / "d.snippet", "name: Latin-1\n\ncaf\xe9");
    qd::testing::writeFile(scratch / ".hidden.snippet", "name: Hidden\n\nH");
    ASSERT_EQ(mkdir((scratch / "folder.snippet").c_str(), 0700), 0);
    LogCapture log;
    auto manager = SnippetManager::createWithDirectory(String(scratch.path()));
    auto snippets = manager->snippets();
    ASSERT_EQ(snippets.size(), 2u);
    EXPECT_EQ(snippets[0]->name(), String("First"));
    EXPECT_EQ(snippets[0]->ctrlKey(), String("a"));
    EXPECT_EQ(snippets[1]->name(), String("Second"));
    EXPECT_EQ(snippets[1]->number(), 1);
    EXPECT_EQ(manager->snippetWithTag(1), snippets[1]);
    EXPECT_EQ(manager->snippetWithTag(2), nullptr);
    EXPECT_TRUE(logged(log, "c.snippet': it has no text to insert"));
    EXPECT_TRUE(logged(log, "d.snippet' is not UTF-8"));
}

TEST(TemplateManagerTest, BlankFirstThenFilesNamedByNameAndExtension)
{
    ScratchFolder scratch;
    qd::testing::writeFile(scratch / "Letter.TEX", "\\documentclass{letter}\n");
    qd::testing::writeFile(scratch / "Notes.md", "# Notes\n");
    qd::testing::writeFile(scratch / "Old.tex", "\xff\xfe");
    LogCapture log;
    auto manager = TemplateManager::createWithDirectory(String(scratch.path()));
    auto templates = manager->templates();
    ASSERT_EQ(templates.size(), 3u);
    EXPECT_EQ(templates[0]->name(), String("Blank LaTeX Document"));
    EXPECT_EQ(templates[0]->text(), String());
    EXPECT_EQ(templates[0]->extension(), String("tex"));
    EXPECT_EQ(templates[1]->name(), String("Letter"));
    EXPECT_EQ(templates[1]->extension(), String("tex"));
    EXPECT_EQ(templates[1]->text(), String("\\documentclass{letter}\n"));
    EXPECT_EQ(templates[2]->name(), String("Notes"));
    EXPECT_EQ(templates[2]->extension(), String("md"));
    EXPECT_EQ(manager->templateNamed(String("Notes")), templates[2]);
    EXPECT_TRUE(logged(log, "Old.tex' is not UTF-8"));
}

TEST(UserFoldersTest, MadeWhenMissingWithTheShippedFilesOnce)
{
    // The test program's own data folder stands for the user's.
    String support = qd::applicationSupportDirectory();
    ASSERT_TRUE(zkc::removeItemAtPath(support.stringByAppendingPathComponent(String("Snippets"))));
    String snippets = SnippetManager::snippetsDirectory();
    EXPECT_EQ(snippets, support.stringByAppendingPathComponent(String("Snippets")));
    auto shipped = SnippetManager::createWithDirectory(snippets)->snippets();
    ASSERT_GE(shipped.size(), 5u);
    for (const auto &snippet : shipped) {
        EXPECT_FALSE(snippet->group().isEmpty());
        EXPECT_FALSE(snippet->contents().isEmpty()) << snippet->name().stdString();
    }
    // A folder that exists is left as the user keeps it.
    zkc::removeItemAtPath(shipped[0]->path());
    SnippetManager::snippetsDirectory();
    EXPECT_EQ(SnippetManager::createWithDirectory(snippets)->snippets().size(), shipped.size() - 1);

    ASSERT_TRUE(zkc::removeItemAtPath(support.stringByAppendingPathComponent(String("Templates"))));
    auto templates = TemplateManager::createWithDirectory(TemplateManager::templatesDirectory())->templates();
    EXPECT_GE(templates.size(), 4u);
    EXPECT_TRUE(TemplateManager::shared()->templateNamed(String("Blank LaTeX Document")));

    String scripts = qd::BuildScriptManager::buildScriptsDirectory();
    EXPECT_TRUE(zkc::isDirectoryAtPath(scripts));
    struct stat status;
    ASSERT_EQ(stat(scripts.stdString().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST(SymbolTableTest, SectionsAndSymbolLines)
{
    ScratchFolder scratch;
    LogCapture log;
    auto table = SymbolTable::createWithText("; comment\n"
                                             "\\orphan = orphan.png\n"
                                             "[Greek]\n"
                                             "\\alpha = images/alpha.png\n"
                                             "  \\beta=beta.png  \n"
                                             "# another comment\n"
                                             "\n"
                                             "no equals sign\n"
                                             "[ ]\n"
                                             "\\lost = lost.png\n"
                                             "[Empty]\n"
                                             "[Relations]\n"
                                             "= = equals.png\n"
                                             "\\leq = \n",
                                             String(scratch.path()));
    auto categories = table->categories();
    ASSERT_EQ(categories.size(), 2u);
    EXPECT_EQ(categories[0]->name(), String("Greek"));
    auto greek = categories[0]->symbols();
    ASSERT_EQ(greek.size(), 2u);
    EXPECT_EQ(greek[0]->command(), String("\\alpha"));
    EXPECT_EQ(greek[0]->imagePath(), String(scratch / "images/alpha.png"));
    EXPECT_EQ(greek[1]->command(), String("\\beta"));
    EXPECT_EQ(categories[1]->name(), String("Relations"));
    ASSERT_EQ(categories[1]->symbols().size(), 1u);
    EXPECT_EQ(categories[1]->symbols()[0]->command(), String("="));
    EXPECT_TRUE(logged(log, "line 2: a symbol outside any category"));
    EXPECT_TRUE(logged(log, "line 8: not \"command = image\""));
    EXPECT_TRUE(logged(log, "line 9: a category without a name"));
    EXPECT_TRUE(logged(log, "line 14: not \"command = image\""));

    // A missing picture is logged once and gives no image.
    EXPECT_EQ(greek[0]->image(), nullptr);
    EXPECT_EQ(greek[0]->image(), nullptr);
    int reports = 0;
    for (const std::string &message : log.messages()) {
        reports += message.find("No image for the symbol '\\alpha'") != std::string::npos;
    }
    EXPECT_EQ(reports, 1);
}

TEST(SymbolTableTest, TheShippedTableHasAPictureForEverySymbol)
{
    QD_REQUIRE_PROGRAM("pdflatex");
    QD_REQUIRE_PROGRAM("pdftoppm");
    auto table = SymbolTable::shared();
    EXPECT_EQ(SymbolTable::shared(), table);
    auto categories = table->categories();
    ASSERT_GE(categories.size(), 5u);
    EXPECT_EQ(categories[0]->name(), String("Greek Letters"));
    size_t count = 0;
    LogCapture log;
    for (const auto &category : categories) {
        for (const auto &symbol : category->symbols()) {
            EXPECT_TRUE(symbol->command().hasPrefix(String("\\"))) << symbol->command().stdString();
            EXPECT_NE(symbol->image(), nullptr) << symbol->command().stdString();
            ++count;
        }
    }
    EXPECT_GE(count, 150u);
    EXPECT_EQ(categories[0]->symbols()[0]->image(), categories[0]->symbols()[0]->image());
}

} // namespace
