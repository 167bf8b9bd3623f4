// zkbibtex: runs one job of the built-in BibTeX from the command line.
//
//   zkbibtex [--path DIR]... [--stat] [--trace] [--quiet] JOB
//
// JOB is the auxiliary file's name with or without ".aux", optionally in a
// folder; the .blg and .bbl files are written beside it. Styles and databases
// are looked for in that folder and then in each --path folder (relative
// folders are taken from the job's folder). The log is echoed to standard
// output unless --quiet is given.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/bibliography/bibtex/MarqelBibTeXContainer.h"
#include "engine/bibliography/platform/DiskBibliographyFileAccess.h"

static int usage() {
    std::fprintf(stderr, "usage: zkbibtex [--path DIR]... [--stat] [--trace] [--quiet] JOB[.aux]\n");
    return 2;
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

    auto files = std::make_shared<zkt::DiskBibliographyFileAccess>(folders);
    auto container = zkt::MarqelBibTeXContainer::create(files);
    auto result = container->execute(std::make_shared<zkt::BibtexJob>(job, stat ? 1 : 0, trace ? 1 : 0));
    if (!quiet) std::fputs(result->logText().stdString().c_str(), stdout);
    for (const auto& name : result->missingFiles()) std::fprintf(stderr, "zkbibtex: missing file %s\n", name.stdString().c_str());
    if (result->exitStatus() != 0) std::fprintf(stderr, "zkbibtex: could not set up the job %s\n", job.c_str());
    return result->exitStatus();
}
