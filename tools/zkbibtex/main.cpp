// zkbibtex: runs one job of the built-in BibTeX from the command line.
//
//   zkbibtex [--path DIR]... [--stat] [--trace] [--quiet] JOB
//
// JOB is the auxiliary file's name with or without ".aux", optionally in a
// folder; the .blg and .bbl files are written beside it. Styles and databases
// are looked for in that folder and then in each --path folder (relative
// folders are taken from the working folder). The log is echoed to standard
// output unless --quiet is given. Every file is reached through the engine's
// file-system proxy: a disk provider rooted at the job's folder, which takes
// the outputs, and one rooted at "/" for the search folders.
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

#include <filesystem>

static int usage() {
    std::fprintf(stderr, "usage: zkbibtex [--path DIR]... [--stat] [--trace] [--quiet] JOB[.aux]\n");
    return 1;
}

int main(int argc, char** argv) {
    std::vector<std::string> folders;
    bool stat = false, trace = false, quiet = false;
    std::string job;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--path" && i + 1 < argc) {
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
    if (job.empty()) return usage();
    if (job.size() > 4 && job.compare(job.size() - 4, 4, ".aux") == 0) job.erase(job.size() - 4);

    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path jobPath = fs::absolute(fs::path(job), ec);
    std::string jobFolder = jobPath.parent_path().string();
    std::vector<std::string> searchFolders;
    for (const auto& folder : folders) {
        // Search folders are read through the provider rooted at "/".
        std::string absolute = fs::weakly_canonical(fs::absolute(fs::path(folder), ec), ec).string();
        while (!absolute.empty() && absolute[0] == '/') absolute.erase(0, 1);
        searchFolders.push_back(absolute.empty() ? "." : absolute);
    }
    auto proxy = zkt::FileSystemProxy::create();
    if (auto error = proxy->init({zkt::RawFilesystemProxyProvider::create(zkc::Path(zkc::String(jobFolder))),
                                  zkt::RawFilesystemProxyProvider::create(zkc::Path("/"))})) {
        std::fprintf(stderr, "zkbibtex: cannot set up the file system\n");
        return 1;
    }
    auto files = std::make_shared<zkt::ProxyBibliographyFileAccess>(proxy, searchFolders);
    auto container = zkt::MarqelBibTeXContainer::create(files);
    auto result = container->execute(
        std::make_shared<zkt::BibtexJob>(jobPath.filename().string(), stat ? 1 : 0, trace ? 1 : 0));
    if (!quiet) std::fputs(result->logText().stdString().c_str(), stdout);
    for (const auto& name : result->missingFiles()) std::fprintf(stderr, "zkbibtex: missing file %s\n", name.stdString().c_str());
    if (result->exitStatus() != 0) {
        std::fprintf(stderr, "zkbibtex: could not set up the job %s\n", job.c_str());
        return 1;
    }
    return result->history() >= 2 ? result->history() : 0;
}
