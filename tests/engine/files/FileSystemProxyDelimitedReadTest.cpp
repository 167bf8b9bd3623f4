#include "engine/files/FileSystemProxy.h"
#include "engine/files/ProxyCallbackFile.h"
#include "engine/files/ProxyDataFile.h"
#include "engine/files/RawFilesystemProxyProvider.h"
#include "engine/files/FilesTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string_view>

using namespace zkt;
using namespace zkt::testing;

namespace {

// A callback source over fixed bytes that is not an in-memory file, so that
// the files over it read a byte at a time.
class BytesSource : public ProxyCallbackFileProvider {
public:
    explicit BytesSource(std::string bytes) : _bytes(std::move(bytes)) {}
    bool atEnd() override { return _position >= _bytes.size(); }
    bool read(void *destination, size_t length) override
    {
        if (_bytes.size() - _position < length)
            return false;
        std::memcpy(destination, _bytes.data() + _position, length);
        _position += length;
        return true;
    }
    bool write(const void *, size_t) override { return false; }
    uint64_t position() override { return _position; }

private:
    std::string _bytes;
    size_t _position = 0;
};

// Opens every path as a callback file over the bytes the factory makes.
class CallbackProvider : public IFileSystemProxyProvider {
public:
    explicit CallbackProvider(std::function<std::shared_ptr<ProxyCallbackFileProvider>()> factory)
        : _factory(std::move(factory))
    {}
    ProxyReadFileResult openFileForReading(const zkc::Path &path) override
    {
        return {ProxyCallbackFile::make(_factory(), "bytes", path.representation()), ProxyReadFileResult::mayNotCache};
    }
    std::shared_ptr<ProxyWriteFile> openFileForWriting(const zkc::Path &, bool) override { return nullptr; }
    std::shared_ptr<FSProxyMetadata> metadataForPath(const zkc::Path &) override { return nullptr; }
    std::shared_ptr<zkc::BaseObservable<>> pathUpdateObservable(const zkc::Path &) override { return nullptr; }

private:
    std::function<std::shared_ptr<ProxyCallbackFileProvider>()> _factory;
};

enum class Kind { disk, data, callbackOverData, callbackOverBytes };

// A proxy with one file open for reading, of the given kind, over bytes.
struct OpenFile {
    std::shared_ptr<FileSystemProxy> proxy = FileSystemProxy::create();
    ProxyFileHandle handle = 0;

    OpenFile(Kind kind, const std::string &bytes, const TempFolder &folder)
    {
        switch (kind) {
        case Kind::disk:
            writeFile(folder / "in.tex", bytes);
            proxy->init({RawFilesystemProxyProvider::create(zkc::Path())});
            handle = proxy->fopen(zkc::Path::fromString(folder / "in.tex"), FileSystemProxy::readMode);
            break;
        case Kind::data:
            proxy->init({});
            handle = proxy->openReadFile(dataOf(bytes));
            break;
        case Kind::callbackOverData:
            proxy->init({std::make_shared<CallbackProvider>([bytes] { return ProxyDataFile::make(dataOf(bytes)); })});
            handle = proxy->fopen("in.tex", FileSystemProxy::readMode);
            break;
        case Kind::callbackOverBytes:
            proxy->init({std::make_shared<CallbackProvider>([bytes] { return std::make_shared<BytesSource>(bytes); })});
            handle = proxy->fopen("in.tex", FileSystemProxy::readMode);
            break;
        }
    }

    // The proxy's saved state. The record is written again into the same
    // buffer each time (a state holds the whole file, and the test takes one
    // after every read), so the view is good until the next call.
    std::string_view record()
    {
        saved.data->clear();
        EXPECT_FALSE(proxy->serialiseTo(saved.writer));
        return {reinterpret_cast<const char *>(saved.data->bytes()), saved.data->length()};
    }

private:
    Record saved;
};

// What freadUntil must give: the bytes of fgetc calls up to a delimiter.
std::string fgetcUntil(FileSystemProxy &proxy, ProxyFileHandle handle, uint8_t first, uint8_t second)
{
    std::string out;
    for (int c; (c = proxy.fgetc(handle)) != -1;) {
        out.push_back(static_cast<char>(c));
        if (c == first || c == second)
            break;
    }
    return out;
}

// Lines of assorted lengths with all three line ends, long enough to cross
// the stream buffer many times, and with a CR LF split across each of the
// first few 4 KiB and 64 KiB boundaries.
std::string mixedInput()
{
    std::mt19937 random(7);
    std::string text;
    const char *ends[] = {"\n", "\r", "\r\n"};
    for (size_t boundary : {4096u, 8192u, 12288u, 65536u, 131072u}) {
        for (;;) {
            std::string line(random() % 300, static_cast<char>('a' + random() % 26));
            line += ends[random() % 3];
            if (text.size() + line.size() >= boundary - 1)
                break;
            text += line;
        }
        text.append(boundary - 1 - text.size(), 'z');
        text += "\r\n";
    }
    return text + "tail";
}

struct Input {
    const char *what;
    std::string bytes;
};

std::vector<Input> inputs()
{
    std::vector<Input> table = {
        {"empty file", ""},
        {"LF lines", "one\ntwo\n"},
        {"CR lines", "one\rtwo\r"},
        {"CR LF lines", "one\r\ntwo\r\n"},
        {"CR at the end", "one\r"},
        {"no final line end", "one\ntwo"},
        {"empty lines", "\n\n\r\r\n\r"},
        {"8-bit and UTF-8 bytes", "\xC3\xA9\xFF\n\xE2\x82\xAC\r\x80"},
        {"mixed lines over buffer boundaries", mixedInput()},
    };
    // A lone long line ending in CR LF, the CR at each side of the windows
    // the in-memory search grows through.
    for (size_t length : {127u, 128u, 383u, 384u, 895u, 896u, 4095u, 4096u, 70000u})
        table.push_back({"a long line", std::string(length, 'x') + "\r\n" + std::string(length, 'y') + "\r"});
    return table;
}

} // namespace

// Bytes given back before each read, newest first, as the calls of ungetc
// leave them: none, some without a delimiter (the read goes on into the file)
// and some with one (the read stops inside them).
TEST(FileSystemProxy, ReadsUpToADelimiterExactlyAsFgetcWould)
{
    const std::vector<std::string> pushedBack = {"", "pq", "p\rq", "\n"};
    TempFolder folder;
    for (Kind kind : {Kind::disk, Kind::data, Kind::callbackOverData, Kind::callbackOverBytes}) {
        for (const auto &input : inputs()) {
            for (const auto &given : pushedBack) {
                SCOPED_TRACE(::testing::Message()
                             << "kind " << int(kind) << ", " << input.what << ", pushed back \"" << given << "\"");
                OpenFile bulk(kind, input.bytes, folder);
                OpenFile single(kind, input.bytes, folder);
                ASSERT_NE(bulk.handle, 0u);
                ASSERT_EQ(bulk.record(), single.record());
                std::string read;
                for (int call = 0;; call++) {
                    // Every few reads some bytes are given back again.
                    if (call % 3 == 0) {
                        for (auto byte = given.rbegin(); byte != given.rend(); ++byte) {
                            bulk.proxy->ungetc(static_cast<uint8_t>(*byte), bulk.handle);
                            single.proxy->ungetc(static_cast<uint8_t>(*byte), single.handle);
                        }
                    }
                    std::string chunk = "kept";
                    size_t taken = bulk.proxy->freadUntil(bulk.handle, '\n', '\r', chunk);
                    std::string reference = fgetcUntil(*single.proxy, single.handle, '\n', '\r');
                    ASSERT_EQ(chunk, "kept" + reference);
                    ASSERT_EQ(taken, reference.size());
                    ASSERT_EQ(bulk.record(), single.record()) << "after read " << call;
                    ASSERT_EQ(bulk.proxy->feof(bulk.handle), single.proxy->feof(single.handle));
                    read += reference;
                    if (taken == 0)
                        break;
                }
                if (given.empty()) {
                    EXPECT_EQ(read, input.bytes);
                }
            }
        }
    }
}

TEST(FileSystemProxy, ReadsUpToEitherOfAnyTwoBytes)
{
    auto proxy = FileSystemProxy::create();
    proxy->init({});
    ProxyFileHandle handle = proxy->openReadFile(dataOf("ab;cd,ef"));
    std::string out;
    EXPECT_EQ(proxy->freadUntil(handle, ',', ';', out), 3u);
    EXPECT_EQ(proxy->freadUntil(handle, ',', ';', out), 3u);
    EXPECT_EQ(proxy->freadUntil(handle, ',', ';', out), 2u);
    EXPECT_EQ(proxy->freadUntil(handle, ',', ';', out), 0u);
    EXPECT_EQ(out, "ab;cd,ef");
}

TEST(FileSystemProxy, ReadsNothingThroughUnknownOrWriteOnlyHandles)
{
    TempFolder folder;
    auto proxy = FileSystemProxy::create();
    proxy->init({RawFilesystemProxyProvider::create(zkc::Path(zkc::String(folder.path())))});
    ProxyFileHandle written = proxy->fopen("out.log", FileSystemProxy::writeMode);
    ASSERT_NE(written, 0u);
    proxy->ungetc('x', written);
    std::string out = "kept";
    EXPECT_EQ(proxy->freadUntil(written, '\n', '\r', out), 0u);
    EXPECT_EQ(proxy->freadUntil(written + 1, '\n', '\r', out), 0u);
    EXPECT_EQ(proxy->freadUntil(0, '\n', '\r', out), 0u);
    EXPECT_EQ(out, "kept");
}

// A save taken between reads resumes in a new proxy at the very byte the
// bulk reads had reached, pushed-back bytes included.
TEST(FileSystemProxy, AStateSavedBetweenDelimitedReadsResumesAtTheSameByte)
{
    TempFolder folder;
    std::string text = mixedInput();
    for (Kind kind : {Kind::disk, Kind::data}) {
        SCOPED_TRACE(int(kind));
        OpenFile bulk(kind, text, folder);
        std::string before;
        for (int call = 0; call < 40; call++)
            bulk.proxy->freadUntil(bulk.handle, '\r', '\n', before);
        bulk.proxy->ungetc('!', bulk.handle);
        Record saved;
        ASSERT_FALSE(bulk.proxy->serialiseTo(saved.writer));

        auto resumed = FileSystemProxy::create();
        resumed->init({RawFilesystemProxyProvider::create(zkc::Path())});
        ASSERT_FALSE(resumed->restoreFrom(*saved.reader()));
        std::string after;
        while (resumed->freadUntil(bulk.handle, '\r', '\n', after) > 0)
            ;
        EXPECT_EQ(before + after, text.substr(0, before.size()) + "!" + text.substr(before.size()));
    }
}
