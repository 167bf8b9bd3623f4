#include <gtest/gtest.h>

#include "tests/support/MissingOracle.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

} // namespace

// The committed tables are exactly what the generator makes from the
// character database installed on this machine.
TEST(CharacterSetTables, CommittedTablesMatchTheGenerator)
{
    struct stat info;
    if (stat("/usr/share/unicode/UnicodeData.txt", &info) != 0 || std::system("python3 --version >/dev/null 2>&1") != 0)
        ZK_MISSING_ORACLE() << "needs python3 and the unicode-data package";
    char folder[] = "/tmp/zk-unicode-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    std::string source = ZK_SOURCE_DIR;
    std::string command =
        "python3 '" + source + "/tools/gen-unicode/gen_unicode.py' --out '" + folder + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (const char *name : {"UnicodeTables.h", "UnicodeTables.cpp"}) {
        std::string generated = readFile(std::string(folder) + "/" + name);
        std::string committed = readFile(source + "/core/text/" + name);
        EXPECT_FALSE(generated.empty());
        EXPECT_TRUE(generated == committed) << name << " differs from the generator's output";
    }
    std::system(("rm -rf '" + std::string(folder) + "'").c_str());
}

#include "core/text/UnicodeTables.h"

#include <set>
#include <vector>

// Each equivalence table is symmetric and within the bounds, and a table of
// several properties repeats no pair of the tables of its smaller groups
// (the lookup consults those as well).
TEST(CharacterSetTables, EquivalenceTablesAreSymmetricAndDisjointFromTheirParts)
{
    using namespace zkc::unicodetables;
    struct Table {
        unsigned properties; // 1 case, 2 diacritics, 4 width
        const uint32_t *pairs;
        size_t count;
    };
    const std::vector<Table> tables = {
        {1, caseEquivalents, caseEquivalentsCount},
        {2, diacriticsEquivalents, diacriticsEquivalentsCount},
        {4, widthEquivalents, widthEquivalentsCount},
        {3, caseDiacriticsEquivalents, caseDiacriticsEquivalentsCount},
        {5, caseWidthEquivalents, caseWidthEquivalentsCount},
        {6, diacriticsWidthEquivalents, diacriticsWidthEquivalentsCount},
        {7, allEquivalents, allEquivalentsCount},
    };
    std::vector<std::set<uint32_t>> sets;
    for (const Table &table : tables) {
        std::set<uint32_t> pairs(table.pairs, table.pairs + table.count);
        EXPECT_EQ(pairs.size(), table.count);
        for (uint32_t pair : pairs) {
            uint32_t x = pair >> 16, y = pair & 0xFFFF;
            EXPECT_NE(x, y);
            EXPECT_TRUE(x >= 0x41 && x <= 0xFFDC && y >= 0x41 && y <= 0xFFDC) << std::hex << pair;
            EXPECT_TRUE(pairs.count((y << 16) | x)) << std::hex << pair << " in table " << table.properties;
        }
        sets.push_back(std::move(pairs));
    }
    for (size_t i = 0; i < tables.size(); ++i)
        for (size_t j = 0; j < tables.size(); ++j) {
            unsigned big = tables[i].properties, small = tables[j].properties;
            if (i == j || (big & small) != small)
                continue;
            for (uint32_t pair : sets[j])
                EXPECT_FALSE(sets[i].count(pair)) << std::hex << pair << " in tables " << big << " and " << small;
        }
    // Pairs that need two or three properties ignored are where they belong.
    EXPECT_TRUE(sets[3].count(0x00E90045u)); // é, E: case and diacritics
    EXPECT_TRUE(sets[4].count(0xFF450045u)); // ｅ, E: case and width
    EXPECT_TRUE(sets[4].count(0x017FFF33u)); // ſ, Ｓ: case and width
    EXPECT_TRUE(sets[5].count(0x014DFF4Fu)); // ō, ｏ: diacritics and width
    EXPECT_TRUE(sets[0].count(0x03000340u)); // canonical singletons stay in the single tables
    EXPECT_TRUE(sets[2].count(0x212A004Bu));
}
