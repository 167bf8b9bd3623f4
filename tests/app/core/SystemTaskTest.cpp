#include "app/core/SystemTask.h"

#include "app/AppTestSupport.h"
#include "core/base/Environment.h"

#include <climits>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <thread>

namespace {

using qd::SystemTask;
using qd::testing::ScratchFolder;
using zkc::String;

std::string text(const String &value)
{
    return value.stdString();
}

TEST(QDTaskTest, ReportsYetToRunThenDetachedOutput)
{
    QDTask task(String("/bin/sh"), std::nullopt, false, std::nullopt, {String("-c"), String("exit 3")});
    EXPECT_EQ(text(task.output()), "Yet to run");
    EXPECT_FALSE(task.runDetached());

    ScratchFolder scratch;
    std::string flag = scratch / "ran";
    QDTask detached(String("/bin/sh"), String(scratch.path()), false, std::nullopt,
                    {String("-c"), String("sleep 0.2; echo hidden; touch ran; exit 5")});
    detached.setRunDetached(true);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(detached.execute(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    EXPECT_EQ(text(detached.output()), "No output in detached mode");
    // The program goes on running after execute has returned.
    for (int i = 0; i < 500 && access(flag.c_str(), F_OK) != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(access(flag.c_str(), F_OK), 0);
}

TEST(QDTaskTest, DecodesOutputAsUtf8OrElseLatin1)
{
    struct Case {
        const char *printf;
        std::u32string expected;
    };
    // clang-format off
    const Case cases[] = {
        {"caf\\303\\251", U"caf\u00e9"},               // UTF-8 e-acute: one character
        {"caf\\351", U"caf\u00e9"},                    // a lone Latin-1 byte
        {"\\360\\237\\230\\200!", U"\U0001F600!"},       // four-byte UTF-8
        {"ok \\303\\251 \\377", U"ok \u00c3\u00a9 \u00ff"}, // not UTF-8 as a whole: every byte Latin-1
        {"", U""},
    };
    // clang-format on
    for (const auto &c : cases) {
        QDTask task(String("/usr/bin/printf"), std::nullopt, false, std::nullopt, {String(c.printf)});
        EXPECT_EQ(task.execute(), 0) << c.printf;
        EXPECT_EQ(task.output().codepoints(), c.expected) << c.printf;
    }
}

TEST(QDTaskTest, ProgramThatCannotStartGives127AndTheReason)
{
    ScratchFolder scratch;
    std::string notExecutable = scratch / "plain.txt";
    std::ofstream(notExecutable) << "echo hi\n";
    for (const std::string &path : {scratch / "missing", notExecutable, scratch.path()}) {
        SystemTask task;
        task.executablePath = String(path);
        task.execute();
        EXPECT_EQ(task.exitStatus, 127) << path;
        EXPECT_NE(text(task.output).find(path), std::string::npos) << text(task.output);
        EXPECT_FALSE(task.output.isEmpty());
    }
}

TEST(SystemTaskTest, ConstructionAndDescription)
{
    SystemTask task;
    EXPECT_EQ(task.exitStatus, 0);
    EXPECT_FALSE(task.logStdError);
    EXPECT_FALSE(task.runDetached);
    EXPECT_TRUE(task.output.isEmpty());
    EXPECT_EQ(task.environment, zkc::processEnvironment());
    ASSERT_TRUE(task.platformContainer);
    EXPECT_FALSE(task.platformContainer->task);
    task.cancel(); // never executed: nothing happens

    struct Case {
        const char *executable;
        std::vector<String> arguments;
        const char *folder;
        const char *expected;
    };
    const Case cases[] = {
        {"/usr/bin/kpsewhich", {String("--show-path=tex")}, "/tmp", "/usr/bin/kpsewhich --show-path=tex (wd = /tmp)"},
        {"/usr/bin/kpsewhich", {String("--show-path=tex")}, "", "/usr/bin/kpsewhich --show-path=tex"},
        {"/bin/true", {}, "", "/bin/true"},
        {"/bin/echo", {String("a b"), String("")}, "/x", "/bin/echo a b  (wd = /x)"},
    };
    for (const auto &c : cases) {
        SystemTask described;
        described.executablePath = String(c.executable);
        described.arguments = c.arguments;
        described.workingDirectory = String(c.folder);
        EXPECT_EQ(text(described.description()), c.expected);
    }
}

TEST(SystemTaskTest, RunsInItsFolderWithItsEnvironmentAndAgain)
{
    ScratchFolder scratch;
    SystemTask task;
    task.executablePath = String("/bin/sh");
    task.arguments = {String("-c"), String("pwd -P; printf '%s|%s' \"$ONLY\" \"${HOME-unset}\"; echo err >&2; exit 4")};
    task.workingDirectory = String(scratch.path());
    task.environment = {{String("ONLY"), String("a=b\nc")}};
    task.execute();
    EXPECT_EQ(task.exitStatus, 4);
    char resolved[PATH_MAX];
    ASSERT_TRUE(realpath(scratch.path().c_str(), resolved));
    EXPECT_EQ(text(task.output), std::string(resolved) + "\na=b\nc|unset");
    auto first = task.platformContainer->task;

    task.logStdError = true;
    task.execute();
    EXPECT_EQ(text(task.output), std::string(resolved) + "\na=b\nc|unseterr\n");
    EXPECT_NE(task.platformContainer->task, first); // a fresh task for every run
}

// Waits until the file holds a process id and returns it.
pid_t waitForPid(const std::string &file)
{
    for (int i = 0; i < 1000; ++i) {
        std::ifstream in(file);
        pid_t pid = 0;
        if (in >> pid && pid > 0) {
            return pid;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

// Whether the process has gone (or is only a zombie about to be reaped).
bool processGone(pid_t pid)
{
    for (int i = 0; i < 500; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) {
            return true;
        }
        auto close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(SystemTaskTest, CancelEndsTheShellAndWhatItStarted)
{
    ScratchFolder scratch;
    auto task = std::make_shared<SystemTask>();
    task->executablePath = String("/bin/sh");
    task->workingDirectory = String(scratch.path());
    task->arguments = {String("-c"), String("sleep 600 & echo $! > child; echo $$ > shell; wait")};
    std::atomic<bool> done{false};
    std::thread runner([&] {
        task->execute();
        done = true;
    });
    pid_t child = waitForPid(scratch / "child");
    pid_t shell = waitForPid(scratch / "shell");
    ASSERT_GT(child, 0);
    ASSERT_GT(shell, 0);
    EXPECT_FALSE(done);
    task->cancel();
    runner.join();
    EXPECT_TRUE(task->exitStatus == 128 + SIGINT || task->exitStatus == 128 + SIGTERM) << task->exitStatus;
    EXPECT_TRUE(processGone(shell));
    EXPECT_TRUE(processGone(child));
    task->cancel(); // after the run: nothing happens
}

// A program that ignores SIGINT and SIGTERM (as a build script's trap can)
// still ends on a cancel, with everything it started: what is left of its
// group is killed a moment later. The time limit only keeps a failure of
// that from hanging the test.
TEST(SystemTaskTest, CancelEndsAProgramThatIgnoresTheStopSignals)
{
    ScratchFolder scratch;
    auto task = std::make_shared<SystemTask>();
    task->executablePath = String("/bin/sh");
    task->workingDirectory = String(scratch.path());
    task->arguments = {String("-c"), String("trap '' INT TERM HUP; sleep 600 & echo $! > child; echo $$ > shell; "
                                            "while :; do wait; done")};
    task->timeoutSeconds = 60;
    std::atomic<bool> done{false};
    std::thread runner([&] {
        task->execute();
        done = true;
    });
    pid_t child = waitForPid(scratch / "child");
    pid_t shell = waitForPid(scratch / "shell");
    ASSERT_GT(child, 0);
    ASSERT_GT(shell, 0);
    task->cancel();
    runner.join();
    EXPECT_FALSE(task->platformContainer->task->timedOut()) << "the cancel left the program running";
    EXPECT_EQ(task->exitStatus, 128 + SIGKILL);
    EXPECT_TRUE(processGone(shell));
    EXPECT_TRUE(processGone(child));
}

TEST(SystemTaskTest, TimeLimitKillsTheCommand)
{
    SystemTask task;
    task.executablePath = String("/bin/sh");
    task.arguments = {String("-c"), String("echo started; sleep 600")};
    task.timeoutSeconds = 0.3;
    task.execute();
    EXPECT_EQ(task.exitStatus, 128 + SIGKILL);
    EXPECT_EQ(text(task.output), "started\n");
    EXPECT_TRUE(task.platformContainer->task->timedOut());
}

TEST(LoginShellTest, ArgumentsPerShell)
{
    struct Case {
        const char *shell;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"/bin/zsh", {"--login", "-c", "env"}},
        {"/bin/bash", {"--login", "-c", "env"}},
        {"/usr/bin/ksh", {"--login", "-c", "env"}},
        {"/bin/sh", {"-l", "-c", "env"}},
        {"/usr/bin/dash", {"-l", "-c", "env"}},
        {"/usr/local/bin/fish", {"-c", "env"}},
        {"/opt/bashful", {"-c", "env"}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> got;
        for (const auto &argument : qd::loginShellArguments(String(c.shell), String("env"))) {
            got.push_back(text(argument));
        }
        EXPECT_EQ(got, c.expected) << c.shell;
    }
}

TEST(LoginShellTest, ParsesNulSeparatedEntries)
{
    using namespace std::string_literals;
    std::string bytes = "A=b=c\0EMPTY=\0no equals\0=nameless\0PATH=x\0PATH=y\0"
                        "BASH_FUNC_f%%=() {  echo one;\n echo two\n}\0LATIN=caf\xe9\0UTF=caf\xc3\xa9\0LAST=1"s;
    auto map = qd::parseNulSeparatedEnvironment(bytes);
    std::map<std::string, std::u32string> got;
    for (const auto &[name, value] : map) {
        got[text(name)] = value.codepoints();
    }
    // clang-format off
    std::map<std::string, std::u32string> expected = {
        {"A", U"b=c"},
        {"PATH", U"y"},
        {"BASH_FUNC_f%%", U"() {  echo one;\n echo two\n}"},
        {"LATIN", U"caf\u00e9"},
        {"UTF", U"caf\u00e9"},
        {"LAST", U"1"},
    };
    // clang-format on
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(qd::parseNulSeparatedEnvironment("").empty());
}

TEST(LoginShellTest, ShellThatPrintsNothingUsableGivesAnEmptyMap)
{
    // /bin/false ends at once and prints no marker.
    EXPECT_TRUE(qd::loginShellEnvironment(zkc::Path("/bin/false")).empty());
    EXPECT_TRUE(qd::loginShellEnvironment(zkc::Path("/nonexistent/shell")).empty());
}

} // namespace
