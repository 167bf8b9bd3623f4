#pragma once

// A thin layer over the SyncTeX parser library: one parsed .synctex or
// .synctex.gz file and the queries the synchronisation controller makes of
// it. Pages count from 1 and coordinates are big points from the top-left
// corner of the page, as the library gives them; names are the input names
// exactly as the file records them.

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
};

// One input file of the synctex file: the library's tag and the name.
struct SyncTexInput {
    int tag = 0;
    std::string name;
};

class SyncTexScanner {
public:
    // Finds and parses the synctex file of the output (a PDF path): beside
    // it, else in the build folder when one is given. Empty when there is
    // none or it cannot be parsed.
    static std::unique_ptr<SyncTexScanner> open(const std::string &outputPath, const std::string &buildFolder);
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
