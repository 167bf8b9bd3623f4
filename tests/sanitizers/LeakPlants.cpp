// Leaks of ours made through fontconfig and the SyncTeX parser library, for
// tests/sanitizers/leak-plants.sh: each must be reported by the leak checker
// with the project's suppressions in force, and the clean run must not be.
//   leak_plants MODE SYNCTEX_OUTPUT
// MODE: clean, fontconfig-pattern, fontconfig-font-set, fontconfig-match or
// synctex-scanner. SYNCTEX_OUTPUT: the output whose .synctex file the
// library reads.

#include <fontconfig/fontconfig.h>
#include <synctex_parser.h>

#include <cstdio>
#include <cstring>
#include <thread>

namespace {

// What the engine and the application do with fontconfig: a family's best
// match and a listing, every pattern and set destroyed unless `keep` names it.
void useFontconfig(const char *keep)
{
    FcInit();
    FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>("serif:weight=200"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern *match = FcFontMatch(nullptr, pattern, &result);
    if (std::strcmp(keep, "fontconfig-match") != 0 && match) {
        FcPatternDestroy(match);
    }
    if (std::strcmp(keep, "fontconfig-pattern") != 0) {
        FcPatternDestroy(pattern);
    }
    FcObjectSet *objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FILE, nullptr);
    FcPattern *any = FcPatternCreate();
    FcFontSet *set = FcFontList(nullptr, any, objects);
    if (std::strcmp(keep, "fontconfig-font-set") != 0 && set) {
        FcFontSetDestroy(set);
    }
    FcPatternDestroy(any);
    FcObjectSetDestroy(objects);
}

// What the viewer's scanner does: open, parse, query, free unless kept.
bool useSyncTex(const char *keep, const char *output)
{
    synctex_scanner_p scanner = synctex_scanner_new_with_output_file(output, nullptr, 1);
    if (scanner) {
        scanner = synctex_scanner_parse(scanner);
    }
    if (!scanner || !synctex_scanner_input(scanner)) {
        std::fprintf(stderr, "leak_plants: the SyncTeX file of %s was not read\n", output);
        return false;
    }
    if (std::strcmp(keep, "synctex-scanner") != 0) {
        synctex_scanner_free(scanner);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: leak_plants MODE SYNCTEX_OUTPUT\n");
        return 2;
    }
    // Each on a thread of its own, which ends before the leak check: a
    // pointer to what was kept can then stay in no register or stack slot
    // the leak checker would take for a reference.
    bool read = false;
    std::thread([&] { useFontconfig(argv[1]); }).join();
    std::thread([&] { read = useSyncTex(argv[1], argv[2]); }).join();
    return read ? 0 : 3;
}
