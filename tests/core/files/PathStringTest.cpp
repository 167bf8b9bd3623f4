#include "core/base/Environment.h"
#include "core/text/PathString.h"

#include <gtest/gtest.h>

using namespace zkc;

namespace {

std::vector<std::string> texts(const std::vector<String> &strings)
{
    std::vector<std::string> result;
    for (const auto &s : strings) {
        result.push_back(s.stdString());
    }
    return result;
}

struct UnaryCase {
    const char *input;
    const char *expected;
};

} // namespace

TEST(PathString, ComponentsDropEmptyPieces)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(texts(pathComponents("/a//b/")), (V{"a", "b"}));
    EXPECT_EQ(texts(pathComponents("")), V{});
    EXPECT_EQ(texts(pathComponents("/")), V{});
    EXPECT_EQ(texts(pathComponents("x/./..//y")), (V{"x", ".", "..", "y"}));
    EXPECT_EQ(texts(pathComponents("Grüße/日本")), (V{"Grüße", "日本"}));
}

TEST(PathString, LastComponentAndExtension)
{
    const UnaryCase last[] = {{"a/b/", ""}, {"name", "name"}, {"/a/b.tex", "b.tex"}, {"/", ""}, {"", ""}};
    for (const auto &c : last) {
        EXPECT_EQ(lastPathComponent(c.input).stdString(), c.expected) << c.input;
    }
    const UnaryCase extensions[] = {{"main.tex", "tex"}, {".latexmkrc", "latexmkrc"},
                                    {"a/b.c/d", ""},     {"a.tar.gz", "gz"},
                                    {"dir/", ""},        {"x.", ""}};
    for (const auto &c : extensions) {
        EXPECT_EQ(pathExtension(c.input).stdString(), c.expected) << c.input;
    }
}

TEST(PathString, DeletingExtensionAndLastComponent)
{
    const UnaryCase extension[] = {{"a.b.c", "a.b"},   {".latexmkrc", ".latexmkrc"}, {"dir/.latexmkrc", "dir/"},
                                   {"a.b/c", "a.b/c"}, {"plain", "plain"},           {"/x/y.tex", "/x/y"},
                                   {"é.tex", "é"}};
    for (const auto &c : extension) {
        EXPECT_EQ(stringByDeletingPathExtension(c.input).stdString(), c.expected) << c.input;
    }
    const UnaryCase last[] = {{"/a/b", "/a"}, {"/a", ""}, {"a/b/", "a/b"}, {"name", ""}, {"/", ""}};
    for (const auto &c : last) {
        EXPECT_EQ(stringByDeletingLastPathComponent(c.input).stdString(), c.expected) << c.input;
    }
}

TEST(PathString, AppendingComponentsAndExtensions)
{
    EXPECT_EQ(stringByAppendingPathComponent("a/", "/b").stdString(), "a/b");
    EXPECT_EQ(stringByAppendingPathComponent("a", "b").stdString(), "a/b");
    EXPECT_EQ(stringByAppendingPathComponent("", "b").stdString(), "b");
    EXPECT_EQ(stringByAppendingPathComponent("a", "").stdString(), "a");
    EXPECT_EQ(stringByAppendingPathExtension("a", "").stdString(), "a.");
    EXPECT_EQ(stringByAppendingPathExtension("dir/", "tex").stdString(), "dir/.tex");
    EXPECT_EQ(stringByAppendingPathExtension("x.tex", "zkintermediate").stdString(), "x.tex.zkintermediate");

    // The receiver is never changed.
    String base("a/b");
    (void)stringByAppendingPathComponent(base, "c");
    EXPECT_EQ(base.stdString(), "a/b");
}

TEST(PathString, AbsoluteAndTilde)
{
    EXPECT_TRUE(isAbsolutePath("/x"));
    EXPECT_FALSE(isAbsolutePath("x/y"));
    EXPECT_FALSE(isAbsolutePath(""));
    EXPECT_FALSE(isAbsolutePath("~/x"));

    std::string home = homeFolder().stdString();
    ASSERT_FALSE(home.empty());
    EXPECT_EQ(stringByExpandingTildeInPath("~/x").stdString(), home + "/x");
    EXPECT_EQ(stringByExpandingTildeInPath("~/").stdString(), home);
    for (const char *unchanged : {"~", "~user/x", "/a/~/b", "x~/y"}) {
        EXPECT_EQ(stringByExpandingTildeInPath(unchanged).stdString(), unchanged);
    }
}

TEST(PathString, Standardizing)
{
    // clang-format off
    const UnaryCase cases[] = {
        {"/", "/"},          {"a/./b/../c", "a/c"}, {"/../a", "/../a"}, {"a//b/", "a/b/"},     {"/a/..", "/"},
        {"a/../../b", "../b"}, {"./x", "x"},       {"/a/b/../", "/a/"}, {"/a/../", "/"},      {"./", ""},
        {"a/b/c/../../d", "a/d"}, {"..", ".."},     {"", ""},
    };
    // clang-format on
    for (const auto &c : cases) {
        EXPECT_EQ(stringByStandardizingPath(c.input).stdString(), c.expected) << c.input;
    }
    std::string home = homeFolder().stdString();
    EXPECT_EQ(stringByStandardizingPath("~/x").stdString(), home + "/x");
    EXPECT_EQ(stringByStandardizingPath("~").stdString(), home);
    // Another user's home is not looked up, and not confused with ours.
    EXPECT_EQ(stringByStandardizingPath("~other/x").stdString(), "~other/x");
}

TEST(PathString, RelativePaths)
{
    struct Case {
        const char *folder;
        const char *target;
        const char *expected;
    } cases[] = {
        {"/Users/me/project", "/Users/me/project/chapters/one.tex", "chapters/one.tex"},
        {"/p/sub", "/p/img/a.png", "../img/a.png"},
        {"/a", "/b/c", "/b/c"},
        {"/a/b/c", "/a", "../.."},
        {"/a/b", "/a/b", ""},
        {"/a/b/", "a/b/c", "c"}, // a leading or trailing "/" on one side only is ignored
        {"x", "y/z", "y/z"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(relativePathTo(c.folder, c.target).stdString(), c.expected) << c.folder << " -> " << c.target;
    }
}

TEST(PathString, SlashConstant)
{
    EXPECT_EQ(slashString().stdString(), "/");
}

// Names from outside become disk paths only when every component stays in
// its folder.
TEST(PathString, PlainComponents)
{
    struct Case {
        std::string path;
        bool plain;
        size_t count;
    } cases[] = {
        {"a", true, 1},
        {"chapters/one.tex", true, 2},
        {".hidden/x", true, 2},
        {"..a/b..", true, 2},
        {"", false, 0},
        {".", false, 0},
        {"..", false, 0},
        {"a/../b", false, 0},
        {"/a", false, 0},
        {"a/", false, 0},
        {"a//b", false, 0},
        {"x/./y", false, 0},
        {std::string("a\0b", 3), false, 0},
    };
    for (const auto &c : cases) {
        auto [components, plain] = plainPathComponents(String(c.path));
        EXPECT_EQ(plain, c.plain) << c.path;
        EXPECT_EQ(components.size(), c.count) << c.path;
        if (c.count == 1) {
            EXPECT_TRUE(isPlainPathComponent(String(c.path))) << c.path;
        }
    }
    EXPECT_FALSE(isPlainPathComponent(String("a/b")));
}
