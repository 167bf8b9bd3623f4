// Runs under tests/tools/with-keyring.sh: a D-Bus session of its own with a
// throwaway GNOME keyring in a temporary HOME.
#include "core/base/Keychain.h"
#include "core/base/Process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <unistd.h>

using namespace zkc;

namespace {

std::string messageOf(const std::shared_ptr<BaseError<>> &error)
{
    return error ? error->message.stdString() : "<none>";
}

Keychain testKeychain()
{
    Keychain keychain;
    keychain.setService(String("org.marqel.tests.") + String(static_cast<long long>(getpid())));
    return keychain;
}

// Whether this process runs inside the throwaway keyring session.
bool inThrowawayKeyring()
{
    const char *home = std::getenv("HOME");
    return std::getenv("DBUS_SESSION_BUS_ADDRESS") && home &&
           std::string(home).find("/zk-keyring.") != std::string::npos;
}

} // namespace

TEST(Keychain, StoreReplaceReadAndClear)
{
    ASSERT_TRUE(inThrowawayKeyring()) << "run through tests/tools/with-keyring.sh";
    Keychain keychain = testKeychain();
    EXPECT_EQ(messageOf(keychain.setSecret(String("account"), String("first"))), "<none>");
    EXPECT_EQ(keychain.secret(String("account")).first.stdString(), "first");
    EXPECT_EQ(messageOf(keychain.setSecret(String("account"), String("second"))), "<none>");
    auto [value, error] = keychain.secret(String("account"));
    EXPECT_EQ(value.stdString(), "second");
    EXPECT_FALSE(error);

    // Another service's item of the same key is a different item.
    Keychain other = testKeychain();
    other.setService(keychain.service() + String(".other"));
    EXPECT_EQ(messageOf(other.secret(String("account")).second), "Secret not found in the keychain (-25300).");

    EXPECT_EQ(messageOf(keychain.clearSecret(String("account"))), "<none>");
    auto [gone, goneError] = keychain.secret(String("account"));
    EXPECT_EQ(gone.stdString(), "");
    EXPECT_EQ(messageOf(goneError), "Secret not found in the keychain (-25300).");
    EXPECT_EQ(messageOf(keychain.clearSecret(String("account"))),
              "Secret could not be cleared from the keychain (-25300).");
}

TEST(Keychain, TextOutsideAsciiRoundTrips)
{
    ASSERT_TRUE(inThrowawayKeyring()) << "run through tests/tools/with-keyring.sh";
    Keychain keychain = testKeychain();
    String key("utilisatrice-é-日本");
    String secret("mot de passe 🔑 ü\nline two");
    EXPECT_EQ(messageOf(keychain.setSecret(key, secret)), "<none>");
    EXPECT_EQ(keychain.secret(key).first.stdString(), secret.stdString());
    EXPECT_FALSE(keychain.clearSecret(key));
}

// secret-tool (libsecret's own command) is the outside witness: it finds
// our items by their service and account, and we read its items.
TEST(Keychain, ItemsAreGenericPasswordsThatOtherClientsSee)
{
    ASSERT_TRUE(inThrowawayKeyring()) << "run through tests/tools/with-keyring.sh";
    Keychain keychain = testKeychain();
    ASSERT_FALSE(keychain.setSecret(String("seen"), String("by secret-tool")));
    Process lookup(String("/usr/bin/secret-tool"), String(), false, std::nullopt,
                   {String("lookup"), String("service"), keychain.service(), String("account"), String("seen")});
    EXPECT_EQ(lookup.execute(), 0);
    EXPECT_EQ(lookup.output().stdString(), "by secret-tool");

    Process store(String("/bin/sh"), String(), true, std::nullopt,
                  {String("-c"),
                   String("printf 'from outside' | secret-tool store --label=t xdg:schema org.marqel.GenericPassword "
                          "service \"$0\" account outside"),
                   keychain.service()});
    ASSERT_EQ(store.execute(), 0) << store.output().stdString();
    EXPECT_EQ(keychain.secret(String("outside")).first.stdString(), "from outside");
    EXPECT_FALSE(keychain.clearSecret(String("outside")));
    EXPECT_FALSE(keychain.clearSecret(String("seen")));
}

TEST(Keychain, BlankKeysAndSecretsNeverReachTheKeyring)
{
    Keychain keychain = testKeychain();
    EXPECT_EQ(messageOf(keychain.setSecret(String(), String("x"))), "Cannot set a secret for a blank key.");
    EXPECT_EQ(messageOf(keychain.setSecret(String("k"), String())), "Cannot set blank secrets.");
    EXPECT_EQ(messageOf(keychain.clearSecret(String())), "Cannot clear secret for blank keys.");
    auto [value, error] = keychain.secret(String());
    EXPECT_EQ(value.stdString(), "");
    EXPECT_EQ(messageOf(error), "Cannot retrieve secrets for blank keys.");
}

// Started by the next test in a child process whose session bus does not
// exist; skipped when run on its own.
TEST(Keychain, WithoutSecretServiceChild)
{
    if (!std::getenv("ZK_KEYCHAIN_NO_SERVICE_CHILD")) {
        GTEST_SKIP() << "runs only as the child of WithoutSecretServiceEverythingFails";
    }
    Keychain keychain = testKeychain();
    EXPECT_EQ(messageOf(keychain.setSecret(String("k"), String("v"))),
              "Secret could not be saved to keychain (-25291).");
    auto [value, error] = keychain.secret(String("k"));
    EXPECT_EQ(value.stdString(), "");
    EXPECT_EQ(messageOf(error), "Secret could not be retrieved from the keychain (-25291).");
    EXPECT_EQ(messageOf(keychain.clearSecret(String("k"))), "Secret could not be cleared from the keychain (-25291).");
}

TEST(Keychain, WithoutSecretServiceEverythingFails)
{
    char executable[4096];
    ssize_t length = readlink("/proc/self/exe", executable, sizeof executable - 1);
    ASSERT_GT(length, 0);
    executable[length] = '\0';
    const char *home = std::getenv("HOME");
    std::map<String, String> environment{
        {String("ZK_KEYCHAIN_NO_SERVICE_CHILD"), String("1")},
        {String("DBUS_SESSION_BUS_ADDRESS"), String("unix:path=/nonexistent/zk-no-bus")},
        {String("HOME"), String(home ? home : "/nonexistent")},
        {String("PATH"), String("/usr/bin:/bin")},
    };
    Process child(String(executable), String(), true, environment,
                  {String("--gtest_filter=Keychain.WithoutSecretServiceChild")});
    child.setTimeout(120);
    int status = child.execute();
    EXPECT_EQ(status, 0) << child.output().stdString();
    EXPECT_NE(child.output().stdString().find("[  PASSED  ] 1 test"), std::string::npos) << child.output().stdString();
}
