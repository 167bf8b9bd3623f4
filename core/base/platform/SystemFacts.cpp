#include "core/base/platform/SystemFacts.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <vector>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

extern char **environ;

namespace zkc::platform {

std::string userHomeFolder()
{
    // The environment's home first, as every desktop program takes it; the
    // password database only where it is unset.
    const char *home = std::getenv("HOME");
    if (home && home[0] == '/') {
        return home;
    }
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
    passwd entry{};
    passwd *found = nullptr;
    while (true) {
        int code = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (code == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        break;
    }
    if (!found || !found->pw_dir) {
        return {};
    }
    return found->pw_dir;
}

std::optional<std::string> keyValueFromFile(const std::string &path, const std::string &key)
{
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == '=') {
            std::string value = line.substr(key.size() + 1);
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
                value = value.substr(1, value.size() - 2);
            }
            return value;
        }
    }
    return std::nullopt;
}

std::string computerName()
{
    auto pretty = keyValueFromFile("/etc/machine-info", "PRETTY_HOSTNAME");
    if (pretty && !pretty->empty()) {
        return *pretty;
    }
    char name[256] = {0};
    if (gethostname(name, sizeof name - 1) == 0) {
        return name;
    }
    return {};
}

std::string operatingSystemVersion()
{
    std::string text;
    auto pretty = keyValueFromFile("/etc/os-release", "PRETTY_NAME");
    if (!pretty) {
        pretty = keyValueFromFile("/usr/lib/os-release", "PRETTY_NAME");
    }
    if (pretty) {
        text = *pretty;
    }
    utsname names{};
    if (uname(&names) == 0) {
        std::string kernel = std::string(names.sysname) + " " + names.release;
        text = text.empty() ? kernel : text + " (" + kernel + ")";
    }
    return text;
}

std::string hardwareClass()
{
    utsname names{};
    if (uname(&names) != 0) {
        return {};
    }
    return names.machine;
}

int processIdentifier()
{
    return static_cast<int>(getpid());
}

std::string executablePath()
{
    std::vector<char> buffer(1024);
    while (true) {
        ssize_t count = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (count < 0) {
            return {};
        }
        if (static_cast<size_t>(count) < buffer.size()) {
            return std::string(buffer.data(), static_cast<size_t>(count));
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::optional<std::string> environmentValue(const std::string &name)
{
    const char *value = std::getenv(name.c_str());
    if (!value) {
        return std::nullopt;
    }
    return std::string(value);
}

std::vector<std::pair<std::string, std::string>> environmentEntries()
{
    std::vector<std::pair<std::string, std::string>> entries;
    for (char **entry = environ; entry && *entry; entry++) {
        std::string text(*entry);
        auto equals = text.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        entries.emplace_back(text.substr(0, equals), text.substr(equals + 1));
    }
    return entries;
}

unsigned long long processStartTime(int pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!file || !std::getline(file, line)) {
        return 0;
    }
    // The command name (field 2) is in parentheses and may hold anything,
    // blanks and parentheses included: count fields after its last ")".
    size_t close = line.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    size_t position = close + 1;
    // Fields 3 onwards; the start time is field 22.
    for (int field = 3; field <= 22; ++field) {
        while (position < line.size() && line[position] == ' ') {
            ++position;
        }
        size_t end = line.find(' ', position);
        if (end == std::string::npos) {
            end = line.size();
        }
        if (field == 22) {
            try {
                return std::stoull(line.substr(position, end - position));
            } catch (...) {
                return 0;
            }
        }
        position = end;
    }
    return 0;
}

bool processExists(int pid)
{
    if (pid <= 0) {
        return true;
    }
    if (kill(pid, 0) == 0) {
        return true;
    }
    return errno != ESRCH;
}

unsigned long long pidNamespaceIdentity()
{
    struct stat status;
    if (stat("/proc/self/ns/pid", &status) != 0) {
        return 0;
    }
    return static_cast<unsigned long long>(status.st_ino);
}

unsigned userIdentifier()
{
    return static_cast<unsigned>(getuid());
}

} // namespace zkc::platform
