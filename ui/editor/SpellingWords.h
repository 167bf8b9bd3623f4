#pragma once

// The one rule for which words of a LaTeX source are spelt: command names
// and the arguments of commands that take keys, labels, files or addresses
// (\ref, \label, \cite, \url ...) are not words; a word is letters and marks,
// an apostrophe only between two letters (so quote marks around a word are
// not part of it). Checking while typing and Check Document Now both use it.

#include <QChar>
#include <QString>

#include "ui/editor/HangingIndentStateCache.h"

namespace qd {

class SpellChecker;

bool spellingLetter(QChar c);
// The first word from `from` on (before `to`) that the checker does not
// know; a scan from `start` so that an argument begun before `from` is
// known as one. Location -1 when there is none.
TextRange16 misspellingBetween(const QString &text, qsizetype start, qsizetype from, qsizetype to,
                               SpellChecker &checker);
// Where a scan may start so that it knows the arguments open at `at`: the
// start of its line.
qsizetype spellingLineStart(const QString &text, qsizetype at);

} // namespace qd
