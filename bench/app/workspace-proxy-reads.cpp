// Times the engine's reads of a 1 MB document that is open in a project,
// through the engine's file layers as a typeset sets them up (writable
// layer, the project's editor texts, the disk), against the same reads of
// the file on disk through the engine's raw disk provider alone, in one run
// (rounds interleaved, best of each). A read opens the file and takes it
// line by line as the engine's input does; the snapshot of the editors is
// taken once, as at the start of a typeset. Prints both times and the ratio;
// fails when a read gives other bytes than the document's, or when the
// editor texts are more than 2 times slower.
//   bench_app_workspace-proxy-reads [ROUNDS]
#include "app/core/AppController.h"
#include "app/core/AppState.h"
#include "app/core/Settings.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/filesystem/LocalFileSystem.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "app/workspace/WorkspaceFileSystemProxy.h"
#include "app/workspace/platform/FileWorkspaceController.h"
#include "core/base/File.h"
#include "core/queue/MainLoop.h"
#include "core/queue/PollMainLoop.h"
#include "core/text/Encoding.h"
#include "engine/files/FileSystemProxy.h"
#include "engine/files/RawFilesystemProxyProvider.h"
#include "engine/files/ReadWriteFileSystemProxy.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>
#include "../Smoke.h"

namespace {

constexpr int readsPerRound = 20;

// Seconds for the reads, or a negative value when one gave other bytes.
double timeReads(const std::shared_ptr<zkt::FileSystemProxy> &files, const zkc::Path &path, size_t expected)
{
    auto start = std::chrono::steady_clock::now();
    std::string line;
    for (int k = 0; k < readsPerRound; k++) {
        auto handle = files->fopen(path, zkt::FileSystemProxy::readMode);
        if (handle == 0) {
            return -1;
        }
        size_t total = 0, n;
        while (line.clear(), (n = files->freadUntil(handle, '\n', '\r', line)) > 0) {
            total += n;
        }
        files->fclose(handle);
        if (total != expected) {
            return -1;
        }
    }
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count();
}

} // namespace

int main(int argc, char **argv)
{
    int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    if (rounds < 1) {
        rounds = 1;
    }
    char folderTemplate[] = "/tmp/zk-proxy-bench-XXXXXX";
    if (!mkdtemp(folderTemplate)) {
        std::perror("mkdtemp");
        return 2;
    }
    std::string project = folderTemplate;
    setenv("XDG_DATA_HOME", (project + "/data").c_str(), 1);
    setenv("XDG_STATE_HOME", (project + "/state").c_str(), 1);
    std::string text = "\\documentclass{article}\n\\begin{document}\n";
    for (int k = 0; text.size() < (1u << 20) - 20; k++) {
        text += "Line " + std::to_string(k) + " of a long document, with words to set in a paragraph.\n";
    }
    text += "\\end{document}\n";
    std::string rootPath = project + "/main.tex";
    std::ofstream(rootPath, std::ios::binary) << text;

    auto *loop = dynamic_cast<zkc::PollMainLoop *>(&zkc::MainLoop::shared());
    auto manager = qd::FileSystemManager::shared();
    if (!loop || !manager) {
        std::fprintf(stderr, "no main loop or file-system manager\n");
        return 2;
    }
    qd::Settings::shared().setExtendedEncoding(zkc::cfStringEncodingForEncoding(zkc::kEncodingUTF8));
    auto app =
        qd::AppController::createWithState(qd::AppState::createWithPath(zkc::String(project + "/appstate.json")));
    auto item = manager->localFileSystem()->itemForPath(zkc::String(rootPath)).first;
    auto controller =
        qd::WorkspaceController::create<qd::FileWorkspaceController>(app, app->workspaceForRootItem(item));
    bool loaded = false;
    controller->initiateOpenFromRootDocumentFullLoadHandler(nullptr, [&] { loaded = true; });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!loaded && std::chrono::steady_clock::now() < deadline) {
        while (loop->runDue() > 0) {}
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    auto proxy = controller->fileSystemProxy();
    if (!loaded || !proxy) {
        std::fprintf(stderr, "the project did not open\n");
        return 2;
    }
    proxy->refreshOpenDocuments();

    auto layered = zkt::FileSystemProxy::create();
    auto raw = zkt::FileSystemProxy::create();
    if (layered->init(
            {zkt::ReadWriteFileSystemProxy::create(), proxy, zkt::RawFilesystemProxyProvider::create(zkc::Path())}) ||
        raw->init({zkt::RawFilesystemProxyProvider::create(zkc::Path())})) {
        std::fprintf(stderr, "cannot set the file layers up\n");
        return 2;
    }
    zkc::Path path = zkc::Path::fromString(zkc::String(rootPath));
    // The layered read must come from the editor: check it once.
    auto opened = proxy->openFileForReading(path);
    if (!opened.file) {
        std::fprintf(stderr, "the open document is not served by the project\n");
        return 1;
    }
    double bestProxy = 1e30, bestRaw = 1e30;
    for (int round = 0; round < rounds; round++) {
        double p = timeReads(layered, path, text.size());
        double r = timeReads(raw, path, text.size());
        if (p < 0 || r < 0) {
            std::fprintf(stderr, "a read gave other bytes (editor texts %g, raw %g)\n", p, r);
            return 1;
        }
        bestProxy = std::min(bestProxy, p);
        bestRaw = std::min(bestRaw, r);
    }
    bool closed = false;
    controller->closeWorkspaceWithCompletion([&] { closed = true; });
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!closed && std::chrono::steady_clock::now() < deadline) {
        while (loop->runDue() > 0) {}
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    zkc::removeItemAtPath(zkc::String(project));
    if (zkbench::smokeRun()) {
        std::printf("smoke: %d reads through the editor texts and the raw disk provider gave the document's bytes\n",
                    readsPerRound);
        return 0;
    }
    double ratio = bestProxy / bestRaw;
    std::printf("%d line-by-line reads of a %zu-byte open document: editor texts %.4f s, raw disk provider %.4f s, "
                "ratio %.2fx\n",
                readsPerRound, text.size(), bestProxy, bestRaw, ratio);
    return ratio <= 2.0 ? 0 : 1;
}
