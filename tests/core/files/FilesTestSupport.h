#pragma once

#include "core/base/Log.h"
#include "core/text/String.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include "support/Command.h"

namespace zkc::testing {

// A fresh folder for one test, removed with its contents afterwards.
class ScratchFolder {
public:
    ScratchFolder()
    {
        const char *base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && base[0] == '/' ? base : "/tmp") + "/zk-files-test-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data())) {
            _path = buffer.data();
        }
    }
    ~ScratchFolder()
    {
        if (!_path.empty()) {
            std::string command = "chmod -R u+rwx '" + _path + "' 2>/dev/null; rm -rf '" + _path + "'";
            (void)std::system(command.c_str());
        }
    }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    const std::string &path() const { return _path; }
    std::string operator/(const std::string &name) const { return _path + "/" + name; }
    std::string file(const std::string &name) const { return _path + "/" + name; }

private:
    std::string _path;
};

inline void writeFile(const std::string &path, const std::string &contents)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

inline std::optional<std::string> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

inline bool exists(const std::string &path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

inline bool isLink(const std::string &path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// Output of a shell command (the tests' own fixed commands only).
using zktest::commandOutput;

// Sets an environment variable for the life of the object.
class ScopedVariable {
public:
    ScopedVariable(const char *name, const std::optional<std::string> &value) : _name(name)
    {
        const char *old = std::getenv(name);
        if (old) {
            _old = old;
        }
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedVariable()
    {
        if (_old) {
            setenv(_name.c_str(), _old->c_str(), 1);
        } else {
            unsetenv(_name.c_str());
        }
    }

private:
    std::string _name;
    std::optional<std::string> _old;
};

// Collects the log messages written while it is alive.
class LogCapture {
public:
    LogCapture() : _destination(std::make_shared<Destination>())
    {
        LogCentre::sharedLogCentre()->addDestination(_destination);
    }
    ~LogCapture() { LogCentre::sharedLogCentre()->removeDestination(_destination); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    std::vector<std::string> messages()
    {
        std::lock_guard<std::mutex> lock(_destination->mutex);
        return _destination->messages;
    }

private:
    struct Destination : ILogDestination {
        void write(const LogMessage &message) override
        {
            std::lock_guard<std::mutex> lock(mutex);
            messages.push_back(message.text.stdString());
        }
        void close() override {}
        void flush() override {}
        std::mutex mutex;
        std::vector<std::string> messages;
    };
    std::shared_ptr<Destination> _destination;
};

} // namespace zkc::testing
