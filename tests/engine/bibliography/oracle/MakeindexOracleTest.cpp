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

bool haveMakeindex()
{
    return std::system("command -v makeindex >/dev/null 2>&1") == 0;
}

// makeindex breaks long lines after a delimiter and continues with two tabs;
// ours never breaks them.
std::string unwrapInd(const std::string &text)
{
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
    const char *name;
    const char *idx;
    const char *ist; // empty: the default style
    bool letter;
    bool german;
};

// clang-format off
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
// clang-format on

class MakeindexOracle : public ::testing::TestWithParam<OracleCase> {};

TEST_P(MakeindexOracle, sameIndexAsMakeindex)
{
    if (!haveMakeindex())
        ZK_MISSING_ORACLE() << "makeindex is not installed";
    const OracleCase &c = GetParam();
    TempFolder folder;
    folder.write("theirs.idx", c.idx);
    folder.write("ours.idx", c.idx);
    std::string command = "cd '" + folder.path() + "' && makeindex -q";
    if (*c.ist) {
        folder.write("style.ist", c.ist);
        command += " -s style.ist";
    }
    if (c.letter)
        command += " -l";
    if (c.german)
        command += " -g";
    command += " theirs.idx >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    IndexRun ours = runIndexer(folder, "ours.idx", *c.ist ? "style.ist" : "", c.letter, c.german, "ours.ind");
    EXPECT_EQ(unwrapInd(folder.read("theirs.ind")), ours.output) << c.name;
    EXPECT_TRUE(ours.result->errors.empty()) << c.name << ": " << ours.result->errors.front().description();
}

// Explicit ranges, with makeindex's warnings: each "   -- " line of its
// transcript is one of our errors, in the same order.
struct RangeCase {
    const char *name;
    const char *idx;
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

// makeindex's transcript: each problem's message (the text of a "   -- "
// line) and the .idx line its header names (-1 for a problem of the style
// file, whose lines makeindex counts otherwise). makeindex ends the message
// of a page with too many parts without a line end, so that what follows
// shares its line; the message is cut there.
std::vector<std::pair<std::string, int>> transcriptOf(const std::string &ilg)
{
    std::vector<std::pair<std::string, int>> problems;
    int line = -1;
    std::vector<std::string> lines;
    for (size_t start = 0; start < ilg.size();) {
        size_t nl = ilg.find('\n', start);
        if (nl == std::string::npos)
            nl = ilg.size();
        lines.push_back(ilg.substr(start, nl - start));
        start = nl + 1;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string text = lines[i];
        if (text.rfind("!! Input index error", 0) == 0 || text.rfind("## Warning", 0) == 0) {
            size_t at = text.find("line = ");
            line = at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 7);
        } else if (text.rfind("** Input style error", 0) == 0) {
            line = -1;
        } else if (text.rfind("   -- ", 0) == 0) {
            std::string message = text.substr(6);
            static const std::string tooMany = "has too many fields (max. 10).";
            if (size_t cut = message.find(tooMany); cut != std::string::npos) {
                std::string after = message.substr(cut + tooMany.size());
                message.resize(cut + tooMany.size());
                problems.emplace_back(message, line);
                if (!after.empty())
                    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1, after);
                continue;
            }
            problems.emplace_back(message, line);
        }
    }
    return problems;
}

// makeindex's warnings: the messages of its transcript.
std::vector<std::string> warningsOf(const std::string &ilg)
{
    std::vector<std::string> warnings;
    for (const auto &[message, line] : transcriptOf(ilg))
        warnings.push_back(message);
    return warnings;
}

// Our run's problems in the same form.
std::vector<std::pair<std::string, int>> transcriptOf(const IndexerResult &result)
{
    std::vector<std::pair<std::string, int>> problems;
    for (const auto &e : result.errors)
        problems.emplace_back(e.message.stdString(), e.kind == malformedStyle ? -1 : static_cast<int>(e.line));
    return problems;
}

class MakeindexRangeOracle : public ::testing::TestWithParam<RangeCase> {};

TEST_P(MakeindexRangeOracle, sameRangesAndWarningsAsMakeindex)
{
    if (!haveMakeindex())
        ZK_MISSING_ORACLE() << "makeindex is not installed";
    const RangeCase &c = GetParam();
    TempFolder folder;
    folder.write("theirs.idx", c.idx);
    folder.write("ours.idx", c.idx);
    std::system(("cd '" + folder.path() + "' && makeindex -q theirs.idx >/dev/null 2>&1").c_str());
    ASSERT_TRUE(folder.exists("theirs.ind")) << "makeindex wrote nothing";
    std::vector<std::string> theirWarnings = warningsOf(folder.read("theirs.ilg"));
    IndexRun ours = runIndexer(folder, "ours.idx", "", false, false, "ours.ind");
    std::vector<std::string> ourWarnings;
    for (const auto &e : ours.result->errors)
        ourWarnings.push_back(e.message.stdString());
    EXPECT_EQ(unwrapInd(folder.read("theirs.ind")), ours.output) << c.name;
    EXPECT_EQ(theirWarnings, ourWarnings) << c.name;
}

std::string rangeCaseName(const ::testing::TestParamInfo<RangeCase> &info)
{
    std::string name;
    for (const char *p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Ranges, MakeindexRangeOracle, ::testing::ValuesIn(kRangeCases), rangeCaseName);

// Inputs with no entry makeindex accepts: it writes an empty index file (no
// preamble or postamble, whatever the style says) and reports each rejected
// line; ours writes the same file and the same warnings.
struct NoEntryCase {
    const char *name;
    const char *idx;
    const char *ist; // empty: the default style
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

TEST_P(MakeindexNoEntryOracle, emptyIndexAndWarningsAsMakeindex)
{
    if (!haveMakeindex())
        ZK_MISSING_ORACLE() << "makeindex is not installed";
    const NoEntryCase &c = GetParam();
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
    for (const auto &e : ours.result->errors)
        ourWarnings.push_back(e.message.stdString());
    EXPECT_EQ(warningsOf(transcript), ourWarnings) << c.name;
}

std::string noEntryCaseName(const ::testing::TestParamInfo<NoEntryCase> &info)
{
    std::string name;
    for (const char *p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(NothingWritten, MakeindexNoEntryOracle, ::testing::ValuesIn(kNoEntryCases), noEntryCaseName);

// Random .idx files of a few keys, each with pages on roman and arabic
// pages, runs of pages, encapsulators and ranges (balanced or not), made from
// a fixed seed: every file gives makeindex's index and its warnings. A key
// has each page once: makeindex orders the marks of one page by where its
// sort happens to compare them, which no other program can follow.
std::string randomIndexFile(std::mt19937 &rng)
{
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    static const char *const romans[] = {"i", "ii", "iii", "iv", "v", "vi", "vii", "viii", "ix", "x", "xi", "xii"};
    static const char *const encaps[] = {"", "", "", "textbf", "textit"};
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
            if (std::find(used.begin(), used.end(), page) != used.end())
                continue;
            used.push_back(page);
            text += "\\indexentry{" + key + suffix + "}{" + page + "}\n";
        }
    }
    return text;
}

// Each of `files` index files that `make` gives (its text and the style
// file to use, or none) is indexed by Debian's makeindex and by ours: the
// indexes and the warnings, with their lines, must be the same. The first
// five differences are shown.
void compareRandomFilesWithMakeindex(TempFolder &folder, int files, const std::string &prefix,
                                     const std::function<std::pair<std::string, std::string>(int)> &make)
{
    int differing = 0;
    for (int n = 0; n < files; ++n) {
        auto [idx, style] = make(n);
        std::string stem = prefix + std::to_string(n);
        folder.write(stem + "t.idx", idx);
        folder.write(stem + "o.idx", idx);
        std::system(("cd '" + folder.path() + "' && makeindex -q " + (style.empty() ? "" : "-s " + style + " ") + stem +
                     "t.idx >/dev/null 2>&1")
                        .c_str());
        ASSERT_TRUE(folder.exists(stem + "t.ind")) << "makeindex wrote nothing for\n" << idx;
        auto theirWarnings = transcriptOf(folder.read(stem + "t.ilg"));
        IndexRun ours = runIndexer(folder, stem + "o.idx", style, false, false, stem + "o.ind");
        auto ourWarnings = transcriptOf(*ours.result);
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

TEST(MakeindexRandomOracle, randomFilesOfRomanAndArabicPagesAndRanges)
{
    if (!haveMakeindex())
        ZK_MISSING_ORACLE() << "makeindex is not installed";
    std::mt19937 rng(20261215);
    TempFolder folder;
    compareRandomFilesWithMakeindex(folder, 120, "r",
                                    [&rng](int) { return std::make_pair(randomIndexFile(rng), std::string()); });
}

// Random page commands built of pieces that use the style's quote
// character (quoting the special characters, braces, itself and the escape
// character, escaped and after an escaped escape) and the other style's
// quote, with the default style and one whose quote is "+"; the pages carry
// them plain and as ranges. Every file gives makeindex's index.
std::string randomQuotedPageCommands(std::mt19937 &rng, char quote)
{
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const std::string q(1, quote), other(1, quote == '"' ? '+' : '"');
    const std::string pieces[] = {"te",    "x",      "bf",     q + "!",          q + "@", q + "|",
                                  q + q,   q + "\\", "\\" + q, "\\\\" + q + "y", other,   q + "(",
                                  q + ")", "{z}",    q + "{",  q + "}",          "\\{"};
    std::string text;
    int keys = 1 + pick(3);
    for (int k = 0; k < keys; ++k) {
        std::string key(1, static_cast<char>('a' + k));
        int page = pick(5);
        int lines = 1 + pick(5);
        for (int l = 0; l < lines; ++l) {
            std::string command;
            for (int p = 1 + pick(4); p > 0; --p)
                command += pieces[pick(static_cast<int>(std::size(pieces)))];
            int mark = pick(5);
            std::string suffix = mark == 0 ? "|(" + command : mark == 1 ? "|)" : "|" + command;
            page += 1 + pick(3);
            text += "\\indexentry{" + key + suffix + "}{" + std::to_string(page) + "}\n";
        }
    }
    return text;
}

TEST(MakeindexRandomOracle, randomPageCommandsWithQuotes)
{
    if (!haveMakeindex())
        ZK_MISSING_ORACLE() << "makeindex is not installed";
    std::mt19937 rng(20261216);
    TempFolder folder;
    folder.write("plus.ist", "quote '+'\n");
    compareRandomFilesWithMakeindex(folder, 80, "q", [&rng](int n) {
        bool plus = n % 2 == 1;
        return std::make_pair(randomQuotedPageCommands(rng, plus ? '+' : '"'), std::string(plus ? "plus.ist" : ""));
    });
}

// Page numbers of every form makeindex reads, under the style settings
// that change how it reads and orders them: the index and every problem
// with its line must be makeindex's.
struct PageFormCase {
    const char *name;
    std::string idx;
    std::string ist;            // empty: no style file
    bool separatePages = false; // makeindex's -r
};

// The lines of an .idx file giving the key k the pages listed.
std::string pagesOf(std::initializer_list<const char *> pages, const std::string &key = "k")
{
    std::string text;
    for (const char *page : pages)
        text += "\\indexentry{" + key + "}{" + page + "}\n";
    return text;
}

const std::string kLongPage(98, '1');

const std::string kSpans =
    pagesOf({"1", "2"}, "a") + pagesOf({"1", "2", "3"}, "b") + pagesOf({"1", "2", "3", "4"}, "c") +
    "\\indexentry{d|(}{1}\n\\indexentry{d|)}{2}\n\\indexentry{e|(}{1}\n\\indexentry{e|)}{3}\n"
    "\\indexentry{f|(}{1}\n\\indexentry{f|)}{6}\n\\indexentry{g|textbf}{1}\n\\indexentry{g|textbf}{2}\n"
    "\\indexentry{h|(}{1}\n\\indexentry{h}{2}\n\\indexentry{h|)}{2}\n\\indexentry{k|(}{5}\n"
    "\\indexentry{k|)}{5}\n\\indexentry{l|(}{1-3}\n\\indexentry{l|)}{2-4}\n" +
    pagesOf({"1-1", "1-2"}, "i") + pagesOf({"a", "b", "c", "x", "y", "z"}, "j") +
    pagesOf({"1", "2", "3", "5", "6"}, "m");

// clang-format off
const PageFormCase kPageFormCases[] = {
    // Letters: one character a page, ordered after arabic pages; a lone
    // roman digit is a roman page; the letter before the compositor is a
    // letter even when it is a roman digit.
    {"letters", pagesOf({"b", "a", "z", "c", "d", "q", "B", "A", "Q", "C", "1"}), ""},
    {"letters with more characters", pagesOf({"ab", "q1", "1-ab", "1-b1", "Zx"}) + pagesOf({"a1-2", "b1-2"}, "j"),
     ""},
    {"letters that cannot start a roman page", pagesOf({"ca", "iq", "cab", "xv1", "Iv", "a-b-c"}), ""},
    {"roman digits before the compositor",
     pagesOf({"c-1", "i-1", "I-1", "C-1", "ii-1", "x-c", "1-c", "H-1", "j-1"}), ""},
    {"runs of letters", pagesOf({"w", "x", "y", "z", "A", "B", "D", "E", "F", "1-a", "1-b", "1-e", "1-f", "1-g"}), ""},
    {"runs across kinds of the last part", pagesOf({"1-25", "1-a", "1-b", "2-y", "2-z", "2-52"}), ""},
    {"runs need one kind of first part", pagesOf({"26-1", "a-2", "a-3", "a-4", "b-5"}), ""},
    // With makeindex's offsets some pages of other kinds are the same
    // page: the arabic 26 is the letter a without a style file. (Equal pages
    // are given other encapsulators here, so that both are written.)
    {"pages equal across kinds", pagesOf({"26", "27", "28", "10026"}) + pagesOf({"a", "A"}, "k|textbf") +
                                     pagesOf({"b"}, "k|textit"),
     ""},
    {"roman pages as large as arabic ones",
     pagesOf({"mmmmmmmmmmmmmmmmmmmcmxcix", "1", "mmmmmmmmmmmmmmmmmmmmii", "3"}) +
         pagesOf({"mmmmmmmmmmmmmmmmmmmmi"}, "k|textbf"),
     ""},
    {"upper-case roman before arabic without a style file", pagesOf({"1", "I", "i", "a", "A", "MMM"}), ""},
    // The page is written as it was given. (Of equal pages makeindex writes
    // the one its sort happens to leave first, which no other program can
    // follow: no case has two.)
    {"pages written as given", pagesOf({"01", "002", "3", "iiii", "ivx", "mmmm", "xm", "007"}), ""},
    {"arabic pages beyond 32 bits", pagesOf({"1", "2147483648", "9999999999"}) + pagesOf({"4294967297"}, "k|textbf"),
     ""},
    // Compound pages and their limits.
    {"compound pages", pagesOf({"1-2-3", "1-2-4", "1-2-5", "i-2", "2-i", "a-1-A", "1-2-3-4-5-6-7-8-9-10"}), ""},
    {"compound pages makeindex rejects", pagesOf({"1-2-3-4-5-6-7-8-9-10-11", "1--2", "-1", "a-", "1-", "2-1x-3",
                                                  "1-2-3-4-5-6-7-8-9-10-11-12", "5"}),
     ""},
    // Blanks: those around the page are dropped, one inside it makes no
    // entry, before the key is looked at.
    {"blanks around pages", "\\indexentry{k}{ 1}\n\\indexentry{k}{2 }\n\\indexentry{k}{\t3\t}\n"
                            "\\indexentry{k}{  a  }\n\\indexentry{k}{1 - 2}\n\\indexentry{k}{1 2}\n"
                            "\\indexentry{}{1 2}\n\\indexentry{}{ 4}\n\\indexentry{k}{ }\n\\indexentry{k}{1 }x\n"
                            "\\indexentry{k}{4 5\n\\indexentry{k}{ 6\n",
     ""},
    // A page of 99 characters is too long; when the line ends right after
    // it makeindex takes the next line with it and counts one line fewer.
    {"long pages", "\\indexentry{k}{" + kLongPage + "}\n\\indexentry{k}{1" + kLongPage + "}\n\\indexentry{k}{5}\n" +
                       "\\indexentry{k}{1" + kLongPage + "\n\\indexentry{k}{6}\n\\indexentry{k}{7}\n" +
                       "\\indexentry{k}{1" + kLongPage + "\r\n\\indexentry{k}{8}\n\\indexentry{k}{9}\n" +
                       "\\indexentry{k}{1" + kLongPage + "  \n\\indexentry{k}{10}\n\\indexentry{k}{ 1" + kLongPage +
                       " 2}\n",
     ""},
    {"conflicting encapsulators of one page", "\\indexentry{k|textbf}{a}\n\\indexentry{k}{ab}\n"
                                              "\\indexentry{k|textit}{26}\n\\indexentry{j|textbf}{3}\n"
                                              "\\indexentry{j}{3}\n\\indexentry{j|textit}{3}\n",
     ""},
    {"ranges over letters", "\\indexentry{k|(}{a}\n\\indexentry{k}{c-1}\n\\indexentry{k|)}{f}\n"
                            "\\indexentry{j|(}{1}\n\\indexentry{j|)}{b}\n\\indexentry{l|(}{1-a}\n"
                            "\\indexentry{l|)}{1-5}\n",
     ""},
    // Any style file sets the kinds' order from page_precedence (rnaRA
    // unless it says otherwise).
    {"any style file", pagesOf({"1", "I", "i", "a", "A"}) + pagesOf({"10000", "20026"}, "k|textbf"),
     "delim_0 \": \"\n"},
    {"precedence rnaRA", pagesOf({"1", "I", "i", "a", "A", "b", "c-1", "C-1"}), "page_precedence \"rnaRA\"\n"},
    {"precedence nAraR", pagesOf({"1", "I", "i", "a", "A"}) + pagesOf({"10000", "10027", "20026", "20053"}, "k|textbf"),
     "page_precedence \"nAraR\"\n"},
    {"precedence without some kinds", pagesOf({"1", "I", "i", "a", "A", "i-1", "ca", "C-1", "30026"}),
     "page_precedence \"ar\"\n"},
    {"precedence of upper-case roman and arabic", pagesOf({"1", "I", "i", "a", "A", "IV", "10001"}),
     "page_precedence \"Rn\"\n"},
    {"precedence of letters only", pagesOf({"1", "I", "i", "a", "A", "jj", "ca", "x-1"}), "page_precedence \"an\"\n"},
    {"precedence of upper-case letters", pagesOf({"1", "I", "JJ", "a", "A", "C-1", "26"}), "page_precedence \"A\"\n"},
    {"precedence with a kind twice", pagesOf({"1", "I", "i", "a", "A"}), "page_precedence \"rr\"\n"},
    {"precedence with letters twice", pagesOf({"1", "I", "i", "a", "A"}), "page_precedence \"aa\"\n"},
    {"precedence with an unknown kind", pagesOf({"1", "I", "i", "a", "A"}), "page_precedence \"rx\"\n"},
    {"precedence too long", pagesOf({"1", "I", "i", "a", "A"}), "page_precedence \"rnaRAr\"\n"},
    {"compositor of one character", pagesOf({"1.2", "1.3", "1.4", "1-2", "c.1", "a.b.c", "2.", "x.1"}),
     "page_compositor \".\"\n"},
    {"compositor of two characters", pagesOf({"1::2", "1::3", "1::4", "a::b", "c:d", "c::d", "1:2"}),
     "page_compositor \"::\"\n"},
    {"empty compositor", pagesOf({"1", "a", "i"}), "page_compositor \"\"\n"},
    {"compositor and precedence", pagesOf({"1.a", "1.I", "1.i", "A.1", "a.1", "c.1", "C", "III"}),
     "page_compositor \".\"\npage_precedence \"AaRrn\"\n"},
    // Spans of two, three or more pages written as the first and a suffix:
    // runs, explicit ranges, encapsulated runs, compound pages and letters.
    {"page suffixes", kSpans, "suffix_2p \"F\"\n"},
    {"page suffixes of three pages", kSpans, "suffix_3p \"G\"\n"},
    {"page suffixes of more pages", kSpans, "suffix_mp \"M\"\n"},
    {"page suffixes of two and three pages", kSpans, "suffix_2p \"F\"\nsuffix_3p \"G\"\n"},
    {"page suffixes of two and more pages", kSpans, "suffix_2p \"F\"\nsuffix_mp \"M\"\n"},
    {"page suffixes of three and more pages", kSpans, "suffix_3p \"G\"\nsuffix_mp \"M\"\n"},
    // Without implicit ranges pages in a row stay single; explicit ranges
    // are still made.
    {"no implicit ranges", kSpans, "", true},
    {"no implicit ranges with suffixes", kSpans, "suffix_2p \"F\"\nsuffix_mp \"M\"\n", true},
};
// clang-format on

class MakeindexPageFormOracle : public ::testing::TestWithParam<PageFormCase> {};

TEST_P(MakeindexPageFormOracle, sameIndexAndProblemsAsMakeindex)
{
    if (!haveMakeindex())
        ZK_MISSING_ORACLE() << "makeindex is not installed";
    const PageFormCase &c = GetParam();
    TempFolder folder;
    folder.write("theirs.idx", c.idx);
    folder.write("ours.idx", c.idx);
    std::string command = "cd '" + folder.path() + "' && makeindex -q";
    if (!c.ist.empty()) {
        folder.write("style.ist", c.ist);
        command += " -s style.ist";
    }
    if (c.separatePages)
        command += " -r";
    std::system((command + " theirs.idx >/dev/null 2>&1").c_str());
    ASSERT_TRUE(folder.exists("theirs.ilg")) << "makeindex wrote no transcript";
    IndexRun ours =
        runIndexer(folder, "ours.idx", c.ist.empty() ? "" : "style.ist", false, false, "ours.ind", c.separatePages);
    EXPECT_EQ(folder.exists("theirs.ind") ? unwrapInd(folder.read("theirs.ind")) : std::string(), ours.output)
        << c.name;
    EXPECT_EQ(transcriptOf(folder.read("theirs.ilg")), transcriptOf(*ours.result)) << c.name;
}

std::string pageFormCaseName(const ::testing::TestParamInfo<PageFormCase> &info)
{
    std::string name;
    for (const char *p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(PageForms, MakeindexPageFormOracle, ::testing::ValuesIn(kPageFormCases), pageFormCaseName);

// Random .idx files of a few keys whose pages mix every form: roman and
// arabic, letters (alone, with more characters, before the compositor),
// compound pages of up to four parts and pages with blanks around them,
// plain, encapsulated and as ranges, read without a style file and under
// other compositors and precedences, and written with page suffixes. A key
// has each page once, by value: makeindex keeps the text of one of several
// equal pages as its sort happens to compare them.
struct RandomPageStyle {
    const char *ist;
    const char *compositor;
};

const RandomPageStyle kRandomPageStyles[] = {
    {"", "-"},
    {"delim_0 \", \"\n", "-"},
    {"page_precedence \"nAraR\"\n", "-"},
    {"page_precedence \"ar\"\n", "-"},
    {"page_compositor \".\"\n", "."},
    {"page_compositor \"::\"\npage_precedence \"Aanr\"\n", "::"},
    {"suffix_2p \"f\"\nsuffix_mp \"ff\"\n", "-"},
};

std::string randomPagePart(std::mt19937 &rng, const std::string &compositor, int depth = 0)
{
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    static const char *const romans[] = {"i", "ii", "iii", "iv", "v", "vi", "ix", "x", "xi", "xiv", "c", "l", "m", "d"};
    switch (pick(depth > 0 ? 6 : 8)) {
    case 0: return romans[pick(14)];
    case 1: {
        std::string upper = romans[pick(14)];
        for (char &ch : upper)
            ch = static_cast<char>(ch - 32);
        return upper;
    }
    case 2: return std::string(1, static_cast<char>('a' + pick(26)));
    case 3: return std::string(1, static_cast<char>('A' + pick(26)));
    case 4: return std::to_string(1 + pick(30));
    case 5: return std::string(1, static_cast<char>('a' + pick(26))) + (pick(2) ? "b" : "1");
    case 6: {
        std::string page = randomPagePart(rng, compositor, 1);
        for (int parts = 1 + pick(3); parts > 0; --parts)
            page += compositor + randomPagePart(rng, compositor, 1);
        return page;
    }
    default: {
        static const char *const blanks[] = {" ", "\t", "  ", ""};
        return blanks[pick(4)] + std::to_string(1 + pick(30)) + blanks[pick(4)];
    }
    }
}

std::string randomPageFormFile(std::mt19937 &rng, const IndexerStyle &style, const std::string &compositor)
{
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    static const char *const encaps[] = {"", "", "", "textbf"};
    std::string text;
    int keys = 1 + pick(3);
    for (int k = 0; k < keys; ++k) {
        std::string key(1, static_cast<char>('a' + k));
        std::vector<std::vector<int32_t>> used;
        for (int lines = 2 + pick(8); lines > 0; --lines) {
            std::string page = randomPagePart(rng, compositor);
            std::u32string codes;
            for (char ch : page)
                if (ch != ' ' && ch != '\t')
                    codes.push_back(static_cast<char32_t>(ch));
            PageNumber number;
            zkc::String problem;
            if (readPageNumber(codes, style, number, problem)) {
                std::vector<int32_t> values;
                for (const PageNumberComponent &part : number)
                    values.push_back(part.value);
                if (std::find(used.begin(), used.end(), values) != used.end())
                    continue;
                used.push_back(values);
            }
            std::string encap = encaps[pick(4)];
            int mark = pick(7);
            std::string suffix = mark == 0 ? "|(" + encap : mark == 1 ? "|)" : encap.empty() ? "" : "|" + encap;
            text += "\\indexentry{" + key + suffix + "}{" + page + "}\n";
        }
    }
    return text;
}

TEST(MakeindexRandomOracle, randomFilesOfEveryPageForm)
{
    if (!haveMakeindex())
        ZK_MISSING_ORACLE() << "makeindex is not installed";
    std::mt19937 rng(20261217);
    TempFolder folder;
    std::vector<IndexerStyle> styles;
    for (size_t i = 0; i < std::size(kRandomPageStyles); ++i) {
        IndexerStyle style;
        style.reset();
        std::vector<IndexError> errors;
        if (*kRandomPageStyles[i].ist) {
            style.parse(kRandomPageStyles[i].ist, errors);
            folder.write("pages" + std::to_string(i) + ".ist", kRandomPageStyles[i].ist);
        }
        styles.push_back(style);
    }
    compareRandomFilesWithMakeindex(folder, 240, "p", [&](int n) {
        const size_t i = static_cast<size_t>(n) % std::size(kRandomPageStyles);
        std::string ist = *kRandomPageStyles[i].ist ? "pages" + std::to_string(i) + ".ist" : std::string();
        return std::make_pair(randomPageFormFile(rng, styles[i], kRandomPageStyles[i].compositor), ist);
    });
}

std::string caseName(const ::testing::TestParamInfo<OracleCase> &info)
{
    std::string name;
    for (const char *p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, MakeindexOracle, ::testing::ValuesIn(kCases), caseName);

} // namespace
} // namespace zkt::testing
