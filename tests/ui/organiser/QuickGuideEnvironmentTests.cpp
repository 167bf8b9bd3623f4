// The quick guide's web engine reads its settings from the environment. They
// are set at the start of main, before any thread: installing the guide,
// which happens while the warm-ups' threads read the environment (fontconfig,
// the TeX distribution's probes), leaves the C library's array of it where
// it is. Changing it there moved the array under a thread inside getenv,
// which then read the freed one and faulted.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <unistd.h>
#include <vector>

#include "ui/organiser/guide/QDOSXQuickGuideWindow.h"
#include "ui/shell/QDOSXAppDelegate.h"

extern char **environ;

namespace {

std::vector<char *> environmentEntries()
{
    std::vector<char *> entries;
    for (char **entry = environ; *entry; ++entry) {
        entries.push_back(*entry);
    }
    return entries;
}

} // namespace

TEST(QuickGuideEnvironment, InstallingTheGuideLeavesTheEnvironmentAlone)
{
    // A launch whose user set nothing for the web engine.
    ::unsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    QDOSXPrepareQuickGuideEnvironment();
    if (::geteuid() == 0) {
        const char *value = std::getenv("QTWEBENGINE_DISABLE_SANDBOX");
        ASSERT_NE(value, nullptr);
        EXPECT_STREQ(value, "1");
    }

    const std::function<QWidget *()> earlierMaker = QDOSXAppDelegate::quickGuideMaker();
    char **const array = environ;
    const std::vector<char *> entries = environmentEntries();
    QDOSXInstallQuickGuide();
    EXPECT_EQ(environ, array);
    EXPECT_EQ(environmentEntries(), entries);
    EXPECT_TRUE(static_cast<bool>(QDOSXAppDelegate::quickGuideMaker()));
    QDOSXAppDelegate::quickGuideMaker() = earlierMaker;
}
