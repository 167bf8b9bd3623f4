#pragma once

#include "core/files/FilesTestSupport.h"
#include "support/MissingOracle.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace qd::testing {

// The tests read the resource folder assembled in the build folder.
inline const bool resourcePathSet = [] {
    setenv("MARQEL_RESOURCE_PATH", ZK_BINARY_DIR "/share/marqel", 0);
    return true;
}();

// The process's own data folder, so that the shared settings and state that
// tests change never reach the user's: a private folder made once per test
// program and removed when it ends. A test program run as a child of another
// keeps the data folder its parent gave it.
inline const bool privateDataHomeSet = [] {
    if (std::getenv("ZK_TEST_PRIVATE_DATA_HOME")) {
        return true;
    }
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && base[0] == '/' ? base : "/tmp") + "/zk-app-data-XXXXXX";
    static std::vector<char> folder;
    folder.assign(pattern.begin(), pattern.end());
    folder.push_back('\0');
    if (!mkdtemp(folder.data())) {
        return false;
    }
    setenv("XDG_DATA_HOME", folder.data(), 1);
    setenv("ZK_TEST_PRIVATE_DATA_HOME", folder.data(), 1);
    std::atexit([] {
        std::string command = "rm -rf '" + std::string(folder.data()) + "'";
        (void)std::system(command.c_str());
    });
    return true;
}();

using zkc::testing::LogCapture;
using zkc::testing::ScratchFolder;

// The standard output of a shell command and its exit status.
inline std::pair<std::string, int> runCommand(const std::string &command)
{
    std::string output;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return {std::string(), -1};
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, n);
    }
    int status = pclose(pipe);
    return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

inline bool haveProgram(const std::string &name)
{
    return runCommand("command -v " + name + " >/dev/null 2>&1").second == 0;
}

// A missing outside program skips the test, except under CI, where it fails.
#define QD_REQUIRE_PROGRAM(name)                                                                                       \
    do {                                                                                                               \
        if (!::qd::testing::haveProgram(name)) {                                                                       \
            ZK_MISSING_ORACLE() << "missing program " << name;                                                         \
        }                                                                                                              \
    } while (0)

// The system's Python (a shim in front of it may be slow to start).
inline std::string python()
{
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

inline std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

inline std::string fixturePath(const std::string &name)
{
    return std::string(ZK_SOURCE_DIR) + "/tests/app/fixtures/" + name;
}

// A message catalogue in the MO format with the entries in the order given
// (sorted by the writer, as msgfmt does), little- or big-endian.
inline std::string makeMO(std::map<std::string, std::string> entries, bool bigEndian = false)
{
    auto word = [&](uint32_t v) {
        std::string w(4, '\0');
        for (int i = 0; i < 4; i++) {
            w[bigEndian ? 3 - i : i] = char((v >> (8 * i)) & 0xff);
        }
        return w;
    };
    uint32_t n = uint32_t(entries.size());
    uint32_t originals = 28, translations = originals + 8 * n, strings = translations + 8 * n;
    std::string head =
        word(0x950412de) + word(0) + word(n) + word(originals) + word(translations) + word(0) + word(strings);
    std::string otable, ttable, pool;
    uint32_t at = strings;
    for (const auto &[k, v] : entries) {
        otable += word(uint32_t(k.size())) + word(at);
        pool += k + '\0';
        at += uint32_t(k.size()) + 1;
    }
    for (const auto &[k, v] : entries) {
        ttable += word(uint32_t(v.size())) + word(at);
        pool += v + '\0';
        at += uint32_t(v.size()) + 1;
    }
    return head + otable + ttable + pool;
}

} // namespace qd::testing
