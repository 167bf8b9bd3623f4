#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/Data.h"
#include "core/base/Reader.h"
#include "core/base/Writer.h"
#include "engine/files/FileSystemProxy.h"
#include "engine/files/FilesTestSupport.h"
#include "engine/files/RawFilesystemProxyProvider.h"
#include "engine/tex/driver/PlainFileServices.h"

#include <random>

namespace zkt {
namespace {

using testing::readFile;
using testing::Record;
using testing::TempFolder;
using testing::writeFile;

std::u32string u32(const std::string &latin1)
{
    std::u32string out;
    for (unsigned char c : latin1)
        out.push_back(c);
    return out;
}

struct Folders {
    TempFolder root;
    std::string job = root / "job";
    std::string search = root / "search";
    std::string output = root / "out";
    Folders()
    {
        std::filesystem::create_directories(job);
        std::filesystem::create_directories(search);
        std::filesystem::create_directories(output);
    }
    std::unique_ptr<PlainFileServices> services() const
    {
        return std::make_unique<PlainFileServices>(job, std::vector<std::string>{search}, output);
    }
};

TEST(PlainFileServices, ReadsLinesAsBeforeInBothCharacterModes)
{
    struct Case {
        const char *what;
        std::string bytes;
        bool unicode;
        std::vector<std::u32string> lines;
    };
    const Case cases[] = {
        {"line ends of three kinds", "a\r\nb\rc\nd", false, {U"a", U"b", U"c", U"d"}},
        {"empty lines and a final cr", "\n\r\n\r", false, {U"", U"", U""}},
        {"empty file", "", false, {}},
        {"8-bit bytes stay bytes", "\xC3\xA9\xFF", false, {u32("\xC3\xA9\xFF")}},
        {"UTF-8 decoded", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true, {U"a\u00E9\u20AC\U0001F600"}},
        {"a bad continuation keeps the lead byte", "\xC3(x", true, {u32("\xC3(x")}},
        {"a sequence cut by the line end", "\xE2\x82\nz", true, {u32("\xE2\x82"), U"z"}},
        {"a stray continuation byte", "\x80y", true, {u32("\x80y")}},
    };
    Folders folders;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(folders.job + "/in.tex", c.bytes);
        auto services = folders.services();
        services->unicodeMode = c.unicode;
        std::string opened;
        TexFile file = services->openInput("in.tex", 1, opened);
        ASSERT_NE(file, nullptr);
        std::vector<std::u32string> lines;
        std::u32string line;
        while (services->readLine(file, line))
            lines.push_back(line);
        EXPECT_EQ(lines, c.lines);
        services->close(file);
    }
}

TEST(PlainFileServices, FindsInputsInTheJobFolderFirstAndRecordsMissingNames)
{
    Folders folders;
    writeFile(folders.job + "/both.tex", "from job");
    writeFile(folders.search + "/both.tex", "from search");
    writeFile(folders.search + "/only.tex", "only in search");
    writeFile(folders.root / "absolute.tex", "absolute");
    auto services = folders.services();
    const std::pair<std::string, std::u32string> found[] = {
        {"both.tex", U"from job"},
        {"only.tex", U"only in search"},
        {folders.root / "absolute.tex", U"absolute"},
    };
    for (const auto &[name, first] : found) {
        std::string opened;
        TexFile file = services->openInput(name, 1, opened);
        ASSERT_NE(file, nullptr) << name;
        EXPECT_EQ(opened, name);
        std::u32string line;
        ASSERT_TRUE(services->readLine(file, line));
        EXPECT_EQ(line, first);
    }
    std::string opened = "unchanged";
    // A folder is not a file.
    std::filesystem::create_directories(folders.job + "/folder.tex");
    EXPECT_EQ(services->openInput("missing.tex", 1, opened), nullptr);
    EXPECT_EQ(services->openInput("folder.tex", 1, opened), nullptr);
    EXPECT_EQ(opened, "unchanged");
    EXPECT_EQ(services->missingFiles, (std::vector<std::string>{"missing.tex", "folder.tex"}));
}

TEST(PlainFileServices, WritesOnlyBelowTheOutputFolder)
{
    Folders folders;
    auto services = folders.services();
    std::string opened;
    TexFile log = services->openOutput("doc.log", opened);
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(opened, "doc.log");
    services->write(log, "text", 4);
    services->close(log);
    EXPECT_EQ(readFile(folders.output + "/doc.log"), "text");

    for (std::string name :
         {folders.root / "escaped.tex", std::string("../escaped.tex"), std::string("a/../../escaped.tex")}) {
        opened = "unchanged";
        EXPECT_EQ(services->openOutput(name, opened), nullptr) << name;
        EXPECT_EQ(opened, "unchanged");
    }
    EXPECT_FALSE(std::filesystem::exists(folders.root / "escaped.tex"));
}

TEST(PlainFileServices, ReadsFontFilesFromBelowASearchFolder)
{
    Folders folders;
    writeFile(folders.search + "/fonts/tfm/public/cm/cmzz10.tfm", std::string("\x00\x01tfm", 5));
    auto services = folders.services();
    std::string bytes;
    ASSERT_TRUE(services->readFontFile("cmzz10.tfm", bytes));
    EXPECT_EQ(bytes, std::string("\x00\x01tfm", 5));
    EXPECT_FALSE(services->readFontFile("cmzz12.tfm", bytes));
}

// The first run reads and writes past the point where it was saved; the
// resumed run carries on from the saved point with the very same handles, in
// new services after the first run ended, or in the first run's own services
// while its files are still open with bytes in their buffers.
TEST(PlainFileServices, AResumedRunCarriesOnWithTheSameHandles)
{
    for (bool sameServices : {false, true}) {
        SCOPED_TRACE(sameServices ? "same services" : "new services");
        Folders folders;
        // The lone carriage return leaves the next byte pushed back when the
        // second line has been read.
        writeFile(folders.job + "/in.tex", "one\r\ntwo\rthree\nfour\n");
        Record record;
        TexFile input = nullptr, output = nullptr, closed = nullptr;
        auto first = folders.services();
        std::string opened;
        closed = first->openInput("in.tex", 1, opened);
        input = first->openInput("in.tex", 1, opened);
        output = first->openOutput("doc.log", opened);
        ASSERT_TRUE(input && output && closed);
        first->close(closed);
        std::u32string line;
        ASSERT_TRUE(first->readLine(input, line));
        ASSERT_TRUE(first->readLine(input, line));
        ASSERT_EQ(line, U"two");
        first->write(output, "saved ", 6);
        EXPECT_EQ(first->fileIdForPath("in.tex"), 1);
        EXPECT_EQ(first->fileIdForPath("other.tex"), 2);
        EXPECT_EQ(first->openInput("gone.tex", 1, opened), nullptr);

        ASSERT_FALSE(first->serialiseTo(record.writer));

        // The first run goes on and writes more than the resumed run will.
        ASSERT_TRUE(first->readLine(input, line));
        first->write(output, "and then a longer ending", 24);
        EXPECT_EQ(first->fileIdForPath("later.tex"), 3);
        EXPECT_EQ(first->openInput("later.tex", 1, opened), nullptr);

        std::unique_ptr<PlainFileServices> resumed;
        if (sameServices) {
            resumed = std::move(first);
        } else {
            first.reset();
            EXPECT_EQ(readFile(folders.output + "/doc.log"), "saved and then a longer ending");
            resumed = folders.services();
        }
        ASSERT_FALSE(resumed->restoreFrom(*record.reader()));
        EXPECT_EQ(readFile(folders.output + "/doc.log"), "saved ");
        ASSERT_TRUE(resumed->readLine(input, line));
        EXPECT_EQ(line, U"three");
        ASSERT_TRUE(resumed->readLine(input, line));
        EXPECT_EQ(line, U"four");
        EXPECT_FALSE(resumed->readLine(input, line));
        EXPECT_FALSE(resumed->readLine(closed, line));
        resumed->write(output, "end", 3);
        resumed->close(output);
        EXPECT_EQ(readFile(folders.output + "/doc.log"), "saved end");

        EXPECT_EQ(resumed->missingFiles, std::vector<std::string>{"gone.tex"});
        EXPECT_EQ(resumed->fileIdForPath("other.tex"), 2);
        EXPECT_EQ(resumed->fileIdForPath("new.tex"), 3);
        // New files get handles the saved run never gave out.
        TexFile next = resumed->openInput("in.tex", 1, opened);
        for (TexFile used : {input, output, closed})
            EXPECT_NE(next, used);
    }
}

TEST(PlainFileServices, RefusesEveryShortenedRecord)
{
    Folders folders;
    writeFile(folders.job + "/in.tex", "x\ry\n");
    Record record;
    {
        auto services = folders.services();
        std::string opened;
        TexFile input = services->openInput("in.tex", 1, opened);
        services->openOutput("doc.log", opened);
        std::u32string line;
        services->readLine(input, line);
        services->fileIdForPath("in.tex");
        services->openInput("gone.tex", 1, opened);
        ASSERT_FALSE(services->serialiseTo(record.writer));
    }
    const size_t size = record.data->length();
    struct Cut {
        size_t length;
        const char *message;
    };
    const Cut named[] = {
        {0, "PlainFileServices::restoreFrom: failed to read the open files: "
            "FileSystemProxy::restoreFrom: Failed to restore the rolling handle from the disk"},
        {size - 1, "PlainFileServices::restoreFrom: failed to read a missing file name"},
        {size - 8 - 8 - 1, "PlainFileServices::restoreFrom: failed to read the missing file count"},
        {size - 16 - 8 - 2, "PlainFileServices::restoreFrom: failed to read a file id"},
    };
    for (const auto &cut : named) {
        auto services = folders.services();
        auto error = services->restoreFrom(*record.readerOfPrefix(cut.length));
        ASSERT_TRUE(error) << cut.length;
        EXPECT_EQ(error->message.stdString(), cut.message);
    }
    for (size_t length = 0; length < size; length++) {
        auto services = folders.services();
        auto error = services->restoreFrom(*record.readerOfPrefix(length));
        ASSERT_TRUE(error) << length;
        EXPECT_EQ(error->message.stdString().rfind("PlainFileServices::restoreFrom: failed to read ", 0), 0u);
    }
    auto services = folders.services();
    EXPECT_FALSE(services->restoreFrom(*record.reader()));
}

TEST(PlainFileServices, ReportsAWriterThatFallsShort)
{
    Folders folders;
    auto services = folders.services();
    std::string opened;
    services->openOutput("doc.log", opened);
    testing::LimitedWriter writer(4);
    auto error = services->serialiseTo(writer);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message.stdString().rfind("PlainFileServices::serialiseTo: failed to write the open files: ", 0),
              0u);
}

// Reads lines of a disk file the way the services once did, a byte at a time
// through a proxy of its own: fgetc up to LF or CR, and after a CR one more
// fgetc whose byte is given back with ungetc unless it is LF.
struct ByteByByteLines {
    std::shared_ptr<FileSystemProxy> proxy = FileSystemProxy::create();
    ProxyFileHandle handle = 0;

    explicit ByteByByteLines(const std::string &path)
    {
        proxy->init({RawFilesystemProxyProvider::create(zkc::Path())});
        handle = proxy->fopen(zkc::Path::fromString(path), FileSystemProxy::readMode);
    }

    bool readLine(std::string &bytes)
    {
        bytes.clear();
        int c = proxy->fgetc(handle);
        if (c == EOF)
            return false;
        while (c != EOF && c != '\n') {
            if (c == '\r') {
                int d = proxy->fgetc(handle);
                if (d != '\n' && d != EOF)
                    proxy->ungetc(d, handle);
                break;
            }
            bytes.push_back(char(c));
            c = proxy->fgetc(handle);
        }
        return true;
    }

    std::string record() const
    {
        Record saved;
        EXPECT_FALSE(proxy->serialiseTo(saved.writer));
        return saved.bytes();
    }
};

// Well-formed UTF-8 only.
std::u32string decoded(const std::string &bytes)
{
    std::u32string out;
    for (size_t i = 0; i < bytes.size();) {
        unsigned char c = bytes[i];
        int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra; k++)
            cp = (cp << 6) | (bytes[i + k] & 0x3F);
        out.push_back(cp);
        i += size_t(extra) + 1;
    }
    return out;
}

// Lines of assorted lengths and line ends, with UTF-8 characters, long enough
// to cross the stream's buffer many times; at each of the first few 4 KiB and
// 64 KiB boundaries a CR LF is split across it, and past them a character of
// three bytes is.
std::string mixedLines()
{
    std::mt19937 random(11);
    const char *ends[] = {"\n", "\r", "\r\n", "\n\n", "\r\r"};
    const char *words[] = {"\\def\\x{y}", " ", "\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "%"};
    std::string text;
    for (size_t boundary : {4096u, 8192u, 65536u, 131072u}) {
        for (;;) {
            std::string line;
            for (size_t n = random() % 40; n > 0; n--)
                line += words[random() % 6];
            line += ends[random() % 5];
            if (text.size() + line.size() >= boundary - 1)
                break;
            text += line;
        }
        text.append(boundary - 1 - text.size(), 'z');
        text += "\r\n";
    }
    text.append(196607 - text.size(), 'w');
    return text + "\xE2\x82\xAC\r\ntail";
}

TEST(PlainFileServices, ReadsTheSameLinesToTheSamePositionsAsByteByByteReading)
{
    struct Case {
        const char *what;
        std::string bytes;
    };
    const Case cases[] = {
        {"LF", "one\ntwo\n"},
        {"CR", "one\rtwo\r"},
        {"CR LF", "one\r\ntwo\r\n"},
        {"a CR at the end", "one\r"},
        {"no final line end", "one\ntwo"},
        {"empty lines", "\n\r\n\r\r\n\n"},
        {"a CR before a CR", "a\r\rb\r\r\n"},
        {"UTF-8", "\xC3\xA9\r\xE2\x82\xAC\n\xF0\x9F\x98\x80"},
        {"mixed lines over buffer boundaries", mixedLines()},
    };
    Folders folders;
    for (const auto &c : cases) {
        for (bool unicode : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.what << (unicode ? ", UTF-8 mode" : ", byte mode"));
            writeFile(folders.job + "/in.tex", c.bytes);
            auto services = folders.services();
            services->unicodeMode = unicode;
            std::string opened;
            TexFile file = services->openInput("in.tex", 1, opened);
            ASSERT_NE(file, nullptr);
            ByteByByteLines reference(folders.job + "/in.tex");
            std::u32string line;
            std::string bytes;
            for (int number = 1;; number++) {
                bool read = services->readLine(file, line);
                ASSERT_EQ(read, reference.readLine(bytes)) << "line " << number;
                if (!read)
                    break;
                ASSERT_EQ(line, unicode ? decoded(bytes) : u32(bytes)) << "line " << number;
                // The services' record opens with their proxy's: the file at
                // the same offset with the same bytes given back.
                Record saved;
                ASSERT_FALSE(services->serialiseTo(saved.writer));
                std::string expected = reference.record();
                ASSERT_EQ(saved.bytes().substr(0, expected.size()), expected) << "line " << number;
            }
            EXPECT_FALSE(services->readLine(file, line));
        }
    }
}

TEST(PlainFileServices, AResumedRunGoesOnFromTheLineWhereItWasSaved)
{
    Folders folders;
    writeFile(folders.job + "/in.tex", mixedLines());
    std::vector<std::u32string> lines;
    {
        auto services = folders.services();
        std::string opened;
        TexFile file = services->openInput("in.tex", 1, opened);
        for (std::u32string line; services->readLine(file, line);)
            lines.push_back(line);
    }
    ASSERT_GT(lines.size(), 1000u);
    for (size_t saveAfter : {0ul, 1ul, 2ul, 3ul, 97ul, 500ul, 1000ul, lines.size() - 1, lines.size()}) {
        SCOPED_TRACE(saveAfter);
        auto first = folders.services();
        std::string opened;
        TexFile file = first->openInput("in.tex", 1, opened);
        std::u32string line;
        for (size_t k = 0; k < saveAfter; k++)
            ASSERT_TRUE(first->readLine(file, line));
        Record record;
        ASSERT_FALSE(first->serialiseTo(record.writer));
        first.reset();

        auto resumed = folders.services();
        ASSERT_FALSE(resumed->restoreFrom(*record.reader()));
        std::vector<std::u32string> rest;
        while (resumed->readLine(file, line))
            rest.push_back(line);
        EXPECT_EQ(rest, std::vector<std::u32string>(lines.begin() + long(saveAfter), lines.end()));
    }
}

} // namespace
} // namespace zkt
