// Under a leak checker (AddressSanitizer's, or LeakSanitizer's run-time library
// preloaded into a normal build) fontconfig is shut down at exit, after every
// other static object of the program is gone: its configuration, caches and
// name tables are then freed, so what the leak checker still finds through
// fontconfig is a pattern, font set or object set one of ours never freed.
// fontconfig keeps some of those tables behind pointers it stores as offsets,
// which the leak checker cannot follow: without this they would show as
// leaks, and a suppression wide enough to hide them hid ours too. A pattern
// of ours still holding one of fontconfig's caches stops the program in
// fontconfig's own check at shutdown.
// Elsewhere this does nothing: an ordinary run leaves the clean-up to the
// system, and nothing can use fontconfig after it.

#include <fontconfig/fontconfig.h>

extern "C" void __lsan_do_leak_check(void) __attribute__((weak));

namespace {

struct FontconfigAtExit {
    ~FontconfigAtExit()
    {
        if (&__lsan_do_leak_check != nullptr) {
            FcFini();
        }
    }
};

// Made before every other static object of the program, so destroyed after
// them (the leak check runs later still).
FontconfigAtExit fontconfigAtExit __attribute__((init_priority(101)));

} // namespace
