#include "core/base/BuildInfo.h"

namespace zkc {

const char *applicationName()
{
    return "Marqel";
}
const char *applicationVersion()
{
    return "0.1";
}

} // namespace zkc
