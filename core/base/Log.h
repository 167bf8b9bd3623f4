#pragma once

// Process-wide logging: messages are built from mixed arguments, handed to the
// log centre and written by each of its destinations (a capped log file, or
// standard output).

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/base/Error.h"
#include "core/base/Path.h"
#include "core/text/Format.h"
#include "core/text/String.h"

namespace zkc {

enum LogLevel : int { LogLevelError = 0, LogLevelWarning = 1, LogLevelInfo = 2, LogLevelDebug = 3 };

struct LogMessage {
    int level = LogLevelDebug;
    String text;
};

class ILogDestination {
public:
    virtual void write(const LogMessage &message) = 0;
    virtual void close() = 0;
    virtual void flush() = 0;
    virtual ~ILogDestination() = default;
};

class ILogCentre {
public:
    virtual void addDestination(const std::shared_ptr<ILogDestination> &destination) = 0;
    virtual void log(const LogMessage &message) = 0;
    virtual void removeDestination(const std::shared_ptr<ILogDestination> &destination) = 0;
    virtual void removeAllDestinations() = 0;
    virtual ~ILogCentre() = default;
};

// The one log centre. Its mutex is a leaf lock: destinations are called with it
// held and must not log themselves.
class LogCentre : public ILogCentre {
public:
    static ILogCentre *sharedLogCentre();

    void addDestination(const std::shared_ptr<ILogDestination> &destination) override;
    void log(const LogMessage &message) override;
    void removeDestination(const std::shared_ptr<ILogDestination> &destination) override;
    void removeAllDestinations() override;

    // True when the calling thread is inside the centre's lock (that is, inside a
    // destination). The fatal stop uses it to avoid waiting on itself.
    static bool currentThreadHoldsLock();

private:
    LogCentre() = default;
    void _lock();
    void _unlock();

    std::mutex _mutex;
    std::atomic<std::thread::id> _owner{};
    std::vector<std::shared_ptr<ILogDestination>> _destinations;
};

// Writes each message's text and a line feed to a file, and stops for good once
// `byteCap` bytes have been written, with the line "Log Truncated...".
class FileDestination : public ILogDestination {
public:
    // Opens (creating with mode 0600 when missing) the file at `path` for
    // appending. On failure returns an empty pointer and sets `error`.
    static std::shared_ptr<FileDestination> create(std::shared_ptr<BaseError<>> &error, const Path &path,
                                                   uint64_t byteCap);
    ~FileDestination() override;

    void write(const LogMessage &message) override;
    void close() override;
    void flush() override;

    uint64_t bytesWritten() const { return _bytesWritten; }
    uint64_t byteCap() const { return _byteCap; }

    FileDestination(FILE *file, uint64_t byteCap) : _byteCap(byteCap), _file(file) {}

private:
    uint64_t _bytesWritten = 0;
    uint64_t _byteCap;
    FILE *_file;
};

// Standard output: the level's word, ": " and the text.
class PrintfDestination : public ILogDestination {
public:
    static std::shared_ptr<PrintfDestination> sharedDestination();

    void write(const LogMessage &message) override;
    void close() override {}
    void flush() override {}
};

// Rendering of each kind of argument into a message.
void logBuilderAppend(LogMessage &message, const char *text);
void logBuilderAppend(LogMessage &message, const String &text);
void logBuilderAppend(LogMessage &message, const std::string &text);
void logBuilderAppend(LogMessage &message, int value);
void logBuilderAppend(LogMessage &message, unsigned int value);
void logBuilderAppend(LogMessage &message, long value);
void logBuilderAppend(LogMessage &message, long long value);
void logBuilderAppend(LogMessage &message, unsigned long value);
void logBuilderAppend(LogMessage &message, unsigned long long value);
void logBuilderAppend(LogMessage &message, double value);
void logBuilderAppend(LogMessage &message, bool value);
void logBuilderAppend(LogMessage &message, char value);
void logBuilderAppend(LogMessage &message, const ILoggable &object);

// An empty pointer renders as "(null)" rather than ending the process.
template <typename T, typename = std::enable_if_t<std::is_base_of_v<ILoggable, T>>>
void logBuilderAppend(LogMessage &message, const std::shared_ptr<T> &object)
{
    if (!object) {
        logBuilderAppend(message, "(null)");
        return;
    }
    logBuilderAppend(message, static_cast<const ILoggable &>(*object));
}

inline void logBuilderIterate(LogMessage &) {}

template <typename T, typename... Rest>
void logBuilderIterate(LogMessage &message, const T &first, const Rest &...rest)
{
    logBuilderAppend(message, first);
    logBuilderIterate(message, rest...);
}

template <typename... Args>
void logAtLevel(int level, const Args &...args)
{
    LogMessage message;
    message.level = level;
    logBuilderIterate(message, args...);
    LogCentre::sharedLogCentre()->log(message);
}

template <typename... Args>
void error(const Args &...args)
{
    logAtLevel(LogLevelError, args...);
}

template <typename... Args>
void debug(const Args &...args)
{
    logAtLevel(LogLevelDebug, args...);
}

// The prefix of the interface layer's messages: the current date and time, a
// blank, a marker of the calling thread in brackets and a blank.
String interfaceLogPrefix();

// The interface layer's front end: the prefix, then the message formatted with
// String::format from `format` and the arguments.
template <typename... Args>
void logObjcDebug(const String &format, const Args &...args)
{
    logAtLevel(LogLevelDebug, interfaceLogPrefix() + String::format(format, args...));
}

template <typename... Args>
void logObjcError(const String &format, const Args &...args)
{
    logAtLevel(LogLevelError, interfaceLogPrefix() + String::format(format, args...));
}

// Keeps the last `count` bytes of the file at `path` (nothing to do for a
// missing or shorter file). False only when the trimmed copy cannot be made.
bool keepOnlyBytes(const String &path, uint64_t count);

// Points logging at the log file `path`: trims it to its last 1 MiB, makes a
// capped file destination the centre's only destination and logs a banner.
bool setupLogging(const Path &path);

// The application's name in folder names for a kind of run (testEnvironment):
// "Marqel"; "MarqelDebug" or "MarqelTest" for kinds 1 and 2, followed by "-"
// and `suffix` when that is not empty.
String logApplicationName(int kindOfRun, const String &suffix);

// The namespace of a run: `name` names the application's folders, and
// `identifier` (lower case) goes into reverse-DNS identifiers. "Marqel" /
// "marqel" for an ordinary run (kind 0); kind 2 appends "Test" / ".test";
// kind 1 appends "Debug" / ".debug" and, with useCopperlane, takes the suffix
// "Copperlane" whatever `suffix` holds. A non-empty suffix then appends "-" +
// suffix / "." + the suffix in lower case.
struct ApplicationNamespace {
    String name;
    String identifier;
};
ApplicationNamespace applicationNamespace(int kindOfRun, const String &suffix, bool useCopperlane);

// True when USE_COPPERLANE_SERVER is exactly "Y" or "YES"; read on every call.
bool useCopperlaneServer();

// This run's namespace: its kind (testEnvironment), APP_DEBUG_NAMESPACE and
// useCopperlaneServer, read on every call. The log folder, the application's
// support folder and its identifiers all take their name from here.
ApplicationNamespace currentApplicationNamespace();

// The log file "log.txt" in $XDG_STATE_HOME/<name>/logs (by default
// ~/.local/state/<name>/logs), <name> from this run's kind and the
// APP_DEBUG_NAMESPACE suffix. The folder is created (mode 0700) when missing.
String defaultLogFilePath();

} // namespace zkc
