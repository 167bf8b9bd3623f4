#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char **environ;

namespace zktest {

// Runs a python3 test server script (a path below the source folder) on
// 127.0.0.1: the first line it prints is its port; commands go to its
// standard input and answers come back as lines. It ends when its standard
// input closes, so a crashed test leaves nothing behind.
class ScriptServer {
public:
    explicit ScriptServer(const std::string &script, const std::vector<std::string> &arguments = {})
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
        std::string path = std::string(ZK_SOURCE_DIR) + "/" + script;
        // The system's interpreter when there is one: it starts much faster
        // than a version manager's shim found first on the path.
        const char *interpreter = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
        std::vector<char *> argv{const_cast<char *>(interpreter), const_cast<char *>(path.c_str())};
        for (const auto &argument : arguments) {
            argv.push_back(const_cast<char *>(argument.c_str()));
        }
        argv.push_back(nullptr);
        if (posix_spawnp(&pid, interpreter, &actions, nullptr, argv.data(), environ) != 0) {
            pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(toServer[0]);
        close(fromServer[1]);
        input = toServer[1];
        output = fdopen(fromServer[0], "r");
        if (pid > 0 && output) {
            port = std::atoi(readLine().c_str());
        }
    }

    ~ScriptServer()
    {
        if (input >= 0) {
            close(input);
        }
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (output) {
            fclose(output);
        }
    }

    ScriptServer(const ScriptServer &) = delete;
    ScriptServer &operator=(const ScriptServer &) = delete;

    bool running() const { return port > 0; }
    // The base address, without a trailing "/".
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }

    void command(const std::string &line)
    {
        std::string text = line + "\n";
        (void)!write(input, text.data(), text.size());
    }

    std::string readLine()
    {
        // A line may be longer than the buffer (a long document's text in
        // hexadecimal): it is read in pieces up to its end.
        char buffer[65536];
        std::string line;
        while (output && fgets(buffer, sizeof buffer, output)) {
            line += buffer;
            if (!line.empty() && line.back() == '\n') {
                line.pop_back();
                break;
            }
        }
        return line;
    }

    int port = 0;

private:
    pid_t pid = -1;
    int input = -1;
    FILE *output = nullptr;
};

} // namespace zktest
