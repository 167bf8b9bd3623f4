// Line breaking against Debian's etex: each case is a paragraph of empty
// boxes of given widths, interword glue, discretionaries, penalties and
// kerns, with its own parameters. etex breaks it inside \setbox\vbox{...}
// and shows the box; the engine builds the same list, breaks it with
// line_break and shows the lines packed the same way. The transcripts
// (paragraph tracing, overfull boxes, errors and the box display) must agree.

#include <gtest/gtest.h>

#include "tests/support/MissingOracle.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/tex/TexTestSupport.h"
#include "core/text/Regex.h"

using namespace zkt;

namespace {

constexpr scaled pt = 65536;

// Items of a paragraph, separated by blanks:
//   wN      an empty box N pt wide
//   s       interword glue 4pt plus 2pt minus 1pt
//   z       glue 0pt minus 1fil (infinite shrink)
//   dA/B/C  a discretionary: pre-break box A, post-break box B, one
//           replacement box C (0 for none)
//   pN      a penalty
//   kN      an explicit kern of N pt
//   R, r    \beginR and \endR (math nodes of TeXXeT)
struct Case {
    const char *name;
    const char *tex;                         // settings inside the \vbox
    std::function<void(ZKTexCore &c)> apply; // the same settings
    const char *items;
};

const char *kText = "w20 s w15 s w25 s w10 s w22 s w12 s w28 s w15 s w18 d5/3/2 w14 s w25 s w17 s w30 s w12";

pointer glueSpec(ZKTexCore &c, scaled w, scaled st, int order, scaled sh, int shrinkOrder = normal)
{
    pointer q = c.new_spec(zero_glue);
    c.width(q) = w;
    c.stretch(q) = st;
    c.stretch_order(q) = quarterword(order);
    c.shrink(q) = sh;
    c.shrink_order(q) = quarterword(shrinkOrder);
    return q;
}

pointer penaltyArray(ZKTexCore &c, const std::vector<int32_t> &values)
{
    int32_t n = int32_t(values.size());
    pointer p = c.get_node(2 * (n / 2 + 1) + 1);
    c.info(p) = n / 2 + 1;
    c.mem(p + 1).cint = n;
    for (int32_t k = 0; k < n; k++)
        c.mem(p + 2 + k).cint = values[size_t(k)];
    return p;
}

pointer parShape(ZKTexCore &c, const std::vector<std::pair<int32_t, int32_t>> &lines)
{
    int32_t n = int32_t(lines.size());
    pointer p = c.get_node(2 * n + 1);
    c.info(p) = n;
    for (int32_t k = 1; k <= n; k++) {
        c.mem(p + 2 * k - 1).sc = lines[size_t(k - 1)].first * pt;
        c.mem(p + 2 * k).sc = lines[size_t(k - 1)].second * pt;
    }
    return p;
}

const std::vector<Case> &cases()
{
    // clang-format off
    static const std::vector<Case> all = {
        {"traced", "\\hsize=100pt \\tracingparagraphs=1", [](ZKTexCore &c) { c.hsize() = 100 * pt; c.tracing_paragraphs() = 1; }, kText},
        {"looser", "\\hsize=100pt \\looseness=1 \\tracingparagraphs=1",
         [](ZKTexCore &c) {
             c.hsize() = 100 * pt;
             c.looseness() = 1;
             c.tracing_paragraphs() = 1;
         },
         kText},
        {"tighter", "\\hsize=120pt \\looseness=-1 \\tracingparagraphs=1",
         [](ZKTexCore &c) {
             c.hsize() = 120 * pt;
             c.looseness() = -1;
             c.tracing_paragraphs() = 1;
         },
         kText},
        {"parshape", "\\hsize=100pt \\parshape 3 5pt 90pt 10pt 80pt 0pt 120pt",
         [](ZKTexCore &c) {
             c.hsize() = 100 * pt;
             c.par_shape_ptr() = parShape(c, {{5, 90}, {10, 80}, {0, 120}});
         },
         kText},
        {"arrays", "\\hsize=100pt \\hangindent=-20pt \\hangafter=1 \\lastlinefit=1000 "
                   "\\interlinepenalties=2 11 12 \\clubpenalties=1 100 \\widowpenalties=2 200 300 "
                   "\\brokenpenalty=5 \\tracingparagraphs=1",
         [](ZKTexCore &c) {
             c.hsize() = 100 * pt;
             c.hang_indent() = -20 * pt;
             c.hang_after() = 1;
             c.last_line_fit() = 1000;
             c.inter_line_penalties_ptr() = penaltyArray(c, {11, 12});
             c.club_penalties_ptr() = penaltyArray(c, {100});
             c.widow_penalties_ptr() = penaltyArray(c, {200, 300});
             c.broken_penalty() = 5;
             c.tracing_paragraphs() = 1;
         },
         kText},
        {"lastlinefit", "\\hsize=90pt \\lastlinefit=500 \\tracingparagraphs=1 \\adjdemerits=300 \\linepenalty=10",
         [](ZKTexCore &c) {
             c.hsize() = 90 * pt;
             c.last_line_fit() = 500;
             c.tracing_paragraphs() = 1;
             c.adj_demerits() = 300;
             c.line_penalty() = 10;
         },
         "w20 s w15 s w25 s w10 s w22 s w12 s w28 s w15 s w18 s w14 s w25 s w17 s w30"},
        {"emergency", "\\hsize=70pt \\pretolerance=-1 \\tolerance=100 \\emergencystretch=30pt "
                      "\\leftskip=0pt plus 10pt \\rightskip=2pt plus 5pt \\tracingparagraphs=1",
         [](ZKTexCore &c) {
             c.hsize() = 70 * pt;
             c.pretolerance() = -1;
             c.tolerance() = 100;
             c.emergency_stretch() = 30 * pt;
             c.left_skip() = glueSpec(c, 0, 10 * pt, normal, 0);
             c.right_skip() = glueSpec(c, 2 * pt, 5 * pt, normal, 0);
             c.tracing_paragraphs() = 1;
         },
         kText},
        {"shrink", "\\hsize=80pt \\tracingparagraphs=1",
         [](ZKTexCore &c) {
             c.hsize() = 80 * pt;
             c.tracing_paragraphs() = 1;
         },
         "w20 z w15 s w25 s w10 s w22 z w12 s w28 s w15 s"},
        {"penalties", "\\hsize=100pt \\tracingparagraphs=1 \\hangindent=15pt \\hangafter=-2 "
                      "\\clubpenalties=3 1 2 3 \\widowpenalties=4 4 5 6 7 \\interlinepenalty=1000",
         [](ZKTexCore &c) {
             c.hsize() = 100 * pt;
             c.tracing_paragraphs() = 1;
             c.hang_indent() = 15 * pt;
             c.hang_after() = -2;
             c.club_penalties_ptr() = penaltyArray(c, {1, 2, 3});
             c.widow_penalties_ptr() = penaltyArray(c, {4, 5, 6, 7});
             c.inter_line_penalty() = 1000;
         },
         "w20 s w15 p-50 s w25 s w10 k3 s w22 s w12 p10000 s w28 s w15 s w18 d5/3/0 w14 s w25 k2 s w17 s "
         "w30 p-10000 w12 s w40 d0/0/7 w3 s w33 s w9"},
        {"texxet", "\\hsize=60pt \\TeXXeTstate=1 \\tracingparagraphs=1",
         [](ZKTexCore &c) {
             c.hsize() = 60 * pt;
             c.eqtb[eTeX_state_base + TeXXeT_code].cint = 1;
             c.tracing_paragraphs() = 1;
         },
         "w20 s R w15 s w25 s w10 s w22 s R w12 s w28 r s w15 r s w18 s w14 R s w25"},
    };
    // clang-format on
    return all;
}

std::string itemsAsTeX(const std::string &items)
{
    std::istringstream in(items);
    std::string item, out = "\\noindent";
    while (in >> item) {
        char kind = item[0];
        std::string rest = item.substr(1);
        if (kind == 'w') {
            out += "\\w{" + rest + "}";
        } else if (kind == 's') {
            out += "\\s";
        } else if (kind == 'z') {
            out += "\\z";
        } else if (kind == 'p') {
            out += "\\penalty" + rest + " ";
        } else if (kind == 'k') {
            out += "\\kern" + rest + "pt ";
        } else if (kind == 'R') {
            out += "\\beginR ";
        } else if (kind == 'r') {
            out += "\\endR ";
        } else if (kind == 'd') {
            int a = 0, b = 0, r = 0;
            std::sscanf(rest.c_str(), "%d/%d/%d", &a, &b, &r);
            auto part = [](int w) { return w ? "\\w{" + std::to_string(w) + "}" : std::string(); };
            out += "\\discretionary{" + part(a) + "}{" + part(b) + "}{" + part(r) + "}";
        }
    }
    return out + "\\par";
}

// The same list as nodes of the current (horizontal) list.
void appendItems(ZKTexCore &c, const std::string &items)
{
    auto append = [&c](pointer p) {
        c.link(c.tail()) = p;
        c.tail() = p;
    };
    auto box = [&c](int w) {
        pointer p = c.new_null_box();
        c.width(p) = w * pt;
        return p;
    };
    auto glue = [&c](pointer spec) {
        pointer g = c.new_glue(spec);
        c.glue_ref_count(spec)--;
        return g;
    };
    std::istringstream in(items);
    std::string item;
    while (in >> item) {
        char kind = item[0];
        std::string rest = item.substr(1);
        if (kind == 'w') {
            append(box(std::stoi(rest)));
        } else if (kind == 's') {
            append(glue(glueSpec(c, 4 * pt, 2 * pt, normal, pt)));
        } else if (kind == 'z') {
            append(glue(glueSpec(c, 0, 0, normal, pt, fil)));
        } else if (kind == 'p') {
            append(c.new_penalty(std::stoi(rest)));
        } else if (kind == 'R' || kind == 'r') {
            append(c.new_math(0, kind == 'R' ? begin_R_code : end_R_code));
        } else if (kind == 'k') {
            pointer k = c.new_kern(std::stoi(rest) * pt);
            c.subtype(k) = explicit_;
            append(k);
        } else if (kind == 'd') {
            int a = 0, b = 0, r = 0;
            std::sscanf(rest.c_str(), "%d/%d/%d", &a, &b, &r);
            pointer d = c.new_disc();
            if (a)
                c.pre_break(d) = box(a);
            if (b)
                c.post_break(d) = box(b);
            append(d);
            if (r) {
                c.replace_count(d) = 1;
                append(box(r));
            }
        }
    }
}

std::string runEtex(const std::string &source, std::string &folder)
{
    char pattern[] = "/tmp/zktex-oracle-XXXXXX";
    folder = mkdtemp(pattern);
    std::ofstream(folder + "/lines.tex") << source;
    std::string command = "cd " + folder + " && etex -ini -etex -interaction=nonstopmode lines.tex >/dev/null 2>&1";
    if (std::system(command.c_str()) == -1)
        return {};
    std::ifstream log(folder + "/lines.log");
    std::stringstream text;
    text << log.rdbuf();
    return text.str();
}

// What one case wrote, from the end of the previous \showbox to this
// \showbox's "! OK."; the lines that show an error's input context are
// left out (the engine reads no source here).
// Every match of `pattern` in `input`, left to right and not overlapping,
// replaced by its group `group` (0: the whole match kept), or by
// `replacement` when `group` is negative.
std::string replacedEverywhere(const std::string &input, const char *pattern, int group, const char *replacement = "")
{
    zkc::String text(input);
    const long long length = static_cast<long long>(text.length());
    std::string out;
    long long at = 0;
    while (at <= length) {
        std::vector<zkc::Range> found = zkc::searchRegexPattern(text, pattern, zkc::Range(at, length - at));
        if (found.empty())
            break;
        out += text.substring(at, found[0].location - at).stdString();
        out += group < 0 ? std::string(replacement) : text.substringWithRange(found[size_t(group)]).stdString();
        at = found[0].location + static_cast<long long>(found[0].length);
        if (found[0].length == 0) {
            // An empty match: the next character is kept and the search goes on after it.
            if (at < length)
                out += text.substring(at, 1).stdString();
            at++;
        }
    }
    return at < length ? out + text.substringFromIndex(at).stdString() : out;
}

std::string normalised(std::string text)
{
    text = replacedEverywhere(text, "(! [^\n]*\\.\n)[^\n]*\n[^\n]*\n", 1);
    // etex starts an error message after blank lines that depend on what
    // its terminal has shown; the engine has no terminal.
    text = replacedEverywhere(text, "\n+! ", -1, "\n! ");
    size_t first = text.find_first_not_of('\n');
    size_t last = text.find_last_not_of('\n');
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

const char *kPreamble = "\\catcode`\\{=1 \\catcode`\\}=2 \\catcode`\\#=6\n"
                        "\\showboxdepth=100 \\showboxbreadth=1000 \\tracingonline=1\n"
                        "\\baselineskip=12pt \\lineskip=1pt \\parindent=0pt \\parfillskip=0pt plus 1fil\n"
                        "\\tolerance=1000 \\pretolerance=100 \\hbadness=10000\n"
                        "\\def\\w#1{\\hbox to #1pt{}}\\def\\s{\\hskip 4pt plus 2pt minus 1pt }"
                        "\\def\\z{\\hskip 0pt minus 1fil }\n";
constexpr int32_t kFirstCaseLine = 6;

} // namespace

TEST(TexLineBreakOracle, ParagraphsAgreeWithEtex)
{
    if (std::system("command -v etex >/dev/null 2>&1") != 0)
        ZK_MISSING_ORACLE() << "etex is not installed";
    std::ostringstream source;
    source << kPreamble;
    for (const Case &k : cases())
        source << "\\setbox1\\vbox{" << k.tex << " " << itemsAsTeX(k.items) << "}\\showbox1\n";
    source << "\\end\n";
    std::string folder;
    std::string log = runEtex(source.str(), folder);
    ASSERT_FALSE(log.empty()) << "etex wrote no transcript";
    std::system(("rm -rf " + folder).c_str());
    // The transcript of each case.
    std::vector<std::string> expected;
    {
        size_t at = log.find("(./lines.tex") + std::string("(./lines.tex").size();
        zkc::String rest(log.substr(at));
        const long long length = static_cast<long long>(rest.length());
        long long from = 0;
        for (;;) {
            std::vector<zkc::Range> found =
                zkc::searchRegexPattern(rest, "\n! OK\\.\nl\\.\\d+ [^\n]*\n *\n", zkc::Range(from, length - from));
            if (found.empty())
                break;
            expected.push_back(normalised(rest.substring(from, found[0].location - from).stdString()));
            from = found[0].location + static_cast<long long>(found[0].length);
        }
    }
    ASSERT_EQ(expected.size(), cases().size()) << log;

    zkt::test::CoreFixture f;
    std::vector<std::string> actual;
    f.run([&](ZKTexCore &c) {
        std::string &transcript = f.files->outputs["main.log"];
        c.show_box_depth() = 100;
        c.show_box_breadth() = 1000;
        c.tracing_online() = 1;
        c.baseline_skip() = glueSpec(c, 12 * pt, 0, normal, 0);
        c.line_skip() = glueSpec(c, pt, 0, normal, 0);
        c.par_fill_skip() = glueSpec(c, 0, pt, fil, 0);
        c.hbadness() = 10000;
        for (size_t k = 0; k < cases().size(); k++) {
            const Case &one = cases()[k];
            // TeX's INITEX values, then the case's own.
            c.pretolerance() = 100;
            c.tolerance() = 1000;
            c.looseness() = 0;
            c.hang_indent() = 0;
            c.hang_after() = 1;
            c.last_line_fit() = 0;
            c.emergency_stretch() = 0;
            c.tracing_paragraphs() = 0;
            c.broken_penalty() = 0;
            c.inter_line_penalty() = 0;
            c.adj_demerits() = 0;
            c.line_penalty() = 0;
            c.par_shape_ptr() = null;
            c.inter_line_penalties_ptr() = null;
            c.club_penalties_ptr() = null;
            c.widow_penalties_ptr() = null;
            c.left_skip() = zero_glue;
            c.right_skip() = zero_glue;
            c.eqtb[eTeX_state_base + TeXXeT_code].cint = 0;
            one.apply(c);

            c.print_ln();
            size_t start = transcript.size();
            c.line = kFirstCaseLine + int32_t(k);
            // The enclosing \vbox and the paragraph.
            c.push_nest();
            c.mode() = -vmode;
            c.aux().sc = ignore_depth;
            c.push_nest();
            c.mode() = hmode;
            c.prev_graf() = (1 * 0100 + 1) * 0200000;
            appendItems(c, one.items);
            c.line_break(false);
            pointer v = c.vpackage(c.link(c.head()), 0, additional, c.box_max_depth());
            c.pop_nest();
            c.begin_diagnostic();
            c.print_nl(TS::empty);
            c.printASCII("> \\box1=");
            c.show_box(v);
            c.end_diagnostic(true);
            actual.push_back(normalised(transcript.substr(start)));
            c.flush_node_list(v);
        }
    });
    ASSERT_EQ(actual.size(), expected.size()) << f.log();
    for (size_t k = 0; k < expected.size(); k++)
        EXPECT_EQ(actual[k], expected[k]) << "case " << cases()[k].name;
}
