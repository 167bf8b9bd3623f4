#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "engine/fonts/TypesetFont.h"
#include "engine/fonts/TypesetFontManager.h"
#include "engine/tex/TexTestSupport.h"

using namespace zkt;
using zkt::test::CoreFixture;

namespace {

constexpr scaled pt = 65536;

// A font for tests only: character c is (c mod 32) points wide, 'g' and 'y'
// have 2pt of depth and every character is 5pt high. A word measures as the
// sum of its characters' widths and the largest height and depth.
class SumFont : public zkt::test::WordSettingTestFont {
public:
    int32_t wordsMeasured = 0;

    static int64_t widthOf(uint32_t c) { return int64_t(c % 32) * pt; }
    static int64_t depthOf(uint32_t c) { return c == 'g' || c == 'y' ? 2 * pt : 0; }

    std::array<int64_t, 3> metricsForWord(const std::vector<uint32_t> &word) override
    {
        wordsMeasured++;
        std::array<int64_t, 3> m{0, 0, 0};
        for (uint32_t c : word) {
            m[0] += widthOf(c);
            m[1] = std::max(m[1], depthOf(c));
            m[2] = 5 * pt;
        }
        return m;
    }
    // Single characters measure as one-character words.
    const TexCharacterMetrics *metricsForCharacter(uint32_t c) override
    {
        TexCharacterMetrics &m = characters[c];
        m.exists = true;
        m.width = widthOf(c);
        m.depth = depthOf(c);
        m.height = 5 * pt;
        return &m;
    }

private:
    std::map<uint32_t, TexCharacterMetrics> characters;
};

struct WordFixture {
    CoreFixture f;
    explicit WordFixture(bool unicode = true) : f(unicode) {}
    std::shared_ptr<SumFont> sum = std::make_shared<SumFont>();
    std::shared_ptr<SumFont> other = std::make_shared<SumFont>();

    // Fonts 1 and 2 are test fonts.
    void install(ZKTexCore &c)
    {
        c.ensureFontTables();
        while (c.typesetFontManager->numberOfEntries() < 3)
            c.typesetFontManager->appendFontWithIdentifier(TypesetFontIdentifier("sum", 10 * pt));
        c.typesetFontManager->entryAtIndex(1).font = sum;
        c.typesetFontManager->entryAtIndex(2).font = other;
    }
};

pointer word(ZKTexCore &c, int32_t f, const std::u32string &text)
{
    pointer p = c.newNativeWordNode(f, int32_t(text.size()));
    for (size_t k = 0; k < text.size(); k++)
        c.nativeWordCharacter(p, int32_t(k)) = int32_t(text[k]);
    c.measureNativeWord(p);
    return p;
}

std::u32string text(ZKTexCore &c, pointer p)
{
    std::u32string s;
    for (int32_t k = 0; k < c.nativeWordLength(p); k++)
        s.push_back(char32_t(c.nativeWordCharacter(p, k)));
    return s;
}

using zkt::test::chain;

} // namespace

TEST(TexNativeWords, MeasuredAsAWholeAndSplit)
{
    WordFixture w;
    w.f.run([&](ZKTexCore &c) {
        w.install(c);
        pointer p = word(c, 1, U"bag");
        EXPECT_EQ(c.width(p), (2 + 1 + 7) * pt);
        EXPECT_EQ(c.depth(p), 2 * pt);
        EXPECT_EQ(c.height(p), 5 * pt);
        // A word without characters measures nothing.
        pointer e = word(c, 1, U"");
        EXPECT_EQ(c.width(e) | c.depth(e) | c.height(e), 0);
        c.flush_node_list(e);
        // Cut before character 1: "b" keeps its capacity, "ag" is new.
        c.link(p) = null;
        c.splitNativeWord(p, 1);
        pointer q = c.link(p);
        EXPECT_EQ(text(c, p), U"b");
        EXPECT_EQ(c.nativeWordNodeSize(p), 9);
        EXPECT_EQ(c.width(p), 2 * pt);
        EXPECT_EQ(c.depth(p), 0);
        EXPECT_EQ(text(c, q), U"ag");
        EXPECT_EQ(c.width(q), 8 * pt);
        EXPECT_EQ(c.depth(q), 2 * pt);
        int32_t used = c.var_used;
        c.flush_node_list(p);
        EXPECT_EQ(c.var_used, used - 9 - 8);
    });
}

TEST(TexNativeWords, HpackJoinsTheFragmentsOfAWord)
{
    WordFixture w;
    w.f.run([&](ZKTexCore &c) {
        w.install(c);
        // "ab" disc "c" "d" of font 1, then "e" of font 2: the first four
        // make one word, the discretionary goes with them.
        pointer disc = c.new_disc();
        pointer first = word(c, 1, U"ab");
        pointer otherFont = word(c, 2, U"e");
        pointer list = chain(c, {c.new_kern(pt), first, disc, word(c, 1, U"c"), word(c, 1, U"d"), otherFont});
        int32_t used = c.var_used;
        pointer b = c.hpack(list, 0, additional);
        pointer k = c.list_ptr(b);
        pointer joined = c.link(k);
        EXPECT_NE(joined, first);
        EXPECT_EQ(text(c, joined), U"abcd");
        EXPECT_EQ(c.link(joined), otherFont);
        EXPECT_EQ(c.width(b), pt + (1 + 2 + 3 + 4) * pt + 5 * pt);
        EXPECT_EQ(c.height(b), 5 * pt);
        // The four old nodes and the discretionary are freed.
        EXPECT_EQ(c.var_used, used + 9 + (6 + 4) - (6 + 2) - 2 - (6 + 1) - (6 + 1));
        c.flush_node_list(b);

        // A character node ends the chain; so does a discretionary that is
        // not followed by a word of the font.
        pointer ch = c.get_avail();
        c.font(ch) = null_font;
        c.character(ch) = 'x';
        pointer a = word(c, 1, U"a");
        pointer d2 = c.new_disc();
        list = chain(c, {a, ch, word(c, 1, U"b"), d2, c.new_penalty(0)});
        b = c.hpack(list, 0, additional);
        EXPECT_EQ(c.list_ptr(b), a);
        EXPECT_EQ(text(c, c.link(c.link(a))), U"b");
        EXPECT_EQ(c.link(c.link(c.link(a))), d2);
        c.flush_node_list(b);
    });
}

TEST(TexNativeWords, WordsInsideAReplacementTextAreNotJoined)
{
    WordFixture w;
    w.f.run([&](ZKTexCore &c) {
        w.install(c);
        // A discretionary that replaces the next two nodes: the words it
        // replaces are measured as they are.
        pointer disc = c.new_disc();
        c.replace_count(disc) = 2;
        pointer a = word(c, 1, U"a");
        pointer b = word(c, 1, U"b");
        pointer list = chain(c, {disc, a, b});
        pointer box = c.hpack(list, 0, additional);
        EXPECT_EQ(c.link(disc), a);
        EXPECT_EQ(c.link(a), b);
        EXPECT_EQ(c.width(box), 3 * pt);
        c.flush_node_list(box);
    });
}

TEST(TexNativeWords, ShownAsTheirCharacters)
{
    WordFixture w;
    w.f.run([&](ZKTexCore &c) {
        w.install(c);
        pointer p = word(c, 1, U"h\u00e9");
        c.selector = log_only;
        c.print_ln();
        size_t start = w.f.files->outputs["main.log"].size();
        c.depth_threshold = 0;
        c.breadth_max = 5;
        c.show_node_list(p);
        c.flushOutputBytes();
        EXPECT_EQ(w.f.files->outputs["main.log"].substr(start), "\nNative word node 'h\xc3\xa9'");
        c.flush_node_list(p);
    });
}

// A run of characters longer than a node's 16-bit capacity becomes several
// nodes, each full but the last; hpack does not join them again, and every
// node is freed with the size it was allocated with.
TEST(TexNativeWords, AWordLongerThanANodeHoldsFillsSeveralNodes)
{
    WordFixture w;
    w.f.run([&](ZKTexCore &c) {
        w.install(c);
        zkt::test::Driver d{c, *w.f.files};
        c.cur_font() = 1;
        c.push_nest();
        c.mode() = hmode;
        c.space_factor() = 1000;
        // 69,999 characters of no width, then "b" (2pt); a space ends the word.
        const int32_t total = 70000;
        d.feed(std::string(size_t(total - 1), '@') + "b \\relax");
        int32_t used = c.var_used;
        c.get_x_token();
        c.mainLoopAppendCharacters();
        EXPECT_EQ(c.cur_cmd, spacer);
        pointer first = c.link(c.head());
        ASSERT_NE(first, null);
        pointer second = c.link(first);
        ASSERT_NE(second, null);
        EXPECT_EQ(c.link(second), null);
        EXPECT_EQ(c.tail(), second);
        EXPECT_EQ(c.nativeWordLength(first), ZKTexCore::maxNativeWordLength);
        EXPECT_EQ(c.nativeWordNodeSize(first), 6 + ZKTexCore::maxNativeWordLength);
        EXPECT_EQ(c.nativeWordLength(second), total - ZKTexCore::maxNativeWordLength);
        EXPECT_EQ(c.nativeWordNodeSize(second), 6 + total - ZKTexCore::maxNativeWordLength);
        EXPECT_EQ(c.nativeWordCharacter(second, c.nativeWordLength(second) - 1), 'b');
        EXPECT_EQ(c.width(first), 0);
        EXPECT_EQ(c.width(second), 2 * pt);
        EXPECT_EQ(c.var_used, used + 12 + total);

        // Packing measures both and joins nothing.
        c.link(c.head()) = null;
        c.tail() = c.head();
        pointer b = c.hpack(first, 0, additional);
        EXPECT_EQ(c.list_ptr(b), first);
        EXPECT_EQ(c.link(first), second);
        EXPECT_EQ(c.width(b), 2 * pt);
        c.flush_node_list(b);
        EXPECT_EQ(c.var_used, used);

        // A word that fits is still joined up to the full capacity: a full
        // node and a one-character node of the same font stay apart, two
        // halves join.
        std::u32string half(size_t(ZKTexCore::maxNativeWordLength / 2), U'@');
        pointer h1 = word(c, 1, half);
        pointer h2 = word(c, 1, half + U"a");
        pointer rest = word(c, 1, U"b");
        b = c.hpack(chain(c, {h1, h2, rest}), 0, additional);
        pointer joined = c.list_ptr(b);
        EXPECT_EQ(c.nativeWordLength(joined), ZKTexCore::maxNativeWordLength);
        EXPECT_EQ(text(c, c.link(joined)), U"b");
        EXPECT_EQ(c.width(b), (1 + 2) * pt);
        c.flush_node_list(b);
        EXPECT_EQ(c.var_used, used);
    });
}

// In Unicode mode a font that sets words makes a one-character native word
// where TeX makes a character node; other fonts, and every font in 8-bit
// mode, make character nodes.
TEST(TexNativeWords, NewCharacterInAWordFont)
{
    for (bool unicode : {true, false}) {
        WordFixture w(unicode);
        w.f.run([&](ZKTexCore &c) {
            w.install(c);
            int32_t used = c.var_used;
            pointer p = c.new_character(1, 'g');
            ASSERT_NE(p, null);
            if (unicode) {
                ASSERT_FALSE(c.isCharNode(p));
                EXPECT_EQ(c.type(p), whatsit_node);
                EXPECT_EQ(c.subtype(p), ZKTexCore::nativeWordNode);
                EXPECT_EQ(c.nativeWordFont(p), 1);
                EXPECT_EQ(text(c, p), U"g");
                EXPECT_EQ(c.nativeWordNodeSize(p), 7);
                EXPECT_EQ(c.width(p), 7 * pt);
                EXPECT_EQ(c.depth(p), 2 * pt);
                EXPECT_EQ(c.height(p), 5 * pt);
                EXPECT_EQ(w.sum->wordsMeasured, 1);
            } else {
                EXPECT_TRUE(c.isCharNode(p));
                EXPECT_EQ(c.font(p), 1);
                EXPECT_EQ(c.character(p), 'g');
            }
            c.flush_node_list(p);
            EXPECT_EQ(c.var_used, used);
        });
    }
}

// \accent in a word font: the accent and the accented character are native
// words, placed with the widths of their character codes.
TEST(TexNativeWords, AccentOverANativeWordCharacter)
{
    WordFixture w;
    w.f.run([&](ZKTexCore &c) {
        w.install(c);
        zkt::test::Driver d{c, *w.f.files};
        c.cur_font() = 1;
        c.push_nest();
        c.mode() = hmode;
        c.space_factor() = 1000;
        // Accent "A" (1pt) over "b" (2pt); both 5pt high, the x-height is 0.
        d.feed("65 b");
        c.make_accent();
        pointer k1 = c.link(c.head());
        ASSERT_NE(k1, null);
        ASSERT_EQ(c.type(k1), kern_node);
        EXPECT_EQ(c.width(k1), pt / 2);
        pointer box = c.link(k1);
        ASSERT_EQ(c.type(box), hlist_node);
        EXPECT_EQ(c.shift_amount(box), -5 * pt);
        EXPECT_EQ(text(c, c.list_ptr(box)), U"A");
        pointer k2 = c.link(box);
        ASSERT_EQ(c.type(k2), kern_node);
        EXPECT_EQ(c.width(k2), -pt - pt / 2);
        pointer base = c.link(k2);
        ASSERT_EQ(c.type(base), whatsit_node);
        EXPECT_EQ(text(c, base), U"b");
        EXPECT_EQ(c.tail(), base);
    });
}

// e-TeX's just_copy (reversed displays) copies native words whole with
// their full capacity, including one whose length was reduced by a split.
TEST(TexNativeWords, JustCopyKeepsNativeWords)
{
    WordFixture w;
    w.f.run([&](ZKTexCore &c) {
        w.install(c);
        pointer a = word(c, 1, U"bag");
        c.link(a) = null;
        c.splitNativeWord(a, 1); // "b" with capacity 3, then "ag"
        pointer list = chain(c, {c.new_kern(pt), a, c.link(a), c.new_kern(2 * pt)});
        int32_t used = c.var_used;
        c.just_copy(list, temp_head, null);
        std::vector<pointer> copies;
        for (pointer p = c.link(temp_head); p != null; p = c.link(p))
            copies.push_back(p);
        ASSERT_EQ(copies.size(), 4u);
        EXPECT_EQ(c.width(copies[0]), pt);
        EXPECT_NE(copies[1], a);
        EXPECT_EQ(c.subtype(copies[1]), ZKTexCore::nativeWordNode);
        EXPECT_EQ(text(c, copies[1]), U"b");
        EXPECT_EQ(c.nativeWordNodeSize(copies[1]), 9);
        EXPECT_EQ(c.width(copies[1]), 2 * pt);
        EXPECT_EQ(c.nativeWordFont(copies[1]), 1);
        EXPECT_EQ(text(c, copies[2]), U"ag");
        EXPECT_EQ(c.depth(copies[2]), 2 * pt);
        EXPECT_EQ(c.width(copies[3]), 2 * pt);
        EXPECT_EQ(c.var_used, used + 2 + 9 + 8 + 2);
        c.flush_node_list(c.link(temp_head));
        c.flush_node_list(list);
        EXPECT_EQ(c.var_used, used - 2 - 9 - 8 - 2);
    });
}

// Going into display math after a paragraph of native words: \predisplaysize
// is where the last visible item of the last line ends, native words seen
// like characters, or max_dimen when glue stretched before one of them
// (the current font, the null font, adds no quads).
TEST(TexNativeWords, PredisplaySizeMeasuresNativeWords)
{
    struct Case {
        const char *name;
        std::function<pointer(ZKTexCore &)> list;
        scaled size;
    };
    const std::vector<Case> cases = {
        {"one word", [](ZKTexCore &c) { return word(c, 1, U"bag"); }, 10 * pt},
        {"a kern after the words",
         [](ZKTexCore &c) {
             return chain(c, {word(c, 1, U"ab"), c.new_kern(4 * pt), word(c, 2, U"c"), c.new_kern(7 * pt)});
         },
         (3 + 4 + 3) * pt},
        {"a whatsit after the words",
         [](ZKTexCore &c) {
             pointer s = c.newWhatsitNode(special_node, write_node_size);
             c.write_tokens(s) = null;
             return chain(c, {word(c, 1, U"ab"), s});
         },
         3 * pt},
        {"a word after stretched glue",
         [](ZKTexCore &c) {
             pointer g = c.new_spec(zero_glue);
             c.stretch(g) = pt;
             return chain(c, {word(c, 1, U"a"), c.new_glue(g), word(c, 1, U"b")});
         },
         max_dimen},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        WordFixture w;
        w.f.run([&](ZKTexCore &c) {
            w.install(c);
            zkt::test::Driver d{c, *w.f.files};
            d.plainCatcodes();
            c.hsize() = 100 * pt;
            c.cur_font() = null_font;
            c.push_nest();
            c.mode() = hmode;
            c.space_factor() = 1000;
            pointer list = k.list(c);
            c.link(c.head()) = list;
            pointer t = list;
            while (c.link(t) != null)
                t = c.link(t);
            c.tail() = t;
            d.feed("$");
            c.cur_cmd = math_shift;
            c.init_math();
            EXPECT_EQ(c.mode(), mmode);
            EXPECT_EQ(c.pre_display_size(), k.size);
        });
    }
}
