// The account manager against the stand-in web service over TLS, the
// notification server and the asset server, in a throwaway keyring and data
// folder (the program runs under tests/tools/with-keyring.sh).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdlib.h>
#include <thread>

#include "../CacheTestSupport.h"
#include "../CloudTestSupport.h"
#include "app/core/ApplicationSupport.h"
#include "cloud/AccountManager.h"
#include "cloud/platform/UserFolders.h"
#include "core/net/platform/CurlTransport.h"
#include "support/Command.h"
#include "support/BuiltTools.h"
#include "support/MissingOracle.h"
#include "support/ScriptServer.h"
#include "support/LocalCertificate.h"

using namespace qdw;

// GLib, GIO and libsecret (the keyring's client) are not built with
// ThreadSanitizer: their own locks are invisible to it, so the hand-over of
// memory between a caller and GDBus's worker thread looks like a race. Read
// by ThreadSanitizer at start; nothing else calls it.
extern "C" const char *__tsan_default_suppressions()
{
    return "race:libglib-2.0.so\n"
           "race:libgio-2.0.so\n"
           "race:libgobject-2.0.so\n"
           "race:libsecret-1.so\n";
}

namespace accountmanagertest {
namespace {

using cachetest::readText;
using cachetest::waitUntil;
using cachetest::writeText;
using qdw::testing::message;
using zktest::commandOutput;

const char *kPassword = "typed-pa55word-never-logged";
const char *kSessionKey = "5e55ion-key-never-logged";
const char *kSecondSessionKey = "sec0nd-5e55ion-key-never-logged";

std::string userJSON(const std::string &pubId, const std::string &username, int id)
{
    return R"({"id": )" + std::to_string(id) + R"(, "pub_id": ")" + pubId + R"(", "date_created": 2, "username": ")" +
           username + R"(", "email": ")" + username +
           R"(@example.org", "lastname": "l", "firstname": "f", "title": "t", "institution": "i", "position": "p",
        "location": "o", "url": "w", "name_is_public": true, "title_is_public": false,
        "institution_is_public": false, "position_is_public": false, "location_is_public": false,
        "url_is_public": false, "receives_osx_betas": true, "receives_ios_betas": false,
        "receives_windows_betas": true})";
}

const char *kPlanJSON = R"({"type": "pro", "title": "Pro", "cost_in_dollar_cents": 900,
    "quota": {"private_projects": 10, "collaborators": 5, "valid_from": 1, "valid_to": 2}})";

// An answer of the service; `objects` the members of data.objects.
std::string answerBody(const std::string &objects, const std::string &sessionKey = kSessionKey)
{
    std::string key = sessionKey.empty() ? "" : R"("session_key": ")" + sessionKey + R"(", )";
    return R"({"status": "ok", "type": "", "description": "done", "message": "", "data": {"session_id": 7, )" + key +
           R"("objects": {)" + objects + "}}}";
}

std::string signinBody(const std::string &pubId = "user_A", const std::string &username = "alice",
                       const std::string &sessionKey = kSessionKey, bool withProject = false)
{
    std::string objects =
        R"("user": )" + userJSON(pubId, username, pubId == "user_A" ? 11 : 12) + R"(, "plan": )" + kPlanJSON;
    if (withProject) {
        objects += R"(, "projects": [)" + cachetest::sampleProject("P1", 1)->jsonString().stdString() + "]";
    }
    return answerBody(objects, sessionKey);
}

// The single line the stand-in service reads: no line breaks.
std::string oneLine(std::string text)
{
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

using Certificate = zktest::LocalCertificate;

// Counts the completion's calls and keeps the last error's message.
struct Completions {
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    std::string text;

    AccountManager::Completion completion()
    {
        return [this](ErrorPtr error) {
            std::lock_guard<std::mutex> lock(mutex);
            ++calls;
            text = message(error);
            changed.notify_all();
        };
    }
    bool wait(int count = 1, double seconds = 30)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return calls >= count; });
    }
    int count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
};

struct Request {
    std::string path;
    std::map<std::string, std::string> query;
    std::string body;
};

class AccountManagerKeyringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *tool : {"secret-tool", "openssl"}) {
            if (commandOutput(std::string("command -v ") + tool).empty()) {
                ZK_MISSING_ORACLE() << tool << " is not installed";
            }
        }
        ASSERT_TRUE(certificate.made());
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        identifier = defaultKeychainIdentifier(zkc::String("marqel.test.account." + name));
        cacheFolder = qd::connectSupportDirectory().stdString() + "/" + name;
        std::filesystem::remove_all(cacheFolder);
        clearKeyring();

        service = std::make_unique<zktest::ScriptServer>(
            "tests/servers/cloud_service.py",
            std::vector<std::string>{certificate.folder + "/cert.pem", certificate.folder + "/key.pem"});
        notify = std::make_unique<zktest::ScriptServer>("tests/servers/notify_server.py");
        assets = std::make_unique<zktest::ScriptServer>("tests/servers/asset_server.py");
        ASSERT_TRUE(service->running() && notify->running() && assets->running());
        zkc::trustOnlyCertificateFileForTests(certificate.folder + "/cert.pem");
        std::shared_ptr<zkc::BaseError<>> error;
        proxy = zkc::ConnectivityProxy::create(error);
        proxy->setConnectivity(zkc::kWiFi);
    }

    void TearDown() override
    {
        managers.clear();
        zkc::trustOnlyCertificateFileForTests("");
        clearKeyring();
        std::filesystem::remove_all(cacheFolder);
        for (const auto &line : log.messages()) {
            EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
            EXPECT_EQ(line.find(kSessionKey), std::string::npos) << line;
            EXPECT_EQ(line.find(kSecondSessionKey), std::string::npos) << line;
        }
    }

    // A manager as the application makes it at start.
    std::shared_ptr<AccountManager> start(bool deferLoad = false, ErrorPtr *failure = nullptr)
    {
        auto client = std::make_shared<APIClient>();
        EXPECT_EQ(client->init(proxy, zkc::String("https://127.0.0.1:" + std::to_string(service->port))), nullptr);
        AccountManager::Servers servers;
        servers.assetServerAddress = zkc::String("http://127.0.0.1:" + std::to_string(assets->port));
        NotificationClient::Server server;
        server.host = "127.0.0.1";
        server.port = notify->port;
        server.reconnectSeconds = 1;
        servers.notificationServer = server;
        servers.deferCredentialLoad = deferLoad;
        auto [manager, error] = AccountManager::create(client, identifier, zkc::String(cacheFolder), servers);
        if (failure) {
            *failure = error;
        } else {
            EXPECT_EQ(error, nullptr) << message(error);
        }
        if (manager) {
            managers.push_back(manager);
        }
        return manager;
    }

    // The next start: the earlier manager is gone first.
    std::shared_ptr<AccountManager> restart(bool deferLoad = false, ErrorPtr *failure = nullptr)
    {
        managers.clear();
        return start(deferLoad, failure);
    }

    // The service reads its commands on a thread of its own: each is waited
    // for (its next listing comes after it) before anything is sent.
    void answer(int status, const std::string &body)
    {
        service->command("answer " + std::to_string(status) + " " + oneLine(body));
        requests("");
    }
    void dropConnections()
    {
        service->command("drop");
        requests("");
    }

    // Signs in and waits for the completion; its message.
    std::string signin(const std::shared_ptr<AccountManager> &manager, const std::string &username,
                       const std::string &email = "")
    {
        Completions done;
        auto error = manager->signin(zkc::String(username), zkc::String(email), kPassword, done.completion());
        if (error) {
            EXPECT_EQ(done.count(), 0);
            return "early: " + message(error);
        }
        EXPECT_TRUE(done.wait());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(done.count(), 1) << "one completion";
        return done.text;
    }

    std::string signout(const std::shared_ptr<AccountManager> &manager)
    {
        Completions done;
        manager->signout(done.completion());
        EXPECT_TRUE(done.wait());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(done.count(), 1) << "one completion";
        return done.text;
    }

    std::vector<Request> requests(const std::string &endpoint)
    {
        service->command("requests");
        std::vector<Request> result;
        for (std::string line = service->readLine(); line != "end" && !line.empty(); line = service->readLine()) {
            auto tree = qdw::testing::parse(line);
            ErrorPtr error;
            Request request;
            request.path = zkc::jsonStringForKey(tree, "path", error).stdString();
            request.body = zkc::jsonStringForKey(tree, "body", error).stdString();
            if (request.path != "/api/3/" + endpoint) {
                continue;
            }
            auto *query = dynamic_cast<zkc::JSONDictionary *>(zkc::jsonObjectForKey(tree, "query", error).get());
            for (const auto &[key, values] :
                 query ? query->dictionary : std::map<zkc::String, std::shared_ptr<zkc::JSONObject>>()) {
                auto *list = dynamic_cast<zkc::JSONArray *>(values.get());
                if (list && !list->array.empty()) {
                    request.query[key.stdString()] = zkc::jsonStringValue(list->array.back(), error).stdString();
                }
            }
            result.push_back(request);
        }
        return result;
    }

    std::string keyringItem()
    {
        return commandOutput("secret-tool lookup service '" + identifier.stdString() +
                             "' account MarqelWebappCredentials 2>/dev/null");
    }
    void clearKeyring()
    {
        commandOutput("secret-tool clear service '" + identifier.stdString() +
                      "' account MarqelWebappCredentials 2>/dev/null");
    }
    std::string pseudoPath() const { return cacheFolder + "/." + identifier.stdString() + ".credentials.json"; }
    std::string userFolder(const std::string &pubId) const { return cacheFolder + "/" + pubId; }

    // Python's view of the cloud folder: "path mode" per entry, sorted.
    std::string python(const std::string &script)
    {
        return commandOutput("/usr/bin/python3 -c '" + script + "' '" + cacheFolder + "'");
    }
    std::string modes()
    {
        return python("import os,sys,stat\n"
                      "root=sys.argv[1]\n"
                      "out=[]\n"
                      "for d,subs,files in os.walk(root):\n"
                      "  for n in subs+files:\n"
                      "    p=os.path.join(d,n)\n"
                      "    out.append(os.path.relpath(p,root)+\" \"+oct(stat.S_IMODE(os.lstat(p).st_mode)))\n"
                      "print(\"\\n\".join(sorted(out)))");
    }
    std::string modeOf(const std::string &relative)
    {
        std::string all = modes();
        size_t at = all.find(relative + " 0o");
        if (at == std::string::npos || (at > 0 && all[at - 1] != '\n')) {
            return "absent";
        }
        size_t end = all.find('\n', at);
        return all.substr(at + relative.size() + 1,
                          end == std::string::npos ? std::string::npos : end - at - relative.size() - 1);
    }

    void expectSignedOutEverywhere(const std::shared_ptr<AccountManager> &manager, const std::string &pubId)
    {
        EXPECT_FALSE(manager->isSignedIn());
        EXPECT_FALSE(manager->projectManager());
        EXPECT_FALSE(manager->user());
        EXPECT_EQ(message(manager->currentUserDirectory().second), "User not signed in.");
        EXPECT_EQ(message(manager->accountCachePath().second), "User not signed in.");
        EXPECT_EQ(keyringItem(), "");
        EXPECT_FALSE(std::filesystem::exists(pseudoPath()));
        EXPECT_FALSE(std::filesystem::exists(userFolder(pubId))) << pubId;
    }

    qdw::testing::LogCapture log;
    Certificate certificate;
    std::unique_ptr<zktest::ScriptServer> service;
    std::unique_ptr<zktest::ScriptServer> notify;
    std::unique_ptr<zktest::ScriptServer> assets;
    std::shared_ptr<zkc::ConnectivityProxy> proxy;
    zkc::String identifier;
    std::string cacheFolder;
    std::vector<std::shared_ptr<AccountManager>> managers;
};

TEST_F(AccountManagerKeyringTest, SigninAnswersThatFailStoreNothing)
{
    auto manager = start();
    ASSERT_TRUE(manager);
    std::atomic<int> notified{0};
    auto watch = manager->accountStatusObservable()->addObserverBlock([&] { ++notified; });
    struct Case {
        const char *what;
        int status;
        std::string body;
        std::string expected; // a prefix of the completion's message
    } cases[] = {
        {"503", 503, "{}", "Sign in request failed (HTTP status code 503)"},
        {"not JSON", 200, "<html>down</html>", "Sign in request failed: the service's answer was unreadable."},
        {"cut JSON", 200, "{\"status\": \"ok\", \"type\"",
         "Sign in request failed: the service's answer was unreadable."},
        {"no session key", 200, signinBody("user_A", "alice", ""), "No user, plan or session key in the data object."},
        {"no plan", 200, answerBody(R"("user": )" + userJSON("user_A", "alice", 11)),
         "No user, plan or session key in the data object."},
        {"user of a wrong type", 200, answerBody(R"("user": "alice", "plan": )" + std::string(kPlanJSON)),
         "No user, plan or session key in the data object."},
        {"service error", 200,
         R"({"status": "error", "type": "bad_authentication", "description": "no", "message": "Wrong password", "data": null})",
         "Wrong password"},
        {"wrong password", 200,
         R"({"status": "error", "type": "auth_failed", "description": "d", "message": "Wrong user name or password.", "data": null})",
         "Wrong user name or password. (Code auth_failed)"},
        {"climbing pub_id", 200, signinBody("../.."), "The service named the account by a public id"},
        {"empty pub_id", 200, signinBody(""), "The service named the account by a public id"},
        {"pub_id with a slash", 200, signinBody("user_A/x"), "The service named the account by a public id"},
    };
    for (const auto &c : cases) {
        answer(c.status, c.body);
        std::string text = signin(manager, "alice");
        EXPECT_EQ(text.rfind(c.expected, 0), 0u) << c.what << ": " << text;
        EXPECT_FALSE(manager->isSignedIn()) << c.what;
        EXPECT_EQ(keyringItem(), "") << c.what;
        EXPECT_FALSE(std::filesystem::exists(pseudoPath())) << c.what;
    }
    // An answer cut after its headers.
    dropConnections();
    EXPECT_EQ(signin(manager, "alice"), "Sign in request failed: the service's answer was incomplete or did not come.");
    EXPECT_FALSE(manager->isSignedIn());
    // A service whose certificate is not the trusted one is named so.
    {
        Certificate other;
        ASSERT_TRUE(other.made());
        zkc::trustOnlyCertificateFileForTests(other.folder + "/cert.pem");
        const std::string refused = signin(manager, "alice");
        zkc::trustOnlyCertificateFileForTests(certificate.folder + "/cert.pem");
        EXPECT_EQ(refused, "Sign in request failed: the service's certificate failed the pin check.");
        EXPECT_FALSE(manager->isSignedIn());
    }
    EXPECT_EQ(notified.load(), 0);
    // Nothing was made in or beside the cloud folder.
    EXPECT_EQ(python("import os,sys; print(sorted(os.listdir(sys.argv[1])))"), "[]\n");
    EXPECT_FALSE(std::filesystem::exists(cacheFolder + "/user_A"));

    // Offline: refused before anything is sent, and no completion.
    size_t sent = requests("signin").size();
    proxy->setConnectivity(zkc::kOffline);
    EXPECT_EQ(signin(manager, "alice"),
              "early: You're currently offline. Please connect to the Internet and try again.");
    EXPECT_EQ(requests("signin").size(), sent);
}

TEST_F(AccountManagerKeyringTest, SigninByNameAndByEmailStoresTheSessionKeyOnly)
{
    auto manager = start();
    ASSERT_TRUE(manager);
    std::atomic<int> notified{0};
    auto watch = manager->accountStatusObservable()->addObserverBlock([&] { ++notified; });
    answer(200, signinBody());
    EXPECT_EQ(signin(manager, "alice", "alice@example.org"), "(no error)");
    EXPECT_TRUE(manager->isSignedIn());
    EXPECT_EQ(notified.load(), 1);
    ASSERT_TRUE(manager->user());
    EXPECT_EQ(manager->user()->pubId.stdString(), "user_A");
    ASSERT_TRUE(manager->plan());
    ASSERT_TRUE(manager->projectManager() && manager->projectManager()->projectCache());
    EXPECT_TRUE(manager->assetManager());
    EXPECT_TRUE(manager->notificationClient());
    EXPECT_EQ(manager->currentUserDirectory().first.stdString(), userFolder("user_A"));
    EXPECT_EQ(manager->accountCachePath().first.stdString(), userFolder("user_A") + "/account.json");

    // With a user name, only it and the password go out; no session key.
    auto sent = requests("signin");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query["username"], "alice");
    EXPECT_EQ(sent[0].query["password"], kPassword);
    EXPECT_EQ(sent[0].query.count("email"), 0u);
    EXPECT_EQ(sent[0].query.count("session_key"), 0u);

    // The keyring keeps the session key, never the typed password.
    auto stored = qdw::testing::parse(keyringItem());
    ASSERT_TRUE(stored);
    ErrorPtr readError;
    EXPECT_EQ(zkc::jsonStringForKey(stored, "session_key", readError).stdString(), kSessionKey);
    EXPECT_EQ(zkc::jsonStringForKey(stored, "password", readError).stdString(), "");
    EXPECT_EQ(python("import json,sys; print(sorted(json.load(open(sys.argv[1]+\"/." + identifier.stdString() +
                     ".credentials.json\"))))"),
              "['email', 'pub_id', 'username']\n");

    // Private folders and files, as Python sees them.
    EXPECT_EQ(commandOutput(
                  "/usr/bin/python3 -c 'import os,sys,stat; print(oct(stat.S_IMODE(os.stat(sys.argv[1]).st_mode)))' '" +
                  qd::connectSupportDirectory().stdString() + "'"),
              "0o700\n");
    EXPECT_EQ(modeOf("user_A"), "0o700");
    EXPECT_EQ(modeOf("." + identifier.stdString() + ".credentials.json"), "0o600");
    EXPECT_EQ(modeOf("user_A/account.json"), "0o600");
    EXPECT_NE(modeOf("user_A/projects/index.json"), "absent");
    EXPECT_NE(modeOf("user_A/projects/assets"), "absent");

    // The same user by e-mail while signed in: only "email" and the password
    // go out, the account goes on in the same folder.
    answer(200, signinBody("user_A", "alice", kSecondSessionKey));
    EXPECT_EQ(signin(manager, "", "alice@example.org"), "(no error)");
    sent = requests("signin");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].query["email"], "alice@example.org");
    EXPECT_EQ(sent[1].query["password"], kPassword);
    EXPECT_EQ(sent[1].query.count("username"), 0u);
    EXPECT_EQ(sent[1].query.count("session_key"), 0u);
    EXPECT_EQ(notified.load(), 2);
    EXPECT_NE(keyringItem().find(kSecondSessionKey), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(userFolder("user_A") + "/account.json"));
}

TEST_F(AccountManagerKeyringTest, SignoutEndsSignedOutWhateverTheServiceDoes)
{
    struct Case {
        const char *what;
        bool offline;
        bool itemGone;
        int status; // 0: the connection drops
        bool sent;
    } cases[] = {
        {"online", false, false, 200, true},  {"failing", false, false, 500, true},  {"dropped", false, false, 0, true},
        {"offline", true, false, 200, false}, {"item gone", false, true, 200, true},
    };
    auto manager = start();
    ASSERT_TRUE(manager);
    std::atomic<int> notified{0};
    auto watch = manager->accountStatusObservable()->addObserverBlock([&] { ++notified; });
    for (const auto &c : cases) {
        proxy->setConnectivity(zkc::kWiFi);
        answer(200, signinBody());
        ASSERT_EQ(signin(manager, "alice"), "(no error)") << c.what;
        ASSERT_TRUE(std::filesystem::exists(userFolder("user_A"))) << c.what;
        int before = notified.load();
        size_t sentBefore = requests("signout").size();
        if (c.status == 0) {
            dropConnections();
        } else {
            answer(c.status, c.status == 200 ? answerBody("") : "{}");
        }
        if (c.itemGone) {
            clearKeyring();
        }
        if (c.offline) {
            proxy->setConnectivity(zkc::kOffline);
        }
        EXPECT_EQ(signout(manager), "(no error)") << c.what;
        expectSignedOutEverywhere(manager, "user_A");
        EXPECT_EQ(notified.load(), before + 1) << c.what;
        auto sent = requests("signout");
        ASSERT_EQ(sent.size(), sentBefore + (c.sent ? 1 : 0)) << c.what;
        if (c.sent) {
            EXPECT_EQ(sent.back().query["session_key"], kSessionKey) << c.what;
            EXPECT_EQ(sent.back().query.count("password"), 0u) << c.what;
            EXPECT_EQ(sent.back().query["username"], "alice") << c.what;
        }
    }
    // Nobody signed in: refused, and the completion hears it.
    Completions done;
    EXPECT_EQ(message(manager->signout(done.completion())), "You're not currently logged in.");
    EXPECT_EQ(done.count(), 1);
    EXPECT_EQ(done.text, "You're not currently logged in.");
}

TEST_F(AccountManagerKeyringTest, RestoreReadsTheKeyringAfterwardsAndItsFailureLeavesTheCaches)
{
    auto first = start();
    answer(200, signinBody());
    ASSERT_EQ(signin(first, "alice"), "(no error)");

    // The next start: signed in from the files at once, the key read later.
    auto restored = restart(true);
    ASSERT_TRUE(restored);
    EXPECT_TRUE(restored->isSignedIn());
    ASSERT_TRUE(restored->user());
    EXPECT_EQ(restored->user()->username.stdString(), "alice");
    EXPECT_TRUE(restored->projectManager());
    std::atomic<int> notified{0};
    auto watch = restored->accountStatusObservable()->addObserverBlock([&] { ++notified; });
    restored->startDeferredCredentialLoad();
    ASSERT_TRUE(restored->waitForCredentialLoad(30));
    EXPECT_TRUE(restored->isSignedIn());
    // The status is told on the loading thread once the wait is over.
    EXPECT_TRUE(waitUntil([&] { return notified.load() >= 1; }));
    EXPECT_EQ(notified.load(), 1);
    // The key came from the keyring: the sign-out carries it.
    answer(200, answerBody(""));
    EXPECT_EQ(signout(restored), "(no error)");
    auto sent = requests("signout");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query["session_key"], kSessionKey);

    // A keyring without the item: the files still restore, then the read
    // leaves no credentials and the caches in place.
    answer(200, signinBody());
    ASSERT_EQ(signin(restored, "alice"), "(no error)");
    clearKeyring();
    auto withoutItem = restart();
    ASSERT_TRUE(withoutItem);
    ASSERT_TRUE(withoutItem->waitForCredentialLoad(30));
    EXPECT_FALSE(withoutItem->isSignedIn());
    EXPECT_TRUE(withoutItem->projectManager());
    EXPECT_TRUE(withoutItem->accountCache());
    EXPECT_TRUE(std::filesystem::exists(userFolder("user_A") + "/account.json"));
}

TEST_F(AccountManagerKeyringTest, StartsWithInconsistentFilesCleanUpWhatHoldsNothingUnsent)
{
    auto first = start();
    answer(200, signinBody());
    ASSERT_EQ(signin(first, "alice"), "(no error)");

    // The pseudo file without its folder: the stored credentials go.
    managers.clear();
    std::filesystem::remove_all(userFolder("user_A"));
    auto manager = restart();
    ASSERT_TRUE(manager);
    EXPECT_FALSE(manager->isSignedIn());
    EXPECT_EQ(keyringItem(), "");
    EXPECT_FALSE(std::filesystem::exists(pseudoPath()));

    // No pseudo file, two stale folders: the one with queued changes stays
    // whole, the other goes; folders of other names are not touched.
    std::filesystem::create_directories(userFolder("user_B") + "/projects/assets");
    std::filesystem::create_directories(userFolder("user_C") + "/projects/assets");
    std::filesystem::create_directories(cacheFolder + "/other");
    writeText(userFolder("user_B") + "/projects/index.json", R"({"projects": [], "mutations": [{"type": "folders"}]})");
    writeText(userFolder("user_B") + "/account.json", R"({"mutations": []})");
    writeText(userFolder("user_C") + "/projects/index.json", R"({"projects": [], "mutations": []})");
    writeText(userFolder("user_C") + "/account.json", R"({"mutations": []})");
    manager = restart();
    EXPECT_FALSE(manager->isSignedIn());
    EXPECT_TRUE(std::filesystem::exists(userFolder("user_B") + "/projects/index.json"));
    EXPECT_TRUE(std::filesystem::exists(userFolder("user_B") + "/account.json"));
    EXPECT_FALSE(std::filesystem::exists(userFolder("user_C")));
    EXPECT_TRUE(std::filesystem::exists(cacheFolder + "/other"));
    EXPECT_TRUE(log.saw("A stale user cache directory found at '" + userFolder("user_C")));

    // A garbled pseudo file counts as none; the keyring item stays.
    answer(200, signinBody("user_D", "dora"));
    ASSERT_EQ(signin(manager, "dora"), "(no error)");
    managers.clear();
    writeText(pseudoPath(), "{garbled");
    manager = restart();
    EXPECT_FALSE(manager->isSignedIn());
    EXPECT_NE(keyringItem(), "");
    EXPECT_FALSE(std::filesystem::exists(userFolder("user_D"))) << "stale, nothing unsent";
    EXPECT_TRUE(std::filesystem::exists(userFolder("user_B")));

    // A user folder without "account.json": the restore fails, deleting nothing.
    std::filesystem::remove(pseudoPath());
    answer(200, signinBody("user_E", "erin"));
    ASSERT_EQ(signin(manager, "erin"), "(no error)");
    managers.clear();
    std::filesystem::remove(userFolder("user_E") + "/account.json");
    ErrorPtr failure;
    EXPECT_FALSE(restart(false, &failure));
    EXPECT_EQ(message(failure).rfind("Failed create a cache for the account cache: ", 0), 0u) << message(failure);
    EXPECT_TRUE(std::filesystem::exists(userFolder("user_E") + "/projects/index.json"));
    EXPECT_TRUE(std::filesystem::exists(pseudoPath()));
    EXPECT_NE(keyringItem(), "");
}

TEST_F(AccountManagerKeyringTest, ChangesQueuedBeforeSignoutReachTheServiceAfterTheNextSignin)
{
    auto manager = start();
    answer(200, signinBody("user_A", "alice", kSessionKey, true));
    ASSERT_EQ(signin(manager, "alice"), "(no error)");
    auto projects = manager->projectManager();
    ASSERT_TRUE(waitUntil([&] { return projects->projectWithId("P1") != nullptr; }));

    // The service fails every change: it stays queued.
    answer(500, "{}");
    ASSERT_EQ(projects->createFolder("P1", "offline-chapter"), nullptr);
    ASSERT_TRUE(waitUntil([&] { return !requests("folders").empty(); }));
    EXPECT_EQ(projects->projectCache()->pendingMutationCount(), 1u);
    projects.reset();

    // Signed out offline: the folder is kept whole, with its queue.
    proxy->setConnectivity(zkc::kOffline);
    EXPECT_EQ(signout(manager), "(no error)");
    EXPECT_FALSE(manager->isSignedIn());
    EXPECT_EQ(keyringItem(), "");
    EXPECT_TRUE(platform::userFolderHoldsUnsentWork(zkc::String(userFolder("user_A"))));
    EXPECT_TRUE(log.saw("Signed out with changes not yet sent"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    size_t failedAttempts = requests("folders").size();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(requests("folders").size(), failedAttempts) << "nothing goes out after the sign-out";

    // The same user again: the kept change goes out under the new session.
    proxy->setConnectivity(zkc::kWiFi);
    answer(200, signinBody("user_A", "alice", kSecondSessionKey, true));
    ASSERT_EQ(signin(manager, "alice"), "(no error)");
    ASSERT_TRUE(waitUntil([&] {
        auto sent = requests("folders");
        return sent.size() > failedAttempts && sent.back().query["session_key"] == kSecondSessionKey;
    }));
    auto sent = requests("folders");
    std::string carried = sent.back().body + " " + sent.back().query["abs_path"];
    EXPECT_NE(carried.find("offline-chapter"), std::string::npos) << carried;
}

TEST_F(AccountManagerKeyringTest, ASecondUserWhileSignedInKeepsTheFirstUsersFolder)
{
    auto manager = start();
    answer(200, signinBody("user_A", "alice"));
    ASSERT_EQ(signin(manager, "alice"), "(no error)");
    auto firstProjects = manager->projectManager();

    // A failing sign-in of someone else deletes nothing.
    answer(503, "{}");
    EXPECT_EQ(signin(manager, "bob"), "Sign in request failed (HTTP status code 503)");
    EXPECT_TRUE(manager->isSignedIn());
    EXPECT_EQ(manager->user()->pubId.stdString(), "user_A");
    EXPECT_NE(keyringItem().find(kSessionKey), std::string::npos);
    EXPECT_NE(readText(pseudoPath()).find("user_A"), std::string::npos);

    answer(200, signinBody("user_B", "bob", kSecondSessionKey));
    EXPECT_EQ(signin(manager, "bob"), "(no error)");
    EXPECT_EQ(manager->user()->pubId.stdString(), "user_B");
    EXPECT_NE(manager->projectManager(), firstProjects);
    EXPECT_TRUE(std::filesystem::exists(userFolder("user_A") + "/account.json"));
    EXPECT_TRUE(std::filesystem::exists(userFolder("user_B") + "/account.json"));
    EXPECT_NE(keyringItem().find(kSecondSessionKey), std::string::npos);
    EXPECT_NE(readText(pseudoPath()).find("user_B"), std::string::npos);

    // The first user's cache no longer sends, under anyone's key.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    size_t before = requests("index").size();
    firstProjects->projectCache()->refreshIndex();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    auto after = requests("index");
    for (size_t i = before; i < after.size(); ++i) {
        EXPECT_EQ(after[i].query["session_key"], kSecondSessionKey) << i;
        EXPECT_EQ(after[i].query["username"], "bob") << i;
    }
}

TEST_F(AccountManagerKeyringTest, SignoutWithOnlyTheRestoredCredentialsIsLocalAndImmediate)
{
    auto first = start();
    answer(200, signinBody());
    ASSERT_EQ(signin(first, "alice"), "(no error)");
    auto restored = restart(true);
    ASSERT_TRUE(restored && restored->isSignedIn());
    size_t sent = requests("signout").size();
    Completions done;
    EXPECT_EQ(restored->signout(done.completion()), nullptr);
    EXPECT_EQ(done.count(), 1) << "completed before returning";
    EXPECT_EQ(done.text, "(no error)");
    expectSignedOutEverywhere(restored, "user_A");
    // The late keyring read changes nothing.
    restored->startDeferredCredentialLoad();
    ASSERT_TRUE(restored->waitForCredentialLoad(30));
    EXPECT_FALSE(restored->isSignedIn());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(requests("signout").size(), sent);
}

// The command-line client goes the same road: each run is a start that
// restores the account from the files and the keyring.
TEST_F(AccountManagerKeyringTest, ZkcloudSignsInAndOutThroughTheAccountManager)
{
    std::string program = std::string(ZK_BINARY_DIR) + "/bin/zkcloud";
    if (!std::filesystem::exists(program)) {
        ZK_TOOL_NOT_BUILT("zkcloud");
    }
    std::string run = "'" + program + "' account --service https://127.0.0.1:" + std::to_string(service->port) +
                      " --keyring '" + identifier.stdString() + "' --notify 127.0.0.1:" + std::to_string(notify->port) +
                      " --trust-only '" + certificate.folder + "/cert.pem' ";
    answer(200, signinBody("user_Z", "zed"));
    EXPECT_EQ(commandOutput("ZKCLOUD_PASSWORD='" + std::string(kPassword) + "' " + run + "signin zed 2>&1"), "ok\n");
    std::string status = commandOutput(run + "status 2>&1");
    auto tree = qdw::testing::parse(status);
    ASSERT_TRUE(tree) << status;
    ErrorPtr readError;
    EXPECT_EQ(zkc::jsonStringForKey(tree, "pub_id", readError).stdString(), "user_Z") << status;
    EXPECT_NE(keyringItem().find(kSessionKey), std::string::npos);
    answer(200, answerBody(""));
    EXPECT_EQ(commandOutput(run + "signout 2>&1"), "ok\n");
    auto sent = requests("signout");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query["session_key"], kSessionKey) << "the key came from the keyring";
    EXPECT_EQ(keyringItem(), "");
    EXPECT_NE(commandOutput(run + "status 2>&1").find("\"signed_in\": false"), std::string::npos);
    EXPECT_EQ(commandOutput(run + "signout 2>&1"), "error You're not currently logged in.\n");
}

// Sign-in, sign-out, the restore's keyring read and readers, all at once.
class AccountManagerConcurrentTest : public AccountManagerKeyringTest {};

TEST_F(AccountManagerConcurrentTest, SigninSignoutAndKeyringReadRace)
{
    auto first = start();
    answer(200, signinBody());
    ASSERT_EQ(signin(first, "alice"), "(no error)");
    for (int round = 0; round < 3; ++round) {
        auto manager = restart(true);
        ASSERT_TRUE(manager);
        std::atomic<bool> stop{false};
        std::atomic<int> completions{0};
        auto watch = manager->accountStatusObservable()->addObserverBlock([&] {
            manager->isSignedIn(); // observers may call back in
            manager->projectManager();
        });
        std::thread reader([&] {
            while (!stop) {
                manager->isSignedIn();
                if (auto projects = manager->projectManager()) {
                    projects->projects();
                }
                manager->currentUserDirectory();
                manager->user();
            }
        });
        std::thread loader([&] { manager->startDeferredCredentialLoad(); });
        std::thread leaver([&] { manager->signout([&](ErrorPtr) { ++completions; }); });
        std::thread joiner([&] {
            if (manager->signin("alice", "", kPassword, [&](ErrorPtr) { ++completions; })) {
                ++completions;
            }
        });
        loader.join();
        leaver.join();
        joiner.join();
        EXPECT_TRUE(waitUntil([&] { return completions.load() == 2; })) << completions.load();
        EXPECT_TRUE(manager->waitForCredentialLoad(30));
        stop = true;
        reader.join();
        // Whatever the order, disk and memory agree.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (manager->isSignedIn()) {
            EXPECT_TRUE(std::filesystem::exists(userFolder("user_A") + "/account.json"));
            EXPECT_TRUE(std::filesystem::exists(pseudoPath()));
        } else {
            EXPECT_FALSE(manager->projectManager());
        }
        if (!manager->isSignedIn()) {
            answer(200, signinBody());
            ASSERT_EQ(signin(manager, "alice"), "(no error)");
        }
    }
}

} // namespace
} // namespace accountmanagertest
