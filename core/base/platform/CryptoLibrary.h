#pragma once

namespace zkc::platform {

// Starts OpenSSL's cryptography library so that it is never torn down while
// the process exits: threads still running then (detached workers, the HTTP
// engine) may go on computing digests. Cheap after the first call; call it
// before the first use of the library and before anything else (libcurl)
// starts it.
void keepCryptoLibraryForWholeRun();

} // namespace zkc::platform
