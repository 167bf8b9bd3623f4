#include "core/text/StringReport.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zkc::textdetail {

void fatalStop(const char *message) {
    std::fprintf(stderr, "Panic called with error: %s\n", message);
    std::fflush(stderr);
    std::exit(1);
}

void logInvalidUTF8(const char *message, const unsigned char *bytes, size_t count) {
    std::string line = message;
    line += "  [";
    for (size_t i = 0; i < count; ++i) {
        if (i > 0)
            line += " ";
        line += std::to_string((unsigned)bytes[i]);
    }
    line += "]";
    std::fprintf(stderr, "Error: %s\n", line.c_str());
    std::fflush(stderr);
}

} // namespace zkc::textdetail
