#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <stdlib.h>
#include <thread>

#include "../CloudTestSupport.h"
#include "support/ScriptServer.h"
#include "cloud/AssetManager.h"
#include "core/base/File.h"
#include "core/json/JSONText.h"
#include "support/Command.h"
#include "support/MissingOracle.h"

using namespace qdw;
using Download = AssetManager::EDownloadErrorCode;
using Upload = AssetManager::EUploadErrorCode;

namespace {

std::shared_ptr<zkc::Data> bytes(const std::string &text)
{
    auto data = std::make_shared<zkc::Data>();
    data->appendBytes(text.data(), text.size());
    return data;
}

using zktest::commandOutput;

// sha512sum's digest of a file, or empty.
std::string sha512sum(const std::string &path)
{
    std::string output = commandOutput("sha512sum '" + path + "' 2>/dev/null");
    return output.size() >= 128 ? output.substr(0, 128) : std::string();
}

struct UploadResult {
    std::string hash;
    int code = -1; // -1: no error
    std::string message;
};

struct DownloadResult {
    std::string data;
    int code = -1;
    std::string message;
};

class AssetManagerServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.running());
        char pattern[] = "/tmp/qdw-assets-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        root = folder + "/assets";
        manager = std::make_shared<AssetManager>();
        ASSERT_EQ(manager->init(zkc::String(server.url()), zkc::String(root)), nullptr);
    }

    void TearDown() override { std::filesystem::remove_all(folder); }

    void mode(const std::string &name)
    {
        std::string output = commandOutput("curl -s -X POST '" + server.url() + "/control/" + name + "'");
        (void)output;
    }

    std::pair<int, int> counts()
    {
        auto tree = qdw::testing::parse(commandOutput("curl -s '" + server.url() + "/counts'"));
        ErrorPtr error;
        return {static_cast<int>(zkc::jsonIntegerForKey(tree, "GET", error)),
                static_cast<int>(zkc::jsonIntegerForKey(tree, "POST", error))};
    }

    UploadResult upload(const std::shared_ptr<zkc::Data> &data)
    {
        std::promise<UploadResult> done;
        std::atomic<int> calls{0};
        manager->uploadDataIfNecessary(data, [&](zkc::String hash, AssetManager::UploadError error) {
            if (calls++ == 0) {
                done.set_value({hash.stdString(), error ? static_cast<int>(error->code) : -1,
                                error ? error->message.stdString() : ""});
            }
        });
        auto result = done.get_future();
        if (result.wait_for(std::chrono::seconds(90)) != std::future_status::ready) {
            ADD_FAILURE() << "no callback";
            return {};
        }
        auto value = result.get();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(calls.load(), 1);
        return value;
    }

    DownloadResult read(const std::string &hash)
    {
        std::promise<DownloadResult> done;
        std::atomic<int> calls{0};
        manager->fileForHash(zkc::String(hash), [&](std::shared_ptr<zkc::Data> data,
                                                    AssetManager::DownloadError error) {
            if (calls++ == 0) {
                done.set_value({data ? std::string(reinterpret_cast<const char *>(data->bytes()), data->length()) : "",
                                error ? static_cast<int>(error->code) : -1, error ? error->message.stdString() : ""});
            }
        });
        auto result = done.get_future();
        if (result.wait_for(std::chrono::seconds(90)) != std::future_status::ready) {
            ADD_FAILURE() << "no callback";
            return {};
        }
        auto value = result.get();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(calls.load(), 1);
        return value;
    }

    zktest::ScriptServer server{"tests/servers/asset_server.py"};
    std::string folder;
    std::string root;
    std::shared_ptr<AssetManager> manager;
};

TEST_F(AssetManagerServerTest, UploadsAndDownloadsAssetsByTheirDigest)
{
    if (commandOutput("command -v sha512sum").empty() || commandOutput("command -v curl").empty()) {
        ZK_MISSING_ORACLE() << "sha512sum or curl is missing";
    }
    std::string text = "\\documentclass{article}\n\xc3\xa9\x00\xff";
    auto uploaded = upload(bytes(text));
    ASSERT_EQ(uploaded.code, -1) << uploaded.message;
    EXPECT_EQ(uploaded.hash, sha512sum(root + "/" + uploaded.hash));
    EXPECT_TRUE(std::filesystem::is_empty(root + "/_unsynced"));
    EXPECT_EQ(counts(), std::make_pair(0, 1));

    EXPECT_EQ(upload(bytes(text)).hash, uploaded.hash); // cached: nothing sent
    EXPECT_EQ(read(uploaded.hash).data, text);          // cached: nothing fetched
    EXPECT_EQ(counts(), std::make_pair(0, 1));

    std::filesystem::remove(root + "/" + uploaded.hash);
    auto fetched = read(uploaded.hash);
    EXPECT_EQ(fetched.code, -1) << fetched.message;
    EXPECT_EQ(fetched.data, text);
    EXPECT_EQ(sha512sum(root + "/" + uploaded.hash), uploaded.hash);
    EXPECT_EQ(counts(), std::make_pair(1, 1));

    // An upload answered with an error status but an "ok" body succeeds.
    mode("error-status-ok-body");
    auto second = upload(bytes("second asset"));
    EXPECT_EQ(second.code, -1) << second.message;
    EXPECT_EQ(sha512sum(root + "/" + second.hash), second.hash);

    // The largest upload goes; one byte more is refused without a request.
    mode("normal");
    auto large = std::make_shared<zkc::Data>();
    std::string block(AssetManager::kMaximumUploadSize, 'a');
    large->appendBytes(block.data(), block.size());
    EXPECT_EQ(upload(large).code, -1);
    large->appendBytes("b", 1);
    auto tooLarge = upload(large);
    EXPECT_EQ(tooLarge.code, static_cast<int>(Upload::LocalFailure));
    EXPECT_EQ(upload(std::make_shared<zkc::Data>()).message, "Data is empty.");
    EXPECT_EQ(counts().second, 3);
}

TEST_F(AssetManagerServerTest, BadAnswersLeaveTheCacheAlone)
{
    if (commandOutput("command -v curl").empty()) {
        ZK_MISSING_ORACLE() << "curl is missing";
    }
    auto stored = upload(bytes("stored asset"));
    ASSERT_EQ(stored.code, -1) << stored.message;
    std::filesystem::remove(root + "/" + stored.hash);

    struct Case {
        const char *mode;
        std::string message; // prefix
    };
    std::string missing(128, 'a');
    const Case cases[] = {
        {"empty", "Request does not contain any data."},
        {"altered", "The downloaded asset does not match its hash"},
        {"html502", "Request failed: 0 -- Failed to parse response into a json object: <html><body>Bad gateway"},
        {"drop", "Request failed: "},
        {"notfound", "Request failed: 0 -- no asset " + stored.hash + "'notfound'"},
    };
    for (const auto &c : cases) {
        mode(c.mode);
        auto result = read(stored.hash);
        EXPECT_EQ(result.code, static_cast<int>(Download::RequestFailure)) << c.mode;
        EXPECT_EQ(result.message.rfind(c.message, 0), 0u) << c.mode << ": " << result.message;
        EXPECT_FALSE(std::filesystem::exists(root + "/" + stored.hash)) << c.mode;
        // Nor anything half written beside it.
        for (const auto &entry : std::filesystem::directory_iterator(root)) {
            EXPECT_EQ(entry.path().filename(), "_unsynced") << c.mode;
        }
    }

    // The cache folder gone (the account's local data erased): the answer
    // cannot be written, which is this machine's failure, not the server's.
    mode("normal");
    std::filesystem::rename(root, root + "-aside");
    auto unwritable = read(stored.hash);
    EXPECT_EQ(unwritable.code, static_cast<int>(Download::LocalFailure));
    EXPECT_EQ(unwritable.message, "Failed to write the downloaded asset to local cache (1).");
    std::filesystem::rename(root + "-aside", root);
    EXPECT_FALSE(std::filesystem::exists(root + "/" + stored.hash));

    mode("normal");
    for (const std::string &hash : {std::string("../../etc/passwd"), std::string(128, 'A'), std::string(127, 'a'),
                                    std::string(64, 'a') + "/" + std::string(63, 'a')}) {
        auto result = read(hash);
        EXPECT_EQ(result.code, static_cast<int>(Download::LocalFailure)) << hash;
    }
    EXPECT_EQ(read("").message, "Hash is blank.");

    auto before = counts();
    mode("other-hash");
    auto other = upload(bytes("other hash"));
    EXPECT_EQ(other.code, static_cast<int>(Upload::BadHash));
    EXPECT_EQ(other.message, "Bad hash returned after the asset upload (2).");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root + "/_unsynced"), {}), 1);
    mode("no-hash");
    EXPECT_EQ(upload(bytes("no hash")).message, "Bad hash returned after the asset upload (1).");
    EXPECT_EQ(counts().second, before.second + 2);

    // A staged copy left by the failed upload is sent again and moved.
    mode("normal");
    auto retried = upload(bytes("other hash"));
    EXPECT_EQ(retried.code, -1) << retried.message;
    EXPECT_TRUE(std::filesystem::exists(root + "/" + retried.hash));

    UploadResult unreadable;
    std::promise<void> done;
    manager->uploadFileIfNecessary(zkc::String(folder + "/missing.png"), [&](zkc::String, AssetManager::UploadError e) {
        unreadable.message = e ? e->message.stdString() : "";
        done.set_value();
    });
    done.get_future().wait();
    EXPECT_EQ(unreadable.message, "Failed to create a reader for the asset file: " + folder + "/missing.png");
}

TEST_F(AssetManagerServerTest, ManyThreadsCallBackOnceEach)
{
    std::vector<std::string> texts;
    for (int i = 0; i < 50; ++i) {
        texts.push_back("asset number " + std::to_string(i) + std::string(1000 + i * 37, 'x'));
    }
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(t);
            for (int i = 0; i < 25; ++i) {
                const std::string &text = texts[random() % texts.size()];
                auto done = std::make_shared<std::promise<std::string>>();
                auto calls = std::make_shared<std::atomic<int>>(0);
                manager->uploadDataIfNecessary(bytes(text),
                                               [done, calls](zkc::String hash, AssetManager::UploadError e) {
                                                   if ((*calls)++ == 0) {
                                                       done->set_value(e ? std::string() : hash.stdString());
                                                   }
                                               });
                std::string hash = done->get_future().get();
                if (hash.empty()) {
                    ++failures;
                    continue;
                }
                auto read = std::make_shared<std::promise<std::string>>();
                manager->fileForHash(zkc::String(hash), [read](std::shared_ptr<zkc::Data> data,
                                                               AssetManager::DownloadError e) {
                    read->set_value(e || !data
                                        ? std::string()
                                        : std::string(reinterpret_cast<const char *>(data->bytes()), data->length()));
                });
                if (read->get_future().get() != text || calls->load() != 1) {
                    ++failures;
                }
            }
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    for (const auto &entry : std::filesystem::directory_iterator(root)) {
        if (entry.is_regular_file()) {
            auto data = zkc::readDataFromPath(zkc::String(entry.path().string()));
            EXPECT_EQ(AssetManager::hashForData(data).first.stdString(), entry.path().filename().string());
        }
    }
}

TEST_F(AssetManagerServerTest, InitAndAFinishedClient)
{
    auto blank = std::make_shared<AssetManager>();
    EXPECT_EQ(qdw::testing::message(blank->init("", zkc::String(folder + "/x"))), "Blank URL given for asset server.");
    EXPECT_EQ(qdw::testing::message(blank->init("http://127.0.0.1:1", "")), "Blank storage given for asset server.");
    EXPECT_FALSE(std::filesystem::exists(folder + "/x"));
    EXPECT_TRUE(std::filesystem::is_directory(root + "/_unsynced"));

    // After the process has finished every client's requests, an operation
    // reports that it cannot send instead of never calling back.
    zkc::HTTPClient::finishAllPendingRequests([] {});
    auto result = read(std::string(128, 'b'));
    EXPECT_EQ(result.code, static_cast<int>(Download::SendFailure));
    EXPECT_EQ(result.message.rfind("Failed to send request to the server (", 0), 0u);
    EXPECT_EQ(manager->deleteLocalStorage(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(root));
}

} // namespace
