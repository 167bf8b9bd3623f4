#include <gtest/gtest.h>

#include "tests/support/MissingOracle.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

} // namespace

// The committed tables are exactly what the generator makes from the
// character database installed on this machine.
TEST(CharacterSetTables, CommittedTablesMatchTheGenerator) {
    struct stat info;
    if (stat("/usr/share/unicode/UnicodeData.txt", &info) != 0 || std::system("python3 --version >/dev/null 2>&1") != 0)
        ZK_MISSING_ORACLE() << "needs python3 and the unicode-data package";
    char folder[] = "/tmp/zk-unicode-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    std::string source = ZK_SOURCE_DIR;
    std::string command = "python3 '" + source + "/tools/gen-unicode/gen_unicode.py' --out '" + folder +
                          "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (const char *name : {"UnicodeTables.h", "UnicodeTables.cpp"}) {
        std::string generated = readFile(std::string(folder) + "/" + name);
        std::string committed = readFile(source + "/core/text/" + name);
        EXPECT_FALSE(generated.empty());
        EXPECT_TRUE(generated == committed) << name << " differs from the generator's output";
    }
    std::system(("rm -rf '" + std::string(folder) + "'").c_str());
}
