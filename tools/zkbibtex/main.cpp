// zkbibtex: runs one job of the built-in BibTeX from the command line.
//
//   zkbibtex [--path DIR]... [--texmf-paths PATHS | --no-texmf] [--stat] [--trace]
//            [--quiet] JOB
//
// JOB is the auxiliary file's name with or without ".aux", optionally in a
// folder; the .blg and .bbl files are written beside it. Styles and databases
// are looked for in that folder, then in each --path folder (relative
// folders are taken from the working folder), and then by file name in the
// installed TeX Live's trees, as zktex --texmf finds its inputs
// (--texmf-paths PATHS names other trees, --no-texmf none). The log is
// echoed to standard output unless --quiet is given. Every file is reached
// through the engine's file-system proxy: a disk provider rooted at the job's
// folder, which takes the outputs, one rooted at "/" for the search folders,
// and the TeX trees' table of file names.
//
// The exit status follows bibtex's: 0 when the run ended with at most
// warnings, 2 after errors, 3 after a fatal error (a capacity passed), and 1
// when the run could not start (bad arguments, no auxiliary file, log or
// bibliography file that cannot be written).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/bibliography/bibtex/MarqelBibTeXContainer.h"
#include "core/base/Path.h"
#include "engine/bibliography/ProxyBibliographyFileAccess.h"
#include "engine/files/FileSystemProxy.h"
#include "engine/files/RawFilesystemProxyProvider.h"
#include "engine/files/TexMFProxyProvider.h"

#include <filesystem>

// Reads the absolute paths the TeX trees' table gives through the provider
// rooted at "/", which takes paths relative to that root. It never writes.
class AbsolutePaths : public zkt::IFileSystemProxyProvider {
public:
    explicit AbsolutePaths(std::shared_ptr<zkt::IFileSystemProxyProvider> root) : _root(std::move(root)) {}
    zkt::ProxyReadFileResult openFileForReading(const zkc::Path &path) override
    {
        return _root->openFileForReading(relative(path));
    }
    std::shared_ptr<zkt::ProxyWriteFile> openFileForWriting(const zkc::Path &, bool) override { return nullptr; }
    std::shared_ptr<zkt::FSProxyMetadata> metadataForPath(const zkc::Path &path) override
    {
        return _root->metadataForPath(relative(path));
    }
    std::shared_ptr<zkt::ProxyCallbackFileProvider>
    providerForRestorationId(const zkt::ProxyCallbackFileRestorationId &id) override
    {
        return _root->providerForRestorationId(id);
    }
    std::shared_ptr<zkc::BaseObservable<>> pathUpdateObservable(const zkc::Path &path) override
    {
        return _root->pathUpdateObservable(relative(path));
    }

private:
    static zkc::Path relative(const zkc::Path &path)
    {
        std::string text = path.representation().stdString();
        size_t start = text.find_first_not_of('/');
        return zkc::Path(zkc::String(start == std::string::npos ? std::string(".") : text.substr(start)));
    }
    std::shared_ptr<zkt::IFileSystemProxyProvider> _root;
};

static const char usageText[] =
    "usage: zkbibtex [--path DIR]... [--texmf-paths PATHS | --no-texmf] [--stat] [--trace] [--quiet]\n"
    "                JOB[.aux]\n";

static int usage()
{
    std::fputs(usageText, stderr);
    return 1;
}

static int help()
{
    std::fputs(usageText, stdout);
    std::fputs("\nRuns the built-in BibTeX on JOB.aux and writes JOB.bbl and JOB.blg beside it.\n\n"
               "  --path DIR          look for styles and databases in DIR too (repeatable),\n"
               "                      after the job's folder\n"
               "  --texmf-paths PATHS look for them by name in these TeX trees (\":\"-separated,\n"
               "                      DIR// for subfolders, !!DIR through its ls-R); by default\n"
               "                      the installed TeX Live's trees\n"
               "  --no-texmf          look in no TeX tree\n"
               "  --stat              add BibTeX's statistics to the log\n"
               "  --trace             add a trace of the style's functions to the log\n"
               "  --quiet             do not echo the log to standard output\n"
               "  --help              print this help\n\n"
               "Exit status: 0 after at most warnings, 2 after errors, 3 after a fatal error,\n"
               "1 when the run could not start.\n",
               stdout);
    return 0;
}

int main(int argc, char **argv)
{
    std::vector<std::string> folders;
    bool stat = false, trace = false, quiet = false, texmf = true;
    std::string job, texmfPaths;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            return help();
        } else if (arg == "--no-texmf") {
            texmf = false;
        } else if (arg == "--texmf-paths" && i + 1 < argc) {
            texmfPaths = argv[++i];
        } else if (arg == "--path" && i + 1 < argc) {
            folders.push_back(argv[++i]);
        } else if (arg.rfind("--path=", 0) == 0) {
            folders.push_back(arg.substr(7));
        } else if (arg == "--stat") {
            stat = true;
        } else if (arg == "--trace") {
            trace = true;
        } else if (arg == "--quiet") {
            quiet = true;
        } else if (!arg.empty() && arg[0] == '-') {
            return usage();
        } else if (job.empty()) {
            job = arg;
        } else {
            return usage();
        }
    }
    if (job.empty())
        return usage();
    if (job.size() > 4 && job.compare(job.size() - 4, 4, ".aux") == 0)
        job.erase(job.size() - 4);

    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path jobPath = fs::absolute(fs::path(job), ec);
    std::string jobFolder = jobPath.parent_path().string();
    std::vector<std::string> searchFolders;
    for (const auto &folder : folders) {
        // Search folders are read through the provider rooted at "/".
        std::string absolute = fs::weakly_canonical(fs::absolute(fs::path(folder), ec), ec).string();
        while (!absolute.empty() && absolute[0] == '/')
            absolute.erase(0, 1);
        searchFolders.push_back(absolute.empty() ? "." : absolute);
    }
    auto root = zkt::RawFilesystemProxyProvider::create(zkc::Path("/"));
    std::vector<std::shared_ptr<zkt::IFileSystemProxyProvider>> providers = {
        zkt::RawFilesystemProxyProvider::create(zkc::Path(zkc::String(jobFolder))), root};
    // Styles and databases by name from the TeX trees, as zktex reads its
    // inputs: the table answers a bare name with the file's full path, read
    // through the provider rooted at "/".
    zkt::TexMFCacheManager trees;
    if (texmf) {
        trees.reset();
        trees.setSearchPaths(texmfPaths.empty() ? zkt::systemTexTreeSearchPaths() : zkc::String(texmfPaths));
        providers.push_back(
            zkt::TexMFProxyProvider::make(std::make_shared<AbsolutePaths>(root), trees.currentStateSet()));
    }
    auto proxy = zkt::FileSystemProxy::create();
    if (auto error = proxy->init(providers)) {
        std::fprintf(stderr, "zkbibtex: cannot set up the file system\n");
        return 1;
    }
    auto files = std::make_shared<zkt::ProxyBibliographyFileAccess>(proxy, searchFolders);
    auto container = zkt::MarqelBibTeXContainer::create(files);
    auto result =
        container->execute(std::make_shared<zkt::BibtexJob>(jobPath.filename().string(), stat ? 1 : 0, trace ? 1 : 0));
    if (!quiet)
        std::fputs(result->logText().stdString().c_str(), stdout);
    for (const auto &name : result->missingFiles())
        std::fprintf(stderr, "zkbibtex: missing file %s\n", name.stdString().c_str());
    if (result->exitStatus() != 0) {
        std::fprintf(stderr, "zkbibtex: could not set up the job %s\n", job.c_str());
        return 1;
    }
    return result->history() >= 2 ? result->history() : 0;
}
