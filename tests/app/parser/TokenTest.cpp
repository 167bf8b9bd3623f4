// The tokeniser and the token buffer: kinds, positions and lengths in code
// points, woven chunks, traits of the raw text, marks and word counts, and
// the tokens as the buffer keeps them.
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
        {"\xc3\xa9"
         "1a",
         "6@0+1 6@1+1 6@2+1"},
        {"\xd9\xa3", "6@0+1"}, // an Arabic-Indic digit
        {"$$", "7@0+1 7@1+1"},
        {"(", "6@0+1"},
        {"[]{}", "4@0+1 5@1+1 2@2+1 3@3+1"},
        {"a\x01"
         "b",
         "6@0+1 6@1+1 6@2+1"},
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
    } cases[] = {{"plain", false, false},
                 {"\xe3\x81\x82", true, false},
                 {"e\xcc\x81", false, true},
                 {"\xe3\x82\xab"
                  "e\xcc\x81",
                  true, true}};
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
    while (buffer.nextToken(token)) {}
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

// "kind@start+length" of each token, as the tokeniser makes them.
std::vector<std::string> direct(const zkc::String &text, uint32_t base, bool woven)
{
    qd::ParserStringTokeniser tokeniser;
    tokeniser.initWithText(text, 0, (uint32_t)text.length(), base, woven);
    std::vector<std::string> out;
    ParserToken token;
    while (tokeniser.nextToken(token)) {
        out.push_back(std::to_string(token.kind) + "@" + std::to_string(token.start) + "+" +
                      std::to_string(token.length));
    }
    return out;
}

std::string described(const ParserToken &token)
{
    return std::to_string(token.kind) + "@" + std::to_string(token.start) + "+" + std::to_string(token.length);
}

// The buffer keeps a token in less room than the tokeniser gives it: read
// straight on, walked by a cursor of its own, or after rewinding to a mark
// set anywhere, it gives back every token as it was made, long ones
// (beyond the lengths kept in place) and those past its first pages too.
TEST(ParserTokens, TheBufferGivesBackTheTokenisersTokens)
{
    struct Case {
        std::string text;
        uint32_t base;
        bool woven;
    } cases[] = {
        {"", 0, false},
        {"a", 0, false},
        {"\\section{A}%" + std::string(5000, 'x') + "\n\\label{b}", 0, false},
        {std::string(4095, 'w') + " " + std::string(4096, 'v') + " " + std::string(4097, 'u') + "\\" +
             std::string(70000, 'c') + "{}",
         0, false},
        {"a" + std::string(4096, ' ') + "b" + std::string(100000, '\n'), 7, false},
        {"<<chunk>>=\n" + std::string(20000, 'r') + "\n@ after", 0, true},
        {[] {
             std::string many;
             for (int i = 0; i < 40000; ++i) {
                 many += i % 1000 == 0 ? "%" + std::string(5000, 'k') + "\n" : "ab {c} ";
             }
             return many;
         }(),
         100, false},
    };
    for (const auto &c : cases) {
        const zkc::String text(c.text);
        const std::vector<std::string> expected = direct(text, c.base, c.woven);
        qd::ParserStringTokeniser tokeniser;
        tokeniser.initWithText(text, 0, (uint32_t)text.length(), c.base, c.woven);
        qd::ParserTokenBuffer buffer;
        buffer.readAllTokens(tokeniser);
        ASSERT_EQ(buffer.count(), expected.size()) << c.text.substr(0, 20);

        std::vector<std::string> walked;
        for (auto at = buffer.first(); at.index < buffer.count(); buffer.step(at)) {
            walked.push_back(described(at.token));
        }
        EXPECT_EQ(walked, expected) << c.text.substr(0, 20);

        // Marks at every 997th token, rewound from the end in turn.
        std::vector<std::string> read;
        ParserToken token;
        size_t marks = 0;
        while (true) {
            if (read.size() % 997 == 0) {
                buffer.pushMark();
                ++marks;
            }
            if (!buffer.nextToken(token)) {
                break;
            }
            read.push_back(described(token));
        }
        EXPECT_EQ(read, expected) << c.text.substr(0, 20);
        EXPECT_EQ(buffer.position(), c.text.empty() ? 0u : c.base + (uint32_t)text.length());
        for (size_t mark = marks; mark-- > 0;) {
            const uint64_t index = buffer.rewindToMark();
            EXPECT_EQ(index, mark * 997);
            if (index < expected.size()) {
                ASSERT_TRUE(buffer.peekToken(token));
                EXPECT_EQ(described(token), expected[index]);
            } else {
                EXPECT_TRUE(buffer.isAtEnd());
            }
        }
        // A later place reached before, given by its index and position.
        if (expected.size() > 3) {
            const size_t at = expected.size() - 2;
            const std::string &there = expected[at];
            buffer.seek(at, (uint32_t)std::stoul(there.substr(there.find('@') + 1)));
            ASSERT_TRUE(buffer.nextToken(token));
            EXPECT_EQ(described(token), there);
        }
    }
}

// A long text's tokens cost two bytes each in the buffer's own count (a
// few lengths out of line aside), not the eight the tokeniser gives them.
TEST(ParserTokens, ATokenIsKeptInTwoBytes)
{
    std::string text;
    for (int n = 0; n < 50000; ++n) {
        text += "0000001 text text text text text text text text text text text text ab\n";
    }
    text += "%" + std::string(10000, 'x');
    zkc::String string(text);
    qd::ParserStringTokeniser tokeniser;
    tokeniser.initWithText(string, 0, (uint32_t)string.length(), 0, false);
    qd::ParserTokenBuffer buffer;
    buffer.readAllTokens(tokeniser);
    ASSERT_EQ(buffer.count(), 28u * 50000 + 1);
    EXPECT_LE(buffer.tokenBytesHeld(), buffer.count() * 2 + 80 * 1024);
    EXPECT_GE(buffer.tokenBytesHeld(), buffer.count() * 2);
    buffer.releaseTokens();
    EXPECT_EQ(buffer.tokenBytesHeld(), 0u);
    EXPECT_TRUE(buffer.isAtEnd());
}

} // namespace
