#pragma once

// A thin layer over the SyncTeX parser library: one parsed .synctex or
// .synctex.gz file and the queries the synchronisation controller makes of
// it. Pages count from 1 and coordinates are big points from the top-left
// corner of the page, as the library gives them; names are the input names
// exactly as the file records them.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qd::platform {

// A box of the output that a source line produced.
struct SyncTexBox {
    int page = 0;
    double h = 0;
    double v = 0;
    double width = 0;
    double height = 0;
};

// A source place the library names for a point of a page.
struct SyncTexSourceHit {
    int tag = 0;
    int line = 0;
    int column = 0;
};

// A node of a page with a source line: its top, and where it came from.
struct SyncTexPageRecord {
    double v = 0;
    int tag = 0;
    int line = 0;
    // A leaf of a line that shows something (a line box of some height or
    // depth): no box of its own, and not in an empty head or foot line.
    bool text = false;
};

// One input file of the synctex file: the library's tag and the name.
struct SyncTexInput {
    int tag = 0;
    std::string name;
};

// Why a synctex file was not read.
enum class SyncTexProblem {
    none,
    // No synctex file is there.
    missing,
    // It is larger than the budget allows, compressed or inflated, or has
    // more records, or longer runs of records in one box, than it allows.
    tooLarge,
    // It is not a regular file, cannot be read or inflated, uses a form
    // (which the library cannot free), or the library cannot parse it.
    damaged,
};

// How much of a synctex file is read before it is refused. The parser keeps
// about a hundred bytes for each record, and frees the records of a box
// (and the pages of the file) one call deeper for each record before it:
// `chain` bounds the records of the boxes open at any point plus the
// records before them in their boxes, which keeps the freeing within a
// couple of megabytes of stack.
struct SyncTexBudget {
    uint64_t compressedBytes = 64ull << 20;
    uint64_t inflatedBytes = 256ull << 20;
    uint64_t records = 4'000'000;
    uint64_t chain = 50'000;
};

class SyncTexScanner {
public:
    // Finds and parses the synctex file of the output (a PDF path): beside
    // it, else in the build folder when one is given. Every file of the
    // names the library may choose is first read through zlib within the
    // budget. Empty when there is none or it cannot be used, and why.
    static std::unique_ptr<SyncTexScanner> open(const std::string &outputPath, const std::string &buildFolder,
                                                SyncTexProblem *problem = nullptr,
                                                const SyncTexBudget &budget = SyncTexBudget());
    // Reads one synctex file (gzip or plain) within the budget, counting its
    // records and the runs of records inside its boxes; none when it is
    // within the budget.
    static SyncTexProblem check(const std::string &path, const SyncTexBudget &budget = SyncTexBudget());
    // The synctex files the library may read for the output, which exist.
    static std::vector<std::string> candidates(const std::string &outputPath, const std::string &buildFolder);
    ~SyncTexScanner();
    SyncTexScanner(const SyncTexScanner &) = delete;
    SyncTexScanner &operator=(const SyncTexScanner &) = delete;

    // The synctex file read, as the library names it.
    std::string synctexPath() const;
    std::vector<SyncTexInput> inputs() const;
    // The boxes of a line (from 1) and column (from 1; 0 or less: the whole
    // line) of the input with the recorded name, pages near the hint first.
    std::vector<SyncTexBox> display(const std::string &recordedName, int line, int column, int pageHint) const;
    // The source places under a point of a page.
    std::vector<SyncTexSourceHit> edit(int page, double h, double v) const;
    // Every node of the page that names a source line, in the library's
    // order (depth first).
    std::vector<SyncTexPageRecord> pageRecords(int page) const;

private:
    SyncTexScanner() = default;
    struct Impl;
    Impl *_impl = nullptr;
    // The library keeps the results of one query in the scanner.
    mutable std::mutex _mutex;
};

} // namespace qd::platform
