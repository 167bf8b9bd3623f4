// fontconfig keeps what it reads of its configuration files for the whole run;
// the leak checker of sanitizer builds is told so instead of reporting it.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
