// zkmakeindex: runs one job of the built-in index processor from the command
// line.
//
//   zkmakeindex [-s STYLE] [-o OUTPUT] [-l] [-g] [-r] [--path DIR]... FILE[.idx]
//
// -s names a style file ("nomencl.ist" selects the built-in one); -l asks for
// letter ordering, -g for German ordering and -r for no implicit page
// ranges (pages in a row stay single pages); the output defaults to the
// input's name with ".ind". Style files are looked for beside the named path
// and then in each --path folder. Every problem of the run is printed to
// standard error, one per line. As with makeindex, the exit status is 1 when
// a file could not be found, read or written (the input, the style, the
// output) or the arguments are wrong, and 0 otherwise: rejected entry lines
// and range warnings are reported but do not fail the run.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/bibliography/makeindex/Indexer.h"
#include "engine/bibliography/platform/DiskBibliographyFileAccess.h"

static const char usageText[] = "usage: zkmakeindex [-s STYLE] [-o OUTPUT] [-l] [-g] [-r] [--path DIR]... FILE[.idx]\n";

static int usage() {
    std::fputs(usageText, stderr);
    return 1;
}

static int help() {
    std::fputs(usageText, stdout);
    std::fputs("\nRuns the built-in index processor on FILE.idx and writes FILE.ind.\n\n"
               "  -s STYLE      the index style file (\"nomencl.ist\": the built-in one)\n"
               "  -o OUTPUT     the index file to write (default: FILE.ind)\n"
               "  -l            letter ordering: blanks do not count when sorting\n"
               "  -g            German ordering\n"
               "  -r            no implicit ranges: pages in a row stay single pages\n"
               "  --path DIR    look for the style in DIR too (repeatable)\n"
               "  --help        print this help\n\n"
               "Every problem is printed on standard error. Exit status: 1 when a file could\n"
               "not be found, read or written or the arguments are wrong, 0 otherwise.\n",
               stdout);
    return 0;
}

int main(int argc, char** argv) {
    auto job = std::make_shared<zkt::IndexerJob>();
    std::vector<std::string> folders;
    std::string input, output, style;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            return help();
        } else if (arg == "-s" && i + 1 < argc) {
            style = argv[++i];
        } else if (arg == "-o" && i + 1 < argc) {
            output = argv[++i];
        } else if (arg == "--path" && i + 1 < argc) {
            folders.push_back(argv[++i]);
        } else if (arg == "-l") {
            job->letterOrdering = true;
        } else if (arg == "-g") {
            job->germanOrdering = true;
        } else if (arg == "-r") {
            job->separatePages = true;
        } else if (!arg.empty() && arg[0] == '-') {
            return usage();
        } else if (input.empty()) {
            input = arg;
        } else {
            return usage();
        }
    }
    if (input.empty()) return usage();
    std::string base = input;
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".idx") == 0) base.erase(base.size() - 4);
    else input += ".idx";
    if (output.empty()) output = base + ".ind";

    job->input = input;
    job->output = output;
    job->style = style;
    auto files = std::make_shared<zkt::DiskBibliographyFileAccess>(folders);
    auto result = zkt::Indexer::create(files)->execute(job);
    bool failed = false;
    for (const auto& error : result->errors) {
        std::fprintf(stderr, "%s\n", error.description().stdString().c_str());
        if (error.kind == zkt::general) failed = true;
    }
    return failed ? 1 : 0;
}
