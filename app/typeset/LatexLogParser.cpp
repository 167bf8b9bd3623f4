#include "app/typeset/LatexLogParser.h"

#include "core/base/Log.h"
#include "core/text/Regex.h"
#include "core/text/StringStorage.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <cstring>
#include <limits>

namespace qd {

namespace {

enum PatternIndex {
    kFileLineError,   // file:line: message
    kContextLine,     // l.<line> <text>
    kLatexError,      // ! LaTeX Error: ...
    kWarning,         // ... Warning: ...
    kWarningWithLine, // ...Warning:... on input line <n>
    kBadBox,          // Overfull \hbox (...)
    kAtLine,          // at line(s) <n>
    kFontNotLoadable, // Font \x=name at 10pt not loadable
    kNoFile,          // No file name.
    kCannotFindFile,  // I can't find file `name'
    kFileNotFound,    // File `name' not found
    kTexError,        // ! message
    kNoTexFile,       // No file name.tex.
    kPatternCount
};

const char *const kPatternTexts[kPatternCount] = {
    R"(^(.+):(\d+): (.+)$)",
    R"(^l\.(\d+) (.*)$)",
    R"(^! (LaTeX Error: .*)$)",
    R"(^(.* Warning: .*)$)",
    R"((.*Warning:.* on input line (\d+)))",
    R"(^(?:Under|Over)full \\[vh]box \([^\)]+\))",
    R"(at line(?:s)? (\d+))",
    R"(Font [^=]+=(\w+) at [\w\.]+ not loadable)",
    R"(No [Ff]ile ([\w\.\/\-]+)\.)",
    R"(I can't find file `([\w\.\-]+)')",
    R"([Ff]ile\s*[`']?([\w\.\-]+)[`']?\s*not\s+found)",
    R"(^! (.*))",
    R"(No [Ff]ile ([\w\.\/]+\.tex).)",
};

// A "(name) text" line that carries on the message of a package warning; a
// package's name, unlike a file's, has no "." or "/".
const char *const kContinuationText = R"(^\(([A-Za-z0-9@_:+-]+)\)\s+(.*)$)";
// The place a continued warning names at its end.
const char *const kInputLineText = R"(^(.*) on input line (\d+)\.?$)";

// The compiled patterns, built once and only read afterwards.
struct PatternTable {
    std::array<std::shared_ptr<zkc::Regex>, kPatternCount> patterns;
    std::shared_ptr<zkc::Regex> continuation;
    std::shared_ptr<zkc::Regex> inputLine;

    PatternTable()
    {
        for (int i = 0; i < kPatternCount; ++i) {
            patterns[i] = compile(kPatternTexts[i]);
        }
        continuation = compile(kContinuationText);
        inputLine = compile(kInputLineText);
        // Machine code for the patterns where the library can make it; a
        // pattern without it is interpreted, with the same results.
        for (auto &regex : patterns) {
            jit(regex);
        }
        jit(continuation);
        jit(inputLine);
    }

    static void jit(const std::shared_ptr<zkc::Regex> &regex)
    {
        if (regex) {
            pcre2_jit_compile(static_cast<pcre2_code *>(regex->code()), PCRE2_JIT_COMPLETE);
        }
    }

    static std::shared_ptr<zkc::Regex> compile(const char *text)
    {
        std::shared_ptr<zkc::BaseError<>> error;
        auto regex = zkc::Regex::compile(text, error);
        if (!regex) {
            zkc::error("Failed to compile regex: '", text, "'");
        }
        return regex;
    }
};

const PatternTable &patternTable()
{
    // Never destroyed: a log parse on another thread may still run at exit.
    static const PatternTable &table = *new PatternTable;
    return table;
}

// The table is built when the program starts, not by the first parse.
[[maybe_unused]] const PatternTable &startupTable = patternTable();

// One search of a compiled pattern over a line's bytes; the spans of the whole
// match and its groups (a group that took no part is empty).
class Matcher {
public:
    Matcher()
    {
        _context = pcre2_match_context_create(nullptr);
        if (_context) {
            pcre2_set_match_limit(_context, zkc::Regex::matchLimit);
            pcre2_set_depth_limit(_context, zkc::Regex::depthLimit);
            pcre2_set_heap_limit(_context, zkc::Regex::heapLimitKiB);
        }
        _data = pcre2_match_data_create(8, nullptr);
        // Compiled patterns keep their backtracking on a stack of their own,
        // on the heap, whatever the size of the calling thread's stack.
        _jitStack = pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr);
        if (_jitStack && _context) {
            pcre2_jit_stack_assign(_context, nullptr, _jitStack);
        }
    }
    ~Matcher()
    {
        pcre2_jit_stack_free(_jitStack);
        pcre2_match_data_free(_data);
        pcre2_match_context_free(_context);
    }
    Matcher(const Matcher &) = delete;
    Matcher &operator=(const Matcher &) = delete;

    bool search(const std::shared_ptr<zkc::Regex> &regex, std::string_view text)
    {
        _groups.clear();
        if (!regex || !_data || !_context) {
            return false;
        }
        auto code = static_cast<const pcre2_code *>(regex->code());
        int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, _data, _context);
        if (rc < 0) {
            return false;
        }
        PCRE2_SIZE *ovector = pcre2_get_ovector_pointer(_data);
        uint32_t pairs = pcre2_get_ovector_count(_data);
        for (unsigned int k = 0; k <= regex->groupCount(); ++k) {
            if (k < pairs && ovector[2 * k] != PCRE2_UNSET && ovector[2 * k + 1] >= ovector[2 * k]) {
                _groups.push_back(text.substr(ovector[2 * k], ovector[2 * k + 1] - ovector[2 * k]));
                _ends.resize(_groups.size());
                _ends.back() = ovector[2 * k + 1];
            } else {
                _groups.push_back(std::string_view());
                _ends.resize(_groups.size());
                _ends.back() = 0;
            }
        }
        return true;
    }

    std::string_view group(size_t k) const { return k < _groups.size() ? _groups[k] : std::string_view(); }
    size_t end(size_t k) const { return k < _ends.size() ? _ends[k] : 0; }

private:
    pcre2_match_context *_context = nullptr;
    pcre2_match_data *_data = nullptr;
    pcre2_jit_stack *_jitStack = nullptr;
    std::vector<std::string_view> _groups;
    std::vector<size_t> _ends;
};

Matcher &matcher()
{
    thread_local Matcher m;
    return m;
}

bool textContains(std::string_view text, std::string_view needle)
{
    return text.find(needle) != std::string_view::npos;
}
bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// Whether ":<digits>: " occurs: what a file:line: message needs.
bool hasLineNumberColon(std::string_view line)
{
    size_t at = line.find(": ");
    while (at != std::string_view::npos) {
        size_t d = at;
        while (d > 0 && line[d - 1] >= '0' && line[d - 1] <= '9') {
            --d;
        }
        if (d < at && d > 1 && line[d - 1] == ':') {
            return true;
        }
        at = line.find(": ", at + 1);
    }
    return false;
}

bool isSpaceByte(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view text, bool lineEnds)
{
    auto isTrim = [lineEnds](char c) { return c == ' ' || c == '\t' || (lineEnds && isSpaceByte(c)); };
    while (!text.empty() && isTrim(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isTrim(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The leading decimal digits as a number; a value too large for 64 bits
// saturates.
int64_t readInteger(std::string_view digits)
{
    int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            break;
        }
        int d = c - '0';
        if (value > (std::numeric_limits<int64_t>::max() - d) / 10) {
            return std::numeric_limits<int64_t>::max();
        }
        value = value * 10 + d;
    }
    return value;
}

zkc::String toString(std::string_view bytes)
{
    return zkc::String(bytes.data(), bytes.size());
}

// Files TeX reports as absent on a first run that it writes itself later.
bool isOwnAuxiliaryFile(std::string_view name)
{
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        return false;
    }
    std::string_view ext = name.substr(dot + 1);
    for (const char *own : {"aux", "toc", "lof", "lot", "bbl", "ind", "out"}) {
        if (ext == own) {
            return true;
        }
    }
    return false;
}

// Where a file name that TeX writes after "(" ends: at white space, at a
// parenthesis, or at "[" or "{" (page numbers and map files follow names on
// the same line).
bool endsName(char c)
{
    return isSpaceByte(c) || c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}';
}

size_t scanToken(std::string_view text, size_t from)
{
    size_t i = from;
    while (i < text.size() && !endsName(text[i])) {
        ++i;
    }
    return i;
}

// True when the last path component of a name has an extension.
bool hasExtension(std::string_view name)
{
    size_t slash = name.rfind('/');
    std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    size_t dot = last.rfind('.');
    return dot != std::string_view::npos && dot > 0 && dot + 1 < last.size();
}

// A context line of a TeX error ("<argument> ...", "<*> ..."): it and the line
// after it echo source text.
bool isContextLine(std::string_view line)
{
    if (line.size() < 3 || line[0] != '<') {
        return false;
    }
    char c = line[1];
    if (!(c == '*' || (c >= 'a' && c <= 'z'))) {
        return false;
    }
    size_t close = line.find('>');
    return close != std::string_view::npos && close < 24;
}

} // namespace

LatexLogParser::LatexLogParser(const zkc::String &log, std::shared_ptr<LatexLogParserState> state,
                               std::map<uint64_t, uint64_t> capturePoints)
    : _log(log), _state(state ? std::move(state) : std::make_shared<LatexLogParserState>()),
      _capturePoints(std::move(capturePoints))
{
    patternTable();
}

void LatexLogParser::parse()
{
    std::string_view text;
    std::shared_ptr<zkc::UTF8StringStorage> storage;
    if (_log.length() > 0) {
        storage = _log.utf8Storage();
        text = std::string_view(storage->bytes(), storage->byteLength());
    }

    // Find the start of the line the state stopped at.
    size_t position = 0;
    for (uint64_t skipped = 0; skipped < _state->lineIndex && position < text.size(); ++skipped) {
        const void *lf = std::memchr(text.data() + position, '\n', text.size() - position);
        position = lf ? static_cast<size_t>(static_cast<const char *>(lf) - text.data()) + 1 : text.size();
    }

    bool skipNext = false;
    while (position < text.size()) {
        const void *lf = std::memchr(text.data() + position, '\n', text.size() - position);
        size_t lineEnd = lf ? static_cast<size_t>(static_cast<const char *>(lf) - text.data()) : text.size();
        std::string_view line = text.substr(position, lineEnd - position);
        bool lastLine = !lf || lineEnd + 1 >= text.size();

        uint64_t running = _state->byteOffset + line.size();
        // Points reached within this line see the state at its start.
        if (!line.empty() && !_capturePoints.empty()) {
            std::shared_ptr<LatexLogParserState> snapshot;
            while (!_capturePoints.empty() && _capturePoints.begin()->first <= running) {
                if (!snapshot) {
                    snapshot = _state->copy();
                }
                _capturedStates[_capturePoints.begin()->second] = snapshot->copy();
                _capturePoints.erase(_capturePoints.begin());
            }
        }
        if (!lastLine) {
            running += 1;
        }
        _state->byteOffset = running;
        _state->lineIndex += 1;
        if (skipNext) {
            skipNext = false;
        } else {
            skipNext = handleLine(line, static_cast<int64_t>(_state->lineIndex));
        }
        position = lf ? lineEnd + 1 : text.size();
    }
}

void LatexLogParser::addIssue(int32_t type, std::string_view message, int64_t line, int64_t logLine)
{
    _state->issues.push_back(MarqelTypesetIssue::make(type, toString(message), line, logLine, _state->currentFile()));
    if (type == kTypesetIssueWarning) {
        _state->continuedLine = logLine;
    }
}

bool LatexLogParser::continueWarning(std::string_view line, int64_t number)
{
    if (_state->issues.empty() || _state->continuedLine < 0 || _state->continuedLine + 1 != number) {
        return false;
    }
    const auto &last = _state->issues.back();
    if (last->type() != kTypesetIssueWarning) {
        return false;
    }
    const PatternTable &table = patternTable();
    Matcher &m = matcher();
    if (!m.search(table.continuation, line)) {
        return false;
    }
    std::string_view rest = trimmed(m.group(2), true);
    // Texts are joined as bytes and made a string once: appending to a
    // string of code points would widen it first.
    std::string message = last->message().stdString();
    message.push_back(' ');
    if (m.search(table.inputLine, rest)) {
        std::string_view head = m.group(1);
        int64_t inputLine = readInteger(m.group(2));
        message.append(rest.substr(0, head.size() + std::strlen(" on input line ") + m.group(2).size()));
        if (last->line() < 0) {
            last->setLine(inputLine);
        }
    } else {
        message.append(rest);
    }
    last->setMessage(toString(message));
    _state->continuedLine = number;
    return true;
}

bool LatexLogParser::handleLine(std::string_view line, int64_t number)
{
    const PatternTable &table = patternTable();
    Matcher &m = matcher();
    bool sourceText = _nextLineIsSourceText;
    _nextLineIsSourceText = false;

    if (!line.empty() && line[0] == '(' && continueWarning(line, number)) {
        return false;
    }
    // 1. Lines that open or close files or ship out pages.
    if (!line.empty() && std::strchr("()[]", line[0]) != nullptr && line[0] != '\0') {
        processParentheses(line);
        return false;
    }
    // 2. The kernel's banner ends with a date in angle brackets.
    if (textContains(line, "L3 programming layer")) {
        size_t gt = line.find('>');
        if (gt != std::string_view::npos) {
            processParentheses(line.substr(gt + 1));
            return false;
        }
    }
    // 3. Files TeX did not find.
    if (textContains(line, "ile ")) {
        if (m.search(table.patterns[kNoFile], line) && !isOwnAuxiliaryFile(m.group(1))) {
            _state->missingFiles.insert(toString(m.group(1)));
        }
        if (m.search(table.patterns[kCannotFindFile], line)) {
            _state->missingFiles.insert(toString(m.group(1)));
        }
        if (m.search(table.patterns[kFileNotFound], line)) {
            _state->missingFiles.insert(toString(m.group(1)));
        }
    }
    // 4. Fonts without metrics.
    if (textContains(line, "not loadable") && m.search(table.patterns[kFontNotLoadable], line)) {
        zkc::String name = toString(m.group(1));
        name.append(".tfm");
        _state->missingFiles.insert(name);
    }
    // 5. file:line: message (-file-line-error).
    if (textContains(line, ": ") && hasLineNumberColon(line) && m.search(table.patterns[kFileLineError], line)) {
        std::string_view file = m.group(1);
        if (startsWith(file, "? ")) {
            file.remove_prefix(2);
        }
        if (startsWith(file, "Enter file name: ")) {
            file.remove_prefix(17);
        }
        file = trimmed(file, true);
        std::string_view message = m.group(3);
        if (!message.empty()) {
            _state->issues.push_back(MarqelTypesetIssue::make(kTypesetIssueError, toString(message),
                                                              readInteger(m.group(2)), number, toString(file)));
        }
        return false;
    }
    // 6. The source line of the last error.
    if (startsWith(line, "l.") && m.search(table.patterns[kContextLine], line)) {
        std::string_view sourceText = m.group(2);
        int64_t sourceLine = readInteger(m.group(1));
        if (!sourceText.empty() && !_state->issues.empty()) {
            const auto &last = _state->issues.back();
            int64_t logLine = last->logLine();
            bool lineFits = last->line() == sourceLine || last->line() < 0;
            bool nearby = number == logLine + 1 || number == logLine + 3 || number == logLine + 6;
            if (lineFits && nearby) {
                std::string message = last->message().stdString();
                message.append(" (");
                message.append(sourceText);
                message.append(" ...)");
                last->setMessage(toString(message));
                if (last->line() < 0) {
                    last->setLine(sourceLine);
                }
            }
        }
        _nextLineIsSourceText = true;
        return false;
    }
    // 7. LaTeX's own errors.
    if (startsWith(line, "! LaTeX Error:") && m.search(table.patterns[kLatexError], line)) {
        addIssue(kTypesetIssueError, m.group(1), -1, number);
        return false;
    }
    // 8. Warnings that name their input line.
    if (textContains(line, "on input line") && textContains(line, "Warning:") &&
        m.search(table.patterns[kWarningWithLine], line)) {
        addIssue(kTypesetIssueWarning, m.group(1), readInteger(m.group(2)), number);
        return false;
    }
    // 9. A missing .tex input.
    if ((textContains(line, "No File ") || textContains(line, "No file ")) &&
        m.search(table.patterns[kNoTexFile], line)) {
        addIssue(kTypesetIssueError, m.group(0), -1, number);
        return false;
    }
    // 10. Other warnings.
    if (textContains(line, "Warning:") && m.search(table.patterns[kWarning], line)) {
        addIssue(kTypesetIssueWarning, m.group(1), -1, number);
        return false;
    }
    // 11. TeX's errors.
    if (startsWith(line, "! ") && m.search(table.patterns[kTexError], line)) {
        addIssue(kTypesetIssueError, m.group(1), -1, number);
        return false;
    }
    // 12. Bad boxes; TeX shows a horizontal box's material on the next line.
    if (startsWith(line, "Underfull ") || startsWith(line, "Overfull ")) {
        if (!m.search(table.patterns[kBadBox], line)) {
            return false;
        }
        std::string_view message = m.group(0);
        size_t matchEnd = m.end(0);
        if (!m.search(table.patterns[kAtLine], line)) {
            return false;
        }
        addIssue(kTypesetIssueBadBox, message, readInteger(m.group(1)), number);
        if (matchEnd < line.size()) {
            processParentheses(line.substr(matchEnd));
        }
        return textContains(message, "full \\hbox");
    }
    // Files open and close anywhere on a line, except in echoed source text.
    if (isContextLine(line)) {
        _nextLineIsSourceText = true;
        return false;
    }
    if (!sourceText) {
        processParentheses(line);
    }
    return false;
}

void LatexLogParser::processParentheses(std::string_view text)
{
    text = trimmed(text, false);
    auto &stack = _state->fileStack;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == ')') {
            if (!stack.empty()) {
                stack.pop_back();
            }
            ++i;
            continue;
        }
        if (c != '(') {
            ++i;
            continue;
        }
        size_t start = i + 1;
        while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) {
            ++start;
        }
        std::string_view name;
        if (start < text.size() && text[start] == '"') {
            // A quoted name may hold spaces and brackets.
            size_t close = text.find('"', start + 1);
            size_t nameEnd = close == std::string_view::npos ? text.size() : close;
            name = text.substr(start + 1, nameEnd - start - 1);
            i = close == std::string_view::npos ? text.size() : close + 1;
        } else {
            size_t end = scanToken(text, start);
            name = text.substr(start, end - start);
            // An unquoted name with spaces: take words while the name has
            // no extension yet and one turns up.
            if (!name.empty() && !hasExtension(name)) {
                size_t e = end;
                while (e < text.size() && text[e] == ' ') {
                    size_t s = e;
                    while (s < text.size() && text[s] == ' ') {
                        ++s;
                    }
                    size_t t = scanToken(text, s);
                    if (t == s) {
                        break;
                    }
                    std::string_view candidate = text.substr(start, t - start);
                    if (hasExtension(candidate)) {
                        name = candidate;
                        end = t;
                        break;
                    }
                    e = t;
                }
            }
            i = end;
        }
        stack.push_back(toString(trimmed(name, true)));
    }
}

} // namespace qd
