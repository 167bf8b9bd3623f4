// Reads files of the installed TeX Live tree through the file-system proxy and
// compares the bytes with what the disk and sha512sum say.

#include "engine/files/FileSystemProxy.h"
#include "engine/files/RawFilesystemProxyProvider.h"
#include "engine/files/ReadWriteFileSystemProxy.h"
#include "engine/files/FilesTestSupport.h"

#include <gtest/gtest.h>

#include "tests/support/MissingOracle.h"

#include <cstdio>
#include <filesystem>
#include <string_view>

using namespace zkt;
using namespace zkt::testing;

namespace {

const std::string texmf = "/usr/share/texlive/texmf-dist";

const char *const samples[] = {
    "tex/plain/base/plain.tex",
    "fonts/tfm/public/cm/cmr10.tfm",
    "fonts/type1/public/amsfonts/cm/cmr10.pfb",
    "tex/generic/unicode-data/UnicodeData.txt",
    "tex/generic/colorprofiles/FOGRA39L_coated.icc",
};

std::string sha512sum(const std::string &path)
{
    std::string command = "sha512sum '" + path + "'";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "";
    char digest[129] = {};
    size_t got = std::fread(digest, 1, 128, pipe);
    pclose(pipe);
    return std::string(digest, got);
}

std::string digestOf(const std::string &bytes)
{
    TempFolder folder;
    writeFile(folder / "bytes", bytes);
    return sha512sum(folder / "bytes");
}

std::string readByBytes(FileSystemProxy &proxy, ProxyFileHandle handle)
{
    std::string out;
    for (int c; (c = proxy.fgetc(handle)) != -1;)
        out += static_cast<char>(c);
    return out;
}

// Odd chunk sizes, with a byte pushed back now and then.
std::string readByChunks(FileSystemProxy &proxy, ProxyFileHandle handle)
{
    std::string out;
    char chunk[997];
    for (size_t round = 0;; round++) {
        size_t got = proxy.fread(chunk, 1, sizeof chunk, handle);
        out.append(chunk, got);
        if (got < sizeof chunk)
            break;
        if (round % 3 == 0) {
            int c = proxy.fgetc(handle);
            if (c == -1)
                break;
            proxy.ungetc(c, handle);
        }
    }
    return out;
}

class TexLiveTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::is_directory(texmf))
            ZK_MISSING_ORACLE() << "no TeX Live tree at " << texmf;
    }
};

} // namespace

TEST_F(TexLiveTree, SampleFilesReadByteForByteAsSha512sumSeesThem)
{
    auto rooted = FileSystemProxy::create();
    rooted->init({RawFilesystemProxyProvider::create(zkc::Path(zkc::String(texmf)))});
    auto asGiven = FileSystemProxy::create();
    asGiven->init({RawFilesystemProxyProvider::create(zkc::Path())});

    for (const char *sample : samples) {
        std::string disk = texmf + "/" + sample;
        if (!std::filesystem::exists(disk))
            continue;
        std::string expected = sha512sum(disk);
        ASSERT_EQ(expected.size(), 128u) << sample;

        ProxyFileHandle byte = rooted->fopen(zkc::Path(zkc::String(sample)), FileSystemProxy::readMode);
        ASSERT_NE(byte, 0u) << sample;
        EXPECT_EQ(digestOf(readByBytes(*rooted, byte)), expected) << sample;
        EXPECT_EQ(rooted->feof(byte), 1);
        rooted->fclose(byte);

        ProxyFileHandle chunked = asGiven->fopen(zkc::Path(zkc::String(disk)), FileSystemProxy::readMode);
        ASSERT_NE(chunked, 0u) << sample;
        EXPECT_EQ(digestOf(readByChunks(*asGiven, chunked)), expected) << sample;

        auto whole = rooted->contentsOfFile(zkc::Path(zkc::String(sample)));
        ASSERT_TRUE(whole);
        EXPECT_EQ(digestOf(bytesOf(whole)), expected) << sample;
        EXPECT_EQ(rooted->metadataForPath(zkc::Path(zkc::String(sample)))->size, std::filesystem::file_size(disk));
    }
}

TEST_F(TexLiveTree, EveryFileOfTheTreeMatchesTheDisk)
{
    auto proxy = FileSystemProxy::create();
    proxy->init(
        {ReadWriteFileSystemProxy::create(), RawFilesystemProxyProvider::create(zkc::Path(zkc::String(texmf)))});
    size_t compared = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(texmf)) {
        if (!entry.is_regular_file() || entry.is_symlink())
            continue;
        std::string relative = std::filesystem::relative(entry.path(), texmf).string();
        auto contents = proxy->contentsOfFile(zkc::Path(zkc::String(relative)));
        ASSERT_TRUE(contents) << relative;
        // Compared where the proxy holds them (a copy of every file of the
        // tree costs more than the read).
        std::string disk = readFile(entry.path());
        ASSERT_EQ(std::string_view(reinterpret_cast<const char *>(contents->bytes()), contents->length()), disk)
            << relative;
        compared++;
    }
    EXPECT_GT(compared, 100u);
}

TEST_F(TexLiveTree, WritesLandInTheScratchLayerAndNeverOnTheTree)
{
    const std::string sample = "tex/plain/base/plain.tex";
    const std::string disk = texmf + "/" + sample;
    std::string before = sha512sum(disk);
    auto modifiedBefore = std::filesystem::last_write_time(disk);

    auto layer = ReadWriteFileSystemProxy::create();
    auto proxy = FileSystemProxy::create();
    proxy->init({layer, RawFilesystemProxyProvider::create(zkc::Path(zkc::String(texmf)))});
    zkc::Path path{zkc::String(sample)};
    std::string original = bytesOf(proxy->contentsOfFile(path));

    ProxyFileHandle out = proxy->fopen(path, FileSystemProxy::writeMode);
    ASSERT_NE(out, 0u);
    EXPECT_EQ(proxy->fwrite("\\shadow\n", 8, 1, out), 1u);
    proxy->fclose(out);

    EXPECT_EQ(bytesOf(proxy->contentsOfFile(path)), "\\shadow\n");
    EXPECT_EQ(layer->listFiles().size(), 1u);
    EXPECT_EQ(sha512sum(disk), before);
    EXPECT_EQ(std::filesystem::last_write_time(disk), modifiedBefore);
    EXPECT_EQ(readFile(disk), original);

    // Absolute write paths never get as far as the disk provider.
    EXPECT_EQ(proxy->fopen(zkc::Path(zkc::String(disk)), FileSystemProxy::writeMode), 0u);
    EXPECT_EQ(sha512sum(disk), before);
}
