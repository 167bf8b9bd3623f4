#pragma once

namespace zkc {

// The application's name as it appears in folders and reports, and its version.
const char *applicationName();
const char *applicationVersion();

} // namespace zkc
