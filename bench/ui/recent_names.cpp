// The recent list's display names for the paths read from standard input
// (one a line): the names go to standard output in order, and the time per
// naming of the whole list ("seconds_per_run <s>") to standard error. Run by
// bench/ui/recent_names.py against its python3 peer.

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/core/AppState.h"
#include "app/filesystem/FileSystemItem.h"

int main(int argc, char **argv)
{
    int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    std::vector<std::shared_ptr<qd::FileSystemItem>> items;
    for (std::string line; std::getline(std::cin, line);) {
        items.push_back(std::make_shared<qd::FileSystemItem>(zkc::String(line), zkc::String("local")));
    }
    std::vector<std::shared_ptr<qd::RecentFileSystemItem>> names;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        names = qd::recentFileSystemItemsFromItemList(items);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
    for (const auto &entry : names) {
        std::cout << entry->displayName.stdString() << "\n";
    }
    std::fprintf(stderr, "seconds_per_run %.9f\n", seconds);
    return 0;
}
