#include "app/typeset/LatexLogParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qd {
namespace {

std::shared_ptr<LatexLogParserState> parseText(const std::string &text,
                                               std::shared_ptr<LatexLogParserState> start = nullptr)
{
    LatexLogParser parser(zkc::String(text), start ? start : std::make_shared<LatexLogParserState>(), {});
    parser.parse();
    return parser.state();
}

struct IssueCase {
    const char *name;
    std::string log;
    std::vector<std::tuple<int32_t, std::string, int64_t, std::string>> issues; // type, message, line, file
};

TEST(LatexLogParserTest, IssuesFromLogLines)
{
    // clang-format off
    const std::vector<IssueCase> cases = {
        {"error amended by its context line",
         "(./main.tex\n! Undefined control sequence.\nl.12 \\foo\n",
         {{0, "Undefined control sequence. (\\foo ...)", 12, "./main.tex"}}},
        {"file-line-error names its own file",
         "(./other.tex\n./main.tex:12: Undefined control sequence.\n",
         {{0, "Undefined control sequence.", 12, "./main.tex"}}},
        {"prompt before a file-line-error", "? ./main.tex:3: Emergency stop.\n",
         {{0, "Emergency stop.", 3, "./main.tex"}}},
        {"file name prompt before a file-line-error", "Enter file name: ./main.tex:3: Emergency stop.\n",
         {{0, "Emergency stop.", 3, "./main.tex"}}},
        {"LaTeX error", "! LaTeX Error: File `foo.sty' not found.\n",
         {{0, "LaTeX Error: File `foo.sty' not found.", -1, ""}}},
        {"warning with its input line",
         "LaTeX Warning: Reference `x' on page 1 undefined on input line 5.\n",
         {{1, "LaTeX Warning: Reference `x' on page 1 undefined on input line 5", 5, ""}}},
        {"warning continued by the package's lines",
         "(./a.tex\nPackage hyperref Warning: Token not allowed in a PDF string (Unicode):\n"
         "(hyperref)                removing `\\textbf' on input line 6.\n\n",
         {{1,
           "Package hyperref Warning: Token not allowed in a PDF string (Unicode): removing `\\textbf' on input line 6",
           6, "./a.tex"}}},
        {"overfull hbox skips the material line",
         "Overfull \\hbox (12.0pt too wide) in paragraph at lines 20--25\n(not a file\n",
         {{2, "Overfull \\hbox (12.0pt too wide)", 20, ""}}},
        {"overfull vbox during output gives nothing", "Overfull \\vbox (3.0pt too high) has occurred while \\output is active\n",
         {}},
        {"context line four lines later leaves the error alone",
         "! Undefined control sequence.\na\nb\nc\nl.12 \\foo\n", {{0, "Undefined control sequence.", -1, ""}}},
        {"context line three lines later amends", "! Undefined control sequence.\na\nb\nl.12 \\foo\n",
         {{0, "Undefined control sequence. (\\foo ...)", 12, ""}}},
        {"context line six lines later amends", "! Undefined control sequence.\na\nb\nc\nd\ne\nl.12 \\foo\n",
         {{0, "Undefined control sequence. (\\foo ...)", 12, ""}}},
        {"context line five or seven lines later leaves the error alone",
         "! Undefined control sequence.\na\nb\nc\nd\nl.12 \\foo\n! Missing $ inserted.\na\nb\nc\nd\ne\nf\nl.14 $x\n",
         {{0, "Undefined control sequence.", -1, ""}, {0, "Missing $ inserted.", -1, ""}}},
        {"empty context text changes nothing", "! Undefined control sequence.\nl.12 \n",
         {{0, "Undefined control sequence.", -1, ""}}},
        {"missing .tex file", "No file chapter.tex.\n", {{0, "No file chapter.tex.", -1, ""}}},
        {"long digit strings saturate", "./main.tex:99999999999999999999999: Boom.\n",
         {{0, "Boom.", INT64_MAX, "./main.tex"}}},
    };
    // clang-format on
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto state = parseText(c.log);
        ASSERT_EQ(state->issues.size(), c.issues.size());
        for (size_t i = 0; i < c.issues.size(); ++i) {
            const auto &issue = state->issues[i];
            EXPECT_EQ(issue->type(), std::get<0>(c.issues[i]));
            EXPECT_EQ(issue->message().stdString(), std::get<1>(c.issues[i]));
            EXPECT_EQ(issue->line(), std::get<2>(c.issues[i]));
            EXPECT_EQ(issue->file().stdString(), std::get<3>(c.issues[i]));
        }
    }
}

TEST(LatexLogParserTest, MissingFiles)
{
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"! LaTeX Error: File `foo.sty' not found.\n", {"foo.sty"}},
        {"! I can't find file `bar.tex'.\n", {"bar.tex"}},
        {"! Font \\x=nosuchfont at 10.0pt not loadable: Metric (TFM) file not found.\n", {"nosuchfont.tfm"}},
        {"No file main.aux.\nNo file main.toc.\nNo file main.bbl.\nNo file main.ind.\nNo file main.out.\n"
         "No file main.lof.\nNo file main.lot.\n",
         {}},
        {"No file chapter.tex.\n", {"chapter.tex"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        auto state = parseText(c.first);
        std::vector<std::string> got;
        for (const auto &f : state->missingFiles) {
            got.push_back(f.stdString());
        }
        EXPECT_EQ(got, c.second);
    }
}

TEST(LatexLogParserTest, FileStack)
{
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"(./chapter1.tex (./figures.tex) [3])\n", {}},
        {"(./a.tex (./b.tex\n)))\n", {}},
        {"()\n", {}},
        {"(./chap2.tex [1{/var/lib/texmf/fonts/map/pdftex/updmap/pdftex.map}] [2]\n", {"./chap2.tex"}},
        {"(./main.tex\n (/usr/share/epstopdf-sys.cfg\n", {"./main.tex", "/usr/share/epstopdf-sys.cfg"}},
        {"(./main.tex\n{/x/pdftex.map}] (./leaf.tex\n", {"./main.tex", "./leaf.tex"}},
        {"(\"./sub dir/leaf file.tex\"\n", {"./sub dir/leaf file.tex"}},
        {"(./sub dir/ünï/leaf file.tex\n", {"./sub dir/ünï/leaf file.tex"}},
        {"(./main.tex (see the transcript file for additional information)\n", {"./main.tex"}},
        // A file closed and another opened right after a warning is no
        // continuation of it.
        {"(./main.tex\nLaTeX Warning: W on input line 1.\n(./a.tex) (./b.tex\n", {"./main.tex", "./b.tex"}},
        {"(./main.tex\n! Undefined control sequence.\nl.3 \\foo (bar\n                (baz\n", {"./main.tex"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        auto state = parseText(c.first);
        std::vector<std::string> got;
        for (const auto &f : state->fileStack) {
            got.push_back(f.stdString());
        }
        EXPECT_EQ(got, c.second);
    }
}

TEST(LatexLogParserTest, ResumedParseExaminesNoLineAgain)
{
    std::string log = "(./main.tex\nLaTeX Warning: Something on input line 2.\n! Oops.\n";
    auto first = parseText(log);
    ASSERT_EQ(first->issues.size(), 2u);
    auto second = parseText(log, first->copy());
    EXPECT_EQ(second->issues.size(), 2u);
    EXPECT_EQ(second->lineIndex, first->lineIndex);
}

TEST(LatexLogParserTest, CapturePoints)
{
    // Lines: "ab" (0-1, feed at 2), "" (3), "(./x.tex" (4-11, feed at 12), "! E." (13-16).
    std::string log = "ab\n\n(./x.tex\n! E.\n";
    std::map<uint64_t, uint64_t> points = {{0, 1}, {3, 2}, {12, 3}, {13, 4}, {1000, 5}};
    LatexLogParser parser(zkc::String(log), std::make_shared<LatexLogParserState>(), points);
    parser.parse();
    const auto &captured = parser.capturedStates();
    ASSERT_EQ(captured.size(), 4u);
    EXPECT_EQ(captured.at(1)->lineIndex, 0u);
    EXPECT_EQ(captured.at(1)->byteOffset, 0u);
    // The empty line takes no point: offset 3 falls to the next line's start.
    EXPECT_EQ(captured.at(2)->lineIndex, 2u);
    EXPECT_EQ(captured.at(2)->byteOffset, 4u);
    // The feed of a line is taken at its last character.
    EXPECT_EQ(captured.at(3)->lineIndex, 2u);
    EXPECT_TRUE(captured.at(3)->fileStack.empty());
    EXPECT_EQ(captured.at(4)->lineIndex, 3u);
    ASSERT_EQ(captured.at(4)->fileStack.size(), 1u);
    EXPECT_EQ(parser.capturePoints().size(), 1u);

    // A parse from a snapshot reads its line again.
    LatexLogParser resumed(zkc::String(log), captured.at(4)->copy(), {});
    resumed.parse();
    ASSERT_EQ(resumed.state()->issues.size(), 1u);
    EXPECT_EQ(resumed.state()->issues[0]->file().stdString(), "./x.tex");
}

TEST(LatexLogParserTest, HostileLinesDoNotCrash)
{
    std::string log;
    log += std::string(20000, '(') + "\n";
    log += std::string(20000, ')') + "\n";
    log += "! " + std::string(20000, 'x') + "\n";
    log += "Overfull \\hbox (" + std::string(20000, '9') + "pt too wide) at lines 1\n";
    // Binary output read as Latin-1, as the tool runner reads what is not
    // UTF-8.
    std::u32string binary;
    for (char32_t c = 1; c < 256; ++c) {
        binary.push_back(c == U'\n' ? U' ' : c);
    }
    zkc::String text(log);
    zkc::String tail =
        zkc::String::fromCodepoints(binary + U"\n" + binary + U" Warning: " + binary + U" on input line 3\n");
    text.append(tail);
    ASSERT_GT(text.length(), 60000u);
    LatexLogParser parser(text, std::make_shared<LatexLogParserState>(), {});
    parser.parse();
    // The error line, the bad box and the warning.
    EXPECT_EQ(parser.state()->issues.size(), 3u);
}

} // namespace
} // namespace qd
