#include <gtest/gtest.h>

#include <filesystem>
#include <stdlib.h>
#include <sys/stat.h>

#include "../CloudTestSupport.h"
#include "cloud/Credentials.h"
#include "support/MissingOracle.h"
#include "support/Command.h"

using namespace qdw;

namespace {

using zktest::commandOutput;

TEST(CloudCredentialsKeyring, RegisterReadAndDelete)
{
    if (commandOutput("command -v secret-tool").empty()) {
        ZK_MISSING_ORACLE() << "secret-tool is not installed";
    }
    char pattern[] = "/tmp/qdw-credentials-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    std::string folder = std::string(pattern) + "/webapp";
    zkc::String identifier = defaultKeychainIdentifier("marqel.test.cloud");
    auto [authenticator, error] = Authenticator::create(identifier, zkc::String(folder));
    ASSERT_TRUE(authenticator) << qdw::testing::message(error);

    // Nothing stored: signing out still succeeds.
    EXPECT_EQ(authenticator->deleteCredentials(), nullptr);
    EXPECT_EQ(qdw::testing::message(authenticator->credentials().second).empty(), false);
    EXPECT_EQ(qdw::testing::message(authenticator->pseudoCredentials().second), "Pseudo credentials not found.");

    auto credentials =
        Credentials::create("\xc3\xa5sa", "asa@example.org", "U9", "typed-secret", 12, "session-k").first;
    ASSERT_EQ(authenticator->registerCredentials(credentials, true), nullptr);
    ASSERT_EQ(authenticator->registerCredentials(credentials, true), nullptr); // one item, replaced

    // The keyring holds the full form without the typed password.
    std::string stored = commandOutput("secret-tool lookup service '" + identifier.stdString() +
                                       "' account MarqelWebappCredentials 2>/dev/null");
    auto tree = qdw::testing::parse(stored);
    ASSERT_TRUE(tree) << stored;
    ErrorPtr readError;
    EXPECT_EQ(zkc::jsonStringForKey(tree, "password", readError).stdString(), "");
    EXPECT_EQ(zkc::jsonStringForKey(tree, "session_key", readError).stdString(), "session-k");
    EXPECT_EQ(zkc::jsonStringForKey(tree, "username", readError).stdString(), "\xc3\xa5sa");

    auto [read, credentialsError] = authenticator->credentials();
    ASSERT_TRUE(read) << qdw::testing::message(credentialsError);
    EXPECT_EQ(read->sessionId, 12);
    EXPECT_FALSE(read->isPseudo());

    // The pseudo file: three keys, readable by its owner alone.
    std::string path = authenticator->pseudoCredentialsPath().stdString();
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::string keys = commandOutput(
        "python3 -c 'import json,sys; print(\",\".join(sorted(json.load(open(sys.argv[1])))))' '" + path + "'");
    EXPECT_EQ(keys, "email,pub_id,username\n");
    EXPECT_TRUE(authenticator->pseudoCredentials().first->isPseudo());

    EXPECT_EQ(authenticator->deleteCredentials(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(
        commandOutput("secret-tool lookup service '" + identifier.stdString() + "' account MarqelWebappCredentials")
            .empty());
    std::filesystem::remove_all(pattern);
}

} // namespace
