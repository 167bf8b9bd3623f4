#pragma once

// The standard output of a shell command; the tests' own fixed commands only.

#include <cstdio>
#include <string>

namespace zktest {

// `status`, when given, receives pclose's status (-1 when nothing ran).
inline std::string commandOutput(const std::string &command, int *status = nullptr)
{
    std::string output;
    if (status)
        *status = -1;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[4096];
    size_t count;
    while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, count);
    int result = pclose(pipe);
    if (status)
        *status = result;
    return output;
}

} // namespace zktest
