// Times 5,000 reads of a project's files through the engine's file layer with
// the application's file adapter, against the same reads with the engine's
// raw disk provider, in one run (rounds interleaved, best of each). Each read
// opens the file, reads it whole by handle and closes it. Prints both times
// and the ratio; fails when a read gives nothing, or when the adapter is more
// than 1.5 times slower.
//   bench_app_typeset-adapter-reads [ROUNDS]
#include "app/filesystem/FileSystemManager.h"
#include "app/filesystem/FileSystemTypesetAdapter.h"
#include "core/base/File.h"
#include "engine/files/FileSystemProxy.h"
#include "engine/files/RawFilesystemProxyProvider.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>
#include "../Smoke.h"

namespace {

constexpr int reads = 5000;
constexpr int files = 50;

// Seconds for the reads, or a negative value when one gave nothing.
double timeReads(const std::shared_ptr<zkt::FileSystemProxy> &proxy, const std::vector<zkc::Path> &names)
{
    char buffer[4096];
    auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < reads; k++) {
        auto handle = proxy->fopen(names[k % names.size()], zkt::FileSystemProxy::readMode);
        if (handle == 0) {
            return -1;
        }
        size_t total = 0, n;
        while ((n = proxy->fread(buffer, 1, sizeof buffer, handle)) > 0) {
            total += n;
        }
        proxy->fclose(handle);
        if (total == 0) {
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
    char folderTemplate[] = "/tmp/zk-adapter-bench-XXXXXX";
    if (!mkdtemp(folderTemplate)) {
        std::perror("mkdtemp");
        return 2;
    }
    std::string project = folderTemplate;
    // The process-wide manager keeps its folders in a data folder of its own.
    setenv("XDG_DATA_HOME", (project + "/data").c_str(), 1);
    std::vector<zkc::Path> names;
    for (int k = 0; k < files; k++) {
        std::string name = "file" + std::to_string(k) + ".tex";
        std::ofstream(project + "/" + name) << std::string(200 + 97 * k, 'x');
        names.push_back(zkc::Path::fromString(zkc::String(name)));
    }
    auto manager = qd::FileSystemManager::shared();
    if (!manager) {
        std::fprintf(stderr, "no file-system manager\n");
        return 2;
    }
    auto adapter = std::make_shared<qd::FileSystemTypesetAdapter>(manager);
    adapter->setFolder(project);
    auto adapted = zkt::FileSystemProxy::create();
    auto raw = zkt::FileSystemProxy::create();
    if (adapted->init({adapter}) ||
        raw->init({zkt::RawFilesystemProxyProvider::create(zkc::Path::fromString(zkc::String(project)))})) {
        std::fprintf(stderr, "cannot set the file layers up\n");
        return 2;
    }
    double bestAdapter = 1e30, bestRaw = 1e30;
    for (int round = 0; round < rounds; round++) {
        double a = timeReads(adapted, names);
        double r = timeReads(raw, names);
        if (a < 0 || r < 0) {
            std::fprintf(stderr, "a read gave nothing (adapter %g, raw %g)\n", a, r);
            return 1;
        }
        bestAdapter = std::min(bestAdapter, a);
        bestRaw = std::min(bestRaw, r);
    }
    zkc::removeItemAtPath(zkc::String(project));
    if (zkbench::smokeRun()) {
        std::printf("smoke: %d reads through the adapter and the raw disk provider gave every file\n", reads);
        return 0;
    }
    double ratio = bestAdapter / bestRaw;
    std::printf("%d reads: adapter %.4f s, raw disk provider %.4f s, ratio %.2fx\n", reads, bestAdapter, bestRaw,
                ratio);
    return ratio <= 1.5 ? 0 : 1;
}
