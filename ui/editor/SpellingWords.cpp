#include "ui/editor/SpellingWords.h"

#include <QStringList>

#include "ui/editor/platform/SpellChecker.h"

namespace qd {

bool spellingLetter(QChar c)
{
    return c.isLetter() || c.isMark();
}

// Commands whose braced argument is a key, a label, a file or a name, never
// prose.
static bool takesKeyArgument(const QString &name)
{
    // clang-format off
    static const QStringList names = {
        QStringLiteral("cite"),        QStringLiteral("citep"),     QStringLiteral("citet"),
        QStringLiteral("citeauthor"),  QStringLiteral("citeyear"),  QStringLiteral("nocite"),
        QStringLiteral("parencite"),   QStringLiteral("textcite"),  QStringLiteral("autocite"),
        QStringLiteral("footcite"),    QStringLiteral("label"),     QStringLiteral("ref"),
        QStringLiteral("eqref"),       QStringLiteral("pageref"),   QStringLiteral("autoref"),
        QStringLiteral("cref"),        QStringLiteral("Cref"),      QStringLiteral("nameref"),
        QStringLiteral("vref"),        QStringLiteral("input"),     QStringLiteral("include"),
        QStringLiteral("includegraphics"), QStringLiteral("includeonly"), QStringLiteral("usepackage"),
        QStringLiteral("RequirePackage"), QStringLiteral("documentclass"), QStringLiteral("bibliography"),
        QStringLiteral("bibliographystyle"), QStringLiteral("addbibresource"), QStringLiteral("begin"),
        QStringLiteral("end"),         QStringLiteral("url"),       QStringLiteral("href"),
        QStringLiteral("hyperref"),    QStringLiteral("newcommand"), QStringLiteral("renewcommand"),
        QStringLiteral("newenvironment"), QStringLiteral("pagestyle"), QStringLiteral("thispagestyle"),
        QStringLiteral("setlength"),   QStringLiteral("setcounter"), QStringLiteral("addtocounter"),
    };
    // clang-format on
    return names.contains(name);
}

// The first word after `from` (words from `from` on) that the checker does
// not know, skipping command names and key arguments; scanned from `start`
// so that an argument begun before `from` is known as one.
TextRange16 misspellingBetween(const QString &text, qsizetype start, qsizetype from, qsizetype to,
                               SpellChecker &checker)
{
    const qsizetype n = std::min<qsizetype>(to, text.size());
    qsizetype i = start;
    while (i < n) {
        const QChar c = text.at(i);
        if (c == u'\\') {
            qsizetype j = i + 1;
            while (j < text.size() && text.at(j).isLetter()) {
                ++j;
            }
            const QString name = text.mid(i + 1, j - i - 1);
            i = j == i + 1 ? i + 2 : j;
            if (!takesKeyArgument(name)) {
                continue;
            }
            // A star, optional arguments, then the braced argument.
            while (i < text.size() && (text.at(i) == u'*' || text.at(i) == u' ')) {
                ++i;
            }
            for (int round = 0; round < 3; ++round) {
                if (i >= text.size() || (text.at(i) != u'[' && text.at(i) != u'{')) {
                    break;
                }
                const QChar open = text.at(i);
                const QChar close = open == u'[' ? u']' : u'}';
                int depth = 0;
                for (; i < text.size(); ++i) {
                    if (text.at(i) == open) {
                        ++depth;
                    } else if (text.at(i) == close && --depth == 0) {
                        ++i;
                        break;
                    }
                }
                if (open == u'{') {
                    break;
                }
            }
            continue;
        }
        if (c == u'%') {
            // A comment is prose too, but a "%" ends nothing: go on.
            ++i;
            continue;
        }
        if (!spellingLetter(c)) {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < text.size() && (spellingLetter(text.at(j)) ||
                                   (text.at(j) == u'\'' && j + 1 < text.size() && spellingLetter(text.at(j + 1))))) {
            ++j;
        }
        if (i >= from && !checker.isCorrect(text.mid(i, j - i))) {
            return {(size_t)i, (size_t)(j - i)};
        }
        i = j;
    }
    return {(size_t)-1, 0};
}

// Where a scan may start so that it knows the arguments open at `at`: the
// start of its line.
qsizetype spellingLineStart(const QString &text, qsizetype at)
{
    while (at > 0 && text.at(at - 1) != u'\n' && text.at(at - 1) != u'\r') {
        --at;
    }
    return at;
}

} // namespace qd
