#pragma once

#include "app/document/Lexer.h"

#include <array>
#include <string>
#include <vector>

namespace qd {

// One row of the table of texts that, after a backslash, open a region.
struct CodeEntryTrigger {
    std::string trigger;
    LexerMode mode = 0;
};

// One code language: keywords, the text that ends its region, comments.
struct CodeLanguage {
    std::vector<std::string> keywords;
    std::string endMarker;
    LexerMode ownMode = 0;
    LexerMode returnMode = 0;
    std::string lineComment;
    std::string blockCommentStart;
    std::string blockCommentEnd;

    // The keywords by their first character (ASCII), in list order, so that a
    // word start tries only the entries that can match it.
    std::array<std::vector<std::string>, 128> keywordsByFirstCharacter;
};

// The vocabulary of the lexer, built once before the program's entry runs
// and only read afterwards.
struct LexerTables {
    std::vector<CodeEntryTrigger> triggers;
    // The rows of the trigger table by the first character of their text
    // (ASCII), in table order.
    std::array<std::vector<const CodeEntryTrigger *>, 128> triggersByFirstCharacter;
    // End markers of the modes that only wait for one, by mode (empty for
    // the others).
    std::array<std::string, 26> endMarkers;
    // Code languages by mode (ownMode 0 for modes that are not code modes).
    std::array<CodeLanguage, 26> languages;
    // ASCII bitmaps of the word characters and of the LaTeX control symbols.
    std::array<bool, 128> asciiWord{};
    std::array<bool, 128> controlSymbol{};

    std::vector<std::string> luaWords;
    std::vector<std::string> pythonWords;
    std::vector<std::string> haskellWords;
    std::vector<std::string> rWords;
};

const LexerTables &lexerTables();
void initLexerTables(LexerTables &tables);
// The R word list (1,338 entries).
void buildRWordList(std::vector<std::string> &words);
bool isCodeMode(LexerMode mode);

} // namespace qd
