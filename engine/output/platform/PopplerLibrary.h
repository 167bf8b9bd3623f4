#pragma once

#include <glib-object.h>
#include <poppler.h>

namespace zkt::platform {

// Poppler's GLib interface, opened the first time a PDF document is read:
// it brings some thirty libraries with it, which a run that reads no PDF
// would otherwise load (and relocate) at every start of the process.
struct PopplerLibrary {
    decltype(&g_bytes_new) bytesNew = nullptr;
    decltype(&g_bytes_unref) bytesUnref = nullptr;
    decltype(&g_error_free) errorFree = nullptr;
    decltype(&g_free) free = nullptr;
    decltype(&g_filename_to_uri) filenameToUri = nullptr;
    decltype(&g_object_unref) objectUnref = nullptr;
    decltype(&g_object_get) objectGet = nullptr;
    decltype(&poppler_document_new_from_bytes) documentNewFromBytes = nullptr;
    decltype(&poppler_document_new_from_file) documentNewFromFile = nullptr;
    decltype(&poppler_document_get_n_pages) documentPageCount = nullptr;
    decltype(&poppler_document_get_page) documentPage = nullptr;
    decltype(&poppler_page_get_crop_box) pageCropBox = nullptr;
    decltype(&poppler_page_render_for_printing) pageRenderForPrinting = nullptr;
    // False when the library or one of its functions could not be found
    // (reported once).
    bool loaded = false;
};

// The library, opened on the first call (from any thread).
const PopplerLibrary &popplerLibrary();

} // namespace zkt::platform
