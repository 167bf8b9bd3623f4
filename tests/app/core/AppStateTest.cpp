#include "app/core/AppState.h"

#include "app/AppTestSupport.h"
#include "app/filesystem/FileSystemItem.h"
#include "core/base/File.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

using qd::AppState;
using qd::FileSystemItem;
using qd::testing::ScratchFolder;
using zkc::String;

std::shared_ptr<FileSystemItem> item(const char *path, const char *fileSystem = "local")
{
    return std::make_shared<FileSystemItem>(String(path), String(fileSystem));
}

std::vector<std::string> descriptions(AppState &state)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < state.recentItemCount(); ++i) {
        out.push_back(state.recentItemAtIndex(i)->description().stdString());
    }
    return out;
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

TEST(AppStateTest, RecentItemsNewestFirstOnePerDescriptionAndSaved)
{
    ScratchFolder scratch;
    std::string path = scratch / "state/appstate.json";
    auto state = AppState::createWithPath(String(path));
    int notified = 0;
    auto observer = state->changeObservable()->addObserverBlock([&] { ++notified; });
    state->addRecentItem(item("a/main.tex"));
    state->addRecentItem(item("b/main.tex"));
    state->addRecentItem(item("a/main.tex"));
    state->addRecentItem(item("a/main.tex", "dropbox"));
    EXPECT_EQ(descriptions(*state),
              std::vector<std::string>({"[dropbox]/a/main.tex", "[local]/a/main.tex", "[local]/b/main.tex"}));
    EXPECT_FALSE(state->recentItemAtIndex(3));
    state->removeRecentItem(item("b/main.tex"));
    state->removeRecentItem(item("not/there.tex"));
    EXPECT_EQ(notified, 6);
    EXPECT_EQ(state->recentItemCount(), 2u);

    EXPECT_TRUE(state->hasNotQueriedCreatePath(String("[local]/Chapters/One.tex")));
    state->addQueriedCreatePath(String("[local]/Chapters/One.tex"));
    EXPECT_FALSE(state->hasNotQueriedCreatePath(String("[LOCAL]/chapters/one.TEX")));

    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    auto again = AppState::createWithPath(String(path));
    EXPECT_EQ(descriptions(*again), descriptions(*state));
    EXPECT_FALSE(again->hasNotQueriedCreatePath(String("[local]/chapters/one.tex")));

    state->clearRecentItems();
    EXPECT_EQ(state->recentItemCount(), 0u);
    EXPECT_EQ(AppState::createWithPath(String(path))->recentItemCount(), 0u);
}

TEST(AppStateTest, ForeignMembersAreKeptAndBadFilesSetAside)
{
    ScratchFolder scratch;
    std::string path = scratch / "appstate.json";
    std::ofstream(path) << R"({"recent_items": [{"path": "x/a.tex", "file_system": "local"}, 7,
                              {"path": "", "file_system": "local"}, {"path": "x/a.tex", "file_system": "local"}],
                              "queried_create_paths": ["[local]/A.tex", 3],
                              "window_frames": {"main": [1, 2, 3, 4]}})";
    zkc::testing::LogCapture log;
    auto state = AppState::createWithPath(String(path));
    EXPECT_EQ(descriptions(*state), std::vector<std::string>({"[local]/x/a.tex"}));
    EXPECT_FALSE(state->hasNotQueriedCreatePath(String("[local]/a.tex")));
    EXPECT_FALSE(log.messages().empty());
    state->addRecentItem(item("y/b.tex"));
    std::string written = readFile(path);
    EXPECT_NE(written.find("window_frames"), std::string::npos) << written;

    for (const char *content : {"{\"recent_items\": [", "[1, 2]", "\xff\xfe{}"}) {
        ScratchFolder other;
        std::string bad = other / "appstate.json";
        std::ofstream(bad) << content;
        zkc::testing::LogCapture badLog;
        auto fresh = AppState::createWithPath(String(bad));
        EXPECT_EQ(fresh->recentItemCount(), 0u);
        ASSERT_FALSE(badLog.messages().empty());
        EXPECT_NE(badLog.messages().back().find("set aside"), std::string::npos);
        auto [files, error] = zkc::contentsOfDirectoryAtPath(String(other.path()));
        bool asideFound = false;
        for (const auto &f : files) {
            if (f.lastPathComponent().hasPrefix(String("appstate.json.bad-"))) {
                asideFound = readFile(f.stdString()) == content;
            }
        }
        EXPECT_TRUE(asideFound) << content;
    }
}

TEST(AppStateTest, RecentDisplayNames)
{
    struct Case {
        std::vector<const char *> paths;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {{"a/x/main.tex", "b/y/main.tex"}, {"x/main.tex", "y/main.tex"}},
        {{"a/x/main.tex", "b/y/main.tex", "c/x/main.tex"}, {"a/x/main.tex", "y/main.tex", "c/x/main.tex"}},
        {{"a/x/main.tex", "b/x/main.tex", "c/main.tex"}, {"a/x/main.tex", "b/x/main.tex", "c/main.tex"}},
        {{"main.tex", "main.tex"}, {"main.tex", "main.tex"}}, // nothing left to add
        {{"solo.tex", "", "dir/other.tex"}, {"solo.tex", "other.tex"}},
    };
    for (const auto &c : cases) {
        std::vector<std::shared_ptr<FileSystemItem>> items;
        for (const char *p : c.paths) {
            items.push_back(item(p));
        }
        zkc::testing::LogCapture log;
        std::vector<std::string> names;
        for (const auto &entry : qd::recentFileSystemItemsFromItemList(items)) {
            names.push_back(entry->displayName.stdString());
        }
        EXPECT_EQ(names, c.names);
    }
    // A file system's own name wins and takes no part in the lengthening.
    std::vector<std::shared_ptr<FileSystemItem>> items = {item("p1/main.tex", "cloud"), item("a/main.tex"),
                                                          item("b/main.tex")};
    auto entries = qd::recentFileSystemItemsFromItemList(items, [](const FileSystemItem &i) -> std::optional<String> {
        if (i.fileSystem == "cloud") {
            return String("Thesis");
        }
        return std::nullopt;
    });
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0]->displayName.stdString(), "Thesis");
    EXPECT_TRUE(entries[0]->namedByFileSystem);
    EXPECT_EQ(entries[1]->displayName.stdString(), "a/main.tex");
    EXPECT_EQ(entries[2]->displayName.stdString(), "b/main.tex");
}

} // namespace
