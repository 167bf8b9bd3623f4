// fontconfig keeps what it reads of its configuration files for the whole run,
// and the SyncTeX parser library never frees the read buffer of a scanner;
// the leak checker of sanitizer builds is told so instead of reporting them.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libsynctex.so\n";
}
