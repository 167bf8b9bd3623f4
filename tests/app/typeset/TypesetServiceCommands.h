#pragma once

// Lines that tests/servers/typeset_service.py takes on its command channel.

#include <string>

namespace qd::testing {

// Every answer from now on: these bytes with this HTTP status.
inline std::string typesetServiceRawAnswer(int status, const std::string &body)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : body) {
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 15]);
    }
    return "raw " + std::to_string(status) + " " + hex;
}

} // namespace qd::testing
