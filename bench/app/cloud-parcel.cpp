// Builds the request body of a cloud typeset job for a project folder, as the
// job does when it starts: every file read, encoded in Base64 and written
// into the parcel's JSON text. Runs N times and prints the best time in
// seconds and the body's size in bytes; with OUT, writes the last body there.
//   bench_app_cloud-parcel FOLDER [N] [OUT]
// The root file is FOLDER/main.tex; every other file of FOLDER is a document.
#include "app/typeset/TypesetConfig.h"
#include "app/typeset/TypesetJobSources.h"
#include "app/typeset/cloud/CloudTypesetJob.h"
#include "app/workspace/TypesetParams.h"
#include "core/base/Data.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

class Workspace : public qd::ITypesetWorkspace {
public:
    bool lacksRootItem() const override { return false; }
    zkc::String temporaryTypesetPath() override { return zkc::String("/tmp"); }
    std::map<zkc::String, zkc::String> fileHashes() const override { return {}; }
};

class Document : public qd::ITypesetDocument {
public:
    explicit Document(std::string path) : _path(std::move(path)) {}
    zkc::String path() const override { return zkc::String(_path); }
    zkc::String typesettablePath(const std::shared_ptr<qd::ITypesetWorkspace> &, qd::TypesetBehaviour) const override
    {
        return zkc::String(_path);
    }
    zkc::String typesettableSource() const override { return zkc::String(); }
    zkc::String textWithoutObjectReplacementCharacters() const override { return zkc::String(); }

private:
    std::string _path;
};

class FileSet : public qd::ITypesetFileSet {
public:
    std::vector<std::shared_ptr<qd::ITypesetDocument>> docs;
    std::vector<std::shared_ptr<qd::ITypesetDocument>> documents() const override { return docs; }
    std::shared_ptr<qd::ITypesetWorkspace> workspace() const override { return std::make_shared<Workspace>(); }
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [N] [OUT]\n", argv[0]);
        return 2;
    }
    std::string folder = std::filesystem::absolute(argv[1]).string();
    int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    auto files = std::make_shared<FileSet>();
    files->docs.push_back(std::make_shared<Document>(folder + "/main.tex"));
    std::vector<std::string> others;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().string() != folder + "/main.tex")
            others.push_back(entry.path().string());
    std::sort(others.begin(), others.end());
    for (const auto &path : others)
        files->docs.push_back(std::make_shared<Document>(path));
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
