// Format files: what \dump writes loads again, and damaged files are refused
// without reading or allocating outside the file.

#include <gtest/gtest.h>

#include <cstring>

#include "tests/engine/tex/TexTestSupport.h"

namespace zkt::test {
namespace {

std::string dumpedFormat()
{
    CoreFixture f;
    f.files->inputs["main.tex"] = "\\dump\n";
    f.core->runJob(f.job);
    auto it = f.files->outputs.find("main.dgst");
    return it == f.files->outputs.end() ? std::string() : it->second;
}

bool loads(const std::string &bytes, std::string *errors = nullptr)
{
    CoreFixture f;
    bool result = false;
    f.run([&](ZKTexCore &c) { result = c.loadFormatFromBytes(bytes); });
    if (errors)
        *errors = f.files->errors;
    return result;
}

TEST(TexFormatFile, DumpWritesTheCodesAtBothEndsAndLoadsAgain)
{
    std::string format = dumpedFormat();
    ASSERT_GE(format.size(), 8u);
    int32_t first, last;
    std::memcpy(&first, format.data(), 4);
    std::memcpy(&last, format.data() + format.size() - 4, 4);
    EXPECT_EQ(first, 375429138);
    EXPECT_EQ(last, 69069);
    EXPECT_TRUE(loads(format));
}

TEST(TexFormatFile, DamagedFormatsAreRefused)
{
    std::string format = dumpedFormat();
    ASSERT_FALSE(format.empty());
    struct Case {
        const char *name;
        std::string bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"extra byte", format + "x"});
    cases.push_back({"foreign", "This is not a format file at all, just text."});
    for (size_t cut : {size_t(3), size_t(4), size_t(40), format.size() / 3, format.size() / 2, format.size() - 1,
                       format.size() - 4})
        cases.push_back({"truncated", format.substr(0, cut)});
    std::string wrongCode = format;
    wrongCode[0] ^= 1;
    cases.push_back({"wrong code", wrongCode});
    std::string wrongEnd = format;
    wrongEnd[wrongEnd.size() - 1] ^= 1;
    cases.push_back({"wrong end code", wrongEnd});
    for (const auto &c : cases)
        EXPECT_FALSE(loads(c.bytes)) << c.name << " " << c.bytes.size();
}

TEST(TexFormatFile, FlippedBytesNeverCrashTheLoader)
{
    std::string format = dumpedFormat();
    ASSERT_FALSE(format.empty());
    // Counts and pointers at the start of the file, then a spread of bytes.
    std::vector<size_t> positions;
    for (size_t k = 4; k < 64 && k < format.size(); k += 4)
        positions.push_back(k + 3);
    for (size_t k = 64; k < format.size(); k += format.size() / 40 + 1)
        positions.push_back(k);
    for (size_t p : positions) {
        std::string damaged = format;
        damaged[p] = char(damaged[p] ^ 0x7f);
        loads(damaged); // refused or accepted, never out of bounds
    }
}

} // namespace
} // namespace zkt::test
