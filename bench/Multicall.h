#pragma once

// The benchmark programs are compiled a few to a translation unit into one
// program per group (bench/Multicall.cmake): each file's main is renamed, and
// the program runs the one its name, or its first argument, asks for. Each
// benchmark's program name is a link to its group's program.

#include <cstdio>
#include <cstring>
#include <string_view>

namespace zkbench {

using MainFunction = int (*)(int, char **);

struct Entry {
    const char *name;
    MainFunction run;
};

inline int callMain(int (*run)(int, char **), int argc, char **argv)
{
    return run(argc, argv);
}

inline int callMain(int (*run)(), int, char **)
{
    return run();
}

// Runs the entry named by argv[0]'s last component, else by argv[1] (which
// is then dropped from the arguments); prints the names when neither names
// one.
inline int dispatch(const Entry *entries, int count, int argc, char **argv)
{
    auto find = [&](std::string_view name) -> const Entry * {
        for (int i = 0; i < count; ++i) {
            if (name == entries[i].name)
                return &entries[i];
        }
        return nullptr;
    };
    std::string_view self = argc > 0 && argv[0] ? argv[0] : "";
    if (size_t slash = self.rfind('/'); slash != std::string_view::npos)
        self.remove_prefix(slash + 1);
    if (const Entry *entry = find(self))
        return entry->run(argc, argv);
    if (argc > 1) {
        if (const Entry *entry = find(argv[1])) {
            argv[1] = argv[0];
            return entry->run(argc - 1, argv + 1);
        }
    }
    std::fprintf(stderr, "usage: %s BENCHMARK [ARGUMENT...] (or run it through a link named BENCHMARK)\nbenchmarks:\n",
                 argc > 0 && argv[0] ? argv[0] : "bench");
    for (int i = 0; i < count; ++i)
        std::fprintf(stderr, "  %s\n", entries[i].name);
    return 2;
}

} // namespace zkbench
