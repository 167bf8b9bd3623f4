#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/Data.h"
#include "core/base/Error.h"
#include "core/text/String.h"

typedef struct _cairo_font_face cairo_font_face_t;

namespace zkt {

// A font file opened with FreeType and handed to cairo as a font face. The
// face is read once when it is made and mostly only cairo uses it
// afterwards. A face may be opened on any thread (the font workers open the
// fonts a page is about to draw); it is then drawn on one thread at a time,
// while other threads may still look its glyphs up.
class FreeTypeFace {
public:
    ~FreeTypeFace();
    FreeTypeFace(const FreeTypeFace &) = delete;
    FreeTypeFace &operator=(const FreeTypeFace &) = delete;

    // The same bytes again, read anew; empty when they cannot be.
    using BytesReader = std::function<std::shared_ptr<zkc::Data>()>;

    // Opens the bytes of the font file at `path` (Type 1 .pfb or .pfa,
    // TrueType, OpenType); an error names the file when there are none, or
    // FreeType cannot read them or cairo cannot use them. `index` picks a
    // face of a font collection. With `readAgain`, a Type 1 program in PFB
    // segments keeps only the start of its clear-text part once FreeType
    // has read it (FreeType holds the glyph programs itself) and is read
    // again for a PDF file (when a page first shows the face, and when the
    // file is finished), for as long as the shortened program is made;
    // bytes read again that differ from the first are not used.
    static std::pair<std::shared_ptr<FreeTypeFace>, std::shared_ptr<zkc::BaseError<>>>
    open(const zkc::String &path, std::shared_ptr<zkc::Data> bytes, int32_t index = 0, BytesReader readAgain = nullptr);

    int64_t numberOfGlyphs() const { return _glyphCount; }
    // The glyph of a PostScript glyph name; 0 when the font has none.
    uint32_t glyphForName(const std::string &name) const;
    // The glyph of a Unicode code point through the font's Unicode map; 0
    // when there is none.
    uint32_t glyphForCodePoint(uint32_t codePoint) const;
    // False when the glyph's outline cannot be loaded (a damaged font).
    bool glyphLoads(uint32_t glyph) const;

    // cairo reads a face through FreeType as it draws with it (as it
    // creates a font of it, shows its glyphs, ends a page, finishes a
    // file), under a lock of its own that other code cannot take. What this
    // class asks FreeType of a face once it is made is asked under this
    // lock, and the drawing holds it around those calls of cairo's: no face
    // is read by two threads at once.
    static std::mutex &readingLock();
    // The glyph's PostScript name; empty when the font names no glyphs.
    std::string glyphName(uint32_t glyph) const;

    // Notes the glyphs of a run drawn with the face: `count` glyph numbers,
    // the first at `glyphs`, each `stride` bytes after the one before. A
    // Type 1 program (PFB) is read by cairo's subsetter, when a PDF file is
    // finished, as a program holding only the glyphs drawn so far (see
    // Type1ProgramSubset), which gives the same embedded font for less
    // work; FreeType reads the whole program.
    void noteDrawnGlyphs(const unsigned long *glyphs, size_t count, size_t stride);
    // True when the face is read through the shortened programs.
    bool shortensProgram() const;
    // Makes the shortened programs of the faces that have them, side by
    // side on the font workers (each worker holds the parts of one program
    // at a time), before a PDF file's subsetter asks for them one after
    // another: when nothing more is drawn with them. A program read before
    // its shortened one is made (as cairo reads it when a page first shows
    // the font) is read whole, and the shortened one is made meanwhile on a
    // font worker; a subsetter that reads it then gets the whole program,
    // which gives the same embedded font for more work.
    static void makeShortenedPrograms(const std::vector<std::shared_ptr<FreeTypeFace>> &faces);

    // The font's PostScript name; empty when it has none.
    const std::string &postscriptName() const { return _postscriptName; }

    // The slant and width factor that the program's own font matrix was
    // given beyond the file's (see type1ProgramWithEffects): the outlines
    // come out slanted and widened, and need no text matrix for it.
    double programSlant() const { return _programSlant; }
    double programExtend() const { return _programExtend; }
    void setProgramEffects(double slant, double extend)
    {
        _programSlant = slant;
        _programExtend = extend;
    }

    // What a Type 1 program says of itself that a PDF font descriptor
    // repeats, as pdfTeX reads it: the /FontBBox and /ItalicAngle of its
    // clear-text part and the /StdVW of its private dictionary (the stem
    // width, /StemV), each cut to a whole number; unset where the program
    // has none (or is no Type 1 program).
    struct ProgramDescription {
        bool hasBoundingBox = false, hasItalicAngle = false, hasStemWidth = false;
        int boundingBox[4] = {0, 0, 0, 0};
        int italicAngle = 0;
        int stemWidth = 0;
    };
    const ProgramDescription &programDescription() const { return _description; }

    cairo_font_face_t *cairoFace() const { return _cairoFace; }
    const zkc::String &path() const { return _path; }
    // The face's number in its font file (a font collection has several).
    int32_t faceIndex() const { return _index; }
    // The whole font file of an OpenType or TrueType face; null for a Type 1
    // program.
    std::shared_ptr<zkc::Data> sfntBytes() const;
    // The whole Type 1 program the face was made from (read again when it
    // was let go of); null for other fonts, or when it cannot be read as it
    // was.
    std::shared_ptr<zkc::Data> type1ProgramBytes() const;

private:
    FreeTypeFace() = default;
    struct Storage;

    zkc::String _path;
    int32_t _index = 0;
    std::shared_ptr<Storage> _storage;
    cairo_font_face_t *_cairoFace = nullptr;
    int64_t _glyphCount = 0;
    // Whether each glyph's outline loads, found once, under the face's lock.
    mutable std::vector<uint8_t> _glyphLoads;
    std::string _postscriptName;
    ProgramDescription _description;
    double _programSlant = 0, _programExtend = 1;
};

} // namespace zkt
