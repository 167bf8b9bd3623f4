// The SyncTeX parser library never frees the read buffer it allocates for a
// scanner in synctex_scanner_new_with_output_file: the leak checker of
// sanitized builds is told so. Nothing else is suppressed: fontconfig is
// shut down at exit under a leak checker (tools/sanitizers/FontconfigAtExit.cpp),
// and a scanner of ours never freed still shows through what the library
// allocated elsewhere (tools/sanitizers/lsan.supp, tests/sanitizers).
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:synctex_scanner_new_with_output_file\n";
}
