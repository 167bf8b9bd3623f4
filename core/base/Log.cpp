#include "core/base/Log.h"

#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <ctime>

#include "core/base/Date.h"
#include "core/base/Environment.h"
#include "core/base/platform/PosixFiles.h"

namespace zkc {

namespace {

constexpr uint64_t kLogFileCap = 0x100000;

// Opens `path` for writing with mode 0600 on creation; `flags` adds O_APPEND or
// O_TRUNC. The stream is closed on exec.
FILE *openPrivateFile(const char *path, int flags)
{
    int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0600);
    if (fd < 0) {
        return nullptr;
    }
    FILE *file = ::fdopen(fd, (flags & O_APPEND) ? "a" : "w");
    if (file == nullptr) {
        ::close(fd);
    }
    return file;
}

String environmentText(const char *name)
{
    const char *value = ::getenv(name);
    return value != nullptr ? String(value) : String();
}

std::string homeFolderPath()
{
    const char *home = ::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return home;
    }
    return homeFolder().stdString();
}

String startupBanner()
{
    return String::format(String("%@: Build %i, running on '%@', os version '%@'"), currentDateTimeString(),
                          appBuildNumber(), hardwareModel(), osVersionString());
}

} // namespace

// ---------------------------------------------------------------------------
// The centre

ILogCentre *LogCentre::sharedLogCentre()
{
    static std::once_flag once;
    static LogCentre *centre = nullptr;
    std::call_once(once, [] { centre = new LogCentre(); });
    return centre;
}

bool LogCentre::currentThreadHoldsLock()
{
    auto *centre = static_cast<LogCentre *>(sharedLogCentre());
    return centre->_owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

void LogCentre::_lock()
{
    _mutex.lock();
    _owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

void LogCentre::_unlock()
{
    _owner.store(std::thread::id(), std::memory_order_relaxed);
    _mutex.unlock();
}

void LogCentre::addDestination(const std::shared_ptr<ILogDestination> &destination)
{
    _lock();
    _destinations.push_back(destination);
    _unlock();
}

void LogCentre::log(const LogMessage &message)
{
    _lock();
    for (const auto &destination : _destinations) {
        destination->write(message);
        if (message.level == LogLevelError || message.level == LogLevelWarning) {
            destination->flush();
        }
    }
    _unlock();
}

void LogCentre::removeDestination(const std::shared_ptr<ILogDestination> &destination)
{
    _lock();
    std::erase_if(_destinations, [&](const auto &entry) { return entry.get() == destination.get(); });
    _unlock();
}

void LogCentre::removeAllDestinations()
{
    _lock();
    _destinations.clear();
    _unlock();
}

// ---------------------------------------------------------------------------
// Destinations

std::shared_ptr<FileDestination> FileDestination::create(std::shared_ptr<BaseError<>> &error, const Path &path,
                                                         uint64_t byteCap)
{
    FILE *file = openPrivateFile(path.fileSystemRepresentation(), O_APPEND);
    if (file == nullptr) {
        error = makeError(String("Unable to open path ") + path.representation());
        return nullptr;
    }
    error.reset();
    return std::make_shared<FileDestination>(file, byteCap);
}

FileDestination::~FileDestination()
{
    if (_file != nullptr) {
        std::fclose(_file);
    }
}

void FileDestination::write(const LogMessage &message)
{
    if (_file == nullptr || _bytesWritten >= _byteCap) {
        return;
    }
    int count = std::fprintf(_file, "%s", message.text.stdString().c_str());
    if (count > 0) {
        _bytesWritten += static_cast<uint64_t>(count);
    }
    count = std::fprintf(_file, "\n");
    if (count > 0) {
        _bytesWritten += static_cast<uint64_t>(count);
    }
    if (_bytesWritten >= _byteCap) {
        std::fprintf(_file, "\nLog Truncated...\n");
        std::fflush(_file);
    }
}

void FileDestination::close()
{
    if (_file != nullptr) {
        std::fclose(_file);
        _file = nullptr;
    }
}

void FileDestination::flush()
{
    if (_file != nullptr) {
        std::fflush(_file);
    }
}

std::shared_ptr<PrintfDestination> PrintfDestination::sharedDestination()
{
    // Kept for the whole run.
    static const std::shared_ptr<PrintfDestination> &destination =
        *new std::shared_ptr<PrintfDestination>(std::make_shared<PrintfDestination>());
    return destination;
}

void PrintfDestination::write(const LogMessage &message)
{
    static const char *const words[] = {"Error", "Warning", "Info", "Debug"};
    if (message.level >= 0 && message.level <= 3) {
        std::fputs(words[message.level], stdout);
    }
    std::printf(": %s\n", message.text.stdString().c_str());
    if (message.level == LogLevelError || message.level == LogLevelWarning) {
        std::fflush(stdout);
    }
}

// ---------------------------------------------------------------------------
// Building messages

void logBuilderAppend(LogMessage &message, const char *text)
{
    message.text.append(String(text != nullptr ? text : "(null)"));
}

void logBuilderAppend(LogMessage &message, const String &text)
{
    message.text.append(text);
}

void logBuilderAppend(LogMessage &message, const std::string &text)
{
    message.text.append(String(text));
}

void logBuilderAppend(LogMessage &message, int value)
{
    message.text.append(String(std::to_string(value)));
}

void logBuilderAppend(LogMessage &message, unsigned int value)
{
    message.text.append(String(std::to_string(value)));
}

void logBuilderAppend(LogMessage &message, long value)
{
    message.text.append(String(std::to_string(value)));
}

void logBuilderAppend(LogMessage &message, long long value)
{
    message.text.append(String(std::to_string(value)));
}

void logBuilderAppend(LogMessage &message, unsigned long value)
{
    message.text.append(String(std::to_string(value)));
}

void logBuilderAppend(LogMessage &message, unsigned long long value)
{
    message.text.append(String(std::to_string(value)));
}

void logBuilderAppend(LogMessage &message, double value)
{
    // Fixed notation with six decimals, as "%f" writes it in the C locale,
    // whatever LC_NUMERIC says.
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    message.text.append(String(std::string(buffer, result.ptr)));
}

void logBuilderAppend(LogMessage &message, bool value)
{
    message.text.append(String(value ? "true" : "false"));
}

void logBuilderAppend(LogMessage &message, char value)
{
    message.text.appendCodepoint(static_cast<char32_t>(static_cast<unsigned char>(value)));
}

void logBuilderAppend(LogMessage &message, const ILoggable &object)
{
    message.text.append(object.description());
}

// ---------------------------------------------------------------------------
// Set-up

String interfaceLogPrefix()
{
    // The date as "YYYY-MM-DD hh:mm:ss +0000" in UTC; the thread's marker is
    // the address of its own errno, which differs between threads.
    char date[64] = "";
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    if (::gmtime_r(&now, &utc) != nullptr) {
        std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S +0000", &utc);
    }
    char marker[32];
    std::snprintf(marker, sizeof marker, "%p", static_cast<void *>(&errno));
    return String(std::string(date) + " [" + marker + "] ");
}

bool keepOnlyBytes(const String &path, uint64_t count)
{
    std::string source = path.stdString();
    FILE *input = std::fopen(source.c_str(), "rbe");
    if (input == nullptr) {
        return true;
    }
    if (::fseeko(input, 0, SEEK_END) != 0) {
        std::fclose(input);
        return true;
    }
    off_t size = ::ftello(input);
    if (size < 0 || static_cast<uint64_t>(size) < count) {
        std::fclose(input);
        return true;
    }
    ::fseeko(input, static_cast<off_t>(static_cast<uint64_t>(size) - count), SEEK_SET);
    std::string backup = source + ".bak";
    FILE *output = openPrivateFile(backup.c_str(), O_TRUNC);
    if (output == nullptr) {
        error("keepOnlyBytes: unable to open destination: ", path);
        std::fclose(input);
        return false;
    }
    char chunk[1024];
    uint64_t remaining = count;
    while (remaining > 0) {
        size_t wanted = remaining < sizeof chunk ? static_cast<size_t>(remaining) : sizeof chunk;
        size_t got = std::fread(chunk, 1, wanted, input);
        if (got == 0) {
            break;
        }
        std::fwrite(chunk, 1, got, output);
        remaining -= got;
    }
    std::fclose(input);
    std::fclose(output);
    std::rename(backup.c_str(), source.c_str());
    return true;
}

bool setupLogging(const Path &path)
{
    String banner = startupBanner();
    keepOnlyBytes(path.representation(), kLogFileCap);
    ILogCentre *centre = LogCentre::sharedLogCentre();
    centre->removeAllDestinations();
    centre->removeDestination(PrintfDestination::sharedDestination());
    std::shared_ptr<BaseError<>> openError;
    auto destination = FileDestination::create(openError, path, kLogFileCap);
    if (destination) {
        centre->addDestination(destination);
    }
    debug(banner);
    return true;
}

ApplicationNamespace applicationNamespace(int kindOfRun, const String &suffix, bool useCopperlane)
{
    ApplicationNamespace result{String("Marqel"), String("marqel")};
    if (kindOfRun != 1 && kindOfRun != 2) {
        return result;
    }
    String chosen = suffix;
    if (kindOfRun == 2) {
        result.name.append(String("Test"));
        result.identifier.append(String(".test"));
    } else {
        if (useCopperlane) {
            chosen = String("Copperlane");
        }
        result.name.append(String("Debug"));
        result.identifier.append(String(".debug"));
    }
    if (chosen.length() > 0) {
        result.name.append(String("-"));
        result.name.append(chosen);
        result.identifier.append(String("."));
        result.identifier.append(chosen.lowercaseString());
    }
    return result;
}

String logApplicationName(int kindOfRun, const String &suffix)
{
    return applicationNamespace(kindOfRun, suffix, false).name;
}

bool useCopperlaneServer()
{
    const char *value = ::getenv("USE_COPPERLANE_SERVER");
    return value != nullptr && (std::strcmp(value, "Y") == 0 || std::strcmp(value, "YES") == 0);
}

ApplicationNamespace currentApplicationNamespace()
{
    return applicationNamespace(testEnvironment(), environmentText("APP_DEBUG_NAMESPACE"), useCopperlaneServer());
}

String defaultLogFilePath()
{
    std::string base;
    const char *state = ::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') {
        base = state;
    } else {
        base = homeFolderPath() + "/.local/state";
    }
    String name = currentApplicationNamespace().name;
    std::string folder = base + "/" + name.stdString() + "/logs";
    std::string problem;
    platform::makeFolders(folder, problem, 0700);
    return String(folder + "/log.txt");
}

} // namespace zkc
