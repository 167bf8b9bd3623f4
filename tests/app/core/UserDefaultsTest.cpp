#include "app/core/UserDefaults.h"

#include "app/AppTestSupport.h"
#include "core/base/File.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using qd::UserDefaults;
using qd::testing::ScratchFolder;
using zkc::String;

std::string pythonGet(const std::string &path, const std::string &key)
{
    return qd::testing::runCommand(qd::testing::python() +
                                   " " ZK_SOURCE_DIR "/tests/app/core/settings_oracle.py get '" + path + "' " + key)
        .first;
}

TEST(UserDefaultsTest, ValuesRoundTripThroughPython)
{
    QD_REQUIRE_PROGRAM("python3");
    ScratchFolder scratch;
    std::string path = scratch / "userdefaults.json";
    qd::testing::runCommand(qd::testing::python() +
                            " -c 'import json; json.dump({\"texbin\": \"/usr/local/texlive/"
                            "2023/bin/x86_64-linux\", \"quick_guide_shown\": 1, \"window\": [1, 2]}, open(\"" +
                            path + "\", \"w\"))'");
    auto defaults = UserDefaults::createWithPath(String(path));
    EXPECT_EQ(defaults->texbin(), String("/usr/local/texlive/2023/bin/x86_64-linux"));
    // A number is no Boolean: the fallback.
    EXPECT_TRUE(defaults->boolForKey(String("quick_guide_shown"), true));
    EXPECT_EQ(defaults->integerForKey(String("quick_guide_shown")), 1);
    EXPECT_TRUE(defaults->shouldShowDialogue(String("confirm_delete")));

    int notified = 0;
    auto observer = defaults->observable()->addObserverBlock([&] { ++notified; });
    defaults->setTexbin(String("/usr/bin"));
    defaults->setString(String("last_preferences_pane"), String("Editor"));
    defaults->setShouldShowDialogue(String("confirm_delete"), false);
    defaults->setShouldShowDialogue(String("confirm_delete"), false);
    defaults->setShouldShowDialogue(String("shell_escape_warning"), false);
    defaults->setShouldShowDialogue(String("shell_escape_warning"), true);
    defaults->removeKey(String("no such key"));
    EXPECT_EQ(notified, 5);
    EXPECT_FALSE(defaults->shouldShowDialogue(String("confirm_delete")));
    defaults->waitForPendingWrites();

    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(pythonGet(path, "texbin"), "\"/usr/bin\"\n");
    EXPECT_EQ(pythonGet(path, "dialogues_not_to_show"), "[\"confirm_delete\"]\n");
    EXPECT_EQ(pythonGet(path, "window"), "[1, 2]\n");
    EXPECT_EQ(pythonGet(path, "last_preferences_pane"), "\"Editor\"\n");
}

TEST(UserDefaultsTest, AnUnreadableFileIsSetAside)
{
    ScratchFolder scratch;
    std::string path = scratch / "userdefaults.json";
    qd::testing::writeFile(path, "{\"texbin\": \"/opt/te");
    qd::testing::LogCapture log;
    auto defaults = UserDefaults::createWithPath(String(path));
    EXPECT_EQ(defaults->texbin(), String());
    EXPECT_FALSE(zkc::fileExistsAtPath(String(path)));
    auto [entries, error] = zkc::contentsOfDirectoryAtPath(String(scratch.path()));
    bool found = false;
    for (const String &entry : entries) {
        if (entry.lastPathComponent().hasPrefix(String("userdefaults.json.bad-"))) {
            found = qd::testing::readFile(entry.stdString()) == "{\"texbin\": \"/opt/te";
        }
    }
    EXPECT_TRUE(found);
}

} // namespace
