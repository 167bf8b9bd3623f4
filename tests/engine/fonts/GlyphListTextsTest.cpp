#include <gtest/gtest.h>

#include "engine/fonts/GlyphListTexts.h"

namespace zkt {
namespace glyphlisttextstest {

TEST(GlyphListTexts, NamesAreReadAsXdvipdfmxReadsThem)
{
    // Three lists in their precedence: the first to know a name gives its
    // text.
    auto lists =
        GlyphListTexts::fromTexts({"# first\nDelta;2206\n", "Delta;0394\nangbracketleft;27E8,2329\nsummation;2211\n",
                                   "a;0061\nf;0066\ni;0069\nff;FB00\nradical;221A\nbroken;12G4\n"
                                   "dalethatafpatah;05D3 05B2\n"});
    struct Case {
        const char *name;
        std::u32string text;
    } cases[] = {
        {"Delta", U"\u2206"},
        {"angbracketleft", U"\u27E8"},
        {"ff", U"\uFB00"},
        {"dalethatafpatah", U"\u05D3\u05B2"},
        {"a.sc", U"a"},
        {"f_i", U"fi"},
        {"f_i.alt", U"fi"},
        {"f_nosuch", U""},
        {"summationtext", U"\u2211"},
        {"summationdisplay", U"\u2211"},
        {"radicalbig", U"\u221A"},
        {"radicalBigg", U"\u221A"},
        {"Asmall", U"a"},
        {"uni2211", U"\u2211"},
        {"uni22110041", U"\u2211A"},
        {"u1D400", U"\U0001D400"},
        {"uniD800", U""},
        {"text", U""},
        {"broken", U""},
        {"nosuch", U""},
        {"", U""},
        {".notdef", U""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(lists->text(c.name), c.text) << c.name;
}

} // namespace glyphlisttextstest
} // namespace zkt
