#pragma once

#include <memory>
#include <unordered_map>

#include <QString>

namespace qd {

// Continuous spelling over Hunspell with the desktop's dictionary of the
// locale (en_US when there is none for it). Answers are remembered per word.
class SpellChecker {
public:
    SpellChecker();
    ~SpellChecker();
    bool isAvailable() const { return _handle != nullptr; }
    QString dictionaryPath() const { return _dictionary; }
    bool isCorrect(const QString &word);

private:
    struct Handle;
    std::unique_ptr<Handle> _handle;
    QString _dictionary;
    std::unordered_map<QString, bool> _answers;
};

} // namespace qd
