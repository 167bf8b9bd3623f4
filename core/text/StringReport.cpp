#include "core/text/StringReport.h"

#include "core/base/Error.h"
#include "core/base/Log.h"
#include "core/base/Panic.h"

namespace zkc::textdetail {

void fatalStop(const char *message)
{
    panic(makeError(String(message)));
}

void logInvalidUTF8(const char *message, const unsigned char *bytes, size_t count)
{
    error(message);
    error("  [");
    for (size_t i = 0; i < count; ++i) {
        if (i > 0)
            error(" ");
        error((unsigned int)bytes[i]);
    }
    error("]");
}

} // namespace zkc::textdetail
