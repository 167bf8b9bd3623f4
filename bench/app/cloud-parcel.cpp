// Builds the request body of a cloud typeset job for a project folder, as the
// job does when it starts: every file read, encoded in Base64 and written
// into the parcel's JSON text. Runs N times and prints the best time in
// seconds and the body's size in bytes; with OUT, writes the last body there.
//   bench_app_cloud-parcel FOLDER [N] [OUT]
// The root file is FOLDER/main.tex; every other file of FOLDER is a document.
#include "app/typeset/TypesetConfig.h"
#include "bench/app/TypesetBenchSources.h"
#include "app/typeset/cloud/CloudTypesetJob.h"
#include "app/workspace/TypesetParams.h"
#include "core/base/Data.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [N] [OUT]\n", argv[0]);
        return 2;
    }
    std::string folder = std::filesystem::absolute(argv[1]).string();
    int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    auto files = std::make_shared<bench::TypesetFileSet>();
    files->docs.push_back(std::make_shared<bench::TypesetDocument>(folder + "/main.tex"));
    std::vector<std::string> others;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().string() != folder + "/main.tex")
            others.push_back(entry.path().string());
    std::sort(others.begin(), others.end());
    for (const auto &path : others)
        files->docs.push_back(std::make_shared<bench::TypesetDocument>(path));
    auto params = std::make_shared<qd::TypesetParams>();
    params->init();
    params->setLocation(1);
    auto job = qd::CloudTypesetJob::create(files, qd::TypesetConfig::create(params, false, true).first);

    double best = 1e30;
    std::shared_ptr<zkc::Data> body;
    for (int run = 0; run < runs; run++) {
        body.reset();
        auto start = std::chrono::steady_clock::now();
        auto [config, error] = job->makeConfiguration();
        auto [root, subfiles] = job->gatherFiles();
        auto parcel = qdcloudtypeset::CloudTypesetJobParcel::make(config, root, subfiles, error);
        if (!parcel) {
            std::fprintf(stderr, "no parcel\n");
            return 1;
        }
        body = parcel->jsonBody();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    if (argc > 3 && !body->writeToPath(zkc::String(argv[3]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[3]);
        return 1;
    }
    std::printf("%.6f %zu\n", best, body->length());
    return 0;
}
