// Our zlib streams against python3's zlib module: what we compress, python
// decompresses, and the other way round.

#include <gtest/gtest.h>

#include <string>

#include "core/base/Data.h"
#include "core/data/DataTestSupport.h"

namespace zkc {
namespace {

std::string bytesOf(const Data& data) {
    return std::string(reinterpret_cast<const char*>(data.bytes()), data.length());
}

std::string python(const std::string& program, const std::string& inPath, const std::string& outPath) {
    int status = 0;
    std::string output = testing::runCommand("python3 -c \"" + program + "\" '" + inPath + "' '" + outPath + "' 2>&1",
                                             &status);
    EXPECT_EQ(status, 0) << output;
    return testing::readFileBytes(outPath);
}

std::string sampleText(size_t size) {
    std::string text;
    for (size_t i = 0; text.size() < size; ++i) text += "line " + std::to_string(i * 7919 % 1000) + " of text\n";
    text.resize(size);
    return text;
}

TEST(ZlibOracle, PythonInflatesWhatWeDeflate) {
    testing::ScratchFolder folder;
    const std::string inputs[] = {
        "x", sampleText(16384), sampleText(16385), testing::randomBytes(50000, 1), sampleText(1 << 20),
        std::string(200000, '\0'),
    };
    for (const std::string& input : inputs) {
        auto deflated = Data(input.data(), input.size()).deflatedData();
        ASSERT_TRUE(deflated);
        testing::writeFileBytes(folder.file("in.z"), bytesOf(*deflated));
        std::string back = python("import sys, zlib; open(sys.argv[2], 'wb').write(zlib.decompress(open(sys.argv[1], "
                                  "'rb').read()))",
                                  folder.file("in.z"), folder.file("out"));
        EXPECT_TRUE(back == input) << input.size();
    }
}

TEST(ZlibOracle, WeInflateWhatPythonDeflates) {
    testing::ScratchFolder folder;
    const std::string inputs[] = {"", "x", sampleText(100000), testing::randomBytes(30000, 2), std::string(1 << 20, 'a')};
    for (const std::string& input : inputs) {
        testing::writeFileBytes(folder.file("in"), input);
        for (int level : {0, 1, 6, 9}) {
            std::string compressed = python(
                "import sys, zlib; open(sys.argv[2], 'wb').write(zlib.compress(open(sys.argv[1], 'rb').read(), " +
                    std::to_string(level) + "))",
                folder.file("in"), folder.file("out.z"));
            auto inflated = Data(compressed.data(), compressed.size()).inflatedData();
            ASSERT_TRUE(inflated) << input.size() << " level " << level;
            EXPECT_TRUE(bytesOf(*inflated) == input) << input.size() << " level " << level;
        }
        // A stream written in pieces with full flushes between them.
        std::string flushed = python("import sys, zlib\n"
                                     "d = open(sys.argv[1], 'rb').read(); c = zlib.compressobj()\n"
                                     "out = b''.join(c.compress(d[i:i + 1000]) + c.flush(zlib.Z_FULL_FLUSH) "
                                     "for i in range(0, len(d), 1000)) + c.flush()\n"
                                     "open(sys.argv[2], 'wb').write(out)",
                                     folder.file("in"), folder.file("flushed.z"));
        auto inflated = Data(flushed.data(), flushed.size()).inflatedData();
        ASSERT_TRUE(inflated) << input.size();
        EXPECT_TRUE(bytesOf(*inflated) == input) << input.size();
    }
}

TEST(ZlibOracle, GzipAndRawStreamsFromPythonAreRefused) {
    testing::ScratchFolder folder;
    testing::writeFileBytes(folder.file("in"), sampleText(5000));
    std::string gzip = python("import sys, gzip; open(sys.argv[2], 'wb').write(gzip.compress(open(sys.argv[1], "
                              "'rb').read()))",
                              folder.file("in"), folder.file("out.gz"));
    EXPECT_FALSE(Data(gzip.data(), gzip.size()).inflatedData());
    std::string raw = python("import sys, zlib; c = zlib.compressobj(wbits=-15); open(sys.argv[2], "
                             "'wb').write(c.compress(open(sys.argv[1], 'rb').read()) + c.flush())",
                             folder.file("in"), folder.file("out.raw"));
    EXPECT_FALSE(Data(raw.data(), raw.size()).inflatedData());
}

} // namespace
} // namespace zkc
