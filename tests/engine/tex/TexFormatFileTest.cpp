// Format files: what \dump writes loads again, and damaged files are refused
// without reading or allocating outside the file.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "engine/files/MappedFile.h"
#include "engine/tex/FormatDigest.h"
#include "tests/engine/tex/TexTestSupport.h"

namespace zkt::test {
namespace {

std::string dumpedFormat()
{
    CoreFixture f;
    f.files->inputs["main.tex"] = "\\dump\n";
    f.core->runJob(f.job);
    auto it = f.files->outputs.find("main.dgst");
    return it == f.files->outputs.end() ? std::string() : it->second;
}

// The format without its digest, and bytes given a digest that matches them:
// damage made under a matching digest reaches the loader's own checks.
std::string withoutDigest(const std::string &format)
{
    return format.substr(0, format.size() - kFormatDigestSize);
}
std::string sealed(std::string bytes)
{
    appendFormatDigest(bytes);
    return bytes;
}

bool loads(const std::string &bytes, std::string *errors = nullptr)
{
    CoreFixture f;
    bool result = false;
    f.run([&](ZKTexCore &c) { result = c.loadFormatFromBytes(bytes); });
    if (errors)
        *errors = f.files->errors;
    return result;
}

TEST(TexFormatFile, DumpWritesTheCodesAtBothEndsAndLoadsAgain)
{
    std::string format = dumpedFormat();
    ASSERT_GE(format.size(), 8u);
    int32_t first, last;
    std::memcpy(&first, format.data(), 4);
    std::memcpy(&last, format.data() + format.size() - kFormatDigestSize - 4, 4);
    EXPECT_EQ(first, 375429138);
    EXPECT_EQ(last, 69069);
    uint64_t digest;
    std::memcpy(&digest, format.data() + format.size() - kFormatDigestSize, kFormatDigestSize);
    EXPECT_EQ(digest, formatDigest(withoutDigest(format)));
    EXPECT_TRUE(loads(format));
}

// A format is written a part at a time, its digest taken part by part: the
// digest of the parts is that of the whole, wherever they are cut (inside a
// stripe, on its edge, short files with no whole stripe, empty parts).
TEST(TexFormatFile, DigestOfPartsIsThatOfTheWhole)
{
    std::mt19937 random(7);
    for (size_t size : {size_t(0), size_t(1), size_t(31), size_t(32), size_t(33), size_t(63), size_t(64), size_t(100),
                        size_t(4099), size_t(3) << 20}) {
        std::string bytes(size, '\0');
        for (auto &c : bytes)
            c = char(random());
        uint64_t whole = formatDigest(bytes);
        for (size_t cut : {size_t(1), size_t(5), size_t(32), size_t(77), size_t(1) << 20}) {
            FormatDigester digester;
            for (size_t at = 0; at < size; at += cut) {
                digester.add(std::string_view(bytes).substr(at, cut));
                digester.add({});
            }
            EXPECT_EQ(whole, digester.finish()) << size << " bytes in parts of " << cut;
        }
        FormatDigester once;
        once.add(bytes);
        EXPECT_EQ(whole, once.finish()) << size;
    }
}

// The loader may let go of what it has read as it goes: the digest tells
// how far it read every few megabytes, in stripes, giving the same digest;
// the loader tells it as it takes the tables, and loads the same format.
TEST(TexFormatFile, ReadersAreToldHowFarTheBytesWereRead)
{
    std::string bytes(size_t(9) << 20, '\0');
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = char((i * 40503u) >> 7);
    std::vector<size_t> told;
    uint64_t digest = formatDigest(bytes, [&](size_t read) { told.push_back(read); });
    EXPECT_EQ(digest, formatDigest(bytes));
    ASSERT_GE(told.size(), 4u);
    for (size_t k = 0; k < told.size(); k++) {
        EXPECT_EQ(told[k] % 32, 0u);
        EXPECT_LE(told[k], bytes.size());
        if (k) {
            EXPECT_GT(told[k], told[k - 1]);
        }
    }

    std::string format = dumpedFormat();
    ASSERT_FALSE(format.empty());
    // The fixture's format is small (zktex's LaTeX format, some 20 MB, is
    // told of every megabyte): with a reader given, it loads all the same,
    // and whatever the reader is told goes forward within the file.
    CoreFixture f;
    bool loaded = false;
    size_t last = 0;
    bool increasing = true;
    f.run([&](ZKTexCore &c) {
        loaded = c.loadFormatFromBytes(format, [&](size_t read) {
            increasing = increasing && read > last && read <= format.size();
            last = read;
        });
    });
    EXPECT_TRUE(loaded) << f.files->errors;
    EXPECT_TRUE(increasing);
}

TEST(TexFormatFile, DamagedFormatsAreRefused)
{
    std::string format = dumpedFormat();
    ASSERT_FALSE(format.empty());
    struct Case {
        const char *name;
        std::string bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"extra byte", format + "x"});
    cases.push_back({"extra byte under a matching digest", sealed(withoutDigest(format) + "x")});
    cases.push_back({"no digest", withoutDigest(format)});
    cases.push_back({"foreign", "This is not a format file at all, just text."});
    for (size_t cut :
         {size_t(3), size_t(4), size_t(40), format.size() / 3, format.size() / 2, format.size() - 1, format.size() - 4})
        cases.push_back({"truncated", format.substr(0, cut)});
    std::string wrongCode = format;
    wrongCode[0] ^= 1;
    cases.push_back({"wrong code", wrongCode});
    std::string wrongEnd = withoutDigest(format);
    wrongEnd[wrongEnd.size() - 1] ^= 1;
    cases.push_back({"wrong end code", sealed(wrongEnd)});
    std::string wrongDigest = format;
    wrongDigest[wrongDigest.size() - 1] ^= 1;
    cases.push_back({"wrong digest", wrongDigest});
    for (const auto &c : cases)
        EXPECT_FALSE(loads(c.bytes)) << c.name << " " << c.bytes.size();
}

// A flipped byte in the constants, the counts or the string starts makes the
// file refused; one in a character of the string pool is only a different
// character and the file loads. Anywhere else the loader answers either way
// but reads and allocates only inside the file.
TEST(TexFormatFile, FlippedBytesAreRefusedWhereTheyMatter)
{
    std::string format = withoutDigest(dumpedFormat());
    ASSERT_GE(format.size(), 64u);
    auto intAt = [&](size_t offset) {
        int32_t v;
        std::memcpy(&v, format.data() + offset, 4);
        return v;
    };
    auto flipped = [&](size_t p) {
        std::string damaged = format;
        damaged[p] = char(damaged[p] ^ 0x7f);
        return sealed(damaged);
    };
    // The code, the e-TeX mode, five constants, the pool's and the string
    // table's sizes, then the start of every string.
    const size_t poolCount = size_t(intAt(28)), stringCount = size_t(intAt(32));
    const size_t starts = 36, characters = starts + (stringCount + 1) * 4;
    ASSERT_LT(characters + poolCount * 4, format.size());

    std::vector<size_t> refused;
    for (size_t k = 0; k < 28; k += 4)
        refused.insert(refused.end(), {k, k + 3});
    refused.insert(refused.end(), {28 + 3, 32 + 3}); // sizes beyond any pool
    for (size_t s : {size_t(1), stringCount / 2, stringCount})
        refused.push_back(starts + s * 4 + 3); // a start beyond the pool
    refused.push_back(format.size() - 1);      // the closing code
    for (size_t p : refused)
        EXPECT_FALSE(loads(flipped(p))) << "byte " << p;

    for (size_t c : {size_t(0), poolCount / 3, poolCount - 1})
        EXPECT_TRUE(loads(flipped(characters + c * 4))) << "character " << c;

    for (size_t p = characters + poolCount * 4; p < format.size(); p += format.size() / 40 + 1)
        loads(flipped(p));
}

// Seeded bit flips, 1 to 64 of them anywhere in the file: every damaged
// format is refused by its digest, with the message, before any of its words
// is used. The same flips under a digest made to match reach the loader's own
// checks, which load or refuse but read and allocate only inside the file.
TEST(TexFormatFile, SeededBitFlipsAreRefused)
{
    const std::string format = dumpedFormat();
    ASSERT_GT(format.size(), kFormatDigestSize);
    std::mt19937_64 random(20261215);
    auto damaged = [&](const std::string &from) {
        std::string bytes = from;
        int flips = 1 + int(random() % 64);
        for (int k = 0; k < flips; k++) {
            uint64_t bit = random() % (uint64_t(bytes.size()) * 8);
            bytes[size_t(bit / 8)] = char(bytes[size_t(bit / 8)] ^ (1 << (bit % 8)));
        }
        return bytes;
    };
    CoreFixture f;
    f.run([&](ZKTexCore &c) {
        for (int n = 0; n < 300; n++) {
            std::string bytes = damaged(format);
            if (bytes == format)
                continue;
            f.files->errors.clear();
            EXPECT_FALSE(c.loadFormatFromBytes(bytes)) << "case " << n;
            EXPECT_NE(f.files->errors.find("The format file is damaged"), std::string::npos) << "case " << n;
        }
        const std::string body = withoutDigest(format);
        for (int n = 0; n < 100; n++)
            c.loadFormatFromBytes(sealed(damaged(body)));
    });
    // A whole format still loads after the damaged ones.
    EXPECT_TRUE(loads(format));
}

// A run loads the format from its mapped file: the first run reads it
// through for its digest; later runs take it as found while the file stands
// on disk as it did. A write in place (even with the modification time put
// back) has the next run read it through again and refuse it when damaged,
// and the file made whole again loads, read through once more.
TEST(TexFormatFile, AMappedFormatIsReadThroughForItsDigestAgainOnlyOnceItsFileChanged)
{
    std::string format;
    {
        CoreFixture f;
        f.files->inputs["main.tex"] = "\\catcode`\\{=1 \\catcode`\\}=2 \\def\\marker{Made in the format}\\dump\n";
        f.core->runJob(f.job);
        format = f.files->outputs["main.dgst"];
    }
    ASSERT_GT(format.size(), kFormatDigestSize);
    char name[] = "/tmp/zk-format-XXXXXX";
    int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, format.data(), format.size()), ssize_t(format.size()));
    auto mapping = MappedFile::open(name);
    ASSERT_TRUE(mapping);
    struct stat written {};
    ASSERT_EQ(::fstat(fd, &written), 0);
    // One byte of the middle of the file changed in place, its modification
    // time put back.
    auto rewriteMiddleByte = [&](char byte) {
        ASSERT_EQ(::pwrite(fd, &byte, 1, off_t(format.size() / 2)), 1);
        struct timespec times[2] = {written.st_atim, written.st_mtim};
        ASSERT_EQ(::futimens(fd, times), 0);
    };
    struct Step {
        const char *what;
        std::function<void()> change;
        bool loads;
        uint64_t timesReadThrough;
    };
    const char whole = format[format.size() / 2];
    const std::vector<Step> steps = {
        {"the first run", [] {}, true, 1},
        {"a second run", [] {}, true, 1},
        {"a third run", [] {}, true, 1},
        {"a byte damaged in place", [&] { rewriteMiddleByte(char(whole ^ 0x20)); }, false, 1},
        {"the byte made whole again", [&] { rewriteMiddleByte(whole); }, true, 2},
        {"a run after it", [] {}, true, 2},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        CoreFixture f;
        f.job.formatMapping = mapping;
        f.files->inputs["main.tex"] = "\\immediate\\write-1{[\\marker]}\\end\n";
        TexRunOutcome outcome = f.core->runJob(f.job);
        EXPECT_EQ(outcome == TexRunOutcome::succeeded, step.loads) << f.files->errors;
        EXPECT_EQ(f.log().find("[Made in the format]") != std::string::npos, step.loads) << f.log();
        EXPECT_EQ(f.files->errors.find("The format file is damaged") != std::string::npos, !step.loads)
            << f.files->errors;
        EXPECT_EQ(mapping->timesFoundWhole(), step.timesReadThrough);
    }
    ::close(fd);
    std::remove(name);
}

} // namespace
} // namespace zkt::test
