// Loading a format puts every table back where the dumping run had it: the
// one-word memory at the same addresses, the equivalents, the hash, the
// string pool and the hyphenation trie.

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "core/base/File.h"
#include "tests/engine/tex/TexTestSupport.h"
#include "support/MissingOracle.h"

namespace zkt::test {
namespace {

// What a run leaves in its tables, taken word by word.
struct Tables {
    int32_t hiMemMin = 0, memEnd = 0, strPtr = 0, poolPtr = 0, trieMax = 0, hashUsed = 0;
    std::vector<uint64_t> upperWords;
    std::vector<uint64_t> equivalents;    // locations 1 to int_base - 1, whole
    std::vector<int32_t> parameterValues; // int_base to eqtb_size, first 32 bits
    std::vector<int32_t> hashTexts, hashNexts;
    std::vector<int32_t> poolCharacters, stringStarts;
    std::vector<int32_t> trieLinks, trieOps;

    static Tables of(ZKTexCore &c)
    {
        Tables t;
        t.hiMemMin = c.hi_mem_min;
        t.memEnd = c.mem_end;
        t.strPtr = c.str_ptr;
        t.poolPtr = c.pool_ptr;
        t.trieMax = c.trie_max;
        t.hashUsed = c.hash_used;
        for (int32_t k = c.mem_end; k >= c.hi_mem_min; k--)
            t.upperWords.push_back(c.mem(k).raw);
        for (int32_t k = active_base; k < int_base; k++)
            t.equivalents.push_back(c.eqtb[k].raw);
        for (int32_t k = int_base; k <= eqtb_size; k++)
            t.parameterValues.push_back(c.eqtb[k].cint);
        for (int32_t p = hash_base; p < undefined_control_sequence; p++) {
            t.hashTexts.push_back(c.text(p));
            t.hashNexts.push_back(c.next(p));
        }
        for (int32_t k = 0; k < c.pool_ptr; k++)
            t.poolCharacters.push_back(c.str_pool(k));
        for (int32_t s = c.isUnicodeMode() ? 65535 : 0; s <= c.str_ptr; s++)
            t.stringStarts.push_back(c.str_start(s));
        for (int32_t k = 0; k <= c.trie_max; k++) {
            t.trieLinks.push_back(c.trie[size_t(k)].rh);
            t.trieOps.push_back(c.trie[size_t(k)].lh);
        }
        return t;
    }
};

void expectSameTables(const Tables &a, const Tables &b)
{
    EXPECT_EQ(a.hiMemMin, b.hiMemMin);
    EXPECT_EQ(a.memEnd, b.memEnd);
    EXPECT_EQ(a.strPtr, b.strPtr);
    EXPECT_EQ(a.poolPtr, b.poolPtr);
    EXPECT_EQ(a.hashUsed, b.hashUsed);
    EXPECT_TRUE(a.upperWords == b.upperWords) << "one-word memory";
    EXPECT_TRUE(a.equivalents == b.equivalents) << "equivalents";
    EXPECT_TRUE(a.parameterValues == b.parameterValues) << "parameters and registers";
    EXPECT_TRUE(a.hashTexts == b.hashTexts) << "hash texts";
    EXPECT_TRUE(a.hashNexts == b.hashNexts) << "hash links";
    EXPECT_TRUE(a.poolCharacters == b.poolCharacters) << "pool characters";
    EXPECT_TRUE(a.stringStarts == b.stringStarts) << "string starts";
    EXPECT_TRUE(a.trieLinks == b.trieLinks) << "trie";
    EXPECT_TRUE(a.trieOps == b.trieOps) << "trie";
}

// Definitions that reach every table: macros and token registers in the
// one-word memory, codes and registers in the equivalents, new control
// sequences in the hash and the pool, patterns in the trie.
const char *kDocument = "\\catcode`\\{=1 \\catcode`\\}=2 \\catcode`\\#=6 \\lccode`\\a=`\\a \\lccode`\\b=`\\b "
                        "\\lccode`\\c=`\\c \\patterns{a1b 2bc} \\hyphenation{ab-ca}"
                        "\\def\\first#1{[#1]}\\def\\second{\\first{x}\\first{y}}\\toks5={abc}"
                        "\\count7=-12 \\dimen3=2.5pt \\skip4=1pt plus 2fil \\mathcode`\\q=\"7142 "
                        "\\sfcode`\\Z=999 \\delcode`\\(=\"028300 \\chardef\\letterQ=`\\Q "
                        "\\dump\n";

TEST(TexFormatLoad, EveryTableComesBackAsDumped)
{
    for (bool unicode : {false, true}) {
        SCOPED_TRACE(unicode ? "Unicode mode" : "8-bit mode");
        CoreFixture dumper(unicode);
        dumper.files->inputs["main.tex"] = kDocument;
        dumper.core->runJob(dumper.job);
        auto it = dumper.files->outputs.find("main.dgst");
        ASSERT_NE(it, dumper.files->outputs.end()) << dumper.log();
        Tables dumped = Tables::of(*dumper.core);
        ASSERT_GT(dumped.trieMax, 0);

        CoreFixture loader(unicode);
        bool loaded = false;
        Tables restored;
        loader.run([&](ZKTexCore &c) {
            loaded = c.loadFormatFromBytes(it->second);
            if (loaded)
                restored = Tables::of(c);
        });
        ASSERT_TRUE(loaded) << loader.files->errors;
        expectSameTables(dumped, restored);
    }
}

// File services that also hand out a format file.
class FormatFileServices : public MemoryFileServices {
public:
    std::string formatName, formatBytes;
    std::map<std::string, std::string> fonts;
    bool readFontFile(const std::string &name, std::string &bytes) override
    {
        if (name == formatName) {
            bytes = formatBytes;
            return true;
        }
        auto it = fonts.find(name);
        if (it == fonts.end())
            return false;
        bytes = it->second;
        return true;
    }
};

// A core that has already run a job starts the next job from the format
// with the format's tables, not with what the earlier job left behind.
TEST(TexFormatLoad, ACoreThatRanBeforeStartsFromTheFormatAlone)
{
    CoreFixture dumper;
    dumper.files->inputs["main.tex"] = kDocument;
    dumper.core->runJob(dumper.job);
    ASSERT_TRUE(dumper.files->outputs.count("main.dgst")) << dumper.log();
    Tables dumped = Tables::of(*dumper.core);

    auto files = std::make_shared<FormatFileServices>();
    files->formatName = "formats/main.dgst";
    files->formatBytes = dumper.files->outputs["main.dgst"];
    auto owned = std::make_unique<ZKTexCore>(files);
    ZKTexCore &core = *owned;
    TexJobSettings job;
    job.inputFilePath = "main.tex";
    // An earlier INITEX job changes codes, registers and the hash.
    files->inputs["main.tex"] = "\\catcode`\\{=1 \\catcode`\\}=2 \\catcode`\\a=12 \\lccode`\\x=5 "
                                "\\uccode200=7 \\def\\other{\\relax}\\count9=44 \\end\n";
    core.runJob(job);
    ASSERT_NE(Tables::of(core).equivalents, dumped.equivalents);

    files->inputs["main.tex"] = "\\end\n";
    job.formatPath = files->formatName;
    EXPECT_EQ(core.runJob(job), TexRunOutcome::succeeded) << files->errors;
    Tables restored = Tables::of(core);
    EXPECT_TRUE(restored.equivalents == dumped.equivalents);
    EXPECT_TRUE(restored.hashTexts == dumped.hashTexts);
    EXPECT_TRUE(restored.hashNexts == dumped.hashNexts);
    // Registers and delimiter codes; the parameters differ by the date and
    // what the driver sets at the start of every run.
    auto registers = [](const Tables &t) {
        auto at = [&](int32_t k) { return t.parameterValues.begin() + (k - int_base); };
        std::vector<int32_t> values(at(count_base), at(dimen_base));
        values.insert(values.end(), at(scaled_base), t.parameterValues.end());
        return values;
    };
    EXPECT_TRUE(registers(restored) == registers(dumped));
}

// A format keeps its fonts' parameters as they stood at \dump: changed ones
// and ones added beyond the font file's own (LaTeX keeps tables of integers
// in font parameters), not the values of the font file read again.
TEST(TexFormatLoad, FontParametersComeBackAsDumped)
{
    auto data = zkc::readDataFromPath(zkc::String("/usr/share/texlive/texmf-dist/fonts/tfm/public/cm/cmr10.tfm"));
    if (!data)
        ZK_MISSING_ORACLE() << "cmr10.tfm of Debian's TeX Live is not installed";
    std::string tfm(reinterpret_cast<const char *>(data->bytes()), data->length());
    for (bool unicode : {false, true}) {
        SCOPED_TRACE(unicode ? "Unicode mode" : "8-bit mode");
        auto files = std::make_shared<FormatFileServices>();
        files->unicode = unicode;
        files->fonts["cmr10.tfm"] = tfm;
        auto core = std::make_unique<ZKTexCore>(files);
        TexJobSettings job;
        job.inputFilePath = "main.tex";
        job.unicodeMode = unicode;
        // \y's table grows to 70000 entries, most of them 0 (as expl3's
        // integer arrays grow tables), its last not 0 at 600.
        files->inputs["main.tex"] = "\\catcode`\\{=1 \\catcode`\\}=2 \\font\\x=cmr10 \\font\\y=cmr10 at 5pt "
                                    "\\fontdimen2\\x=2.5pt \\fontdimen12\\y=-7sp \\fontdimen70000\\y=0pt "
                                    "\\fontdimen600\\y=3sp \\fontdimen5\\y=0pt \\dump\n";
        core->runJob(job);
        ASSERT_TRUE(files->outputs.count("main.dgst")) << files->errors;
        files->formatName = "formats/main.dgst";
        files->formatBytes = files->outputs["main.dgst"];

        auto loader = std::make_unique<ZKTexCore>(files);
        files->inputs["main.tex"] = "\\message{[\\the\\fontdimen2\\x][\\the\\fontdimen3\\x][\\the\\fontdimen12\\y]"
                                    "[\\the\\fontdimen2\\y][\\the\\fontdimen5\\y][\\the\\fontdimen600\\y]"
                                    "[\\the\\fontdimen69999\\y][\\the\\fontdimen70000\\y][\\the\\fontdimen599\\y]}"
                                    "\\fontdimen70001\\y=1sp \\message{[\\the\\fontdimen70001\\y]}\\end\n";
        job.formatPath = files->formatName;
        EXPECT_EQ(loader->runJob(job), TexRunOutcome::succeeded) << files->errors;
        // cmr10's own: space 3.33333pt, stretch 1.66666pt (at 5pt: 1.66666pt).
        EXPECT_NE(files->outputs["main.log"].find("[2.5pt][1.66666pt][-0.0001pt][1.66666pt][0.0pt][0.00005pt]"
                                                  "[0.0pt][0.0pt][0.0pt] [0.00002pt]"),
                  std::string::npos)
            << files->outputs["main.log"];
    }
}

} // namespace
} // namespace zkt::test
