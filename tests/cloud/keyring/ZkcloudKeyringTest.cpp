#include <gtest/gtest.h>

#include <filesystem>

#include "../CacheTestSupport.h"
#include "support/Command.h"
#include "support/BuiltTools.h"
#include "support/MissingOracle.h"
#include "support/ScriptServer.h"

namespace {

using zktest::commandOutput;

// zkcloud signs in once with a session key, which goes into the keyring;
// later runs sign in from the keyring alone: a change queued while the
// service cannot be reached is sent by the next run that reaches it.
TEST(CloudCacheKeyring, ARestartSignsInFromTheKeyringAndSendsTheQueue)
{
    std::string program = std::string(ZK_BINARY_DIR) + "/bin/zkcloud";
    if (!std::filesystem::exists(program)) {
        ZK_TOOL_NOT_BUILT("zkcloud");
    }
    if (commandOutput("command -v secret-tool").empty()) {
        ZK_MISSING_ORACLE() << "secret-tool is not installed";
    }
    cachetest::TemporaryFolder folder;
    zktest::ScriptServer service("tests/servers/cloud_service.py",
                                 std::vector<std::string>{"--tree", folder.path + "/service.json"});
    ASSERT_TRUE(service.running());
    service.command("project Thesis");
    std::string project = service.readLine();
    std::string live = "http://127.0.0.1:" + std::to_string(service.port);
    std::string run = "'" + program + "' --root '" + folder.path + "/user/projects' --keyring org.marqel.test.zkcloud ";

    EXPECT_EQ(commandOutput("ZKCLOUD_SESSION_KEY=key-from-sign-in " + run + "--service " + live + " wait 30 2>&1"),
              "idle\n");
    EXPECT_EQ(commandOutput("env -u ZKCLOUD_SESSION_KEY " + run + "--service " + cachetest::deadAddress() + " mkdir " +
                            project + " offline 2>&1"),
              "ok\n");
    service.command("tree");
    EXPECT_EQ(service.readLine().find("offline/"), std::string::npos);
    EXPECT_EQ(commandOutput("env -u ZKCLOUD_SESSION_KEY " + run + "--service " + live + " wait 30 2>&1"), "idle\n");
    service.command("tree");
    EXPECT_NE(service.readLine().find("offline/"), std::string::npos);
    commandOutput("secret-tool clear service org.marqel.test.zkcloud 2>/dev/null");
}

} // namespace
