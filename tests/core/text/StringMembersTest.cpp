#include "core/base/Data.h"
#include "core/base/Reader.h"
#include "core/text/Encoding.h"
#include "core/text/Lines.h"
#include "core/text/PathString.h"
#include "core/text/String.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

using namespace zkc;

namespace {

std::vector<uint8_t> bytesOf(const std::shared_ptr<Data> &data)
{
    if (!data)
        return {};
    return std::vector<uint8_t>(data->bytes(), data->bytes() + data->length());
}

void expectSameData(const std::shared_ptr<Data> &a, const std::shared_ptr<Data> &b)
{
    ASSERT_EQ(a == nullptr, b == nullptr);
    EXPECT_EQ(bytesOf(a), bytesOf(b));
}

void expectSameDecoding(const std::tuple<String, bool> &a, const std::tuple<String, bool> &b)
{
    EXPECT_EQ(std::get<1>(a), std::get<1>(b));
    EXPECT_EQ(std::get<0>(a), std::get<0>(b));
}

} // namespace

TEST(StringMembers, PathMembersMatchFreeFunctions)
{
    const char *paths[] = {"",
                           "/",
                           "/a//b/",
                           "a/b/",
                           "main.tex",
                           ".latexmkrc",
                           "dir/.latexmkrc",
                           "a.b/c",
                           "/p/sub",
                           "~/x/../y/./z",
                           "~",
                           "r\xC3\xA9sum\xC3\xA9/f.tex"};
    for (const char *p : paths) {
        SCOPED_TRACE(p);
        String path(p);
        EXPECT_EQ(path.pathComponents(), pathComponents(path));
        EXPECT_EQ(path.lastPathComponent(), lastPathComponent(path));
        EXPECT_EQ(path.pathExtension(), pathExtension(path));
        EXPECT_EQ(path.stringByAppendingPathComponent("c/d"), stringByAppendingPathComponent(path, "c/d"));
        EXPECT_EQ(path.stringByAppendingPathExtension("pdf"), stringByAppendingPathExtension(path, "pdf"));
        EXPECT_EQ(path.stringByDeletingLastPathComponent(), stringByDeletingLastPathComponent(path));
        EXPECT_EQ(path.stringByDeletingPathExtension(), stringByDeletingPathExtension(path));
        EXPECT_EQ(path.isAbsolutePath(), isAbsolutePath(path));
        EXPECT_EQ(path.stringByExpandingTildeInPath(), stringByExpandingTildeInPath(path));
        EXPECT_EQ(path.stringByStandardizingPath(), stringByStandardizingPath(path));
        EXPECT_EQ(path.relativePathTo("/p/img/a.png"), relativePathTo(path, "/p/img/a.png"));
    }
    // One known answer, so that agreement is not between two empty results.
    EXPECT_EQ(String("/p/sub").relativePathTo("/p/img/a.png"), String("../img/a.png"));
}

TEST(StringMembers, EncodingMembersMatchFreeFunctions)
{
    struct Case {
        std::string bytes;
        int encoding;
    };
    const Case cases[] = {
        {"", kEncodingUTF8},
        {"caf\xC3\xA9", kEncodingUTF8},
        {"\xC3(", kEncodingUTF8}, // invalid UTF-8
        {"caf\xE9", kEncodingISOLatin1},
        {"\x80", kEncodingASCII}, // not ASCII
        {std::string("a\0b\0", 4), kEncodingUTF16LE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.encoding);
        const auto *bytes = reinterpret_cast<const uint8_t *>(c.bytes.data());
        expectSameDecoding(String::decodeBytes(bytes, c.bytes.size(), c.encoding),
                           decodeBytes(bytes, c.bytes.size(), c.encoding));
        Data data(c.bytes.data(), c.bytes.size());
        expectSameDecoding(String::decodeData(data, c.encoding), decodeData(data, c.encoding));
    }

    const char *texts[] = {"", "plain", "caf\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9D\x84\x9E"};
    const int encodings[] = {kEncodingUTF8,  kEncodingUTF16BE,   kEncodingUTF32LE,
                             kEncodingASCII, kEncodingISOLatin1, kEncodingWindows1252};
    for (const char *t : texts) {
        for (int encoding : encodings) {
            SCOPED_TRACE(std::string(t) + " in " + std::to_string(encoding));
            String text(t);
            expectSameData(text.dataInEncoding(encoding), dataInEncoding(text, encoding));
            expectSameData(String::dataInEncoding(text, encoding), dataInEncoding(text, encoding));
        }
    }

    char folder[] = "/tmp/zkc-members-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string file = std::string(folder) + "/latin1.txt";
    FILE *out = fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    fputs("caf\xE9", out);
    fclose(out);
    for (const std::string &path : {file, std::string(folder) + "/missing.txt"}) {
        for (int encoding : {kEncodingISOLatin1, kEncodingUTF8}) {
            expectSameDecoding(String::stringFromFileAtPath(path.c_str(), encoding),
                               stringFromFileAtPath(path.c_str(), encoding));
        }
    }
    EXPECT_EQ(std::get<0>(String::stringFromFileAtPath(file.c_str(), kEncodingISOLatin1)), String("caf\xC3\xA9"));
    unlink(file.c_str());
    rmdir(folder);
}

TEST(StringMembers, LineAndByteMembersMatchFreeFunctions)
{
    const char *texts[] = {"", "a", "a\nb", "a\r\nb\r", "x\ry\n", "\n\n", "one  two\t", "\xF0\x9D\x84\x9E word  "};
    for (const char *t : texts) {
        SCOPED_TRACE(t);
        String text(t);
        for (size_t i = 0; i <= text.length() + 1; ++i) {
            EXPECT_EQ(text.lineNumberForIndex(i), lineNumberForIndex(text, i));
            EXPECT_EQ(text.rangeOfLine(i), rangeOfLine(text, i));
            EXPECT_EQ(text.wordStartBeforeIndex(std::min(i, static_cast<size_t>(text.length()))),
                      wordStartBeforeIndex(text, std::min(i, static_cast<size_t>(text.length()))));
        }
        EXPECT_EQ(text.lineNumberForIndex(static_cast<size_t>(-1)), lineNumberForIndex(text, static_cast<size_t>(-1)));
        expectSameData(text.utf8Data(), utf8Data(text));

        auto memberReader = text.utf8Reader();
        auto freeReader = utf8Reader(text);
        ASSERT_EQ(memberReader == nullptr, freeReader == nullptr);
        while (memberReader && !memberReader->atEnd()) {
            ASSERT_FALSE(freeReader->atEnd());
            EXPECT_EQ(memberReader->readByte(), freeReader->readByte());
        }
        if (freeReader) {
            EXPECT_TRUE(freeReader->atEnd());
        }

        for (CFStringEncoding encoding :
             {cfStringEncodingForEncoding(kEncodingUTF8), cfStringEncodingForEncoding(kEncodingISOLatin1),
              cfStringEncodingForEncoding(kEncodingUTF16LE)}) {
            expectSameData(text.dataInCFStringEncoding(encoding), dataInCFStringEncoding(text, encoding));
            auto data = utf8Data(text);
            if (data) {
                expectSameDecoding(String::stringFromDataInCFStringEncoding(data, encoding),
                                   stringFromDataInCFStringEncoding(data, encoding));
            }
        }
    }
    EXPECT_EQ(String("a\nb").rangeOfLine(1), Range(2, 1));

    char folder[] = "/tmp/zkc-members-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    String text("caf\xC3\xA9\n");
    std::string first = std::string(folder) + "/m.txt";
    std::string second = std::string(folder) + "/f.txt";
    EXPECT_TRUE(text.writeToPath(first.c_str()));
    EXPECT_TRUE(writeToPath(text, second.c_str()));
    expectSameDecoding(String::stringFromFileAtPath(first.c_str(), kEncodingUTF8),
                       stringFromFileAtPath(second.c_str(), kEncodingUTF8));
    std::string missing = std::string(folder) + "/no/such/file.txt";
    EXPECT_EQ(text.writeToPath(missing.c_str()), writeToPath(text, missing.c_str()));
    unlink(first.c_str());
    unlink(second.c_str());
    rmdir(folder);
}
