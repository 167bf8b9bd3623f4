#include "../SyncTestSupport.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>

#include "collab/session/ClientSessionPool.h"
#include "collab/CollabTestSupport.h"
#include "support/Command.h"
#include "support/MissingOracle.h"
#include "support/ScriptServer.h"

extern char **environ;

using namespace synctest;
using qdw::SyncContentManager;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs a python3 program over a file or folder and returns what it prints.
std::string python(const std::string &program, const std::string &argument)
{
    return zktest::commandOutput("python3 -c " + collabtest::shellQuoted(program) + " " +
                                 collabtest::shellQuoted(argument));
}

// The commit files of a folder as python reads them, one line each:
// "index|replaced|replacement|revision number|hash check", the document hash
// checked against the hash python computes of the text the commits leave.
std::string storedCommits(const std::string &folder)
{
    return python(
        "import glob, json, sys\n"
        "def h(t):\n"
        "    v = 0\n"
        "    for ch in t:\n"
        "        v = ((v * 0x811C9DC5) & 0xFFFFFFFF) ^ ord(ch)\n"
        "    return v\n"
        "commits = [json.load(open(p, encoding='utf-8')) for p in glob.glob(sys.argv[1] + '/commit-*.json')]\n"
        "commits.sort(key=lambda c: int(c['provisional_revision'].split('-')[0]))\n"
        "text = ''\n"
        "for c in commits:\n"
        "    i = c['replacement_index']\n"
        "    text = text[:i] + c['replacement_string'] + text[i + len(c['replaced_string']):]\n"
        "    number, _, doc = c['provisional_revision'].rstrip('p').split('-')\n"
        "    print('%d|%s|%s|%s|%s' % (i, c['replaced_string'], c['replacement_string'], number, "
        "'hash ok' if int(doc) == h(text) else 'hash differs'))\n",
        folder);
}

// The server's last firm commit of a document, checked in python: its
// document hash against the hash python computes of the text it leaves.
std::string lastServerCommit(const std::string &history, int64_t id)
{
    return python("import json, sys\n"
                  "def h(t):\n"
                  "    v = 0\n"
                  "    for ch in t:\n"
                  "        v = ((v * 0x811C9DC5) & 0xFFFFFFFF) ^ ord(ch)\n"
                  "    return v\n"
                  "lines = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]\n"
                  "text = ''\n"
                  "for c in lines:\n"
                  "    i = c['index']\n"
                  "    text = text[:i] + c['replacement'] + text[i + len(c['replaced']):]\n"
                  "c = lines[-1]\n"
                  "print('%d|%s|%s|%s' % (c['index'], c['replaced'], c['replacement'], "
                  "'hash ok' if c['prov'][1] == h(text) else 'hash differs'))\n",
                  history + "/qdc_v1_" + std::to_string(id) + ".jsonl");
}

class SyncServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (zktest::commandOutput("command -v openssl").empty() || zktest::commandOutput("command -v python3").empty())
            ZK_MISSING_ORACLE() << "openssl and python3 are needed";
        ASSERT_TRUE(certificate.made());
        history = collabserver::temporaryFolder("qdw-history");
        server = std::make_unique<zktest::ScriptServer>(
            "tests/servers/collab_server.py",
            std::vector<std::string>{certificate.certificate, certificate.key, history});
        ASSERT_TRUE(server->running());
        startManager(server->port);
    }
    void TearDown() override
    {
        manager.reset();
        // The pool is the process's: the next test must not reach this one's server.
        qdc::ClientSessionPool::shared()->setConnectorProviderFactory(nullptr);
        qdc::ClientSessionPool::shared()->setDefaultConnectivityProvider(nullptr);
        proxy.reset();
        server.reset();
        std::filesystem::remove_all(history);
    }
    void startManager(int port)
    {
        provider = std::make_shared<collabserver::LocalProvider>(port, certificate.pem());
        auto held = provider;
        auto pool = qdc::ClientSessionPool::shared;
        manager = std::make_shared<SyncContentManager>();
        manager->setWaitLimit(20);
        ASSERT_EQ(manager->init(zkc::String(folders.sync.c_str()), 7, online), nullptr);
        pool()->setConnectorProviderFactory([held] { return held; });
        pool()->setDefaultConnectivityProvider(online);
    }
    // The proxy between the sessions and the server.
    void startProxy()
    {
        proxy = std::make_unique<zktest::ScriptServer>("tests/servers/fault_proxy.py",
                                                       std::vector<std::string>{std::to_string(server->port)});
        ASSERT_TRUE(proxy->running());
        provider->port = proxy->port;
    }
    std::string ask(zktest::ScriptServer &to, const std::string &line)
    {
        to.command(line);
        return to.readLine();
    }
    std::string fetch(int64_t id, std::string *error = nullptr)
    {
        std::string text = "(not called)";
        manager->fetchSyncString(id, zkc::String("key"), [&](auto e, const zkc::String &value) {
            text = value.stdString();
            if (error)
                *error = message(e);
        });
        return text;
    }
    std::string write(int64_t id, const std::string &text)
    {
        std::string outcome = "(not called)";
        manager->writeSyncString(id, zkc::String("key"), zkc::String(text.c_str()),
                                 [&](auto e) { outcome = message(e); });
        return outcome;
    }
    std::string folderOf(int64_t id) { return folders.sync + "/" + std::to_string(id); }
    // Ends the silent server's side of its links and waits until the
    // sessions at their other ends have closed them.
    bool linksEndedByPeers(zktest::ScriptServer &silent)
    {
        if (ask(silent, "close") != "ok")
            return false;
        for (auto start = Clock::now(); secondsSince(start) < 30;) {
            if (ask(silent, "open") == "0")
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    collabserver::Certificate certificate;
    std::string history;
    std::unique_ptr<zktest::ScriptServer> server;
    std::unique_ptr<zktest::ScriptServer> proxy;
    collabserver::MainLoopThread loop;
    CacheFolders folders;
    std::shared_ptr<zkc::ConnectivityProxy> online = connectivity(zkc::kWiFi);
    std::shared_ptr<collabserver::LocalProvider> provider;
    std::shared_ptr<SyncContentManager> manager;
};

} // namespace

TEST_F(SyncServerTest, WriteIsOneWholeTextCommitAndFetchReadsTheServersText)
{
    const std::string first = "xyz \u00e9\U0001F600";
    EXPECT_EQ(write(11, first), "(no error)");
    EXPECT_EQ(collabserver::serverText(*server, 11), first);
    EXPECT_EQ(write(11, "abc"), "(no error)");
    EXPECT_EQ(collabserver::serverText(*server, 11), "abc");
    EXPECT_EQ(ask(*server, "count 11"), "2");
    EXPECT_EQ(lastServerCommit(history, 11), "0|" + first + "|abc|hash ok\n");
    // The server has taken everything: nothing waits to be sent.
    EXPECT_FALSE(manager->hasUnsentCommits(11));

    // An equal text sends nothing.
    const std::string received = ask(*server, "received");
    EXPECT_EQ(write(11, "abc"), "(no error)");
    EXPECT_EQ(ask(*server, "received"), received);
    EXPECT_EQ(ask(*server, "count 11"), "2");

    // A fresh storage reads the server's text; so does the stored one.
    std::filesystem::remove_all(folderOf(11));
    EXPECT_EQ(fetch(11), "abc");
    EXPECT_EQ(fetch(11), "abc");
    // The pool holds no session of the document after any of them.
    EXPECT_FALSE(qdc::ClientSessionPool::shared()->isActive(11));

    // A document the server holds no text for is an empty text, stored as
    // such; offline, only a stored document answers.
    std::string error;
    EXPECT_EQ(fetch(12, &error), "");
    EXPECT_EQ(error, "(no error)");
    EXPECT_TRUE(std::filesystem::is_directory(folderOf(12)));
    online->setConnectivity(zkc::kOffline);
    EXPECT_EQ(fetch(12, &error), "");
    EXPECT_EQ(error, "(no error)");
    EXPECT_EQ(fetch(11, &error), "abc");
    EXPECT_EQ(error, "(no error)");
    EXPECT_EQ(fetch(13, &error), "");
    EXPECT_NE(error.find("is not stored here"), std::string::npos) << error;
    online->setConnectivity(zkc::kWiFi);
}

TEST_F(SyncServerTest, SilentPassPullsNeverStoredTextsOneAtATimeFromTheBack)
{
    for (int64_t id : {21, 22, 23})
        ASSERT_EQ(write(id, "text of " + std::to_string(id)), "(no error)");
    for (int64_t id : {21, 22, 23})
        std::filesystem::remove_all(folderOf(id));
    const std::string before = ask(*server, "handshakes");
    auto list = std::make_shared<SyncContentManager::FileListObservable>();
    manager->registerForFileListChanges(list);
    list->notifyObservers({textFile(21, "a"), textFile(22, "b"), textFile(23, "c")});
    ASSERT_TRUE(manager->waitForSilentPass(60));
    EXPECT_EQ(ask(*server, "handshakes"), before + " 23 22 21");
    for (int64_t id : {21, 22, 23}) {
        EXPECT_EQ(fetch(id), "text of " + std::to_string(id));
        EXPECT_EQ(commitFiles(folderOf(id)), 1u) << id;
    }
    // Stored now: the next list pulls none of them.
    list->notifyObservers({textFile(21, "a"), textFile(22, "b"), textFile(23, "c")});
    ASSERT_TRUE(manager->waitForSilentPass(10));
    EXPECT_EQ(ask(*server, "handshakes"), before + " 23 22 21 21 22 23");
}

// Not a test: the helper the test below runs as a process of its own
// (disabled, so that a run of the program leaves it out). It writes while the
// proxy refuses every connection, reads the text back, says so and waits to
// be killed.
TEST(SyncChildProcess, DISABLED_WritesOfflineWhenSpawnedByTheParentTest)
{
    const char *root = std::getenv("QDW_SYNC_CHILD_ROOT");
    if (!root)
        GTEST_SKIP() << "runs only as the child of SyncServerTest."
                        "OfflineSaveSurvivesAKillAndReachesTheServerWithoutOpeningTheFile";
    collabserver::Certificate unused("child");
    const std::string text = std::getenv("QDW_SYNC_CHILD_TEXT");
    auto provider =
        std::make_shared<collabserver::LocalProvider>(std::atoi(std::getenv("QDW_SYNC_CHILD_PORT")), zkc::String());
    auto online = connectivity(zkc::kWiFi);
    auto manager = std::make_shared<SyncContentManager>();
    manager->setWaitLimit(20);
    ASSERT_EQ(manager->init(zkc::String(root), 7, online), nullptr);
    qdc::ClientSessionPool::shared()->setConnectorProviderFactory([provider] { return provider; });
    std::string written = "(not called)";
    manager->writeSyncString(31, zkc::String("key"), zkc::String(text.c_str()), [&](auto e) { written = message(e); });
    std::string fetched = "(not called)";
    manager->fetchSyncString(31, zkc::String("key"),
                             [&](auto e, const zkc::String &value) { fetched = e ? message(e) : value.stdString(); });
    std::printf("%s\n", written == "(no error)" && fetched == text ? "stored"
                                                                   : ("failed: " + written + " / " + fetched).c_str());
    std::fflush(stdout);
    for (;;)
        ::pause();
}

TEST_F(SyncServerTest, OfflineSaveSurvivesAKillAndReachesTheServerWithoutOpeningTheFile)
{
    startProxy();
    ASSERT_EQ(ask(*proxy, "refuse"), "ok");
    const std::string text = "saved offline \u00e9\U0001F600\nsecond line";

    int toParent[2];
    ASSERT_EQ(pipe(toParent), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toParent[1], 1);
    posix_spawn_file_actions_addclose(&actions, toParent[0]);
    std::vector<std::string> environment;
    for (char **entry = environ; *entry; ++entry)
        environment.push_back(*entry);
    environment.push_back("QDW_SYNC_CHILD_ROOT=" + folders.sync);
    environment.push_back("QDW_SYNC_CHILD_PORT=" + std::to_string(proxy->port));
    environment.push_back("QDW_SYNC_CHILD_TEXT=" + text);
    std::vector<char *> envp;
    for (auto &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=SyncChildProcess.DISABLED_WritesOfflineWhenSpawnedByTheParentTest";
    std::string disabled = "--gtest_also_run_disabled_tests";
    char resolved[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", resolved, sizeof resolved - 1), 0);
    std::string self = resolved;
    char *argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(toParent[1]);
    FILE *output = fdopen(toParent[0], "r");
    std::string answer;
    char line[4096];
    while (fgets(line, sizeof line, output)) {
        answer = line;
        if (answer.rfind("stored", 0) == 0 || answer.rfind("failed", 0) == 0)
            break;
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    fclose(output);
    ASSERT_EQ(answer, "stored\n");

    // On disk after the kill: one commit replacing the empty text, as python reads it.
    EXPECT_EQ(storedCommits(folderOf(31) + "/unsynced"), "0||" + text + "|2|hash ok\n");
    EXPECT_EQ(collabserver::serverText(*server, 31), "");

    // Online again: the silent pass carries it, no editor opens the file.
    ASSERT_EQ(ask(*proxy, "normal"), "ok");
    auto list = std::make_shared<SyncContentManager::FileListObservable>();
    manager->registerForFileListChanges(list);
    list->notifyObservers({textFile(31, "key")});
    ASSERT_TRUE(manager->waitForSilentPass(60));
    EXPECT_EQ(collabserver::serverText(*server, 31), text);
    EXPECT_EQ(ask(*server, "count 31"), "1");
    EXPECT_FALSE(manager->hasUnsentCommits(31));
    EXPECT_EQ(manager->controllerForDocument(31), nullptr);
}

TEST_F(SyncServerTest, TextWrittenUnderAnOriginalIdReachesTheServerAsTheFirmDocument)
{
    struct Notice {
        std::mutex mutex;
        std::condition_variable condition;
        std::vector<std::string> seen;
    };
    auto notice = std::make_shared<Notice>();
    auto token = manager->firmFileSyncObservable()->addObserverBlock(
        [notice](zkc::String project, long long id, zkc::String path) {
            std::lock_guard<std::mutex> lock(notice->mutex);
            notice->seen.push_back(project.stdString() + " " + std::to_string(id) + " " + path.stdString());
            notice->condition.notify_all();
        });
    std::string outcome = "(not called)";
    manager->writeOfflineContentsForFile(1700000000, zkc::String("offline text"),
                                         [&](auto e) { outcome = message(e); });
    ASSERT_EQ(outcome, "(no error)");
    EXPECT_EQ(storedCommits(folderOf(1700000000) + "/unsynced"), "0||offline text|2|hash ok\n");

    EXPECT_EQ(manager->offlineFileDidGainFirmId(zkc::String("proj"), 1700000000, 41, zkc::String("key"),
                                                zkc::String("/main.tex")),
              nullptr);
    EXPECT_FALSE(std::filesystem::exists(folderOf(1700000000)));
    {
        std::unique_lock<std::mutex> lock(notice->mutex);
        ASSERT_TRUE(notice->condition.wait_for(lock, std::chrono::seconds(30), [&] { return !notice->seen.empty(); }));
        EXPECT_EQ(notice->seen, std::vector<std::string>{"proj 41 /main.tex"});
    }
    EXPECT_EQ(collabserver::serverText(*server, 41), "offline text");
    EXPECT_EQ(ask(*server, "count 41"), "1");
    // The upload's controller has gone; the document can be opened.
    for (int i = 0; i < 100 && manager->controllerForDocument(41); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(manager->controllerForDocument(41), nullptr);
    EXPECT_FALSE(qdc::ClientSessionPool::shared()->isActive(41));
    EXPECT_FALSE(manager->hasUnsentCommits(41));
}

TEST_F(SyncServerTest, AFirmFolderInUseLeavesAPendingMoveThatTheNextStartCompletes)
{
    std::string outcome;
    manager->writeOfflineContentsForFile(1700000001, zkc::String("second text"), [&](auto e) { outcome = message(e); });
    ASSERT_EQ(outcome, "(no error)");
    // The firm document is open (its folder exists and is in use).
    auto mediator = std::make_shared<qdc::DocumentSyncController::Mediator>();
    mediator->runBlock = [](const std::function<void()> &block) { block(); };
    auto [open, openError] = manager->createDocumentSyncController(42, zkc::String("key"), mediator);
    ASSERT_EQ(openError, nullptr);
    auto error = manager->offlineFileDidGainFirmId(zkc::String("proj"), 1700000001, 42, zkc::String("key"),
                                                   zkc::String("/b.tex"));
    EXPECT_NE(message(error).find("Failed to move document storage to firm location: "), std::string::npos)
        << message(error);
    EXPECT_EQ(manager->pendingFirmIdMoveCount(), 1u);
    EXPECT_EQ(python("import json, sys\n"
                     "p = json.load(open(sys.argv[1]))['pending']\n"
                     "print(len(p), p[0]['original_id'], p[0]['firm_id'], p[0]['project'], p[0]['path'])\n",
                     manager->pendingFirmIdsPath().stdString()),
              "1 1700000001 42 proj /b.tex\n");
    // The list holds the access key: only the user may read it.
    EXPECT_EQ(std::filesystem::status(manager->pendingFirmIdsPath().stdString()).permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(commitFiles(folderOf(1700000001) + "/unsynced"), 1u);
    EXPECT_EQ(manager->surrenderDocumentSyncController(open), nullptr);

    // The next start: a new manager over the same folder.
    manager.reset();
    startManager(server->port);
    EXPECT_EQ(manager->pendingFirmIdMoveCount(), 0u);
    EXPECT_FALSE(std::filesystem::exists(manager->pendingFirmIdsPath().stdString()));
    for (int i = 0; i < 600 && collabserver::serverText(*server, 42) != "second text"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(collabserver::serverText(*server, 42), "second text");
    EXPECT_EQ(ask(*server, "count 42"), "1");
}

TEST_F(SyncServerTest, EveryWaitReturns)
{
    manager->setWaitLimit(3);
    // A server that refuses the handshake: both fail with code 1, nothing is stored.
    ASSERT_EQ(ask(*server, "refuse"), "ok");
    std::string error;
    auto start = Clock::now();
    EXPECT_EQ(fetch(51, &error), "");
    EXPECT_NE(error, "(no error)");
    EXPECT_NE(write(51, "refused").find("Failed to write to session."), std::string::npos);
    EXPECT_LT(secondsSince(start), 30);
    EXPECT_FALSE(manager->hasUnsentCommits(51));
    ASSERT_EQ(ask(*server, "accept"), "ok");

    // A conflict that a session without an editor cannot merge: the write
    // ends and its commit stays stored for the next session.
    ASSERT_EQ(write(52, "base"), "(no error)");
    ASSERT_EQ(ask(*server, "conflict"), "ok");
    start = Clock::now();
    EXPECT_EQ(write(52, "changed"), "(no error)");
    EXPECT_LT(secondsSince(start), 30);
    EXPECT_EQ(collabserver::serverText(*server, 52), "base");
    EXPECT_TRUE(manager->hasUnsentCommits(52));

    // A server that never says a word: each wait ends at its limit (a
    // shorter one here, as nothing is to be heard within any limit).
    auto silent = std::make_unique<zktest::ScriptServer>("tests/servers/silent_server.py");
    ASSERT_TRUE(silent->running());
    provider->port = silent->port;
    manager->setWaitLimit(1);
    start = Clock::now();
    std::string silentError;
    fetch(52, &silentError);
    EXPECT_LT(secondsSince(start), 30);
    start = Clock::now();
    std::string outcome = write(53, "never heard");
    EXPECT_NE(outcome, "(not called)");
    // The sessions given up on are still in their TLS handshake: the server
    // ends its side of every link, and each session, seeing the end, fails
    // its handshake and closes. Told of a failure, the text is not stored
    // behind the caller's back, then or a moment later; told of success, it
    // is stored.
    ASSERT_TRUE(linksEndedByPeers(*silent));
    EXPECT_EQ(outcome == "(no error)", manager->hasUnsentCommits(53)) << outcome;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(ask(*silent, "open"), "0");
    EXPECT_EQ(outcome == "(no error)", manager->hasUnsentCommits(53)) << outcome;
    std::shared_ptr<SyncContentManager::FetchError> pulled;
    int pulls = 0;
    manager->silentlyPullRemoteCommits(54, zkc::String("key"), [&](auto e) {
        ++pulls;
        pulled = e;
    });
    EXPECT_EQ(pulls, 1);
    EXPECT_NE(pulled, nullptr);
    EXPECT_LT(secondsSince(start), 60);
    // The pull's session is let finish its handshake before the program exits.
    EXPECT_TRUE(linksEndedByPeers(*silent));
    silent.reset();
}
