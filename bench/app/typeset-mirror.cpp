// Mirrors the folder tree of a project folder into its hidden folder of
// intermediate files, as a local typeset job does when it starts, N times
// (the hidden folder removed before each run), and prints the best time in
// seconds and the number of folders mirrored. With "again" the hidden folder
// is kept as it is (made first when missing), as at every typeset after the
// first.
//   bench_app_typeset-mirror FOLDER [N] [again]
#include "app/typeset/LocalTypesetJob.h"
#include "app/typeset/TypesetConfig.h"
#include "app/typeset/TypesetJobSources.h"
#include "app/workspace/TypesetParams.h"
#include "core/base/File.h"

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
    std::string root;
    std::vector<std::shared_ptr<qd::ITypesetDocument>> documents() const override
    {
        return {std::make_shared<Document>(root + "/main.tex")};
    }
    std::shared_ptr<qd::ITypesetWorkspace> workspace() const override { return std::make_shared<Workspace>(); }
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [N]\n", argv[0]);
        return 2;
    }
    int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    bool again = argc > 3 && std::string(argv[3]) == "again";
    auto files = std::make_shared<FileSet>();
    files->root = argv[1];
    auto params = std::make_shared<qd::TypesetParams>();
    params->init();
    params->setHiddenDirectory(true);
    auto config = qd::TypesetConfig::create(params, false, true).first;
    std::string hidden = files->root + "/.marqeltmp";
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
