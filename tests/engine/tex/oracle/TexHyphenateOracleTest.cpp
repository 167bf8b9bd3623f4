// Hyphenation of words of characters against Debian's etex: words in
// Computer Modern (with its ff, fi, ffi and ffl ligatures and its kerns)
// are hyphenated on the second pass of line_break, which rebuilds their
// ligatures and kerns around the discretionaries. etex sets the same words
// as \showhyphens does; the engine starts from bare character nodes, which
// the hyphenation replaces as a whole. The box displays must agree.

#include <gtest/gtest.h>

#include "tests/support/MissingOracle.h"

#include <cstdio>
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

// Memory file services that also serve TeX Live's font files.
class TexLiveFontServices : public zkt::test::MemoryFileServices {
public:
    bool readFontFile(const std::string &name, std::string &bytes) override
    {
        std::string path = kpsewhich(name);
        if (path.empty())
            return false;
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        bytes = s.str();
        return !bytes.empty();
    }
    static std::string kpsewhich(const std::string &name)
    {
        std::string command = "kpsewhich '" + name + "' 2>/dev/null";
        FILE *p = popen(command.c_str(), "r");
        if (!p)
            return {};
        char buffer[4096];
        std::string out;
        while (std::fgets(buffer, sizeof buffer, p))
            out += buffer;
        pclose(p);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }
};

const char *kPatterns = "{f1f f1i 1fl o1f i1c 1fi af1 ef1 l1u u1e 1cu ff1l f1fl of1f 1ta 1na}";
const char *kWords[] = {"difficult", "affluent", "office",  "officer", "efficient", "baffle",
                        "shuffle",   "waffle",   "sniffle", "ruffian", "coffin",    "fluffier"};
const char *kFonts[] = {"cmr10", "cmti10", "cmbx10"};

std::string runEtex(const std::string &source)
{
    char pattern[] = "/tmp/zktex-oracle-XXXXXX";
    std::string folder = mkdtemp(pattern);
    std::ofstream(folder + "/hyph.tex") << source;
    std::string command = "cd " + folder + " && etex -ini -etex -interaction=nonstopmode hyph.tex >/dev/null 2>&1";
    std::string text;
    if (std::system(command.c_str()) != -1) {
        std::ifstream log(folder + "/hyph.log");
        std::stringstream s;
        s << log.rdbuf();
        text = s.str();
    }
    std::system(("rm -rf " + folder).c_str());
    return text;
}

// The box displays of a transcript, each from "\vbox(" to its last line.
std::vector<std::string> boxDisplays(const std::string &log)
{
    std::vector<std::string> out;
    size_t at = 0;
    while ((at = log.find("> \\box1=\n", at)) != std::string::npos) {
        at += std::string("> \\box1=\n").size();
        size_t end = log.find("\n\n", at);
        out.push_back(log.substr(at, end - at));
        at = end;
    }
    return out;
}

} // namespace

TEST(TexHyphenateOracle, LigaturesAndKernsAroundHyphens)
{
    if (std::system("command -v etex >/dev/null 2>&1") != 0 || TexLiveFontServices::kpsewhich("cmr10.tfm").empty())
        ZK_MISSING_ORACLE() << "etex or the Computer Modern fonts are not installed";
    std::ostringstream source;
    source << "\\catcode`\\{=1 \\catcode`\\}=2 \\catcode`\\#=6\n"
              "\\showboxdepth=100 \\showboxbreadth=10000 \\tracingonline=1\n"
              "\\defaulthyphenchar=`\\- \\lefthyphenmin=2 \\righthyphenmin=2\n"
           << "\\patterns" << kPatterns << "\n"
           << "\\parindent=0pt \\parfillskip=0pt plus 1fil \\hbadness=10000 \\pretolerance=-1 \\tolerance=-1\n"
              "\\hsize=16383pt \\def\\s{\\hskip 4pt plus 2pt minus 1pt }\n";
    for (const char *font : kFonts) {
        source << "\\font\\f=" << font << " \\setbox1\\vbox{\\f\\noindent";
        for (const char *word : kWords)
            source << "\\s " << word;
        source << "\\par}\\showbox1\n";
    }
    source << "\\end\n";
    std::vector<std::string> expected = boxDisplays(runEtex(source.str()));
    ASSERT_EQ(expected.size(), std::size(kFonts));

    auto files = std::make_shared<TexLiveFontServices>();
    files->inputs["main.tex"] = "\n";
    ZKTexCore core(files);
    TexJobSettings job;
    job.inputFilePath = "main.tex";
    std::vector<std::string> actual;
    core.runWithBody(job, [&] {
        ZKTexCore &c = core;
        zkt::test::Driver d{c, *files};
        d.plainCatcodes();
        c.show_box_depth() = 100;
        c.show_box_breadth() = 10000;
        c.default_hyphen_char() = '-';
        d.feed(kPatterns);
        c.new_patterns();
        d.dropLevel();
        pointer fill = c.new_spec(zero_glue);
        c.stretch(fill) = pt;
        c.stretch_order(fill) = fil;
        c.par_fill_skip() = fill;
        c.hbadness() = 10000;
        c.pretolerance() = -1;
        c.tolerance() = -1;
        c.hsize() = 16383 * pt;
        std::string &transcript = files->outputs["main.log"];
        for (const char *font : kFonts) {
            int32_t f = c.read_font_info(frozen_null_font, c.insertStringInCurrentMode(font), c.str(TS::empty), -1000);
            ASSERT_NE(f, null_font) << font;
            c.text(font_id_base + f) = 'f'; // shown as \f, as \font\f names it
            c.push_nest();
            c.mode() = -vmode;
            c.aux().sc = ignore_depth;
            c.push_nest();
            c.mode() = hmode;
            c.prev_graf() = (2 * 0100 + 2) * 0200000;
            for (const char *word : kWords) {
                pointer spec = c.new_spec(zero_glue);
                c.width(spec) = 4 * pt;
                c.stretch(spec) = 2 * pt;
                c.shrink(spec) = pt;
                pointer g = c.new_glue(spec);
                c.glue_ref_count(spec)--;
                c.link(c.tail()) = g;
                c.tail() = g;
                for (const char *ch = word; *ch; ch++) {
                    pointer p = c.new_character(f, *ch);
                    c.link(c.tail()) = p;
                    c.tail() = p;
                }
            }
            c.line_break(false);
            pointer v = c.vpackage(c.link(c.head()), 0, additional, c.box_max_depth());
            c.pop_nest();
            c.print_ln();
            size_t start = transcript.size();
            c.show_box(v);
            c.print_ln();
            std::string shown = transcript.substr(start);
            while (!shown.empty() && shown.front() == '\n')
                shown.erase(shown.begin());
            while (!shown.empty() && shown.back() == '\n')
                shown.pop_back();
            actual.push_back(shown);
            c.flush_node_list(v);
        }
    });
    ASSERT_EQ(actual.size(), expected.size()) << files->outputs["main.log"];
    // The line is 16383pt wide, so its glue set has five digits before the
    // point, more than the engine's 32-bit glue ratio keeps; the nodes
    // (ligatures, kerns, discretionaries and replacement counts) must agree.
    auto glueSetHidden = [](const std::string &shown) {
        zkc::String text(shown);
        const long long length = static_cast<long long>(text.length());
        std::string out;
        long long at = 0;
        for (;;) {
            std::vector<zkc::Range> found =
                zkc::searchRegexPattern(text, "glue set [0-9.]+fil", zkc::Range(at, length - at));
            if (found.empty())
                break;
            out += text.substring(at, found[0].location - at).stdString();
            out += "glue set #fil";
            at = found[0].location + static_cast<long long>(found[0].length);
        }
        return out + text.substringFromIndex(at).stdString();
    };
    for (size_t k = 0; k < expected.size(); k++)
        EXPECT_EQ(glueSetHidden(actual[k]), glueSetHidden(expected[k])) << kFonts[k];
}
