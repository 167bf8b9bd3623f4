#pragma once

#include "engine/files/FilesTestSupport.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace zkt::test {

// The whole file (thousands of fonts and their property lists, read a
// character at a time, cost more to read than to compare); empty when it
// cannot be opened.
inline std::string readWholeFile(const std::string &path)
{
    return zkt::testing::readFile(path);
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

// Whether tftopl (and vftovp, reading a virtual font's metrics) certainly
// stops at a TFM file's first 24 bytes, where every check is unconditional
// ("Sorry, but I can't go on; are you sure this is a TFM?"): pTeX's
// Japanese metrics (JFM), which share the extension, fail them. Files
// shorter than their header are left to the program.
inline bool refusedByTheHeaderChecks(const std::string &bytes)
{
    if (bytes.size() < 24)
        return false;
    auto byte = [&](size_t at) { return long(static_cast<unsigned char>(bytes[at])); };
    auto half = [&](size_t at) { return byte(at) * 256 + byte(at + 1); };
    if (byte(0) > 127)
        return true;
    long lf = half(0);
    if (lf == 0 || size_t(4 * lf) > bytes.size())
        return true;
    if (4 * lf < 24)
        return false;
    for (size_t at = 2; at < 24; at += 2)
        if (byte(at) > 127)
            return true;
    long lh = half(2), bc = half(4), ec = half(6), nw = half(8), nh = half(10), nd = half(12), ni = half(14),
         nl = half(16), nk = half(18), ne = half(20), np = half(22);
    if (lh < 2 || bc > ec + 1 || ec > 255 || nw == 0 || nh == 0 || nd == 0 || ni == 0 || ne > 256)
        return true;
    return lf != 6 + lh + (ec - bc + 1) + nw + nh + nd + ni + nl + nk + ne + np;
}

// Where kpathsea finds each of the file names (one run of kpsewhich for all
// of them, as the programs that take a font by name look it up): name to
// path, names not found left out.
inline std::map<std::string, std::string> kpathseaPaths(const std::vector<std::string> &names,
                                                        const std::string &scratch)
{
    std::map<std::string, std::string> found;
    std::string listPath = scratch + "/kpsewhich.txt";
    for (size_t from = 0; from < names.size(); from += 500) {
        std::vector<std::string> arguments = {"kpsewhich"};
        arguments.insert(arguments.end(), names.begin() + long(from),
                         names.begin() + long(std::min(names.size(), from + 500)));
        runProgram(arguments, listPath);
        std::istringstream lines(readWholeFile(listPath));
        for (std::string line; std::getline(lines, line);)
            if (!line.empty() && line[0] == '/')
                found.emplace(std::filesystem::path(line).filename().string(), line);
    }
    return found;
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
