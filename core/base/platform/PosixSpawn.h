#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zkc::platform {

// Lets another thread stop a running process: interrupt sends SIGINT and then
// SIGTERM to the process group of the child while it runs (from its start
// until it has been waited for); at any other time it does nothing. An
// interrupt that comes while the child is being started is kept and sent as
// soon as the child's group is known. A group still there a moment later
// (a program that ignores or handles those signals and goes on) is killed:
// a stop always ends the run.
class SpawnControl : public std::enable_shared_from_this<SpawnControl> {
public:
    void interrupt();
    // Seconds between the interrupt and SIGKILL.
    static constexpr double kKillAfterSeconds = 0.75;

private:
    friend struct SpawnControlAccess;
    // Sends the signals to the running group and arms the kill; the mutex is held.
    void _stopRunningGroup();
    std::mutex _mutex;
    int _processGroup = 0;     // the child's pid (its group's id) while it runs; 0 otherwise
    unsigned _run = 0;         // counts the children started, so a late kill finds its own
    bool _starting = false;    // a spawn is under way and its child not yet known
    bool _interrupted = false; // interrupt came while starting
};

// One run of an outside program, started with posix_spawn from an argument
// vector (never through a shell string).
struct SpawnRequest {
    std::string executable;             // path of the program; not searched on PATH
    std::vector<std::string> arguments; // argv[1...]; argv[0] is the executable
    std::string workingFolder;          // empty: the caller's folder is inherited
    bool mergeStandardError = false;    // standard error goes into the captured output
    bool capture = true;                // false: nothing is read, the run is not waited for
    // Without a value the process inherits the caller's environment.
    std::optional<std::map<std::string, std::string>> environment;
    // Seconds to wait before the process (and everything it started in its
    // process group) is killed; 0 or below waits without limit.
    double timeoutSeconds = 0;
    // Optional: receives the running child, so that another thread can stop it.
    std::shared_ptr<SpawnControl> control;
};

struct SpawnResult {
    bool started = false;  // false: posix_spawn failed (see errorText)
    bool timedOut = false; // the time-out ran out and the process group was killed
    int exitStatus = 0;    // exit code, or 128 + signal number when killed by a signal
    std::string output;    // captured bytes of standard output (and error when merged)
    std::string errorText; // why the process could not be started
};

// Starts the process and, when capturing, reads its output to the end and
// waits for it. Standard input is /dev/null.
SpawnResult spawnProcess(const SpawnRequest &request);

} // namespace zkc::platform
