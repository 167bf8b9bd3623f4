#include "engine/output/platform/PopplerLibrary.h"

#include "core/base/Log.h"

#include <dlfcn.h>
#include <mutex>

namespace zkt::platform {

namespace {

template <typename Function>
bool bindPopplerCall(void *library, const char *name, Function &function)
{
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

} // namespace

const PopplerLibrary &popplerLibrary()
{
    static PopplerLibrary calls;
    static std::once_flag once;
    std::call_once(once, [] {
        void *library = ::dlopen(ZK_POPPLER_GLIB_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char *reason = ::dlerror();
            zkc::error("popplerLibrary: cannot open " ZK_POPPLER_GLIB_SONAME ": ", reason ? reason : "");
            return;
        }
        // g_* come from GLib and GObject, which the library depends on.
        calls.loaded = bindPopplerCall(library, "g_bytes_new", calls.bytesNew) &&
                       bindPopplerCall(library, "g_bytes_unref", calls.bytesUnref) &&
                       bindPopplerCall(library, "g_error_free", calls.errorFree) &&
                       bindPopplerCall(library, "g_free", calls.free) &&
                       bindPopplerCall(library, "g_filename_to_uri", calls.filenameToUri) &&
                       bindPopplerCall(library, "g_object_unref", calls.objectUnref) &&
                       bindPopplerCall(library, "g_object_get", calls.objectGet) &&
                       bindPopplerCall(library, "poppler_document_new_from_bytes", calls.documentNewFromBytes) &&
                       bindPopplerCall(library, "poppler_document_new_from_file", calls.documentNewFromFile) &&
                       bindPopplerCall(library, "poppler_document_get_n_pages", calls.documentPageCount) &&
                       bindPopplerCall(library, "poppler_document_get_page", calls.documentPage) &&
                       bindPopplerCall(library, "poppler_page_get_crop_box", calls.pageCropBox) &&
                       bindPopplerCall(library, "poppler_page_render_for_printing", calls.pageRenderForPrinting);
        if (!calls.loaded)
            zkc::error("popplerLibrary: " ZK_POPPLER_GLIB_SONAME " lacks a function it should have");
    });
    return calls;
}

} // namespace zkt::platform
