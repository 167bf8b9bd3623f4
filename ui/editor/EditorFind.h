#pragma once

// Finding in the text of the open file: a literal text (with or without
// case, whole words only or anywhere) or a PCRE2 regular expression with the
// project-wide search's grammar ("$1" to "$9" in replacements) that reads
// whole characters: "." takes a character beyond the Basic Multilingual
// Plane as one, and ignore-case folds every cased letter. Positions are
// UTF-16 units of the editor's text.

#include <QString>

#include <memory>
#include <vector>

#include "ui/editor/HangingIndentStateCache.h"

namespace zkc {
class Regex;
}

namespace qd {

struct EditorFindOptions {
    bool caseSensitive = false;
    bool wholeWords = false;
    bool regularExpression = false;
    bool operator==(const EditorFindOptions &o) const
    {
        return caseSensitive == o.caseSensitive && wholeWords == o.wholeWords &&
               regularExpression == o.regularExpression;
    }
};

class EditorFinder {
public:
    static constexpr size_t npos = (size_t)-1;

    EditorFinder();
    ~EditorFinder();

    // False (with the engine's reason) for a regular expression that does not
    // compile; an empty pattern finds nothing.
    bool setPattern(const QString &pattern, const EditorFindOptions &options, QString *error = nullptr);
    const QString &pattern() const { return _pattern; }
    const EditorFindOptions &options() const { return _options; }
    bool isEmpty() const { return _pattern.isEmpty(); }

    // The first hit at or after `from` (forward) or ending at or before it
    // (backward), going round the end of the text when `wrap`; location npos
    // when there is none. `version` names the text: hits of a regular
    // expression are kept for a text until its version changes.
    TextRange16 find(const QString &text, quint64 version, size_t from, bool forward, bool wrap = true);
    // Every hit, in order, none overlapping.
    std::vector<TextRange16> allHits(const QString &text, quint64 version);
    // What replaces a hit: the replacement, with "$1"... taken from the hit's
    // groups for a regular expression.
    QString replacementFor(const QString &text, TextRange16 hit, const QString &replacement);
    // Every hit, in order, with what replaces it.
    std::vector<std::pair<TextRange16, QString>> replacements(const QString &text, const QString &replacement);

private:
    bool _wordAt(const QString &text, size_t location, size_t length) const;
    TextRange16 _findLiteral(const QString &text, size_t from, bool forward) const;
    const std::vector<TextRange16> &_regexHits(const QString &text, quint64 version);

    QString _pattern;
    EditorFindOptions _options;
    std::shared_ptr<zkc::Regex> _regex;
    std::vector<TextRange16> _hits;
    quint64 _hitsVersion = 0;
    bool _hitsValid = false;
};

} // namespace qd
