#include <gtest/gtest.h>

#include "tests/support/MissingOracle.h"

#include <fstream>
#include <sstream>

#include "engine/tex/TexTestSupport.h"

using namespace zkt;
using zkt::test::CoreFixture;
using zkt::test::Driver;
using zkt::test::withDriver;

namespace {

// \patterns with the given braced text.
void patterns(ZKTexCore &c, Driver &d, const std::string &text)
{
    d.feed(text);
    c.new_patterns();
    d.dropLevel();
}

void exceptions(ZKTexCore &c, Driver &d, const std::string &text)
{
    d.feed(text);
    c.new_hyph_exceptions();
    d.dropLevel();
}

// The word with a "-" at every hyphen position that the tables give, as
// \showhyphens would show it (without ligatures): letters are code points.
std::string shownHyphens(ZKTexCore &c, const std::u32string &word, int32_t left = 2, int32_t right = 3,
                         int32_t language = 0)
{
    c.cur_lang = language;
    c.l_hyf = left;
    c.r_hyf = right;
    c.set_hyph_index();
    c.hn = 0;
    for (char32_t ch : word) {
        c.set_lc_code(int32_t(ch));
        c.hn++;
        c.hc[c.hn] = c.hc[0];
    }
    std::string out;
    auto put = [&out](char32_t ch) {
        if (ch < 0x80) {
            out.push_back(char(ch));
        } else if (ch < 0x800) {
            out.push_back(char(0xC0 | (ch >> 6)));
            out.push_back(char(0x80 | (ch & 0x3F)));
        } else {
            out.push_back(char(0xE0 | (ch >> 12)));
            out.push_back(char(0x80 | ((ch >> 6) & 0x3F)));
            out.push_back(char(0x80 | (ch & 0x3F)));
        }
    };
    if (!c.findHyphenPositions()) {
        for (char32_t ch : word)
            put(ch);
        return out + " (no patterns)";
    }
    for (int32_t j = 1; j <= int32_t(word.size()); j++) {
        put(word[size_t(j - 1)]);
        if (j >= left && j <= int32_t(word.size()) - right && (c.hyf[j] & 1))
            out.push_back('-');
    }
    return out;
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The braced argument that follows `command` in `text`, with its braces.
std::string bracedAfter(const std::string &text, const std::string &command)
{
    size_t at = text.find(command);
    if (at == std::string::npos)
        return {};
    size_t open = text.find('{', at);
    size_t close = text.find('}', open);
    return text.substr(open, close - open + 1);
}

const char *plainHyphenPath = "/usr/share/texlive/texmf-dist/tex/generic/hyphen/hyphen.tex";

} // namespace

// The patterns of the TeXbook's appendix H, hand-checked: hy3phe2n5a4t2ion.
TEST(TexHyphenation, SmallPatternSetFindsLiangsHyphens)
{
    std::string result;
    withDriver(false, [&](ZKTexCore &c, Driver &d) {
        patterns(c, d, "{.hy1p he2n hena4 hen5at 1na n2at 1tio 2io o2n}");
        EXPECT_TRUE(c.trie_not_ready);
        c.init_trie();
        EXPECT_FALSE(c.trie_not_ready);
        result = shownHyphens(c, U"hyphenation");
        // Case folds through \lccode; other languages have no patterns.
        EXPECT_EQ(shownHyphens(c, U"HYPHENATION"), "HY-PHEN-ATION");
        EXPECT_EQ(shownHyphens(c, U"hyphenation", 2, 3, 7), "hyphenation (no patterns)");
    });
    EXPECT_EQ(result, "hy-phen-ation");
}

// Plain TeX's own hyphen.tex (patterns and exceptions) gives the hyphens
// that Knuth's tex shows with \showhyphens for these words.
TEST(TexHyphenation, PlainPatternsMatchTeX)
{
    std::string text = readFile(plainHyphenPath);
    if (text.empty())
        ZK_MISSING_ORACLE() << "hyphen.tex is not installed";
    withDriver(false, [&](ZKTexCore &c, Driver &d) {
        patterns(c, d, bracedAfter(text, "\\patterns"));
        exceptions(c, d, bracedAfter(text, "\\hyphenation"));
        c.init_trie();
        // clang-format off
        const std::pair<const char32_t *, const char *> words[] = {
            {U"hyphenation", "hy-phen-ation"},
            {U"concatenation", "con-cate-na-tion"},
            {U"difficult", "dif-fi-cult"},
            {U"typesetting", "type-set-ting"},
            {U"paragraphs", "para-graphs"},
            {U"mathematics", "math-e-mat-ics"},
            {U"associate", "as-so-ciate"}, // an exception of hyphen.tex
            {U"programming", "pro-gram-ming"},
            {U"computer", "com-puter"},
            {U"algorithm", "al-go-rithm"},
            {U"representation", "rep-re-sen-ta-tion"},
            {U"information", "in-for-ma-tion"},
            {U"beautiful", "beau-ti-ful"},
        };
        // clang-format on
        for (const auto &[word, expected] : words)
            EXPECT_EQ(shownHyphens(c, word), expected);
        // The sizes that tex -ini reports when it dumps plain.fmt:
        // "Hyphenation trie of length 6075 has 181 ops".
        EXPECT_EQ(c.trie_max, 6075);
        EXPECT_EQ(c.trie_op_ptr, 181);
        EXPECT_EQ(c.op_start[0], 0);
        EXPECT_EQ(c.hyph_count, 14);
    });
}

// Without \patterns the packed trie is 257 empty entries in both modes and
// finds nothing.
TEST(TexHyphenation, NoPatternsPacksAnEmptyTrie)
{
    for (bool unicode : {false, true}) {
        withDriver(unicode, [&](ZKTexCore &c, Driver &) {
            c.init_trie();
            EXPECT_EQ(c.trie_max, 256);
            EXPECT_EQ(c.trie_char(0), '?');
            for (int32_t k = 1; k <= 256; k++) {
                EXPECT_EQ(c.trie_link(k), 0);
                EXPECT_EQ(c.trie_char(k), 0);
                EXPECT_EQ(c.trie_op(k), 0);
            }
            EXPECT_EQ(shownHyphens(c, U"hyphenation", 1, 1), "hyphenation");
        });
    }
}

// In Unicode mode the packing window is 65536 codes wide, and letters
// beyond 255 work in patterns and exceptions.
TEST(TexHyphenation, UnicodeLettersInPatternsAndExceptions)
{
    withDriver(true, [&](ZKTexCore &c, Driver &d) {
        for (int32_t ch = 0x430; ch <= 0x44F; ch++) {
            c.lc_code(ch) = ch;
            c.lc_code(ch - 0x20) = ch;
            c.cat_code(ch) = letter;
            c.cat_code(ch - 0x20) = letter;
        }
        patterns(c, d, "{а1б 2бв .г3д}");
        exceptions(c, d, "{же-ле-зо}");
        c.init_trie();
        EXPECT_GE(c.trie_max, 65536);
        EXPECT_EQ(shownHyphens(c, U"ааббвв", 1, 1), "аа-ббвв");
        EXPECT_EQ(shownHyphens(c, U"гдгд", 1, 1), "г-дгд");
        EXPECT_EQ(shownHyphens(c, U"ЖЕЛЕЗО", 1, 1), "ЖЕ-ЛЕ-ЗО");
    });
}

// A word entered twice is stored twice; the later entry is found first.
TEST(TexHyphenation, LaterExceptionWins)
{
    withDriver(false, [&](ZKTexCore &c, Driver &d) {
        exceptions(c, d, "{ta-ble}");
        exceptions(c, d, "{tab-le}");
        EXPECT_EQ(c.hyph_count, 2);
        c.init_trie();
        EXPECT_EQ(shownHyphens(c, U"table", 1, 1), "tab-le");
        EXPECT_EQ(shownHyphens(c, U"tables", 1, 1), "tables");
        // Exceptions belong to the language they were given in.
        EXPECT_EQ(shownHyphens(c, U"table", 1, 1, 3), "table (no patterns)");
    });
}

// The errors of \patterns and \hyphenation, with their help texts; the run
// goes on.
TEST(TexHyphenation, InputErrors)
{
    std::string log = withDriver(false, [&](ZKTexCore &c, Driver &d) {
        patterns(c, d, "{a1b a2b x-1y \\relax}");
        exceptions(c, d, "{ab1c \\relax de-f}");
        c.init_trie();
        EXPECT_EQ(shownHyphens(c, U"def", 1, 1), "de-f");
        EXPECT_EQ(shownHyphens(c, U"abc", 1, 1), "abc");
        patterns(c, d, "{q1r}");
        EXPECT_EQ(shownHyphens(c, U"qr", 1, 1), "qr");
    });
    EXPECT_NE(log.find("! Duplicate pattern.\n"), std::string::npos) << log;
    EXPECT_NE(log.find("! Nonletter.\n"), std::string::npos);
    EXPECT_NE(log.find("! Bad \\patterns.\n"), std::string::npos);
    EXPECT_NE(log.find("(See Appendix H.)"), std::string::npos);
    EXPECT_NE(log.find("! Not a letter.\n"), std::string::npos);
    EXPECT_NE(log.find("Letters in \\hyphenation words must have \\lccode>0."), std::string::npos);
    EXPECT_NE(log.find("! Improper \\hyphenation will be flushed.\n"), std::string::npos);
    EXPECT_NE(log.find("and hyphens. But continue; I'll forgive and forget."), std::string::npos);
    EXPECT_NE(log.find("! Too late for \\patterns.\n"), std::string::npos);
    EXPECT_NE(log.find("All patterns must be given before typesetting begins."), std::string::npos);
}

// Ops are shared between equal triples; the 1024th op of one language is
// refused.
TEST(TexHyphenation, OpsPerLanguageAreCapped)
{
    CoreFixture f;
    int32_t made = 0;
    TexRunOutcome outcome = f.run([&](ZKTexCore &c) {
        c.ensureHyphenationTables();
        c.cur_lang = 0;
        EXPECT_EQ(c.new_trie_op(1, 2, 0), 1);
        EXPECT_EQ(c.new_trie_op(1, 2, 0), 1);
        c.cur_lang = 1;
        EXPECT_EQ(c.new_trie_op(1, 2, 0), 1);
        c.cur_lang = 0;
        for (int32_t v = 1; v < 2000; v++) {
            c.new_trie_op(0, 1, v);
            made = c.trie_used[0];
        }
    });
    EXPECT_EQ(outcome, TexRunOutcome::failed);
    EXPECT_EQ(made, 1023);
    EXPECT_NE(f.log().find("TeX capacity exceeded, sorry [pattern memory ops per language=1023]"), std::string::npos)
        << f.log();
}

// \savinghyphcodes keeps the \lccode values of 0..255 with the patterns;
// later changes of \lccode do not affect hyphenation in that language.
// Letters beyond 255 keep using their \lccode.
TEST(TexHyphenation, SavedHyphenationCodes)
{
    withDriver(true, [&](ZKTexCore &c, Driver &d) {
        c.lc_code(0x430) = 0x430;
        c.lc_code(0x431) = 0x430;
        c.cat_code(0x430) = letter;
        c.saving_hyph_codes() = 1;
        c.int_par(language_code) = 2;
        patterns(c, d, "{a1b а1а}");
        c.int_par(language_code) = 0;
        c.init_trie();
        EXPECT_NE(c.hyph_start, 0);
        c.lc_code('a') = 0;
        c.lc_code('B') = 0;
        EXPECT_EQ(shownHyphens(c, U"aBab", 1, 1, 2), "a-Ba-b");
        EXPECT_EQ(shownHyphens(c, U"абаа", 1, 1, 2), "а-б-а-а");
        // Language 0 has no stored codes: \lccode rules there.
        c.cur_lang = 0;
        c.set_hyph_index();
        EXPECT_EQ(c.hyph_index, 0);
        c.set_lc_code('a');
        EXPECT_EQ(c.hc[0], 0);
    });
}
