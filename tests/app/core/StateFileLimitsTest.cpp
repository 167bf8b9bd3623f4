// The support folder's state and resource files read within their documented
// sizes: a larger one (made sparse here, so that it costs no disk) is set
// aside or skipped with one log line naming it, and the defaults are used.

#include "app/core/AppState.h"
#include "app/core/Settings.h"
#include "app/core/UserDefaults.h"
#include "app/core/UserFiles.h"
#include "app/editor/AutocompleteItem.h"
#include "app/editor/AutocompleteLookup.h"
#include "app/editor/BaseAutocompleteDatabase.h"
#include "app/AppTestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qd {
namespace {

using qd::testing::LogCapture;
using qd::testing::ScratchFolder;

std::vector<std::string> filesIn(const std::string &folder)
{
    std::vector<std::string> names;
    if (DIR *dir = opendir(folder.c_str())) {
        while (dirent *entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The log lines that name the path.
size_t linesNaming(LogCapture &log, const std::string &path)
{
    size_t count = 0;
    for (const std::string &message : log.messages()) {
        count += message.find(path) != std::string::npos;
    }
    return count;
}

// A file of `size` bytes that starts like a good one and takes no disk.
void sparseFile(const std::string &path, const std::string &start, uint64_t size)
{
    qd::testing::writeFile(path, start);
    ASSERT_EQ(::truncate(path.c_str(), (off_t)size), 0);
}

TEST(StateFileLimits, LargerStateFilesAreSetAsideOnceAndTheDefaultsUsed)
{
    struct Case {
        const char *name;
        std::string start;
        // Loads the file and says whether the defaults are in use.
        std::function<bool(const std::string &)> loadsDefaults;
    } cases[] = {
        {".marqel.settings.json", "{\"font_name\": \"Menlo\"}",
         [](const std::string &path) {
             return Settings::createWithPath(zkc::String(path))->fontName() == zkc::String("Source Code Pro");
         }},
        {"userdefaults.json", "{\"key\": \"value\"}",
         [](const std::string &path) {
             return UserDefaults::createWithPath(zkc::String(path))
                        ->stringForKey(zkc::String("key"), zkc::String("none")) == zkc::String("none");
         }},
        {"appstate.json", "{\"recent_items\": [{\"path\": \"x/a.tex\", \"file_system\": \"local\"}]}",
         [](const std::string &path) { return AppState::createWithPath(zkc::String(path))->recentItems().empty(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        const std::string path = scratch / c.name;
        // Within the limit the file is read; one byte over it, it is not.
        for (uint64_t size : {kStateFileLimit, kStateFileLimit + 1}) {
            const bool over = size > kStateFileLimit;
            if (over) {
                sparseFile(path, c.start, size);
            } else {
                // Blanks after the object keep it JSON.
                qd::testing::writeFile(path, c.start + std::string(size - c.start.size(), ' '));
            }
            LogCapture log;
            bool defaults = c.loadsDefaults(path);
            EXPECT_EQ(defaults, over) << size;
            std::vector<std::string> names = filesIn(scratch.path());
            std::vector<std::string> aside;
            for (const std::string &name : names) {
                if (name.rfind(std::string(c.name) + ".bad-", 0) == 0) {
                    aside.push_back(name);
                }
            }
            if (over) {
                EXPECT_EQ(linesNaming(log, path), 1u);
                ASSERT_EQ(aside.size(), 1u);
                struct stat status {};
                ASSERT_EQ(::stat((scratch / aside[0]).c_str(), &status), 0);
                EXPECT_EQ((uint64_t)status.st_size, size);
            } else {
                EXPECT_EQ(linesNaming(log, path), 0u);
                EXPECT_TRUE(aside.empty());
                EXPECT_EQ(names, std::vector<std::string>{c.name});
            }
            for (const std::string &name : names) {
                ::unlink((scratch / name).c_str());
            }
        }
    }
}

TEST(StateFileLimits, LargerUserTextFilesAreSkippedOnce)
{
    ScratchFolder scratch;
    const std::string snippet = scratch / "snippet.txt";
    sparseFile(snippet, "a snippet", kUserTextFileLimit + 1);
    {
        LogCapture log;
        EXPECT_FALSE(readUTF8File(zkc::String(snippet), "snippet"));
        EXPECT_EQ(linesNaming(log, snippet), 1u);
    }
    ::truncate(snippet.c_str(), 9);
    EXPECT_EQ(readUTF8File(zkc::String(snippet), "snippet"), std::optional<std::string>("a snippet"));

    // The autocompletion file beside the shipped one: too large, it is
    // skipped and the shipped commands are still offered.
    const std::string commands = scratch / "autocompleted_commands.txt";
    sparseFile(commands, "\\mine\n", kUserTextFileLimit + 1);
    const std::string shipped = scratch / "shipped.txt";
    qd::testing::writeFile(shipped, "begin:proof\n");
    auto lookup = AutocompleteLookup::lookupForPath(zkc::String(scratch / "priority.db"));
    LogCapture log;
    auto database =
        BaseAutocompleteDatabase::createFromPaths({zkc::String(commands), zkc::String(shipped)}, lookup, nullptr);
    ASSERT_TRUE(database);
    EXPECT_EQ(linesNaming(log, commands), 1u);
    EXPECT_EQ(database->container()->argumentItemsForCommand(zkc::String("begin")).size(), 1u);
}

TEST(StateFileLimits, ALargerPriorityDatabaseIsSetAsideAndANewOneBegun)
{
    ScratchFolder scratch;
    const std::string path = scratch / "priority.db";
    sparseFile(path, "", kPriorityDatabaseLimit + 1);
    qd::testing::writeFile(path + "-wal", "stale log");
    LogCapture log;
    auto lookup = AutocompleteLookup::lookupForPath(zkc::String(path));
    EXPECT_EQ(linesNaming(log, path), 1u);
    ASSERT_TRUE(lookup->isGood());
    lookup->setIntegerForKey(4, zkc::String("section"));
    std::map<zkc::String, int> keys;
    EXPECT_TRUE(lookup->lookupKeys(keys));
    EXPECT_EQ(keys[zkc::String("section")], 4);
    bool setAside = false;
    for (const std::string &name : filesIn(scratch.path())) {
        setAside = setAside || name.rfind("priority.db.bad-", 0) == 0;
        EXPECT_NE(name, "priority.db-wal.bad");
    }
    EXPECT_TRUE(setAside);
}

} // namespace
} // namespace qd
