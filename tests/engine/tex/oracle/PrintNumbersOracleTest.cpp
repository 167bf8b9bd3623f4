// print_int, print_scaled and print_roman_int against Debian's etex: a file
// of \message lines runs through `etex -ini`, and each message must equal
// what the engine prints for the same value.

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

using namespace zkt;

namespace {

std::string runEtex(const std::string &source, std::string &folder)
{
    char pattern[] = "/tmp/zktex-oracle-XXXXXX";
    folder = mkdtemp(pattern);
    std::ofstream(folder + "/numbers.tex") << source;
    std::string command = "cd " + folder + " && etex -ini -interaction=nonstopmode numbers.tex >/dev/null 2>&1";
    if (std::system(command.c_str()) == -1)
        return {};
    std::ifstream log(folder + "/numbers.log");
    std::stringstream text;
    text << log.rdbuf();
    return text.str();
}

} // namespace

TEST(TexPrintNumbersOracle, AgreesWithEtex)
{
    if (std::system("command -v etex >/dev/null 2>&1") != 0)
        ZK_MISSING_ORACLE() << "etex is not installed";
    std::vector<int32_t> ints = {0,          1,          -1,          9,         10,        99,         100,
                                 12345,      -12345,     99999999,    -99999999, 100000000, -100000000, -100000001,
                                 -123456789, 2147483647, -2147483647, 65536,     7};
    std::vector<int32_t> dims = {0,       1,          -1,       2,     3,       5,          10,          32767,
                                 32768,   32769,      65535,    65536, 65537,   6553,       6554,        655360,
                                 -655361, 1073741823, 12345678, 99999, 1000000, 1073741823, -1073741823, -7};
    std::vector<int32_t> romans = {1, 4, 5, 9, 14, 40, 49, 90, 99, 400, 499, 900, 1984, 3999, 4000, 4999, 2026};
    std::ostringstream source;
    source << "\\catcode`\\{=1 \\catcode`\\}=2 \\newlinechar=-1\n";
    for (int32_t n : ints)
        source << "\\count1=" << n << " \\immediate\\write16{I:\\number\\count1:}\n";
    for (int32_t n : dims)
        source << "\\dimen1=" << n << "sp \\immediate\\write16{D:\\the\\dimen1:}\n";
    for (int32_t n : romans)
        source << "\\immediate\\write16{R:\\romannumeral" << n << ":}\n";
    source << "\\end\n";
    std::string folder;
    std::string log = runEtex(source.str(), folder);
    ASSERT_FALSE(log.empty()) << "etex wrote no transcript";

    zkt::test::CoreFixture f;
    std::vector<std::string> expected;
    f.run([&](ZKTexCore &c) {
        auto capture = [&](const char *tag, const std::function<void()> &body) {
            c.selector = new_string;
            int32_t start = c.pool_ptr;
            body();
            std::string out = tag;
            for (int32_t k = start; k < c.pool_ptr; k++)
                out.push_back(char(c.str_pool(k)));
            c.pool_ptr = start;
            expected.push_back(out + ":");
        };
        for (int32_t n : ints)
            capture("I:", [&] { c.print_int(n); });
        for (int32_t n : dims)
            capture("D:", [&] {
                c.print_scaled(n);
                c.print(c.str(TS::pt));
            });
        for (int32_t n : romans)
            capture("R:", [&] { c.print_roman_int(n); });
    });
    for (const std::string &line : expected)
        EXPECT_NE(log.find("\n" + line + "\n"), std::string::npos) << line;
    std::system(("rm -rf " + folder).c_str());
}
