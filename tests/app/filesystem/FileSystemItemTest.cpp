#include "app/filesystem/FileSystemItem.h"
#include "core/json/JSONObject.h"
#include "core/json/JSONText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace qd {
namespace {

std::shared_ptr<FileSystemItem> item(const char *path, const char *fileSystem = "local")
{
    return std::make_shared<FileSystemItem>(zkc::String(path), zkc::String(fileSystem));
}

std::vector<std::string> pathsOf(const std::vector<std::shared_ptr<FileSystemItem>> &items)
{
    std::vector<std::string> paths;
    for (const auto &i : items) {
        paths.push_back(i->path.stdString());
    }
    return paths;
}

TEST(FileSystemItem, TextFormAndParent)
{
    struct Case {
        const char *path;
        const char *fileSystem;
        const char *description;
        const char *parent; // nullptr: no parent
    } cases[] = {
        {"", "local", "[local]", nullptr},
        {"a.tex", "local", "[local]/a.tex", ""},
        {"a/b/c.tex", "local", "[local]/a/b/c.tex", "a/b"},
        {"Users/ann/paper.tex", "local", "[local]/Users/ann/paper.tex", "Users/ann"},
        {"/notes.tex", "shared", "[shared]/notes.tex", ""},
        {"thesis", "user_1", "[user_1]/thesis", ""},
    };
    for (const auto &c : cases) {
        auto i = item(c.path, c.fileSystem);
        EXPECT_EQ(i->description().stdString(), c.description) << c.path;
        // A second call gives the kept text.
        EXPECT_EQ(i->description().stdString(), c.description) << c.path;
        auto parent = i->parentItem();
        if (!c.parent) {
            EXPECT_FALSE(parent) << c.path;
            continue;
        }
        ASSERT_TRUE(parent) << c.path;
        EXPECT_EQ(parent->path.stdString(), c.parent) << c.path;
        EXPECT_EQ(parent->fileSystem.stdString(), c.fileSystem) << c.path;
    }
}

TEST(FileSystemItem, TextFormFollowsChangesAndIsSafeAcrossThreads)
{
    auto i = item("a.tex");
    EXPECT_EQ(i->description().stdString(), "[local]/a.tex");
    i->path = zkc::String("b.tex");
    EXPECT_EQ(i->description().stdString(), "[local]/b.tex");
    i->removePathPrefix(zkc::String("b"));
    EXPECT_EQ(i->description().stdString(), "[local]/.tex");

    auto shared = item("chapters/intro.tex", "shared");
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; t++) {
        threads.emplace_back([&] {
            for (int n = 0; n < 2000; n++) {
                if (shared->description().stdString() != "[shared]/chapters/intro.tex") {
                    wrong++;
                }
            }
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

TEST(FileSystemItem, EqualityIsExactOnBothTexts)
{
    EXPECT_TRUE(*item("a.tex") == *item("a.tex"));
    EXPECT_FALSE(*item("A.tex") == *item("a.tex"));
    EXPECT_FALSE(*item("a.tex", "local") == *item("a.tex", "shared"));
    // Normalisation forms differ: é as one code point and as e + accent.
    EXPECT_FALSE(*item("caf\xc3\xa9.tex") == *item("cafe\xcc\x81.tex"));
    FileSystemItem copy = *item("x/y.tex", "shared");
    EXPECT_TRUE(copy == *item("x/y.tex", "shared"));
    EXPECT_EQ(copy.description().stdString(), "[shared]/x/y.tex");
}

TEST(FileSystemItem, JsonFormIsTwoStrings)
{
    auto root = item("");
    auto tree = root->serialise();
    ASSERT_EQ(tree->type(), zkc::JSONTypeDictionary);
    auto &members = static_cast<zkc::JSONDictionary &>(*tree).dictionary;
    ASSERT_EQ(members.size(), 2u);
    std::shared_ptr<zkc::BaseError<>> error;
    EXPECT_EQ(zkc::jsonStringForKey(tree, zkc::String("path"), error).stdString(), "");
    EXPECT_EQ(zkc::jsonStringForKey(tree, zkc::String("file_system"), error).stdString(), "local");

    auto back = std::make_shared<FileSystemItem>();
    EXPECT_FALSE(back->initWithJSONRepresentation(item("a/b.tex", "user_9")->serialise()));
    EXPECT_TRUE(*back == *item("a/b.tex", "user_9"));
}

TEST(FileSystemItem, JsonReadingStopsAtTheFirstBadMember)
{
    struct Case {
        const char *json;
        const char *error; // nullptr: success
        const char *path;
        const char *fileSystem;
    } cases[] = {
        {R"({"path": "x.tex"})", "JSON data does not contain key 'file_system'.", "x.tex", ""},
        {R"("just text")", "Failed to parse object as a dictionary.", "", "before"},
        {R"({"file_system": "local"})", "JSON data does not contain key 'path'.", "", "before"},
        {R"({"path": 3, "file_system": "local"})", "Could not parse value for path into a string.", "", "before"},
        {R"({"path": "a", "file_system": null})", "Could not parse value for file_system into a string.", "a", ""},
        {R"({"path": "a", "file_system": "shared", "extra": [1]})", nullptr, "a", "shared"},
    };
    for (const auto &c : cases) {
        auto tree = zkc::parseJSONObjectFromString(zkc::String(c.json));
        ASSERT_TRUE(tree) << c.json;
        FileSystemItem read(zkc::String("before"), zkc::String("before"));
        auto error = read.initWithJSONRepresentation(tree);
        if (c.error) {
            ASSERT_TRUE(error) << c.json;
            EXPECT_EQ(error->message.stdString(), c.error) << c.json;
        } else {
            EXPECT_FALSE(error) << c.json;
        }
        EXPECT_EQ(read.path.stdString(), c.path) << c.json;
        EXPECT_EQ(read.fileSystem.stdString(), c.fileSystem) << c.json;
        EXPECT_EQ(read.description().stdString(),
                  std::string("[") + c.fileSystem + "]" + (*c.path ? std::string("/") + c.path : ""))
            << c.json;
    }
}

TEST(FileSystemItem, SortingIsBytewiseOnLowerCasedKeysAndStable)
{
    struct Case {
        std::vector<const char *> input;
        int order;
        std::vector<std::string> expected;
    } cases[] = {
        {{"c.tex", "B.tex", "a.tex"}, ByNameAscending, {"a.tex", "B.tex", "c.tex"}},
        {{"c.tex", "B.tex", "a.tex"}, ByNameDescending, {"c.tex", "B.tex", "a.tex"}},
        {{"z/a.tex", "a/z.tex"}, ByPathAscending, {"a/z.tex", "z/a.tex"}},
        {{"z/a.tex", "a/z.tex"}, ByNameAscending, {"z/a.tex", "a/z.tex"}},
        {{"a/z.tex", "z/a.tex"}, ByPathDescending, {"z/a.tex", "a/z.tex"}},
        // Equal keys keep their input order in both directions.
        {{"b.tex", "A.tex", "a.tex"}, ByNameAscending, {"A.tex", "a.tex", "b.tex"}},
        {{"b.tex", "A.tex", "a.tex"}, ByNameDescending, {"b.tex", "A.tex", "a.tex"}},
        {{"x/Main.tex", "y/main.tex", "a.tex"}, ByNameDescending, {"x/Main.tex", "y/main.tex", "a.tex"}},
        // Bytes, not a collation: digits before letters, file10 before file2,
        // accented letters after z, a prefix first.
        {{"file2.tex", "file10.tex", "zeta", "\xc3\xa9t\xc3\xa9", "1.tex", "file"},
         ByNameAscending,
         {"1.tex", "file", "file10.tex", "file2.tex", "zeta", "\xc3\xa9t\xc3\xa9"}},
        // Only ASCII capitals are folded.
        {{"\xc3\x89", "\xc3\xa9", "E"}, ByNameAscending, {"E", "\xc3\x89", "\xc3\xa9"}},
        {{"c", "a", "b"}, 7, {"c", "a", "b"}},
        {{"c", "a", "b"}, -1, {"c", "a", "b"}},
        {{}, ByNameAscending, {}},
    };
    for (const auto &c : cases) {
        std::vector<std::shared_ptr<FileSystemItem>> items;
        for (const char *p : c.input) {
            items.push_back(item(p));
        }
        auto sorted = sortFileSystemItems(items, static_cast<EItemSortOrder>(c.order));
        EXPECT_EQ(pathsOf(sorted), c.expected) << "order " << c.order;
        // The very item objects come back.
        for (const auto &i : sorted) {
            EXPECT_NE(std::find(items.begin(), items.end(), i), items.end());
        }
    }
}

} // namespace
} // namespace qd
