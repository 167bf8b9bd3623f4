#include "core/base/Panic.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

#include "core/base/Log.h"
#include "core/base/platform/PosixFiles.h"

namespace zkc {

namespace {

// Creates a new report file; never follows a link and never reuses a file that
// is already there.
FILE *createReportFile(const std::string &path)
{
    if (path.empty()) {
        return nullptr;
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return nullptr;
    }
    FILE *file = ::fdopen(fd, "w");
    if (file == nullptr) {
        ::close(fd);
    }
    return file;
}

bool isPrivateFolder(const std::string &path)
{
    platform::FileStatus status = platform::statusOfPath(path, false);
    return status.kind == platform::EntryKind::Folder && status.owner == ::getuid() && (status.mode & 077) == 0;
}

} // namespace

std::string crashReportFolder()
{
    const char *tmp = ::getenv("TMPDIR");
    std::string base = (tmp != nullptr && tmp[0] == '/') ? tmp : "/tmp";
    while (base.size() > 1 && base.back() == '/') {
        base.pop_back();
    }
    std::string folder = base + "/marqel-crash-reports-" + std::to_string(::getuid());
    std::string problem;
    platform::makeFolders(folder, problem, 0700);
    if (isPrivateFolder(folder)) {
        return folder;
    }
    // Someone else holds that name: use a fresh folder of our own instead.
    return platform::makePrivateFolder(folder + "-").value_or(std::string());
}

std::pair<std::string, std::string> crashReportFileNames(const std::string &folder, const std::tm &when)
{
    std::string stem = folder + "/marqel-crash-handler-" + std::to_string(when.tm_year + 1900) + "-" +
                       std::to_string(when.tm_mon + 1) + "-" + std::to_string(when.tm_mday) + "__" +
                       std::to_string(when.tm_hour) + ":" + std::to_string(when.tm_min) + ":" +
                       std::to_string(when.tm_sec) + "-";
    return {stem + "-mk1.txt", stem + "-mk2.txt"};
}

std::string formatStackTraceLine(const std::string &line)
{
    size_t open = std::string::npos, plus = std::string::npos, close = std::string::npos;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '(') {
            open = i;
        } else if (c == '+') {
            plus = i;
        } else if (c == ')' && plus != std::string::npos) {
            close = i;
            break;
        }
    }
    if (open == std::string::npos || close == std::string::npos || open > plus) {
        return "  " + line + "   // Couldn't parse line\n";
    }
    std::string prefix = line.substr(0, open);
    std::string name = line.substr(open + 1, plus - open - 1);
    std::string offset = line.substr(plus + 1, close - plus - 1);
    int status = -1;
    char *demangled = name.empty() ? nullptr : abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    std::string result;
    if (demangled != nullptr && status == 0) {
        result = "  " + prefix + " : " + demangled + "+" + offset + "\n";
    } else {
        result = "  " + prefix + " : " + name + "()+" + offset + "   // Demangling failed\n";
    }
    std::free(demangled);
    return result;
}

std::string stackTraceText(int maximumFrames)
{
    if (maximumFrames < 0) {
        maximumFrames = 0;
    }
    std::vector<void *> frames(static_cast<size_t>(maximumFrames) + 1);
    int count = ::backtrace(frames.data(), static_cast<int>(frames.size()));
    if (count <= 0) {
        return "Empty stacktrace - possible corruption\n";
    }
    char **symbols = ::backtrace_symbols(frames.data(), count);
    if (symbols == nullptr) {
        return "Empty stacktrace - possible corruption\n";
    }
    // The trace starts at our caller: this function's own frame is left out,
    // and so is any frame in front of it (a sanitizer's interception of
    // backtrace, where there is one).
    std::vector<std::string> lines;
    lines.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        lines.push_back(formatStackTraceLine(symbols[i]));
    }
    std::free(symbols);
    size_t first = 1;
    for (size_t i = 0; i < lines.size() && i < 3; ++i) {
        if (lines[i].find("stackTraceText") != std::string::npos) {
            first = i + 1;
            break;
        }
    }
    std::string text;
    for (size_t i = first; i < lines.size(); ++i) {
        text += lines[i];
    }
    return text;
}

void sigSegVHandler(const std::string &message)
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    auto [firstName, secondName] = crashReportFileNames(crashReportFolder(), local);

    void *frames[1000];
    int count = ::backtrace(frames, 1000);

    std::fprintf(stderr, "zkc::sigSegVHandler() %s:\n", message.c_str());
    std::fflush(stderr);
    ::backtrace_symbols_fd(frames, count, STDERR_FILENO);

    if (FILE *first = createReportFile(firstName)) {
        std::fprintf(first, "zkc::sigSegVHandler() caught signal %s:\n", message.c_str());
        std::fflush(first);
        ::backtrace_symbols_fd(frames, count, ::fileno(first));
        std::fclose(first);
    }

    std::string report = message + "\n---BEGIN STACKTRACE---\n" + stackTraceText(63) + "---END STACKTRACE---\n\n";

    // A fatal stop raised inside a log destination already holds the centre's
    // lock; the report files and standard error carry the report then.
    if (!LogCentre::currentThreadHoldsLock()) {
        error(report);
    }

    if (FILE *second = createReportFile(secondName)) {
        std::fwrite(report.data(), 1, report.size(), second);
        std::fclose(second);
    }

    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::exit(1);
}

void panic(const std::shared_ptr<BaseError<>> &error)
{
    std::ostringstream message;
    message << "Panic called with error: ";
    if (error) {
        message << error->message.stdString();
    }
    sigSegVHandler(message.str());
}

} // namespace zkc
