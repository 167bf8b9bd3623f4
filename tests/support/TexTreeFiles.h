#pragma once

// Files of the installed TeX tree, found as its own programs find them, and
// read whole: the tests' oracles read Debian's fonts and patterns this way.

#include <fstream>
#include <iterator>
#include <string>

#include "support/Command.h"

namespace zktest {

// The path kpsewhich gives for a file name; empty when it finds none (or
// kpsewhich is missing).
inline std::string kpsewhich(const std::string &name)
{
    std::string path = commandOutput("kpsewhich '" + name + "' 2>/dev/null");
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r' || path.back() == ' '))
        path.pop_back();
    return path;
}

// A file's bytes; empty when it cannot be read.
inline std::string fileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace zktest
