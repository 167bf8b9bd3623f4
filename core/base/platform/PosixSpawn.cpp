#include "core/base/platform/PosixSpawn.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace zkc::platform {

namespace {

void stopGroup(pid_t group)
{
    kill(-group, SIGINT);
    kill(-group, SIGTERM);
}

} // namespace

void SpawnControl::interrupt()
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (_processGroup > 0) {
        _stopRunningGroup();
    } else if (_starting) {
        _interrupted = true;
    }
}

void SpawnControl::_stopRunningGroup()
{
    const pid_t group = _processGroup;
    stopGroup(group);
    // While the child is unreaped its id, and so its group's, cannot be
    // given to another process: the kill reaches only what this run started.
    std::weak_ptr<SpawnControl> weak = weak_from_this();
    if (weak.expired()) {
        return;
    }
    std::thread([weak, group, run = _run] {
        std::this_thread::sleep_for(std::chrono::duration<double>(kKillAfterSeconds));
        auto control = weak.lock();
        if (!control) {
            return;
        }
        std::lock_guard<std::mutex> lock(control->_mutex);
        if (control->_processGroup == group && control->_run == run) {
            kill(-group, SIGKILL);
            kill(group, SIGKILL);
        }
    }).detach();
}

// The spawn marks its start, then sets the running child; it clears it before
// the child is reaped, so a signal never reaches a reused process id.
struct SpawnControlAccess {
    static void setStarting(const std::shared_ptr<SpawnControl> &control)
    {
        if (control) {
            std::lock_guard<std::mutex> lock(control->_mutex);
            control->_starting = true;
            control->_interrupted = false;
        }
    }
    static void setRunning(const std::shared_ptr<SpawnControl> &control, pid_t pid)
    {
        if (control) {
            std::lock_guard<std::mutex> lock(control->_mutex);
            control->_processGroup = pid;
            control->_starting = false;
            if (pid > 0) {
                ++control->_run;
                if (control->_interrupted) {
                    control->_stopRunningGroup();
                }
            }
            control->_interrupted = false;
        }
    }
};

namespace {

using Clock = std::chrono::steady_clock;

int statusFromWait(int status)
{
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return -1;
}

// Waits until the child has ended without reaping it: its id (and so its
// process group's id) stays reserved until waitBlocking.
void waitForEndWithoutReaping(pid_t pid)
{
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0) {
        if (errno != EINTR) {
            return;
        }
    }
}

int waitBlocking(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return statusFromWait(status);
}

// Milliseconds left before the deadline, for poll(); -1 without a deadline.
int millisecondsLeft(const std::optional<Clock::time_point> &deadline)
{
    if (!deadline) {
        return -1;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Owns the file actions and attributes of one spawn.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup &) = delete;
    SpawnSetup &operator=(const SpawnSetup &) = delete;
};

} // namespace

SpawnResult spawnProcess(const SpawnRequest &request)
{
    SpawnResult result;

    int pipeFds[2] = {-1, -1};
    if (request.capture) {
        // Close-on-exec, so that processes started at the same time by other
        // threads do not inherit our end and keep the pipe open.
        if (pipe2(pipeFds, O_CLOEXEC) != 0) {
            result.errorText = std::string("could not create a pipe: ") + std::strerror(errno);
            return result;
        }
    }

    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    if (request.capture) {
        posix_spawn_file_actions_adddup2(&setup.actions, pipeFds[1], 1);
        if (request.mergeStandardError) {
            posix_spawn_file_actions_adddup2(&setup.actions, pipeFds[1], 2);
        }
    } else {
        posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
        if (request.mergeStandardError) {
            posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
        }
    }
    if (!request.workingFolder.empty()) {
        // Only the child changes folder; the caller's working folder stays.
        posix_spawn_file_actions_addchdir_np(&setup.actions, request.workingFolder.c_str());
    }

    // The child gets a process group of its own (so a time-out can end
    // everything it started), no blocked signals and default dispositions
    // (this process ignores SIGPIPE, which children must not inherit).
    sigset_t emptyMask;
    sigemptyset(&emptyMask);
    sigset_t defaults;
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    posix_spawnattr_setsigmask(&setup.attributes, &emptyMask);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);

    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(request.executable.c_str()));
    for (const auto &argument : request.arguments) {
        argv.push_back(const_cast<char *>(argument.c_str()));
    }
    argv.push_back(nullptr);

    std::vector<std::string> environmentTexts;
    std::vector<char *> envp;
    char **environment = environ;
    if (request.environment) {
        for (const auto &[name, value] : *request.environment) {
            environmentTexts.push_back(name + "=" + value);
        }
        for (auto &text : environmentTexts) {
            envp.push_back(text.data());
        }
        envp.push_back(nullptr);
        environment = envp.data();
    }

    if (request.capture) {
        SpawnControlAccess::setStarting(request.control);
    }
    pid_t pid = 0;
    int spawnError =
        posix_spawn(&pid, request.executable.c_str(), &setup.actions, &setup.attributes, argv.data(), environment);
    if (request.capture) {
        close(pipeFds[1]);
    }
    if (spawnError != 0) {
        if (request.capture) {
            close(pipeFds[0]);
            SpawnControlAccess::setRunning(request.control, 0);
        }
        result.errorText = "could not start '" + request.executable + "': " + std::strerror(spawnError);
        return result;
    }
    result.started = true;

    if (!request.capture) {
        // Nobody waits for a detached process: reap it in the background so
        // that it does not stay a zombie.
        std::thread([pid] { waitBlocking(pid); }).detach();
        return result;
    }

    SpawnControlAccess::setRunning(request.control, pid);

    std::optional<Clock::time_point> deadline;
    if (request.timeoutSeconds > 0) {
        deadline = Clock::now() +
                   std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(request.timeoutSeconds));
    }

    char buffer[16384];
    bool endOfOutput = false;
    while (!endOfOutput && !result.timedOut) {
        pollfd entry{pipeFds[0], POLLIN, 0};
        int ready = poll(&entry, 1, millisecondsLeft(deadline));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (ready == 0) {
            result.timedOut = true;
            break;
        }
        ssize_t count = read(pipeFds[0], buffer, sizeof buffer);
        if (count > 0) {
            result.output.append(buffer, static_cast<size_t>(count));
        } else if (count == 0) {
            endOfOutput = true;
        } else if (errno != EINTR && errno != EAGAIN) {
            break;
        }
    }
    close(pipeFds[0]);

    // The output may end before the process does.
    while (!result.timedOut && deadline) {
        siginfo_t info{};
        int done = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (done == 0 && info.si_pid == pid) {
            break;
        }
        if (done < 0 && errno != EINTR) {
            break;
        }
        if (Clock::now() >= *deadline) {
            result.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (result.timedOut) {
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
    }
    waitForEndWithoutReaping(pid);
    SpawnControlAccess::setRunning(request.control, 0);
    result.exitStatus = waitBlocking(pid);
    return result;
}

} // namespace zkc::platform
