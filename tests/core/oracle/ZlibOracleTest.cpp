// Our zlib streams against python3's zlib module: what we compress, python
// decompresses, and the other way round. Each test runs python once over a
// folder of files.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/Data.h"
#include "core/data/DataTestSupport.h"

namespace zkc {
namespace {

std::string bytesOf(const Data &data)
{
    return std::string(reinterpret_cast<const char *>(data.bytes()), data.length());
}

// Runs a python3 program with the folder as its one argument.
void runPython(const testing::ScratchFolder &folder, const std::string &program)
{
    testing::writeFileBytes(folder.file("oracle.py"), program);
    int status = 0;
    std::string output =
        testing::runCommand("python3 '" + folder.file("oracle.py") + "' '" + folder.path() + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << output;
}

std::string sampleText(size_t size)
{
    std::string text;
    for (size_t i = 0; text.size() < size; ++i)
        text += "line " + std::to_string(i * 7919 % 1000) + " of text\n";
    text.resize(size);
    return text;
}

TEST(ZlibOracle, PythonInflatesWhatWeDeflate)
{
    testing::ScratchFolder folder;
    const std::vector<std::string> inputs = {
        "x",
        sampleText(16384),
        sampleText(16385),
        testing::randomBytes(50000, 1),
        sampleText(1 << 20),
        std::string(200000, '\0'),
    };
    for (size_t i = 0; i < inputs.size(); ++i) {
        auto deflated = Data(inputs[i].data(), inputs[i].size()).deflatedData();
        ASSERT_TRUE(deflated);
        testing::writeFileBytes(folder.file(std::to_string(i) + ".z"), bytesOf(*deflated));
    }
    runPython(folder, "import sys, zlib\n"
                      "folder = sys.argv[1]\n"
                      "for i in range(" +
                          std::to_string(inputs.size()) +
                          "):\n"
                          "    data = open(f'{folder}/{i}.z', 'rb').read()\n"
                          "    open(f'{folder}/{i}.out', 'wb').write(zlib.decompress(data))\n");
    for (size_t i = 0; i < inputs.size(); ++i)
        EXPECT_TRUE(testing::readFileBytes(folder.file(std::to_string(i) + ".out")) == inputs[i]) << inputs[i].size();
}

TEST(ZlibOracle, WeInflateWhatPythonDeflates)
{
    testing::ScratchFolder folder;
    const std::vector<std::string> inputs = {"", "x", sampleText(100000), testing::randomBytes(30000, 2),
                                             std::string(1 << 20, 'a')};
    for (size_t i = 0; i < inputs.size(); ++i)
        testing::writeFileBytes(folder.file(std::to_string(i)), inputs[i]);
    // Each input at four levels, and once written in pieces with full flushes
    // between them.
    runPython(folder, "import sys, zlib\n"
                      "folder = sys.argv[1]\n"
                      "for i in range(" +
                          std::to_string(inputs.size()) +
                          "):\n"
                          "    d = open(f'{folder}/{i}', 'rb').read()\n"
                          "    for level in (0, 1, 6, 9):\n"
                          "        open(f'{folder}/{i}.{level}.z', 'wb').write(zlib.compress(d, level))\n"
                          "    c = zlib.compressobj()\n"
                          "    out = b''.join(c.compress(d[k:k + 1000]) + c.flush(zlib.Z_FULL_FLUSH)\n"
                          "                   for k in range(0, len(d), 1000)) + c.flush()\n"
                          "    open(f'{folder}/{i}.flushed.z', 'wb').write(out)\n");
    for (size_t i = 0; i < inputs.size(); ++i) {
        for (const char *variant : {"0", "1", "6", "9", "flushed"}) {
            std::string compressed = testing::readFileBytes(folder.file(std::to_string(i) + "." + variant + ".z"));
            ASSERT_FALSE(compressed.empty());
            auto inflated = Data(compressed.data(), compressed.size()).inflatedData();
            ASSERT_TRUE(inflated) << inputs[i].size() << " " << variant;
            EXPECT_TRUE(bytesOf(*inflated) == inputs[i]) << inputs[i].size() << " " << variant;
        }
    }
}

TEST(ZlibOracle, GzipAndRawStreamsFromPythonAreRefused)
{
    testing::ScratchFolder folder;
    testing::writeFileBytes(folder.file("in"), sampleText(5000));
    runPython(folder, "import sys, gzip, zlib\n"
                      "folder = sys.argv[1]\n"
                      "d = open(f'{folder}/in', 'rb').read()\n"
                      "open(f'{folder}/out.gz', 'wb').write(gzip.compress(d))\n"
                      "c = zlib.compressobj(wbits=-15)\n"
                      "open(f'{folder}/out.raw', 'wb').write(c.compress(d) + c.flush())\n");
    for (const char *name : {"out.gz", "out.raw"}) {
        std::string bytes = testing::readFileBytes(folder.file(name));
        ASSERT_FALSE(bytes.empty()) << name;
        EXPECT_FALSE(Data(bytes.data(), bytes.size()).inflatedData()) << name;
    }
}

} // namespace
} // namespace zkc
