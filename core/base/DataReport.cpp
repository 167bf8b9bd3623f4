#include "core/base/DataReport.h"

#include <cstdio>
#include <cstdlib>

#include "core/text/String.h"

namespace zkc::datadetail {

void fatalStop(const String& message) {
    std::fprintf(stderr, "Panic called with error: %s\n", message.stdString().c_str());
    std::fflush(stderr);
    std::abort();
}

void logError(const String& message) {
    std::fprintf(stderr, "Error: %s\n", message.stdString().c_str());
}

} // namespace zkc::datadetail
