#include <gtest/gtest.h>

#include "core/json/ParserBase.h"

using namespace zkc;

namespace {

struct Parser : ParserBase {
    using ParserBase::ParserBase;
    uint64_t position() const { return cursor; }
};

// A parser whose identifiers are decimal digits only.
struct DigitParser : ParserBase {
    using ParserBase::ParserBase;
    const CharacterSet &identifierCharacterSet() override { return CharacterSet::decimalDigits(); }
};

} // namespace

TEST(ParserBaseTest, WalksIdentifiersAndWhitespace)
{
    Parser parser(String("ab cd"), Range(0, 5));
    String identifier;
    ASSERT_TRUE(parser.readIdentifier(identifier));
    EXPECT_EQ(identifier, String("ab"));
    EXPECT_EQ(parser.skipWhitespace(), 1u);
    ASSERT_TRUE(parser.readIdentifier(identifier));
    EXPECT_EQ(identifier, String("cd"));
    EXPECT_TRUE(parser.atEnd());
    EXPECT_EQ(parser.currentCharacter(), U'\0');
    EXPECT_FALSE(parser.readIdentifier(identifier));
    EXPECT_EQ(identifier, String());
}

// A parser reads many names into one string: a copy taken of an earlier
// name keeps it, and a longer name after a short one is read whole.
TEST(ParserBaseTest, ANameReadIntoTheSameStringLeavesCopiesOfTheLastOne)
{
    Parser parser(String("ab longer_name c"), Range(0, 16));
    String identifier;
    ASSERT_TRUE(parser.readIdentifier(identifier));
    String kept = identifier;
    parser.skipWhitespace();
    ASSERT_TRUE(parser.readIdentifier(identifier));
    EXPECT_EQ(identifier, String("longer_name"));
    EXPECT_EQ(kept, String("ab"));
    parser.skipWhitespace();
    ASSERT_TRUE(parser.readIdentifier(identifier));
    EXPECT_EQ(identifier, String("c"));
    EXPECT_EQ(identifier.length(), 1u);
}

TEST(ParserBaseTest, IdentifierAlphabet)
{
    struct Case {
        const char *text;
        const char *identifier; // what readIdentifier reads from the start
    };
    const Case cases[] = {
        {"path/to/file.tex rest", "path/to/file.tex"},
        {"key:sub-key_2=value", "key:sub-key_2"},
        {" leading", ""},
        {"{brace}", ""},
        {"caf\xC3\xA9", "caf"},
    };
    for (const Case &c : cases) {
        String text(c.text);
        Parser parser(text, Range(0, text.length()));
        String identifier("not emptied");
        EXPECT_EQ(parser.readIdentifier(identifier), String(c.identifier).length() > 0) << c.text;
        EXPECT_EQ(identifier, String(c.identifier)) << c.text;
    }
    // A subclass changes the alphabet.
    DigitParser digits(String("2024abc"), Range(0, 7));
    String number;
    ASSERT_TRUE(digits.readIdentifier(number));
    EXPECT_EQ(number, String("2024"));
}

TEST(ParserBaseTest, RangeLimitsWhatIsSeen)
{
    Parser parser(String("abc"), Range(1, 1));
    EXPECT_EQ(parser.currentCharacter(), U'b');
    parser.advance(1);
    EXPECT_EQ(parser.currentCharacter(), U'\0');
    EXPECT_TRUE(parser.atEnd());

    // A range past the text's end stops at the end of the text.
    Parser beyond(String("xy"), Range(1, 10));
    EXPECT_EQ(beyond.currentCharacter(), U'y');
    beyond.advance(1);
    EXPECT_TRUE(beyond.atEnd());
    EXPECT_EQ(beyond.currentCharacter(), U'\0');
}

TEST(ParserBaseTest, ConsumeAndBacktrack)
{
    Parser parser(String("x{y}"), Range(0, 4));
    EXPECT_FALSE(parser.consumeCharacter(U'{'));
    EXPECT_EQ(parser.position(), 0u);
    EXPECT_TRUE(parser.consumeCharacter(U'x'));

    parser.pushPosition();
    parser.advance(1);
    parser.advance(1);
    EXPECT_EQ(parser.popPositionAsRange(), Range(1, 2));
    EXPECT_EQ(parser.position(), 3u);

    parser.pushPosition();
    parser.advance(1);
    EXPECT_TRUE(parser.atEnd());
    parser.popPosition();
    EXPECT_EQ(parser.position(), 3u);
    EXPECT_TRUE(parser.consumeCharacter(U'}'));
    EXPECT_TRUE(parser.atEnd());
}

TEST(ParserBaseTest, WhitespaceIncludesLineBreaks)
{
    String text(" \t\n\r\n  x");
    Parser parser(text, Range(0, text.length()));
    EXPECT_EQ(parser.skipWhitespace(), 7u);
    EXPECT_EQ(parser.currentCharacter(), U'x');
    EXPECT_EQ(parser.skipWhitespace(), 0u);
}
