#pragma once

#include <memory>
#include <unordered_map>

#include <QString>
#include <QStringList>

namespace qd {

// Continuous spelling over Hunspell with the desktop's dictionary of the
// locale (en_US when there is none for it). Answers are remembered per word.
// The dictionary is found when the checker is made and read when a word is
// first asked about: a menu that asks whether spelling can be checked, as a
// window opens, reads no dictionary.
class SpellChecker {
public:
    SpellChecker();
    ~SpellChecker();
    bool isAvailable() const { return !_dictionary.isEmpty(); }
    QString dictionaryPath() const { return _dictionary; }
    bool isCorrect(const QString &word);
    // Hunspell's guesses for a word.
    QStringList suggestions(const QString &word);
    // A word taken as correct from now on: ignored for this run, or learnt
    // (kept in the words file, read again at every start).
    void ignore(const QString &word);
    void learn(const QString &word);
    static QString learntWordsPath();

private:
    struct Handle;
    // The speller over the dictionary, read on first use; null without one.
    Handle *handle();
    std::unique_ptr<Handle> _handle;
    QString _dictionary;
    std::unordered_map<QString, bool> _answers;
};

} // namespace qd
