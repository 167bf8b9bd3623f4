#include "core/base/Environment.h"
#include "core/base/Path.h"

#include <gtest/gtest.h>

#include <set>

using namespace zkc;

namespace {

std::vector<std::string> texts(const Path &path)
{
    std::vector<std::string> result;
    for (const auto &c : path.components()) {
        result.push_back(c.stdString());
    }
    return result;
}

} // namespace

TEST(Path, ParsingAndRenderingPosix)
{
    using V = std::vector<std::string>;
    struct Case {
        const char *text;
        bool absolute;
        V components;
        const char *rendered;
    } cases[] = {
        {"/a//b/", true, {"a", "b"}, "/a/b"},
        {"", false, {}, ""},
        {"/", true, {}, "/"},
        {"a/./../b", false, {"a", ".", "..", "b"}, "a/./../b"},
        {"C:\\x\\y", false, {"C:\\x\\y"}, "C:\\x\\y"},
        {"Grüße/日本.tex", false, {"Grüße", "日本.tex"}, "Grüße/日本.tex"},
    };
    for (const auto &c : cases) {
        Path path(c.text);
        EXPECT_EQ(path.isAbsolute(), c.absolute) << c.text;
        EXPECT_EQ(texts(path), c.components) << c.text;
        EXPECT_EQ(path.representation().stdString(), c.rendered) << c.text;
        EXPECT_STREQ(path.fileSystemRepresentation(), c.rendered) << c.text;
    }
    EXPECT_TRUE(Path("/").isEmpty());
    EXPECT_TRUE(Path("").isEmpty());
}

TEST(Path, ParsingAndRenderingWindows)
{
    Path drive = Path::fromString("C:\\x\\y", Path::windowsStyle);
    EXPECT_TRUE(drive.isAbsolute());
    EXPECT_EQ(texts(drive), (std::vector<std::string>{"C", "x", "y"}));
    EXPECT_EQ(drive.representation(Path::windowsStyle).stdString(), "C:\\x\\y");
    EXPECT_EQ(drive.representation(Path::posixStyle).stdString(), "/C/x/y");

    Path noBackslash = Path::fromString("d:rest\\more", Path::windowsStyle);
    EXPECT_TRUE(noBackslash.isAbsolute());
    EXPECT_EQ(texts(noBackslash), (std::vector<std::string>{"d", "rest", "more"}));

    Path relative = Path::fromString("a\\b/c\\\\", Path::windowsStyle);
    EXPECT_FALSE(relative.isAbsolute());
    EXPECT_EQ(texts(relative), (std::vector<std::string>{"a", "b/c"}));
    EXPECT_EQ(relative.representation(Path::windowsStyle).stdString(), "a\\b/c");

    EXPECT_EQ(Path("/a").representation(7).stdString(), "");
}

TEST(Path, AbsoluteWindowsRootIsAFatalStop)
{
    EXPECT_DEATH(Path("/").representation(Path::windowsStyle), "cannot be called in the absolute case");
}

TEST(Path, AppendingAnAbsolutePathIsAFatalStop)
{
    EXPECT_DEATH(Path("a").appendPath(Path("/b")), "cannot add an absolute path");
}

TEST(Path, EqualityAndOrder)
{
    EXPECT_NE(Path("/a"), Path("a"));
    EXPECT_EQ(Path("/a//b"), Path("/a/b/"));
    EXPECT_LT(Path("a"), Path("/a"));
    EXPECT_FALSE(Path("/a") < Path("a"));
    EXPECT_LT(Path("b"), Path("a/a"));
    EXPECT_LT(Path("a/b"), Path("a/bc"));
    EXPECT_LT(Path("a/zz"), Path("a/aaa"));
    EXPECT_FALSE(Path("a/b") < Path("a/b"));

    std::set<Path> set{Path("/x"), Path("y"), Path("a/b"), Path("/x"), Path("y/")};
    EXPECT_EQ(set.size(), 3u);
    EXPECT_EQ(set.begin()->representation().stdString(), "y");
}

TEST(Path, CopiesShareUntilChanged)
{
    Path first("/a/b");
    const char *text = first.fileSystemRepresentation();
    Path second = first;
    EXPECT_TRUE(second.sharesCoreWith(first));
    second.appendComponent("c");
    EXPECT_FALSE(second.sharesCoreWith(first));
    EXPECT_EQ(first.representation().stdString(), "/a/b");
    EXPECT_EQ(second.representation().stdString(), "/a/b/c");
    EXPECT_STREQ(text, "/a/b"); // the first path's cached text is still valid
    EXPECT_EQ(text, first.fileSystemRepresentation());
    EXPECT_STREQ(second.fileSystemRepresentation(), "/a/b/c");

    // A change of an unshared path drops its cached text.
    second.appendComponent("d");
    EXPECT_STREQ(second.fileSystemRepresentation(), "/a/b/c/d");

    // Appending a path to itself.
    Path self("x/y");
    self.appendPath(self);
    EXPECT_EQ(self.representation().stdString(), "x/y/x/y");
}

TEST(Path, MakingNewPaths)
{
    Path base("/a");
    EXPECT_EQ(base.pathByAppendingComponent("b").representation().stdString(), "/a/b");
    EXPECT_EQ(base.pathByAppendingComponents({"b", "c"}).representation().stdString(), "/a/b/c");
    EXPECT_EQ(base.pathByAppendingPath(Path("x/y")).representation().stdString(), "/a/x/y");
    EXPECT_EQ(base.representation().stdString(), "/a");
    EXPECT_EQ(Path::absolutePathWithComponent("").representation().stdString(), "/");
    EXPECT_EQ(Path::absolutePathWithComponent("tmp").representation().stdString(), "/tmp");
    EXPECT_EQ(Path("/a/b.tex").extension().stdString(), "tex");
    EXPECT_EQ(Path("/a/b.tex").lastComponent().stdString(), "b.tex");
    EXPECT_EQ(Path("/").lastComponent().stdString(), "");
    EXPECT_EQ(Path("/a/.latexmkrc").extension().stdString(), "latexmkrc");
}

TEST(Path, Standardizing)
{
    Path home(homeFolder());
    Path expected = home.pathByAppendingComponents({"x", "z"});
    Path standard = Path("~/x/./y/../z").standardizedPath();
    EXPECT_TRUE(standard.isAbsolute());
    EXPECT_EQ(standard, expected);

    EXPECT_EQ(Path("a/../../b").standardizedPath().representation().stdString(), "../b");
    EXPECT_EQ(Path("/..").standardizedPath().representation().stdString(), "/..");
    EXPECT_EQ(Path("/a/b/../..").standardizedPath().representation().stdString(), "/");
    Path original("a/./b");
    (void)original.standardizedPath();
    EXPECT_EQ(original.representation().stdString(), "a/./b");
}

TEST(Path, RemovingPrefixes)
{
    Path path("/a/b/c");
    EXPECT_FALSE(path.removePrefixPath(Path("a/b")));
    EXPECT_EQ(path.representation().stdString(), "/a/b/c");
    EXPECT_FALSE(path.removePrefixPath(Path("/a/x")));
    EXPECT_FALSE(path.removePrefixPath(Path("/a/b/c/d")));
    Path shared = path;
    EXPECT_TRUE(path.removePrefixPath(Path("/a/b")));
    EXPECT_EQ(path.representation().stdString(), "c");
    EXPECT_FALSE(path.isAbsolute());
    EXPECT_EQ(shared.representation().stdString(), "/a/b/c");

    Path leading("/a/b");
    EXPECT_FALSE(leading.removeLeadingComponent("b"));
    EXPECT_TRUE(leading.removeLeadingComponent("a"));
    EXPECT_EQ(leading.representation().stdString(), "b");
    EXPECT_FALSE(leading.isAbsolute());
}

TEST(Path, StringOfAPath)
{
    EXPECT_EQ(String(Path("/a//b")).stdString(), "/a/b");
}
