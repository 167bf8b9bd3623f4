// The engine the autosensor chooses typesets the sources that led to it, with
// Debian's TeX Live; a luacode source's traits come from the source parser.

#include "app/AppTestSupport.h"
#include "app/core/Settings.h"
#include "app/parser/ParseResults.h"
#include "app/parser/ParserTestSupport.h"
#include "app/typeset/TypesetChoices.h"
#include "app/typeset/TypesetConfig.h"
#include "app/workspace/TypesetParams.h"

#include <gtest/gtest.h>

namespace qd {
namespace {

using qd::testing::runCommand;
using qd::testing::ScratchFolder;
using qd::testing::writeFile;

struct Row {
    const char *name;
    std::string source;
    std::vector<long long> traits; // besides those the parser finds
    int64_t engine;
    const char *refusingProgram; // a program the source defeats, or nullptr
};

std::string programOf(int64_t engine)
{
    switch (engine) {
    case 2: return typesetToolName(kToolPdflatex).stdString();
    case 4: return typesetToolName(kToolXelatex).stdString();
    case 7: return typesetToolName(kToolLualatex).stdString();
    default: return std::string();
    }
}

bool typesets(const std::string &folder, const std::string &program)
{
    auto [out, status] = runCommand("cd '" + folder + "' && rm -f doc.pdf && " + program +
                                    " -interaction=nonstopmode -halt-on-error doc.tex >/dev/null 2>&1 </dev/null; "
                                    "test -s doc.pdf && pdfinfo doc.pdf >/dev/null 2>&1 && echo ok");
    return out.find("ok") != std::string::npos;
}

TEST(TypesetAutosenseEnginesTest, ChosenEngineTypesetsTheSource)
{
    QD_REQUIRE_PROGRAM("pdflatex");
    QD_REQUIRE_PROGRAM("xelatex");
    QD_REQUIRE_PROGRAM("lualatex");
    QD_REQUIRE_PROGRAM("pdfinfo");
    // clang-format off
    const std::vector<Row> rows = {
        {"fontspec",
         "\\documentclass{article}\n\\usepackage{fontspec}\n\\setmainfont{DejaVu Serif}\n"
         "\\begin{document}\nSystem fonts: \u00e5\u00df\u0152.\n\\end{document}\n",
         {0, 5}, 4, "pdflatex"},
        {"luacode",
         "\\documentclass{article}\n\\usepackage{luacode}\n\\begin{document}\n"
         "\\begin{luacode}\ntex.print(\"From Lua: \" .. 6 * 7)\n\\end{luacode}\n\\end{document}\n",
         {}, 7, "pdflatex"},
        {"microtype expansion",
         "\\documentclass{article}\n\\usepackage[expansion=true,protrusion=true]{microtype}\n"
         "\\begin{document}\nExpanded fonts.\n\\end{document}\n",
         {0, 13, 15}, 2, nullptr},
    };
    // clang-format on
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        auto parsed = qd::testing::parseLatex(zkc::String(row.source), {.fileName = "doc.tex"});
        auto traits = parsed.results()->scopeTraits();
        for (long long code : row.traits) {
            traits->setTrait(code);
        }
        auto settings = std::make_shared<TypesetSettings>();
        settings->init();
        auto sensor = std::make_shared<TypesetConfigAutosensor>();
        sensor->setScopeTraits(traits);
        sensor->setTypesetSettings(settings);
        sensor->setProjectFileExtensions({"tex"});
        auto config = sensor->config();
        ASSERT_TRUE(config);
        ASSERT_EQ(config->params()->typesetEngine(), row.engine);
        std::string program = programOf(row.engine);
        ASSERT_FALSE(program.empty());

        ScratchFolder folder;
        writeFile(folder.path() + "/doc.tex", row.source);
        EXPECT_TRUE(typesets(folder.path(), program)) << program;
        if (row.refusingProgram) {
            EXPECT_FALSE(typesets(folder.path(), row.refusingProgram)) << row.refusingProgram;
        }
    }
}

} // namespace
} // namespace qd
