// SHA-512 digests of files and data compared with coreutils' sha512sum.

#include <gtest/gtest.h>

#include <string>

#include "core/base/Data.h"
#include "core/base/Digest.h"
#include "core/data/DataTestSupport.h"
#include "core/text/String.h"

namespace zkc {
namespace {

std::string sha512sum(const std::string &path)
{
    int status = 0;
    std::string output = testing::runCommand("sha512sum '" + path + "'", &status);
    EXPECT_EQ(status, 0) << output;
    return output.substr(0, 128);
}

TEST(DigestOracle, FilesAndDataMatchSha512sum)
{
    testing::ScratchFolder folder;
    // Around the 1,024-byte read size, and larger.
    const size_t sizes[] = {0, 1, 3, 1023, 1024, 1025, 2048, 70001};
    for (size_t size : sizes) {
        std::string path = folder.file("f" + std::to_string(size));
        std::string bytes = testing::randomBytes(size, static_cast<unsigned>(size) + 11);
        testing::writeFileBytes(path, bytes);
        std::string expected = sha512sum(path);
        ASSERT_EQ(expected.size(), 128u);

        auto [fileHex, fileError] = sha512HexOfFile(String(path));
        EXPECT_FALSE(fileError) << size;
        EXPECT_EQ(fileHex.stdString(), expected) << size;

        auto data = std::make_shared<Data>(bytes.data(), bytes.size());
        auto [dataHex, dataError] = sha512HexOfData(data);
        EXPECT_FALSE(dataError) << size;
        EXPECT_EQ(dataHex.stdString(), expected) << size;
        EXPECT_EQ(data->sha512Digest().hexString(), Data::dataFromHex(String(expected))->hexString()) << size;
    }

    testing::writeFileBytes(folder.file("abc"), "abc");
    auto [stringHex, stringError] = sha512HexOfString("abc");
    EXPECT_FALSE(stringError);
    EXPECT_EQ(stringHex.stdString(), sha512sum(folder.file("abc")));
    EXPECT_EQ(stringHex.stdString().substr(0, 8), "ddaf35a1");
}

TEST(DigestOracle, Failures)
{
    testing::ScratchFolder folder;
    auto [nilHex, nilError] = sha512HexOfData(nullptr);
    ASSERT_TRUE(nilError);
    EXPECT_EQ(nilError->message, String("Data is nil."));
    EXPECT_EQ(nilHex.length(), 0u);

    auto [emptyHex, emptyError] = sha512HexOfData(std::make_shared<Data>());
    EXPECT_FALSE(emptyError);
    EXPECT_EQ(emptyHex.stdString().substr(0, 8), "cf83e135");

    auto [blankHex, blankError] = sha512HexOfFile(String());
    ASSERT_TRUE(blankError);
    EXPECT_EQ(blankError->message, String("Path is blank."));

    auto [missingHex, missingError] = sha512HexOfFile(String(folder.file("missing")));
    ASSERT_TRUE(missingError);
    EXPECT_EQ(missingError->message, String("Failed to open file handle to the given path."));
    EXPECT_EQ(missingHex.length(), 0u);

    // A folder opens but cannot be read: no digest of nothing.
    auto [folderHex, folderError] = sha512HexOfFile(String(folder.path()));
    ASSERT_TRUE(folderError);
    EXPECT_EQ(folderError->message, String("Failed to read the file at the given path."));
    EXPECT_EQ(folderHex.length(), 0u);
}

} // namespace
} // namespace zkc
