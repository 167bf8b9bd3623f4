#include "engine/files/FilePair.h"
#include "engine/files/IFileSystemProxyProvider.h"
#include "engine/files/ProxyCallbackFile.h"
#include "engine/files/ProxyDataFile.h"
#include "engine/files/ProxyRealFile.h"
#include "engine/files/FilesTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace zkt;
using namespace zkt::testing;

namespace {

// A callback source that counts how often it is asked.
class CountingSource : public ProxyCallbackFileProvider {
public:
    bool atEnd() override { return true; }
    bool read(void *, size_t) override
    {
        reads++;
        return false;
    }
    bool write(const void *, size_t) override
    {
        writes++;
        return true;
    }
    uint64_t position() override { return 120; }
    int reads = 0;
    int writes = 0;
};

} // namespace

TEST(ProxyDataFile, ReadsWholeItemsOnlyAndReportsTheEnd)
{
    auto file = ProxyDataFile::make(dataOf("abcdef"));
    char out[8] = {};
    EXPECT_EQ(file->fread(out, 4, 2), 1u);
    EXPECT_EQ(std::string(out, 4), "abcd");
    EXPECT_EQ(file->position(), 4u);
    EXPECT_FALSE(file->feof());
    EXPECT_EQ(file->fread(out, 2, 1), 1u);
    EXPECT_EQ(std::string(out, 2), "ef");
    EXPECT_TRUE(file->feof());
    EXPECT_EQ(file->fread(out, 1, 1), 0u);
}

TEST(ProxyDataFile, WritesAppendWhateverThePositionAndContentsTakeTheRest)
{
    auto data = dataOf("abc");
    auto file = ProxyDataFile::make(data);
    char one;
    ASSERT_EQ(file->fread(&one, 1, 1), 1u);
    EXPECT_EQ(file->fwrite("xy", 2, 1), 1u);
    EXPECT_EQ(bytesOf(data), "abcxy");
    EXPECT_EQ(file->position(), 1u);
    // The data object is shared: the file reads what was appended.
    EXPECT_EQ(bytesOf(file->contents()), "bcxy");
    EXPECT_TRUE(file->feof());
    EXPECT_EQ(bytesOf(file->contents()), "");
}

// A file over bytes that never change gives them whole without a copy when
// read from the start, the rest as new data once partly read, and takes no
// writes; a writable file's contents are always a copy.
TEST(ProxyDataFile, AnUnchangingFileGivesItsDataItselfAndTakesNoWrites)
{
    auto data = dataOf("abcdef");
    auto whole = ProxyDataFile::makeUnchanging(data);
    EXPECT_EQ(whole->contents(), data);
    EXPECT_TRUE(whole->feof());
    EXPECT_EQ(bytesOf(whole->contents()), "");

    auto partly = ProxyDataFile::makeUnchanging(data);
    char two[2];
    ASSERT_EQ(partly->fread(two, 2, 1), 1u);
    EXPECT_EQ(partly->fwrite("xy", 2, 1), 0u);
    auto rest = partly->contents();
    EXPECT_NE(rest, data);
    EXPECT_EQ(bytesOf(rest), "cdef");
    EXPECT_EQ(bytesOf(data), "abcdef");

    auto writable = ProxyDataFile::make(data);
    EXPECT_NE(writable->contents(), data);
}

TEST(ProxyCallbackFile, ZeroSizedItemsDoNotReachTheSource)
{
    auto source = std::make_shared<CountingSource>();
    auto file = ProxyCallbackFile::make(source, "P", "main.aux");
    char buffer[4];
    EXPECT_EQ(file->fread(buffer, 0, 3), 0u);
    EXPECT_EQ(file->fread(buffer, 2, 0), 0u);
    EXPECT_EQ(file->fwrite(buffer, 0, 3), 0u);
    EXPECT_EQ(source->reads, 0);
    EXPECT_EQ(source->writes, 0);
    EXPECT_EQ(file->fwrite("abcd", 2, 2), 2u);
    EXPECT_EQ(source->writes, 2);
}

TEST(ProxyCallbackFile, StopsAtTheFirstShortItem)
{
    auto data = dataOf("abcde");
    auto file = ProxyCallbackFile::make(ProxyDataFile::make(data), "P", "x");
    char buffer[6] = {};
    EXPECT_EQ(file->fread(buffer, 2, 3), 2u);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    EXPECT_EQ(bytesOf(file->contents()), "e");
}

TEST(ProxyCallbackFileRestorationId, DescribesItselfAndRoundTrips)
{
    auto source = std::make_shared<CountingSource>();
    auto file = ProxyCallbackFile::make(source, "P", "main.aux");
    ProxyCallbackFileRestorationId id(*file);
    EXPECT_EQ(id.description().stdString(), "(main.aux, P, 120)");

    Record record;
    ASSERT_FALSE(id.serialiseTo(record.writer));
    // Provider id first, then path, then the position.
    std::string bytes = record.bytes();
    ASSERT_EQ(bytes.size(), 8u + 1 + 8 + 8 + 8);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[8], 'P');
    EXPECT_EQ(bytes.substr(17, 8), "main.aux");
    EXPECT_EQ(static_cast<uint8_t>(bytes[25]), 120);

    ProxyCallbackFileRestorationId back;
    ASSERT_FALSE(back.initWithReader(*record.reader()));
    EXPECT_EQ(back.description().stdString(), "(main.aux, P, 120)");

    // Each truncation names the field that could not be read.
    struct Case {
        size_t length;
        const char *message;
    } cases[] = {
        {4, "ProxyCallbackFileRestorationId::initWithReader: cannot deserialise the provider id: "
            "Data::initWithReader: unable to read length"},
        {9, "ProxyCallbackFileRestorationId::initWithReader: cannot deserialise the path: "
            "Data::initWithReader: unable to read length"},
        {30, "ProxyCallbackFileRestorationId::initWithReader: cannot deserialise the position"},
    };
    for (const auto &c : cases) {
        ProxyCallbackFileRestorationId partial;
        auto error = partial.initWithReader(*record.readerOfPrefix(c.length));
        ASSERT_TRUE(error) << c.length;
        EXPECT_EQ(error->message.stdString(), c.message);
    }
}

TEST(ProxyRealFile, ReadsTheDiskAndResumesFromASavedOffset)
{
    TempFolder folder;
    writeFile(folder / "in.tex", "0123456789");
    auto [file, error] = ProxyRealFile::make((folder / "in.tex").c_str(), ProxyRealFile::readMode);
    ASSERT_FALSE(error);
    char buffer[4];
    ASSERT_EQ(file->fread(buffer, 4, 1), 1u);
    EXPECT_FALSE(file->feof());

    Record record;
    ASSERT_FALSE(file->serialiseTo(record.writer));
    ProxyRealFile restored;
    ASSERT_FALSE(restored.initWithReader(*record.reader()));
    EXPECT_EQ(bytesOf(restored.contents()), "456789");
    EXPECT_TRUE(restored.feof());
    EXPECT_EQ(bytesOf(file->contents()), "456789");
}

TEST(ProxyRealFile, RefusesWhatIsNotAReadableFile)
{
    TempFolder folder;
    std::string withNul = folder / "a";
    withNul += std::string(1, '\0') + "b";
    const std::string paths[] = {folder / "missing.tex", folder.path(), withNul, ""};
    for (const auto &path : paths) {
        auto [file, error] = ProxyRealFile::make(zkc::String(path), ProxyRealFile::readMode);
        EXPECT_FALSE(file);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message.stdString().rfind("Failed to open file at path: ", 0), 0u);
    }
}

TEST(ProxyRealFile, ARestoredWriteFileKeepsWhatWasWritten)
{
    TempFolder folder;
    auto [file, error] = ProxyRealFile::make((folder / "out.log").c_str(), ProxyRealFile::writeMode);
    ASSERT_FALSE(error);
    ASSERT_EQ(file->fwrite("first ", 6, 1), 1u);
    Record record;
    ASSERT_FALSE(file->serialiseTo(record.writer));
    file.reset();

    auto restored = std::make_shared<ProxyRealFile>();
    ASSERT_FALSE(restored->initWithReader(*record.reader()));
    ASSERT_EQ(restored->fwrite("second", 6, 1), 1u);
    restored.reset(); // closing flushes
    EXPECT_EQ(readFile(folder / "out.log"), "first second");
}

// The saving run went on to write more than the resumed run does: nothing of
// its longer ending may stay behind the resumed run's bytes.
TEST(ProxyRealFile, ARestoredWriteFileDropsWhatALongerRunWroteAfterTheSave)
{
    TempFolder folder;
    auto [file, error] = ProxyRealFile::make((folder / "out.log").c_str(), ProxyRealFile::writeMode);
    ASSERT_FALSE(error);
    ASSERT_EQ(file->fwrite("first ", 6, 1), 1u);
    Record record;
    ASSERT_FALSE(file->serialiseTo(record.writer));
    ASSERT_EQ(file->fwrite("and a long ending", 17, 1), 1u);
    file.reset();
    ASSERT_EQ(readFile(folder / "out.log"), "first and a long ending");

    auto restored = std::make_shared<ProxyRealFile>();
    ASSERT_FALSE(restored->initWithReader(*record.reader()));
    EXPECT_EQ(readFile(folder / "out.log"), "first ");
    ASSERT_EQ(restored->fwrite("x", 1, 1), 1u);
    restored.reset();
    EXPECT_EQ(readFile(folder / "out.log"), "first x");

    // A read file is never cut.
    writeFile(folder / "in.tex", "0123456789");
    auto reader = ProxyRealFile::make((folder / "in.tex").c_str(), ProxyRealFile::readMode).first;
    char buffer[3];
    ASSERT_EQ(reader->fread(buffer, 3, 1), 1u);
    Record readRecord;
    ASSERT_FALSE(reader->serialiseTo(readRecord.writer));
    ProxyRealFile again;
    ASSERT_FALSE(again.initWithReader(*readRecord.reader()));
    EXPECT_EQ(readFile(folder / "in.tex"), "0123456789");
}

TEST(FilePair, RecordsOfEachKindRoundTrip)
{
    TempFolder folder;
    writeFile(folder / "disk.tex", "disk bytes");

    FilePair dataPair;
    dataPair.readFile = ProxyDataFile::make(dataOf("memory"));
    dataPair.pushbackBuffer = {'Q', 'R'};

    FilePair realPair;
    realPair.readFile = ProxyRealFile::make((folder / "disk.tex").c_str(), 1).first;

    for (FilePair *pair : {&dataPair, &realPair}) {
        Record record;
        ASSERT_FALSE(pair->serialiseTo(record.writer));
        FilePair back;
        ASSERT_FALSE(back.initWithReader(*record.reader(), {}));
        EXPECT_EQ(back.pushbackBuffer, pair->pushbackBuffer);
        ASSERT_TRUE(back.readFile);
        EXPECT_FALSE(back.writeFile);
        EXPECT_EQ(bytesOf(back.readFile->contents()), bytesOf(pair->readFile->contents()));
    }
}

TEST(FilePair, AnEmptyPushBackBufferWritesOnlyItsLength)
{
    FilePair pair;
    pair.writeFile = ProxyDataFile::make(dataOf(""));
    Record record;
    ASSERT_FALSE(pair.serialiseTo(record.writer));
    std::string bytes = record.bytes();
    // Length 0, then kind 0, readable 0, writeable 1, then the data file.
    ASSERT_GE(bytes.size(), 18u);
    EXPECT_EQ(bytes.substr(0, 8), std::string(8, '\0'));
    EXPECT_EQ(bytes.substr(8, 8), std::string(8, '\0'));
    EXPECT_EQ(bytes[16], 0);
    EXPECT_EQ(bytes[17], 1);
}

TEST(FilePair, RefusesPairsItCannotDescribe)
{
    FilePair empty;
    Record record;
    EXPECT_EQ(empty.serialiseTo(record.writer)->message.stdString(), "FilePair::serialiseTo: neither file was non-nil");

    FilePair mismatched;
    mismatched.readFile = ProxyDataFile::make(dataOf("a"));
    mismatched.writeFile = ProxyDataFile::make(dataOf("b"));
    EXPECT_EQ(mismatched.serialiseTo(record.writer)->message.stdString(),
              "FilePair::serialiseTo: the files did not match");

    // One object in both roles is fine and comes back in both roles.
    auto both = ProxyDataFile::make(dataOf("ab"));
    FilePair shared;
    shared.readFile = both;
    shared.writeFile = both;
    Record good;
    ASSERT_FALSE(shared.serialiseTo(good.writer));
    FilePair back;
    ASSERT_FALSE(back.initWithReader(*good.reader(), {}));
    EXPECT_EQ(dynamic_cast<void *>(back.readFile.get()), dynamic_cast<void *>(back.writeFile.get()));
}

TEST(FilePair, ACallbackFileOfAMissingProviderDoesNotRestore)
{
    FilePair pair;
    pair.readFile = ProxyCallbackFile::make(std::make_shared<CountingSource>(), "P", "main.aux");
    Record record;
    ASSERT_FALSE(pair.serialiseTo(record.writer));
    FilePair back;
    auto error = back.initWithReader(*record.reader(), {});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message.stdString(), "FilePair::initWithReader: could not find id: (main.aux, P, 120)");
}

TEST(FilePair, ACorruptBufferLengthFailsWithoutAllocatingIt)
{
    Record record;
    uint8_t huge[8] = {0, 0, 0, 0, 0, 0, 0, 0x40};
    record.writer.writeBytes(huge, 8);
    record.writer.writeBytes("abc", 3);
    FilePair back;
    auto error = back.initWithReader(*record.reader(), {});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message.stdString(), "FilePair::initWithReader: unable to deserialise read buffer contents");
}
