#include "ui/editor/platform/SpellChecker.h"

#include <QFileInfo>
#include <QLocale>
#include <QStringList>

#include <hunspell/hunspell.hxx>

namespace qd {

struct SpellChecker::Handle {
    Hunspell speller;
    Handle(const QByteArray &aff, const QByteArray &dic) : speller(aff.constData(), dic.constData()) {}
};

SpellChecker::SpellChecker()
{
    const QStringList folders = {QStringLiteral("/usr/share/hunspell"), QStringLiteral("/usr/share/myspell/dicts")};
    const QStringList names = {QLocale::system().name(), QStringLiteral("en_US")};
    for (const QString &name : names) {
        for (const QString &folder : folders) {
            const QString base = folder + QLatin1Char('/') + name;
            if (QFileInfo::exists(base + QStringLiteral(".aff")) && QFileInfo::exists(base + QStringLiteral(".dic"))) {
                _handle = std::make_unique<Handle>((base + QStringLiteral(".aff")).toLocal8Bit(),
                                                   (base + QStringLiteral(".dic")).toLocal8Bit());
                _dictionary = base;
                return;
            }
        }
    }
}

SpellChecker::~SpellChecker() = default;

bool SpellChecker::isCorrect(const QString &word)
{
    if (!_handle || word.isEmpty()) {
        return true;
    }
    auto found = _answers.find(word);
    if (found != _answers.end()) {
        return found->second;
    }
    const bool correct = _handle->speller.spell(word.toStdString());
    _answers.emplace(word, correct);
    return correct;
}

} // namespace qd
