#pragma once

#include "core/base/Error.h"
#include "core/base/Path.h"
#include "core/text/String.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zkc {
class Process;
}

// One run of an outside program: started with a working folder, an
// environment and arguments (never through a shell string), waited for, its
// exit status and its output returned as text; or started detached.
class QDTask {
public:
    // workingDirectory: none or empty starts the program in our own folder.
    // environment: none inherits ours; otherwise it is the whole environment.
    // logStdError: standard error goes into the output too.
    QDTask(const zkc::String &executablePath, const std::optional<zkc::String> &workingDirectory, bool logStdError,
           std::optional<std::map<zkc::String, zkc::String>> environment, std::vector<zkc::String> arguments);
    ~QDTask();
    QDTask(const QDTask &) = delete;
    QDTask &operator=(const QDTask &) = delete;

    // Starts the program and waits for it (a detached run returns 0 at once
    // and leaves the program running, its output going nowhere). Returns the
    // exit status, 128 + the signal's number when a signal ended it, or 127
    // when the program could not be started (the reason becomes the output).
    int execute();

    // "Yet to run" before execute; then what the program wrote, decoded as
    // UTF-8, or byte for byte as Latin-1 when it is not UTF-8; "No output in
    // detached mode" after a detached run.
    zkc::String output() const;
    const std::string &outputBytes() const { return _outputBytes; }

    // From another thread while execute waits: SIGINT, then SIGTERM, to the
    // program's process group, SIGKILL to what is left of it a moment later.
    // Nothing when the program is not running.
    void cancel();

    bool runDetached() const { return _runDetached; }
    void setRunDetached(bool runDetached) { _runDetached = runDetached; }

    // Seconds after which the program and everything it started are killed;
    // 0 waits without limit.
    void setTimeout(double seconds) { _timeoutSeconds = seconds; }
    bool timedOut() const { return _timedOut; }
    // Whether the last execute could not start the program.
    bool launchFailed() const { return _launchFailed; }

private:
    std::unique_ptr<zkc::Process> _impl;
    bool _runDetached = false;
    double _timeoutSeconds = 0;
    bool _timedOut = false;
    bool _launchFailed = false;
    zkc::String _output;
    std::string _outputBytes;
};

namespace qd {

// Decodes bytes a program wrote: UTF-8 when they are UTF-8, otherwise each
// byte as its Latin-1 character. Every byte sequence decodes.
zkc::String decodeProgramOutput(const std::string &bytes);

struct SystemTaskPlatformContainer {
    std::mutex mutex; // guards task: execute replaces it while cancel may read it
    std::shared_ptr<QDTask> task;
};

// One command described by the rest of the application: set the fields, call
// execute, read exitStatus and output. A non-zero exit status is failure.
class SystemTask : public zkc::ILoggable {
public:
    SystemTask();

    // "<executable> <arguments...> (wd = <folder>)", the last part only with
    // a working folder.
    zkc::String description() const override;

    // Runs the command through a fresh QDTask (which stays in the platform
    // container, so cancel reaches it) and leaves the results in exitStatus
    // and output. The error says why the program could not be started
    // (exitStatus is then 127 and output the reason); empty when it ran.
    std::shared_ptr<zkc::BaseError<>> execute();

    // Stops the running command (see QDTask::cancel); nothing before the
    // first execute. Safe from any thread.
    void cancel();

    int exitStatus = 0;
    bool logStdError = false;
    bool runDetached = false;
    std::map<zkc::String, zkc::String> environment;
    std::vector<zkc::String> arguments;
    zkc::String output;
    zkc::String executablePath;
    zkc::String workingDirectory;
    std::shared_ptr<SystemTaskPlatformContainer> platformContainer;
    // Seconds before the command is killed; 0 waits without limit.
    double timeoutSeconds = 0;
    // The bytes behind output.
    std::string outputBytes;
};

// The arguments that make the shell at shellPath a login shell running
// command: "--login" for bash, zsh and ksh, "-l" for sh and dash, nothing
// more for any other shell; then "-c" and the command.
std::vector<zkc::String> loginShellArguments(const zkc::String &shellPath, const zkc::String &command);

// Parses what `env -0` printed: NUL-separated NAME=value entries, each decoded
// on its own (see decodeProgramOutput). Entries without "=", with an empty
// name or with an empty value are skipped; a later entry replaces an earlier
// one of the same name.
std::map<zkc::String, zkc::String> parseNulSeparatedEnvironment(const std::string &bytes);

// The environment the user's login shell sets up: runs the shell as a login
// shell (standard input /dev/null, in the temporary folder, at most 10 s)
// printing a marker and then its environment with `env -0`, and parses what
// follows the marker, so that what the profile prints and values of several
// lines do no harm. Empty when the shell printed nothing usable.
std::map<zkc::String, zkc::String> loginShellEnvironment(const zkc::Path &shellPath);
// The same, the shell started with the given environment.
std::map<zkc::String, zkc::String> loginShellEnvironment(const zkc::Path &shellPath,
                                                         const std::map<zkc::String, zkc::String> &environment,
                                                         double timeoutSeconds = 10);

} // namespace qd
