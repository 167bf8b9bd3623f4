// The build-script folder: the preloaded scripts installed into a folder
// without scripts, earlier shipped copies the user left unchanged upgraded by
// digest, the user's own scripts kept and listed.

#include "app/AppTestSupport.h"
#include "app/core/Templates.h"
#include "core/base/Digest.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace qd;
using namespace qd::testing;
namespace fs = std::filesystem;

std::vector<std::string> names(const std::shared_ptr<BuildScriptManager> &manager)
{
    std::vector<std::string> result;
    for (const auto &script : manager->buildScripts())
        result.push_back(script->path().lastPathComponent().stdString());
    return result;
}

std::string digestOf(const std::string &text)
{
    return zkc::sha512HexOfString(text.c_str()).first.stdString();
}

TEST(BuildScriptManagerTest, PreloadedScriptsUpgradesAndTheUsersOwn)
{
    const std::string earlierLatexmk = "latexmk -pdf \"$MARQEL_ROOTFILE\"\n";
    const std::string earlierSweave = "R -e \"Sweave('$MARQEL_ROOTFILE')\"\n";
    const std::map<zkc::String, std::vector<zkc::String>> digests{
        {"latexmk.qdbuild", {zkc::String(digestOf(earlierLatexmk))}},
        {"Sweave.qdbuild", {zkc::String(digestOf(earlierSweave))}}};
    const std::string shipped = readFile(ZK_BINARY_DIR "/share/marqel/BuildScripts/latexmk.qdbuild");
    ASSERT_FALSE(shipped.empty());
    const std::vector<std::string> preloaded{"ePub.qdbuild", "latexmk.qdbuild", "Microsoft Word Document.qdbuild"};

    struct Row {
        const char *name;
        std::map<std::string, std::string> files;
        std::vector<std::string> listed;
        std::string latexmk; // what latexmk.qdbuild holds afterwards; "" none
    };
    const std::vector<Row> rows = {
        {"only a text file", {{"notes.txt", "x"}}, preloaded, shipped},
        {"an unchanged earlier latexmk is upgraded",
         {{"latexmk.qdbuild", earlierLatexmk}, {"Mine.qdbuild", "true\n"}},
         {"Mine.qdbuild", "latexmk.qdbuild"},
         shipped},
        {"an edited earlier latexmk stays",
         {{"latexmk.qdbuild", earlierLatexmk + "# mine\n"}},
         {"latexmk.qdbuild"},
         earlierLatexmk + "# mine\n"},
        {"an unchanged Sweave is removed, leaving the folder empty",
         {{"Sweave.qdbuild", earlierSweave}},
         preloaded,
         shipped},
        {"the user's own script alone", {{"My.Script.qdbuild", "true\n"}}, {"My.Script.qdbuild"}, ""},
        {"extensions in capitals count, others do not",
         {{"LOUD.QDBUILD", "true\n"}, {"quiet.txt", "true\n"}},
         {"LOUD.QDBUILD"},
         ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ScratchFolder dir;
        for (const auto &[name, text] : row.files)
            writeFile(dir / name, text);
        auto manager = BuildScriptManager::createWithDirectory(zkc::String(dir.path()), digests);
        EXPECT_EQ(names(manager), row.listed);
        EXPECT_EQ(fs::exists(dir / "latexmk.qdbuild") ? readFile(dir / "latexmk.qdbuild") : "", row.latexmk);
        EXPECT_FALSE(fs::exists(dir / "Sweave.qdbuild"));
    }
    EXPECT_EQ(BuildScript::make("/x/My.Script.qdbuild")->name().stdString(), "My.Script");
}

} // namespace
