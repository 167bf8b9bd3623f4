#pragma once

#include "core/text/String.h"

namespace zkc {

// The environment variable that, when set, names the resource folder (tests
// point it at the source tree's resources).
constexpr const char *resourcePathVariable = "MARQEL_RESOURCE_PATH";

// The folder of the application's resources: $MARQEL_RESOURCE_PATH when set,
// otherwise <prefix>/share/marqel for an executable installed as
// <prefix>/bin/<name>.
String resourcePath();

// The path of an existing file (anything that exists) or folder of that name
// in a resource folder, or the empty string. A missing file is logged.
String pathForResourceFile(const String &name);
String pathForResourceFolder(const String &name);

} // namespace zkc
