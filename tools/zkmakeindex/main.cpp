// zkmakeindex: runs one job of the built-in index processor from the command
// line.
//
//   zkmakeindex [-s STYLE] [-o OUTPUT] [-l] [-g] [-r] [--path DIR]... FILE[.idx]
//
// FILE is read as named when it exists (an .idx, nomencl's .nlo, a
// glossary's .glo), else, when it has no extension, as FILE.idx. -s names a
// style file ("nomencl.ist" selects the built-in one; ".ist" is added to a
// name without an extension); -l asks for letter ordering, -g for German
// ordering and -r for no implicit page ranges (pages in a row stay single
// pages); the output defaults to the input's name with its extension
// replaced by ".ind". Style files are looked for beside the named path, in
// each --path folder, and then in the makeindex folders of the installed TeX
// trees, as makeindex finds them. Every problem of the run is printed to
// standard error, one per line. As with makeindex, the exit status is 1 when
// a file could not be found, read or written (the input, the style, the
// output) or the arguments are wrong, and 0 otherwise: rejected entry lines
// and range warnings are reported but do not fail the run.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/bibliography/makeindex/Indexer.h"
#include "engine/bibliography/platform/DiskBibliographyFileAccess.h"
#include "engine/files/TexMFProxyProvider.h"

static const char usageText[] = "usage: zkmakeindex [-s STYLE] [-o OUTPUT] [-l] [-g] [-r] [--path DIR]... FILE[.idx]\n";

static int usage()
{
    std::fputs(usageText, stderr);
    return 1;
}

static int help()
{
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

// The extension of the last component of a path, with its dot; empty when
// it has none.
static std::string extensionOf(const std::string &path)
{
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size() ||
        dot == (slash == std::string::npos ? 0 : slash + 1))
        return std::string();
    return path.substr(dot);
}

static bool isFile(const std::string &path)
{
    std::error_code failed;
    return std::filesystem::is_regular_file(path, failed);
}

// A style by file name in the makeindex folders of the TeX trees (kpathsea's
// $TEXMF/makeindex//), the user's tree first; the first tree that has one
// gives it, and the least path of that tree's.
static std::string styleInTexTrees(const std::string &name)
{
    std::vector<std::string> trees;
    if (std::string home = zkt::texmfHomeTree(); !home.empty())
        trees.push_back(home);
    for (const auto &tree : zkt::distributionTexTrees())
        trees.push_back(tree);
    for (std::string tree : trees) {
        if (tree.compare(0, 2, "!!") == 0)
            tree.erase(0, 2);
        std::error_code failed;
        std::filesystem::recursive_directory_iterator it(tree + "/makeindex", failed), end;
        std::vector<std::string> found;
        for (; !failed && it != end; it.increment(failed))
            if (it->path().filename() == name && it->is_regular_file(failed))
                found.push_back(it->path().string());
        if (!found.empty())
            return *std::min_element(found.begin(), found.end());
    }
    return std::string();
}

int main(int argc, char **argv)
{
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
    if (input.empty())
        return usage();
    std::string extension = extensionOf(input);
    if (!isFile(input)) {
        if (!extension.empty()) {
            std::fprintf(stderr, "Input index file %s not found.\n", input.c_str());
            return 1;
        }
        if (!isFile(input + ".idx")) {
            std::fprintf(stderr, "Couldn't find input index file %s nor %s.idx.\n", input.c_str(), input.c_str());
            return 1;
        }
        input += ".idx";
        extension = ".idx";
    }
    std::string base = input.substr(0, input.size() - extension.size());
    if (output.empty())
        output = base + ".ind";

    if (!style.empty()) {
        if (extensionOf(style).empty())
            style += ".ist";
        std::string last = style.substr(style.rfind('/') == std::string::npos ? 0 : style.rfind('/') + 1);
        // The built-in nomencl style, a file beside the named path or in a
        // --path folder, else one of the TeX trees'.
        bool near = last == "nomencl.ist" || isFile(style);
        for (size_t i = 0; !near && style[0] != '/' && i < folders.size(); ++i)
            near = isFile(zkt::DiskBibliographyFileAccess::joinPath(folders[i], style));
        if (!near && style.find('/') == std::string::npos) {
            std::string found = styleInTexTrees(style);
            if (!found.empty())
                style = found;
            near = !found.empty();
        }
        if (!near) {
            std::fprintf(stderr, "Index style file %s not found.\n", style.c_str());
            return 1;
        }
    }

    job->input = input;
    job->output = output;
    job->style = style;
    auto files = std::make_shared<zkt::DiskBibliographyFileAccess>(folders);
    auto result = zkt::Indexer::create(files)->execute(job);
    bool failed = false;
    for (const auto &error : result->errors) {
        std::fprintf(stderr, "%s\n", error.description().stdString().c_str());
        if (error.kind == zkt::general)
            failed = true;
    }
    return failed ? 1 : 0;
}
