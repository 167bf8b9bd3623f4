// The engine file adapter and the file-system manager against outside
// programs: sha512sum for the bytes the engine reads, python3 rewriting an
// included image, gio for the Trash.

#include "app/core/ApplicationSupport.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/filesystem/FileSystemTestSupport.h"
#include "app/filesystem/FileSystemTypesetAdapter.h"
#include "core/base/Digest.h"
#include "engine/files/FileSystemProxy.h"
#include "tests/support/MissingOracle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace qd {
namespace {

using namespace qd::testing;

class AdapterOracle : public LocalFixture {
protected:
    void SetUp() override
    {
        LocalFixture::SetUp();
        project = at("project");
        makeFolder(project + "/figures");
        makeFolder(project + "/chapters/part one");
        manager = std::make_shared<FileSystemManager>();
        ASSERT_FALSE(manager->init(nullptr));
        adapter = std::make_shared<FileSystemTypesetAdapter>(manager);
        adapter->setFolder(project);
        proxy = zkt::FileSystemProxy::create();
        ASSERT_FALSE(proxy->init({adapter}));
    }

    std::string project;
    std::shared_ptr<FileSystemManager> manager;
    std::shared_ptr<FileSystemTypesetAdapter> adapter;
    std::shared_ptr<zkt::FileSystemProxy> proxy;
};

// Every file of a project, read through the engine's file layer by handle,
// has the digest sha512sum gives the file on disk.
TEST_F(AdapterOracle, EngineReadsEveryProjectFileByteForByte)
{
    QD_REQUIRE_ORACLE("sha512sum");
    std::string binary;
    for (int k = 0; k < 70000; k++) {
        binary += char((k * 131 + k / 7) & 0xff);
    }
    std::vector<std::pair<std::string, std::string>> files = {
        {"main.tex", "\\documentclass{article}\n\\begin{document}\nx\n\\end{document}\n"},
        {"empty.tex", ""},
        {"figures/plot.bin", binary},
        {"chapters/part one/intro \xc3\xa9t\xc3\xa9.tex",
         std::string("caf\xc3\xa9\r\nline") + std::string(1, '\0') + "two"},
        {"refs.bib", std::string(5000, '@')},
    };
    for (const auto &[name, bytes] : files) {
        writeFile(project + "/" + name, bytes);
    }
    for (const auto &[name, bytes] : files) {
        SCOPED_TRACE(name);
        auto handle = proxy->fopen(zkc::Path::fromString(zkc::String(name)), zkt::FileSystemProxy::readMode);
        ASSERT_NE(handle, 0u);
        std::string read;
        char buffer[1000];
        size_t n;
        while ((n = proxy->fread(buffer, 1, sizeof buffer, handle)) > 0) {
            read.append(buffer, n);
        }
        proxy->fclose(handle);
        auto [digest, error] = zkc::sha512HexOfData(dataOf(read));
        auto [output, status] = runCommand("sha512sum '" + project + "/" + name + "'");
        ASSERT_EQ(status, 0);
        ASSERT_GE(output.size(), 128u);
        EXPECT_EQ(digest.stdString(), output.substr(0, 128));
        // The whole-file road gives the same bytes.
        EXPECT_EQ(textOf(proxy->contentsOfFile(zkc::Path::fromString(zkc::String(name)))), read);
    }
    EXPECT_EQ(adapter->openedItems().size(), files.size());
    // Writes to a parent folder or an absolute path elsewhere are refused.
    for (const char *name : {"../x", "/tmp/x"}) {
        EXPECT_EQ(proxy->fopen(zkc::Path::fromString(zkc::String(name)), zkt::FileSystemProxy::writeMode), 0u) << name;
        EXPECT_FALSE(adapter->openFileForWriting(zkc::Path::fromString(zkc::String(name)), true)) << name;
    }
    EXPECT_FALSE(existsOnDisk(at("x")));
}

// The engine's image manager asks for the observable of an included image;
// python3 rewrites the image and the observable fires on the main thread.
TEST_F(AdapterOracle, RewrittenImageIsAnnouncedOnTheMainThread)
{
    QD_REQUIRE_ORACLE("python3");
    std::string png = project + "/figures/plot.png";
    auto [output, status] = runCommand(python() + " '" + fixturePath("make_png.py") + "' '" + png + "' pattern 4 4");
    ASSERT_EQ(status, 0) << output;
    auto observable = proxy->pathUpdateObservable(zkc::Path::fromString(zkc::String("figures/plot.png")));
    ASSERT_TRUE(observable);
    std::atomic<int> calls{0};
    std::atomic<bool> onMainThread{true};
    auto mainThread = std::this_thread::get_id();
    auto token = observable->addObserverBlock([&] {
        calls++;
        if (std::this_thread::get_id() != mainThread) {
            onMainThread = false;
        }
    });
    pumpFor(0.1);
    EXPECT_EQ(calls, 0);
    std::tie(output, status) =
        runCommand(python() + " '" + fixturePath("make_png.py") + "' '" + png + "' solid 8 8 1 2 3 255");
    ASSERT_EQ(status, 0) << output;
    ASSERT_TRUE(pumpUntil([&] { return calls > 0; }));
    EXPECT_TRUE(onMainThread);
    EXPECT_EQ(proxy->pathUpdateObservable(zkc::Path::fromString(zkc::String(png))), observable);
}

// With both folders present, the old replicas' folder is in the Trash as gio
// lists it, where it came from.
TEST_F(AdapterOracle, OldReplicasFolderIsInTheTrashAsGioSeesIt)
{
    QD_REQUIRE_ORACLE("gio");
    QD_REQUIRE_ORACLE("dbus-run-session");
    if (access("/usr/libexec/gvfsd", X_OK) != 0) {
        ZK_MISSING_ORACLE() << "gvfs is not installed";
    }
    std::string support = applicationSupportDirectory().stdString();
    makeFolder(support + "/LocalCloudReplicas/p");
    writeFile(support + "/LocalCloudReplicas/p/unsent.tex", "unsent");
    makeFolder(support + "/CloudFileSystemDatabases");
    prepareCloudFileSystemDatabaseDirectory(zkc::String(support));
    EXPECT_FALSE(existsOnDisk(support + "/LocalCloudReplicas"));

    makeFolder(at("run"));
    makeFolder(at("home/.cache"));
    chmod(at("run").c_str(), 0700);
    std::string script = "/usr/libexec/gvfsd --replace >/dev/null 2>&1 & "
                         "for i in $(seq 50); do gio list -a trash::orig-path trash:// 2>/dev/null && break; "
                         "sleep 0.1; done; kill $! 2>/dev/null";
    std::string command = "cd '" + scratch.path() + "' && timeout 60 dbus-run-session -- env XDG_DATA_HOME='" +
                          at("data") + "' HOME='" + at("home") + "' XDG_RUNTIME_DIR='" + at("run") + "' sh -c '" +
                          script + "' 2>/dev/null";
    auto [output, status] = runCommand(command);
    EXPECT_NE(output.find("LocalCloudReplicas\t"), std::string::npos) << output;
    EXPECT_NE(output.find("trash::orig-path=" + support + "/LocalCloudReplicas"), std::string::npos) << output;
}

} // namespace
} // namespace qd
