#include <gtest/gtest.h>

#include <pthread.h>

#include "engine/tex/TexTestSupport.h"

using namespace zkt;
using zkt::test::CoreFixture;
using zkt::test::Driver;
using zkt::test::withDriver;

namespace {

// The tokens of one line: (cmd, chr) pairs until the line ends.
std::vector<std::pair<int32_t, int32_t>> tokensOf(ZKTexCore &c, Driver &d, const std::string &line)
{
    c.end_line_char() = -1;
    d.feed(line);
    std::vector<std::pair<int32_t, int32_t>> out;
    int32_t level = c.input_ptr;
    for (;;) {
        c.get_token();
        if (c.input_ptr < level)
            break;
        out.emplace_back(c.cur_cmd, c.cur_chr);
        if (out.size() > 50)
            break;
    }
    return out;
}

} // namespace

TEST(TexTokenizer, SuperscriptNotation)
{
    withDriver(false, [](ZKTexCore &c, Driver &d) {
        using V = std::vector<std::pair<int32_t, int32_t>>;
        c.cat_code(13) = other_char;
        EXPECT_EQ(tokensOf(c, d, "^^M"), (V{{other_char, 13}}));
        EXPECT_EQ(tokensOf(c, d, "^^41"), (V{{letter, 'A'}}));
        EXPECT_EQ(tokensOf(c, d, "^^4G"), (V{{letter, 116}, {letter, 'G'}}));
        EXPECT_EQ(tokensOf(c, d, "^^4F"), (V{{letter, 116}, {letter, 'F'}}));
        // A name written with the two-digit form is the same control sequence.
        auto a = tokensOf(c, d, "\\rel^^61x");
        ASSERT_EQ(a.size(), 1u);
        EXPECT_EQ(c.cur_cs, d.lookup("relax"));
        // An escape character at the end of a line gives the empty name.
        tokensOf(c, d, "\\");
        EXPECT_EQ(c.cur_cs, null_cs);
    });
}

TEST(TexTokenizer, UnicodeLinesAndEndOfLine)
{
    withDriver(true, [](ZKTexCore &c, Driver &d) {
        using V = std::vector<std::pair<int32_t, int32_t>>;
        // Four superscripts and four hex digits are not one character.
        EXPECT_EQ(tokensOf(c, d, "^^^^0041").front(), std::make_pair(other_char, 30));
        c.cat_code(0x3B1) = letter;
        EXPECT_EQ(tokensOf(c, d, "\xce\xb1"), (V{{letter, 0x3B1}}));
        // \endlinechar 300 counts as inactive, also in Unicode mode.
        c.end_line_char() = 300;
        d.feed("a");
        c.get_token();
        EXPECT_EQ(c.cur_chr, 'a');
        EXPECT_EQ(c.limit(), c.start());
    });
}

TEST(TexTokenizer, TrailingTabsAndEveryEof)
{
    withDriver(false, [](ZKTexCore &c, Driver &d) {
        using V = std::vector<std::pair<int32_t, int32_t>>;
        c.end_line_char() = 13;
        d.feed("a\t \t\n");
        std::vector<std::pair<int32_t, int32_t>> seen;
        int32_t level = c.input_ptr;
        c.get_token();
        seen.emplace_back(c.cur_cmd, c.cur_chr);
        c.get_token();
        seen.emplace_back(c.cur_cmd, c.cur_chr);
        EXPECT_EQ(seen, (V{{letter, 'a'}, {spacer, ' '}}));
        d.dropLevel();
        // \everyeof comes once after the last line of a file.
        d.feed("x\n");
        pointer eof = c.get_avail();
        pointer t = c.get_avail();
        c.link(eof) = t;
        c.info(t) = makeToken(other_char, '!');
        c.every_eof() = eof;
        level = c.input_ptr;
        std::string got;
        for (int k = 0; k < 10 && c.input_ptr >= level; k++) {
            c.get_token();
            if (c.input_ptr < level)
                break;
            if (c.cur_cmd == other_char || c.cur_cmd == letter)
                got.push_back(char(c.cur_chr));
        }
        EXPECT_EQ(got.substr(0, 2), "x!");
        EXPECT_EQ(got.find('!', 2), std::string::npos);
    });
}

TEST(TexExpansion, MacrosConditionalsAndCsname)
{
    withDriver(false, [](ZKTexCore &c, Driver &d) {
        d.define("a", "#1#2{(#2,#1)}");
        d.define("b", "{B}");
        d.define("delim", "#1.#2\\end{[#1|#2]}");
        EXPECT_EQ(d.expand("\\a xy"), "(y,x)");
        EXPECT_EQ(d.expand("\\a{\\b}{\\b}"), "(B,B)");
        EXPECT_EQ(d.expand("\\delim ab.cd\\end"), "[ab|cd]");
        EXPECT_EQ(d.expand("\\ifx\\a\\a T\\else F\\fi"), "T");
        EXPECT_EQ(d.expand("\\unless\\ifx\\a\\b T\\else F\\fi"), "T");
        EXPECT_EQ(d.expand("\\ifcase 2 a\\or b\\or c\\else d\\fi"), "c");
        EXPECT_EQ(d.expand("\\ifnum 3<4 yes\\fi"), "yes");
        EXPECT_EQ(d.expand("\\ifdim 1pt=65536sp eq\\fi"), "eq");
        EXPECT_EQ(d.expand("\\ifcsname undefinedname\\endcsname T\\else F\\fi"), "F");
        EXPECT_EQ(d.lookup("undefinedname") != undefined_control_sequence, true);
        EXPECT_EQ(d.expand("\\expandafter\\string\\csname b\\endcsname"), "\\b");
        EXPECT_EQ(d.expand("\\number\\numexpr 7*11/4\\relax"), "19");
        EXPECT_EQ(d.expand("\\the\\dimexpr 1pt*3/4\\relax"), "0.75pt");
        EXPECT_EQ(d.expand("\\number\\numexpr -7/2\\relax"), "-4");
        EXPECT_EQ(d.expand("\\romannumeral 1984"), "mcmlxxxiv");
        EXPECT_EQ(d.expand("\\the\\glueexpr 1pt plus 2fil*2\\relax"), "2.0pt plus 4.0fil");
        EXPECT_EQ(d.expand("\\detokenize{\\a #}"), "\\a ##");
        EXPECT_EQ(d.expand("\\eTeXrevision"), ".6");
        EXPECT_EQ(d.expand("\\number\\eTeXversion"), "2");
        // \csname of a new name makes it \relax with the modifier above every
        // character code.
        d.expand("\\csname newone\\endcsname");
        pointer p = d.lookup("newone");
        EXPECT_EQ(c.eq_type(p), relax);
        EXPECT_EQ(c.equiv(p), 256);
    });
}

TEST(TexExpansion, MacroCallingItselfAtOnceIsFatal)
{
    // However the macro is reached first: by its name, from the body of
    // another macro, or under a second name that \let gave it.
    for (const char *first : {"\\loop", "\\caller", "\\alias"}) {
        TexRunOutcome outcome;
        std::string log = withDriver(
            false,
            [&](ZKTexCore &c, Driver &d) {
                d.define("loop", "{ab\\loop}");
                d.define("caller", "{x\\loop}");
                pointer loop = d.lookup("loop");
                c.add_token_ref(c.equiv(loop));
                c.eq_define(d.lookup("alias"), call, c.equiv(loop));
                d.expand(first);
            },
            &outcome);
        EXPECT_EQ(outcome, TexRunOutcome::failed) << first;
        EXPECT_NE(log.find("Infinite loop detected in definition"), std::string::npos) << first;
    }
    // A macro that reads a parameter first may call itself.
    withDriver(false, [](ZKTexCore &, Driver &d) {
        d.define("count", "#1{\\ifx#1.\\else x\\expandafter\\count\\fi}");
        EXPECT_EQ(d.expand("\\count abc."), "xxx");
    });
}

TEST(TexExpansion, ArgumentListsGoBackToTheFreeList)
{
    // When a macro's expansion ends, its arguments' nodes are free again:
    // as many as the count of one-word nodes in use says, on a free list
    // that ends.
    withDriver([](ZKTexCore &c, Driver &d) {
        c.statisticsEnabled = true;
        d.define("two", "#1#2{[#1#2]}");
        d.define("upto", "#1.{(#1)}");
        d.define("pair", "#1xy{<#1>}");
        d.define("twice", "#1{\\two{#1}{#1}\\upto #1.}");
        d.define("wrap", "{\\two{{a}b}{c{d}}}");
        auto inUse = [&] {
            int64_t words = int64_t(c.mem_end) + 1 - c.hi_mem_min, free = 0;
            for (pointer p = c.avail; p != null && free <= words; p = c.link(p))
                free++;
            return words - free;
        };
        const struct {
            const char *text, *expanded;
        } cases[] = {
            {"\\two{ab}{c}", "[abc]"},           // groups lose their braces
            {"\\two{}x", "[x]"},                 // an empty group, a single token
            {"\\two{{a}}{b{c}d}", "[{a}b{c}d]"}, // inner braces stay
            {"\\upto ab{c}d.", "(ab{c}d)"},      // delimited
            {"\\upto{ab}.", "(ab)"},             // delimited, one group
            {"\\upto.", "()"},                   // delimited, empty
            {"\\pair axaxxy", "<axax>"},         // partial matches of the delimiter
            {"\\twice{pq}", "[pqpq](pq)"},       // arguments of arguments
            {"\\wrap", "[{a}bc{d}]"},            // groups read from a macro's body
        };
        for (const auto &k : cases) {
            int64_t before = inUse();
            int32_t counted = c.dyn_used;
            EXPECT_EQ(d.expand(k.text), k.expanded) << k.text;
            EXPECT_EQ(inUse() - before, int64_t(c.dyn_used) - counted) << k.text;
            EXPECT_LE(inUse(), int64_t(c.mem_end) + 1 - c.hi_mem_min) << k.text;
        }
    });
}

TEST(TexExpansion, ParInAGroupOfAnArgumentFromAMacrosBody)
{
    // Read from a token list as from a file: \\par ends the argument of a
    // macro that is not long, and is part of a long macro's.
    std::string log = withDriver([](ZKTexCore &c, Driver &d) {
        d.define("one", "#1{(#1)}");
        d.define("lone", "#1{(#1)}");
        pointer lone = d.lookup("lone");
        c.add_token_ref(c.equiv(lone));
        c.eq_define(lone, long_call, c.equiv(lone));
        d.define("shortpar", "{\\one{a{\\par}b}}");
        d.define("longpar", "{\\lone{a{\\par}b}}");
        EXPECT_EQ(d.expand("\\longpar"), "(a{\\par }b)");
        d.expand("\\shortpar");
    });
    EXPECT_NE(log.find("Paragraph ended before \\one was complete"), std::string::npos) << log;
}

TEST(TexExpansion, DeepExpansionEndsInOverflow)
{
    TexRunOutcome outcome;
    std::string text;
    for (int k = 0; k < 30000; k++)
        text += "\\E";
    std::string log = withDriver(
        false,
        [&](ZKTexCore &c, Driver &d) {
            c.eq_define(single_base + 'E', expand_after, 0);
            d.expand(text + "\\relax");
        },
        &outcome);
    EXPECT_EQ(outcome, TexRunOutcome::failed);
    EXPECT_NE(log.find("! TeX capacity exceeded, sorry [expansion depth=10000]."), std::string::npos);
}

TEST(TexScanning, NumbersAndUnits)
{
    withDriver(false, [](ZKTexCore &c, Driver &d) {
        EXPECT_EQ(d.expand("\\number 2147483647"), "2147483647");
        EXPECT_EQ(d.expand("\\number\"7FFFFFFF"), "2147483647");
        EXPECT_EQ(d.expand("\\number'17777777777"), "2147483647");
        EXPECT_EQ(d.expand("\\number`\\A"), "65");
        EXPECT_EQ(d.expand("\\the\\dimexpr 1in\\relax"), "72.26999pt");
        EXPECT_EQ(d.expand("\\the\\dimexpr 1,5pt\\relax"), "1.5pt");
        EXPECT_EQ(d.expand("\\the\\glueexpr 1pt plus 1fil L l\\relax"), "1.0pt plus 1.0filll");
        c.count(3) = 42;
        EXPECT_EQ(d.expand("\\the\\count3"), "42");
        EXPECT_EQ(d.expand("\\number -\\count3"), "-42");
        EXPECT_EQ(d.expand("\\number 2147483648"), "2147483647");
    });
}

TEST(TexScanning, ArithmeticOverflowInExpression)
{
    std::string log = withDriver(
        false, [](ZKTexCore &, Driver &d) { EXPECT_EQ(d.expand("\\number\\numexpr 2147483647+1\\relax"), "0"); });
    EXPECT_NE(log.find("! Arithmetic overflow."), std::string::npos);
}

namespace {

class JoinCommand : public ExpandingCommand {
public:
    zkc::String name() override { return zkc::String("zkjoin"); }
    int32_t argumentCount() override { return 2; }
    zkc::String expand(const std::vector<zkc::String> &arguments) override
    {
        return arguments.at(0) + zkc::String(" & ") + arguments.at(1);
    }
};

class WidthCommand : public ReadonlyCommand {
public:
    zkc::String name() override { return zkc::String("zkwidth"); }
    std::vector<int32_t> argumentKinds() override { return {integerArgument, characterCodeArgument}; }
    uint64_t value(const std::vector<int32_t> &arguments) override
    {
        return dimensionValue(arguments.at(0) * 65536 + arguments.at(1));
    }
};

} // namespace

TEST(TexExpansion, DriverCommands)
{
    CoreFixture f;
    ASSERT_TRUE(f.core->addExpandingCommand(std::make_shared<JoinCommand>()));
    ASSERT_TRUE(f.core->addReadonlyCommand(std::make_shared<WidthCommand>()));
    f.run([&](ZKTexCore &c) {
        Driver d{c, *f.files};
        d.plainCatcodes();
        d.define("b", "{B}");
        // An unfinished string in the pool survives the call.
        c.str_room(3);
        c.append_char('u');
        int32_t pending = c.pool_ptr;
        EXPECT_EQ(d.expand("\\zkjoin{x\\b}{\\b y}"), "xB & By");
        EXPECT_EQ(c.pool_ptr, pending);
        EXPECT_EQ(c.str_pool(pending - 1), 'u');
        EXPECT_EQ(d.expand("\\the\\zkwidth 2 3"), "2.00005pt");
        pointer p = d.lookup("zkwidth");
        EXPECT_EQ(c.eq_type(p), last_item);
        EXPECT_EQ(c.equiv(p), 6);
        EXPECT_EQ(c.equiv(d.lookup("zkjoin")), 6);
    });
    for (int k = 0; k < 19; k++)
        EXPECT_TRUE(f.core->addReadonlyCommand(std::make_shared<WidthCommand>()));
    EXPECT_FALSE(f.core->addReadonlyCommand(std::make_shared<WidthCommand>()));
}

// On a job thread with a small stack (512 KiB, as for the distribution
// typesetter), deeply nested conditionals end in TeX's overflow error, not
// in a crash.
TEST(TexExpansion, DeepNestingOnASmallStackOverflowsCleanly)
{
    struct Run {
        TexRunOutcome outcome = TexRunOutcome::notRun;
        std::string log;
    } run;
    auto body = [](void *argument) -> void * {
        auto *r = static_cast<Run *>(argument);
        std::string text;
        for (int k = 0; k < 3000; k++)
            text += "\\ifnum";
        r->log = withDriver(
            false, [&](ZKTexCore &, Driver &d) { d.expand(text + " 1=1 T\\fi"); }, &r->outcome);
        return nullptr;
    };
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 512 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, body, &run), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_EQ(run.outcome, TexRunOutcome::failed);
    EXPECT_NE(run.log.find("! TeX capacity exceeded, sorry [expansion depth=10000]."), std::string::npos);
}
