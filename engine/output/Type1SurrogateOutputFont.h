#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/Data.h"
#include "core/base/Reader.h"
#include "engine/output/OutputFont.h"

namespace zkt {

class FreeTypeFace;

// A TeX font drawn with the outline font its surrogate map (".k2u") names.
// The map's first line names the font file; the next 256 lines give, for
// each character code, the code point the character stands for in text,
// optionally followed by the name of its glyph in the font file (outline
// fonts that are found by glyph name, such as Type 1 fonts, need it). A
// further line "effects SLANT EXTEND" may slant or widen the outlines; then
// "encoding FILE" says that the glyph names are those of the font map's
// encoding file FILE (rather than the font program's own encoding), and
// "text CODE HEX" lines give the text of a code in pdfTeX's character maps
// (UTF-16 in hexadecimal digits, "-" for none) where it is not the code
// point of the code's line; "utext CODE HEX" lines the same for
// xdvipdfmx's character maps.
class Type1SurrogateOutputFont final : public UnicodeOutputFont {
public:
    // Finds a font file by the name the map gives; empty when none is found.
    using FileLocator = std::function<zkc::String(const zkc::String &name)>;

    // Reads the font file it names; `read` (by default from the disk).
    using FileReader = std::function<std::shared_ptr<zkc::Data>(const zkc::String &path)>;

    // Opens the font file at a path, slanted and widened as given (see
    // openFace); by default a face of its own for each font. Fonts that
    // share a face are embedded in a PDF file as one font.
    using FaceOpener = std::function<std::pair<std::shared_ptr<FreeTypeFace>, std::shared_ptr<zkc::BaseError<>>>(
        const zkc::String &path, double slant, double extend)>;

    // The face of the font file `bytes` read from `path`. A Type 1 program
    // that is to be slanted or widened is opened as a program of its own
    // with the effects in its font matrix and a name of its own, as pdfTeX
    // embeds it (the face's programSlant and programExtend say so); any
    // other file is opened as it is, for the effects to be drawn through
    // the text matrix. With `read`, a Type 1 program is read again from
    // `path` for a PDF file, rather than held meanwhile (see
    // FreeTypeFace::open).
    static std::pair<std::shared_ptr<FreeTypeFace>, std::shared_ptr<zkc::BaseError<>>>
    openFace(const zkc::String &path, const std::shared_ptr<zkc::Data> &bytes, double slant, double extend,
             const FileReader &read = nullptr);

    // What a map's text says of the font file it is drawn from: its name
    // (the first line) and the effects line's slant and width factor. False
    // when the text has no first line.
    struct FaceRequest {
        zkc::String fileName;
        double slant = 0;
        double extend = 1;
    };
    static bool faceRequestOfMap(std::string_view text, FaceRequest &request);

    std::shared_ptr<zkc::BaseError<>> initWithReader(zkc::Reader &reader, const FileLocator &locate, double size,
                                                     const FileReader &read = nullptr,
                                                     const FaceOpener &open = nullptr);
    // The same from the map's text.
    std::shared_ptr<zkc::BaseError<>> initWithText(std::string_view text, const FileLocator &locate, double size,
                                                   const FileReader &read = nullptr, const FaceOpener &open = nullptr);

    // The same font at another size: every size of a TeX font is drawn
    // through the same map and face, which are read once.
    std::shared_ptr<Type1SurrogateOutputFont> atSize(double size) const;

    const BackendFontIdentifier &backendIdentifier() const override { return _identifier; }
    bool isNative() const override { return false; }
    void writeCharactersToOutput(const uint32_t *characters, uint64_t count, uint32_t fontIndex,
                                 OutputPageContext &page, const zkc::Colour &colour) override;

    const std::shared_ptr<FreeTypeFace> &face() const override { return _face; }
    // x scale and slant still to be applied to the outlines in the font's
    // own space: none when the face's program carries them.
    double extend() const override;
    double slant() const override;

    int32_t unicodeForCode(uint32_t code) const { return code < 256 ? _codes->unicode[code] : 0; }
    // The text pdfTeX's character map gives the code (empty for none).
    std::u32string pdfTeXText(uint32_t code) const;
    // The text xdvipdfmx's character maps give the code (from its glyph's
    // name; empty for none).
    std::u32string unicodeModeText(uint32_t code) const;
    // The font map's encoding file the glyph names come from; empty when
    // they are the font program's own.
    const std::string &encodingFile() const { return _codes->encodingFile; }
    uint32_t glyphForCode(uint32_t code) const { return code < 256 ? checkedGlyph(code) : 0; }
    // The glyph the code names, its outline not tried: for naming glyphs
    // (the widths of those a page drew), not for drawing.
    uint32_t namedGlyphForCode(uint32_t code) const { return code < 256 ? _codes->glyphs[code] : 0; }

private:
    BackendFontIdentifier _identifier;
    // What the map says of the codes, the same at every size: read once and
    // shared by the sizes (a document of many sizes of a font loads
    // hundreds).
    struct Codes {
        std::array<int32_t, 256> unicode{};
        // The glyph of each code as its name gives it.
        std::array<uint32_t, 256> glyphs{};
        std::string encodingFile;
        // pdfTeX's texts where they are not the code points of `unicode`.
        std::vector<std::pair<uint8_t, std::u32string>> texts;
        // xdvipdfmx's texts where they are not the code points of `unicode`.
        std::vector<std::pair<uint8_t, std::u32string>> unicodeModeTexts;
    };
    std::shared_ptr<const Codes> _codes = std::make_shared<const Codes>();
    // Whether the outline of a code's glyph loads is found when it is first
    // used.
    uint32_t checkedGlyph(uint32_t code) const;
    enum : uint8_t { unchecked, loads, damaged };
    mutable std::array<std::atomic<uint8_t>, 256> _checked{};
    std::shared_ptr<FreeTypeFace> _face;
    double _slant = 0;
    double _extend = 1;
};

} // namespace zkt
