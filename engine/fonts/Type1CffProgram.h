#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zkt {

// A Type 1 font program read whole (PFB segments, or a clear-text part
// followed by its eexec-encrypted part, binary or in hexadecimal digits, as
// a PDF file embeds it), from which a bare CFF program of some of its glyphs
// is made: the Type 1 program converted as xdvipdfmx embeds TeX's Type 1
// fonts in a Unicode-mode PDF file (FontFile3, subtype Type1C). Each glyph
// program is interpreted, its subroutines and the flex and hint
// replacement procedures followed, and written again as a Type 2 glyph
// program: the width and side bearing folded into the width and the first
// moveto, flex as two curves, hint replacement as hint masks, an accented
// character (seac) as endchar with the accent's offset and the two
// characters' codes.
class Type1CffProgram {
public:
    // Empty, with `error` saying why, when the bytes are not a Type 1
    // program this can read. `clearLength`, when not 0, is where the
    // encrypted part starts (a PDF file's /Length1).
    static std::unique_ptr<Type1CffProgram> read(std::string_view bytes, std::string &error, size_t clearLength = 0);
    ~Type1CffProgram();

    const std::string &fontName() const;
    // From the clear text: the font's italic angle, whether it is fixed
    // pitch, its bounding box; from the private dictionary: whether it is
    // bold by force, and its standard vertical stem width.
    double italicAngle() const;
    bool isFixedPitch() const;
    bool forceBold() const;
    const double *boundingBox() const;
    // Six numbers; [0.001 0 0 0.001 0 0] unless the program says otherwise.
    const double *fontMatrix() const;
    bool hasStdVW() const;
    double stdVW() const;
    // The glyph name of each code in the program's own encoding ("" for
    // none; the standard encoding's names where it uses that).
    const std::vector<std::string> &encoding() const;
    // The names of the glyph programs, in the program's order.
    std::vector<std::string> glyphNames() const;
    bool hasGlyph(const std::string &name) const;

    // The glyph's advance width and the box of all the points its outline
    // goes through or is pulled towards (in the program's units); false,
    // with `error` saying why, when the glyph is missing or its program
    // cannot be interpreted.
    bool glyphMetrics(const std::string &name, double &width, double box[4], std::string &error) const;

    // The CFF program of the glyphs named (.notdef first, the characters
    // of accented ones added), in the order: .notdef, the glyphs the
    // encoding gives codes in the order of their first codes, then the
    // others; empty, with `error` saying why, when a glyph is missing or a
    // glyph program cannot be converted.
    std::string cff(const std::vector<std::string> &glyphs, std::string &error) const;

    struct Parts;

private:
    Type1CffProgram();
    std::unique_ptr<Parts> _parts;
};

} // namespace zkt
