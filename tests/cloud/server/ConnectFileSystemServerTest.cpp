// The cloud file system against the stand-in services: the web service's
// project tree, the collaboration server for texts and the asset server,
// the last two behind fault proxies. A project holding TeX Live's sample2e
// is opened and typeset by the built-in engine through the file-system
// manager's adapter, its PDF saved back as the project's typeset output;
// with the proxies refusing, what is stored still opens; a tree with names
// that lead out of the local folder writes nothing outside it.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "../ConnectTestSupport.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/filesystem/FileSystemTypesetAdapter.h"
#include "app/typeset/AtomicPdfWriterContext.h"
#include "collab/session/ClientSessionPool.h"
#include "core/base/Digest.h"
#include "support/Command.h"
#include "support/MissingOracle.h"
#include "support/PackEngine.h"
#include "support/ScriptServer.h"

namespace connectfs_server {
namespace {

using namespace connectfstest;

std::string jsonQuoted(const std::string &text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

// One file of the service's state file.
struct ServiceFile {
    int64_t id;
    std::string name;
    std::string type; // "sync", "asset" or "typeset_output"
    std::string asset;
    bool root = false;
};

std::string serviceFileJSON(const std::string &project, int64_t projectId, int64_t folderId, const ServiceFile &f)
{
    (void)project;
    return "{\"id\":" + std::to_string(f.id) + ",\"pub_id\":\"F" + std::to_string(f.id) +
           "\",\"project\":" + std::to_string(projectId) + ",\"folder\":" + std::to_string(folderId) +
           ",\"file_type\":" + jsonQuoted(f.type) +
           ",\"date_created\":1700000000,\"archived\":0,\"original_id\":0,\"access_key\":\"key" + std::to_string(f.id) +
           "\",\"name\":" + jsonQuoted(f.name) + ",\"asset\":" + jsonQuoted(f.asset) +
           ",\"root\":" + (f.root ? "true" : "false") + "}";
}

std::string serviceProjectJSON(const std::string &pubId, int64_t id, const std::vector<ServiceFile> &files)
{
    std::string list;
    for (const auto &f : files) {
        list += (list.empty() ? "" : ",") + serviceFileJSON(pubId, id, id + 1, f);
    }
    return "{\"id\":" + std::to_string(id) + ",\"pub_id\":" + jsonQuoted(pubId) +
           ",\"owner\":1,\"date_created\":1700000000,\"title\":\"Sample\",\"description\":\"\","
           "\"project_type\":\"typesettable\",\"type\":\"typesettable\",\"project_status\":\"draft\","
           "\"status\":\"draft\",\"is_public\":false,\"archived\":0,\"collaborations\":[],\"recent_events\":[],"
           "\"contents\":{\"id\":" +
           std::to_string(id + 1) + ",\"pub_id\":\"D" + std::to_string(id + 1) +
           "\",\"project\":" + std::to_string(id) +
           ",\"parent\":0,\"date_created\":1700000000,\"archived\":0,\"name\":\"\","
           "\"folders\":[],\"files\":[" +
           list + "]}}";
}

std::string pngBytes()
{
    std::string bytes = "\x89PNG\r\n\x1a\n";
    for (int k = 0; k < 3000; k++) {
        bytes += char((k * 37 + 11) & 0xff);
    }
    return bytes;
}

class ConnectServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (zktest::commandOutput("command -v openssl").empty() || zktest::commandOutput("command -v python3").empty())
            ZK_MISSING_ORACLE() << "openssl and python3 are needed";
        ASSERT_TRUE(certificate.made());
        history = collabserver::temporaryFolder("qdw-connect-history");
        collab = std::make_unique<zktest::ScriptServer>(
            "tests/servers/collab_server.py",
            std::vector<std::string>{certificate.certificate, certificate.key, history});
        ASSERT_TRUE(collab->running());
        collabProxy = std::make_unique<zktest::ScriptServer>("tests/servers/fault_proxy.py",
                                                             std::vector<std::string>{std::to_string(collab->port)});
        assets = std::make_unique<zktest::ScriptServer>("tests/servers/asset_server.py");
        ASSERT_TRUE(assets->running());
        assetProxy = std::make_unique<zktest::ScriptServer>("tests/servers/fault_proxy.py",
                                                            std::vector<std::string>{std::to_string(assets->port)});
        ASSERT_TRUE(collabProxy->running() && assetProxy->running());
    }

    void TearDown() override
    {
        fs.reset();
        account.reset();
        // The pool is the process's: the next test must not reach this one's server.
        qdc::ClientSessionPool::shared()->setConnectorProviderFactory(nullptr);
        qdc::ClientSessionPool::shared()->setDefaultConnectivityProvider(nullptr);
        service.reset();
        collabProxy.reset();
        assetProxy.reset();
        collab.reset();
        assets.reset();
        std::filesystem::remove_all(history);
        std::filesystem::remove_all(stateFolder);
    }

    // The service with the projects of the state file, the account over it,
    // and the cloud file system once the index has been read.
    void startService(const std::vector<std::string> &projects, size_t expected)
    {
        stateFolder = collabserver::temporaryFolder("qdw-connect-service");
        std::string list;
        for (const auto &project : projects) {
            list += (list.empty() ? "" : ",") + project;
        }
        cachetest::writeText(stateFolder + "/service.json",
                             "{\"next_id\": 500, \"deleted\": [], \"projects\": [" + list + "]}");
        service = std::make_unique<zktest::ScriptServer>(
            "tests/servers/cloud_service.py", std::vector<std::string>{"--tree", stateFolder + "/service.json"});
        ASSERT_TRUE(service->running());
        account =
            std::make_unique<Account>(std::vector<std::shared_ptr<qdw::Project>>{}, service->url(), assetProxy->url());
        ASSERT_EQ(account->error, nullptr) << synctest::message(account->error);
        provider = std::make_shared<collabserver::LocalProvider>(collabProxy->port, certificate.pem());
        auto held = provider;
        qdc::ClientSessionPool::shared()->setConnectorProviderFactory([held] { return held; });
        qdc::ClientSessionPool::shared()->setDefaultConnectivityProvider(account->client->connectivityProvider());
        account->cache->refreshIndex();
        ASSERT_TRUE(cachetest::waitUntil([&] { return account->cache->projects().size() == expected; }));
        fs = account->fileSystem();
        ASSERT_TRUE(fs);
    }

    // Runs an operation whose callback comes on the main queue.
    std::string waitFor(const std::function<void(std::function<void(qd::FileSystem::Error)>)> &operation)
    {
        auto promise = std::make_shared<std::promise<std::string>>();
        auto future = promise->get_future();
        operation([promise](qd::FileSystem::Error error) { promise->set_value(synctest::message(error)); });
        if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            return "(timed out)";
        }
        return future.get();
    }
    std::string write(const std::string &path, const std::string &bytes)
    {
        return waitFor([&](auto done) { fs->writeData(dataOf(bytes), zkc::String(path), true, done); });
    }
    std::string open(const std::string &path)
    {
        return waitFor([&](auto done) {
            fs->openFileAtPath(zkc::String(path),
                               [done](qd::FileSystem::Item, qd::FileSystem::Error error) { done(error); });
        });
    }
    void close(const std::string &path)
    {
        fs->closeFileAtPath(std::make_shared<qd::FileSystemItem>(zkc::String(path), fs->identifier()), nullptr);
    }
    void proxies(const std::string &command)
    {
        for (auto *proxy : {collabProxy.get(), assetProxy.get()}) {
            proxy->command(command);
            EXPECT_EQ(proxy->readLine(), "ok");
        }
    }

    collabserver::Certificate certificate;
    collabserver::MainLoopThread loop;
    std::string history, stateFolder;
    std::unique_ptr<zktest::ScriptServer> collab, collabProxy, assets, assetProxy, service;
    std::shared_ptr<collabserver::LocalProvider> provider;
    std::unique_ptr<Account> account;
    std::shared_ptr<qd::ConnectFileSystem> fs;
};

// sample2e.tex goes up through the file system, comes back into a fresh
// replica, is typeset by the built-in engine through the manager's adapter,
// and the PDF becomes the project's typeset output, which pdfinfo reads.
TEST_F(ConnectServerTest, SampleProjectTypesetsThroughTheAdapterAndItsPdfIsSavedBack)
{
    std::string sample = zktest::commandOutput("kpsewhich sample2e.tex");
    while (!sample.empty() && sample.back() == '\n')
        sample.pop_back();
    auto format = zkt::test::readFileData(ZK_BINARY_DIR "/formats/latex.dgst");
    auto [pack, failure] = zkt::openShippedPack(zkc::String(ZK_BINARY_DIR "/pack"));
    if (sample.empty() || zktest::commandOutput("command -v pdfinfo").empty() || !format || !pack)
        ZK_MISSING_ORACLE() << "TeX Live's sample2e.tex, pdfinfo and the build's LaTeX format and pack are needed";
    std::string text = cachetest::readText(sample);
    ASSERT_FALSE(text.empty());
    ASSERT_NO_FATAL_FAILURE(
        startService({serviceProjectJSON("P101", 101, {{103, "sample2e.tex", "sync", "", true}})}, 1));

    // Up to the collaboration server, then back into a fresh replica.
    ASSERT_EQ(write("P101/sample2e.tex", text), "(no error)");
    EXPECT_EQ(collabserver::serverText(*collab, 103), text);
    std::string replicas = account->temporaryFiles();
    std::filesystem::remove_all(replicas + "/P101");
    ASSERT_EQ(open("P101/sample2e.tex"), "(no error)");
    EXPECT_EQ(cachetest::readText(replicas + "/P101/sample2e.tex"), text);
    close("P101/sample2e.tex");

    // The manager holds the cloud file system while the user is signed in;
    // the PDF writer finds it through the process-wide manager.
    auto manager = std::make_shared<qd::FileSystemManager>();
    ASSERT_FALSE(manager->init(account->adapter));
    auto cloud = manager->connectFileSystem();
    ASSERT_TRUE(cloud);
    EXPECT_EQ(cloud->identifier().stdString(), "user_ann");
    auto shared = qd::FileSystemManager::shared();
    ASSERT_TRUE(shared);
    shared->registerFileSystem(cloud);

    auto adapter = std::make_shared<qd::FileSystemTypesetAdapter>(manager);
    adapter->setFolder(replicas + "/P101");
    auto scratch = zkt::ReadWriteFileSystemProxy::create();
    std::vector<std::shared_ptr<zkt::IFileSystemProxyProvider>> providers = {scratch, adapter};
    zkc::String drivers = zkt::DriverFilesProvider::driverFolder(zkc::String(ZK_BINARY_DIR "/share/marqel/tex"));
    if (!drivers.isEmpty())
        providers.push_back(std::make_shared<zkt::DriverFilesProvider>(drivers));
    providers.push_back(pack);
    auto proxy = zkt::FileSystemProxy::create();
    ASSERT_FALSE(proxy->init(providers));
    zkc::Path inputs = zkt::packfileResourcePath().pathByAppendingComponent(zkc::String("tex"));
    zkc::Path fonts = zkt::packfileResourcePath().pathByAppendingComponent(zkc::String("fonts"));
    zkc::Path here = zkc::Path::fromString(zkc::String("."));
    auto searchPaths = std::make_shared<zkt::SearchPaths>(proxy, std::vector<zkc::Path>{here, fonts, inputs},
                                                          std::vector<zkc::Path>{here, inputs, fonts},
                                                          std::vector<zkc::Path>{here, inputs});
    auto access = std::make_shared<zkt::FileAccessSet>(searchPaths, nullptr, adapter);
    zkt::ZKTexConfig config;
    config.fileAccessSet = access;
    config.format = format;
    auto [tex, texError] = zkt::ZKTex::make(config);
    ASSERT_TRUE(tex) << synctest::message(texError);
    auto job = zkt::TexJob::make(zkc::String(replicas + "/P101/sample2e.tex"), 0, {}, nullptr);
    job->beginFlag = true;
    auto written = std::make_shared<std::atomic<unsigned long>>(0);
    auto output = std::make_shared<qd::FileSystemItem>(zkc::String("P101/sample2e.pdf"), cloud->identifier());
    qd::attachPdfWriter(*job, {output}, access, written, nullptr);
    ASSERT_EQ(job->outputContexts.size(), 1u);
    auto result = tex->execute(job);
    ASSERT_TRUE(result && result->completed);
    EXPECT_EQ(result->failed, 0);
    EXPECT_TRUE(cachetest::waitUntil([&] { return written->load() == 1; }, 60));
    shared->unregisterFileSystem(cloud->identifier());

    // The engine read the project's files through the cloud file system.
    bool readRoot = false;
    for (const auto &item : adapter->openedItems())
        readRoot = readRoot || (item->fileSystem == cloud->identifier() && item->path == "P101/sample2e.tex");
    EXPECT_TRUE(readRoot);
    adapter.reset();

    // The PDF is the project's typeset output, in the service's tree too.
    auto pdf = account->cache->searchPath(zkc::String("P101/sample2e.pdf")).file;
    ASSERT_TRUE(pdf);
    EXPECT_EQ(pdf->fileType, qdw::EFileType::typesetOutput);
    ASSERT_TRUE(cachetest::waitForIdle(account->cache));
    service->command("tree");
    EXPECT_NE(service->readLine().find("sample2e.pdf"), std::string::npos);
    std::string path = replicas + "/P101/sample2e.pdf";
    EXPECT_EQ(cachetest::readText(path).substr(0, 5), "%PDF-");
    std::string info = zktest::commandOutput("pdfinfo '" + path + "' 2>&1");
    EXPECT_NE(info.find("Pages:"), std::string::npos) << info;
    EXPECT_EQ(info.find("Error"), std::string::npos) << info;

    // Read back through an edit session of the typeset output.
    auto controller = std::static_pointer_cast<qd::ConnectFileSystemSyncController>(cloud->syncController());
    auto session = openAndWait(controller, "P101/sample2e.pdf");
    ASSERT_TRUE(session.session) << textOf(session.error);
    EXPECT_EQ(bytesOf(session.session->getContents().first), cachetest::readText(path));
    controller->releaseEditSession(session.session);
}

// A text whose local storage exists already (opened once, empty) is written
// through the file system: the write puts the new bytes in the local copy
// before its edit session opens, so the open finds a local copy newer than
// the storage and keeps it there as an unsent edit. The write that follows
// has nothing new to add, and still the text must reach the server.
TEST_F(ConnectServerTest, AWriteOverAStoredTextReachesTheServer)
{
    ASSERT_NO_FATAL_FAILURE(startService({serviceProjectJSON("P101", 101, {{103, "main.tex", "sync", "", true}})}, 1));
    ASSERT_EQ(open("P101/main.tex"), "(no error)");
    close("P101/main.tex");
    EXPECT_EQ(collabserver::serverText(*collab, 103), "");

    // Texts of some size: their commits take a while to leave, and a
    // session that ends as soon as it has caught up ends before they have.
    std::vector<std::string> texts;
    for (int round = 0; round < 5; round++) {
        std::string text = "\\documentclass{article}\n\\begin{document}\n";
        for (int line = 0; line < 400; line++)
            text += "Round " + std::to_string(round) + ", line " + std::to_string(line) + " of the text.\n";
        texts.push_back(text + "\\end{document}\n");
    }
    for (const auto &text : texts) {
        ASSERT_EQ(write("P101/main.tex", text), "(no error)");
        EXPECT_EQ(collabserver::serverText(*collab, 103), text);
    }
    // A fresh replica reads it back.
    std::string replicas = account->temporaryFiles();
    std::filesystem::remove_all(replicas + "/P101");
    ASSERT_EQ(open("P101/main.tex"), "(no error)");
    EXPECT_EQ(cachetest::readText(replicas + "/P101/main.tex"), texts.back());
    close("P101/main.tex");
}

// With both proxies refusing every connection: the listing still answers
// from the cache, a text fetched before opens, a text never fetched fails
// with code 3, an asset stored before opens.
TEST_F(ConnectServerTest, OfflineTheStoredFilesStillOpen)
{
    std::string png = pngBytes();
    std::string hash = zkc::sha512HexOfData(dataOf(png)).first.stdString();
    ASSERT_NO_FATAL_FAILURE(startService({serviceProjectJSON("P101", 101,
                                                             {{103, "main.tex", "sync", "", true},
                                                              {105, "figure.png", "asset", hash},
                                                              {106, "old.png", "asset", hash}})},
                                         1));
    // The asset is on the server only, put there by another client.
    {
        std::string file = stateFolder + "/figure.png";
        std::ofstream(file, std::ios::binary) << png;
        std::string status = zktest::commandOutput(
            "python3 -c \"import sys, urllib.request; print(urllib.request.urlopen(urllib.request.Request(sys.argv[1], "
            "data=open(sys.argv[2], 'rb').read(), method='POST')).status)\" '" +
            assets->url() + "/api/v1/file' '" + file + "'");
        ASSERT_EQ(status, "200\n");
    }
    ASSERT_EQ(write("P101/main.tex", "\\documentclass{article}\n"), "(no error)");
    auto controller = std::static_pointer_cast<qd::ConnectFileSystemSyncController>(fs->syncController());
    {
        auto asset = openAndWait(controller, "P101/figure.png");
        ASSERT_TRUE(asset.session) << textOf(asset.error);
        EXPECT_EQ(bytesOf(asset.session->getContents().first), png);
        controller->releaseEditSession(asset.session);
    }

    // An asset written after its cloud file was deleted: the bytes reach
    // the asset server, but no cloud file points at them, so the write fails.
    {
        auto old = openAndWait(controller, "P101/old.png");
        ASSERT_TRUE(old.session) << textOf(old.error);
        ASSERT_EQ(account->cache->deleteFile(zkc::String("P101"), zkc::String("old.png")), nullptr);
        auto written = old.session->writeContents(dataOf(png + "changed"));
        EXPECT_EQ(codeOf(written), 1);
        EXPECT_NE(textOf(written).find("No file exists at given path."), std::string::npos) << textOf(written);
        controller->releaseEditSession(old.session);
    }

    proxies("refuse");
    proxies("cut");
    // A text added by another client now: the index reaches the cache (the
    // web service is not behind the proxies), its text never does.
    service->command("addfile P101 never.tex");
    ASSERT_EQ(service->readLine(), "ok");
    account->cache->refreshIndex();
    ASSERT_TRUE(cachetest::waitUntil(
        [&] { return account->cache->searchPath(zkc::String("P101/never.tex")).file != nullptr; }));
    auto [listError, entries] = controller->contentsOfFolderAtPath(zkc::String("P101"));
    ASSERT_FALSE(listError) << textOf(listError);
    std::string names;
    for (const auto &entry : entries)
        names += entry.name.stdString() + " ";
    EXPECT_EQ(names, "main.tex figure.png never.tex ") << "old.png is gone";

    auto text = openAndWait(controller, "P101/main.tex");
    ASSERT_TRUE(text.session) << textOf(text.error);
    EXPECT_EQ(bytesOf(text.session->getContents().first), "\\documentclass{article}\n");
    controller->releaseEditSession(text.session);

    auto never = openAndWait(controller, "P101/never.tex");
    EXPECT_EQ(codeOf(never.error), 3);
    EXPECT_EQ(textOf(never.error), "");

    auto asset = openAndWait(controller, "P101/figure.png");
    ASSERT_TRUE(asset.session) << textOf(asset.error);
    EXPECT_EQ(bytesOf(asset.session->getContents().first), png);
    controller->releaseEditSession(asset.session);
    proxies("normal");
}

// A service tree with a project whose id climbs out of the folder and a file
// named "..": nothing is written anywhere but below "temporary_files".
TEST_F(ConnectServerTest, NamesThatLeadOutWriteNothingOutsideTheLocalFolder)
{
    ASSERT_NO_FATAL_FAILURE(startService(
        {serviceProjectJSON("x/../../y", 301, {{303, "y.tex", "sync", "", true}, {304, "y.pdf", "typeset_output", ""}}),
         serviceProjectJSON("P311", 311, {{313, "main.tex", "sync", "", true}, {314, "..", "typeset_output", ""}})},
        2));
    auto controller = std::static_pointer_cast<qd::ConnectFileSystemSyncController>(fs->syncController());
    std::string marker = account->folder.path + "/marker";
    cachetest::writeText(marker, "");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

    // The listings leave the names out.
    auto [rootError, projects] = controller->contentsOfFolderAtPath(zkc::String());
    ASSERT_FALSE(rootError);
    ASSERT_EQ(projects.size(), 1u);
    EXPECT_EQ(projects[0].name.stdString(), "P311");
    auto [listError, entries] = controller->contentsOfFolderAtPath(zkc::String("P311"));
    ASSERT_FALSE(listError);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name.stdString(), "main.tex");

    // The file "..": an open through the controller gives a session whose
    // reads and writes are refused; the file system refuses the path.
    auto dots = openAndWait(controller, "P311/..");
    if (dots.session) {
        EXPECT_EQ(codeOf(dots.session->writeContents(dataOf("%PDF-1.5 escape"))), 1);
        EXPECT_EQ(codeOf(dots.session->getContents().second), 1);
        controller->releaseEditSession(dots.session);
    }
    EXPECT_NE(write("P311/..", "%PDF-1.5 escape"), "(no error)");
    EXPECT_NE(open("P311/.."), "(no error)");
    EXPECT_EQ(fs->pathOnDiskForItem(std::make_shared<qd::FileSystemItem>(zkc::String("P311/.."), fs->identifier()))
                  .stdString(),
              "");
    // The project whose id climbs out has no local folder: nothing opens.
    EXPECT_EQ(account->cache->temporaryFilesPathForProject(zkc::String("x/../../y")).stdString(), "");
    for (const char *path : {"x/../../y/y.pdf", "x/../../y/y.tex"}) {
        auto outcome = openAndWait(controller, path);
        EXPECT_FALSE(outcome.session) << path;
        EXPECT_EQ(codeOf(outcome.error), 1) << path;
        EXPECT_NE(write(path, "%PDF-1.5 escape"), "(no error)") << path;
    }
    // An ordinary write still works.
    ASSERT_EQ(write("P311/main.tex", "ok"), "(no error)");

    // find: every file written since the marker lies below temporary_files,
    // or is the cache's own (index, collaboration storage, assets).
    std::string changed =
        zktest::commandOutput("find '" + account->folder.path + "' -newer '" + marker + "' -not -type d");
    std::string root = account->root;
    std::istringstream lines(changed);
    std::string line;
    while (std::getline(lines, line)) {
        bool allowed = line.rfind(root + "/temporary_files/", 0) == 0 || line.rfind(root + "/sync/", 0) == 0 ||
                       line.rfind(root + "/assets/", 0) == 0 || line.rfind(root + "/index.json", 0) == 0;
        EXPECT_TRUE(allowed) << line;
    }
    EXPECT_EQ(zktest::commandOutput("find '" + root + "/temporary_files' -name '*escape*' -o -name y.pdf"), "");
    EXPECT_NE(changed.find(root + "/temporary_files/P311/main.tex"), std::string::npos) << changed;
}

} // namespace
} // namespace connectfs_server
