#pragma once

// Running Debian's bibtex beside ours, and the normalisations under which their
// outputs must agree.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/bibliography/support/BibtexTestSupport.h"

namespace zkt::testing {

inline std::string commandOutput(const std::string &command)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// What the installed TeX Live answers is asked once per program: every test
// asks the same, and each kpsewhich run reads TeX Live's file-name databases.
// (Kept to the end of the process: never destroyed while a test still runs.)
inline bool haveDebianBibtex()
{
    static const bool have = !commandOutput("command -v bibtex").empty();
    return have;
}

inline std::string kpsewhich(const std::string &name)
{
    static std::mutex mutex;
    static auto *found = new std::map<std::string, std::string>();
    std::lock_guard<std::mutex> lock(mutex);
    auto it = found->find(name);
    if (it == found->end())
        it = found->emplace(name, commandOutput("kpsewhich " + name)).first;
    return it->second;
}

// The folder holding the standard styles (plain.bst and its siblings).
inline std::string standardStyleFolder()
{
    std::string path = kpsewhich("plain.bst");
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Runs Debian's bibtex on folder/base.aux in that folder (styles and databases
// are looked for there first, then in the TeX tree).
inline void runDebian(const std::string &folder, const std::string &base)
{
    std::string command = "cd '" + folder + "' && bibtex '" + base + "' >/dev/null 2>&1";
    int rc = std::system(command.c_str());
    (void)rc;
}

// bibtex breaks .bbl lines longer than 79 bytes at a blank and starts the
// rest with two spaces; ours breaks only past 2048. Joining those breaks is
// the only normalisation: every other byte must agree.
inline std::string unwrapBbl(const std::string &bbl)
{
    std::string joined;
    joined.reserve(bbl.size());
    for (size_t i = 0; i < bbl.size(); ++i) {
        if (bbl[i] == '\n' && i + 2 < bbl.size() && bbl[i + 1] == ' ' && bbl[i + 2] == ' ') {
            joined += ' ';
            i += 2;
            continue;
        }
        joined += bbl[i];
    }
    return joined;
}

// The log without the banner, the capacity line and the notes on tables that
// grew; without the usage
// statistics too unless they are asked to stay.
inline std::string comparableLog(const std::string &log, bool keepStatistics = false)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < log.size()) {
        size_t nl = log.find('\n', start);
        if (nl == std::string::npos)
            nl = log.size();
        lines.push_back(log.substr(start, nl - start));
        start = nl + 1;
    }
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        if (i == 0 && (line.rfind("This is ", 0) == 0))
            continue;
        if (line.rfind("Capacity: ", 0) == 0 || line.rfind("Reallocated ", 0) == 0)
            continue;
        if (!keepStatistics && line.rfind("You've used ", 0) == 0) {
            // The statistics block: three more lines, a heading and 37 counts.
            size_t j = i + 1;
            while (j < lines.size() && (lines[j].rfind("            ", 0) == 0))
                ++j;
            if (j < lines.size() && lines[j].rfind("and the built_in function-call counts", 0) == 0) {
                ++j;
                while (j < lines.size() && lines[j].find(" -- ") != std::string::npos &&
                       lines[j].find(' ') == lines[j].find(" -- "))
                    ++j;
            }
            i = j - 1;
            continue;
        }
        out += line;
        out += '\n';
    }
    return out;
}

} // namespace zkt::testing
