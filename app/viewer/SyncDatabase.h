#pragma once

// What an output knows of the source places behind its pages. Pages count
// from 0; points and boxes are in big points from the top-left corner of the
// page; source lines and columns count from 1, as SyncTeX counts them
// (column 0: the whole line); source paths are absolute and normalised.

#include "app/viewer/SyncReadProblem.h"
#include "core/base/Geometry.h"
#include "core/text/String.h"

#include <memory>
#include <optional>
#include <vector>

namespace qd {

namespace platform {
class SyncTexScanner;
}

struct SyncBox {
    long long page = 0;
    zkc::Rect rect;
};

struct SyncSourcePlace {
    zkc::String path;
    long long line = 0;
    long long column = 0;
};

// A node of a page that names a source line, with the top of its box.
struct SyncPageRecord {
    double top = 0;
    zkc::String path;
    long long line = 0;
    // Typeset text rather than a box around it (whose line is where the box
    // was closed: a paragraph's end, or the place a page was broken).
    bool text = false;
};

class SyncDatabase {
public:
    virtual ~SyncDatabase() = default;
    // The boxes a source line produced, the pages nearest the hint first
    // (a negative hint: none).
    virtual std::vector<SyncBox> boxesForSourceLine(const zkc::String &path, long long line, long long column,
                                                    long long pageHint) = 0;
    // The source place behind a point of a page; none when nothing is there.
    virtual std::optional<SyncSourcePlace> sourcePlaceAtPoint(long long page, zkc::Point point) = 0;
    // The page's nodes that name source lines, in no particular order.
    virtual std::vector<SyncPageRecord> pageRecords(long long page) = 0;
};

// Removes "." and ".." components and doubled separators of an absolute
// path; a relative path is first taken from `folder`.
zkc::String normalisedSyncPath(const zkc::String &path, const zkc::String &folder);

// The database of a SyncTeX file written beside a PDF by a TeX tool.
class SyncTexDatabase : public SyncDatabase {
public:
    // Reads the SyncTeX file of the PDF (beside it, else in the build
    // folder) within a budget of size and records; empty when there is
    // none or it cannot be read, and then why in `problem`.
    static std::shared_ptr<SyncTexDatabase> openForOutput(const zkc::String &pdfPath,
                                                          const zkc::String &buildFolder = zkc::String(),
                                                          SyncReadProblem *problem = nullptr);
    ~SyncTexDatabase() override;

    std::vector<SyncBox> boxesForSourceLine(const zkc::String &path, long long line, long long column,
                                            long long pageHint) override;
    std::optional<SyncSourcePlace> sourcePlaceAtPoint(long long page, zkc::Point point) override;
    std::vector<SyncPageRecord> pageRecords(long long page) override;

private:
    struct Input {
        int tag = 0;
        std::string recordedName;
        zkc::String path;
    };
    zkc::String _pathForTag(int tag) const;

    std::unique_ptr<platform::SyncTexScanner> _scanner;
    std::vector<Input> _inputs;
};

} // namespace qd
