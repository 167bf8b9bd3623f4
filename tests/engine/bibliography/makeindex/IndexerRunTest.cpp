#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/bibliography/makeindex/IndexEntry.h"
#include "engine/bibliography/makeindex/MakeindexTestSupport.h"

namespace zkt::testing {
namespace {

const std::string kPre = "\\begin{theindex}\n";
const std::string kPost = "\n\n\\end{theindex}\n";
const std::string kSkip = "\n\n  \\indexspace\n";

std::string entry(const std::string &key, const std::string &page)
{
    return "\\indexentry{" + key + "}{" + page + "}\n";
}

// Malformed entry lines: each is reported with its message and line number,
// skipped, and the good lines around it are still written.
TEST(IndexerEntries, malformedLinesAreReportedAndSkipped)
{
    struct Case {
        std::string line;
        std::string message;
    } cases[] = {
        // makeindex's messages, in its order of reading: the keyword (what
        // comes before the first brace), the two arguments, the key's
        // levels, the page number.
        {"\\index{a}{1}", "Unknown index keyword \\index."},
        {"\\indexentry abcdef}", "Missing arguments -- need two (premature LFD)."},
        {"\\indexentry{abc}", "Missing arguments -- need two (premature LFD)."},
        {"\\indexentry{abc}{1", "Incomplete second argument (premature LFD)."},
        {"\\indexentry{abc}1", "No opening delimiter for second argument (illegal character `1')."},
        {"\\indexentry{abc}{1}x", "No closing delimiter for second argument (illegal character `x')."},
        {"\\indexentry{}{1}", "Illegal null field."},
        {"\\indexentry{@x}{1}", "Illegal null field."},
        {"\\indexentry{a!!b}{1}", "Illegal null field."},
        {"\\indexentry{a}{}", "Illegal page number  or page_precedence rnaRA."},
        {"\\indexentry{abc}{x-}", "Illegal page number  or page_precedence rnaRA."},
        {"\\indexentry{abc}{3--5}", "Illegal page number -5 or page_precedence rnaRA."},
        {"\\indexentry{abc}{3a}", "Illegal Arabic digit: position 2 in 3a."},
        {"\\indexentry{abc}{2-1x-3}", "Illegal Arabic digit: position 2 in 1x-3."},
        {"\\indexentry{abc}{xv1}", "Illegal Roman number: position 3 in xv1."},
        {"\\indexentry{abc}{ca}", "Illegal Roman number: position 2 in ca."},
        {"\\indexentry{abc}{q-1-}", "Illegal page number  or page_precedence rnaRA."},
        {"\\indexentry{abc}{1-2-3-4-5-6-7-8-9-10-11}", "Page number 11 has too many fields (max. 10)."},
        // The page's blanks and length are looked at before the key.
        {"\\indexentry{}{1 2}", "Illegal space within numerals in second argument."},
        {"\\indexentry{abc}{1\t-2}", "Illegal space within numerals in second argument."},
        {"\\indexentry{}{" + std::string(99, '1') + "}", "Second argument too long (max 99)."},
        // In the page command the level, actual and encapsulator characters
        // must be quoted (the position counts bytes of UTF-8), and a quote
        // may not take the key's closing brace (makeindex's messages).
        {"\\indexentry{a|see{b!c}}{1}", "Extra `!' at position 8 of first argument."},
        {"\\indexentry{\u00e9|x@y}{1}", "Extra `@' at position 5 of first argument."},
        {"\\indexentry{a|x\\|y}{1}", "Extra `|' at position 5 of first argument."},
        {"\\indexentry{a|te\"}{1}", "Incomplete first argument (premature LFD)."},
        // Quoted braces do not count: the argument ends early.
        {"\\indexentry{a|te\"{x}}{1}", "No opening delimiter for second argument (illegal character `}')."},
        {"\\indexentry{a}{5}{6}", "No closing delimiter for second argument (illegal character `{')."},
    };
    for (const auto &c : cases) {
        // The bad line is the fifth: blank lines count.
        IndexRun run = indexText(entry("good", "1") + "\n\n  \n" + c.line + "\n" + entry("zebra", "2"));
        ASSERT_EQ(run.result->errors.size(), 1u) << c.line;
        const IndexError &e = run.result->errors[0];
        EXPECT_EQ(e.kind, malformedIndex);
        EXPECT_EQ(e.line, 5u) << c.line;
        EXPECT_EQ(e.message.stdString(), c.message);
        EXPECT_EQ(e.description().stdString(), "Malformed .idx file: '" + c.message + "' @ 5");
        EXPECT_EQ(run.output, kPre + "\n  \\item good, 1" + kSkip + "\n  \\item zebra, 2" + kPost) << c.line;
    }
}

TEST(IndexerEntries, keysAndPagesAreSplit)
{
    IndexerStyle style;
    style.reset();
    struct Case {
        const char *key;
        std::vector<std::pair<std::string, std::string>> levels;
        std::string encap;
    } cases[] = {
        {"a", {{"a", ""}}, ""},
        {"a@b", {{"a", "b"}}, ""},
        {"a!b!c", {{"a", ""}, {"b", ""}, {"c", ""}}, ""},
        {"a|textbf", {{"a", ""}}, "textbf"},
        {"a\"!b", {{"a!b", ""}}, ""},
        {"a\\\"!b", {{"a\\\"", ""}, {"b", ""}}, ""},
        {"a\\\\\"!b", {{"a\\\\!b", ""}}, ""},
        {"a@b@c", {{"a", "b@c"}}, ""},
        {"a!@b", {{"a", ""}, {"", "b"}}, ""},
        // The page command loses its quotes; an escaped quote stays.
        {"x|see{a\"!b\"|c}", {{"x", ""}}, "see{a!b|c}"},
        {"a|te\"xtbf", {{"a", ""}}, "textbf"},
        {"a|te\"\"xt", {{"a", ""}}, "te\"xt"},
        {"a|te\\\"xt", {{"a", ""}}, "te\\\"xt"},
        {"a|te\\\\\"xt", {{"a", ""}}, "te\\\\xt"},
        {"a|te\"\\\"xt", {{"a", ""}}, "te\\xt"},
        {"a\\|\"(x", {{"a\\", ""}}, "(x"},
    };
    for (const auto &c : cases) {
        std::vector<IndexLevelPair> levels;
        zkc::String encap = splitEscaped(c.key, style, levels);
        ASSERT_EQ(levels.size(), c.levels.size()) << c.key;
        for (size_t i = 0; i < levels.size(); ++i) {
            EXPECT_EQ(levels[i].sortKey.stdString(), c.levels[i].first) << c.key;
            EXPECT_EQ(levels[i].text.stdString(), c.levels[i].second) << c.key;
        }
        EXPECT_EQ(encap.stdString(), c.encap) << c.key;
    }

    // A part's value is makeindex's: its own value plus the offset of its
    // kind (without a style file: roman 0, upper-case roman 10000, arabic
    // 20000, letters 20026, upper-case letters 30026).
    struct PageCase {
        const char *text;
        std::vector<std::pair<int32_t, int32_t>> components;
    } pages[] = {
        {"iv", {{pageRomanLower, 4}}},
        {"IV", {{pageRomanUpper, 10004}}},
        {"12", {{pageArabic, 20012}}},
        {"2-14", {{pageArabic, 20002}, {pageArabic, 20014}}},
        {"mcmxc", {{pageRomanLower, 1990}}},
        {"iiii", {{pageRomanLower, 4}}},
        {"ii-3", {{pageRomanLower, 2}, {pageArabic, 20003}}},
        {"b", {{pageAlphaLower, 20027}}},
        {"ab", {{pageAlphaLower, 20026}}},
        {"A-1", {{pageAlphaUpper, 30026}, {pageArabic, 20001}}},
        {"c-1", {{pageAlphaLower, 20028}, {pageArabic, 20001}}},
        {"c", {{pageRomanLower, 100}}},
        {"4294967297", {{pageArabic, 20001}}},
    };
    for (const auto &p : pages) {
        auto [number, ok] = parsePageNumber(p.text);
        ASSERT_TRUE(ok) << p.text;
        EXPECT_EQ(number.text, p.text);
        ASSERT_EQ(number.size(), p.components.size()) << p.text;
        for (size_t i = 0; i < number.size(); ++i) {
            EXPECT_EQ(number[i].kind, p.components[i].first) << p.text;
            EXPECT_EQ(number[i].value, p.components[i].second) << p.text;
        }
    }
    for (const char *bad : {"", "3a", "3--5", "-3", "Iv", "ca", "1-2-3-4-5-6-7-8-9-10-11", "\u00e9"})
        EXPECT_FALSE(std::get<1>(parsePageNumber(bad))) << bad;
}

TEST(IndexerEntries, rangesAndEncapsulators)
{
    struct Case {
        std::string idx;
        std::string items;
    } cases[] = {
        {entry("a|(textbf", "3") + entry("a|)", "6"), "\n  \\item a, \\textbf{3--6}"},
        {entry("a|(", "3") + entry("a", "5") + entry("a|)", "7"), "\n  \\item a, 3--7"},
        {entry("a|(textbf", "40") + entry("a", "41") + entry("a|textbf", "42") + entry("a|)", "43"),
         "\n  \\item a, \\textbf{40--43}"},
        {entry("a|)", "7") + entry("a|(", "3"), "\n  \\item a, 3--7"},
        {entry("a", "2") + entry("a|(", "3") + entry("a|)", "5") + entry("a", "6"), "\n  \\item a, 2--6"},
        {entry("a|(", "3") + entry("a|)", "4"), "\n  \\item a, 3--4"},
        {entry("a|(", "5") + entry("a|)", "5"), "\n  \\item a, 5"},
        {entry("a", "3") + entry("a", "4"), "\n  \\item a, 3, 4"},
        {entry("a", "3") + entry("a", "7"), "\n  \\item a, 3, 7"},
        {entry("a", "3") + entry("a", "3"), "\n  \\item a, 3"},
        {entry("a|textbf", "3") + entry("a|textbf", "4"), "\n  \\item a, \\textbf{3, 4}"},
        {entry("a|textbf", "3") + entry("a|textbf", "5"), "\n  \\item a, \\textbf{3}, \\textbf{5}"},
        {entry("a", "3") + entry("a|textbf", "4"), "\n  \\item a, 3, \\textbf{4}"},
        {entry("a", "1-9") + entry("a", "2-10") + entry("a", "3-11"), "\n  \\item a, 1-9, 2-10, 3-11"},
        {entry("a", "1-9") + entry("a", "1-10") + entry("a", "1-11"), "\n  \\item a, 1-9--1-11"},
        {entry("a", "iv") + entry("a", "XIV") + entry("a", "mmmm") + entry("a", "2-14"),
         "\n  \\item a, iv, mmmm, XIV, 2-14"},
        // Pages are written as they were given, blanks around them aside.
        {entry("a", "iiii") + entry("a", " 02\t"), "\n  \\item a, iiii, 02"},
        {entry("a", "x") + entry("a", "y") + entry("a", "z") + entry("a", "1-b"), "\n  \\item a, x, 1-b, y, z"},
    };
    for (const auto &c : cases) {
        IndexRun run = indexText(c.idx);
        EXPECT_TRUE(run.result->errors.empty()) << c.idx;
        EXPECT_EQ(run.output, kPre + c.items + kPost) << c.idx;
    }
}

TEST(IndexerEntries, rangeProblemsAreReportedWithTheirLine)
{
    struct Case {
        std::string idx;
        std::string items;
        std::vector<std::string> errors;
    } cases[] = {
        {entry("a", "3") + entry("a|)", "7"),
         "\n  \\item a, 3, 7",
         {"Malformed .idx file: 'Unmatched range closing operator ).' @ 2"}},
        {entry("a|(", "3") + entry("a", "5"),
         "\n  \\item a, 3--5",
         {"Malformed .idx file: 'Unmatched range opening operator (.' @ 1"}},
        {entry("a|(", "3") + entry("a|(", "5") + entry("a|)", "7") + entry("a|)", "9"),
         "\n  \\item a, 3--7, 9",
         {"Malformed .idx file: 'Extra range opening operator (.' @ 2",
          "Malformed .idx file: 'Unmatched range closing operator ).' @ 4"}},
        {entry("a|(", "3") + entry("a|textit", "4") + entry("a|textit", "4") + entry("a|)", "6"),
         "\n  \\item a, \\textit{4}, 3--6",
         {"Malformed .idx file: 'Inconsistent page encapsulator textit within range.' @ 2"}},
        {entry("a|(textbf", "3") + entry("a|)textit", "5"),
         "\n  \\item a, \\textbf{3--5}",
         {"Malformed .idx file: 'Range closing operator has an inconsistent encapsulator textit.' @ 2"}},
        {entry("a|textbf", "3") + entry("a", "3"),
         "\n  \\item a, 3, \\textbf{3}",
         {"Malformed .idx file: 'Conflicting entries: multiple encaps for the same page under same key.' @ 1"}},
        {entry("a|(", "ii") + entry("a", "iv") + entry("a|)", "3"),
         "\n  \\item a, ii--iv, 3",
         {"Malformed .idx file: 'Illegal range formation: starting & ending pages are of different types.' @ 3"}},
    };
    for (const auto &c : cases) {
        IndexRun run = indexText(c.idx);
        EXPECT_EQ(run.output, kPre + c.items + kPost) << c.idx;
        EXPECT_EQ(descriptions(*run.result), c.errors) << c.idx;
    }
}

// The orders that differ from makeindex's on purpose: numbers sort by value
// and each starts the group of its first digit; roman pages (lower, then
// upper case) come before arabic ones; letter ordering merges keys that
// differ only in blanks; German ordering puts lower case first.
TEST(IndexerOrdering, documentedOrders)
{
    struct Case {
        std::string idx;
        std::string ist;
        bool letter, german;
        std::string items;
    } cases[] = {
        {entry("100", "1") + entry("9", "2") + entry("10", "3") + entry("010", "4"), "", false, false,
         "\n  \\item 9, 2" + kSkip + "\n  \\item 10, 3, 4\n  \\item 100, 1"},
        {entry("7", "1") + entry("12", "2"), "headings_flag 1 heading_prefix \"[\" heading_suffix \"]\"", false, false,
         "[7]\n  \\item 7, 1" + kSkip + "[1]\n  \\item 12, 2"},
        {entry("apple", "1") + entry("42", "2") + entry("*x", "3"), "", false, false,
         "\n  \\item *x, 3" + kSkip + "\n  \\item 42, 2" + kSkip + "\n  \\item apple, 1"},
        {entry("a", "1") + entry("a", "II") + entry("a", "ii"), "", false, false, "\n  \\item a, ii, II, 1"},
        {entry("sea lion", "1") + entry("seal", "2"), "", false, false, "\n  \\item sea lion, 1\n  \\item seal, 2"},
        {entry("sea lion", "1") + entry("seal", "2"), "", true, false, "\n  \\item seal, 2\n  \\item sea lion, 1"},
        {entry("a b", "1") + entry("ab", "2"), "", true, false, "\n  \\item a b, 1, 2"},
        {entry("apple", "1") + entry("Apple", "2"), "", false, false, "\n  \\item Apple, 2\n  \\item apple, 1"},
        {entry("Apple", "2") + entry("apple", "1"), "", false, true, "\n  \\item apple, 1\n  \\item Apple, 2"},
        {entry("a", "1") + entry("\"a", "2"), "quote '+'", false, true, "\n  \\item \"a, 2\n  \\item a, 1"},
        {entry("x@y", "1") + entry("x", "2"), "", false, false, "\n  \\item x, 2\n  \\item y, 1"},
    };
    for (const auto &c : cases) {
        IndexRun run = indexText(c.idx, c.ist, c.letter, c.german);
        EXPECT_TRUE(run.result->errors.empty()) << c.idx;
        EXPECT_EQ(run.output, kPre + c.items + kPost) << c.idx;
    }
}

// Keys that start with neither a letter nor a digit form one group whose
// heading is a word, never the group's control-character code.
TEST(IndexerWriter, symbolGroupHeadingIsPrintable)
{
    const std::string idx = entry("*star", "1") + entry("$x$", "2") + entry("apple", "3");
    IndexRun upper = indexText(idx, "headings_flag 1\nheading_prefix \"\\\\head{\" heading_suffix \"}\"");
    EXPECT_EQ(upper.output, kPre + "\\head{Symbols}\n  \\item $x$, 2\n  \\item *star, 1" + kSkip +
                                "\\head{A}\n  \\item apple, 3" + kPost);
    IndexRun lower = indexText(idx, "headings_flag -3\nheading_prefix \"<\" heading_suffix \">\"");
    EXPECT_EQ(lower.output,
              kPre + "<symbols>\n  \\item $x$, 2\n  \\item *star, 1" + kSkip + "<a>\n  \\item apple, 3" + kPost);
    for (char c : upper.output)
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 32);
}

TEST(IndexerWriter, levelsAndItemStrings)
{
    IndexRun run =
        indexText(entry("a!b", "4") + entry("c", "3") + entry("c!d", "5") + entry("e!f!g!h", "1") + entry("z", "2"));
    EXPECT_EQ(run.output, kPre + "\n  \\item a\n    \\subitem b, 4" + kSkip + "\n  \\item c, 3\n    \\subitem d, 5" +
                              kSkip + "\n  \\item e\n    \\subitem f\n      \\subsubitem g\n  \\item h1" + kSkip +
                              "\n  \\item z, 2" + kPost);
    std::vector<std::string> expected(2, "User error: 'There is a maximum of 3 levels of items in an index' @ 0");
    EXPECT_EQ(descriptions(*run.result), expected);
}

// An entry 100,000 levels deep is read, written and taken apart without
// walking the machine's stack: every level past the third is reported and
// written as a top-level item, and the entries around it are written too.
TEST(IndexerWriter, entryOfAnyDepthIsWritten)
{
    std::string key = "deep";
    for (int i = 1; i < 100000; ++i)
        key += "!d";
    IndexRun run = indexText(entry("apple", "1") + entry(key, "2") + entry("zebra", "3"));
    EXPECT_EQ(run.output.rfind(kPre + "\n  \\item apple, 1" + kSkip + "\n  \\item deep\n    \\subitem d", 0), 0u)
        << run.output.substr(0, 200);
    EXPECT_NE(run.output.find("\n  \\item d2" + kSkip + "\n  \\item zebra, 3" + kPost), std::string::npos);
    std::vector<std::string> errors = descriptions(*run.result);
    ASSERT_FALSE(errors.empty());
    ASSERT_EQ(errors.size(), 100000u - 3u + 1u);
    EXPECT_EQ(errors.front(), "User error: 'There is a maximum of 3 levels of items in an index' @ 0");
}

// An input without entries gives an empty index file: no preamble and no
// postamble, whatever the style says.
TEST(IndexerWriter, inputWithoutEntriesWritesAnEmptyFile)
{
    for (const char *text : {"", "\n\n   \n\r\n", "\\indexentry{}{1}\n"}) {
        for (const char *ist : {"", "preamble \"PRE\"\npostamble \"POST\"\n"}) {
            TempFolder folder;
            folder.write("in.idx", text);
            folder.write("out.ind", "left by an earlier run\n");
            if (*ist)
                folder.write("style.ist", ist);
            IndexRun run = runIndexer(folder, "in.idx", *ist ? "style.ist" : "");
            EXPECT_TRUE(folder.exists("out.ind"));
            EXPECT_EQ(run.output, "") << text << ist;
        }
    }
    EXPECT_EQ(indexText("\\indexentry{a}{1}\n", "preamble \"PRE\"\npostamble \"POST\"\n").output,
              "PRE\n  \\item a, 1POST");
}

// Style problems: message, kind 3, the line breaks read so far; the run goes
// on and settings read before and after stay applied.
TEST(IndexerStyleReader, errorsAndRecovery)
{
    struct Case {
        std::string ist;
        std::vector<std::string> errors;
        std::string items;
    } cases[] = {
        {"% only a comment\n\n   \n", {}, "\n  \\item a, 1"},
        {"escape '\\\\' delim_0 \"X\"\ndelim_0 \": \"\n",
         {"Malformed .idx file: 'Did not recognise command 'escape'' @ 0"},
         "\n  \\item a: 1"},
        {"quote 7\n",
         {"Malformed .idx file: 'No character operand found for quote' @ 0",
          "Malformed .idx file: 'Did not recognise command '7'' @ 0"},
         "\n  \\item a, 1"},
        {"\r\n\nheadings_flag x\n",
         {"Malformed .idx file: 'No integer operand found for headings_flag' @ 2",
          "Malformed .idx file: 'Did not recognise command 'x'' @ 2"},
         "\n  \\item a, 1"},
        {"delim_0 \": \"\n\"x\" delim_0 \"!\"",
         {"Malformed .idx file: 'Unable to get command from ist. Stopping parse' @ 1"},
         "\n  \\item a: 1"},
        {"delim_0 \"unterminated",
         {"Malformed .idx file: 'No string operand found for delim_0' @ 0"},
         "\n  \\item a, 1"},
        {"line_max 1000 suffix_2p \"x\" suffix_3p \"y\" page_compositor \".\"", {}, "\n  \\item a, 1"},
        {"delim_0 \"a\\\"b\\t\"", {}, "\n  \\item aa\"b\t1"},
        {"delim_0 \"[\r\n]\" encap 'x",
         {"Malformed .idx file: 'No character operand found for encap' @ 1"},
         "\n  \\item a[\r\n]1"},
    };
    for (const auto &c : cases) {
        IndexRun run = indexText(entry("a", "1"), c.ist);
        EXPECT_EQ(descriptions(*run.result), c.errors) << c.ist;
        EXPECT_EQ(run.output, kPre + c.items + kPost) << c.ist;
    }
    for (const auto &c : cases) {
        IndexerStyle style;
        style.reset();
        std::vector<IndexError> errors;
        style.parse(c.ist, errors);
        for (const auto &e : errors)
            EXPECT_EQ(e.kind, malformedStyle);
    }
}

TEST(IndexerStyleReader, headingsFlagAndItemCopies)
{
    IndexerStyle style;
    std::vector<IndexError> errors;
    for (auto [text, headings] : {std::pair{"headings_flag -1", 2}, {"headings_flag 0", 0}, {"headings_flag 5", 1}}) {
        style.reset();
        style.parse(text, errors);
        EXPECT_EQ(style.headings, headings) << text;
    }
    style.reset();
    style.parse("item_1 \"x\"", errors);
    EXPECT_EQ(style.item_1, "x");
    EXPECT_EQ(style.item_01, "\n    \\subitem ");
    EXPECT_EQ(style.item_x1, "\n    \\subitem ");
    EXPECT_TRUE(errors.empty());
}

TEST(IndexerStyleReader, builtInNomenclStyle)
{
    IndexerStyle style;
    style.reset();
    std::vector<IndexError> errors;
    style.parse(IndexerStyle::nomenclStyleText(), errors);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(style.keyword, "\\nomenclatureentry");
    EXPECT_EQ(style.quote, U'%');
    EXPECT_EQ(style.preamble, "\n\\begin{thenomenclature} \n");
    EXPECT_EQ(style.postamble, "\n\n\\end{thenomenclature}\n");
    EXPECT_EQ(style.group_skip, "\n");
    EXPECT_EQ(style.delim_0, "");
    EXPECT_EQ(style.headings, 1);
    EXPECT_EQ(style.heading_prefix, "\\nomgroup{");

    // Named in any folder, the style is the built-in one; no file is read.
    TempFolder folder;
    folder.write("n.nlo", "\\nomenclatureentry{Ax@[{$x$}]\\begingroup x\\nomeqref {1}|nompageref}{1}\n"
                          "\\nomenclatureentry{Bb@[{$b$}]b%@}{2}\n");
    IndexRun run = runIndexer(folder, "n.nlo", "nomencl.ist");
    run = [&] {
        auto job = std::make_shared<IndexerJob>();
        job->input = folder.file("n.nlo");
        job->output = folder.file("n.nls");
        job->style = "/no/such/folder/nomencl.ist";
        IndexRun r;
        r.result = Indexer::create(std::make_shared<DiskBibliographyFileAccess>())->execute(job);
        r.output = folder.read("n.nls");
        return r;
    }();
    EXPECT_TRUE(run.result->errors.empty());
    EXPECT_EQ(run.output, "\n\\begin{thenomenclature} \n\\nomgroup{A}\n  \\item [{$x$}]\\begingroup x\\nomeqref {1}"
                          "\\nompageref{1}\n\\nomgroup{B}\n  \\item [{$b$}]b@2\n\n\\end{thenomenclature}\n");
}

TEST(IndexerRun, filesThatCannotBeReadOrWritten)
{
    TempFolder folder;
    IndexRun missing = runIndexer(folder, "none.idx");
    EXPECT_EQ(descriptions(*missing.result), std::vector<std::string>{": 'Could not find ist file'"});
    EXPECT_FALSE(folder.exists("out.ind"));

    folder.write("in.idx", entry("a", "1") + "junk\n");
    IndexRun noStyle = runIndexer(folder, "in.idx", "missing.ist");
    EXPECT_EQ(descriptions(*noStyle.result)[0], ": 'Could not find ist file'");
    EXPECT_EQ(noStyle.output, kPre + "\n  \\item a, 1" + kPost);

    folder.write("latin1.idx", std::string("\\indexentry{caf\xe9}{1}\n"));
    IndexRun undecodable = runIndexer(folder, "latin1.idx");
    EXPECT_EQ(descriptions(*undecodable.result), std::vector<std::string>{": 'Could not decode ist file'"});

    IndexRun unwritable = runIndexer(folder, "in.idx", "", false, false, "no/such/folder/out.ind");
    ASSERT_EQ(unwritable.result->errors.size(), 2u);
    EXPECT_EQ(unwritable.result->errors[0].kind, malformedIndex);
    EXPECT_EQ(unwritable.result->errors[1].description().stdString(), ": 'Unable to open output file'");
}

TEST(IndexerRun, decodesInTheJobEncodingAndWritesUtf8)
{
    TempFolder folder;
    folder.write("latin1.idx", std::string("\\indexentry{caf\xe9}{1}\n"));
    auto job = std::make_shared<IndexerJob>();
    job->input = folder.file("latin1.idx");
    job->output = folder.file("out.ind");
    job->encoding = 9; // ISO Latin 1
    auto result = Indexer::create(std::make_shared<DiskBibliographyFileAccess>())->execute(job);
    EXPECT_TRUE(result->errors.empty());
    EXPECT_EQ(folder.read("out.ind"), kPre + "\n  \\item caf\xc3\xa9, 1" + kPost);
}

TEST(IndexerRun, secondRunStartsFromTheDefaults)
{
    TempFolder folder;
    folder.write("in.idx", entry("apple", "1") + entry("banana", "2"));
    folder.write("s.ist", "headings_flag 1 heading_prefix \"<\" heading_suffix \">\" delim_0 \": \"\n");
    auto indexer = Indexer::create(std::make_shared<DiskBibliographyFileAccess>());
    auto job = std::make_shared<IndexerJob>();
    job->input = folder.file("in.idx");
    job->output = folder.file("one.ind");
    job->style = folder.file("s.ist");
    auto first = indexer->execute(job);
    EXPECT_EQ(folder.read("one.ind"), kPre + "<A>\n  \\item apple: 1" + kSkip + "<B>\n  \\item banana: 2" + kPost);
    auto second = std::make_shared<IndexerJob>(*job);
    second->style = "";
    second->output = folder.file("two.ind");
    auto secondResult = indexer->execute(second);
    EXPECT_NE(first, secondResult);
    EXPECT_EQ(folder.read("two.ind"), kPre + "\n  \\item apple, 1" + kSkip + "\n  \\item banana, 2" + kPost);
}

} // namespace
} // namespace zkt::testing
