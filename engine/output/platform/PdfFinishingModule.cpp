#include "engine/output/platform/PdfFinishingModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <system_error>

namespace zkt {

namespace {

constexpr const char *moduleFile = "zktex-pdf-finish.so";

std::string programPath()
{
    char self[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    return length > 0 ? std::string(self, size_t(length)) : std::string();
}

struct Opened {
    const PdfFinishingModule *module = nullptr;
    std::string error;
};

Opened open()
{
    Opened opened;
    std::vector<std::string> places{pdfFinishingModulePath()};
#ifdef ZK_PDF_FINISHING_BUILD_DIR
    // A program of the build that lies deeper than one folder below it
    // finds the build's module; a program elsewhere (installed) never looks
    // there, whoever made that folder.
    std::string build = ZK_PDF_FINISHING_BUILD_DIR;
    if (programPath().rfind(build + "/", 0) == 0)
        places.push_back(build + "/lib/zktex/" + moduleFile);
#endif
    std::string tried;
    for (const std::string &place : places) {
        std::error_code failed;
        if (place.empty() || !std::filesystem::exists(place, failed)) {
            if (!place.empty())
                tried += (tried.empty() ? "" : ", ") + place;
            continue;
        }
        // Never closed: the steps and errors it makes run its code.
        void *handle = ::dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char *why = ::dlerror();
            opened.error = "cannot open " + place + ": " + (why ? why : "unknown reason");
            return opened;
        }
        auto entry = reinterpret_cast<PdfFinishingModuleEntry>(::dlsym(handle, pdfFinishingModuleEntryName));
        if (!entry) {
            opened.error = place + " has no entry " + pdfFinishingModuleEntryName;
            return opened;
        }
        opened.module = entry(pdfFinishingModuleVersion, sizeof(PdfFinishingModule));
        if (!opened.module)
            opened.error = place + " was built for another version of the program";
        return opened;
    }
    opened.error = std::string("the module ") + moduleFile + " is missing (looked for " + tried + ")";
    return opened;
}

} // namespace

std::string pdfFinishingModulePath()
{
    std::string self = programPath();
    if (self.empty())
        return {};
    std::filesystem::path program(self);
    return (program.parent_path().parent_path() / "lib" / "zktex" / moduleFile).lexically_normal().string();
}

const PdfFinishingModule *pdfFinishingModule(std::string &error)
{
    static const Opened opened = open();
    if (!opened.module)
        error = "PDF files cannot be finished or read: " + opened.error;
    return opened.module;
}

} // namespace zkt
