#pragma once

// A font program held in memory as FreeType reads it: the oracle the tests
// hold the engine's own font programs against.

#include <string>
#include <utility>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace zktest {

class MemoryFontFace {
public:
    explicit MemoryFontFace(std::string bytes) : _bytes(std::move(bytes))
    {
        if (FT_Init_FreeType(&_library) != 0)
            return;
        if (FT_New_Memory_Face(_library, reinterpret_cast<const FT_Byte *>(_bytes.data()), FT_Long(_bytes.size()), 0,
                               &_face) != 0)
            _face = nullptr;
    }
    ~MemoryFontFace()
    {
        if (_face)
            FT_Done_Face(_face);
        if (_library)
            FT_Done_FreeType(_library);
    }
    MemoryFontFace(const MemoryFontFace &) = delete;
    MemoryFontFace &operator=(const MemoryFontFace &) = delete;

    // Null when FreeType cannot read the program.
    FT_Face face() const { return _face; }

protected:
    FT_Face _face = nullptr;

private:
    std::string _bytes;
    FT_Library _library = nullptr;
};

} // namespace zktest
