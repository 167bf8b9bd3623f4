#pragma once

#include "app/typeset/TypesetLog.h"
#include "core/text/String.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

namespace qd {

// How far a parse of a TeX log got: lines and bytes consumed, the files TeX
// missed, the stack of open files (innermost last) and the issues found.
class LatexLogParserState {
public:
    uint64_t lineIndex = 0;
    uint64_t byteOffset = 0;
    std::set<zkc::String> missingFiles;
    std::vector<zkc::String> fileStack;
    TypesetIssueList issues;

    // The log line up to which the last warning has been continued.
    int64_t continuedLine = -1;

    std::shared_ptr<LatexLogParserState> copy() const { return std::make_shared<LatexLogParserState>(*this); }
    zkc::String currentFile() const { return fileStack.empty() ? zkc::String() : fileStack.back(); }
};

// Turns the log of one TeX run into issues, missing files and the stack of
// open files, line by line: each line is tried against a fixed table of
// patterns, each guarded by a cheap substring test, and the parentheses TeX
// writes around the files it reads drive the file stack.
class LatexLogParser {
public:
    LatexLogParser(const zkc::String &log, std::shared_ptr<LatexLogParserState> state,
                   std::map<uint64_t, uint64_t> capturePoints);

    void parse();
    // Examines one line (its 1-based number in the log); true when the next
    // line is to be skipped.
    bool handleLine(std::string_view line, int64_t number);
    void processParentheses(std::string_view text);

    const std::shared_ptr<LatexLogParserState> &state() const { return _state; }
    const std::map<uint64_t, uint64_t> &capturePoints() const { return _capturePoints; }
    const std::map<uint64_t, std::shared_ptr<LatexLogParserState>> &capturedStates() const { return _capturedStates; }

private:
    void addIssue(int32_t type, std::string_view message, int64_t line, int64_t logLine);
    bool continueWarning(std::string_view line, int64_t number);

    zkc::String _log;
    std::shared_ptr<LatexLogParserState> _state;
    std::map<uint64_t, uint64_t> _capturePoints;
    std::map<uint64_t, std::shared_ptr<LatexLogParserState>> _capturedStates;
    // The next line holds TeX's echo of source text: its parentheses are
    // not the files TeX opens.
    bool _nextLineIsSourceText = false;
};

} // namespace qd
