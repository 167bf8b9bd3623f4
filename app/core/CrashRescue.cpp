#include "app/core/CrashRescue.h"

#include "app/document/DocumentCommon.h"
#include "core/base/Path.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace qd {

namespace {

constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// How long the copying child may take before it is ended.
constexpr int kRescueSeconds = 20;
constexpr const char *kNoteName = "last-crash-backup";

// Set once at installation, read in the handler: no allocation there.
std::string *rescueFolder = nullptr;
std::string *notePath = nullptr;
std::atomic<bool> entered{false};

void writeAll(int fd, const char *text, size_t length)
{
    while (length > 0) {
        ssize_t n = ::write(fd, text, length);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        text += n;
        length -= static_cast<size_t>(n);
    }
}

void say(const char *text) { writeAll(STDERR_FILENO, text, std::strlen(text)); }

// In the child: the copy, then the note for the next launch.
[[noreturn]] void rescueInChild()
{
    for (int fault : kFaults) {
        ::signal(fault, SIG_DFL);
    }
    ::alarm(kRescueSeconds);
    auto [folder, error] = DocumentCommonRegistry::shared().writeEmergencyBackup(zkc::String(rescueFolder->c_str()));
    if (folder.isEmpty()) {
        say("Marqel stopped on a fault and could not copy the open documents.\n");
        ::_exit(1);
    }
    std::string where = folder.stdString();
    std::string line = "Marqel stopped on a fault; the open documents' texts are in \"" + where + "\".\n";
    say(line.c_str());
    int fd = ::open(notePath->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        writeAll(fd, where.data(), where.size());
        ::close(fd);
    }
    ::_exit(error ? 1 : 0);
}

void onFault(int fault)
{
    if (!entered.exchange(true)) {
        // _Fork runs no fork handlers: the libraries' own may take locks a
        // faulting thread holds.
        pid_t child = ::_Fork();
        if (child == 0) {
            rescueInChild();
        }
        if (child > 0) {
            struct timespec step = {0, 50 * 1000 * 1000};
            int status = 0;
            bool ended = false;
            for (int i = 0; i < kRescueSeconds * 20 + 20 && !ended; ++i) {
                pid_t got = ::waitpid(child, &status, WNOHANG);
                ended = got == child || (got < 0 && errno != EINTR);
                if (!ended) {
                    ::nanosleep(&step, nullptr);
                }
            }
            if (!ended) {
                say("Marqel stopped on a fault; copying the open documents did not finish.\n");
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
            }
        }
    }
    // The fault's own end: its status and core, as without the rescue.
    ::signal(fault, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, fault);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(fault);
}

} // namespace

void installCrashRescue(const zkc::String &supportFolder)
{
    if (supportFolder.isEmpty() || rescueFolder) {
        return;
    }
    rescueFolder = new std::string(supportFolder.stdString());
    notePath = new std::string(zkc::stringByAppendingPathComponent(supportFolder, zkc::String(kNoteName)).stdString());
    // A stack of its own, so that a thread whose stack overflowed is rescued too.
    static const size_t stackSize = 256 * 1024;
    stack_t alternate{};
    alternate.ss_sp = std::malloc(stackSize);
    alternate.ss_size = stackSize;
    if (alternate.ss_sp) {
        ::sigaltstack(&alternate, nullptr);
    }
    struct sigaction action{};
    action.sa_handler = onFault;
    action.sa_flags = SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int fault : kFaults) {
        ::sigaction(fault, &action, nullptr);
    }
}

zkc::String takeLastCrashRescueFolder(const zkc::String &supportFolder)
{
    const std::string note = zkc::stringByAppendingPathComponent(supportFolder, zkc::String(kNoteName)).stdString();
    int fd = ::open(note.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return zkc::String();
    }
    char buffer[4096];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    ::unlink(note.c_str());
    if (n <= 0) {
        return zkc::String();
    }
    return zkc::String(std::string(buffer, static_cast<size_t>(n)).c_str());
}

} // namespace qd
