#include "app/editor/EditorManipulations.h"

#include "app/core/Settings.h"
#include "app/editor/AutocompleteItem.h"
#include "app/editor/AutocompleteManipulation.h"
#include "core/base/Log.h"
#include "core/text/CharacterSet.h"
#include "core/text/Regex.h"
#include "core/text/Words.h"

#include <algorithm>

namespace qd {

namespace {

const zkc::Range keysNoRange(-1, 0);

bool keysIsNone(zkc::Range range)
{
    return range.location == -1 && range.length == 0;
}

// The text as code points, read directly; keeps its storage alive.
class KeysCodepointText {
public:
    explicit KeysCodepointText(const zkc::String &text) : _storage(text.utf32Storage())
    {
        _raw = _storage->codepoints();
        _length = (int64_t)_storage->length();
    }
    int64_t length() const { return _length; }
    char32_t operator[](int64_t i) const { return _raw[i]; }
    const char32_t *raw() const { return _raw; }

private:
    std::shared_ptr<zkc::UTF32StringStorage> _storage;
    const char32_t *_raw = nullptr;
    int64_t _length = 0;
};

// A selection that lies inside the text.
bool keysSelectionInside(zkc::Range selection, int64_t length)
{
    return selection.location >= 0 && selection.location <= length &&
           selection.length <= (uint64_t)(length - selection.location);
}

int64_t keysLineStartBefore(const KeysCodepointText &text, int64_t location)
{
    int64_t s = location;
    while (s > 0 && !isEditorNewline(text[s - 1])) {
        --s;
    }
    return s;
}

zkc::String keysRepeated(char32_t character, int64_t count)
{
    std::u32string units((size_t)std::max<int64_t>(count, 0), character);
    return zkc::String::fromCodepoints(units);
}

bool keysIsPatternSpace(char32_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == 0x0B || c == 0x0C || c == '\r';
}

} // namespace

IndentationUnit indentationUnit(bool preferred)
{
    const int64_t w = Settings::shared().editorIndentSize();
    if (w > 0) {
        return preferred ? IndentationUnit{' ', w} : IndentationUnit{'\t', 1};
    }
    return preferred ? IndentationUnit{'\t', 1} : IndentationUnit{' ', Settings::tabWidth()};
}

void blockInsert(IEditorManipulator &manipulator, char32_t character, int64_t count)
{
    if (auto pending = manipulator.manipulationRange()) {
        *pending = keysNoRange;
    }
    const zkc::Range selection = manipulator.selectedRange();
    if (keysIsNone(selection)) {
        return;
    }
    const KeysCodepointText text(manipulator.modelText());
    if (!keysSelectionInside(selection, text.length())) {
        return;
    }
    int64_t loc = selection.location;
    int64_t len = (int64_t)selection.length;
    while (loc > 0 && !isEditorNewline(text[loc - 1])) {
        --loc;
        ++len;
    }
    std::vector<int64_t> starts{loc};
    for (int64_t i = loc; i + 1 < loc + len; ++i) {
        const char32_t c = text[i];
        if (c == '\n' || (c == '\r' && text[i + 1] != '\n')) {
            starts.push_back(i + 1);
        }
    }
    const zkc::String unit = keysRepeated(character, count);
    for (size_t k = starts.size(); k-- > 0;) {
        manipulator.replaceRange(unit, zkc::Range(starts[k], 0));
    }
    manipulator.setSelectedRange(zkc::Range(loc, (uint64_t)(len + (int64_t)starts.size() * count)));
}

void blockRemove(IEditorManipulator &manipulator, const std::vector<IndentationUnit> &candidates)
{
    if (auto pending = manipulator.manipulationRange()) {
        *pending = keysNoRange;
    }
    const zkc::Range selection = manipulator.selectedRange();
    if (keysIsNone(selection)) {
        return;
    }
    const KeysCodepointText text(manipulator.modelText());
    const int64_t n = text.length();
    if (!keysSelectionInside(selection, n)) {
        zkc::error("[QDEditorController blockRemove:number: crazy range bug caught");
        return;
    }
    int64_t loc = selection.location;
    int64_t len = (int64_t)selection.length;
    while (loc > 0 && !isEditorNewline(text[loc - 1])) {
        --loc;
        ++len;
    }
    auto candidateFor = [&](char32_t c) -> int64_t {
        for (size_t k = 0; k < candidates.size(); ++k) {
            if (candidates[k].character == c) {
                return (int64_t)k;
            }
        }
        return -1;
    };
    std::vector<std::pair<int64_t, int64_t>> points;
    if (len == 0) {
        if (loc < n && !candidates.empty()) {
            const int64_t k = candidateFor(text[loc]);
            if (k >= 0) {
                points.emplace_back(loc, k);
            }
        }
    } else {
        bool atLineStart = true;
        for (int64_t i = loc; i < loc + len; ++i) {
            const char32_t c = text[i];
            if (c == '\n' || c == '\r') {
                atLineStart = true;
                continue;
            }
            const int64_t k = candidateFor(c);
            if (k >= 0) {
                if (atLineStart) {
                    points.emplace_back(i, k);
                    atLineStart = false;
                }
            } else if (c != ' ' && c != '\t') {
                atLineStart = false;
            }
        }
    }
    if (points.empty()) {
        return;
    }
    // From the last point to the first: the earlier positions stay where
    // they were, so the characters are read from the text as it was.
    for (size_t p = points.size(); p-- > 0;) {
        const auto [position, k] = points[p];
        const IndentationUnit &unit = candidates[(size_t)k];
        int64_t run = 0;
        while (run < unit.count && position + run < n && text[position + run] == unit.character) {
            ++run;
        }
        for (int64_t r = 0; r < run; ++r) {
            manipulator.replaceRange(zkc::String(), zkc::Range(position, 1));
            if (len > 0) {
                --len;
            }
        }
    }
    manipulator.setSelectedRange(zkc::Range(loc, (uint64_t)len));
}

// ----- backspace ranges

namespace {

// The steps every backspace key shares; sets done when they decide.
zkc::Range keysCommonDeletionRange(IEditorManipulator &manipulator, bool force, bool &done)
{
    done = true;
    const zkc::Range selection = manipulator.selectedRange();
    if (keysIsNone(selection) || !keysSelectionInside(selection, manipulator.textLength())) {
        return keysNoRange;
    }
    const zkc::Range *pending = manipulator.manipulationRange();
    if (pending && !keysIsNone(*pending) && (int64_t)pending->max() == selection.location) {
        return *pending;
    }
    if (selection.length != 0 && !force) {
        return selection;
    }
    if (selection.location == 0 || selection.location > manipulator.textLength()) {
        return keysNoRange;
    }
    done = false;
    return keysNoRange;
}

} // namespace

zkc::Range backspaceDeletionRange(IEditorManipulator &manipulator, bool forceCharacterDeletion)
{
    bool done = false;
    const zkc::Range common = keysCommonDeletionRange(manipulator, forceCharacterDeletion, done);
    if (done) {
        return common;
    }
    const int64_t loc = manipulator.selectedRange().location;
    const int64_t w = Settings::shared().editorIndentSize();
    if (w <= 0) {
        return zkc::Range(loc - 1, 1);
    }
    const KeysCodepointText text(manipulator.modelText());
    if (loc > text.length()) {
        return keysNoRange;
    }
    int64_t lineStart = -1;
    for (int64_t i = loc - 1; i >= 0; --i) {
        const char32_t c = text[i];
        if (isEditorNewline(c)) {
            lineStart = i + 1;
            break;
        }
        if (c != ' ') {
            return zkc::Range(loc - 1, 1);
        }
        if (i == 0) {
            lineStart = 0;
        }
    }
    const int64_t spaces = loc - lineStart;
    if (spaces == 0) {
        return zkc::Range(loc - 1, 1);
    }
    const int64_t r = spaces % w;
    const int64_t d = r != 0 ? r : w;
    return zkc::Range(loc - d, (uint64_t)d);
}

zkc::Range wordBackspaceDeletionRange(IEditorManipulator &manipulator, bool forceCharacterDeletion)
{
    bool done = false;
    const zkc::Range common = keysCommonDeletionRange(manipulator, forceCharacterDeletion, done);
    if (done) {
        return common;
    }
    const zkc::Range selection = manipulator.selectedRange();
    if (keysIsNone(selection)) {
        return keysNoRange;
    }
    const int64_t loc = selection.location;
    const int64_t start = zkc::previousWordStart(manipulator.modelText(), loc);
    if (start >= 0) {
        return zkc::Range(start, (uint64_t)(loc - start));
    }
    return zkc::Range(0, (uint64_t)loc);
}

zkc::Range lineBackspaceDeletionRange(IEditorManipulator &manipulator, bool forceCharacterDeletion)
{
    bool done = false;
    const zkc::Range common = keysCommonDeletionRange(manipulator, forceCharacterDeletion, done);
    if (done) {
        return common;
    }
    const int64_t loc = manipulator.selectedRange().location;
    const KeysCodepointText text(manipulator.modelText());
    if (loc > text.length()) {
        return keysNoRange;
    }
    const int64_t lineStart = keysLineStartBefore(text, loc);
    if (lineStart == loc) {
        return keysNoRange;
    }
    return zkc::Range(lineStart, (uint64_t)(loc - lineStart));
}

void deleteRangeWithManipulator(zkc::Range range, IEditorManipulator &manipulator)
{
    if (auto pending = manipulator.manipulationRange()) {
        *pending = keysNoRange;
    }
    if (keysIsNone(range)) {
        return;
    }
    manipulator.replaceRange(zkc::String(), range);
    manipulator.setSelectedRange(zkc::Range(range.location, 0));
}

// ----- environments

EnvironmentMarker firstEnvironmentMarker(const zkc::String &text, int64_t from, const zkc::String &name)
{
    // The regular expressions decide; the scan only finds the places where
    // one can match (a backslash and a keyword) and the exact extent of such
    // a match, so that a long document is searched once, without converting
    // it whole.
    const zkc::String quoted = regexQuoted(name);
    std::shared_ptr<zkc::Regex> regexes[2];
    for (int kind = 0; kind < 2; ++kind) {
        const zkc::String pattern =
            zkc::String(kind == 0 ? "^\\\\begin[\\s]*\\{" : "^\\\\end[\\s]*\\{") + quoted + zkc::String("\\}");
        std::shared_ptr<zkc::BaseError<>> failure;
        regexes[kind] = zkc::Regex::compile(pattern, failure);
        if (!regexes[kind]) {
            zkc::error("Failed to compile regex: '", pattern, "'");
            return {};
        }
    }
    static const std::u32string keywords[2] = {U"begin", U"end"};
    const KeysCodepointText all(text);
    const std::u32string namePoints = name.codepoints();
    const int64_t n = all.length();
    const char32_t *raw = all.raw();
    const int64_t m = (int64_t)namePoints.size();
    for (int64_t i = std::max<int64_t>(from, 0); i < n; ++i) {
        if (raw[i] != '\\') {
            continue;
        }
        for (int kind = 0; kind < 2; ++kind) {
            const std::u32string &keyword = keywords[kind];
            const int64_t k = (int64_t)keyword.size();
            if (i + 1 + k > n || !std::equal(keyword.begin(), keyword.end(), raw + i + 1)) {
                continue;
            }
            int64_t j = i + 1 + k;
            while (j < n && keysIsPatternSpace(raw[j])) {
                ++j;
            }
            if (j + m + 2 > n || raw[j] != '{' || raw[j + m + 1] != '}' ||
                !std::equal(namePoints.begin(), namePoints.end(), raw + j + 1)) {
                continue;
            }
            const zkc::String window = text.substring((uint64_t)i, (uint64_t)(j + m + 2 - i));
            if (!zkc::searchRegex(window, *regexes[kind], zkc::Range(0, window.length())).empty()) {
                return {i, kind == 0};
            }
        }
    }
    return {};
}

// ----- the behaviours

namespace {

// What Return does: the replacement of the selection, the caret after it and
// the automatic "\item " (or none).
struct NewlineEdit {
    bool valid = false;
    zkc::Range selection = keysNoRange;
    zkc::String insertion;
    int64_t caret = 0;
    zkc::Range item = keysNoRange;
};

// Reads the text and lets go of it before the edit, so that the model
// changes its text in place.
NewlineEdit planNewline(IEditorManipulator &m)
{
    NewlineEdit edit;
    const zkc::String all = m.modelText();
    const KeysCodepointText text(all);
    const zkc::Range selection = m.selectedRange();
    if (keysIsNone(selection) || !keysSelectionInside(selection, text.length())) {
        return edit;
    }
    edit.valid = true;
    edit.selection = selection;
    const int64_t loc = selection.location;
    const int64_t s = keysLineStartBefore(text, loc);
    const zkc::String prefix = all.substring((uint64_t)s, (uint64_t)(loc - s));
    const zkc::String trimmed = prefix.stringByTrimmingCharactersInSet(zkc::CharacterSet::whitespaceAndNewlines());
    Settings &settings = Settings::shared();

    if (m.usesLatexBehaviours() && settings.autoMatchBeginWithEnd()) {
        // Never destroyed, as every process-wide pattern (threads may
        // still match at exit).
        static const std::shared_ptr<zkc::Regex> &begin = *new std::shared_ptr<zkc::Regex>([] {
            std::shared_ptr<zkc::BaseError<>> failure;
            return zkc::Regex::compile(zkc::String("(\\s*)\\\\begin(\\s*)\\{([^\\}]+)\\}(.*)"), failure);
        }());
        std::vector<zkc::Range> match;
        if (begin) {
            match = zkc::searchRegex(prefix, *begin, zkc::Range(0, prefix.length()));
        }
        if (match.size() == 5) {
            const zkc::String g1 = prefix.substringWithRange(match[1]);
            const zkc::String g2 = prefix.substringWithRange(match[2]);
            const zkc::String name = prefix.substringWithRange(match[3]);
            const zkc::String rest = prefix.substringWithRange(match[4]);
            // Unclosed when no \end of the name follows, or when another
            // \begin of it comes first (the next \end then closes that one).
            const EnvironmentMarker next = firstEnvironmentMarker(all, loc, name);
            const bool unclosed = next.location < 0 || next.isBegin;
            const bool endOnLine = rest.lowercaseString().indexOfString(zkc::String("\\end")) < rest.length();
            if (unclosed && !endOnLine) {
                const zkc::String unit = settings.autoIndentUnit();
                zkc::String insertion("\n");
                insertion.append(g1);
                insertion.append(unit);
                insertion.append(zkc::String("\n"));
                insertion.append(g1);
                insertion.append(zkc::String("\\end"));
                insertion.append(g2);
                insertion.append(zkc::String("{"));
                insertion.append(name);
                insertion.append(zkc::String("}\n"));
                edit.insertion = insertion;
                edit.caret = loc + 1 + (int64_t)g1.length() + (int64_t)unit.length();
                return edit;
            }
        }
    }

    zkc::String insertion("\n");
    if (settings.autoIndent()) {
        int64_t i = 0;
        const int64_t pn = (int64_t)prefix.length();
        while (i < pn &&
               (prefix.codepointAtIndex((uint64_t)i) == ' ' || prefix.codepointAtIndex((uint64_t)i) == '\t')) {
            ++i;
        }
        insertion.append(prefix.substring(0, (uint64_t)i));
    }
    if (settings.autoMatchBeginWithEnd() && trimmed.hasPrefix(zkc::String("\\item "))) {
        insertion.append(zkc::String("\\item "));
        edit.item = zkc::Range(loc + (int64_t)insertion.length() - 6, 6);
    }
    edit.insertion = insertion;
    edit.caret = loc + (int64_t)insertion.length();
    return edit;
}

} // namespace

bool NewlineManipulation::handleControlKey(int64_t key)
{
    if (key != EditorControlKey::Return) {
        return false;
    }
    auto m = manipulator();
    if (!m) {
        return false;
    }
    if (auto pending = m->manipulationRange()) {
        *pending = keysNoRange;
    }
    const NewlineEdit edit = planNewline(*m);
    if (!edit.valid) {
        return true;
    }
    m->replaceRange(edit.insertion, edit.selection);
    m->setSelectedRange(zkc::Range(edit.caret, 0));
    // Last, after the edit and the selection change that reset it.
    if (!keysIsNone(edit.item)) {
        if (auto pending = m->manipulationRange()) {
            *pending = edit.item;
        }
    }
    return true;
}

bool IndentTransformation::handleControlKey(int64_t key)
{
    if (key != EditorControlKey::BlockIndent && key != EditorControlKey::BlockUnindent) {
        return false;
    }
    auto m = manipulator();
    if (!m) {
        return false;
    }
    if (key == EditorControlKey::BlockIndent) {
        const IndentationUnit unit = indentationUnit(true);
        blockInsert(*m, unit.character, unit.count);
    } else {
        blockRemove(*m, {indentationUnit(true), indentationUnit(false)});
    }
    return true;
}

bool CommentTransformation::handleControlKey(int64_t key)
{
    if (key != EditorControlKey::BlockComment && key != EditorControlKey::BlockUncomment) {
        return false;
    }
    auto m = manipulator();
    if (!m) {
        return false;
    }
    if (key == EditorControlKey::BlockComment) {
        blockInsert(*m, '%', 1);
    } else {
        blockRemove(*m, {IndentationUnit{'%', 1}});
    }
    return true;
}

bool ToggleCommentTransformation::handleControlKey(int64_t key)
{
    if (key != EditorControlKey::ToggleBlockComment) {
        return false;
    }
    auto m = manipulator();
    if (!m) {
        return false;
    }
    if (auto pending = m->manipulationRange()) {
        *pending = keysNoRange;
    }
    const zkc::Range selection = m->selectedRange();
    const KeysCodepointText text(m->modelText());
    const int64_t n = text.length();
    if (keysIsNone(selection) || !keysSelectionInside(selection, n)) {
        return true;
    }
    // The whole line (break included) that holds position c.
    auto lineAt = [&](int64_t c) {
        int64_t s = c;
        if (s > 0 && s < n && text[s - 1] == '\r' && text[s] == '\n') {
            --s;
        }
        s = keysLineStartBefore(text, s);
        int64_t e = s;
        while (e < n && !isEditorNewline(text[e])) {
            ++e;
        }
        if (e < n) {
            e += (text[e] == '\r' && e + 1 < n && text[e + 1] == '\n') ? 2 : 1;
        }
        return zkc::Range(s, (uint64_t)(e - s));
    };
    std::vector<zkc::Range> lines;
    const int64_t end = selection.location + (int64_t)selection.length;
    int64_t c = selection.location;
    do {
        const zkc::Range line = lineAt(c);
        lines.push_back(line);
        if ((int64_t)line.max() <= c) {
            break;
        }
        c = (int64_t)line.max();
    } while (c < end);
    bool allCommented = true;
    for (const zkc::Range &line : lines) {
        if (line.length == 0 || text[line.location] != '%') {
            allCommented = false;
            break;
        }
    }
    int64_t total = 0;
    for (size_t k = lines.size(); k-- > 0;) {
        total += (int64_t)lines[k].length;
        if (allCommented) {
            m->replaceRange(zkc::String(), zkc::Range(lines[k].location, 1));
            total -= 1;
        } else {
            m->replaceRange(zkc::String("%"), zkc::Range(lines[k].location, 0));
            total += 1;
        }
    }
    m->setSelectedRange(zkc::Range(lines.front().location, (uint64_t)total));
    return true;
}

bool TabManipulation::handleControlKey(int64_t key)
{
    if (key != EditorControlKey::Tab) {
        return false;
    }
    auto m = manipulator();
    if (!m) {
        return false;
    }
    const zkc::Range selection = m->selectedRange();
    if (keysIsNone(selection) || !keysSelectionInside(selection, m->textLength())) {
        return true;
    }
    const int64_t w = Settings::shared().editorIndentSize();
    if (w <= 0) {
        m->replaceRange(zkc::String("\t"), selection);
        return true;
    }
    int64_t column = -1;
    {
        const KeysCodepointText text(m->modelText());
        if (keysIsNone(selection) || !keysSelectionInside(selection, text.length())) {
            return true;
        }
        column = selection.location - keysLineStartBefore(text, selection.location);
    }
    m->replaceRange(keysRepeated(' ', w - (column % w)), selection);
    return true;
}

bool BackspaceManipulation::handleControlKey(int64_t key)
{
    if (key != EditorControlKey::Backspace && key != EditorControlKey::WordBackspace &&
        key != EditorControlKey::LineBackspace) {
        return false;
    }
    auto m = manipulator();
    if (!m) {
        return false;
    }
    zkc::Range range = keysNoRange;
    if (key == EditorControlKey::Backspace) {
        range = backspaceDeletionRange(*m, false);
    } else if (key == EditorControlKey::WordBackspace) {
        range = wordBackspaceDeletionRange(*m, false);
    } else {
        range = lineBackspaceDeletionRange(*m, false);
    }
    deleteRangeWithManipulator(range, *m);
    return true;
}

std::vector<std::shared_ptr<IEditorManipulation>>
makeEditorManipulations(const std::shared_ptr<AutocompleteManager> &manager)
{
    return {
        std::make_shared<AutocompleteManipulation>(manager),
        std::make_shared<NewlineManipulation>(),
        std::make_shared<IndentTransformation>(),
        std::make_shared<CommentTransformation>(),
        std::make_shared<ToggleCommentTransformation>(),
        std::make_shared<TabManipulation>(),
        std::make_shared<BackspaceManipulation>(),
    };
}

} // namespace qd
