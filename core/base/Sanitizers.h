#pragma once

// Whether this build runs under AddressSanitizer or ThreadSanitizer. GCC says
// so by its macros, clang by __has_feature; code that takes another road
// under a sanitizer (freeing everything for the leak check, registering
// memory the leak checker does not scan) asks here.

#if defined(__SANITIZE_ADDRESS__)
#define ZK_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZK_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define ZK_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZK_THREAD_SANITIZER 1
#endif
#endif
