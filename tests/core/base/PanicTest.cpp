#include "core/base/Panic.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "core/base/Log.h"

using namespace zkc;

namespace {

namespace fs = std::filesystem;

struct TemporaryFolder {
    TemporaryFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "panictest-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TemporaryFolder() { fs::remove_all(path); }
    std::string path;
};

class ScopedEnvironment {
public:
    ScopedEnvironment(const char *name, const std::string &value) : _name(name)
    {
        if (const char *old = ::getenv(name)) {
            _old = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment()
    {
        if (_old) {
            ::setenv(_name.c_str(), _old->c_str(), 1);
        } else {
            ::unsetenv(_name.c_str());
        }
    }

private:
    std::string _name;
    std::optional<std::string> _old;
};

std::string readFile(const std::string &path)
{
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

mode_t permissions(const std::string &path)
{
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

std::vector<std::string> filesIn(const std::string &folder)
{
    std::vector<std::string> names;
    if (fs::is_directory(folder)) {
        for (const auto &entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A destination that hits a fatal stop while the centre's lock is held.
class PanickingDestination : public ILogDestination {
public:
    void write(const LogMessage &) override { panic(makeError(String("Destination::write: disk gone"))); }
    void close() override {}
    void flush() override {}
};

} // namespace

// The tests stay outside the anonymous namespace so that their frames have
// exported names in stack traces.

TEST(PanicTest, StackLinesAreSplitAndDemangled)
{
    struct Case {
        const char *line;
        const char *expected;
    };
    const Case cases[] = {
        {"./zkc_core_tests(_ZN3zkc5panicERKSt10shared_ptrINS_9BaseErrorIJEEEE+0x1d) [0x55d0]",
         "  ./zkc_core_tests : zkc::panic(std::shared_ptr<zkc::BaseError<> > const&)+0x1d\n"},
        {"/lib/libc.so.6(__libc_start_main+0x85) [0x7f00]",
         "  /lib/libc.so.6 : __libc_start_main()+0x85   // Demangling failed\n"},
        {"./prog(+0x1234) [0x55d0]", "  ./prog : ()+0x1234   // Demangling failed\n"},
        {"[0x7f00]", "  [0x7f00]   // Couldn't parse line\n"},
        {"./prog(_Z3foov+0x10", "  ./prog(_Z3foov+0x10   // Couldn't parse line\n"},
        {"a+b(_Z3foov) [0x1]", "  a+b(_Z3foov) [0x1]   // Couldn't parse line\n"},
        // The last "(" before the "+" starts the name.
        {"/odd (dir)/lib(_Z3foov+0x2) [0x1]", "  /odd (dir)/lib : foo()+0x2\n"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(formatStackTraceLine(c.line), c.expected) << c.line;
    }
}

TEST(PanicTest, ReportNamesCarryTheTimeWithoutPadding)
{
    std::tm when{};
    when.tm_year = 2025 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 3;
    when.tm_hour = 9;
    when.tm_min = 5;
    when.tm_sec = 7;
    auto [first, second] = crashReportFileNames("/x", when);
    EXPECT_EQ(first, "/x/marqel-crash-handler-2025-3-3__9:5:7--mk1.txt");
    EXPECT_EQ(second, "/x/marqel-crash-handler-2025-3-3__9:5:7--mk2.txt");
    when.tm_mon = 11, when.tm_mday = 31, when.tm_hour = 23, when.tm_min = 59, when.tm_sec = 59;
    EXPECT_EQ(crashReportFileNames("/x", when).first, "/x/marqel-crash-handler-2025-12-31__23:59:59--mk1.txt");
}

TEST(PanicTest, ReportFolderIsPrivateAndNotTakenOverFromOthers)
{
    TemporaryFolder tmp;
    ScopedEnvironment environment("TMPDIR", tmp.path + "/");
    std::string expected = tmp.path + "/marqel-crash-reports-" + std::to_string(::getuid());
    EXPECT_EQ(crashReportFolder(), expected);
    EXPECT_EQ(permissions(expected), 0700u);
    EXPECT_EQ(crashReportFolder(), expected); // found again

    // A folder others may enter, or a link planted at the name, is not used.
    fs::permissions(expected, fs::perms(0755));
    std::string fallback = crashReportFolder();
    EXPECT_NE(fallback, expected);
    EXPECT_TRUE(fallback.starts_with(expected + "-")) << fallback;
    EXPECT_EQ(permissions(fallback), 0700u);

    fs::remove_all(expected);
    fs::create_directory(tmp.path + "/elsewhere");
    fs::permissions(tmp.path + "/elsewhere", fs::perms(0700));
    fs::create_directory_symlink(tmp.path + "/elsewhere", expected);
    std::string avoided = crashReportFolder();
    EXPECT_NE(avoided, expected);
    EXPECT_TRUE(avoided.starts_with(expected + "-")) << avoided;
}

TEST(PanicTest, StackTraceNamesOurFrames)
{
    std::string trace = stackTraceText(63);
    EXPECT_NE(trace.find("PanicTest_StackTraceNamesOurFrames_Test::TestBody()"), std::string::npos) << trace;
    // (Under AddressSanitizer its interception of backtrace comes first.)
    EXPECT_EQ(trace.find("zkc::stackTraceText"), std::string::npos) << "the formatter's own frame is skipped";
    std::string shortTrace = stackTraceText(2);
    EXPECT_LE(std::count(shortTrace.begin(), shortTrace.end(), '\n'), 2);
    EXPECT_TRUE(shortTrace.starts_with("  ")) << shortTrace;
}

// The "fast" death-test style forks without running the test again, so the
// child writes into the folder the parent inspects.
class PanicDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }
};

TEST_F(PanicDeathTest, PanicReportsEverywhereAndExitsWithOne)
{
    TemporaryFolder tmp;
    ScopedEnvironment environment("TMPDIR", tmp.path);
    std::string logPath = tmp.path + "/log.txt";
    EXPECT_EXIT(
        {
            std::shared_ptr<BaseError<>> openError;
            LogCentre::sharedLogCentre()->addDestination(FileDestination::create(openError, String(logPath), 1 << 20));
            panic(makeError(String("Thing::go: broken")));
        },
        ::testing::ExitedWithCode(1), "zkc::sigSegVHandler\\(\\) Panic called with error: Thing::go: broken:\n");

    std::string folder = tmp.path + "/marqel-crash-reports-" + std::to_string(::getuid());
    std::vector<std::string> names = filesIn(folder);
    ASSERT_EQ(names.size(), 2u);
    // marqel-crash-handler-Y-M-D__h:m:s--mk1.txt
    const std::string prefix = "marqel-crash-handler-", suffix = "--mk1.txt";
    ASSERT_TRUE(names[0].starts_with(prefix) && names[0].ends_with(suffix)) << names[0];
    std::string stamp = names[0].substr(prefix.size(), names[0].size() - prefix.size() - suffix.size());
    EXPECT_EQ(stamp.find_first_not_of("0123456789-_:"), std::string::npos) << stamp;
    EXPECT_EQ(std::count(stamp.begin(), stamp.end(), '-'), 2) << stamp;
    EXPECT_EQ(std::count(stamp.begin(), stamp.end(), ':'), 2) << stamp;
    EXPECT_NE(stamp.find("__"), std::string::npos) << stamp;
    EXPECT_EQ(names[1], names[0].substr(0, names[0].size() - 7) + "mk2.txt");
    for (const auto &name : names) {
        EXPECT_EQ(permissions(folder + "/" + name), 0600u) << name;
    }

    std::string first = readFile(folder + "/" + names[0]);
    EXPECT_TRUE(first.starts_with("zkc::sigSegVHandler() caught signal Panic called with error: Thing::go: broken:\n"))
        << first;
    EXPECT_GT(std::count(first.begin(), first.end(), '\n'), 3);

    std::string report = readFile(folder + "/" + names[1]);
    EXPECT_TRUE(report.starts_with("Panic called with error: Thing::go: broken\n---BEGIN STACKTRACE---\n")) << report;
    EXPECT_TRUE(report.ends_with("---END STACKTRACE---\n\n")) << report;
    EXPECT_NE(report.find(" : zkc::panic(std::shared_ptr<zkc::BaseError<> > const&)+"), std::string::npos) << report;
    EXPECT_NE(report.find("PanicDeathTest_PanicReportsEverywhereAndExitsWithOne_Test::TestBody()"), std::string::npos);

    // The log receives the same report as one message.
    EXPECT_EQ(readFile(logPath), report + "\n");
}

TEST_F(PanicDeathTest, PanicInsideALogDestinationStillEnds)
{
    TemporaryFolder tmp;
    ScopedEnvironment environment("TMPDIR", tmp.path);
    EXPECT_EXIT(
        {
            LogCentre::sharedLogCentre()->addDestination(std::make_shared<PanickingDestination>());
            error("about to fail");
        },
        ::testing::ExitedWithCode(1), "Panic called with error: Destination::write: disk gone");
    std::string folder = tmp.path + "/marqel-crash-reports-" + std::to_string(::getuid());
    ASSERT_EQ(filesIn(folder).size(), 2u);
}
