#pragma once

// Tests that run one of the command-line tools of the build (zkcloud, ...).
// A build configured without the tools (the ThreadSanitizer build) skips
// them; in a build that makes the tools a missing one is a failure, never a
// skip.
//
//     if (!std::filesystem::exists(program))
//         ZK_TOOL_NOT_BUILT("zkcloud");

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace zktest {

// Whether this build makes the command-line tools, as its CMake cache says.
inline bool buildMakesTools()
{
    std::ifstream cache(std::string(ZK_BINARY_DIR) + "/CMakeCache.txt");
    const std::string key = "ZK_BUILD_TOOLS:BOOL=";
    for (std::string line; std::getline(cache, line);) {
        if (line.rfind(key, 0) == 0) {
            std::string value = line.substr(key.size());
            return !(value == "OFF" || value == "0" || value == "FALSE" || value == "NO");
        }
    }
    return true;
}

} // namespace zktest

#define ZK_TOOL_NOT_BUILT(name)                                                                                        \
    if (::zktest::buildMakesTools()) {                                                                                 \
        FAIL() << (name) << " is missing from a build that makes the tools";                                           \
    }                                                                                                                  \
    GTEST_SKIP() << "this build makes no command-line tools (" << (name) << ")"
