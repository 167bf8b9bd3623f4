#include "app/typeset/TypesetLog.h"

#include "app/resources/LocalisationManager.h"
#include "app/typeset/LatexLogParser.h"
#include "core/base/Date.h"
#include "core/text/Format.h"
#include "engine/tex/driver/ZKTex.h"

#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

namespace qd {

namespace {

std::mutex &lookupMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::function<zkc::String(const zkc::String &)> &bundleTitleLookup()
{
    static std::function<zkc::String(const zkc::String &)> lookup;
    return lookup;
}

zkc::String withoutDotSlash(const zkc::String &file)
{
    return file.hasPrefix("./") ? file.substringFromIndex(2) : file;
}

// An earlier run's text over this many characters keeps only its first and
// last kEarlierRunEnds characters: the last run's log, parsed and shown
// whole, supersedes it, and a long log is then held once, not once a run.
constexpr unsigned long long kEarlierRunLimit = 1024 * 1024;
constexpr unsigned long long kEarlierRunEnds = 64 * 1024;

bool shortenRuns(std::vector<std::pair<int32_t, zkc::String>> &messages, const char *followed)
{
    bool shortened = false;
    for (auto &message : messages) {
        const zkc::String &text = message.second;
        const unsigned long long length = text.length();
        if (length <= kEarlierRunLimit) {
            continue;
        }
        const unsigned long long left = length - 2 * kEarlierRunEnds;
        const std::string note =
            "\n[... " + std::to_string(left) + " characters of this run's log left out: " + followed + " ...]\n";
        message.second = zkc::String(text.substring(0, kEarlierRunEnds).stdString() + note +
                                     text.substring(length - kEarlierRunEnds, kEarlierRunEnds).stdString());
        shortened = true;
    }
    return shortened;
}

} // namespace

void setBundleTitleLookup(std::function<zkc::String(const zkc::String &)> lookup)
{
    std::lock_guard<std::mutex> lock(lookupMutex());
    bundleTitleLookup() = std::move(lookup);
}

std::shared_ptr<MarqelTypesetIssue> MarqelTypesetIssue::make(int32_t type, const zkc::String &message, int64_t line,
                                                             int64_t logLine, const zkc::String &file)
{
    auto issue = std::make_shared<MarqelTypesetIssue>();
    issue->_type = type;
    issue->_message = message;
    issue->_line = line;
    issue->_logLine = logLine;
    issue->_file = file;
    return issue;
}

std::shared_ptr<MarqelTypesetIssue> MarqelTypesetIssue::makeFromEngineIssue(const zkt::TypesetIssue &issue)
{
    return make(issue.kind(), issue.message(), -1, -1, zkc::String());
}

int32_t MarqelTypesetIssue::level() const
{
    switch (_type) {
    case kTypesetIssueWarning:
    case kTypesetIssueInaccessibleFile: return 1;
    case kTypesetIssueBadBox: return 2;
    default: return 0;
    }
}

zkc::String MarqelTypesetIssue::locationDescription() const
{
    if (_type == kTypesetIssueInaccessibleFile) {
        return zkc::String("Inaccessible file ") + _file.lastPathComponent();
    }
    if (_type == kTypesetIssueMissingBundle) {
        zkc::String title;
        {
            std::lock_guard<std::mutex> lock(lookupMutex());
            if (bundleTitleLookup()) {
                title = bundleTitleLookup()(_bundleIdentifier);
            }
        }
        // A bundle the list does not know is shown by its identifier.
        if (title.isEmpty()) {
            title = _bundleIdentifier;
        }
        return zkc::String::format(localised("missingBundle", "Missing bundle '%@'"), title);
    }
    if (_line == -1) {
        if (_file.isEmpty()) {
            return _type == kTypesetIssueError ? localised("error", "Error") : localised("warning", "Warning");
        }
        return _file.lastPathComponent();
    }
    return zkc::String::format("%@ (%@ %i)", _file.lastPathComponent(), localised("line", "Line").lowercaseString(),
                               static_cast<int32_t>(_line));
}

zkc::String MarqelTypesetIssue::fullDescription() const
{
    return locationDescription() + "\n" + _message;
}

bool MarqelTypesetIssue::isSameIssue(const MarqelTypesetIssue &other) const
{
    if (_type != other._type || _line != other._line || _message != other._message) {
        return false;
    }
    return _file == other._file || withoutDotSlash(_file) == withoutDotSlash(other._file);
}

int TypesetLogEntry::category() const
{
    switch (toolKind) {
    case 3:
    case 6:
    case 7:
    case 10:
    case 21: return 0;
    case 2:
    case 9:
    case 12:
    case 52: return 2;
    case 5:
    case 15:
    case 53: return 3;
    default: return 1;
    }
}

zkc::String TypesetLogEntry::text() const
{
    // Joined as UTF-8: a log of many megabytes is not widened to four bytes
    // a character (one message is the text itself, shared).
    if (messages.size() == 1) {
        return messages.front().second;
    }
    std::string joined;
    for (const auto &message : messages) {
        joined += message.second.stdString();
    }
    return zkc::String(joined);
}

std::shared_ptr<TypesetLog> TypesetLog::make()
{
    auto log = std::make_shared<TypesetLog>();
    log->reset();
    return log;
}

void TypesetLog::reset()
{
    _issueLevel = 0;
    clearContents();
}

void TypesetLog::clearContents()
{
    _parserIssues.clear();
    _addedIssues.clear();
    _missingFiles.clear();
    _outcomes.clear();
    _entries.clear();
    _capturePoints.clear();
    _capturedStates.clear();
    _stopReason = zkc::String();
}

void TypesetLog::setDuration(double seconds)
{
    _duration = seconds;
    _endTime = static_cast<int64_t>(std::time(nullptr));
}

void TypesetLog::addIssue(const TypesetIssueList &issues)
{
    for (const auto &issue : issues) {
        if (issue) {
            _addedIssues.push_back(issue);
        }
    }
}

void TypesetLog::addIssuesOfFurtherPass(const TypesetIssueList &issues)
{
    // How many listed issues of each kind are left to stand for the pass's.
    using Key = std::tuple<int32_t, int64_t, zkc::String, zkc::String>;
    auto keyOf = [](const MarqelTypesetIssue &issue) {
        return Key(issue.type(), issue.line(), issue.message(), withoutDotSlash(issue.file()));
    };
    std::map<Key, size_t> listed;
    for (const auto &issue : _addedIssues) {
        ++listed[keyOf(*issue)];
    }
    for (const auto &issue : issues) {
        if (!issue) {
            continue;
        }
        auto found = listed.find(keyOf(*issue));
        if (found != listed.end() && found->second > 0) {
            --found->second;
            continue;
        }
        _addedIssues.push_back(issue);
    }
}

void TypesetLog::addOperationOutcome(const std::shared_ptr<TypesetOperationOutcome> &outcome)
{
    if (!outcome) {
        return;
    }
    const TypesetLogContents &contents = outcome->logContents();
    TypesetLogEntry added{contents.toolKind, contents.title, contents.messages};
    if (added.category() == 1) {
        shortenTexRuns("the last run's log follows whole");
    }
    _outcomes.push_back(outcome);
    _entries.push_back(std::move(added));
    switch (contents.toolKind) {
    case 0:
    case 1:
    case 4:
    case 8:
    case 11:
    case 14:
    case 51: parseLatexLog(); break;
    default: break;
    }
}

void TypesetLog::shortenTexRuns(const char *followed)
{
    for (auto &entry : _entries) {
        if (entry.category() == 1) {
            shortenRuns(entry.messages, followed);
        }
    }
    for (auto &earlier : _outcomes) {
        if (TypesetLogEntry{earlier->toolKind(), {}, {}}.category() != 1) {
            continue;
        }
        auto messages = earlier->logContents().messages;
        if (shortenRuns(messages, followed)) {
            earlier->setMessages(std::move(messages));
        }
    }
}

void TypesetLog::keepEndsOnly()
{
    shortenTexRuns("the window shows a later run's log");
}

void TypesetLog::addManagerMessage(const zkc::String &text)
{
    if (text.isEmpty()) {
        return;
    }
    _entries.push_back(TypesetLogEntry{1, "Typeset Manager: ", {{0, text}}});
}

void TypesetLog::parseLatexLog()
{
    zkc::String text;
    bool found = false;
    for (auto it = _entries.rbegin(); it != _entries.rend(); ++it) {
        if (it->category() == 1) {
            text = it->text();
            found = true;
            break;
        }
    }
    if (!found || text.isEmpty()) {
        return;
    }
    auto start = _startState ? _startState->copy() : std::make_shared<LatexLogParserState>();
    LatexLogParser parser(text, start, _capturePoints);
    parser.parse();
    for (const auto &captured : parser.capturedStates()) {
        _capturedStates[captured.first] = captured.second;
    }
    _missingFiles = parser.state()->missingFiles;
    _parserIssues = parser.state()->issues;
}

void TypesetLog::computeLists(TypesetIssueList *errors, TypesetIssueList *warnings, TypesetIssueList *all) const
{
    TypesetIssueList shown;
    for (const auto &issue : _parserIssues) {
        int32_t level = issue->level();
        if (level == 0 || (level == 1 && _issueLevel != 0) || (level == 2 && _issueLevel == 2)) {
            shown.push_back(issue);
        }
    }
    shown.insert(shown.end(), _addedIssues.begin(), _addedIssues.end());
    for (int32_t type : {kTypesetIssueInaccessibleFile, kTypesetIssueMissingBundle, kTypesetIssueError,
                         kTypesetIssueWarning, kTypesetIssueBadBox}) {
        for (const auto &issue : shown) {
            if (issue->type() != type) {
                continue;
            }
            if (all) {
                all->push_back(issue);
            }
            if (issue->level() == 0) {
                if (errors) {
                    errors->push_back(issue);
                }
            } else if (warnings) {
                warnings->push_back(issue);
            }
        }
    }
}

TypesetIssueList TypesetLog::errors() const
{
    TypesetIssueList list;
    computeLists(&list, nullptr, nullptr);
    return list;
}

TypesetIssueList TypesetLog::warnings() const
{
    TypesetIssueList list;
    computeLists(nullptr, &list, nullptr);
    return list;
}

TypesetIssueList TypesetLog::allIssues() const
{
    TypesetIssueList list;
    computeLists(nullptr, nullptr, &list);
    return list;
}

std::set<zkc::String> TypesetLog::missingBundleIdentifiers() const
{
    std::set<zkc::String> identifiers;
    for (const auto &issue : allIssues()) {
        if (issue->type() == kTypesetIssueMissingBundle) {
            identifiers.insert(issue->bundleIdentifier());
        }
    }
    return identifiers;
}

zkc::String TypesetLog::lastLogTextForCategory(int category) const
{
    for (auto it = _entries.rbegin(); it != _entries.rend(); ++it) {
        if (it->category() == category) {
            return it->text();
        }
    }
    return zkc::String();
}

zkc::String TypesetLog::lastTypesetDescription() const
{
    int64_t when = _endTime >= 0 ? _endTime : static_cast<int64_t>(std::time(nullptr));
    return zkc::String::format("Last typeset %@\n(Duration %.1f seconds)", zkc::dateTimeString(when), _duration);
}

std::shared_ptr<TypesetLog> TypesetLog::copy() const
{
    auto log = std::make_shared<TypesetLog>();
    log->_addedIssues = _addedIssues;
    log->_parserIssues = _parserIssues;
    log->_missingFiles = _missingFiles;
    log->_outcomes = _outcomes;
    log->_entries = _entries;
    log->_issueLevel = _issueLevel;
    log->_capturePoints = _capturePoints;
    log->_capturedStates = _capturedStates;
    log->_duration = _duration;
    log->_endTime = _endTime;
    log->_stopReason = _stopReason;
    return log;
}

bool TypesetLog::hasSameIssuesAs(const TypesetLog &other) const
{
    auto matchAll = [](const TypesetIssueList &mine, TypesetIssueList theirs) {
        for (const auto &issue : mine) {
            bool found = false;
            for (auto it = theirs.begin(); it != theirs.end(); ++it) {
                if (issue->isSameIssue(**it)) {
                    theirs.erase(it);
                    found = true;
                    break;
                }
            }
            if (!found) {
                return false;
            }
        }
        return true;
    };
    return matchAll(errors(), other.errors()) && matchAll(warnings(), other.warnings());
}

} // namespace qd
