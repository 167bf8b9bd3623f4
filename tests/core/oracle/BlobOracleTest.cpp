#include "core/base/Data.h"
#include "core/blob/BlobDB.h"
#include "tests/core/blob/BlobTestSupport.h"

#include <gtest/gtest.h>

#include "tests/support/MissingOracle.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace zkc {
namespace {

using blobtest::ScratchFolder;

std::string runCommand(const std::string &command)
{
    std::string output;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    pclose(pipe);
    return output;
}

std::string upper(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// sha1sum's digest of each file of `folder`, upper-cased, by file name.
std::map<std::string, std::string> sha1sums(const std::string &folder)
{
    std::map<std::string, std::string> sums;
    std::istringstream lines(runCommand("cd '" + folder + "' && sha1sum *"));
    std::string digest, name;
    while (lines >> digest >> name)
        sums[name] = upper(digest);
    return sums;
}

// Test files of assorted sizes and contents, written under `folder`.
std::map<std::string, std::string> writeSamples(const std::string &folder)
{
    std::map<std::string, std::string> samples;
    samples["one-byte"] = "x";
    samples["text"] = "\\documentclass{article}\n\\begin{document}Hi\\end{document}\n";
    std::string binary;
    for (int i = 0; i < 70000; ++i)
        binary.push_back(static_cast<char>((i * 7919) % 256));
    samples["binary"] = binary;
    samples["zeros"] = std::string(100000, '\0');
    samples["duplicate-of-text"] = samples["text"];
    for (const auto &[name, bytes] : samples)
        std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
    return samples;
}

bool havePython()
{
    return std::system("python3 -c 'import sqlite3, zlib' >/dev/null 2>&1") == 0;
}

TEST(BlobOracle, SqliteRowsMatchSha1sum)
{
    if (!havePython())
        ZK_MISSING_ORACLE() << "python3 with sqlite3 is not available";
    ScratchFolder scratch;
    std::string sources = scratch.path + "/sources";
    ASSERT_EQ(std::system(("mkdir '" + sources + "'").c_str()), 0);
    auto samples = writeSamples(sources);
    auto expected = sha1sums(sources);
    ASSERT_EQ(expected.size(), samples.size());

    std::string database = scratch.path + "/blobs.sqlite";
    {
        auto store = std::make_shared<SqliteBlobDB>();
        ASSERT_FALSE(store->init(database));
        std::vector<std::shared_ptr<Data>> blobs;
        for (const auto &[name, bytes] : samples)
            blobs.push_back(std::make_shared<Data>(bytes.data(), bytes.size()));
        std::set<String> inserted;
        store->insertBlobs(blobs, inserted);
        std::set<String> sums;
        for (const auto &[name, digest] : expected)
            sums.insert(String(digest));
        EXPECT_EQ(inserted, sums);
    }

    // Every row, decompressed by Python's zlib, written out as a file named
    // by the row's hash; sha1sum of that file must give the same name.
    std::string rows = scratch.path + "/rows";
    std::string script = "import sqlite3, zlib, sys, os\n"
                         "db = sqlite3.connect(sys.argv[1])\n"
                         "os.mkdir(sys.argv[2])\n"
                         "count = 0\n"
                         "for h, c in db.execute('SELECT hash, contents FROM blobs'):\n"
                         "    open(os.path.join(sys.argv[2], h), 'wb').write(zlib.decompress(c))\n"
                         "    count += 1\n"
                         "print(count)\n";
    std::ofstream(scratch.path + "/dump.py") << script;
    std::string count = runCommand("python3 '" + scratch.path + "/dump.py' '" + database + "' '" + rows + "'");
    // One row per distinct blob: the duplicate shares its row.
    EXPECT_EQ(std::stoi(count), static_cast<int>(expected.size()) - 1);

    auto rowSums = sha1sums(rows);
    ASSERT_EQ(rowSums.size(), expected.size() - 1);
    for (const auto &[name, digest] : rowSums)
        EXPECT_EQ(name, digest) << "row contents do not hash to the row's key";
    for (const auto &[name, digest] : expected)
        EXPECT_EQ(rowSums.count(digest), 1u) << name;
}

TEST(BlobOracle, FolderFilesMatchSha1sum)
{
    ScratchFolder scratch;
    std::string sources = scratch.path + "/sources";
    ASSERT_EQ(std::system(("mkdir '" + sources + "'").c_str()), 0);
    auto samples = writeSamples(sources);
    auto expected = sha1sums(sources);

    FSBlobDB store;
    ASSERT_FALSE(store.init(String(scratch.path + "/blobs")));
    std::vector<std::shared_ptr<Data>> blobs;
    for (const auto &[name, bytes] : samples)
        blobs.push_back(std::make_shared<Data>(bytes.data(), bytes.size()));
    std::set<String> inserted;
    store.insertBlobs(blobs, inserted);

    auto stored = sha1sums(scratch.path + "/blobs");
    ASSERT_EQ(stored.size(), expected.size() - 1);
    for (const auto &[name, digest] : stored)
        EXPECT_EQ(name, digest);
}

} // namespace
} // namespace zkc
