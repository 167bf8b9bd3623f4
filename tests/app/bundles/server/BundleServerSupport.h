#pragma once

// A bundle server for tests on 127.0.0.1 (a python3 http.server of
// tests/app/bundles/server/bundle_server.py on a free port), a temporary
// folder, and a connection that is always up.

#include "core/base/Data.h"
#include "core/blob/BlobDB.h"
#include "core/net/DownloadManager.h"
#include "core/observe/Observable.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace bundletest {

namespace fs = std::filesystem;

class Folder {
public:
    Folder()
    {
        std::string pattern = (fs::temp_directory_path() / "zk-bundles-XXXXXX").string();
        char *made = mkdtemp(pattern.data());
        path = made ? made : "";
    }
    ~Folder()
    {
        std::error_code ignored;
        if (!path.empty())
            fs::remove_all(path, ignored);
    }
    std::string operator/(const std::string &name) const { return path + "/" + name; }
    std::string path;
};

inline void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline std::string hashOf(const std::string &bytes)
{
    return zkc::blobHashForData(std::make_shared<zkc::Data>(bytes.data(), bytes.size()));
}

// The server, for the life of the object; it also ends when its standard
// input (a pipe held here) closes.
class BundleServer {
public:
    explicit BundleServer(const std::string &folder)
    {
        int toServer[2], fromServer[2];
        if (pipe2(toServer, O_CLOEXEC) != 0 || pipe2(fromServer, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toServer[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromServer[1], 1);
        std::string script = std::string(ZK_SOURCE_DIR) + "/tests/app/bundles/server/bundle_server.py";
        const char *interpreter = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
        char *argv[] = {const_cast<char *>(interpreter), const_cast<char *>(script.c_str()),
                        const_cast<char *>(folder.c_str()), nullptr};
        if (posix_spawnp(&_pid, interpreter, &actions, nullptr, argv, environ) != 0)
            _pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(toServer[0]);
        close(fromServer[1]);
        _input = toServer[1];
        FILE *output = fdopen(fromServer[0], "r");
        if (_pid > 0 && output) {
            char line[64] = {0};
            if (fgets(line, sizeof line, output))
                port = std::atoi(line);
        }
        if (output)
            fclose(output);
    }
    ~BundleServer()
    {
        if (_input >= 0)
            close(_input);
        if (_pid > 0) {
            kill(_pid, SIGTERM);
            waitpid(_pid, nullptr, 0);
        }
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }
    int port = 0;

private:
    pid_t _pid = -1;
    int _input = -1;
};

struct FakeConnectivity {
    FakeConnectivity()
    {
        std::shared_ptr<zkc::BaseError<>> error;
        observable = zkc::BaseObservable<>::create(error);
    }
    zkc::DownloadConnectivity hook()
    {
        return {[] { return 2; }, observable};
    }
    std::shared_ptr<zkc::BaseObservable<>> observable;
};

} // namespace bundletest
