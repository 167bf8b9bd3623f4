#include <gtest/gtest.h>

#include "engine/fonts/TypesetFont.h"
#include "engine/fonts/TypesetFontManager.h"
#include "engine/tex/TexTestSupport.h"

using namespace zkt;
using zkt::test::CoreFixture;
using zkt::test::Driver;

namespace {

constexpr scaled pt = 65536;

// A font that sets whole words, each character 1pt wide per code unit of
// its position in the alphabet ('a' 1pt, 'b' 2pt, ...; others 5pt), so that
// a word is exactly as wide as its characters together.
class SumWidthFont : public zkt::test::WordSettingTestFont {
public:
    static int64_t widthOf(uint32_t c) { return (c >= 'a' && c <= 'z') ? int64_t(c - 'a' + 1) * pt : 5 * pt; }
    std::array<int64_t, 3> metricsForWord(const std::vector<uint32_t> &word) override
    {
        int64_t w = 0;
        for (uint32_t c : word)
            w += widthOf(c);
        return {w, 2 * pt, 7 * pt};
    }
};

// Font 1 of the run: the word-setting test font, hyphen character "-".
int32_t addTestFont(ZKTexCore &c)
{
    c.ensureFontTables();
    c.typesetFontManager->appendFontWithIdentifier(TypesetFontIdentifier(zkc::String("sumwidth"), 0));
    c.typesetFontManager->entryAtIndex(1).font = std::make_shared<SumWidthFont>();
    c.fontInfo.push_back({});
    c.font_ptr = 1;
    c.hyphen_char(1) = '-';
    c.font_name(1) = c.str(TS::nullfont);
    c.font_area(1) = c.str(TS::empty);
    return 1;
}

pointer nativeWord(ZKTexCore &c, int32_t f, const std::u32string &text)
{
    pointer p = c.newNativeWordNode(f, int32_t(text.size()));
    for (size_t k = 0; k < text.size(); k++)
        c.nativeWordCharacter(p, int32_t(k)) = int32_t(text[k]);
    c.measureNativeWord(p);
    return p;
}

std::u32string wordOf(ZKTexCore &c, pointer p)
{
    std::u32string s;
    for (int32_t k = 0; k < int32_t(c.nativeWordLength(p)); k++)
        s.push_back(char32_t(c.nativeWordCharacter(p, k)));
    return s;
}

// The list from p on as text: native words as they are, "|" for
// glue, "{pre}" for a discretionary, "[]" for anything else.
std::string shown(ZKTexCore &c, pointer p)
{
    std::string out;
    for (; p != null; p = c.link(p)) {
        if (p >= c.hi_mem_min) {
            out += "?";
        } else if (c.type(p) == whatsit_node && c.subtype(p) == ZKTexCore::nativeWordNode) {
            for (char32_t ch : wordOf(c, p))
                out.push_back(char(ch));
        } else if (c.type(p) == glue_node) {
            out += "|";
        } else if (c.type(p) == disc_node) {
            out += "{" + shown(c, c.pre_break(p)) + "}";
        } else {
            out += "[]";
        }
    }
    return out;
}

// Packs patterns that allow hyphens after the 2nd and 6th letters of
// "abcdefghijk" and sets up the word scan's language for them.
void prepareHyphenation(ZKTexCore &c, Driver &d)
{
    d.feed("{b1c f1g}");
    c.new_patterns();
    d.dropLevel();
    c.init_trie();
    c.cur_lang = 0;
    c.l_hyf = 2;
    c.r_hyf = 3;
    c.set_hyph_index();
}

} // namespace

// The word after glue is cut at its hyphen positions into native words of
// the same font, with a discretionary holding the hyphen character; widths
// stay the sum of the characters'.
TEST(TexLineBreak, NativeWordsHyphenate)
{
    const std::pair<std::u32string, std::string> cases[] = {
        {U"abcdefghijk", "|ab{-}cdef{-}ghijk|"},
        // Leading and trailing non-letters stay in nodes of their own.
        {U"((abcdefghijk).", "|((ab{-}cdef{-}ghijk).|"},
        // Too short for \lefthyphenmin plus \righthyphenmin: untouched.
        {U"abcd", "|abcd|"},
        // Only the last character is a letter: the node is split there, and
        // the word of one letter is not hyphenated.
        {U"(((a", "|(((a|"},
    };
    for (const auto &[word, expected] : cases) {
        CoreFixture f;
        f.run([&](ZKTexCore &c) {
            Driver d{c, *f.files};
            d.plainCatcodes();
            int32_t font = addTestFont(c);
            prepareHyphenation(c, d);
            pointer g = c.new_glue(zero_glue);
            pointer w = nativeWord(c, font, word);
            pointer g2 = c.new_glue(zero_glue);
            c.link(g) = w;
            c.link(w) = g2;
            c.cur_p = g;
            c.tryToHyphenateFollowingWord();
            EXPECT_EQ(shown(c, g), expected);
            scaled total = 0;
            for (pointer p = c.link(g); p != g2; p = c.link(p)) {
                if (c.type(p) == whatsit_node)
                    total += c.width(p);
            }
            scaled wanted = 0;
            for (char32_t ch : word)
                wanted += scaled(SumWidthFont::widthOf(ch));
            EXPECT_EQ(total, wanted);
        });
    }
}

// A word of more than 63 letters: the first 63 are hyphenated, the rest of
// the node stays with the last piece.
TEST(TexLineBreak, LongNativeWord)
{
    CoreFixture f;
    f.run([&](ZKTexCore &c) {
        Driver d{c, *f.files};
        d.plainCatcodes();
        int32_t font = addTestFont(c);
        prepareHyphenation(c, d);
        std::u32string word;
        for (int k = 0; k < 7; k++)
            word += U"abcdefghijk";
        // Glue after the word, as at the end of any paragraph: the nodes
        // after a word must permit hyphenation.
        pointer g = c.new_glue(zero_glue);
        pointer w = nativeWord(c, font, word);
        c.link(g) = w;
        c.link(w) = c.new_glue(zero_glue);
        c.cur_p = g;
        c.tryToHyphenateFollowingWord();
        EXPECT_EQ(c.hn, 63);
        std::string out = shown(c, g);
        // Letter 61 is too close to the end for \righthyphenmin; the last
        // hyphen falls after letter 57.
        EXPECT_EQ(out.rfind("{-}"), out.size() - std::string("{-}cdefghijkabcdefghijk|").size()) << out;
    });
}

// A native word in a paragraph: a whole line_break run on the second pass
// breaks inside the word at a hyphen.
TEST(TexLineBreak, ParagraphBreaksInsideNativeWord)
{
    CoreFixture f;
    f.run([&](ZKTexCore &c) {
        Driver d{c, *f.files};
        d.plainCatcodes();
        int32_t font = addTestFont(c);
        d.feed("{b1c f1g}");
        c.new_patterns();
        d.dropLevel();
        // "aaaa abcdef-" fills the line exactly.
        c.hsize() = 33 * pt;
        c.pretolerance() = -1;
        c.tolerance() = 10000;
        pointer fill = c.new_spec(zero_glue);
        c.stretch(fill) = pt;
        c.stretch_order(fill) = fil;
        c.par_fill_skip() = fill;
        c.push_nest();
        c.mode() = hmode;
        c.prev_graf() = (2 * 0100 + 3) * 0200000;
        pointer spec = c.new_spec(zero_glue);
        c.width(spec) = 3 * pt;
        c.stretch(spec) = 2 * pt;
        auto append = [&](pointer p) {
            c.link(c.tail()) = p;
            c.tail() = p;
        };
        append(nativeWord(c, font, U"aaaa"));
        append(c.new_glue(spec));
        append(nativeWord(c, font, U"abcdefghijk"));
        c.line_break(false);
        EXPECT_EQ(c.prev_graf(), 2);
        // The first line ends with the hyphen after "abcdef"; packing joins
        // the pieces of the word and the hyphen into one native word again.
        pointer first = c.link(c.head());
        ASSERT_NE(first, null);
        EXPECT_EQ(c.type(first), hlist_node);
        std::string line = shown(c, c.list_ptr(first));
        EXPECT_EQ(line, "aaaa|abcdef-|") << line;
    });
}

// Before a display (line_break(true)) the \displaywidowpenalties array
// replaces \widowpenalties; entries beyond the array's count repeat its
// last entry, and \brokenpenalty adds after a discretionary break.
TEST(TexLineBreak, DisplayWidowPenaltiesBeforeADisplay)
{
    for (bool display : {false, true}) {
        CoreFixture f;
        f.run([&](ZKTexCore &c) {
            auto penaltyArray = [&c](std::vector<int32_t> values) {
                int32_t n = int32_t(values.size());
                pointer p = c.get_node(2 * (n / 2 + 1) + 1);
                c.info(p) = n / 2 + 1;
                c.mem(p + 1).cint = n;
                for (int32_t k = 0; k < n; k++)
                    c.mem(p + 2 + k).cint = values[size_t(k)];
                return p;
            };
            // Each 30pt box fills a line; two never fit.
            c.hsize() = 30 * pt;
            c.widow_penalties_ptr() = penaltyArray({7, 8});
            c.display_widow_penalties_ptr() = penaltyArray({300, 400});
            c.broken_penalty() = 50;
            c.push_nest();
            c.mode() = hmode;
            auto append = [&](pointer p) {
                c.link(c.tail()) = p;
                c.tail() = p;
            };
            for (int k = 0; k < 4; k++) {
                pointer b = c.new_null_box();
                c.width(b) = 30 * pt;
                append(b);
                if (k < 3)
                    append(k == 1 ? c.new_disc() : c.new_penalty(eject_penalty));
            }
            c.pretolerance() = -1;
            c.line_break(display);
            std::vector<int32_t> penalties;
            for (pointer p = c.link(c.head()); p != null; p = c.link(p))
                if (c.type(p) == penalty_node)
                    penalties.push_back(c.penalty(p));
            EXPECT_EQ(c.prev_graf(), 4);
            if (display)
                EXPECT_EQ(penalties, (std::vector<int32_t>{400, 400 + 50, 300}));
            else
                EXPECT_EQ(penalties, (std::vector<int32_t>{8, 8 + 50, 7}));
        });
    }
}
