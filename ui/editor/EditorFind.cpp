#include "ui/editor/EditorFind.h"

#include <algorithm>

#include "app/search/SearchScanner.h"
#include "core/platform/qt/QtBridge.h"
#include "core/text/Regex.h"

namespace qd {

namespace {

bool editorFindIsWordCharacter(char32_t c)
{
    return QChar::isLetterOrNumber(c) || c == U'_' || QChar::isMark(c);
}

// The character that ends just before `at`, or starts at `at`: a surrogate
// pair is read as the one character it encodes.
char32_t editorFindCharacterBefore(const QString &text, qsizetype at)
{
    const QChar last = text.at(at - 1);
    if (last.isLowSurrogate() && at >= 2 && text.at(at - 2).isHighSurrogate()) {
        return QChar::surrogateToUcs4(text.at(at - 2), last);
    }
    return last.unicode();
}

char32_t editorFindCharacterAt(const QString &text, qsizetype at)
{
    const QChar first = text.at(at);
    if (first.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate()) {
        return QChar::surrogateToUcs4(first, text.at(at + 1));
    }
    return first.unicode();
}

// Walks a text from its start, turning code-point positions (given in
// increasing order) into UTF-16 positions.
class EditorFindCodepointWalker {
public:
    explicit EditorFindCodepointWalker(const QString &text) : _text(text) {}
    size_t utf16At(unsigned long long codepoint)
    {
        const qsizetype n = _text.size();
        while (_codepoints < codepoint && _unit < n) {
            const bool pair =
                _text.at(_unit).isHighSurrogate() && _unit + 1 < n && _text.at(_unit + 1).isLowSurrogate();
            _unit += pair ? 2 : 1;
            ++_codepoints;
        }
        return (size_t)_unit;
    }

private:
    const QString &_text;
    qsizetype _unit = 0;
    unsigned long long _codepoints = 0;
};

} // namespace

EditorFinder::EditorFinder() = default;
EditorFinder::~EditorFinder() = default;

bool EditorFinder::setPattern(const QString &pattern, const EditorFindOptions &options, QString *error)
{
    if (pattern == _pattern && options == _options && (_regex || !options.regularExpression || pattern.isEmpty())) {
        return true;
    }
    _pattern = pattern;
    _options = options;
    _regex.reset();
    _hitsValid = false;
    _hits.clear();
    if (!options.regularExpression || pattern.isEmpty()) {
        return true;
    }
    QString source = pattern;
    if (options.wholeWords) {
        source = QStringLiteral("\\b(?:%1)\\b").arg(pattern);
    }
    std::shared_ptr<zkc::BaseError<>> failure;
    // Whole characters: "." and a class take a character beyond the Basic
    // Multilingual Plane (two units of the editor's text) as one, and case
    // folds every script's letters.
    _regex = zkc::Regex::compile(zkc::stringFromQString(source), failure, !options.caseSensitive,
                                 zkc::RegexUnits::Characters);
    if (!_regex) {
        if (error) {
            *error = QStringLiteral("Invalid regular expression");
            if (failure && !failure->message.isEmpty()) {
                *error += QStringLiteral(": ") + zkc::qStringFromString(failure->message);
            }
        }
        return false;
    }
    return true;
}

bool EditorFinder::_wordAt(const QString &text, size_t location, size_t length) const
{
    if (!_options.wholeWords) {
        return true;
    }
    const bool before = location > 0 && editorFindIsWordCharacter(editorFindCharacterBefore(text, (qsizetype)location));
    const bool after = location + length < (size_t)text.size() &&
                       editorFindIsWordCharacter(editorFindCharacterAt(text, (qsizetype)(location + length)));
    return !before && !after;
}

TextRange16 EditorFinder::_findLiteral(const QString &text, size_t from, bool forward) const
{
    const Qt::CaseSensitivity cs = _options.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const size_t n = (size_t)text.size();
    const size_t length = (size_t)_pattern.size();
    if (forward) {
        for (qsizetype at = text.indexOf(_pattern, (qsizetype)std::min(from, n), cs); at >= 0;
             at = text.indexOf(_pattern, at + 1, cs)) {
            if (_wordAt(text, (size_t)at, length)) {
                return {(size_t)at, length};
            }
        }
        return {npos, 0};
    }
    // A hit that ends at or before `from`.
    if (from < length) {
        return {npos, 0};
    }
    for (qsizetype at = text.lastIndexOf(_pattern, (qsizetype)(std::min(from, n) - length), cs); at >= 0;
         at = at > 0 ? text.lastIndexOf(_pattern, at - 1, cs) : -1) {
        if (_wordAt(text, (size_t)at, length)) {
            return {(size_t)at, length};
        }
    }
    return {npos, 0};
}

const std::vector<TextRange16> &EditorFinder::_regexHits(const QString &text, quint64 version)
{
    if (_hitsValid && _hitsVersion == version) {
        return _hits;
    }
    _hits.clear();
    _hitsValid = true;
    _hitsVersion = version;
    if (!_regex || text.isEmpty()) {
        return _hits;
    }
    DocumentScanner scanner(zkc::stringFromQString(text));
    EditorFindCodepointWalker walker(text);
    std::vector<zkc::String> groups;
    while (!scanner.isDone()) {
        SearchHit hit;
        const bool found = scanner.findRegex(*_regex, hit, groups);
        if (!found) {
            break;
        }
        scanner.advance(&hit);
        if (hit.length == 0) {
            continue; // an empty match marks no text
        }
        const size_t start = walker.utf16At((unsigned long long)hit.location);
        const size_t end = walker.utf16At((unsigned long long)hit.location + hit.length);
        _hits.push_back({start, end - start});
    }
    return _hits;
}

TextRange16 EditorFinder::find(const QString &text, quint64 version, size_t from, bool forward, bool wrap)
{
    if (_pattern.isEmpty() || (_options.regularExpression && !_regex)) {
        return {npos, 0};
    }
    if (!_options.regularExpression) {
        TextRange16 hit = _findLiteral(text, from, forward);
        if (hit.location == npos && wrap) {
            hit = _findLiteral(text, forward ? 0 : (size_t)text.size(), forward);
        }
        return hit;
    }
    const auto &hits = _regexHits(text, version);
    if (hits.empty()) {
        return {npos, 0};
    }
    if (forward) {
        auto it = std::lower_bound(hits.begin(), hits.end(), from,
                                   [](const TextRange16 &hit, size_t at) { return hit.location < at; });
        if (it != hits.end()) {
            return *it;
        }
        return wrap ? hits.front() : TextRange16{npos, 0};
    }
    // The last hit that ends at or before `from`.
    auto it = std::upper_bound(hits.begin(), hits.end(), from,
                               [](size_t at, const TextRange16 &hit) { return at < hit.end(); });
    if (it != hits.begin()) {
        return *(it - 1);
    }
    return wrap ? hits.back() : TextRange16{npos, 0};
}

std::vector<TextRange16> EditorFinder::allHits(const QString &text, quint64 version)
{
    if (_options.regularExpression) {
        return _regexHits(text, version);
    }
    std::vector<TextRange16> hits;
    if (_pattern.isEmpty()) {
        return hits;
    }
    for (TextRange16 hit = _findLiteral(text, 0, true); hit.location != npos;
         hit = _findLiteral(text, hit.end(), true)) {
        hits.push_back(hit);
    }
    return hits;
}

QString EditorFinder::replacementFor(const QString &text, TextRange16 hit, const QString &replacement)
{
    if (!_options.regularExpression || !_regex || hit.end() > (size_t)text.size()) {
        return replacement;
    }
    // The hit's groups: the pattern matched again over the hit alone.
    DocumentScanner scanner(zkc::stringFromQString(text.mid((qsizetype)hit.location, (qsizetype)hit.length)));
    SearchHit again;
    std::vector<zkc::String> groups;
    if (!scanner.findRegex(*_regex, again, groups)) {
        return replacement;
    }
    return zkc::qStringFromString(substituteGroupReferences(zkc::stringFromQString(replacement), groups));
}

std::vector<std::pair<TextRange16, QString>> EditorFinder::replacements(const QString &text, const QString &replacement)
{
    std::vector<std::pair<TextRange16, QString>> edits;
    if (_pattern.isEmpty() || (_options.regularExpression && !_regex)) {
        return edits;
    }
    if (!_options.regularExpression) {
        for (TextRange16 hit = _findLiteral(text, 0, true); hit.location != npos;
             hit = _findLiteral(text, hit.end(), true)) {
            edits.emplace_back(hit, replacement);
        }
        return edits;
    }
    // One pass over the text, with each match's groups.
    DocumentScanner scanner(zkc::stringFromQString(text));
    EditorFindCodepointWalker walker(text);
    std::vector<zkc::String> groups;
    const zkc::String with = zkc::stringFromQString(replacement);
    while (!scanner.isDone()) {
        SearchHit hit;
        if (!scanner.findRegex(*_regex, hit, groups)) {
            break;
        }
        scanner.advance(&hit);
        if (hit.length == 0) {
            continue;
        }
        const size_t start = walker.utf16At((unsigned long long)hit.location);
        const size_t end = walker.utf16At((unsigned long long)hit.location + hit.length);
        edits.emplace_back(TextRange16{start, end - start},
                           zkc::qStringFromString(substituteGroupReferences(with, groups)));
    }
    return edits;
}

} // namespace qd
