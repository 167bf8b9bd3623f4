#include "app/core/CrashRescue.h"
#include "app/core/platform/ThreadSignalStack.h"

#include "app/document/DocumentCommon.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/base/Path.h"
#include "core/base/platform/PosixFiles.h"
#include "core/text/PathString.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qd {

namespace {

// Everything from the fault on runs in a signal handler, in a process that
// may have stopped with any lock held: by the faulting thread (inside the
// allocator, say) or by another thread at that instant. So the handler and
// the children it forks call only what is safe there: system calls, and the
// documents' own lock-free, allocation-free reads. Each document is copied by
// a child of its own with a time limit of its own, so that a document that
// cannot be read costs only itself.

constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// How long one document's child may take, and all of them together.
constexpr int kDocumentSeconds = 5;
constexpr int kRescueSeconds = 30;
// A child's status when its document holds no text to copy.
constexpr int kNothingToCopy = 3;
constexpr const char *kNoteName = "last-crash-backup";
constexpr size_t kPathCapacity = 4096;

// Set once at installation, read in the handler.
std::string *rescueFolder = nullptr;
std::string *notePath = nullptr;
DocumentCommonRegistry *registry = nullptr;
long utcOffsetSeconds = 0;
std::atomic<bool> entered{false};
std::atomic<long> rescuingThread{0};

void say(const char *text)
{
    zkc::platform::writeAll(STDERR_FILENO, text, std::strlen(text));
}

// A bounded text built without allocation; what does not fit is cut.
struct Line {
    char text[kPathCapacity + 256] = {};
    size_t length = 0;
    bool cut = false;

    Line &add(const char *part)
    {
        for (; *part; ++part) {
            if (length + 1 >= sizeof text) {
                cut = true;
                break;
            }
            text[length++] = *part;
        }
        text[length] = 0;
        return *this;
    }
    Line &add(unsigned long long value, int width = 1)
    {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value > 0);
        for (; n < width; ++n) {
            digits[n] = '0';
        }
        char part[24];
        for (int i = 0; i < n; ++i) {
            part[i] = digits[n - 1 - i];
        }
        part[n] = 0;
        return add(part);
    }
};

// "YYYY-MM-DD_HH-MM-SS" of the local time, by arithmetic alone (the C
// library's time conversions take a lock).
void addStamp(Line &line)
{
    long long seconds = static_cast<long long>(::time(nullptr)) + utcOffsetSeconds;
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Civil date of a day count from 1970-01-01 (proleptic Gregorian).
    long long z = days + 719468;
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    long long dayOfEra = z - era * 146097;
    long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    long long monthIndex = (5 * dayOfYear + 2) / 153;
    long long day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    long long month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    line.add(static_cast<unsigned long long>(year), 4).add("-").add(month, 2).add("-").add(day, 2);
    line.add("_").add(rest / 3600, 2).add("-").add(rest / 60 % 60, 2).add("-").add(rest % 60, 2);
}

double secondsNow()
{
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Gives `from` (in `folder`) the name `name`, or "<stem>-2.<ext>", ... when
// taken; never replaces a file. True when it was named.
bool placeUnder(int folder, const char *from, const char *name)
{
    const char *dot = std::strrchr(name, '.');
    size_t stem = dot && dot != name ? static_cast<size_t>(dot - name) : std::strlen(name);
    for (unsigned n = 1; n < 1000; ++n) {
        Line candidate;
        if (n == 1) {
            candidate.add(name);
        } else {
            char head[kPathCapacity];
            size_t length = stem < sizeof head - 1 ? stem : sizeof head - 1;
            std::memcpy(head, name, length);
            head[length] = 0;
            candidate.add(head).add("-").add(n).add(dot && dot != name ? dot : "");
        }
        if (candidate.cut) {
            return false;
        }
        if (::linkat(folder, from, folder, candidate.text, 0) == 0) {
            ::unlinkat(folder, from, 0);
            return true;
        }
        if (errno == EEXIST) {
            continue;
        }
        // A file system without hard links: a checked rename.
        if (::faccessat(folder, candidate.text, F_OK, AT_SYMLINK_NOFOLLOW) == 0) {
            continue;
        }
        return ::renameat(folder, from, folder, candidate.text) == 0;
    }
    return false;
}

void partName(Line &line, const char *kind, size_t slot)
{
    line.add(".").add(kind).add("-").add(slot);
}

// In a child: the document's text into the folder under the document's name.
// The text is written (and synced) before the name is read, so that a child
// that gets no further leaves the whole text for the parent to name.
[[noreturn]] void copyInChild(const DocumentCommon *document, const char *folderPath, size_t slot)
{
    for (int fault : kFaults) {
        ::signal(fault, SIG_DFL);
    }
    ::alarm(kDocumentSeconds + 1);
    Line partial, whole;
    partName(partial, "partial", slot);
    partName(whole, "text", slot);
    int folder = ::open(folderPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        ::_exit(1);
    }
    if (!document->holdsRescueText()) {
        ::_exit(kNothingToCopy);
    }
    int fd = ::openat(folder, partial.text, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        ::_exit(1);
    }
    bool written = document->writeRescueText(fd);
    written = ::fsync(fd) == 0 && written;
    ::close(fd);
    if (!written || ::renameat(folder, partial.text, folder, whole.text) != 0) {
        ::_exit(1);
    }
    char name[kPathCapacity];
    if (document->rescueFileName(name, sizeof name) == 0) {
        std::strcpy(name, "Untitled.tex");
    }
    ::_exit(placeUnder(folder, whole.text, name) ? 0 : 1);
}

// The child's status, or -1 when it was ended at the limit.
int waitForChild(pid_t child, double seconds)
{
    const double end = secondsNow() + seconds;
    struct timespec step = {0, 20 * 1000 * 1000};
    int status = 0;
    for (;;) {
        pid_t got = ::waitpid(child, &status, WNOHANG);
        if (got == child) {
            return status;
        }
        if (got < 0 && errno != EINTR) {
            return -1;
        }
        if (secondsNow() >= end) {
            break;
        }
        ::nanosleep(&step, nullptr);
    }
    ::kill(child, SIGKILL);
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    return -1;
}

void rescue()
{
    // The folder, made here: a name taken by an earlier rescue gets "_2", ...
    Line base;
    base.add(rescueFolder->c_str()).add("/Emergency-Backup_");
    addStamp(base);
    Line folderPath;
    for (unsigned n = 1; n < 100; ++n) {
        folderPath = base;
        if (n > 1) {
            folderPath.add("_").add(n);
        }
        if (folderPath.cut || ::mkdir(folderPath.text, 0700) == 0 || errno != EEXIST) {
            break;
        }
    }
    int folder = folderPath.cut ? -1 : ::open(folderPath.text, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        say("Marqel stopped on a fault and could not copy the open documents.\n");
        return;
    }
    const double end = secondsNow() + kRescueSeconds;
    unsigned long long copied = 0, lost = 0;
    for (size_t slot = 0; slot < DocumentCommonRegistry::kRescueSlots; ++slot) {
        const DocumentCommon *document = registry->rescueDocumentAt(slot);
        if (!document) {
            continue;
        }
        const double left = end - secondsNow();
        pid_t child = left > 0 ? ::_Fork() : -1;
        if (child == 0) {
            copyInChild(document, folderPath.text, slot);
        }
        int status = child > 0 ? waitForChild(child, left < kDocumentSeconds ? left : kDocumentSeconds) : -1;
        if (status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            ++copied;
            continue;
        }
        if (status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == kNothingToCopy) {
            continue;
        }
        // The child got no further: a whole text is kept under a name of its
        // own, a cut one as what it is.
        Line whole, partial, name;
        partName(whole, "text", slot);
        partName(partial, "partial", slot);
        if (::faccessat(folder, whole.text, F_OK, AT_SYMLINK_NOFOLLOW) == 0) {
            name.add("Untitled-").add(slot + 1).add(".tex");
            if (placeUnder(folder, whole.text, name.text)) {
                ++copied;
                continue;
            }
        } else if (::faccessat(folder, partial.text, F_OK, AT_SYMLINK_NOFOLLOW) == 0) {
            name.add("Incomplete-").add(slot + 1).add(".tex");
            placeUnder(folder, partial.text, name.text);
        }
        ++lost;
    }
    ::close(folder);
    if (copied > 0 || lost == 0) {
        Line line;
        line.add("Marqel stopped on a fault; the open documents' texts are in \"").add(folderPath.text).add("\".\n");
        say(line.text);
        int fd = ::open(notePath->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            zkc::platform::writeAll(fd, folderPath.text, folderPath.length);
            ::close(fd);
        }
    }
    if (lost > 0) {
        Line line;
        line.add("Marqel stopped on a fault; copying ").add(lost).add(lost == 1 ? " open document" : " open documents");
        line.add(" did not finish.\n");
        say(line.text);
    }
}

void onFault(int fault)
{
    const long self = static_cast<long>(::syscall(SYS_gettid));
    if (!entered.exchange(true)) {
        rescuingThread.store(self);
        rescue();
    } else if (rescuingThread.load() != self) {
        // Another thread's fault while the copy runs: the copying thread
        // ends the process when it is done.
        struct timespec step = {1, 0};
        for (int i = 0; i < kRescueSeconds + 10; ++i) {
            ::nanosleep(&step, nullptr);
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
    registry = &DocumentCommonRegistry::shared();
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local)) {
        utcOffsetSeconds = local.tm_gmtoff;
    }
    // A stack of its own, so that a thread whose stack overflowed is rescued
    // too (the other threads get theirs as they start).
    platform::giveThisThreadASignalStack();
    struct sigaction action {};
    action.sa_handler = onFault;
    action.sa_flags = SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int fault : kFaults) {
        ::sigaction(fault, &action, nullptr);
    }
}

namespace {

constexpr const char *kEndingNoteName = "last-ending-backup";

// A note's bytes, once: the note is removed as it is read. A device, FIFO
// or socket under its name (or a link to one) is never opened (a FIFO would
// hold the launch): said, and the entry removed like a note read.
std::string takeNote(const zkc::String &supportFolder, const char *name)
{
    const std::string note = zkc::stringByAppendingPathComponent(supportFolder, zkc::String(name)).stdString();
    if (zkc::isSpecialFileAtPath(zkc::String(note))) {
        zkc::error("Crash rescue: '", note, "' is ", zkc::notRegularFileReason(zkc::String(note)), "; removed unread");
        ::unlink(note.c_str());
        return std::string();
    }
    int fd = ::open(note.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return std::string();
    }
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return std::string();
    }
    std::string bytes;
    char buffer[4096];
    // A note is a folder and some names: more is not a note of ours.
    while (bytes.size() < 64 * 1024) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    ::unlink(note.c_str());
    return bytes;
}

} // namespace

zkc::String takeLastCrashRescueFolder(const zkc::String &supportFolder)
{
    std::string bytes = takeNote(supportFolder, kNoteName);
    if (bytes.size() > kPathCapacity) {
        bytes.resize(kPathCapacity);
    }
    return zkc::String(bytes.c_str());
}

void rememberEndingBackup(const zkc::String &supportFolder, const EndingBackupNote &note)
{
    // The folder, then one document a line (a line break in a name is
    // written as a space).
    std::string bytes = note.folder.stdString();
    for (const auto &name : note.documents) {
        std::string line = name.stdString();
        std::replace(line.begin(), line.end(), '\n', ' ');
        bytes += "\n" + line;
    }
    const zkc::String path = zkc::stringByAppendingPathComponent(supportFolder, zkc::String(kEndingNoteName));
    if (auto error = zkc::writeStringAtomically(zkc::String(bytes.c_str()), path)) {
        zkc::error("The note of the emergency backup could not be written: ", error->message);
    }
}

EndingBackupNote takeLastEndingBackup(const zkc::String &supportFolder)
{
    EndingBackupNote note;
    const std::string bytes = takeNote(supportFolder, kEndingNoteName);
    size_t start = 0;
    bool first = true;
    while (start <= bytes.size() && !bytes.empty()) {
        size_t end = bytes.find('\n', start);
        const std::string line = bytes.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (first) {
            note.folder = zkc::String(line.c_str());
            first = false;
        } else if (!line.empty()) {
            note.documents.push_back(zkc::String(line.c_str()));
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return note;
}

zkc::String endingBackupMessage(const EndingBackupNote &note)
{
    std::string names;
    for (size_t i = 0; i < note.documents.size(); ++i) {
        if (i > 0) {
            names += i + 1 == note.documents.size() ? " and " : ", ";
        }
        names += "\u201c" + note.documents[i].stdString() + "\u201d";
    }
    std::string message = "When Marqel last ended, ";
    message += names.empty() ? std::string("the changes of an open document") : "the changes of " + names;
    message += " could not be saved where they belong (the file is read-only, the disk is full or its folder is "
               "gone). The texts of the documents open then were copied to \"" +
               note.folder.stdString() + "\".";
    return zkc::String(message.c_str());
}

} // namespace qd
