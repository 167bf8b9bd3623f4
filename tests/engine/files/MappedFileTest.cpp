// A mapped file lets go of the pages read so far while it stays mapped, and
// reads the same bytes again from the file afterwards.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "engine/files/MappedFile.h"

namespace zkt::test {
namespace {

// The resident size, in KiB, of this process's mapping that starts at
// `start` (from /proc/self/smaps); -1 when it is not found.
long residentKiB(const void *start)
{
    std::ifstream smaps("/proc/self/smaps");
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "%lx-", reinterpret_cast<unsigned long>(start));
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        if (line.find('-') != std::string::npos && line.find(' ') != std::string::npos &&
            std::isxdigit(static_cast<unsigned char>(line[0])) && line.find(':') > line.find(' ')) {
            inside = line.rfind(wanted, 0) == 0;
            continue;
        }
        if (inside && line.rfind("Rss:", 0) == 0) {
            std::istringstream fields(line.substr(4));
            long kib = -1;
            fields >> kib;
            return kib;
        }
    }
    return -1;
}

TEST(MappedFile, PagesBeforeAnOffsetLeaveMemoryAndReadTheSameAgain)
{
    char name[] = "/tmp/zk-mapped-XXXXXX";
    int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    // Six megabytes that differ from page to page.
    std::string contents(size_t(6) << 20, '\0');
    for (size_t i = 0; i < contents.size(); i++)
        contents[i] = char((i * 2654435761u) >> 13);
    ASSERT_EQ(::write(fd, contents.data(), contents.size()), ssize_t(contents.size()));
    ::close(fd);

    auto mapped = MappedFile::open(name);
    ASSERT_TRUE(mapped);
    ASSERT_EQ(mapped->length(), contents.size());
    ASSERT_EQ(std::string(reinterpret_cast<const char *>(mapped->bytes()), mapped->length()), contents);
    long whole = residentKiB(mapped->bytes());
    ASSERT_GE(whole, 6 * 1024 - 4);

    // Up to four megabytes and a little: the pages wholly before go, the
    // page that holds the offset stays.
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    mapped->releasePagesBefore((size_t(4) << 20) + 100);
    long after = residentKiB(mapped->bytes());
    EXPECT_LE(after, 2 * 1024 + long(page / 1024));
    EXPECT_GE(after, 2 * 1024);
    // A length past the end lets go of every page; nothing is lost.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(mapped->bytes()), mapped->length()), contents);
    mapped->releasePagesBefore(contents.size() * 2);
    EXPECT_LE(residentKiB(mapped->bytes()), long(page / 1024));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(mapped->bytes()), mapped->length()), contents);
    std::remove(name);
}

} // namespace
} // namespace zkt::test
