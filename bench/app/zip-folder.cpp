// Writes a folder into a zip archive through the project export's archive
// writer, one deflated entry per file under the folder's own name (files in
// sorted order), N times inside this process, and prints the best time in
// seconds and the number of entries:
//   zip-folder FOLDER ARCHIVE [N]
#include "app/workspace/WorkspaceExport.h"
#include "core/base/File.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FOLDER ARCHIVE\n", argv[0]);
        return 2;
    }
    std::string folder = argv[1];
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    std::string top = folder.substr(folder.rfind('/') + 1);
    int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    double best = 1e30;
    size_t count = 0;
    for (int run = 0; run < runs; ++run) {
        auto start = std::chrono::steady_clock::now();
        std::vector<std::string> files;
        auto error = zkc::iterateOverFolder(zkc::String(folder), [&](zkc::String relative, bool isFolder) {
            if (!isFolder) {
                files.push_back(relative.stdString());
            }
            return zkc::IterationAction::Continue;
        });
        if (error) {
            std::fprintf(stderr, "%s\n", error->message.cString());
            return 1;
        }
        std::sort(files.begin(), files.end());
        qd::ZipArchive archive;
        if (!archive.open(zkc::String(argv[2]))) {
            std::fprintf(stderr, "cannot create %s\n", argv[2]);
            return 1;
        }
        for (const auto &name : files) {
            if (!archive.addFile(zkc::String(folder + "/" + name), zkc::String(top + "/" + name))) {
                std::fprintf(stderr, "cannot add %s\n", name.c_str());
                return 1;
            }
        }
        if (!archive.close()) {
            std::fprintf(stderr, "cannot finish %s\n", argv[2]);
            return 1;
        }
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        count = files.size();
    }
    std::printf("%.5f %zu\n", best, count);
    return 0;
}
