// The tokeniser and the token buffer: kinds, positions and lengths in code
// points, woven chunks, traits of the raw text, marks and word counts.
#include "app/parser/ParseResults.h"
#include "app/parser/ParserToken.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qd::ParserToken;

// "kind@start+length" for every token of the text.
std::string tokens(const std::string &text, bool woven = false, uint32_t base = 0)
{
    zkc::String string(text);
    qd::ParserStringTokeniser tokeniser;
    tokeniser.initWithText(string, 0, (uint32_t)string.length(), base, woven);
    std::string out;
    ParserToken token;
    while (tokeniser.nextToken(token)) {
        if (!out.empty()) {
            out += " ";
        }
        out += std::to_string(token.kind) + "@" + std::to_string(token.start) + "+" + std::to_string(token.length);
    }
    return out;
}

TEST(ParserTokens, KindsPositionsAndLengths)
{
    struct Case {
        const char *text;
        const char *expected;
    } cases[] = {
        {"\\section{A}", "1@0+8 2@8+1 6@9+1 3@10+1"},
        {"\\\\", "1@0+2"},
        {"\\%x", "1@0+2 6@2+1"},
        {"\\ab1", "1@0+3 6@3+1"},
        {"\\@x", "1@0+1 6@1+1 6@2+1"},
        {"\\section*", "1@0+8 6@8+1"},
        {"\\ x", "1@0+1 0@1+1 6@2+1"},
        {"\\", "1@0+1"},
        {"%abcd\nx", "8@0+6 6@6+1"},
        {"% last line", "8@0+11"},
        {"%ab\r\nx", "8@0+4 0@4+1 6@5+1"},
        {"a  b", "6@0+1 0@1+2 6@3+1"},
        {"ab12", "6@0+2 6@2+2"},
        {"\xc3\xa9" "1a", "6@0+1 6@1+1 6@2+1"},
        {"\xd9\xa3", "6@0+1"},                      // an Arabic-Indic digit
        {"$$", "7@0+1 7@1+1"},
        {"(", "6@0+1"},
        {"[]{}", "4@0+1 5@1+1 2@2+1 3@3+1"},
        {"a\x01" "b", "6@0+1 6@1+1 6@2+1"},
        {"<<", "6@0+1 6@1+1"},
        {"\xf0\x90\x81\x9c{", "6@0+1 2@1+1"}, // U+1005C is a letter-less character, never a backslash
    };
    for (const auto &c : cases) {
        EXPECT_EQ(tokens(c.text), c.expected) << c.text;
    }
    // U+0000 belongs to white space.
    EXPECT_EQ(tokens(std::string("a\0\0b", 4)), "6@0+1 0@1+2 6@3+1");
}

TEST(ParserTokens, WovenChunksAreOneWord)
{
    EXPECT_EQ(tokens("<<opts>>=\nx <- 1\n@\nword", true), "6@0+18 0@18+1 6@19+4");
    EXPECT_EQ(tokens("< a", true), "6@0+1 0@1+1 6@2+1");
    // The chunk ends only at an "@" after a blank or right after ">>=".
    EXPECT_EQ(tokens("<<>>=a@b @", true), "6@0+10");
    EXPECT_EQ(tokens("<<never closed", true), "6@0+14");
}

TEST(ParserTokens, BaseOffsetAndTraits)
{
    EXPECT_EQ(tokens("ab c", false, 100), "6@100+2 0@102+1 6@103+1");
    struct Case {
        const char *text;
        bool kana;
        bool marks;
    } cases[] = {{"plain", false, false}, {"\xe3\x81\x82", true, false}, {"e\xcc\x81", false, true},
                 {"\xe3\x82\xab" "e\xcc\x81", true, true}};
    for (const auto &c : cases) {
        zkc::String text(c.text);
        qd::ParserStringTokeniser tokeniser;
        tokeniser.initWithText(text, 0, (uint32_t)text.length(), 0, false);
        EXPECT_EQ(tokeniser.scopeTraits()->hasTrait(qd::EQDScopeTraitContainsKana), c.kana) << c.text;
        EXPECT_EQ(tokeniser.scopeTraits()->hasTrait(qd::EQDScopeTraitContainsCombiningMarks), c.marks) << c.text;
    }
}

TEST(ParserTokens, MarksRewindAndCountWords)
{
    zkc::String text("one two three four");
    qd::ParserStringTokeniser tokeniser;
    tokeniser.initWithText(text, 0, (uint32_t)text.length(), 0, false);
    qd::ParserTokenBuffer buffer;
    buffer.readAllTokens(tokeniser);
    EXPECT_EQ(buffer.count(), 7u);

    ParserToken before;
    ASSERT_TRUE(buffer.peekToken(before));
    buffer.pushMark();
    ParserToken token;
    buffer.nextToken(token);
    buffer.nextToken(token);
    buffer.addWords(5);
    EXPECT_EQ(buffer.wordCount(), 5);
    buffer.rewindToMark();
    EXPECT_EQ(buffer.wordCount(), 0);
    ASSERT_TRUE(buffer.nextToken(token));
    EXPECT_EQ(token.start, before.start);

    buffer.pushMark();
    buffer.pushMark();
    buffer.addWords(2);
    EXPECT_EQ(buffer.commitMark(), 1u);
    buffer.addWords(1);
    buffer.commitMark();
    EXPECT_EQ(buffer.wordCount(), 3);

    // Many marks grow the stack; position past the end is the last token's end.
    for (int i = 0; i < 1000; ++i) {
        buffer.pushMark();
    }
    while (buffer.nextToken(token)) {
    }
    EXPECT_EQ(buffer.position(), 18u);
    for (int i = 0; i < 1000; ++i) {
        buffer.rewindToMark();
    }
    EXPECT_EQ(buffer.position(), 3u);

    qd::ParserTokenBuffer empty;
    qd::ParserStringTokeniser nothing;
    nothing.initWithText(zkc::String(), 0, 0, 0, false);
    empty.readAllTokens(nothing);
    EXPECT_EQ(empty.position(), 0u);
    EXPECT_TRUE(empty.isAtEnd());
    EXPECT_FALSE(empty.nextToken(token));
}

} // namespace
