#include "core/base/platform/CryptoLibrary.h"

#include <openssl/crypto.h>

#include <mutex>

namespace zkc::platform {

void keepCryptoLibraryForWholeRun()
{
    static std::once_flag once;
    std::call_once(once, [] { OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); });
}

} // namespace zkc::platform
