// The engine reads an open project through its layered file system (the
// writable layer, the project's editor texts, the disk): unsaved edits as of
// the last snapshot, relative names through the project's file system, the
// user's encoding, images from disk, and files of a saved engine state found
// again at their positions.
#include "app/workspace/WorkspaceFileSystemProxy.h"
#include "app/document/CodepointBuffer.h"
#include "app/document/DocumentModel.h"
#include "core/base/Reader.h"
#include "core/base/Writer.h"
#include "core/text/Encoding.h"
#include "engine/files/FileSystemProxy.h"
#include "engine/files/RawFilesystemProxyProvider.h"
#include "engine/files/ReadWriteFileSystemProxy.h"
#include "tests/app/workspace/ProjectTestSupport.h"

#include <cstdint>

namespace qd {
namespace {

using namespace qd::testing;

class WorkspaceProxyTest : public ProjectFixture {
protected:
    // The engine's layers for the project: writes, the editors, the disk.
    std::shared_ptr<zkt::FileSystemProxy> engineFiles(const std::shared_ptr<WorkspaceController> &controller)
    {
        scratchLayer = zkt::ReadWriteFileSystemProxy::create();
        auto files = zkt::FileSystemProxy::create();
        std::vector<std::shared_ptr<zkt::IFileSystemProxyProvider>> providers = {
            scratchLayer, controller->fileSystemProxy(), zkt::RawFilesystemProxyProvider::create(zkc::Path())};
        EXPECT_EQ(files->init(providers), nullptr);
        return files;
    }
    static std::string bytes(const std::shared_ptr<zkc::Data> &data)
    {
        return data ? std::string(reinterpret_cast<const char *>(data->bytes()), data->length()) : "(none)";
    }
    static void replaceAll(const std::shared_ptr<DocumentCommon> &document, const std::string &text)
    {
        document->documentModel()->setText(zkc::String(text));
    }
    std::shared_ptr<FileWorkspaceController> openSettled(const std::string &relative)
    {
        auto controller = open(relative);
        EXPECT_TRUE(pumpUntil([&] { return loaded; }));
        EXPECT_TRUE(pumpUntil([&] { return quiet(controller); }));
        return controller;
    }
    std::shared_ptr<zkt::ReadWriteFileSystemProxy> scratchLayer;
};

TEST_F(WorkspaceProxyTest, TheEngineReadsUnsavedEditsAsOfTheLastSnapshot)
{
    write("main.tex", "\\documentclass{article}\\begin{document}\\input{chapters/a}\\end{document}\n");
    write("chapters/a.tex", "saved text\n");
    write("other.tex", "not open\n");
    auto controller = openSettled("main.tex");
    auto document = controller->documentForPath(zkc::String("chapters/a.tex"));
    ASSERT_TRUE(document);
    auto proxy = controller->fileSystemProxy();
    ASSERT_TRUE(proxy);
    auto files = engineFiles(controller);

    replaceAll(document, "edited, not saved\n");
    // Not yet in the snapshot: the disk answers.
    EXPECT_EQ(bytes(files->contentsOfFile(zkc::Path(zkc::String(file("chapters/a.tex"))))), "saved text\n");
    proxy->refreshOpenDocuments();
    struct Case {
        const char *name;
        std::string path;
        std::string expected;
    } cases[] = {
        {"absolute", file("chapters/a.tex"), "edited, not saved\n"},
        {"absolute, not standardized", root + "/chapters/../chapters/./a.tex", "edited, not saved\n"},
        {"a file that is not open", file("other.tex"), "not open\n"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(bytes(files->contentsOfFile(zkc::Path(zkc::String(c.path)))), c.expected) << c.name;
    }
    // Relative names are resolved from the root file's folder through the
    // project's file system.
    auto direct = proxy->openFileForReading(zkc::Path(zkc::String("chapters/a.tex")));
    ASSERT_TRUE(direct.file);
    EXPECT_EQ(bytes(direct.file->contents()), "edited, not saved\n");
    EXPECT_FALSE(proxy->openFileForReading(zkc::Path(zkc::String("other.tex"))).file);
    // Zero metadata for a served path, none for others; writes are refused.
    auto metadata = proxy->metadataForPath(zkc::Path(zkc::String("chapters/a.tex")));
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->size, 0u);
    EXPECT_EQ(metadata->modificationTime, 0);
    EXPECT_FALSE(proxy->metadataForPath(zkc::Path(zkc::String("other.tex"))));
    EXPECT_FALSE(proxy->openFileForWriting(zkc::Path(zkc::String("chapters/a.tex")), true));
    // The engine's writes land in its writable layer, in front of the editors.
    auto handle = files->fopen(zkc::Path(zkc::String("chapters/a.tex")), zkt::FileSystemProxy::writeMode);
    ASSERT_NE(handle, 0u);
    files->fwrite("written", 1, 7, handle);
    files->fclose(handle);
    EXPECT_EQ(bytes(files->contentsOfFile(zkc::Path(zkc::String("chapters/a.tex")))), "written");
    EXPECT_EQ(bytes(proxy->openFileForReading(zkc::Path(zkc::String("chapters/a.tex"))).file->contents()),
              "edited, not saved\n");
    // Nothing was saved to disk.
    EXPECT_EQ(readFile(file("chapters/a.tex")), "saved text\n");
    closeAndWait(controller);
}

TEST_F(WorkspaceProxyTest, TextIsEncodedInTheUsersExtendedEncoding)
{
    write("main.tex", "\\documentclass{article}\\begin{document}x\\end{document}\n");
    auto controller = openSettled("main.tex");
    auto proxy = controller->fileSystemProxy();
    replaceAll(controller->rootDocument(), "caf\xc3\xa9 \xe2\x82\xac");
    struct Case {
        int encoding;
        std::string expected;
        bool served;
    } cases[] = {
        {zkc::kEncodingUTF8, "caf\xc3\xa9 \xe2\x82\xac", true},
        {zkc::kEncodingWindows1252, "caf\xe9 \x80", true},
        // The euro sign has no ISO Latin-1 byte: the path is not served.
        {zkc::kEncodingISOLatin1, "", false},
    };
    for (const auto &c : cases) {
        Settings::shared().setExtendedEncoding(zkc::cfStringEncodingForEncoding(c.encoding));
        proxy->refreshOpenDocuments();
        auto read = proxy->openFileForReading(zkc::Path(zkc::String(file("main.tex"))));
        ASSERT_EQ(bool(read.file), c.served) << c.expected;
        if (read.file) {
            EXPECT_EQ(bytes(read.file->contents()), c.expected);
        }
    }
    closeAndWait(controller);
}

// An ASCII text is served from its own bytes where the encoding writes ASCII
// as itself, and encoded where it does not: the engine reads what the
// encoder makes of it in every encoding.
TEST_F(WorkspaceProxyTest, AnAsciiTextIsServedAsItsEncodingWritesIt)
{
    write("main.tex", "\\documentclass{article}\\begin{document}x\\end{document}\n");
    auto controller = openSettled("main.tex");
    auto proxy = controller->fileSystemProxy();
    const std::string text = "plain \\LaTeX{} text\n% 100%\n";
    replaceAll(controller->rootDocument(), text);
    for (int encoding : {zkc::kEncodingUTF8, zkc::kEncodingISOLatin1, zkc::kEncodingWindows1252, zkc::kEncodingUTF16LE,
                         zkc::kEncodingUTF16BE}) {
        const auto cf = zkc::cfStringEncodingForEncoding(encoding);
        Settings::shared().setExtendedEncoding(cf);
        proxy->refreshOpenDocuments();
        auto read = proxy->openFileForReading(zkc::Path(zkc::String(file("main.tex"))));
        ASSERT_TRUE(read.file) << encoding;
        const std::string expected = bytes(zkc::String(text).dataInCFStringEncoding(cf));
        EXPECT_EQ(bytes(read.file->contents()), expected) << encoding;
        if (encoding == zkc::kEncodingUTF16LE || encoding == zkc::kEncodingUTF16BE) {
            EXPECT_NE(expected, text) << encoding;
        } else {
            EXPECT_EQ(expected, text) << encoding;
        }
    }
    Settings::shared().setExtendedEncoding(zkc::cfStringEncodingForEncoding(zkc::kEncodingUTF8));
    closeAndWait(controller);
}

TEST_F(WorkspaceProxyTest, ASavedEngineStateFindsItsOpenDocumentAgainAtItsPosition)
{
    write("main.tex", "\\documentclass{article}\\begin{document}\\input{a}\\end{document}\n");
    write("a.tex", "disk\n");
    auto controller = openSettled("main.tex");
    auto document = controller->documentForPath(zkc::String("a.tex"));
    ASSERT_TRUE(document);
    replaceAll(document, "first line\nsecond line\n");
    controller->fileSystemProxy()->refreshOpenDocuments();
    auto files = engineFiles(controller);
    auto handle = files->fopen(zkc::Path(zkc::String("a.tex")), zkt::FileSystemProxy::readMode);
    ASSERT_NE(handle, 0u);
    char head[11] = {};
    ASSERT_EQ(files->fread(head, 1, 11, handle), 11u);
    EXPECT_EQ(std::string(head, 11), "first line\n");

    zkc::DataWriter writer;
    writer.init(std::make_shared<zkc::Data>());
    ASSERT_EQ(files->serialiseTo(writer), nullptr);
    auto saved = writer.data();

    // Resumed in a fresh set of layers over the same project: the file reads
    // on from where it stood.
    auto restored = engineFiles(controller);
    zkc::DataReader reader;
    reader.init(saved);
    ASSERT_EQ(restored->restoreFrom(reader), nullptr);
    std::string rest;
    for (int c; (c = restored->fgetc(handle)) != EOF;) {
        rest.push_back(char(c));
    }
    EXPECT_EQ(rest, "second line\n");

    // The document lost its text before the saved position: nothing restores.
    replaceAll(document, "short");
    controller->fileSystemProxy()->refreshOpenDocuments();
    auto shortened = engineFiles(controller);
    zkc::DataReader again;
    again.init(saved);
    EXPECT_NE(shortened->restoreFrom(again), nullptr);
    closeAndWait(controller);
}

TEST_F(WorkspaceProxyTest, ImagesAreReadFromDisk)
{
    write("main.tex", "\\documentclass{article}\\usepackage{graphicx}\\begin{document}"
                      "\\includegraphics{fig.png}\\end{document}\n");
    write("fig.png", "\x89PNG not really");
    auto controller = openSettled("main.tex");
    auto proxy = controller->fileSystemProxy();
    proxy->refreshOpenDocuments();
    auto unviewable = std::dynamic_pointer_cast<WorkspaceFileSystemProxy>(proxy)->nonViewablePaths();
    ASSERT_EQ(unviewable.size(), 1u);
    EXPECT_EQ(unviewable.begin()->representation().stdString(), file("fig.png"));
    auto read = proxy->openFileForReading(zkc::Path(zkc::String("fig.png")));
    ASSERT_TRUE(read.file);
    EXPECT_EQ(bytes(read.file->contents()), "\x89PNG not really");
    closeAndWait(controller);
}

TEST(DocCommonReadFileProvider, ReadsAreWholeOrNothing)
{
    auto data = std::make_shared<zkc::Data>("abcdef", 6);
    DocCommonReadFileProvider provider(data);
    char buffer[8] = {};
    EXPECT_TRUE(provider.read(buffer, 4));
    EXPECT_EQ(provider.position(), 4u);
    EXPECT_FALSE(provider.read(buffer, 3));
    EXPECT_EQ(provider.position(), 4u);
    EXPECT_FALSE(provider.write("x", 1));
    EXPECT_TRUE(provider.read(buffer, 2));
    EXPECT_EQ(std::string(buffer, 2), "ef");
    EXPECT_TRUE(provider.atEnd());
    DocCommonReadFileProvider lines(std::make_shared<zkc::Data>("one\rtwo\nend", 11));
    std::string out;
    size_t count = 0;
    ASSERT_TRUE(lines.readUntil(out, '\n', '\r', SIZE_MAX, count));
    EXPECT_EQ(out, "one\r");
    out.clear();
    ASSERT_TRUE(lines.readUntil(out, '\n', '\r', SIZE_MAX, count));
    EXPECT_EQ(out, "two\n");
    out.clear();
    ASSERT_TRUE(lines.readUntil(out, '\n', '\r', SIZE_MAX, count));
    EXPECT_EQ(out, "end");
    EXPECT_TRUE(lines.atEnd());
    // A line longer than the reader's limit is given up to the limit only,
    // and the next read goes on from there.
    DocCommonReadFileProvider longLine(std::make_shared<zkc::Data>("abcdefgh\nz", 10));
    struct Step {
        size_t limit;
        const char *expected;
    } steps[] = {{3, "abc"}, {0, ""}, {5, "defgh"}, {1, "\n"}, {SIZE_MAX, "z"}, {4, ""}};
    for (const Step &step : steps) {
        out.clear();
        ASSERT_TRUE(longLine.readUntil(out, '\n', '\r', step.limit, count));
        EXPECT_EQ(out, step.expected) << "limit " << step.limit;
        EXPECT_EQ(count, out.size());
    }
    EXPECT_TRUE(longLine.atEnd());
}

// A text of many blocks (lines crossing block ends), read from its blocks
// in place: whole or nothing, line by line, in items, and from a position
// on; a block holding a character past ASCII is not served so.
TEST(BlockTextReadFileProvider, ReadsTheBlocksAsOneText)
{
    std::string text;
    for (int n = 0; text.size() < 3 * CodepointBuffer::blockLength + 500; ++n) {
        text += "line " + std::to_string(n) + " of the text, " + std::string(size_t(n % 37), 'x') + "\n";
    }
    text += "no line end";
    CodepointBuffer blocks;
    blocks.appendNarrow(reinterpret_cast<const uint8_t *>(text.data()), text.size());
    ASSERT_GE(blocks.blockCount(), 4u);
    ASSERT_TRUE(BlockTextReadFileProvider::servable(blocks));
    auto owner = std::make_shared<int>(0);

    // Lines, as the engine's reader asks for them, then nothing.
    BlockTextReadFileProvider lines(owner, blocks, 0);
    std::string joined, line;
    size_t count = 0;
    while (!lines.atEnd()) {
        line.clear();
        ASSERT_TRUE(lines.readUntil(line, '\n', '\r', SIZE_MAX, count));
        ASSERT_EQ(count, line.size());
        ASSERT_FALSE(line.empty());
        EXPECT_TRUE(line.back() == '\n' || joined.size() + line.size() == text.size()) << line;
        joined += line;
    }
    EXPECT_EQ(joined, text);
    EXPECT_EQ(lines.position(), text.size());

    // A limit cuts a line at a block's end and the next read goes on there.
    const size_t end = CodepointBuffer::blockLength;
    BlockTextReadFileProvider limited(owner, blocks, end - 3);
    line.clear();
    ASSERT_TRUE(limited.readUntil(line, '\0', '\0', 7, count));
    EXPECT_EQ(line, text.substr(end - 3, 7));

    // Whole reads across block ends, all or nothing at the end.
    BlockTextReadFileProvider reads(owner, blocks, 100);
    std::string buffer(2 * CodepointBuffer::blockLength, '\0');
    ASSERT_TRUE(reads.read(buffer.data(), buffer.size()));
    EXPECT_EQ(buffer, text.substr(100, buffer.size()));
    const size_t left = text.size() - reads.position();
    std::string rest(left + 1, '\0');
    EXPECT_FALSE(reads.read(rest.data(), left + 1));
    EXPECT_EQ(reads.position(), 100 + buffer.size());
    EXPECT_EQ(reads.readItems(rest.data(), 1000, 100), left / 1000);
    EXPECT_EQ(rest.substr(0, left / 1000 * 1000), text.substr(100 + buffer.size(), left / 1000 * 1000));

    // From a saved position (a resumed run) to the end.
    for (size_t from : {size_t(0), end, end + 1, text.size() - 1, text.size()}) {
        BlockTextReadFileProvider resumed(owner, blocks, from);
        zkc::Data data;
        resumed.readRest(data);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(data.bytes()), data.length()), text.substr(from))
            << "from " << from;
        EXPECT_TRUE(resumed.atEnd());
    }

    // One character past ASCII anywhere: the text is encoded instead.
    for (char32_t wider : {char32_t(0xE9), char32_t(0x20AC)}) {
        CodepointBuffer changed = blocks;
        changed.replace(2 * end + 5, 1, &wider, 1);
        EXPECT_FALSE(BlockTextReadFileProvider::servable(changed)) << uint32_t(wider);
    }
}

// A long ASCII text is read by the engine from the snapshot's blocks: edits
// made after the snapshot are not seen, a saved position is found again,
// and a later snapshot with a character past ASCII is read encoded.
TEST_F(WorkspaceProxyTest, ALongAsciiTextIsReadFromItsSnapshot)
{
    write("main.tex", "\\documentclass{article}\\begin{document}x\\end{document}\n");
    auto controller = openSettled("main.tex");
    auto proxy = controller->fileSystemProxy();
    std::string text;
    for (int n = 0; text.size() < 5 * CodepointBuffer::blockLength; ++n) {
        text += "Line " + std::to_string(n) + " of a long text.\n";
    }
    replaceAll(controller->rootDocument(), text);
    proxy->refreshOpenDocuments();
    auto model = controller->rootDocument()->documentModel();
    model->replaceCharactersInRange(zkc::Range(2 * (long long)CodepointBuffer::blockLength, 4), zkc::String("EDIT"));
    auto files = engineFiles(controller);
    EXPECT_EQ(bytes(files->contentsOfFile(zkc::Path(zkc::String(file("main.tex"))))), text);
    zkt::ProxyCallbackFileRestorationId id;
    id.providerId = zkc::String(WorkspaceFileSystemProxy::providerIdentifier);
    id.path = zkc::String(file("main.tex"));
    id.position = 3 * CodepointBuffer::blockLength + 2;
    auto resumed = proxy->providerForRestorationId(id);
    ASSERT_TRUE(resumed);
    EXPECT_TRUE(std::dynamic_pointer_cast<BlockTextReadFileProvider>(resumed)) << "the text was made whole";
    zkc::Data rest;
    resumed->readRest(rest);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(rest.bytes()), rest.length()), text.substr(id.position));
    id.position = text.size() + 1;
    EXPECT_FALSE(proxy->providerForRestorationId(id));

    std::string edited = text;
    edited.replace(2 * CodepointBuffer::blockLength, 4, "EDIT");
    proxy->refreshOpenDocuments();
    EXPECT_EQ(bytes(proxy->openFileForReading(zkc::Path(zkc::String(file("main.tex")))).file->contents()), edited);
    model->replaceCharactersInRange(zkc::Range(10, 1), zkc::String("\xc3\xa9"));
    edited.replace(10, 1, "\xc3\xa9");
    proxy->refreshOpenDocuments();
    id.position = 0;
    EXPECT_FALSE(std::dynamic_pointer_cast<BlockTextReadFileProvider>(proxy->providerForRestorationId(id)));
    EXPECT_EQ(bytes(proxy->openFileForReading(zkc::Path(zkc::String(file("main.tex")))).file->contents()), edited);
    closeAndWait(controller);
}

} // namespace
} // namespace qd
