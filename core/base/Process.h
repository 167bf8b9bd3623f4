#pragma once

#include "core/base/Error.h"
#include "core/text/String.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zkc {

namespace platform {
class SpawnControl;
}

// Runs one outside program from its path and an argument vector (never
// through a shell string), optionally in a working folder of its own and
// with an environment of its own, and collects what it writes.
class Process {
public:
    // currentDirectory: applied to the new process only, when not empty.
    // mergeStandardError: standard error goes into the output as well.
    // environment: without a value the process inherits ours.
    Process(const String &executablePath, const String &currentDirectory, bool mergeStandardError,
            std::optional<std::map<String, String>> environment, std::vector<String> arguments);

    // A detached process is started and left to run: nothing is captured and
    // execute returns 0 at once.
    void setDetached(bool detached) { _detached = detached; }
    bool isDetached() const { return _detached; }

    // Seconds after which the process and everything it started are killed;
    // 0 (the default) waits without limit.
    void setTimeout(double seconds) { _timeout = seconds; }

    // Starts the process, reads its output to the end, waits for it and
    // returns its exit status (128 + the signal's number when a signal ended
    // it); -1 when it could not be started (see launchError).
    int execute();

    // The captured output decoded as UTF-8 (empty when it is not UTF-8; the
    // bytes are in outputBytes).
    const String &output() const { return _output; }
    const std::string &outputBytes() const { return _outputBytes; }

    // Stops a running execute from another thread: SIGINT, then SIGTERM, to
    // the process group of the program, and SIGKILL to what is left of it
    // a moment later; nothing when it is not running.
    void cancel();

    bool timedOut() const { return _timedOut; }
    const std::shared_ptr<BaseError<>> &launchError() const { return _launchError; }

private:
    String _executablePath;
    String _currentDirectory;
    bool _mergeStandardError;
    std::optional<std::map<String, String>> _environment;
    std::vector<String> _arguments;
    bool _detached = false;
    double _timeout = 0;
    String _output;
    std::string _outputBytes;
    bool _timedOut = false;
    std::shared_ptr<BaseError<>> _launchError;
    std::shared_ptr<platform::SpawnControl> _control;
};

} // namespace zkc
