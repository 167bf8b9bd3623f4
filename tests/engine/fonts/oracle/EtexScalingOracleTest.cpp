// TeX's own scaling as the oracle: etex loads fonts at several sizes and
// writes every character's dimensions and every parameter; the typeset
// fonts of the font layer must give the same scaled points.

#include <gtest/gtest.h>

#include "tests/support/MissingOracle.h"

#include <map>
#include <sstream>

#include "core/base/Data.h"
#include "engine/fonts/FontFileSource.h"
#include "engine/fonts/TypesetFontManager.h"
#include "tests/engine/fonts/oracle/OracleSupport.h"

namespace zkt::test {

namespace {

// The font files of the TeX Live tree by file name.
class TreeFontFiles : public FontFileSource {
public:
    TreeFontFiles()
    {
        for (const auto &path : filesBelow("/usr/share/texlive/texmf-dist/fonts/tfm", ".tfm"))
            paths.emplace(std::filesystem::path(path).filename().string(), path);
    }
    std::shared_ptr<zkc::Data> dataForFontFile(const std::string &fileName) override
    {
        auto it = paths.find(fileName);
        if (it == paths.end())
            return nullptr;
        std::string bytes = readWholeFile(it->second);
        return std::make_shared<zkc::Data>(bytes.data(), bytes.size());
    }
    std::map<std::string, std::string> paths;
};

// A dimension as TeX prints it ("-12.34567pt"), back in scaled points.
int64_t scaledFromPrinted(const std::string &text)
{
    size_t i = 0;
    bool negative = !text.empty() && text[0] == '-';
    if (negative)
        i++;
    int64_t whole = 0;
    while (i < text.size() && std::isdigit((unsigned char)text[i]))
        whole = whole * 10 + (text[i++] - '0');
    std::string digits;
    if (i < text.size() && text[i] == '.')
        for (i++; i < text.size() && std::isdigit((unsigned char)text[i]); i++)
            digits.push_back(text[i]);
    int64_t a = 0;
    for (size_t k = digits.size(); k-- > 0;)
        a = (a + int64_t(digits[k] - '0') * 131072) / 10;
    int64_t value = whole * 65536 + (a + 1) / 2;
    return negative ? -value : value;
}

} // namespace

TEST(EtexScalingOracle, FontsScaleAsTeXScalesThem)
{
    if (!toolExists("etex"))
        ZK_MISSING_ORACLE() << "etex is not installed";
    auto files = std::make_shared<TreeFontFiles>();
    const std::vector<std::string> fonts = {"cmr10", "cmmi10", "cmsy10",   "cmex10", "cmbx12",
                                            "cmtt8", "cmr5",   "ecrm1000", "aer10",  "ecti1728"};
    // TeX's size argument: negative for "scaled", positive for "at" (sp).
    const std::vector<int32_t> sizes = {-1000, -1728, -500, -2074, 478412, 1543503, 65536 * 100 + 7};
    auto manager = std::make_shared<TypesetFontManager>();
    manager->safeInit(files, false);

    ScratchFolder scratch;
    ASSERT_FALSE(scratch.path.empty());
    std::ostringstream tex;
    tex << "\\catcode`\\{=1 \\catcode`\\}=2 \\catcode`\\#=6\n"
           "\\def\\space{ }\\countdef\\c=1 \\countdef\\n=2 \\countdef\\np=3\n"
           "\\immediate\\openout1=metrics.out\n"
           "\\def\\chars{\\ifnum\\c<256 \\iffontchar\\f\\c \\immediate\\write1{C \\the\\c\\space"
           "\\the\\fontcharwd\\f\\c\\space\\the\\fontcharht\\f\\c\\space\\the\\fontchardp\\f\\c\\space"
           "\\the\\fontcharic\\f\\c}\\fi \\advance\\c by 1 \\expandafter\\chars\\fi}\n"
           "\\def\\params{\\ifnum\\n>\\np\\else \\immediate\\write1{P \\the\\n\\space\\the\\fontdimen\\n\\f}"
           "\\advance\\n by 1 \\expandafter\\params\\fi}\n";
    std::vector<std::shared_ptr<TypesetFont>> ours;
    for (const auto &name : fonts) {
        for (int32_t s : sizes) {
            auto font = manager->fontWithIdentifier(TypesetFontIdentifier(zkc::String(name), s));
            ASSERT_TRUE(font) << name;
            ours.push_back(font);
            int64_t np = std::max<int64_t>(font->numberOfFontParameters(), 7);
            tex << "\\font\\f=" << name << (s < 0 ? " scaled " + std::to_string(-s) : " at " + std::to_string(s) + "sp")
                << " \\immediate\\write1{F " << name << "}\\c=0 \\chars \\n=1 \\np=" << np << " \\params\n";
        }
    }
    tex << "\\immediate\\closeout1 \\end\n";
    {
        std::ofstream script(scratch.path + "/scaling.tex");
        script << tex.str();
    }
    std::string command =
        "cd " + shellQuoted(scratch.path) + " && etex -ini -interaction=nonstopmode '*scaling.tex' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << readWholeFile(scratch.path + "/scaling.log");
    std::istringstream lines(readWholeFile(scratch.path + "/metrics.out"));

    size_t index = 0, characters = 0, parameters = 0;
    std::shared_ptr<TypesetFont> font;
    std::vector<bool> seen;
    auto finishFont = [&] {
        if (!font)
            return;
        for (uint32_t c = 0; c < 256; c++)
            EXPECT_EQ(font->characterExists(c), bool(seen[c])) << font->identifier().description() << " " << c;
    };
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "F") {
            finishFont();
            ASSERT_LT(index, ours.size());
            font = ours[index++];
            seen.assign(256, false);
        } else if (kind == "C") {
            uint32_t c;
            std::string wd, ht, dp, ic;
            fields >> c >> wd >> ht >> dp >> ic;
            ASSERT_TRUE(font);
            seen[c] = true;
            const TexCharacterMetrics *m = font->metricsForCharacter(c);
            std::string where = font->identifier().description().stdString() + " char " + std::to_string(c);
            EXPECT_EQ(m->width, scaledFromPrinted(wd)) << where;
            EXPECT_EQ(m->height, scaledFromPrinted(ht)) << where;
            EXPECT_EQ(m->depth, scaledFromPrinted(dp)) << where;
            EXPECT_EQ(m->italicCorrection, scaledFromPrinted(ic)) << where;
            characters++;
        } else if (kind == "P") {
            int32_t n;
            std::string value;
            fields >> n >> value;
            EXPECT_EQ(font->fontParameter(n), scaledFromPrinted(value))
                << font->identifier().description() << " parameter " << n;
            parameters++;
        }
    }
    finishFont();
    EXPECT_EQ(index, ours.size());
    EXPECT_GT(characters, 1000u);
    EXPECT_GT(parameters, 100u);
}

} // namespace zkt::test
