#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

// Facts about the machine and the process, from the C library, uname and
// the files of /etc and /proc.
namespace zkc::platform {

// The home folder of the user the process runs as: $HOME when it is an
// absolute path, else the user database's; empty when neither is there.
std::string userHomeFolder();

// The machine's user-visible name: PRETTY_HOSTNAME of /etc/machine-info when
// set, otherwise the host name. Empty when neither is known.
std::string computerName();

// The operating system's version text, e.g. "Debian GNU/Linux 12 (bookworm)
// (Linux 6.1.0-13-amd64)": PRETTY_NAME of /etc/os-release and the kernel.
std::string operatingSystemVersion();

// The machine's hardware class as uname reports it (x86_64, aarch64...).
std::string hardwareClass();

int processIdentifier();

// When the process started, in clock ticks since boot (/proc/<pid>/stat);
// 0 when it cannot be read. With the identifier it names one process even
// after identifiers are reused.
unsigned long long processStartTime(int pid);

// Whether a process with this identifier exists (one of another user
// counts). Unknown answers count as existing.
bool processExists(int pid);

// The identity of this process's PID namespace (the inode of
// /proc/self/ns/pid); 0 when it cannot be read. Process identifiers are only
// comparable within one namespace.
unsigned long long pidNamespaceIdentity();

// The real user identifier of the process.
unsigned userIdentifier();

// The running executable's absolute path (/proc/self/exe); empty if unknown.
std::string executablePath();

// The value of one variable of the process's environment.
std::optional<std::string> environmentValue(const std::string &name);

// Every NAME=value entry of the process's environment, split at the first "=".
std::vector<std::pair<std::string, std::string>> environmentEntries();

// The value of a KEY=value line of an os-release style file; quotes removed.
std::optional<std::string> keyValueFromFile(const std::string &path, const std::string &key);

} // namespace zkc::platform
