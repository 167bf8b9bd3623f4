#pragma once

#include "app/parser/Parser.h"
#include "core/text/CharacterSet.h"

#include <memory>

namespace qd {

// What one pass over a text finds in every character: its words and whether
// it holds kana or combining marks.
class TextScan {
public:
    // Takes one character; a line break closes the last word.
    void take(char32_t c)
    {
        if (c >= 0x300) {
            noteWide(c);
        }
        bool letter = _letters->contains(c);
        if (letter != _inWord) {
            if (_inWord) {
                ++_words;
            }
            _inWord = letter;
        }
    }
    uint64_t words() const { return _words; }
    bool sawKana() const { return _kana; }
    bool sawCombiningMarks() const { return _marks; }
    std::shared_ptr<ScopeTraits> traits() const;

private:
    void noteWide(char32_t c);

    const zkc::CharacterSet *_letters = &zkc::CharacterSet::alphanumerics();
    bool _inWord = false;
    uint64_t _words = 0;
    bool _kana = false;
    bool _marks = false;
};

// Plain text: counted and checked, with a root scope and nothing under it.
class PlainTextParser : public Parser {
public:
    void parse(const std::shared_ptr<DocumentModel> &model) override;
    std::shared_ptr<ParserScope> rootScope() override;
    bool isComplete() override { return true; }
    uint64_t wordCount() override { return _countedWords; }
    std::shared_ptr<ScopeTraits> tokenSourceTraits() override { return _textTraits; }

protected:
    // The scan over the model's whole text; Markdown reads its lines in the same pass.
    virtual void build();

    std::shared_ptr<ParserScope> _root;
    std::shared_ptr<ScopeTraits> _textTraits;
    uint64_t _countedWords = 0;
};

// Markdown: counted and checked like plain text, with an outline from the
// lines that begin (after blanks, tabs and ">") with "#".
class MarkdownParser : public PlainTextParser {
protected:
    void build() override;
};

} // namespace qd
