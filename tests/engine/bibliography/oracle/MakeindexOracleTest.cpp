// The index files written by our index processor against those of Debian's
// makeindex, run on the same .idx and .ist files in a temporary folder.

#include <gtest/gtest.h>

#include "tests/support/MissingOracle.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/bibliography/makeindex/MakeindexTestSupport.h"

namespace zkt::testing {
namespace {

bool haveMakeindex() { return std::system("command -v makeindex >/dev/null 2>&1") == 0; }

// makeindex breaks long lines after a delimiter and continues with two tabs;
// ours never breaks them.
std::string unwrapInd(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 3, "\n\t\t") == 0) {
            i += 2;
            continue;
        }
        out += text[i];
    }
    return out;
}

struct OracleCase {
    const char* name;
    const char* idx;
    const char* ist;  // empty: the default style
    bool letter;
    bool german;
};

const OracleCase kCases[] = {
    {"plain keys", "\\indexentry{banana}{3}\n\\indexentry{apple}{1}\n\\indexentry{avocado}{2}\n"
                   "\\indexentry{cherry}{10}\n\\indexentry{apple}{5}\n", "", false, false},
    {"sub-entries", "\\indexentry{fruit!apple}{1}\n\\indexentry{fruit}{2}\n\\indexentry{fruit!pear!green}{3}\n"
                    "\\indexentry{fruit!pear}{4}\n\\indexentry{veg!kale!curly}{5}\n\\indexentry{veg!bean}{6}\n"
                    "\\indexentry{zebra}{7}\n", "", false, false},
    {"sort keys", "\\indexentry{alpha@\\textit{alpha}}{1}\n\\indexentry{beta@$\\beta$}{2}\n"
                  "\\indexentry{alpha}{3}\n\\indexentry{gamma@\\textbf{G}!delta@$\\delta$}{4}\n", "", false, false},
    {"encapsulators and see", "\\indexentry{dog|textbf}{3}\n\\indexentry{dog|textbf}{4}\n\\indexentry{dog}{6}\n"
                              "\\indexentry{dog|textbf}{5}\n\\indexentry{cat|see{dog}}{9}\n"
                              "\\indexentry{hound|seealso{dog}}{2}\n\\indexentry{emu|emph}{2}\n"
                              "\\indexentry{emu|emph}{7}\n", "", false, false},
    {"neighbouring encapsulators", "\\indexentry{a|textbf}{3}\n\\indexentry{a|textit}{4}\n"
                                   "\\indexentry{a|textit}{5}\n\\indexentry{a}{6}\n\\indexentry{b|textbf}{3}\n"
                                   "\\indexentry{b|textbf}{4}\n\\indexentry{b|textit}{5}\n", "", false, false},
    {"explicit ranges", "\\indexentry{echo|(}{10}\n\\indexentry{echo|)}{14}\n\\indexentry{fox|(textbf}{3}\n"
                        "\\indexentry{fox|)}{8}\n\\indexentry{golf|(}{5}\n\\indexentry{golf|)}{5}\n", "", false, false},
    {"runs of pages", "\\indexentry{a}{1}\n\\indexentry{a}{2}\n\\indexentry{a}{3}\n\\indexentry{a}{7}\n"
                      "\\indexentry{a}{8}\n\\indexentry{a}{12}\n\\indexentry{a}{12}\n\\indexentry{b}{4}\n"
                      "\\indexentry{b}{5}\n\\indexentry{b}{6}\n\\indexentry{b}{7}\n", "", false, false},
    {"roman and arabic pages", "\\indexentry{pref}{iv}\n\\indexentry{pref}{v}\n\\indexentry{pref}{vi}\n"
                               "\\indexentry{pref}{x}\n\\indexentry{body}{3}\n\\indexentry{body}{xii}\n"
                               "\\indexentry{body}{15}\n", "", false, false},
    {"quoted characters", "\\indexentry{\"!bang}{1}\n\\indexentry{at\"@sign}{2}\n\\indexentry{bar\"|x}{3}\n"
                          "\\indexentry{q\"\"q}{4}\n\\indexentry{\\\"o}{5}\n\\indexentry{o}{6}\n", "", false, false},
    {"quotes in page commands", "\\indexentry{a|te\"xtbf}{1}\n\\indexentry{b|te\"|xt}{2}\n"
                                "\\indexentry{d|te\"\"xt}{4}\n\\indexentry{e|te\"!xt}{5}\n"
                                "\\indexentry{f|te\"@xt}{6}\n\\indexentry{g|te\\\"xt}{7}\n"
                                "\\indexentry{h|te\\\\\"xt}{8}\n\\indexentry{i|(te\"xt}{9}\n\\indexentry{i|)}{10}\n"
                                "\\indexentry{j|see{x\"y}}{11}\n\\indexentry{k\"|x|te\"xt}{12}\n"
                                "\\indexentry{l|\"(x}{13}\n\\indexentry{l|)}{15}\n\\indexentry{m|te\"\\\"xt}{16}\n",
     "", false, false},
    {"redefined quote in page commands", "\\indexentry{a|te+xtbf}{1}\n\\indexentry{b|te+|xt}{2}\n"
                                         "\\indexentry{c|te\"xt}{3}\n\\indexentry{d|te++xt}{4}\n"
                                         "\\indexentry{e|te+!xt}{5}\n\\indexentry{f|te+@xt}{6}\n"
                                         "\\indexentry{g|te\\+xt}{7}\n\\indexentry{h|te\\\\+xt}{8}\n"
                                         "\\indexentry{i|(te+xt}{9}\n\\indexentry{i|)}{10}\n"
                                         "\\indexentry{j|see{x+y}}{11}\n\\indexentry{k+|x|te+xt}{12}\n"
                                         "\\indexentry{l|+(x}{13}\n\\indexentry{l|)}{15}\n"
                                         "\\indexentry{m|te+\\+xt}{16}\n\\indexentry{n|see{\"}}{17}\n",
     "quote '+'\n", false, false},
    {"quoted and escaped braces", "\\indexentry{a|te\"}x}{1}\n\\indexentry{{b|te}x}{2}\n"
                                  "\\indexentry{c\"{|te}{3}\n\\indexentry{d|te{\"{}}{4}\n"
                                  "\\indexentry{e\\\"{x}}{5}\n\\indexentry{f\\{x}{6}\n\\indexentry{g|te\\{x}{7}\n"
                                  "\\indexentry{h\\\\}{8}\n\\indexentry{i|x\\\\}{9}\n\\indexentry{j\\|x}{10}\n",
     "", false, false},
    {"case and blanks", "\\indexentry{Apple}{1}\n\\indexentry{apple}{2}\n\\indexentry{sea lion}{3}\n"
                        "\\indexentry{seal}{4}\n\\indexentry{Sea}{5}\n", "", false, false},
    {"letter ordering", "\\indexentry{sea lion}{3}\n\\indexentry{seal}{4}\n\\indexentry{sea}{5}\n"
                        "\\indexentry{apple pie}{1}\n\\indexentry{applesauce}{2}\n", "", true, false},
    {"long lines", "\\indexentry{a very long entry name that keeps going and going for many words here}{1}\n"
                   "\\indexentry{a very long entry name that keeps going and going for many words here}{3}\n"
                   "\\indexentry{a very long entry name that keeps going and going for many words here}{5}\n"
                   "\\indexentry{a very long entry name that keeps going and going for many words here}{7}\n"
                   "\\indexentry{a very long entry name that keeps going and going for many words here}{9}\n",
     "", false, false},
    {"symbols before words", "\\indexentry{*star}{1}\n\\indexentry{apple}{2}\n\\indexentry{$x$}{3}\n", "", false, false},
    {"custom style strings", "\\indexentry{apple}{1}\n\\indexentry{apple}{2}\n\\indexentry{apple}{3}\n"
                             "\\indexentry{apple!core}{4}\n\\indexentry{banana}{5}\n\\indexentry{banana}{9}\n"
                             "\\indexentry{cherry|textit}{6}\n",
     "preamble \"\\\\begin{myindex}\\n\"\npostamble \"\\n\\\\end{myindex}\\n\"\n"
     "item_0 \"\\n\\\\entry{\" delim_0 \"}{\" delim_1 \" -- \" delim_t \"}\"\n"
     "delim_n \"; \" delim_r \"..\" group_skip \"\\n\\\\skip\"\n"
     "encap_prefix \"<\" encap_infix \":\" encap_suffix \">\"\n",
     false, false},
    {"custom special characters", "\\idx{fruit>apple=\\emph{apple}}{1}\n\\idx{fruit>pear#textbf}{2}\n"
                                  "\\idx{x~>y}{3}\n",
     "keyword \"\\\\idx\"\nlevel '>'\nactual '='\nencap '#'\nquote '~'\n", false, false},
    {"headings", "\\indexentry{apple}{1}\n\\indexentry{Banana}{2}\n\\indexentry{blue}{3}\n\\indexentry{cherry}{4}\n",
     "headings_flag 1\nheading_prefix \"\\n\\\\head{\"\nheading_suffix \"}\"\n", false, false},
    {"lower-case headings", "\\indexentry{apple}{1}\n\\indexentry{Banana}{2}\n",
     "headings_flag -1\nheading_prefix \"\\\\h{\"\nheading_suffix \"}\"\n", false, false},
    {"item strings after empty pages", "\\indexentry{a!b}{4}\n\\indexentry{c}{1}\n\\indexentry{c!d}{2}\n"
                                       "\\indexentry{e!f!g}{3}\n\\indexentry{e!f}{5}\n\\indexentry{e!h!i}{6}\n",
     "item_x1 \"\\n  \\\\X1 \"\nitem_01 \"\\n  \\\\O1 \"\nitem_x2 \"\\n  \\\\X2 \"\nitem_12 \"\\n  \\\\T2 \"\n",
     false, false},
    {"blanks around the arguments", "\\indexentry {b}{2}\n\\indexentry{a} {1} \n\\indexentry\t{c}\t{3}\n", "", false,
     false},
    {"blank and CRLF lines", "\r\n\\indexentry{b}{2}\r\n\r\n   \\indexentry{a}{1}   \r\n", "", false, false},
    {"accepted ignored keys", "\\indexentry{a}{1}\n\\indexentry{a}{2}\n",
     "line_max 1000\nindent_space \"  \"\nindent_length 4\n% comment\nlethead_flag 0\n", false, false},
};

class MakeindexOracle : public ::testing::TestWithParam<OracleCase> {};

TEST_P(MakeindexOracle, sameIndexAsMakeindex) {
    if (!haveMakeindex()) ZK_MISSING_ORACLE() << "makeindex is not installed";
    const OracleCase& c = GetParam();
    TempFolder folder;
    folder.write("theirs.idx", c.idx);
    folder.write("ours.idx", c.idx);
    std::string command = "cd '" + folder.path() + "' && makeindex -q";
    if (*c.ist) {
        folder.write("style.ist", c.ist);
        command += " -s style.ist";
    }
    if (c.letter) command += " -l";
    if (c.german) command += " -g";
    command += " theirs.idx >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    IndexRun ours = runIndexer(folder, "ours.idx", *c.ist ? "style.ist" : "", c.letter, c.german, "ours.ind");
    EXPECT_EQ(unwrapInd(folder.read("theirs.ind")), ours.output) << c.name;
    EXPECT_TRUE(ours.result->errors.empty()) << c.name << ": " << ours.result->errors.front().description();
}

// Explicit ranges, with makeindex's warnings: each "   -- " line of its
// transcript is one of our errors, in the same order.
struct RangeCase {
    const char* name;
    const char* idx;
};

const RangeCase kRangeCases[] = {
    {"pages inside a range", "\\indexentry{multi|(}{40}\n\\indexentry{multi}{41}\n\\indexentry{multi|)}{42}\n"},
    {"encapsulated range with pages inside",
     "\\indexentry{multi|(textbf}{40}\n\\indexentry{multi}{41}\n\\indexentry{multi|textbf}{44}\n"
     "\\indexentry{multi|)}{45}\n\\indexentry{multi}{50}\n"},
    {"range on a sub-entry", "\\indexentry{a!b|(}{3}\n\\indexentry{a!b}{5}\n\\indexentry{a!b|)}{7}\n"
                             "\\indexentry{a}{4}\n\\indexentry{a!b!c|(}{2}\n\\indexentry{a!b!c}{4}\n"
                             "\\indexentry{a!b!c|)}{9}\n"},
    {"nested ranges", "\\indexentry{a|(}{3}\n\\indexentry{a|(}{5}\n\\indexentry{a|)}{7}\n\\indexentry{a|)}{9}\n"},
    {"unmatched closing page", "\\indexentry{a}{3}\n\\indexentry{a|)}{7}\n\\indexentry{b|)}{2}\n"},
    {"range open at the end", "\\indexentry{a|(}{3}\n\\indexentry{a}{5}\n\\indexentry{b|(textit}{8}\n"},
    {"ranges written backwards", "\\indexentry{a|)}{7}\n\\indexentry{a|(}{3}\n"},
    {"pages next to a range", "\\indexentry{a}{2}\n\\indexentry{a|(}{3}\n\\indexentry{a|)}{5}\n"
                              "\\indexentry{a}{6}\n\\indexentry{a}{7}\n\\indexentry{b|(}{3}\n"
                              "\\indexentry{b|)}{5}\n\\indexentry{b|(}{6}\n\\indexentry{b|)}{8}\n"},
    {"short ranges", "\\indexentry{a|(}{3}\n\\indexentry{a|)}{4}\n\\indexentry{b|(}{5}\n\\indexentry{b|)}{5}\n"
                     "\\indexentry{c}{2}\n\\indexentry{c|(}{3}\n\\indexentry{c|)}{3}\n"},
    {"other encapsulators inside a range",
     "\\indexentry{a|(}{3}\n\\indexentry{a|textit}{4}\n\\indexentry{a|textit}{5}\n\\indexentry{a|)}{8}\n"
     "\\indexentry{b|(textbf}{3}\n\\indexentry{b|)textit}{5}\n"},
    {"closing and opening on one page", "\\indexentry{a|(}{3}\n\\indexentry{a|)}{5}\n\\indexentry{a|(}{5}\n"
                                        "\\indexentry{a|)}{7}\n\\indexentry{b|(}{3}\n\\indexentry{b|(}{5}\n"
                                        "\\indexentry{b|)}{5}\n\\indexentry{b|)}{7}\n"},
    {"range over roman and arabic pages", "\\indexentry{a|(}{ii}\n\\indexentry{a}{iv}\n\\indexentry{a|)}{3}\n"},
    {"range opened on a roman page and closed on an arabic one",
     "\\indexentry{a|(}{iv}\n\\indexentry{a}{17}\n\\indexentry{a|)}{24}\n\\indexentry{b|(}{iv}\n"
     "\\indexentry{b|)}{24}\n\\indexentry{b}{25}\n\\indexentry{c|(}{iv}\n\\indexentry{c}{v}\n"
     "\\indexentry{c}{17}\n\\indexentry{c}{18}\n\\indexentry{c|)}{24}\n\\indexentry{c}{30}\n"},
    {"page commands makeindex rejects", "\\indexentry{a|see{b!c}}{1}\n\\indexentry{b|te\"}{2}\n"
                                        "\\indexentry{c|x@y}{3}\n\\indexentry{d|x\\|y}{4}\n"
                                        "\\indexentry{e}{5}\n"},
    {"braces that do not pair", "\\indexentry{a|te\"{x}}{1}\n\\indexentry{b|te{\"}x}{2}\n"
                                "\\indexentry{c|te} x}{3}\n\\indexentry{d|te}{x}{4}\n\\indexentry{e\\\\}x}{5}\n"
                                "\\indexentry{f\"\\{x}{6}\n\\indexentry{g}{7}{8}\n\\indexentry{h\"}{9}\n"
                                "\\indexentry{i{x}{10}\n\\indexentry{j|te\\}{11}\n\\indexentry{k}\t{x}{12}\n"
                                "\\indexentry{l}{a{b}c}{13}\n\\indexentry{m}{14}\n\\indexentry{n\\}{15}\n"},
    {"range across chapters", "\\indexentry{a|(}{1-3}\n\\indexentry{a}{2-1}\n\\indexentry{a|)}{2-4}\n"
                              "\\indexentry{b|(}{7}\n\\indexentry{b}{2-1}\n\\indexentry{b|)}{2-2}\n"},
};

// makeindex's warnings: the "   -- " lines of its transcript.
std::vector<std::string> warningsOf(const std::string& ilg) {
    std::vector<std::string> warnings;
    for (size_t start = 0; start < ilg.size();) {
        size_t nl = ilg.find('\n', start);
        if (nl == std::string::npos) nl = ilg.size();
        std::string line = ilg.substr(start, nl - start);
        if (line.rfind("   -- ", 0) == 0) warnings.push_back(line.substr(6));
        start = nl + 1;
    }
    return warnings;
}

class MakeindexRangeOracle : public ::testing::TestWithParam<RangeCase> {};

TEST_P(MakeindexRangeOracle, sameRangesAndWarningsAsMakeindex) {
    if (!haveMakeindex()) ZK_MISSING_ORACLE() << "makeindex is not installed";
    const RangeCase& c = GetParam();
    TempFolder folder;
    folder.write("theirs.idx", c.idx);
    folder.write("ours.idx", c.idx);
    std::system(("cd '" + folder.path() + "' && makeindex -q theirs.idx >/dev/null 2>&1").c_str());
    ASSERT_TRUE(folder.exists("theirs.ind")) << "makeindex wrote nothing";
    std::vector<std::string> theirWarnings = warningsOf(folder.read("theirs.ilg"));
    IndexRun ours = runIndexer(folder, "ours.idx", "", false, false, "ours.ind");
    std::vector<std::string> ourWarnings;
    for (const auto& e : ours.result->errors) ourWarnings.push_back(e.message.stdString());
    EXPECT_EQ(unwrapInd(folder.read("theirs.ind")), ours.output) << c.name;
    EXPECT_EQ(theirWarnings, ourWarnings) << c.name;
}

std::string rangeCaseName(const ::testing::TestParamInfo<RangeCase>& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Ranges, MakeindexRangeOracle, ::testing::ValuesIn(kRangeCases), rangeCaseName);

// Inputs with no entry makeindex accepts: it writes an empty index file (no
// preamble or postamble, whatever the style says) and reports each rejected
// line; ours writes the same file and the same warnings.
struct NoEntryCase {
    const char* name;
    const char* idx;
    const char* ist;  // empty: the default style
};

const NoEntryCase kNoEntryCases[] = {
    {"empty file", "", ""},
    {"blank lines only", "\n\n   \n\r\n", ""},
    {"every line rejected", "\\indexentry{}{1}\n\\indexentry{a}{}\nnot an entry\n\\indexentry{b}{2}{3}\n", ""},
    {"rejected braces and page commands", "\\indexentry{a|te\"}{1}\n\\indexentry{b}{x{y}\n", ""},
    {"empty file with a preamble and postamble", "",
     "preamble \"\\\\begin{myindex}\\n\"\npostamble \"\\n\\\\end{myindex}\\n\"\n"},
    {"rejected lines with a preamble and postamble", "\\indexentry{}{1}\n\\indexentry{a}{}\n",
     "preamble \"PRE\\n\"\npostamble \"\\nPOST\\n\"\nheadings_flag 1\n"},
};

class MakeindexNoEntryOracle : public ::testing::TestWithParam<NoEntryCase> {};

TEST_P(MakeindexNoEntryOracle, emptyIndexAndWarningsAsMakeindex) {
    if (!haveMakeindex()) ZK_MISSING_ORACLE() << "makeindex is not installed";
    const NoEntryCase& c = GetParam();
    TempFolder folder;
    folder.write("theirs.idx", c.idx);
    folder.write("ours.idx", c.idx);
    folder.write("theirs.ind", "left by an earlier run\n");
    folder.write("ours.ind", "left by an earlier run\n");
    std::string command = "cd '" + folder.path() + "' && makeindex -q";
    if (*c.ist) {
        folder.write("style.ist", c.ist);
        command += " -s style.ist";
    }
    ASSERT_EQ(std::system((command + " theirs.idx >/dev/null 2>&1").c_str()), 0);
    const std::string transcript = folder.read("theirs.ilg");
    EXPECT_NE(transcript.find("Nothing written in theirs.ind."), std::string::npos) << transcript;
    EXPECT_EQ(folder.read("theirs.ind"), "") << c.name;
    IndexRun ours = runIndexer(folder, "ours.idx", *c.ist ? "style.ist" : "", false, false, "ours.ind");
    EXPECT_EQ(ours.output, "") << c.name;
    std::vector<std::string> ourWarnings;
    for (const auto& e : ours.result->errors) ourWarnings.push_back(e.message.stdString());
    EXPECT_EQ(warningsOf(transcript), ourWarnings) << c.name;
}

std::string noEntryCaseName(const ::testing::TestParamInfo<NoEntryCase>& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(NothingWritten, MakeindexNoEntryOracle, ::testing::ValuesIn(kNoEntryCases),
                         noEntryCaseName);

// Random .idx files of a few keys, each with pages on roman and arabic
// pages, runs of pages, encapsulators and ranges (balanced or not), made from
// a fixed seed: every file gives makeindex's index and its warnings. A key
// has each page once: makeindex orders the marks of one page by where its
// sort happens to compare them, which no other program can follow.
std::string randomIndexFile(std::mt19937& rng) {
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    static const char* const romans[] = {"i", "ii", "iii", "iv", "v", "vi", "vii", "viii", "ix", "x", "xi", "xii"};
    static const char* const encaps[] = {"", "", "", "textbf", "textit"};
    std::string text;
    int keys = 1 + pick(3);
    for (int k = 0; k < keys; ++k) {
        std::string key(1, static_cast<char>('a' + k));
        int arabic = 1 + pick(20);
        int lines = 2 + pick(7);
        std::vector<std::string> used;
        for (int l = 0; l < lines; ++l) {
            std::string encap = encaps[pick(5)];
            int mark = pick(6);
            std::string suffix = mark == 0 ? "|(" + encap : mark == 1 ? "|)" : encap.empty() ? "" : "|" + encap;
            std::string page;
            if (pick(3) == 0) {
                page = romans[pick(12)];
            } else {
                arabic += 1 + pick(3);
                page = std::to_string(arabic);
            }
            if (std::find(used.begin(), used.end(), page) != used.end()) continue;
            used.push_back(page);
            text += "\\indexentry{" + key + suffix + "}{" + page + "}\n";
        }
    }
    return text;
}

// Each of `files` index files that `make` gives (its text and the style
// file to use, or none) is indexed by Debian's makeindex and by ours: the
// indexes and the warnings must be the same. The first five differences are
// shown.
void compareRandomFilesWithMakeindex(TempFolder& folder, int files, const std::string& prefix,
                                     const std::function<std::pair<std::string, std::string>(int)>& make) {
    int differing = 0;
    for (int n = 0; n < files; ++n) {
        auto [idx, style] = make(n);
        std::string stem = prefix + std::to_string(n);
        folder.write(stem + "t.idx", idx);
        folder.write(stem + "o.idx", idx);
        std::system(("cd '" + folder.path() + "' && makeindex -q " + (style.empty() ? "" : "-s " + style + " ") +
                     stem + "t.idx >/dev/null 2>&1")
                        .c_str());
        ASSERT_TRUE(folder.exists(stem + "t.ind")) << "makeindex wrote nothing for\n" << idx;
        std::vector<std::string> theirWarnings = warningsOf(folder.read(stem + "t.ilg"));
        IndexRun ours = runIndexer(folder, stem + "o.idx", style, false, false, stem + "o.ind");
        std::vector<std::string> ourWarnings;
        for (const auto& e : ours.result->errors) ourWarnings.push_back(e.message.stdString());
        std::string theirs = unwrapInd(folder.read(stem + "t.ind"));
        if (theirs != ours.output || theirWarnings != ourWarnings) {
            if (++differing <= 5) {
                EXPECT_EQ(theirs, ours.output) << idx;
                EXPECT_EQ(theirWarnings, ourWarnings) << idx;
            }
        }
    }
    EXPECT_EQ(differing, 0) << differing << " of " << files << " random files differ from makeindex's";
}

TEST(MakeindexRandomOracle, randomFilesOfRomanAndArabicPagesAndRanges) {
    if (!haveMakeindex()) ZK_MISSING_ORACLE() << "makeindex is not installed";
    std::mt19937 rng(20261215);
    TempFolder folder;
    compareRandomFilesWithMakeindex(folder, 120, "r", [&rng](int) {
        return std::make_pair(randomIndexFile(rng), std::string());
    });
}

// Random page commands built of pieces that use the style's quote
// character (quoting the special characters, braces, itself and the escape
// character, escaped and after an escaped escape) and the other style's
// quote, with the default style and one whose quote is "+"; the pages carry
// them plain and as ranges. Every file gives makeindex's index.
std::string randomQuotedPageCommands(std::mt19937& rng, char quote) {
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const std::string q(1, quote), other(1, quote == '"' ? '+' : '"');
    const std::string pieces[] = {"te", "x", "bf", q + "!", q + "@", q + "|", q + q, q + "\\", "\\" + q,
                                  "\\\\" + q + "y", other, q + "(", q + ")", "{z}", q + "{", q + "}", "\\{"};
    std::string text;
    int keys = 1 + pick(3);
    for (int k = 0; k < keys; ++k) {
        std::string key(1, static_cast<char>('a' + k));
        int page = pick(5);
        int lines = 1 + pick(5);
        for (int l = 0; l < lines; ++l) {
            std::string command;
            for (int p = 1 + pick(4); p > 0; --p) command += pieces[pick(static_cast<int>(std::size(pieces)))];
            int mark = pick(5);
            std::string suffix = mark == 0 ? "|(" + command : mark == 1 ? "|)" : "|" + command;
            page += 1 + pick(3);
            text += "\\indexentry{" + key + suffix + "}{" + std::to_string(page) + "}\n";
        }
    }
    return text;
}

TEST(MakeindexRandomOracle, randomPageCommandsWithQuotes) {
    if (!haveMakeindex()) ZK_MISSING_ORACLE() << "makeindex is not installed";
    std::mt19937 rng(20261216);
    TempFolder folder;
    folder.write("plus.ist", "quote '+'\n");
    compareRandomFilesWithMakeindex(folder, 80, "q", [&rng](int n) {
        bool plus = n % 2 == 1;
        return std::make_pair(randomQuotedPageCommands(rng, plus ? '+' : '"'), std::string(plus ? "plus.ist" : ""));
    });
}

std::string caseName(const ::testing::TestParamInfo<OracleCase>& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, MakeindexOracle, ::testing::ValuesIn(kCases), caseName);

}  // namespace
}  // namespace zkt::testing
