#include "FilesTestSupport.h"

#include "core/base/Process.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace zkc;
using zkc::testing::ScratchFolder;

TEST(Process, ArgumentsArriveVerbatim)
{
    std::vector<String> arguments{String("%s|\n"), String("two words"),       String("'quoted' \"double\""),
                                  String("$HOME"), String("; echo injected"), String(""),
                                  String("é")};
    Process process(String("/usr/bin/printf"), String(), false, std::nullopt, arguments);
    EXPECT_EQ(process.execute(), 0);
    EXPECT_EQ(process.output().stdString(), "two words|\n'quoted' \"double\"|\n$HOME|\n; echo injected|\n|\né|\n");
}

TEST(Process, WorkingFolderIsTheChildsOnly)
{
    ScratchFolder scratch;
    char before[4096];
    ASSERT_TRUE(getcwd(before, sizeof before));
    Process process(String("/bin/pwd"), String(scratch.path()), false, std::nullopt, {String("-P")});
    EXPECT_EQ(process.execute(), 0);
    char real[4096];
    ASSERT_TRUE(realpath(scratch.path().c_str(), real));
    EXPECT_EQ(process.output().stdString(), std::string(real) + "\n");
    char after[4096];
    ASSERT_TRUE(getcwd(after, sizeof after));
    EXPECT_STREQ(after, before);

    Process missing(String("/bin/pwd"), String(scratch / "missing"), false, std::nullopt, {});
    EXPECT_NE(missing.execute(), 0);
}

TEST(Process, EnvironmentStatusAndStandardError)
{
    std::map<String, String> environment{{String("ZK_ONLY"), String("this")}};
    Process env(String("/usr/bin/env"), String(), false, environment, {});
    EXPECT_EQ(env.execute(), 0);
    EXPECT_EQ(env.output().stdString(), "ZK_ONLY=this\n");

    Process separate(String("/bin/sh"), String(), false, std::nullopt,
                     {String("-c"), String("echo out; echo err >&2; exit 3")});
    EXPECT_EQ(separate.execute(), 3);
    EXPECT_EQ(separate.output().stdString(), "out\n");

    Process merged(String("/bin/sh"), String(), true, std::nullopt, {String("-c"), String("echo out; echo err >&2")});
    EXPECT_EQ(merged.execute(), 0);
    EXPECT_EQ(merged.output().stdString(), "out\nerr\n");

    Process killed(String("/bin/sh"), String(), false, std::nullopt, {String("-c"), String("kill -9 $$")});
    EXPECT_EQ(killed.execute(), 128 + 9);

    // Standard input is empty, so a reader of it does not wait.
    Process reader(String("/bin/cat"), String(), false, std::nullopt, {});
    EXPECT_EQ(reader.execute(), 0);
    EXPECT_EQ(reader.output().stdString(), "");
}

TEST(Process, LargeOutputIsCollectedWhole)
{
    Process process(String("/bin/sh"), String(), false, std::nullopt,
                    {String("-c"), String("head -c 3000000 /dev/zero | tr '\\0' x; echo")});
    EXPECT_EQ(process.execute(), 0);
    EXPECT_EQ(process.outputBytes().size(), 3000001u);
}

TEST(Process, LaunchFailureAndDetachedRuns)
{
    Process missing(String("/nonexistent/program"), String(), false, std::nullopt, {});
    EXPECT_EQ(missing.execute(), -1);
    ASSERT_TRUE(missing.launchError());
    EXPECT_NE(missing.launchError()->message.stdString().find("/nonexistent/program"), std::string::npos);

    ScratchFolder scratch;
    std::string marker = scratch / "marker";
    Process detached(String("/bin/sh"), String(), false, std::nullopt,
                     {String("-c"), String("echo hidden; touch \"$0\""), String(marker)});
    detached.setDetached(true);
    EXPECT_EQ(detached.execute(), 0);
    EXPECT_EQ(detached.output().stdString(), "");
    for (int i = 0; i < 200 && !zkc::testing::exists(marker); i++) {
        usleep(10000);
    }
    EXPECT_TRUE(zkc::testing::exists(marker));
}

TEST(Process, TimeOutKillsTheWholeGroup)
{
    ScratchFolder scratch;
    std::string marker = scratch / "late";
    // The background child keeps the output pipe open; it must die too.
    Process process(String("/bin/sh"), String(), false, std::nullopt,
                    {String("-c"), String("(sleep 2; touch \"$0\") & sleep 30"), String(marker)});
    process.setTimeout(0.3);
    auto start = std::chrono::steady_clock::now();
    int status = process.execute();
    EXPECT_TRUE(process.timedOut());
    EXPECT_EQ(status, 128 + 9);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    sleep(3);
    EXPECT_FALSE(zkc::testing::exists(marker));
}
