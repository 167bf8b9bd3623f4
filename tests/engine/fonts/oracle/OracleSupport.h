#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace zkt::test {

inline std::string readWholeFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string shellQuoted(const std::string &s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline bool toolExists(const char *tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a program found in PATH with the given arguments, its standard output
// and error written to messagesPath and its input empty, with the given
// NAME=value settings added to the environment; returns its exit status (-1
// when it could not start or was killed). No shell comes between: the
// comparisons start one program per font, ten thousand times.
inline int runProgram(const std::vector<std::string> &arguments, const std::string &messagesPath,
                      const std::vector<std::string> &settings = {})
{
    std::vector<char *> argv;
    for (const std::string &a : arguments)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> names;
    for (const std::string &s : settings)
        names.push_back(s.substr(0, s.find('=') + 1));
    std::vector<char *> envp;
    for (const std::string &s : settings)
        envp.push_back(const_cast<char *>(s.c_str()));
    for (char **e = environ; *e; e++) {
        bool replaced = false;
        for (const std::string &n : names)
            replaced = replaced || std::string(*e).rfind(n, 0) == 0;
        if (!replaced)
            envp.push_back(*e);
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, messagesPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A private folder below the temporary folder, removed at the end.
struct ScratchFolder {
    std::string path;
    ScratchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zkfonts-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        if (mkdtemp(buffer.data()))
            path = buffer.data();
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
};

inline std::vector<std::string> filesBelow(const std::string &folder, const std::string &extension)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator i(folder, ec), end; !ec && i != end; i.increment(ec))
        if (i->is_regular_file() && i->path().extension() == extension)
            out.push_back(i->path().string());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace zkt::test
