#include "core/base/Log.h"
#include "core/base/Environment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <thread>

namespace {

using namespace zkc;
namespace fs = std::filesystem;

// Records every message and every flush it is given.
class RecordingDestination : public ILogDestination {
public:
    void write(const LogMessage &message) override
    {
        levels.push_back(message.level);
        texts.push_back(message.text.stdString());
    }
    void close() override { ++closes; }
    void flush() override { ++flushes; }

    std::vector<int> levels;
    std::vector<std::string> texts;
    int flushes = 0;
    int closes = 0;
};

class Named : public ILoggable {
public:
    explicit Named(std::string name) : _name(std::move(name)) {}
    String description() const override { return String(_name); }

private:
    std::string _name;
};

class Base {
public:
    virtual ~Base() = default;
    int padding = 7;
};

// ILoggable as a later base, so the pointer must be adjusted to reach it.
class LaterBase : public Base, public ILoggable {
public:
    String description() const override { return String("later base"); }
};

struct TemporaryFolder {
    TemporaryFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "logtest-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TemporaryFolder() { fs::remove_all(path); }
    std::string file(const std::string &name) const { return (fs::path(path) / name).string(); }
    std::string path;
};

std::string readFile(const std::string &path)
{
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream << bytes;
}

mode_t permissions(const std::string &path)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// Sets or clears an environment variable for the life of the object.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char *name, const char *value) : _name(name)
    {
        if (const char *old = ::getenv(name)) {
            _old = old;
        }
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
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

// True when `text` begins with the shape `pattern`, in which '9' stands for
// any digit and every other character for itself.
bool startsWithShape(const std::string &text, const std::string &pattern)
{
    if (text.size() < pattern.size()) {
        return false;
    }
    for (size_t i = 0; i < pattern.size(); ++i) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        if (pattern[i] == '9' ? !digit : text[i] != pattern[i]) {
            return false;
        }
    }
    return true;
}

// Every test starts and ends with a centre that has no destinations.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LogCentre::sharedLogCentre()->removeAllDestinations();
        recorder = std::make_shared<RecordingDestination>();
    }
    void TearDown() override { LogCentre::sharedLogCentre()->removeAllDestinations(); }

    std::shared_ptr<RecordingDestination> recorder;
};

template <typename... Args>
std::string rendered(const Args &...args)
{
    LogMessage message;
    logBuilderIterate(message, args...);
    return message.text.stdString();
}

TEST_F(LogTest, ArgumentsRenderByKindWithNothingBetweenThem)
{
    const char *nullText = nullptr;
    auto error = makeError(String("Thing::do: it failed"));
    auto later = std::make_shared<LaterBase>();
    Named named("named object");

    EXPECT_EQ(rendered("count: ", 42), "count: 42");
    EXPECT_EQ(rendered(nullText), "(null)");
    EXPECT_EQ(rendered(1.5), "1.500000");
    EXPECT_EQ(rendered(-0.1234567), "-0.123457");
    EXPECT_EQ(rendered(1e20), "100000000000000000000.000000");
    EXPECT_EQ(rendered(true, "/", false), "true/false");
    EXPECT_EQ(rendered("a", 'x', String("b")), "axb");
    EXPECT_EQ(rendered(-7LL, " ", 18446744073709551615ULL, " ", 4294967295UL, " ", 3000000000U),
              "-7 18446744073709551615 4294967295 3000000000");
    EXPECT_EQ(rendered("std: ", std::string("text")), "std: text");
    EXPECT_EQ(rendered(String("caf\xC3\xA9"), " ", String("\xE2\x82\xAC")), "caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(rendered("failed: ", error), "failed: Thing::do: it failed");
    EXPECT_EQ(rendered("object: ", later), "object: later base");
    EXPECT_EQ(rendered(named), "named object");
    EXPECT_EQ(rendered(std::string()), "");
    EXPECT_EQ(rendered("no error: ", std::shared_ptr<BaseError<>>()), "no error: (null)");
}

TEST_F(LogTest, ErrorAndWarningAreFlushedDebugAndInfoAreNot)
{
    LogCentre::sharedLogCentre()->addDestination(recorder);
    error("Thing::method: value ", 42);
    EXPECT_EQ(recorder->flushes, 1);
    debug("Thing::method: ", String("quiet"));
    EXPECT_EQ(recorder->flushes, 1);
    LogCentre::sharedLogCentre()->log(LogMessage{LogLevelWarning, String("w")});
    EXPECT_EQ(recorder->flushes, 2);
    LogCentre::sharedLogCentre()->log(LogMessage{LogLevelInfo, String("i")});
    EXPECT_EQ(recorder->flushes, 2);
    EXPECT_EQ(recorder->levels, (std::vector<int>{0, 3, 1, 2}));
    EXPECT_EQ(recorder->texts, (std::vector<std::string>{"Thing::method: value 42", "Thing::method: quiet", "w", "i"}));
}

TEST_F(LogTest, DestinationsAddedTwiceReceiveTwiceAndAreRemovedTogether)
{
    auto other = std::make_shared<RecordingDestination>();
    ILogCentre *centre = LogCentre::sharedLogCentre();
    debug("lost before any destination");
    centre->addDestination(recorder);
    centre->addDestination(other);
    centre->addDestination(recorder);
    debug("one");
    EXPECT_EQ(recorder->texts, (std::vector<std::string>{"one", "one"}));
    EXPECT_EQ(other->texts, (std::vector<std::string>{"one"}));

    centre->removeDestination(recorder);
    centre->removeDestination(std::make_shared<RecordingDestination>()); // not in the list: ignored
    debug("two");
    EXPECT_EQ(recorder->texts.size(), 2u);
    EXPECT_EQ(other->texts, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(recorder->closes, 0); // removal does not close

    centre->removeAllDestinations();
    debug("three");
    EXPECT_EQ(other->texts.size(), 2u);
}

TEST_F(LogTest, FileDestinationStopsAtItsCapWithATruncationLine)
{
    TemporaryFolder folder;
    std::string path = folder.file("log.txt");
    std::shared_ptr<BaseError<>> openError = makeError(String("left over"));
    auto file = FileDestination::create(openError, String(path), 10);
    ASSERT_TRUE(file);
    EXPECT_FALSE(openError);
    LogCentre::sharedLogCentre()->addDestination(file);

    debug("12345678");
    EXPECT_EQ(file->bytesWritten(), 9u);
    debug("ab");
    EXPECT_EQ(file->bytesWritten(), 12u);
    debug("dropped");
    error("dropped too");
    file->flush();
    EXPECT_EQ(readFile(path), "12345678\nab\n\nLog Truncated...\n");
    EXPECT_EQ(permissions(path), 0600u);
}

TEST_F(LogTest, FileDestinationAppendsToWhatIsThereAndReportsUnopenablePaths)
{
    TemporaryFolder folder;
    std::string path = folder.file("log.txt");
    writeFile(path, "kept tail\n");
    std::shared_ptr<BaseError<>> openError;
    auto file = FileDestination::create(openError, String(path), 1000);
    ASSERT_TRUE(file);
    file->write(LogMessage{LogLevelDebug, String("new line")});
    file->close();
    EXPECT_EQ(readFile(path), "kept tail\nnew line\n");

    std::string missing = folder.file("no/such/folder/log.txt");
    EXPECT_FALSE(FileDestination::create(openError, String(missing), 1000));
    ASSERT_TRUE(openError);
    EXPECT_EQ(openError->message.stdString(), "Unable to open path " + missing);
}

TEST_F(LogTest, KeepOnlyBytesKeepsTheTail)
{
    TemporaryFolder folder;
    std::string path = folder.file("log.txt");
    std::string big(3 * 1048576, '\0');
    for (size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>((i * 7919) % 251);
    }
    writeFile(path, big);
    EXPECT_TRUE(keepOnlyBytes(String(path), 1048576));
    EXPECT_EQ(readFile(path), big.substr(big.size() - 1048576));
    EXPECT_FALSE(fs::exists(path + ".bak"));
    EXPECT_EQ(permissions(path), 0600u);

    std::string shorter = big.substr(0, 1048575);
    writeFile(path, shorter);
    EXPECT_TRUE(keepOnlyBytes(String(path), 1048576));
    EXPECT_EQ(readFile(path), shorter);

    writeFile(path, "exactly ten");
    EXPECT_TRUE(keepOnlyBytes(String(path), 11));
    EXPECT_EQ(readFile(path), "exactly ten");
    EXPECT_TRUE(keepOnlyBytes(String(path), 3));
    EXPECT_EQ(readFile(path), "ten");

    EXPECT_TRUE(keepOnlyBytes(String(folder.file("missing.txt")), 10));
    EXPECT_FALSE(fs::exists(folder.file("missing.txt")));
}

TEST_F(LogTest, KeepOnlyBytesFailsWhenTheCopyCannotBeMade)
{
    TemporaryFolder folder;
    std::string path = folder.file("log.txt");
    writeFile(path, "0123456789");
    fs::create_directory(path + ".bak"); // a folder where the copy should go
    LogCentre::sharedLogCentre()->addDestination(recorder);
    EXPECT_FALSE(keepOnlyBytes(String(path), 4));
    EXPECT_EQ(readFile(path), "0123456789");
    ASSERT_EQ(recorder->texts.size(), 1u);
    EXPECT_EQ(recorder->texts[0], "keepOnlyBytes: unable to open destination: " + path);
    EXPECT_EQ(recorder->levels[0], LogLevelError);
}

TEST_F(LogTest, StandardOutputCarriesTheLevelWord)
{
    auto destination = PrintfDestination::sharedDestination();
    EXPECT_EQ(destination, PrintfDestination::sharedDestination());
    struct Case {
        int level;
        const char *expected;
    };
    const Case cases[] = {
        {0, "Error: e\n"}, {1, "Warning: e\n"}, {2, "Info: e\n"}, {3, "Debug: e\n"}, {7, ": e\n"}, {-1, ": e\n"},
    };
    for (const Case &c : cases) {
        std::fflush(stdout);
        ::testing::internal::CaptureStdout();
        destination->write(LogMessage{c.level, String("e")});
        std::fflush(stdout);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.expected) << "level " << c.level;
    }
}

TEST_F(LogTest, SetupTrimsTheFileAndMakesItTheOnlyDestination)
{
    TemporaryFolder folder;
    std::string path = folder.file("log.txt");
    std::string old(1048576 + 100, 'o');
    old.replace(0, 100, std::string(100, 'x')); // the part that must go
    writeFile(path, old);
    LogCentre::sharedLogCentre()->addDestination(recorder);
    LogCentre::sharedLogCentre()->addDestination(PrintfDestination::sharedDestination());

    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(setupLogging(String(path)));
    error("after set-up");
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(recorder->texts.empty());

    std::string text = readFile(path);
    ASSERT_GT(text.size(), 1048576u);
    EXPECT_EQ(text.substr(0, 1048576), std::string(1048576, 'o'));
    std::string added = text.substr(1048576);
    // "<date> <time>: Build <n>, running on '<machine>', os version '<system>'", then the message.
    ASSERT_TRUE(startsWithShape(added, "9999-99-99 99:99:99: Build ")) << added;
    size_t build = std::string("9999-99-99 99:99:99: Build ").size();
    size_t digitsEnd = added.find_first_not_of("0123456789", build);
    EXPECT_GT(digitsEnd, build) << added;
    std::string rest = added.substr(digitsEnd);
    EXPECT_TRUE(rest.starts_with(", running on '")) << added;
    EXPECT_NE(rest.find("', os version '"), std::string::npos) << added;
    EXPECT_TRUE(rest.ends_with("'\nafter set-up\n")) << added;
    EXPECT_EQ(std::count(rest.begin(), rest.end(), '\n'), 2) << added;
}

TEST_F(LogTest, SetupWithAnUnopenablePathLeavesNoDestination)
{
    LogCentre::sharedLogCentre()->addDestination(recorder);
    EXPECT_TRUE(setupLogging(String("/nonexistent-folder-for-log-test/log.txt")));
    error("nowhere");
    EXPECT_TRUE(recorder->texts.empty());
}

TEST_F(LogTest, LogFolderIsNamedAfterTheKindOfRun)
{
    struct Case {
        int kind;
        const char *suffix;
        const char *name;
    };
    const Case cases[] = {
        {0, "", "Marqel"},      {0, "Alpha", "Marqel"},
        {1, "", "MarqelDebug"}, {1, "Beta", "MarqelDebug-Beta"},
        {2, "", "MarqelTest"},  {2, "Alpha", "MarqelTest-Alpha"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(logApplicationName(c.kind, String(c.suffix)).stdString(), c.name) << c.kind << " " << c.suffix;
    }
}

TEST_F(LogTest, LogFileLiesInTheStateFolder)
{
    TemporaryFolder folder;
    ScopedEnvironment state("XDG_STATE_HOME", folder.path.c_str());
    ScopedEnvironment suffix("APP_DEBUG_NAMESPACE", "Alpha");
    std::string name = logApplicationName(testEnvironment(), String("Alpha")).stdString();

    std::string path = defaultLogFilePath().stdString();
    EXPECT_EQ(path, folder.path + "/" + name + "/logs/log.txt");
    EXPECT_TRUE(fs::is_directory(folder.path + "/" + name + "/logs"));
    EXPECT_EQ(permissions(folder.path + "/" + name + "/logs"), 0700u);
    EXPECT_EQ(permissions(folder.path + "/" + name), 0700u);

    // Without XDG_STATE_HOME (or with a relative one): ~/.local/state.
    ScopedEnvironment home("HOME", folder.path.c_str());
    ::setenv("XDG_STATE_HOME", "relative/state", 1);
    EXPECT_EQ(defaultLogFilePath().stdString(), folder.path + "/.local/state/" + name + "/logs/log.txt");
    ::unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(defaultLogFilePath().stdString(), folder.path + "/.local/state/" + name + "/logs/log.txt");
}

TEST_F(LogTest, InterfaceMessagesCarryDateAndThreadMarker)
{
    LogCentre::sharedLogCentre()->addDestination(recorder);
    logObjcDebug(String("[%@ %@] opened %i files"), String("Window"), String("open:"), 3);
    logObjcError(String("failed: %@"), String("reason"));
    std::thread([] { logObjcDebug(String("from another thread")); }).join();
    ASSERT_EQ(recorder->texts.size(), 3u);
    EXPECT_EQ(recorder->levels, (std::vector<int>{3, 0, 3}));
    // "<date> <time> +0000 [0x<hex>] <message>"
    std::string markers[3], messages[3];
    for (int i = 0; i < 3; ++i) {
        const std::string &text = recorder->texts[i];
        ASSERT_TRUE(startsWithShape(text, "9999-99-99 99:99:99 +0000 [0x")) << text;
        size_t open = text.find('[');
        size_t close = text.find("] ", open);
        ASSERT_NE(close, std::string::npos) << text;
        markers[i] = text.substr(open + 1, close - open - 1);
        EXPECT_EQ(markers[i].find_first_not_of("0123456789abcdefx"), std::string::npos) << text;
        messages[i] = text.substr(close + 2);
    }
    EXPECT_EQ(messages[0], "[Window open:] opened 3 files");
    EXPECT_EQ(messages[1], "failed: reason");
    EXPECT_EQ(messages[2], "from another thread");
    EXPECT_EQ(markers[0], markers[1]) << "one thread keeps its marker";
    EXPECT_NE(markers[0], markers[2]) << "threads differ";
}

TEST_F(LogTest, LogCentreThreadsWriteWholeMessages)
{
    TemporaryFolder folder;
    std::string path = folder.file("log.txt");
    std::shared_ptr<BaseError<>> openError;
    auto file = FileDestination::create(openError, String(path), 1 << 30);
    ASSERT_TRUE(file);
    LogCentre::sharedLogCentre()->addDestination(file);
    constexpr int kThreads = 8, kMessages = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kMessages; ++i) {
                debug("thread ", t, " message ", i, " ", std::string(50, static_cast<char>('a' + t)));
            }
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    file->flush();
    std::istringstream lines(readFile(path));
    std::vector<int> next(kThreads, 0);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        // "thread <t> message <i> " and 50 copies of the thread's letter.
        int t = -1, i = -1, used = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d message %d %n", &t, &i, &used), 2) << line;
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        EXPECT_EQ(line.substr(static_cast<size_t>(used)), std::string(50, static_cast<char>('a' + t))) << line;
        EXPECT_EQ(i, next[t]++); // each thread's messages stay in order
        ++count;
    }
    EXPECT_EQ(count, kThreads * kMessages);
}

} // namespace
