// Mirrors the folder tree of a project folder into its hidden folder of
// intermediate files, as a local typeset job does when it starts, N times
// (the hidden folder removed before each run), and prints the best time in
// seconds and the number of folders mirrored. With "again" the hidden folder
// is kept as it is (made first when missing), as at every typeset after the
// first.
//   bench_app_typeset-mirror FOLDER [N] [again]
#include "app/typeset/LocalTypesetJob.h"
#include "app/typeset/TypesetConfig.h"
#include "bench/app/TypesetBenchSources.h"
#include "app/workspace/TypesetParams.h"
#include "core/base/File.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [N]\n", argv[0]);
        return 2;
    }
    int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    bool again = argc > 3 && std::string(argv[3]) == "again";
    std::string root = argv[1];
    auto files = bench::TypesetFileSet::of({root + "/main.tex"});
    auto params = std::make_shared<qd::TypesetParams>();
    params->init();
    params->setHiddenDirectory(true);
    auto config = qd::TypesetConfig::create(params, false, true).first;
    std::string hidden = root + "/.marqeltmp";
    double best = 1e30;
    if (!again)
        std::filesystem::remove_all(hidden);
    else if (!std::filesystem::is_directory(hidden))
        qd::LocalTypesetJob::create(files, config)->mirrorDirectoryStructureInTempDirectory();
    for (int run = 0; run < runs; ++run) {
        if (!again)
            std::filesystem::remove_all(hidden);
        auto job = qd::LocalTypesetJob::create(files, config);
        auto start = std::chrono::steady_clock::now();
        job->mirrorDirectoryStructureInTempDirectory();
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (elapsed.count() < best)
            best = elapsed.count();
    }
    size_t folders = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(hidden);
         it != std::filesystem::recursive_directory_iterator(); ++it)
        folders += it->is_directory();
    std::printf("%.4f %zu\n", best, folders);
    return 0;
}
