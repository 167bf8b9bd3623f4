#include "engine/tex/driver/platform/PdfDocumentReader.h"

#include "core/base/Log.h"

#include <dlfcn.h>
#include <mutex>
#include <poppler.h>

namespace zkt::platform {

namespace {

// Poppler's GLib interface is opened the first time a PDF document is read:
// it brings some thirty libraries with it, which a run that reads no PDF
// would otherwise load (and relocate) at every start of the process.
struct PopplerCalls {
    decltype(&g_bytes_new) bytesNew = nullptr;
    decltype(&g_bytes_unref) bytesUnref = nullptr;
    decltype(&g_error_free) errorFree = nullptr;
    decltype(&g_object_unref) objectUnref = nullptr;
    decltype(&poppler_document_new_from_bytes) documentNewFromBytes = nullptr;
    decltype(&poppler_document_get_n_pages) documentPageCount = nullptr;
    bool loaded = false;
};

template <typename Function> bool bind(void *library, const char *name, Function &function)
{
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

const PopplerCalls &popplerCalls()
{
    static PopplerCalls calls;
    static std::once_flag once;
    std::call_once(once, [] {
        void *library = ::dlopen(ZK_POPPLER_GLIB_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char *reason = ::dlerror();
            zkc::error("pdfPageCount: cannot open " ZK_POPPLER_GLIB_SONAME ": ", reason ? reason : "");
            return;
        }
        // g_* come from GLib and GObject, which the library depends on.
        calls.loaded = bind(library, "g_bytes_new", calls.bytesNew) && bind(library, "g_bytes_unref", calls.bytesUnref)
                       && bind(library, "g_error_free", calls.errorFree)
                       && bind(library, "g_object_unref", calls.objectUnref)
                       && bind(library, "poppler_document_new_from_bytes", calls.documentNewFromBytes)
                       && bind(library, "poppler_document_get_n_pages", calls.documentPageCount);
        if (!calls.loaded)
            zkc::error("pdfPageCount: " ZK_POPPLER_GLIB_SONAME " lacks a function it should have");
    });
    return calls;
}

} // namespace

std::optional<int> pdfPageCount(const void *bytes, size_t length)
{
    if (!bytes || length == 0)
        return std::nullopt;
    const PopplerCalls &poppler = popplerCalls();
    if (!poppler.loaded)
        return std::nullopt;
    GBytes *data = poppler.bytesNew(bytes, length);
    GError *error = nullptr;
    PopplerDocument *document = poppler.documentNewFromBytes(data, nullptr, &error);
    poppler.bytesUnref(data);
    if (!document) {
        if (error)
            poppler.errorFree(error);
        return std::nullopt;
    }
    int pages = poppler.documentPageCount(document);
    poppler.objectUnref(document);
    return pages;
}

} // namespace zkt::platform
