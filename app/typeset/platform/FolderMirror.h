#pragma once

#include <cstdint>
#include <string>

namespace qd {

struct FolderMirrorResult {
    // Entries counted (regular files and folders below the source, not those
    // of skipped folders).
    uint64_t entries = 0;
    // The walk stopped at the limit.
    bool reachedLimit = false;
};

// Recreates the folder tree below `source` inside `destination` (files are
// never copied), breadth-first. Folders at the top whose names begin with "."
// are skipped with everything beneath them; links are neither followed nor
// counted. Every entry counts towards the limit; the entry that reaches it is
// not mirrored and the walk ends there. Where the destination holds anything
// but a folder for a mirrored folder (a file, a link), that item is removed
// first, so nothing is ever made through a link. `destination` must be a
// folder of its own (not a link); `destinationIsNew` says it was made just
// now and holds nothing yet. A large tree is walked by the calling thread and
// up to `helpers` more threads; by default as many as the machine has idle
// cores for, at most three.
FolderMirrorResult mirrorFolderTree(const std::string &source, const std::string &destination, uint64_t limit,
                                    bool destinationIsNew = false, int helpers = -1);

} // namespace qd
