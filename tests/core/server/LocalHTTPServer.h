#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

extern char** environ;

namespace zkc::testsupport {

// Runs tests/core/server/http_echo_server.py on 127.0.0.1 and a free port for
// the life of the object. The server also ends by itself when its standard
// input (a pipe held here) closes, so a crashed test leaves nothing behind.
class LocalHTTPServer {
public:
    LocalHTTPServer()
    {
        int toServer[2];
        int fromServer[2];
        if (pipe2(toServer, O_CLOEXEC) != 0 || pipe2(fromServer, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toServer[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromServer[1], 1);
        std::string script = std::string(ZK_SOURCE_DIR) + "/tests/core/server/http_echo_server.py";
        // The system's interpreter when there is one: it starts much faster
        // than a version manager's shim found first on the path.
        const char* interpreter = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
        char* argv[] = {const_cast<char*>(interpreter), const_cast<char*>(script.c_str()), nullptr};
        if (posix_spawnp(&pid, interpreter, &actions, nullptr, argv, environ) != 0) {
            pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(toServer[0]);
        close(fromServer[1]);
        input = toServer[1];
        FILE* output = fdopen(fromServer[0], "r");
        if (pid > 0 && output) {
            char line[64] = {0};
            if (fgets(line, sizeof line, output)) {
                port = std::atoi(line);
            }
        }
        if (output) {
            fclose(output);
        }
    }

    ~LocalHTTPServer()
    {
        if (input >= 0) {
            close(input);
        }
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }

    LocalHTTPServer(const LocalHTTPServer&) = delete;
    LocalHTTPServer& operator=(const LocalHTTPServer&) = delete;

    bool running() const { return port > 0; }
    // The base address, without a trailing "/".
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }

    int port = 0;

private:
    pid_t pid = -1;
    int input = -1;
};

} // namespace zkc::testsupport
