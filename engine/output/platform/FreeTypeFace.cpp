#include "engine/output/platform/FreeTypeFace.h"
#include "engine/output/platform/FontTableCheck.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <mutex>

#include "core/base/Data.h"
#include "core/base/File.h"

namespace zkt {

namespace {

// FreeType's library object, made once; faces are made and read under its
// lock (a library is not safe for concurrent face creation).
std::mutex &libraryMutex()
{
    static std::mutex m;
    return m;
}

FT_Library library()
{
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l))
            l = nullptr;
        return l;
    }();
    return lib;
}

} // namespace

// The face and the bytes it was read from; kept until cairo lets go of the
// face.
struct FreeTypeFace::Storage {
    std::shared_ptr<zkc::Data> bytes;
    FT_Face face = nullptr;
    ~Storage()
    {
        if (face) {
            std::lock_guard<std::mutex> lock(libraryMutex());
            FT_Done_Face(face);
        }
    }
};

namespace {

const cairo_user_data_key_t storageKey = {};

void releaseStorage(void *data) { delete static_cast<std::shared_ptr<void> *>(data); }

// TrueType, OpenType (CFF) and collections: the files whose tables are read
// by cairo's subsetters.
bool isSfnt(const uint8_t *p, size_t n)
{
    if (n < 4)
        return false;
    uint32_t tag = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    return tag == 0x00010000 || tag == 0x4F54544F || tag == 0x74727565 || tag == 0x74746366;
}

} // namespace

std::pair<std::shared_ptr<FreeTypeFace>, std::shared_ptr<zkc::BaseError<>>>
FreeTypeFace::open(const zkc::String &path, std::shared_ptr<zkc::Data> bytes, int32_t index)
{
    auto storage = std::make_shared<Storage>();
    storage->bytes = std::move(bytes);
    if (!storage->bytes || storage->bytes->length() == 0)
        return {nullptr, zkc::makeError(zkc::String("FreeTypeFace::open: could not read the font file ") + path)};
    // An OpenType or TrueType face is checked before cairo's subsetter sees
    // it: a damaged one is refused here rather than read out of bounds when
    // the PDF is finished.
    if (isSfnt(storage->bytes->bytes(), storage->bytes->length())) {
        std::string problem = checkFontTables(storage->bytes->bytes(), storage->bytes->length(), index);
        if (!problem.empty())
            return {nullptr, zkc::makeError(zkc::String("FreeTypeFace::open: the font file ") + path
                                            + " is damaged: " + zkc::String(problem))};
    }
    {
        std::lock_guard<std::mutex> lock(libraryMutex());
        FT_Library lib = library();
        if (!lib)
            return {nullptr, zkc::makeError("FreeTypeFace::open: FreeType could not be started")};
        FT_Error e = FT_New_Memory_Face(lib, static_cast<const FT_Byte *>(storage->bytes->bytes()),
                                        FT_Long(storage->bytes->length()), FT_Long(index), &storage->face);
        if (e || !storage->face) {
            storage->face = nullptr;
            return {nullptr, zkc::makeError(zkc::String("FreeTypeFace::open: not a font file FreeType can read: ") + path)};
        }
    }
    std::shared_ptr<FreeTypeFace> result(new FreeTypeFace);
    result->_path = path;
    result->_storage = storage;
    result->_glyphCount = storage->face->num_glyphs;
    // No character map is active: the PDF writer then learns each glyph's
    // text only from the text drawn with it, and keeps all glyphs of a font
    // in one embedded font.
    storage->face->charmap = nullptr;
    if (const char *name = FT_Get_Postscript_Name(storage->face))
        result->_postscriptName = name;
    cairo_font_face_t *face = cairo_ft_font_face_create_for_ft_face(storage->face, 0);
    if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(face);
        return {nullptr, zkc::makeError(zkc::String("FreeTypeFace::open: cairo cannot use the font ") + path)};
    }
    // cairo may keep the face beyond this object: it holds the storage too.
    auto *hold = new std::shared_ptr<void>(storage);
    if (cairo_font_face_set_user_data(face, &storageKey, hold, releaseStorage) != CAIRO_STATUS_SUCCESS) {
        delete hold;
        cairo_font_face_destroy(face);
        return {nullptr, zkc::makeError("FreeTypeFace::open: out of memory")};
    }
    result->_cairoFace = face;
    return {result, nullptr};
}

FreeTypeFace::~FreeTypeFace()
{
    if (_cairoFace)
        cairo_font_face_destroy(_cairoFace);
}

uint32_t FreeTypeFace::glyphForName(const std::string &name) const
{
    std::lock_guard<std::mutex> lock(libraryMutex());
    FT_Face face = _storage->face;
    if (!_glyphsByNameMade) {
        _glyphsByNameMade = true;
        if (FT_HAS_GLYPH_NAMES(face)) {
            _glyphsByName.reserve(size_t(_glyphCount));
            char buffer[256];
            for (FT_UInt glyph = 0; glyph < FT_UInt(_glyphCount); glyph++) {
                if (FT_Get_Glyph_Name(face, glyph, buffer, sizeof buffer) != 0)
                    continue;
                // A name that filled the buffer may have been cut short.
                size_t length = std::strlen(buffer);
                if (length + 1 < sizeof buffer)
                    _glyphsByName.try_emplace(std::string(buffer, length), uint32_t(glyph));
            }
        }
    }
    auto found = _glyphsByName.find(name);
    if (found != _glyphsByName.end())
        return found->second;
    return FT_Get_Name_Index(face, name.c_str());
}

uint32_t FreeTypeFace::glyphForCodePoint(uint32_t codePoint) const
{
    std::lock_guard<std::mutex> lock(libraryMutex());
    if (FT_Select_Charmap(_storage->face, FT_ENCODING_UNICODE) != 0)
        return 0;
    uint32_t glyph = FT_Get_Char_Index(_storage->face, codePoint);
    _storage->face->charmap = nullptr;
    return glyph;
}

bool FreeTypeFace::glyphLoads(uint32_t glyph) const
{
    std::lock_guard<std::mutex> lock(libraryMutex());
    if (glyph >= uint32_t(_glyphCount))
        return false;
    // Every TeX font drawn from this face asks again for the glyphs it draws.
    if (_glyphLoads.empty())
        _glyphLoads.assign(size_t(_glyphCount), 0);
    uint8_t &state = _glyphLoads[glyph];
    if (state == 0)
        state = FT_Load_Glyph(_storage->face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0 ? 1 : 2;
    return state == 1;
}

std::string FreeTypeFace::glyphName(uint32_t glyph) const
{
    std::lock_guard<std::mutex> lock(libraryMutex());
    if (glyph >= uint32_t(_glyphCount) || !FT_HAS_GLYPH_NAMES(_storage->face))
        return {};
    char name[128];
    if (FT_Get_Glyph_Name(_storage->face, glyph, name, sizeof name) != 0)
        return {};
    return name;
}

} // namespace zkt
