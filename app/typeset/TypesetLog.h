#pragma once

#include "app/typeset/TypesetOperationOutcome.h"
#include "core/text/String.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace zkt {
class TypesetIssue;
}

namespace qd {

class LatexLogParserState;

enum ETypesetIssueType : int32_t {
    kTypesetIssueError = 0,
    kTypesetIssueWarning = 1,
    kTypesetIssueBadBox = 2,
    kTypesetIssueMissingBundle = 3,
    kTypesetIssueInaccessibleFile = 4,
};

// One issue of a typeset: an error, warning or bad box of a TeX log, a missing
// bundle of TeX inputs, or a file the application may not read.
class MarqelTypesetIssue : public std::enable_shared_from_this<MarqelTypesetIssue> {
public:
    static std::shared_ptr<MarqelTypesetIssue> make(int32_t type, const zkc::String &message, int64_t line,
                                                    int64_t logLine, const zkc::String &file);
    static std::shared_ptr<MarqelTypesetIssue> makeFromEngineIssue(const zkt::TypesetIssue &issue);

    const zkc::String &message() const { return _message; }
    const zkc::String &file() const { return _file; }
    const zkc::String &bundleIdentifier() const { return _bundleIdentifier; }
    const zkc::String &accessPath() const { return _accessPath; }
    int32_t type() const { return _type; }
    int64_t line() const { return _line; }
    int64_t logLine() const { return _logLine; }
    void setMessage(const zkc::String &message) { _message = message; }
    void setBundleIdentifier(const zkc::String &identifier) { _bundleIdentifier = identifier; }
    void setAccessPath(const zkc::String &path) { _accessPath = path; }
    void setLine(int64_t line) { _line = line; }

    // 0 for errors and missing bundles, 1 for warnings and inaccessible
    // files, 2 for bad boxes.
    int32_t level() const;
    zkc::String locationDescription() const;
    zkc::String fullDescription() const;
    // Same type, message and line, and the same file up to a leading "./".
    bool isSameIssue(const MarqelTypesetIssue &other) const;

private:
    zkc::String _message;
    zkc::String _file;
    zkc::String _bundleIdentifier;
    zkc::String _accessPath;
    int32_t _type = 0;
    int64_t _line = 0;
    int64_t _logLine = 0;
};

using TypesetIssueList = std::vector<std::shared_ptr<MarqelTypesetIssue>>;

// The title of a bundle by its identifier; empty when no bundle has it. The
// bundle manager installs it; without one a missing bundle shows its identifier.
void setBundleTitleLookup(std::function<zkc::String(const zkc::String &)> lookup);

// One block of a typeset log's text.
struct TypesetLogEntry {
    int64_t toolKind = 0;
    zkc::String title;
    std::vector<std::pair<int32_t, zkc::String>> messages;

    // 0 conversion, 1 TeX engine, 2 bibliography, 3 index.
    int category() const;
    zkc::String text() const;
};

// The log of one typeset job: a text block per step and per manager message,
// the steps' outcomes, the issues of the last TeX run's log and those added by
// others, the files TeX missed, and the job's duration.
class TypesetLog : public std::enable_shared_from_this<TypesetLog> {
public:
    static std::shared_ptr<TypesetLog> make();
    virtual ~TypesetLog() = default;

    void reset();
    void clearContents();
    void setIssueLevel(int64_t level) { _issueLevel = level; }
    int64_t issueLevel() const { return _issueLevel; }
    // Also stamps the end of the job: the duration is set when it ends.
    void setDuration(double seconds);
    double duration() const { return _duration; }
    // When set, the next parse continues from a copy of this state.
    void setStartState(const std::shared_ptr<LatexLogParserState> &state) { _startState = state; }
    std::shared_ptr<LatexLogParserState> startState() const { return _startState; }
    std::map<uint64_t, uint64_t> &capturePoints() { return _capturePoints; }
    const std::map<uint64_t, std::shared_ptr<LatexLogParserState>> &capturedStates() const { return _capturedStates; }

    void addIssue(const TypesetIssueList &issues);
    // The issues of a further pass of a tool whose earlier passes added
    // theirs: an issue listed already (isSameIssue) stands for one equal
    // issue of the pass, so a fault met on every pass is listed once while
    // two equal faults of one pass stay two.
    void addIssuesOfFurtherPass(const TypesetIssueList &issues);
    void addOperationOutcome(const std::shared_ptr<TypesetOperationOutcome> &outcome);
    void appendEntry(const TypesetLogEntry &entry) { _entries.push_back(entry); }
    void addManagerMessage(const zkc::String &text);
    // Why the job was stopped before its end (its time ran out); empty for
    // a job that ran to its end or was cancelled by the user.
    void setStopReason(const zkc::String &reason) { _stopReason = reason; }
    const zkc::String &stopReason() const { return _stopReason; }
    // Once another log is shown in its place: every TeX run's text keeps
    // only its ends, as earlier runs' do, and the issues, missing files and
    // duration stay. A long log is then held by the log shown alone.
    void keepEndsOnly();

    virtual TypesetIssueList errors() const;
    virtual TypesetIssueList warnings() const;
    virtual TypesetIssueList allIssues() const;
    virtual std::set<zkc::String> missingFiles() const { return _missingFiles; }
    std::set<zkc::String> missingBundleIdentifiers() const;

    const std::vector<TypesetLogEntry> &entries() const { return _entries; }
    const std::vector<std::shared_ptr<TypesetOperationOutcome>> &outcomes() const { return _outcomes; }
    zkc::String lastLogTextForCategory(int category) const;
    // "Last typeset <when the job ended>" and its duration.
    zkc::String lastTypesetDescription() const;
    // Stamps the end of the job (Unix seconds); set by the job when it ends.
    void setEndTime(int64_t unixTime) { _endTime = unixTime; }

    std::shared_ptr<TypesetLog> copy() const;
    bool hasSameIssuesAs(const TypesetLog &other) const;

private:
    void parseLatexLog();
    // Every TeX run's text over the limit keeps its ends and says that
    // `followed`.
    void shortenTexRuns(const char *followed);
    void computeLists(TypesetIssueList *errors, TypesetIssueList *warnings, TypesetIssueList *all) const;

    std::map<uint64_t, uint64_t> _capturePoints;
    std::map<uint64_t, std::shared_ptr<LatexLogParserState>> _capturedStates;
    std::shared_ptr<LatexLogParserState> _startState;
    TypesetIssueList _parserIssues;
    TypesetIssueList _addedIssues;
    std::set<zkc::String> _missingFiles;
    int64_t _issueLevel = 0;
    std::vector<std::shared_ptr<TypesetOperationOutcome>> _outcomes;
    double _duration = 0;
    int64_t _endTime = -1;
    zkc::String _stopReason;
    std::vector<TypesetLogEntry> _entries;
};

} // namespace qd
