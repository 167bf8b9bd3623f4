// File digests against coreutils' sha512sum.

#include "app/AppTestSupport.h"
#include "app/typeset/TypesetDigests.h"

#include <gtest/gtest.h>

#include <random>

namespace qd {
namespace {

using qd::testing::runCommand;
using qd::testing::ScratchFolder;
using qd::testing::writeFile;

std::string sha512sum(const std::string &path)
{
    auto [out, status] = runCommand("sha512sum '" + path + "'");
    EXPECT_EQ(status, 0);
    return out.substr(0, out.find(' '));
}

TEST(TypesetDigestsOracleTest, FilesAgreeWithSha512sum)
{
    QD_REQUIRE_PROGRAM("sha512sum");
    ScratchFolder folder;
    std::mt19937 random(41);
    std::vector<std::pair<std::string, std::string>> files = {
        {"empty", ""},
        {"one byte", "x"},
        {"block edge", std::string(1024, 'a')},
        {"block edge plus one", std::string(1025, 'b')},
    };
    std::string binary(3 * 1024 * 1024 + 17, '\0');
    for (auto &c : binary) {
        c = static_cast<char>(random());
    }
    files.push_back({"binary with ünï name", binary});
    for (const auto &[name, bytes] : files) {
        std::string path = folder.path() + "/" + name;
        writeFile(path, bytes);
        std::string expected = sha512sum(path);
        ASSERT_EQ(expected.size(), 128u);
        EXPECT_EQ(fileDigest(zkc::String(path)).stdString(), expected) << name;
        EXPECT_EQ(auxFileDigest(zkc::String(path), false).stdString(), expected) << name;
        EXPECT_EQ(auxFileDigest(zkc::String(path), true).stdString(), expected) << name;
    }
}

TEST(TypesetDigestsOracleTest, AuxReplacementsAgreeWithSha512sumOfTheRewrittenFile)
{
    QD_REQUIRE_PROGRAM("sha512sum");
    ScratchFolder folder;
    struct Case {
        std::string text;
        std::string rewritten; // what the digest stands for when paths point upwards
    };
    const std::vector<Case> cases = {
        {"\\relax\n\\bibdata{../x}\n", "\\relax\n\\bibdata{x}\n"},
        {"\\bibstyle{../../plain}\n\\bibdata{../../a,b}\n", "\\bibstyle{plain}\n\\bibdata{a,b}\n"},
        {"\\bibdata{x/../y}\n", "\\bibdata{x/../y}\n"},
        {"\\relax\n", "\\relax\n"},
        {"\\bibdata{../a}\\bibdata{.../b}\\bibdata{../../../c}", "\\bibdata{a}\\bibdata{.../b}\\bibdata{c}"},
    };
    for (const auto &c : cases) {
        std::string aux = folder.path() + "/main.aux";
        std::string expected = folder.path() + "/expected.aux";
        writeFile(aux, c.text);
        writeFile(expected, c.rewritten);
        EXPECT_EQ(auxFileDigest(zkc::String(aux), true).stdString(), sha512sum(expected)) << c.text;
        EXPECT_EQ(auxFileDigest(zkc::String(aux), false).stdString(), sha512sum(aux)) << c.text;
    }
}

TEST(TypesetDigestsOracleTest, UnreadableFilesDigestToTheMarker)
{
    ScratchFolder folder;
    std::string marker = missingFileMarker().stdString();
    EXPECT_EQ(marker.find_first_not_of("0123456789abcdef") == std::string::npos, false);
    EXPECT_NE(marker.find("file-does-not-exist"), std::string::npos);
    for (const std::string &path : {std::string(), folder.path() + "/missing.aux", folder.path()}) {
        EXPECT_EQ(fileDigest(zkc::String(path)).stdString(), marker) << path;
        EXPECT_EQ(auxFileDigest(zkc::String(path), true).stdString(), marker) << path;
    }
}

} // namespace
} // namespace qd
