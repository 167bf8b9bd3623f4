#include "FilesTestSupport.h"

#include "core/base/Environment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

using namespace zkc;
using zkc::testing::commandOutput;
using zkc::testing::ScopedVariable;
using zkc::testing::ScratchFolder;
using zkc::testing::writeFile;

namespace {

std::string trimmed(std::string text)
{
    text.erase(text.find_last_not_of(" \n") + 1);
    return text;
}

} // namespace

TEST(Environment, KindOfRun)
{
    ScratchFolder buildTree;
    writeFile(buildTree / "CMakeCache.txt", "");
    ASSERT_EQ(system(("mkdir -p " + (buildTree / "tests/core")).c_str()), 0);
    std::string builtExecutable = buildTree / "tests/core/program";

    using Variables = std::map<std::string, std::string>;
    struct Case {
        const char *home;
        Variables variables;
        std::string executable;
        int kind;
    } cases[] = {
        {"/home/u", {}, "/usr/bin/marqel", 0},
        {"/home/u", {{"ZKTEST_ENVIRONMENT", "KESTOR"}}, "/usr/bin/marqel", 2},
        {"/home/u", {{"ZKTEST_ENVIRONMENT", "kestor"}}, "/usr/bin/marqel", 0},
        {"/home/u", {{"ZKTEST_XCODE_ENVIRONMENT", "YES"}}, "/usr/bin/marqel", 2},
        {"/home/u", {{"ZKTEST_XCODE_ENVIRONMENT", "Y"}}, "/usr/bin/marqel", 2},
        {"/home/u", {{"ZKTEST_XCODE_ENVIRONMENT", "1"}}, "/usr/bin/marqel", 0},
        {"/home/u", {{"MARQEL_RUNNING_UNDER_UI_TESTS", "1"}}, "/usr/bin/marqel", 2},
        {"/home/u", {{"MARQEL_RUNNING_UNDER_UI_TESTS", "yes"}}, "/usr/bin/marqel", 0},
        {"/home/u", {{"ZKTEST_ENVIRONMENT", "other"}, {"MARQEL_RUNNING_UNDER_UI_TESTS", "Y"}}, "/usr/bin/marqel", 2},
        {"/Users/x/Library/Containers/MarqelOSXUITests/Data", {}, "/usr/bin/marqel", 2},
        {"/tmp/MarqelAppStoreUITests", {}, builtExecutable, 2},
        {"/home/u", {}, builtExecutable, 1},
        {"/home/u", {{"ZKTEST_ENVIRONMENT", "KESTOR"}}, builtExecutable, 2},
    };
    for (const auto &c : cases) {
        std::vector<std::string> asked;
        int kind = kindOfRun(
            String(c.home),
            [&](const char *name) -> std::optional<String> {
                asked.push_back(name);
                auto found = c.variables.find(name);
                if (found == c.variables.end()) {
                    return std::nullopt;
                }
                return String(found->second);
            },
            String(c.executable));
        EXPECT_EQ(kind, c.kind) << c.home << " " << c.executable;
        if (std::string(c.home).find("UITests") != std::string::npos) {
            EXPECT_TRUE(asked.empty()) << "the home folder decides before any variable is read";
        }
    }
}

TEST(Environment, SystemFactsAgreeWithTheSystemTools)
{
    EXPECT_EQ(hardwareModel().stdString(), trimmed(commandOutput("uname -m")));
    // The environment's home first, as the shell's "~" takes it; the user
    // database where HOME is unset or not a path.
    {
        const char *saved = std::getenv("HOME");
        const std::string kept = saved ? saved : "";
        ::setenv("HOME", "/tmp/zk-home-of-the-environment", 1);
        EXPECT_EQ(homeFolder().stdString(), "/tmp/zk-home-of-the-environment");
        for (const char *unusable : {"", "relative/home"}) {
            ::setenv("HOME", unusable, 1);
            EXPECT_EQ(homeFolder().stdString(), trimmed(commandOutput("getent passwd $(id -u) | cut -d: -f6")))
                << unusable;
        }
        ::unsetenv("HOME");
        EXPECT_EQ(homeFolder().stdString(), trimmed(commandOutput("getent passwd $(id -u) | cut -d: -f6")));
        if (saved) {
            ::setenv("HOME", kept.c_str(), 1);
        }
    }
    EXPECT_FALSE(computerName().isEmpty());
    EXPECT_EQ(&computerName(), &computerName());
    std::string os = osVersionString().stdString();
    EXPECT_NE(os.find(trimmed(commandOutput("uname -r"))), std::string::npos) << os;
    EXPECT_TRUE(isLittleEndianHost());
    EXPECT_EQ(appBuildNumber(), 0);
    int kind = testEnvironment();
    EXPECT_TRUE(kind >= 0 && kind <= 2);
    EXPECT_EQ(kind, testEnvironment());
}

TEST(Environment, ProcessEnvironmentIsOrderedByLengthFirst)
{
    ScopedVariable a("ZK_ENV_TEST_B", std::string("value with = sign"));
    ScopedVariable b("ZK_ENV_TEST_AAAA", std::string("é"));
    auto environment = processEnvironment();
    EXPECT_EQ(environment[String("ZK_ENV_TEST_B")].stdString(), "value with = sign");
    EXPECT_EQ(environment[String("ZK_ENV_TEST_AAAA")].stdString(), "é");
    unsigned long long previous = 0;
    for (const auto &[name, value] : environment) {
        EXPECT_GE(name.length(), previous);
        previous = name.length();
    }
}

TEST(Environment, LoginShellVariables)
{
    ScratchFolder home;
    ScopedVariable homeVariable("HOME", home.path());
    ScopedVariable inherited("ZK_INHERITED", std::string("from the parent"));
    ScopedVariable unset("ZK_NEVER_SET", std::nullopt);
    writeFile(home / ".bash_profile", "echo 'profile chatter'\n"
                                      "echo 'on the error stream' >&2\n"
                                      "export ZK_FROM_PROFILE='  spaced value  '\n"
                                      "ZK_UNEXPORTED=plain\n"
                                      "export PATH=\"/zk/profile/bin:$PATH\"\n");
    EXPECT_EQ(environmentVariableFromLoginShell(String("ZK_FROM_PROFILE")).stdString(), "spaced value");
    EXPECT_EQ(environmentVariableFromLoginShell(String("ZK_UNEXPORTED")).stdString(), "plain");
    EXPECT_EQ(environmentVariableFromLoginShell(String("ZK_INHERITED")).stdString(), "from the parent");
    EXPECT_EQ(environmentVariableFromLoginShell(String("ZK_NEVER_SET")).stdString(), "");
    EXPECT_EQ(pathEnvironmentVariable().stdString().rfind("/zk/profile/bin:", 0), 0u)
        << pathEnvironmentVariable().stdString();

    // Names are never shell text: anything that is not a variable name is
    // refused without running anything.
    std::string marker = home / "ran";
    for (const std::string &name : std::vector<std::string>{"X;touch " + marker, "$(touch " + marker + ")",
                                                            "a[$(touch " + marker + ")]", "1X", ""}) {
        EXPECT_EQ(environmentVariableFromLoginShell(String(name)).stdString(), "") << name;
    }
    EXPECT_FALSE(zkc::testing::exists(marker));
}

TEST(Environment, LoginShellFallsBackToDotProfileAndTimesOut)
{
    ScratchFolder home;
    ScopedVariable homeVariable("HOME", home.path());
    writeFile(home / ".profile", "export ZK_FROM_DOT_PROFILE=yes\n");
    EXPECT_EQ(environmentVariableFromLoginShell(String("ZK_FROM_DOT_PROFILE")).stdString(), "yes");

    writeFile(home / ".bash_profile", "sleep 30 & sleep 30\n");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(environmentVariableFromLoginShell(String("HOME"), 0.5).stdString(), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(Environment, WebServerHooks)
{
    EXPECT_FALSE(shouldCheckConnectivity());
    EXPECT_EQ(webServerURL().stdString(), "");
    setWebServerURLProvider([] { return String("https://api.example.test"); });
    EXPECT_EQ(webServerURL().stdString(), "https://api.example.test");
    setWebServerURLProvider(nullptr);
    EXPECT_EQ(webServerURL().stdString(), "");
}
