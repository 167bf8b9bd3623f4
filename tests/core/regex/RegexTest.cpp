#include "core/base/Log.h"
#include "core/text/Regex.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <string>

namespace zkc {
namespace {

class CapturingDestination : public ILogDestination {
public:
    void write(const LogMessage &message) override { messages.push_back(message.text.stdString()); }
    void close() override {}
    void flush() override {}
    std::vector<std::string> messages;
};

struct CaptureLog {
    std::shared_ptr<CapturingDestination> destination = std::make_shared<CapturingDestination>();
    CaptureLog() { LogCentre::sharedLogCentre()->addDestination(destination); }
    ~CaptureLog() { LogCentre::sharedLogCentre()->removeDestination(destination); }
};

String fromU32(const std::u32string &text)
{
    String s;
    for (char32_t c : text)
        s.appendCodepoint(c);
    return s;
}

TEST(RegexSearch, CodepointRangesTable)
{
    struct Case {
        std::u32string text;
        const char *pattern;
        Range range; // location -1: the whole text
        std::vector<Range> expected;
    };
    const std::vector<Case> cases = {
        // A group that takes no part is empty at the end of the searched range.
        {U"abc", "b(x)?c", Range(-1, 0), {Range(1, 2), Range(3, 0)}},
        {U"abcabc", "b(x)?c", Range(0, 4), {Range(1, 2), Range(4, 0)}},
        // Locations count from the start of the text; nothing outside is seen.
        {U"xxabcxx", "^abc$", Range(2, 3), {Range(2, 3)}},
        {U"xxabcxx", "^abc$", Range(1, 4), {}},
        {U"xxabcxx", "\\babc\\b", Range(2, 3), {Range(2, 3)}},
        {U"xxabcxx", "xx", Range(2, 3), {}},
        // A non-ASCII character spelt in the pattern is one code point long.
        {U"caf\u00e9s", "\u00e9(s)", Range(-1, 0), {Range(3, 2), Range(4, 1)}},
        // One letter and one byte end inside the two-byte character.
        {U"f\u00e9", "f.", Range(-1, 0), {}},
        {U"f\u00e9", "f..", Range(-1, 0), {Range(0, 2)}},
        // Characters above U+FFFF count once each.
        {U"\U0001F600\U0001F600ab", "b", Range(-1, 0), {Range(3, 1)}},
        // The empty pattern matches at the start of the range.
        {U"hello", "", Range(2, 2), {Range(2, 0)}},
        {U"", "", Range(-1, 0), {Range(0, 0)}},
        {U"a\nb", "^b", Range(-1, 0), {}},
        {U"ab\n", "b$", Range(-1, 0), {}},
        {U"output-directory=.zk", "output-directory=(\\.[a-z]+)", Range(-1, 0), {Range(0, 20), Range(17, 3)}},
    };
    for (const auto &c : cases) {
        String text = fromU32(c.text);
        Range range = c.range.location < 0 ? Range(0, text.length()) : c.range;
        EXPECT_EQ(searchRegexPattern(text, c.pattern, range), c.expected) << c.pattern;
        // The same through a text held as UTF-32.
        String copy = fromU32(c.text);
        copy.convertStorage(2);
        EXPECT_EQ(searchRegexPattern(copy, c.pattern, range), c.expected) << c.pattern << " (UTF-32)";
    }
}

TEST(RegexSearch, AgreesWithEcmaScriptOnAscii)
{
    // Every text searched with every pattern; the expected whole match and
    // groups are those an ECMAScript engine (and Python's re, which agrees on
    // these patterns) reports: the leftmost match, greedy repeats, a repeated
    // group holding its last iteration, a group that took no part empty at the
    // end of the text.
    struct Case {
        const char *text;
        const char *pattern;
        std::vector<Range> expected;
    };
    const std::vector<Case> cases = {
        {"The quick brown fox", "[a-z]+", {Range(1, 2)}},
        {"The quick brown fox", "(\\d+)\\D+(\\d+)", {}},
        {"The quick brown fox", "(a|b)*", {Range(0, 0), Range(19, 0)}},
        {"The quick brown fox", "q(u)(i)?ck", {Range(4, 5), Range(5, 1), Range(6, 1)}},
        {"The quick brown fox", "\\s(\\w)", {Range(3, 2), Range(4, 1)}},
        {"The quick brown fox", "^(\\w+)\\s", {Range(0, 4), Range(0, 3)}},
        {"The quick brown fox", "x{2,}", {}},
        {"The quick brown fox", "(ab)+$", {}},
        {"aaa bbb aaa", "[a-z]+", {Range(0, 3)}},
        {"aaa bbb aaa", "(\\d+)\\D+(\\d+)", {}},
        {"aaa bbb aaa", "(a|b)*", {Range(0, 3), Range(2, 1)}},
        {"aaa bbb aaa", "q(u)(i)?ck", {}},
        {"aaa bbb aaa", "\\s(\\w)", {Range(3, 2), Range(4, 1)}},
        {"aaa bbb aaa", "^(\\w+)\\s", {Range(0, 4), Range(0, 3)}},
        {"aaa bbb aaa", "x{2,}", {}},
        {"aaa bbb aaa", "(ab)+$", {}},
        {"x=12, y=345;", "[a-z]+", {Range(0, 1)}},
        {"x=12, y=345;", "(\\d+)\\D+(\\d+)", {Range(2, 9), Range(2, 2), Range(8, 3)}},
        {"x=12, y=345;", "(a|b)*", {Range(0, 0), Range(12, 0)}},
        {"x=12, y=345;", "q(u)(i)?ck", {}},
        {"x=12, y=345;", "\\s(\\w)", {Range(5, 2), Range(6, 1)}},
        {"x=12, y=345;", "^(\\w+)\\s", {}},
        {"x=12, y=345;", "x{2,}", {}},
        {"x=12, y=345;", "(ab)+$", {}},
        {"", "[a-z]+", {}},
        {"", "(\\d+)\\D+(\\d+)", {}},
        {"", "(a|b)*", {Range(0, 0), Range(0, 0)}},
        {"", "q(u)(i)?ck", {}},
        {"", "\\s(\\w)", {}},
        {"", "^(\\w+)\\s", {}},
        {"", "x{2,}", {}},
        {"", "(ab)+$", {}},
        {"abab", "[a-z]+", {Range(0, 4)}},
        {"abab", "(\\d+)\\D+(\\d+)", {}},
        {"abab", "(a|b)*", {Range(0, 4), Range(3, 1)}},
        {"abab", "q(u)(i)?ck", {}},
        {"abab", "\\s(\\w)", {}},
        {"abab", "^(\\w+)\\s", {}},
        {"abab", "x{2,}", {}},
        {"abab", "(ab)+$", {Range(0, 4), Range(2, 2)}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(regexMatchRanges(String(c.text), String(c.pattern)), c.expected) << c.pattern << " on " << c.text;
}

TEST(RegexSearch, ConvenienceForms)
{
    String text("one two three");
    EXPECT_EQ(firstRegexMatchRange(text, "t\\w+"), Range(4, 3));
    EXPECT_EQ(firstRegexMatchRange(text, "t\\w+", Range(5, 8)), Range(8, 5));
    EXPECT_EQ(firstRegexMatchRange(text, "z"), Range(-1, 0));
    EXPECT_EQ(indexOfRegex(text, "th"), 8);
    EXPECT_EQ(indexOfRegex(text, "th", Range(0, 8)), -1);
    EXPECT_EQ(indexOfRegex(text, "z"), -1);
}

TEST(RegexSearch, StringMemberForms)
{
    // Accented letters and a character above U+FFFF before the matches, so
    // that byte offsets and code-point locations differ.
    String text("\u00e9t\u00e9 \U0001F600 one two three");
    EXPECT_EQ(text.regexMatchRanges("t(\\w+)"), (std::vector<Range>{Range(10, 3), Range(11, 2)}));
    EXPECT_EQ(text.searchRegexPattern("t(\\w+)", Range(11, 8)), (std::vector<Range>{Range(14, 5), Range(15, 4)}));
    EXPECT_EQ(text.firstRegexMatchRange("o\\w+"), Range(6, 3));
    EXPECT_EQ(text.firstRegexMatchRange("o\\w+", Range(7, 12)), Range(-1, 0));
    EXPECT_EQ(text.firstRegexMatchRangeInRange("th", Range(0, 19)), Range(14, 2));
    EXPECT_EQ(text.rangeOfPattern("\u00e9 "), Range(2, 2));
    EXPECT_EQ(text.rangeOfPattern("e", Range(9, 10)), Range(17, 1));
    EXPECT_EQ(text.indexOfRegex("tw"), 10);
    EXPECT_EQ(text.indexOfRegex("tw", Range(11, 8)), -1);
    EXPECT_EQ(text.firstRegexMatchLocation("\U0001F600"), 4);
    EXPECT_EQ(text.firstRegexMatchLocation("z"), -1);

    std::shared_ptr<BaseError<>> failure;
    auto regex = Regex::compile("(\\w+) (\\w+)$", failure);
    ASSERT_TRUE(regex);
    EXPECT_EQ(text.searchRegex(*regex, Range(0, text.length())),
              (std::vector<Range>{Range(10, 9), Range(10, 3), Range(14, 5)}));

    CaptureLog log;
    EXPECT_TRUE(text.regexMatchRanges("(").empty());
    EXPECT_EQ(text.rangeOfPattern("["), Range(-1, 0));
    EXPECT_EQ(text.firstRegexMatchLocation("a)"), -1);
    EXPECT_EQ(log.destination->messages.size(), 3u);
}

TEST(RegexSearch, CompileErrorIsLoggedAndMatchesNothing)
{
    CaptureLog log;
    String text("a(b");
    EXPECT_TRUE(regexMatchRanges(text, "a(b").empty());
    EXPECT_EQ(firstRegexMatchRange(text, "a(b"), Range(-1, 0));
    EXPECT_EQ(indexOfRegex(text, "[a"), -1);
    ASSERT_EQ(log.destination->messages.size(), 3u);
    const std::string &line = log.destination->messages[0];
    EXPECT_EQ(line.rfind("Failed to compile regex: 'a(b', error = '", 0), 0u) << line;
    ASSERT_GT(line.size(), std::string("Failed to compile regex: 'a(b', error = ''").size());
    EXPECT_EQ(line.back(), '\'');

    std::shared_ptr<BaseError<>> failure;
    EXPECT_EQ(Regex::compile("(", failure), nullptr);
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->message.isEmpty());
}

TEST(RegexSearch, RangeOutsideTextMatchesNothing)
{
    CaptureLog log;
    String text("abc");
    EXPECT_TRUE(searchRegexPattern(text, "c", Range(2, 5)).empty());
    EXPECT_TRUE(searchRegexPattern(text, "", Range(4, 0)).empty());
    EXPECT_EQ(searchRegexPattern(text, "", Range(3, 0)), std::vector<Range>{Range(3, 0)});
    EXPECT_EQ(log.destination->messages.size(), 2u);
}

TEST(RegexSearch, CompiledPatternIsReusable)
{
    std::shared_ptr<BaseError<>> failure;
    auto regex = Regex::compile("(\\w+)@(\\w+)", failure);
    ASSERT_TRUE(regex);
    EXPECT_EQ(regex->groupCount(), 2u);
    EXPECT_EQ(searchRegex("mail: me@host", *regex, Range(0, 13)),
              (std::vector<Range>{Range(6, 7), Range(6, 2), Range(9, 4)}));
    EXPECT_EQ(searchRegex("a@b c@d", *regex, Range(3, 4)), (std::vector<Range>{Range(4, 3), Range(4, 1), Range(6, 1)}));
}

TEST(RegexSearch, ExhaustedMatchLimitIsLoggedAsNoMatch)
{
    CaptureLog log;
    // Catastrophic backtracking: nested quantifiers with no way to match.
    String text(std::string(40, 'a') + "!");
    EXPECT_TRUE(regexMatchRanges(text, "^(a+)+$").empty());
    ASSERT_EQ(log.destination->messages.size(), 1u);
    EXPECT_EQ(log.destination->messages[0].rfind("Failed to compile regex: '^(a+)+$', error = '", 0), 0u);
}

// Runs `body` on a thread whose stack is `stackSize` bytes.
void runOnSmallStack(size_t stackSize, void (*body)(void *), void *argument)
{
    struct Call {
        void (*body)(void *);
        void *argument;
    } call{body, argument};
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, stackSize), 0);
    pthread_t thread;
    auto trampoline = [](void *raw) -> void * {
        auto *c = static_cast<Call *>(raw);
        c->body(c->argument);
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, trampoline, &call), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

TEST(RegexSearch, LongLineOnSmallThreadStack)
{
    struct Outcome {
        std::vector<Range> alternation, groups, lazy;
    } outcome;
    runOnSmallStack(
        512 * 1024,
        [](void *raw) {
            auto *o = static_cast<Outcome *>(raw);
            String line(std::string(100000, 'a') + "b");
            o->alternation = regexMatchRanges(line, "^(a|b)*$");
            o->groups = regexMatchRanges(line, "((?:a|c)+)(b)");
            o->lazy = regexMatchRanges(line, "(.*?)b");
        },
        &outcome);
    EXPECT_EQ(outcome.alternation, (std::vector<Range>{Range(0, 100001), Range(100000, 1)}));
    EXPECT_EQ(outcome.groups, (std::vector<Range>{Range(0, 100001), Range(0, 100000), Range(100000, 1)}));
    EXPECT_EQ(outcome.lazy, (std::vector<Range>{Range(0, 100001), Range(0, 100000)}));
}

} // namespace
} // namespace zkc
