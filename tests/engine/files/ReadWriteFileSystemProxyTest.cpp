#include "engine/files/FileSystemProxy.h"
#include "engine/files/ReadWriteFileSystemProxy.h"
#include "engine/files/FilesTestSupport.h"
#include "engine/files/LayerSpill.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <iterator>
#include <memory>
#include <vector>

using namespace zkt;
using namespace zkt::testing;

namespace {

std::string readAll(ProxyReadFile &file)
{
    return bytesOf(file.contents());
}

void write(ReadWriteFileSystemProxy &layer, const char *path, const std::string &bytes, bool truncate = true)
{
    auto file = layer.openFileForWriting(path, truncate);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->fwrite(bytes.data(), 1, bytes.size()), bytes.size());
}

// The largest size of a file this process holds open that has no name left
// (a spill), 0 when there is none.
off_t largestUnnamedFileOpen()
{
    off_t largest = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        struct stat info {};
        if (!error && target.find("(deleted)") != std::string::npos && ::stat(entry.path().c_str(), &info) == 0 &&
            S_ISREG(info.st_mode))
            largest = std::max(largest, info.st_size);
    }
    return largest;
}

std::vector<std::string> texts(const std::vector<zkc::String> &strings)
{
    std::vector<std::string> out;
    for (const auto &s : strings)
        out.push_back(s.stdString());
    return out;
}

} // namespace

TEST(ReadWriteFileSystemProxy, LeadingDotSlashNamesTheSameEntry)
{
    auto layer = ReadWriteFileSystemProxy::create();
    write(*layer, "./out.aux", "aux");
    auto result = layer->openFileForReading("out.aux");
    ASSERT_TRUE(result.file);
    EXPECT_EQ(result.cachePolicy, ProxyReadFileResult::mayNotCache);
    EXPECT_EQ(readAll(*result.file), "aux");
    write(*layer, "././twice.aux", "2");
    EXPECT_EQ(texts(layer->listFiles()), (std::vector<std::string>{"out.aux", "./twice.aux"}));
    EXPECT_FALSE(layer->openFileForReading("twice.aux").file);
    EXPECT_FALSE(layer->openFileForReading("/out.aux").file);
}

TEST(ReadWriteFileSystemProxy, TruncatingLeavesOpenReadersTheOldBytes)
{
    auto layer = ReadWriteFileSystemProxy::create();
    write(*layer, "f.tex", "abc");
    auto early = layer->openFileForReading("f.tex").file;
    write(*layer, "f.tex", "x");
    auto late = layer->openFileForReading("f.tex").file;
    EXPECT_EQ(readAll(*early), "abc");
    EXPECT_EQ(readAll(*late), "x");
    // Without truncation a writer appends.
    write(*layer, "f.tex", "yz", false);
    EXPECT_EQ(bytesOf(layer->dataForPath("f.tex")), "xyz");
}

TEST(ReadWriteFileSystemProxy, MetadataOfANewFileAndPutFile)
{
    auto layer = ReadWriteFileSystemProxy::create();
    ASSERT_TRUE(layer->openFileForWriting("empty.log", true));
    auto metadata = layer->metadataForPath("./empty.log");
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->size, 0u);
    EXPECT_EQ(metadata->creationTime, metadata->modificationTime);
    EXPECT_LE(std::abs(metadata->creationTime - static_cast<int64_t>(std::time(nullptr))), 2);
    EXPECT_FALSE(layer->metadataForPath("other.log"));

    ASSERT_FALSE(layer->putFile("Größe", "main.tex"));
    EXPECT_EQ(bytesOf(layer->dataForPath("main.tex")), "Gr\xC3\xB6\xC3\x9F"
                                                       "e");
    EXPECT_EQ(layer->metadataForPath("main.tex")->size, 7u);
    EXPECT_FALSE(layer->dataForPath("nothing.tex"));
    layer->removeAllFiles();
    EXPECT_TRUE(layer->listFiles().empty());
}

TEST(ReadWriteFileSystemProxy, KeysThatCouldLeaveAFolderAreRefused)
{
    auto layer = ReadWriteFileSystemProxy::create();
    std::string withNul = std::string("a") + '\0' + "b";
    const std::string refused[] = {"/etc/passwd", "../main.tex", "a/../../b", "chapters/..", withNul, "", "."};
    for (const auto &path : refused) {
        zkc::Path p{zkc::String(path)};
        auto error = layer->putFile("x", p);
        ASSERT_TRUE(error) << path;
        EXPECT_EQ(error->message.stdString().rfind("ReadWriteFileSystemProxy::putFile: refused path", 0), 0u);
        EXPECT_FALSE(layer->openFileForWriting(p, true)) << path;
        EXPECT_FALSE(layer->metadataForPath(p));
    }
    EXPECT_TRUE(layer->listFiles().empty());
    // Dots inside names and folders are ordinary.
    for (const char *path : {"a..b.tex", "..hidden", "sub/./x.aux", ".latexmkrc"})
        EXPECT_FALSE(layer->putFile("x", path)) << path;
    EXPECT_EQ(layer->listFiles().size(), 4u);
}

TEST(ReadWriteFileSystemProxy, RestorationIdsOfOtherProvidersAreNotRecognised)
{
    auto layer = ReadWriteFileSystemProxy::create();
    write(*layer, "main.aux", "0123456789");
    ProxyCallbackFileRestorationId id;
    id.path = "main.aux";
    id.position = 4;
    id.providerId = "some.other.provider";
    EXPECT_FALSE(layer->providerForRestorationId(id));
    id.providerId = ReadWriteFileSystemProxy::layerIdentifier;
    auto source = layer->providerForRestorationId(id);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->position(), 4u);
    char rest[6];
    ASSERT_TRUE(source->read(rest, 6));
    EXPECT_EQ(std::string(rest, 6), "456789");
    id.path = "missing.aux";
    EXPECT_FALSE(layer->providerForRestorationId(id));
}

TEST(ReadWriteFileSystemProxy, EquivalenceIgnoresPdfAndLogAndAllowsLongerFiles)
{
    auto earlier = ReadWriteFileSystemProxy::create();
    auto later = ReadWriteFileSystemProxy::create();
    write(*earlier, "main.aux", "0123456789");
    write(*earlier, "main.pdf", "pdf one");
    write(*earlier, "main.LOG", "log one");
    write(*later, "main.aux", "0123456789ab");
    EXPECT_TRUE(earlier->isEquivalentTo(*later));
    EXPECT_FALSE(later->isEquivalentTo(*earlier));
    write(*later, "main.aux", "0123X56789ab");
    EXPECT_FALSE(earlier->isEquivalentTo(*later));
    write(*earlier, "main.toc", "");
    write(*later, "main.aux", "0123456789");
    EXPECT_FALSE(earlier->isEquivalentTo(*later));
}

TEST(ReadWriteFileSystemProxy, CopyingSharesEntries)
{
    auto first = ReadWriteFileSystemProxy::create();
    auto second = ReadWriteFileSystemProxy::create();
    write(*first, "a.aux", "A");
    write(*second, "b.aux", "B");
    first->copyFilesFrom(*first);
    EXPECT_EQ(texts(first->listFiles()), std::vector<std::string>{"a.aux"});
    second->copyFilesFrom(*first);
    EXPECT_EQ(texts(second->listFiles()), std::vector<std::string>{"a.aux"});
    write(*first, "a.aux", "more", false);
    EXPECT_EQ(bytesOf(second->dataForPath("a.aux")), "Amore");
}

TEST(ReadWriteFileSystemProxy, StateRecordRoundTripsAndChecksItsKeys)
{
    auto layer = ReadWriteFileSystemProxy::create();
    write(*layer, "sub/b.aux", "bee");
    write(*layer, "a.aux", "ay");
    Record record;
    ASSERT_FALSE(layer->serialiseTo(record.writer));
    auto restored = ReadWriteFileSystemProxy::create();
    write(*restored, "stale.aux", "gone");
    ASSERT_FALSE(restored->restoreFrom(*record.reader()));
    EXPECT_EQ(texts(restored->listFiles()), (std::vector<std::string>{"a.aux", "sub/b.aux"}));
    EXPECT_EQ(bytesOf(restored->dataForPath("sub/b.aux")), "bee");
    EXPECT_EQ(restored->metadataForPath("a.aux")->creationTime, layer->metadataForPath("a.aux")->creationTime);

    struct Case {
        size_t length;
        const char *message;
    } cases[] = {
        {0, "ReadWriteFileSystemProxy::restoreFrom: failed to read count"},
        {10, "ReadWriteFileSystemProxy::restoreFrom: failed to init string"},
        {8 + 8 + 5 + 4, "ReadWriteFileSystemProxy::restoreFrom: failed to read creation time"},
        {8 + 8 + 5 + 8 + 4, "ReadWriteFileSystemProxy::restoreFrom: failed to read modification time"},
        {8 + 8 + 5 + 16 + 9, "ReadWriteFileSystemProxy::restoreFrom: failed to init file blob"},
    };
    for (const auto &c : cases) {
        auto partial = ReadWriteFileSystemProxy::create();
        auto error = partial->restoreFrom(*record.readerOfPrefix(c.length));
        ASSERT_TRUE(error) << c.length;
        EXPECT_EQ(error->message.stdString(), c.message);
    }

    // A saved state with a key that leaves the folder is not accepted.
    Record forged;
    uint8_t one[8] = {1};
    forged.writer.writeBytes(one, 8);
    zkc::Data("../x.tex", 8).serialiseTo(forged.writer);
    uint8_t times[16] = {};
    forged.writer.writeBytes(times, 16);
    zkc::Data("evil", 4).serialiseTo(forged.writer);
    auto target = ReadWriteFileSystemProxy::create();
    auto error = target->restoreFrom(*forged.reader());
    ASSERT_TRUE(error);
    EXPECT_NE(error->message.stdString().find("refused path"), std::string::npos);
    EXPECT_TRUE(target->listFiles().empty());
}

// Written for a saved state, the layer's files are shared, not copied: the
// record holds each file's place and length only; the restored layer gets
// data of its own holding the bytes as they were, which the shared file's
// later growth does not reach and which the resumed run's writes do not
// give back. A place or length the list cannot answer is refused.
TEST(ReadWriteFileSystemProxy, ASharingRecordHoldsPlacesAndRestoresCopies)
{
    auto layer = ReadWriteFileSystemProxy::create();
    write(*layer, "main.log", std::string(4096, 'L'));
    write(*layer, "a.aux", "ay");
    std::vector<SharedLayerFile> files;
    auto bytes = std::make_shared<zkc::Data>();
    SharingStateWriter writer(files);
    ASSERT_TRUE(writer.init(bytes));
    ASSERT_FALSE(layer->serialiseTo(writer));
    ASSERT_EQ(files.size(), 2u);
    EXPECT_LT(bytes->length(), 200u);
    EXPECT_EQ(files[1].data, layer->dataForPath("main.log"));
    EXPECT_EQ(files[1].length, 4096u);
    write(*layer, "main.log", "more", false);

    auto restored = ReadWriteFileSystemProxy::create();
    SharingStateReader reader(files);
    ASSERT_TRUE(reader.init(bytes));
    ASSERT_FALSE(restored->restoreFrom(reader));
    EXPECT_EQ(bytesOf(restored->dataForPath("main.log")), std::string(4096, 'L'));
    EXPECT_NE(restored->dataForPath("main.log"), layer->dataForPath("main.log"));
    write(*restored, "main.log", "resumed", false);
    EXPECT_EQ(files[1].data->length(), 4100u);
    EXPECT_EQ(bytesOf(restored->dataForPath("a.aux")), "ay");

    // The same record over a list that cannot answer it.
    std::vector<std::vector<SharedLayerFile>> wrong = {
        {files[0]},
        {files[0], {files[1].data, 10, nullptr}},
        {files[0], {std::make_shared<zkc::Data>("short", 5), 4096, nullptr}},
        {files[0], {nullptr, 0, nullptr}},
    };
    for (size_t k = 0; k < std::size(wrong); k++) {
        auto target = ReadWriteFileSystemProxy::create();
        SharingStateReader bad(wrong[k]);
        ASSERT_TRUE(bad.init(bytes));
        auto error = target->restoreFrom(bad);
        ASSERT_TRUE(error) << k;
        EXPECT_EQ(error->message.stdString(), "ReadWriteFileSystemProxy::restoreFrom: failed to init file blob") << k;
    }
}

TEST(ReadWriteFileSystemProxy, CopiesToDiskStayBelowTheFolder)
{
    TempFolder job;
    TempFolder outside;
    auto layer = ReadWriteFileSystemProxy::create();
    write(*layer, "main.aux", "aux bytes");
    write(*layer, "chapters/one.aux", "chapter");
    write(*layer, "link/escape.aux", "escape");
    std::filesystem::create_directory_symlink(outside.path(), job / "link");

    EXPECT_FALSE(layer->copyFileToFolder("main.aux", job.path()));
    EXPECT_FALSE(layer->copyFileToFolder("./chapters/one.aux", job.path()));
    EXPECT_EQ(readFile(job / "main.aux"), "aux bytes");
    EXPECT_EQ(readFile(job / "chapters/one.aux"), "chapter");

    // A symbolic link inside the folder does not carry the file out of it.
    EXPECT_TRUE(layer->copyFileToFolder("link/escape.aux", job.path()));
    EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
    // Nor does a link at the file's own name, nor a hard link.
    std::filesystem::create_symlink(outside / "target.aux", job / "main.aux.lnk");
    writeFile(outside / "hard.aux", "outside");
    std::filesystem::remove(job / "main.aux");
    std::filesystem::create_hard_link(outside / "hard.aux", job / "main.aux");
    EXPECT_FALSE(layer->copyFileToFolder("main.aux", job.path()));
    EXPECT_EQ(readFile(outside / "hard.aux"), "outside");
    EXPECT_EQ(readFile(job / "main.aux"), "aux bytes");

    EXPECT_TRUE(layer->copyFileToFolder("../main.aux", job.path()));
    EXPECT_TRUE(layer->copyFileToFolder("missing.aux", job.path()));
}

// A file written past the bound is kept on disk, not in memory: an unnamed
// file the process holds has its bytes. Whatever the layer gives reads as
// written: a reader opened meanwhile reading line by line, the size, the
// bytes, a copy to a folder, a saved state (shared, and written whole) as
// the file stood, and the equivalence of a layer holding its beginning.
TEST(ReadWriteFileSystemProxy, AFileLargerThanTheBoundIsKeptOnDiskAndReadsAsWritten)
{
    auto layer = ReadWriteFileSystemProxy::create();
    std::string written;
    {
        auto out = layer->openFileForWriting("big.txt", true);
        ASSERT_TRUE(out);
        const std::string tail = std::string(90, 'w') + "\n";
        for (size_t i = 0; written.size() < 3 * LayerSpill::kSpillBytes; ++i) {
            std::string line = std::to_string(i) + tail;
            ASSERT_EQ(out->fwrite(line.data(), 1, line.size()), line.size());
            written += line;
        }
        // One large write too.
        std::string block(200000, 'b');
        ASSERT_EQ(out->fwrite(block.data(), 1, block.size()), block.size());
        written += block;
    }
    EXPECT_GE(largestUnnamedFileOpen(), off_t(written.size() - (64u << 10))) << "the bytes are not on disk";

    auto reader = layer->openFileForReading("big.txt").file;
    ASSERT_TRUE(reader);
    std::string lines;
    while (reader->freadUntil(lines, '\n', '\r') > 0) {}
    EXPECT_TRUE(lines == written) << "read back " << lines.size() << " of " << written.size() << " bytes";
    EXPECT_EQ(layer->metadataForPath("big.txt")->size, written.size());
    EXPECT_TRUE(bytesOf(layer->dataForPath("big.txt")) == written);
    // What a reader that keeps the file takes: the spill by reference.
    const SharedLayerFile snapshot = layer->snapshotOfPath("big.txt");
    EXPECT_TRUE(snapshot.spill && !snapshot.data) << "a large file was copied into memory";
    auto snapshotBytes = [&snapshot] {
        std::string bytes(size_t(snapshot.length) + 10, '\0');
        bytes.resize(snapshot.readAt(0, bytes.data(), bytes.size()));
        return bytes;
    };
    EXPECT_TRUE(snapshotBytes() == written);

    TempFolder job;
    EXPECT_FALSE(layer->copyFileToFolder("big.txt", job.path()));
    EXPECT_TRUE(readFile(job / "big.txt") == written);

    std::vector<SharedLayerFile> files;
    auto shared = std::make_shared<zkc::Data>();
    SharingStateWriter sharing(files);
    ASSERT_TRUE(sharing.init(shared));
    ASSERT_FALSE(layer->serialiseTo(sharing));
    EXPECT_LT(shared->length(), 200u);
    auto whole = std::make_shared<zkc::Data>();
    zkc::DataWriter record;
    ASSERT_TRUE(record.init(whole));
    ASSERT_FALSE(layer->serialiseTo(record));
    write(*layer, "big.txt", "grown after the state", false);
    EXPECT_TRUE(snapshotBytes() == written) << "the snapshot grew with the file";

    auto restored = ReadWriteFileSystemProxy::create();
    SharingStateReader back(files);
    ASSERT_TRUE(back.init(shared));
    ASSERT_FALSE(restored->restoreFrom(back));
    EXPECT_TRUE(bytesOf(restored->dataForPath("big.txt")) == written);
    EXPECT_TRUE(restored->isEquivalentTo(*layer));
    EXPECT_FALSE(layer->isEquivalentTo(*restored));
    write(*restored, "big.txt", "resumed", false);
    EXPECT_TRUE(bytesOf(layer->dataForPath("big.txt")) == written + "grown after the state");

    auto fromRecord = ReadWriteFileSystemProxy::create();
    zkc::DataReader plain;
    ASSERT_TRUE(plain.init(whole));
    ASSERT_FALSE(fromRecord->restoreFrom(plain));
    EXPECT_TRUE(bytesOf(fromRecord->dataForPath("big.txt")) == written);
}
