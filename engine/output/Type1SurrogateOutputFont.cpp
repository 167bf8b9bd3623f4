#include "engine/output/Type1SurrogateOutputFont.h"

#include <cstdlib>
#include <string_view>

#include "core/base/File.h"

#include "core/base/Log.h"
#include "engine/output/OutputContext.h"
#include "engine/output/Type1ProgramEffects.h"
#include "engine/output/platform/FreeTypeFace.h"

namespace zkt {

namespace {

// The lines of a text, each without its line end.
class Lines {
public:
    explicit Lines(std::string_view text) : _text(text) {}

    // The next line; false at the end of the text.
    bool next(std::string_view &line)
    {
        if (_at >= _text.size())
            return false;
        size_t end = _text.find('\n', _at);
        if (end == std::string_view::npos)
            end = _text.size();
        line = _text.substr(_at, end - _at);
        _at = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        return true;
    }

private:
    std::string_view _text;
    size_t _at = 0;
};

// The slant and width factor of an effects line ("effects SLANT EXTEND"),
// each kept as it was when out of bounds or when the line is another.
void readEffects(std::string_view line, double &slant, double &extend)
{
    if (line.substr(0, 8) != "effects ")
        return;
    std::string effects(line);
    char *end = nullptr;
    double readSlant = std::strtod(effects.c_str() + 8, &end);
    double readExtend = std::strtod(end, nullptr);
    if (readExtend > 0.01 && readExtend < 100)
        extend = readExtend;
    if (readSlant > -10 && readSlant < 10)
        slant = readSlant;
}

} // namespace

bool Type1SurrogateOutputFont::faceRequestOfMap(std::string_view text, FaceRequest &request)
{
    Lines lines(text);
    std::string_view line;
    if (!lines.next(line))
        return false;
    request = FaceRequest{};
    request.fileName = zkc::String(std::string(line));
    for (int code = 0; code < 256; code++)
        if (!lines.next(line))
            return true;
    if (lines.next(line))
        readEffects(line, request.slant, request.extend);
    return true;
}

std::shared_ptr<zkc::BaseError<>> Type1SurrogateOutputFont::initWithReader(zkc::Reader &reader,
                                                                           const FileLocator &locate, double size,
                                                                           const FileReader &read,
                                                                           const FaceOpener &open)
{
    std::string text;
    while (!reader.atEnd())
        text.push_back(char(reader.readByte()));
    return initWithText(text, locate, size, read, open);
}

std::shared_ptr<zkc::BaseError<>> Type1SurrogateOutputFont::initWithText(std::string_view text,
                                                                         const FileLocator &locate, double size,
                                                                         const FileReader &read, const FaceOpener &open)
{
    _identifier.size = size;
    Lines lines(text);
    std::string_view line;
    if (!lines.next(line))
        return zkc::makeError("Could not read ttf name from the k2u file");
    zkc::String fileName{std::string(line)};
    zkc::String path = locate ? locate(fileName) : zkc::String();
    if (path == "")
        return zkc::makeError("Could not find ttf file");
    _identifier.path = path;
    _identifier.name = fileName.lastPathComponent().stringByDeletingPathExtension();
    auto codes = std::make_shared<Codes>();
    std::array<std::string_view, 256> names;
    for (int code = 0; code < 256; code++) {
        if (!lines.next(line))
            break;
        codes->unicode[size_t(code)] = int32_t(std::atol(std::string(line).c_str()));
        size_t space = line.find(' ');
        if (space != std::string_view::npos)
            names[size_t(code)] = line.substr(space + 1);
    }
    if (lines.next(line))
        readEffects(line, _slant, _extend);
    while (lines.next(line)) {
        if (line.substr(0, 9) == "encoding ") {
            codes->encodingFile = std::string(line.substr(9));
        } else if (line.substr(0, 5) == "text " || line.substr(0, 6) == "utext ") {
            bool unicodeMode = line[0] == 'u';
            std::string entry(line.substr(unicodeMode ? 6 : 5));
            char *end = nullptr;
            long code = std::strtol(entry.c_str(), &end, 10);
            if (code < 0 || code > 255 || end == entry.c_str() || *end != ' ')
                continue;
            std::u32string text;
            std::string_view hex(end + 1);
            // UTF-16 units, four digits each; pairs of surrogates joined.
            for (size_t i = 0; hex != "-" && i + 4 <= hex.size(); i += 4) {
                char32_t unit = char32_t(std::strtoul(std::string(hex.substr(i, 4)).c_str(), nullptr, 16));
                if (unit >= 0xDC00 && unit <= 0xDFFF && !text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF)
                    text.back() = 0x10000 + ((text.back() - 0xD800) << 10) + (unit - 0xDC00);
                else
                    text.push_back(unit);
            }
            (unicodeMode ? codes->unicodeModeTexts : codes->texts).emplace_back(uint8_t(code), std::move(text));
        }
    }
    auto [face, error] = open ? open(path, _slant, _extend)
                              : openFace(path, read ? read(path) : zkc::readDataFromPath(path), _slant, _extend, read);
    if (error)
        return error;
    _face = face;
    for (size_t code = 0; code < 256; code++) {
        std::string_view name = names[code];
        uint32_t glyph = 0;
        if (name == "-") {
            codes->glyphs[code] = noGlyph;
            continue;
        }
        if (!name.empty())
            glyph = _face->glyphForName(std::string(name));
        else if (codes->unicode[code] != 0)
            glyph = _face->glyphForCodePoint(uint32_t(codes->unicode[code]));
        codes->glyphs[code] = glyph;
    }
    _codes = std::move(codes);
    return nullptr;
}

std::shared_ptr<Type1SurrogateOutputFont> Type1SurrogateOutputFont::atSize(double size) const
{
    auto font = std::make_shared<Type1SurrogateOutputFont>();
    font->_identifier = _identifier;
    font->_identifier.size = size;
    font->_codes = _codes;
    font->_face = _face;
    font->_slant = _slant;
    font->_extend = _extend;
    return font;
}

std::pair<std::shared_ptr<FreeTypeFace>, std::shared_ptr<zkc::BaseError<>>>
Type1SurrogateOutputFont::openFace(const zkc::String &path, const std::shared_ptr<zkc::Data> &bytes, double slant,
                                   double extend, const FileReader &read)
{
    if (bytes && (slant != 0 || extend != 1)) {
        std::string program = type1ProgramWithEffects(bytes->bytes(), bytes->length(), slant, extend);
        if (!program.empty()) {
            FreeTypeFace::BytesReader again;
            if (read)
                again = [read, path, slant, extend]() -> std::shared_ptr<zkc::Data> {
                    std::shared_ptr<zkc::Data> whole = read(path);
                    if (!whole)
                        return nullptr;
                    std::string made = type1ProgramWithEffects(whole->bytes(), whole->length(), slant, extend);
                    if (made.empty())
                        return nullptr;
                    return std::make_shared<zkc::Data>(made.data(), made.size());
                };
            auto opened =
                FreeTypeFace::open(path, std::make_shared<zkc::Data>(program.data(), program.size()), 0, again);
            if (opened.first) {
                opened.first->setProgramEffects(slant, extend);
                return opened;
            }
        }
    }
    FreeTypeFace::BytesReader again;
    if (read)
        again = [read, path] { return read(path); };
    return FreeTypeFace::open(path, bytes, 0, again);
}

std::u32string Type1SurrogateOutputFont::unicodeModeText(uint32_t code) const
{
    for (const auto &[c, text] : _codes->unicodeModeTexts)
        if (c == code)
            return text;
    int32_t u = unicodeForCode(code);
    return u > 0 ? std::u32string(1, char32_t(u)) : std::u32string();
}

std::u32string Type1SurrogateOutputFont::pdfTeXText(uint32_t code) const
{
    if (code >= 256)
        return {};
    for (const auto &[c, text] : _codes->texts)
        if (c == code)
            return text;
    int32_t u = _codes->unicode[code];
    if (u <= 0)
        return {};
    return std::u32string(1, char32_t(u));
}

double Type1SurrogateOutputFont::extend() const
{
    return _face && _face->programExtend() != 1 ? _extend / _face->programExtend() : _extend;
}

double Type1SurrogateOutputFont::slant() const
{
    return _face && _face->programSlant() != 0 ? _slant - _face->programSlant() : _slant;
}

uint32_t Type1SurrogateOutputFont::checkedGlyph(uint32_t code) const
{
    uint32_t glyph = _codes->glyphs[code];
    if (glyph == 0 || glyph == noGlyph)
        return glyph;
    // A glyph whose outline does not load is not drawn at all: a damaged
    // outline must not break the page it is on. Outlines are tried when a
    // character is first asked for (a font has hundreds, a page uses few).
    uint8_t state = _checked[code].load(std::memory_order_acquire);
    if (state == unchecked) {
        uint8_t found = _face->glyphLoads(glyph) ? loads : damaged;
        if (_checked[code].compare_exchange_strong(state, found, std::memory_order_acq_rel) && found == damaged)
            zkc::error("Type1SurrogateOutputFont: glyph ", _face->glyphName(glyph), " of ", _identifier.path,
                       " is damaged and is not drawn");
        state = found;
    }
    return state == damaged ? noGlyph : glyph;
}

void Type1SurrogateOutputFont::writeCharactersToOutput(const uint32_t *characters, uint64_t count, uint32_t fontIndex,
                                                       OutputPageContext &page, const zkc::Colour &colour)
{
    if (count != 1) {
        zkc::error("Type1SurrogateOutputFont::writeCharactersToOutput: can only write 1 character at a time");
        return;
    }
    uint32_t c = characters[0];
    if (c >= 256)
        return;
    const uint32_t *u = reinterpret_cast<const uint32_t *>(&_codes->unicode[c]);
    uint32_t textCount = _codes->unicode[c] != 0 ? 1 : 0;
    // Outline fonts place every character at its origin: the glyph goes
    // straight to the page, with no state saved around it.
    page.outputGlyph(fontIndex, checkedGlyph(c), u, textCount, colour);
}

} // namespace zkt
