#pragma once

// The fatal stop: reports a state the program must not continue from (a stack
// trace on standard error, two report files and the log) and ends the process
// with exit status 1.

#include <ctime>
#include <memory>
#include <string>
#include <utility>

#include "core/base/Error.h"

namespace zkc {

// Ends the process with "Panic called with error: " and the error's message.
[[noreturn]] void panic(const std::shared_ptr<BaseError<>> &error);

// Writes the crash report for `message` and exits with status 1. Called from
// ordinary thread context only (it allocates and logs).
[[noreturn]] void sigSegVHandler(const std::string &message);

// The demangled stack trace of the calling thread, at most `maximumFrames`
// frames, one line per frame.
std::string stackTraceText(int maximumFrames);

// One line of `stackTraceText` for a symbol line as backtrace_symbols writes
// it ("object(mangled+offset) [address]"), with its trailing newline.
std::string formatStackTraceLine(const std::string &symbolLine);

// The folder that receives crash reports: a folder of the user's own below
// $TMPDIR (or /tmp), made with mode 0700 and refused when another user owns it.
std::string crashReportFolder();

// The two report file names for the local time `when`, inside `folder`.
std::pair<std::string, std::string> crashReportFileNames(const std::string &folder, const std::tm &when);

} // namespace zkc
