// Compares our Trash with the one gio (GLib) makes for the same items.
#include "core/base/File.h"

#include <gtest/gtest.h>

#include "tests/support/MissingOracle.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zkc;

namespace {

std::string scratchFolder()
{
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && base[0] == '/' ? base : "/tmp") + "/zk-trash-oracle-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    return mkdtemp(buffer.data()) ? buffer.data() : "";
}

bool hasGio()
{
    return std::system("command -v gio >/dev/null 2>&1") == 0;
}

void makeFolder(const std::string &path)
{
    ASSERT_EQ(std::system(("mkdir -p '" + path + "'").c_str()), 0);
}

void touch(const std::string &path, const std::string &contents)
{
    std::ofstream out(path, std::ios::binary);
    out << contents;
}

std::string read(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::vector<std::string> names(const std::string &folder)
{
    std::vector<std::string> result;
    if (DIR *listing = opendir(folder.c_str())) {
        while (dirent *entry = readdir(listing)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") {
                result.push_back(name);
            }
        }
        closedir(listing);
    }
    std::sort(result.begin(), result.end());
    return result;
}

// The info file with the deletion date's value cut off (the two runs happen
// at different seconds) and the item's folder replaced by a marker.
std::string comparableInfo(std::string text, const std::string &folder)
{
    auto date = text.find("DeletionDate=");
    if (date != std::string::npos) {
        auto end = text.find('\n', date);
        std::string value = text.substr(date + 13, end - date - 13);
        EXPECT_EQ(value.size(), 19u) << value;
        text.replace(date + 13, end - date - 13, "<date>");
    }
    auto at = text.find(folder);
    if (at != std::string::npos) {
        text.replace(at, folder.size(), "<folder>");
    }
    return text;
}

// Item names that exercise the percent-encoding and the numbering.
const std::vector<std::string> itemNames = {
    "plain.tex",
    "with space.tex",
    "per%cent#hash?.bib",
    "é ü.tex",
    "noext",
    ".hidden",
    "a.b.c",
    "q'()!*~_-.,;=+&$@:[]{}^|`\"<>",
};

void populate(const std::string &folder, int round)
{
    makeFolder(folder);
    for (const auto &name : itemNames) {
        touch(folder + "/" + name, "round " + std::to_string(round) + " " + name);
    }
    makeFolder(folder + "/chapter");
    touch(folder + "/chapter/one.tex", "one");
}

} // namespace

TEST(TrashOracle, SameLayoutAsGio)
{
    if (!hasGio()) {
        ZK_MISSING_ORACLE() << "gio is not installed";
    }
    std::string root = scratchFolder();
    ASSERT_FALSE(root.empty());
    std::string ours = root + "/ours";
    std::string theirs = root + "/theirs";
    makeFolder(theirs + "/home"); // gio looks at the home folder's file system

    // Each side trashes the same items twice, so that the second round shows
    // how names already in the Trash are made unique.
    for (int round = 0; round < 2; round++) {
        populate(ours + "/work", round);
        populate(theirs + "/work", round);

        setenv("XDG_DATA_HOME", (ours + "/data").c_str(), 1);
        for (const auto &name : itemNames) {
            EXPECT_FALSE(recyclePath(String(ours + "/work/" + name))) << name;
        }
        EXPECT_FALSE(recyclePath(String(ours + "/work/chapter")));

        std::string command = "cd '" + theirs + "/work' && HOME='" + theirs + "/home' XDG_DATA_HOME='" + theirs +
                              "/data' gio trash -- ./* ./.hidden";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    std::string ourTrash = ours + "/data/Trash";
    std::string theirTrash = theirs + "/data/Trash";
    EXPECT_EQ(names(ourTrash), names(theirTrash));
    EXPECT_EQ(names(ourTrash + "/files"), names(theirTrash + "/files"));
    ASSERT_EQ(names(ourTrash + "/info"), names(theirTrash + "/info"));
    EXPECT_EQ(names(ourTrash + "/files").size(), 2 * (itemNames.size() + 1));

    for (const auto &name : names(ourTrash + "/files")) {
        EXPECT_EQ(read(ourTrash + "/files/" + name), read(theirTrash + "/files/" + name)) << name;
    }
    EXPECT_EQ(read(ourTrash + "/files/chapter/one.tex"), "one");
    for (const auto &info : names(ourTrash + "/info")) {
        EXPECT_EQ(comparableInfo(read(ourTrash + "/info/" + info), ours + "/work"),
                  comparableInfo(read(theirTrash + "/info/" + info), theirs + "/work"))
            << info;
    }
    for (const auto &folder : {std::string(""), std::string("/files"), std::string("/info")}) {
        struct stat a, b;
        ASSERT_EQ(stat((ourTrash + folder).c_str(), &a), 0);
        ASSERT_EQ(stat((theirTrash + folder).c_str(), &b), 0);
        EXPECT_EQ(a.st_mode & 07777, b.st_mode & 07777) << folder;
    }
    struct stat a, b;
    ASSERT_EQ(stat((ourTrash + "/info/plain.tex.trashinfo").c_str(), &a), 0);
    ASSERT_EQ(stat((theirTrash + "/info/plain.tex.trashinfo").c_str(), &b), 0);
    EXPECT_EQ(a.st_mode & 07777, b.st_mode & 07777);

    std::system(("rm -rf '" + root + "'").c_str());
}
