// The names that \openout may write, against TeX Live's own rule: each name
// goes to `kpsewhich -safe-out-name` with the paranoid setting, whose exit
// status says whether TeX Live would write the file.

#include <gtest/gtest.h>

#include "tests/support/MissingOracle.h"

#include <cstdlib>
#include <string>
#include <sys/wait.h>

#include "engine/tex/TexTestSupport.h"

using namespace zkt;

TEST(TexOpenoutNamesOracle, AgreesWithKpathsea)
{
    if (std::system("command -v kpsewhich >/dev/null 2>&1") != 0)
        ZK_MISSING_ORACLE() << "kpsewhich is not installed";
    // clang-format off
    const char *names[] = {
        "a.tex",   "sub/a.tex", "./x",    "a/./b",   "a//b",   "a..b",    "a/b..",   ".tex",    "x/.tex",
        "~/x",     "/tmp/x",    "../x",   "a/../x",  "..",     "a/..",    ".x",      "a/.x",    "..x",
        ".",       "a/.",       ".texx",  "x/.tex/y", ".../x", "./.x",    "a/b/c.d", "a.b/.c",  "sub/../../x",
        "-x.tex",  "a b.tex",   "x/",     "./",      "a/.tex.tex",
    };
    // clang-format on
    for (const char *name : names) {
        std::string command = std::string("openout_any=p kpsewhich -safe-out-name '") + name + "' >/dev/null 2>&1";
        int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << name;
        bool allowed = WEXITSTATUS(status) == 0;
        EXPECT_EQ(ZKTexCore::writeFileNameIsAllowed(name), allowed) << name;
    }
}
