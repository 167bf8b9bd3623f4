#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/Error.h"
#include "core/text/String.h"
#include "engine/bibliography/BibliographyFileAccess.h"

namespace zkt {

// The kinds of problems an index run reports.
enum EIndexErrorKind : int32_t {
    ok = 0,
    general = 1,        // file problems and impossible level changes; line 0
    malformedIndex = 2, // a line of the .idx file; line counts from 1
    malformedStyle = 3, // the style text; line is the line breaks read so far
    userError = 4,      // too many levels in a key; line 0
};

// One problem of an index run.
class IndexError : public zkc::ILoggable {
public:
    IndexError() = default;
    IndexError(zkc::String message, uint64_t line, int32_t kind) : message(std::move(message)), line(line), kind(kind)
    {}

    // ": '<message>'" for general errors, "<label>: '<message>' @ <line>"
    // for the others.
    zkc::String description() const override;

    zkc::String message;
    uint64_t line = 0;
    int32_t kind = ok;
};

// What a run reports: its problems, in the order they were found.
struct IndexerResult {
    std::vector<IndexError> errors;
};

// One index run, filled by the caller. Names are paths (relative to the
// process's working folder, or absolute) as the file access resolves them.
struct IndexerJob {
    zkc::String input;           // the .idx file
    zkc::String output;          // the file written
    zkc::String style;           // a .ist file, "nomencl.ist" for the built-in one, or empty
    bool letterOrdering = false; // blanks are ignored when keys are compared
    bool germanOrdering = false; // '"' skipped, lower case before upper case
    bool separatePages = false;  // pages in a row are not joined into a range (makeindex's -r)
    int32_t encoding = 0;        // text encoding of the input and style files
};

// An index processor that runs one job at a time on the caller's thread.
class Indexer {
public:
    static std::shared_ptr<Indexer> create(std::shared_ptr<BibliographyFileAccess> searchPaths);

    virtual std::shared_ptr<IndexerResult> execute(const std::shared_ptr<IndexerJob> &job) = 0;
    virtual ~Indexer() = default;
};

} // namespace zkt
