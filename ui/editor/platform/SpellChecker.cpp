#include "ui/editor/platform/SpellChecker.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>

#include <hunspell/hunspell.hxx>

#include "app/core/ApplicationSupport.h"
#include "app/core/UserFiles.h"
#include "core/base/File.h"
#include "core/platform/qt/QtBridge.h"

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
                _dictionary = base;
                return;
            }
        }
    }
}

SpellChecker::Handle *SpellChecker::handle()
{
    if (_handle || _dictionary.isEmpty()) {
        return _handle.get();
    }
    _handle = std::make_unique<Handle>((_dictionary + QStringLiteral(".aff")).toLocal8Bit(),
                                       (_dictionary + QStringLiteral(".dic")).toLocal8Bit());
    // Read within bounds, and never a device, FIFO or socket in its place
    // (said once in the log).
    const zkc::String learnt = zkc::stringFromQString(learntWordsPath());
    auto text =
        !learnt.isEmpty() && zkc::fileExistsAtPath(learnt) ? readUTF8File(learnt, "learnt-words file") : std::nullopt;
    if (text) {
        for (const QByteArray &line : QByteArray::fromStdString(*text).split('\n')) {
            if (!line.trimmed().isEmpty()) {
                _handle->speller.add(line.trimmed().toStdString());
            }
        }
    }
    return _handle.get();
}

SpellChecker::~SpellChecker() = default;

bool SpellChecker::isCorrect(const QString &word)
{
    if (word.isEmpty() || !handle()) {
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

QString SpellChecker::learntWordsPath()
{
    // Beside the application's other support files.
    const QString support = zkc::qStringFromString(applicationSupportDirectory());
    return support.isEmpty() ? QString() : support + QStringLiteral("/learnt_words.txt");
}

QStringList SpellChecker::suggestions(const QString &word)
{
    QStringList out;
    if (word.isEmpty() || !handle()) {
        return out;
    }
    for (const std::string &guess : _handle->speller.suggest(word.toStdString())) {
        out << QString::fromStdString(guess);
    }
    return out;
}

void SpellChecker::ignore(const QString &word)
{
    if (!word.isEmpty() && handle()) {
        _handle->speller.add(word.toStdString());
        _answers[word] = true;
    }
}

void SpellChecker::learn(const QString &word)
{
    ignore(word);
    const QString path = learntWordsPath();
    if (path.isEmpty() || word.isEmpty()) {
        return;
    }
    QFile file(path);
    if (file.open(QIODevice::Append)) {
        file.write(word.toUtf8() + '\n');
    }
}

} // namespace qd
