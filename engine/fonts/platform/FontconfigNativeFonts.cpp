#include "engine/fonts/platform/FontconfigNativeFonts.h"

#include <fontconfig/fontconfig.h>
#include <hb-ot.h>
#include <hb.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/base/File.h"
#include "core/base/Log.h"
#include "engine/output/Units.h"
#include "engine/output/platform/FreeTypeFace.h"

namespace zkt {

namespace {

// fontconfig's configuration is loaded once and read under one lock.
std::mutex &fontconfigMutex()
{
    static std::mutex m;
    return m;
}

FcConfig *fontconfig()
{
    static FcConfig *config = [] {
        FcInit();
        return FcConfigGetCurrent();
    }();
    return config;
}

bool wantsItalic(int32_t variant)
{
    return (variant & 1) != 0;
}
bool wantsBold(int32_t variant)
{
    return (variant & 2) != 0;
}

// One face fontconfig knows.
struct FaceChoice {
    std::string file;
    int index = 0;
    std::string family;
    bool italic = false;
    bool bold = false;
};

std::vector<std::string> stringsOf(FcPattern *pattern, const char *object)
{
    std::vector<std::string> values;
    FcChar8 *value = nullptr;
    for (int k = 0; FcPatternGetString(pattern, object, k, &value) == FcResultMatch; k++)
        values.push_back(reinterpret_cast<const char *>(value));
    return values;
}

FaceChoice choiceOf(FcPattern *pattern)
{
    FaceChoice choice;
    FcChar8 *file = nullptr;
    if (FcPatternGetString(pattern, FC_FILE, 0, &file) == FcResultMatch)
        choice.file = reinterpret_cast<const char *>(file);
    int index = 0;
    if (FcPatternGetInteger(pattern, FC_INDEX, 0, &index) == FcResultMatch)
        choice.index = index;
    auto families = stringsOf(pattern, FC_FAMILY);
    if (!families.empty())
        choice.family = families.front();
    int slant = 0, weight = FC_WEIGHT_REGULAR;
    FcPatternGetInteger(pattern, FC_SLANT, 0, &slant);
    FcPatternGetInteger(pattern, FC_WEIGHT, 0, &weight);
    choice.italic = slant > FC_SLANT_ROMAN;
    choice.bold = weight >= FC_WEIGHT_DEMIBOLD;
    return choice;
}

// The best face of a family with the given traits, by fontconfig's own
// ranking; only a face of that very family is taken.
bool bestOfFamily(const std::string &family, bool italic, bool bold, FaceChoice &out)
{
    FcPattern *pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.c_str()));
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcConfigSubstitute(fontconfig(), pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern *match = FcFontMatch(fontconfig(), pattern, &result);
    FcPatternDestroy(pattern);
    bool found = false;
    if (match) {
        for (const std::string &value : stringsOf(match, FC_FAMILY))
            if (value == family)
                found = true;
        if (found)
            out = choiceOf(match);
        FcPatternDestroy(match);
    }
    return found;
}

// The face whose full name or PostScript name is `name`.
bool faceNamed(const std::string &name, FaceChoice &out)
{
    for (const char *object : {FC_FULLNAME, FC_POSTSCRIPT_NAME}) {
        FcPattern *pattern = FcPatternCreate();
        FcPatternAddString(pattern, object, reinterpret_cast<const FcChar8 *>(name.c_str()));
        FcObjectSet *objects = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FAMILY, FC_SLANT, FC_WEIGHT, FC_FULLNAME,
                                                FC_POSTSCRIPT_NAME, nullptr);
        FcFontSet *set = FcFontList(fontconfig(), pattern, objects);
        FcObjectSetDestroy(objects);
        FcPatternDestroy(pattern);
        bool found = false;
        if (set) {
            for (int k = 0; k < set->nfont && !found; k++) {
                for (const std::string &value : stringsOf(set->fonts[k], object))
                    if (value == name)
                        found = true;
                if (found)
                    out = choiceOf(set->fonts[k]);
            }
            FcFontSetDestroy(set);
        }
        if (found)
            return true;
    }
    return false;
}

// A named font: a family (with the variant's traits), else a face by its
// full or PostScript name. Substitutes are refused.
bool findNamedFace(const std::string &name, int32_t variant, FaceChoice &out)
{
    std::lock_guard<std::mutex> lock(fontconfigMutex());
    if (bestOfFamily(name, wantsItalic(variant), wantsBold(variant), out))
        return true;
    if (!faceNamed(name, out))
        return false;
    // A face named in full keeps its own style, with the variant's traits
    // added when its family has such a face.
    bool italic = out.italic || wantsItalic(variant), bold = out.bold || wantsBold(variant);
    if ((italic != out.italic || bold != out.bold) && !out.family.empty()) {
        FaceChoice styled;
        if (bestOfFamily(out.family, italic, bold, styled) && (styled.italic || styled.bold))
            out = styled;
    }
    return true;
}

// ---- The representation

class HarfBuzzFontRepresentation final : public INativeFontRepresentation {
public:
    ~HarfBuzzFontRepresentation() override
    {
        if (_font)
            hb_font_destroy(_font);
        if (_face)
            hb_face_destroy(_face);
    }

    std::shared_ptr<zkc::BaseError<>> init(std::shared_ptr<zkc::Data> bytes, int32_t index, const zkc::String &path,
                                           double size)
    {
        _bytes = std::move(bytes);
        _path = path;
        _index = index;
        _size = size;
        // FreeType must read the font and load its outlines, or the PDF
        // cannot embed it.
        auto [face, error] = FreeTypeFace::open(path, _bytes, index);
        if (error)
            return error;
        if (face->numberOfGlyphs() <= 0 || !face->glyphLoads(face->numberOfGlyphs() > 1 ? 1 : 0))
            return zkc::makeError(zkc::String("the font's outlines cannot be read: ") + path);
        hb_blob_t *blob = hb_blob_create(reinterpret_cast<const char *>(_bytes->bytes()), unsigned(_bytes->length()),
                                         HB_MEMORY_MODE_READONLY, nullptr, nullptr);
        _face = hb_face_create(blob, unsigned(index));
        hb_blob_destroy(blob);
        _glyphCount = hb_face_get_glyph_count(_face);
        if (_glyphCount == 0)
            return zkc::makeError(zkc::String("the font has no glyphs: ") + path);
        _upem = hb_face_get_upem(_face);
        _font = hb_font_create(_face);
        hb_ot_font_set_funcs(_font);
        hb_font_set_scale(_font, int(_upem), int(_upem));
        // Sizes are whole scaled points: the one given in big points is
        // taken back to its scaled points before units are converted.
        _unitsToScaled = std::round(bigPointsToScaledPoints(size)) / double(_upem);
        _unitsToBig = size / double(_upem);
        _name = zkc::String(face->postscriptName());
        hb_font_extents_t extents{};
        if (hb_font_get_h_extents(_font, &extents)) {
            _ascent = double(extents.ascender) * _unitsToBig;
            _descent = -double(extents.descender) * _unitsToBig;
        }
        hb_position_t x = 0;
        if (hb_ot_metrics_get_position(_font, HB_OT_METRICS_TAG_X_HEIGHT, &x) && x > 0) {
            _xHeight = double(x) * _unitsToBig;
        } else {
            hb_codepoint_t g = 0;
            hb_glyph_extents_t e{};
            if (hb_font_get_nominal_glyph(_font, 'x', &g) && hb_font_get_glyph_extents(_font, g, &e))
                _xHeight = double(e.y_bearing) * _unitsToBig;
        }
        float angle = hb_style_get_value(_font, HB_STYLE_TAG_SLANT_ANGLE);
        _slant = std::tan(-double(angle) * 3.141592653589793 / 180.0);
        return nullptr;
    }

    std::optional<TexCharacterMetrics> createTexMetricsForCharacter(uint32_t c) override
    {
        hb_codepoint_t g = 0;
        if (!hb_font_get_nominal_glyph(_font, c, &g)) {
            zkc::error("AppleNativeFontRepresentation::createTexMetricsForCharacter: Unable to get glyphs for "
                       "characters in font ",
                       _name);
            return std::nullopt;
        }
        hb_glyph_extents_t e{};
        hb_font_get_glyph_extents(_font, g, &e);
        TexCharacterMetrics m;
        m.exists = true;
        m.width = scaled(hb_font_get_glyph_h_advance(_font, g));
        m.height = scaled(e.y_bearing);
        m.depth = scaled(-(e.y_bearing + e.height));
        return m;
    }

    std::optional<std::array<int64_t, 3>> metricsForWord(const std::vector<uint32_t> &word) override
    {
        std::u32string key(word.begin(), word.end());
        std::lock_guard<std::mutex> lock(_mutex);
        auto found = _words.find(key);
        if (found != _words.end())
            return found->second;
        hb_buffer_t *buffer = shape(word.data(), word.size());
        unsigned n = 0;
        hb_glyph_info_t *info = hb_buffer_get_glyph_infos(buffer, &n);
        hb_glyph_position_t *pos = hb_buffer_get_glyph_positions(buffer, &n);
        int64_t advance = 0, top = 0, bottom = 0;
        for (unsigned k = 0; k < n; k++) {
            hb_glyph_extents_t e{};
            if (hb_font_get_glyph_extents(_font, info[k].codepoint, &e) && (e.width != 0 || e.height != 0)) {
                top = std::max<int64_t>(top, int64_t(e.y_bearing) + pos[k].y_offset);
                bottom = std::min<int64_t>(bottom, int64_t(e.y_bearing) + e.height + pos[k].y_offset);
            }
            advance += pos[k].x_advance;
        }
        hb_buffer_destroy(buffer);
        std::array<int64_t, 3> m{scaled(advance), scaled(-bottom), scaled(top)};
        _words.emplace(std::move(key), m);
        return m;
    }

    double pointSize() override { return _size; }

    std::array<double, 4> characterInsets(uint32_t c) override
    {
        hb_codepoint_t g = 0;
        if (!hb_font_get_nominal_glyph(_font, c, &g))
            return {0, 0, 0, 0};
        hb_glyph_extents_t e{};
        if (!hb_font_get_glyph_extents(_font, g, &e) || (e.width == 0 && e.height == 0))
            return {0, 0, 0, 0};
        double a = scaledPointsToBigPoints(double(scaled(hb_font_get_glyph_h_advance(_font, g))));
        double left = double(e.x_bearing) * _unitsToBig, right = double(e.x_bearing + e.width) * _unitsToBig;
        double top = double(e.y_bearing) * _unitsToBig, bottom = double(e.y_bearing + e.height) * _unitsToBig;
        return {left, top, a - right, -bottom};
    }

    double slant() override { return _slant; }
    double descent() override { return _descent; }
    double ascent() override { return _ascent; }
    double xHeight() override { return _xHeight; }
    const zkc::String &name() override { return _name; }
    uint32_t firstCharacter() override { return 0; }
    uint32_t lastCharacter() override { return 65536; }
    uint32_t numberOfGlyphs() override { return _glyphCount; }

    void layoutCharacters(const uint32_t *characters, size_t count, std::vector<PositionedGlyph> &out) override
    {
        out.clear();
        std::u32string key(characters, characters + count);
        std::lock_guard<std::mutex> lock(_mutex);
        auto found = _layouts.find(key);
        if (found != _layouts.end()) {
            out = found->second;
            return;
        }
        hb_buffer_t *buffer = shape(characters, count);
        unsigned n = 0;
        hb_glyph_info_t *info = hb_buffer_get_glyph_infos(buffer, &n);
        hb_glyph_position_t *pos = hb_buffer_get_glyph_positions(buffer, &n);
        int64_t pen = 0;
        for (unsigned k = 0; k < n; k++) {
            PositionedGlyph g;
            g.glyph = int32_t(info[k].codepoint);
            g.x = double(pen + pos[k].x_offset) * _unitsToBig;
            g.y = double(pos[k].y_offset) * _unitsToBig;
            g.cluster = info[k].cluster;
            pen += pos[k].x_advance;
            out.push_back(g);
        }
        hb_buffer_destroy(buffer);
        _layouts.emplace(std::move(key), out);
    }

    double statedDesignSize() override
    {
        // The OpenType "size" feature, in tenths of a big point (720 to the
        // inch), given in TeX points.
        unsigned design = 0, subfamily = 0, low = 0, high = 0;
        hb_ot_name_id_t name = HB_OT_NAME_ID_INVALID;
        if (hb_ot_layout_get_size_params(_face, &design, &subfamily, &name, &low, &high) && design > 0)
            return double(design) / 10.0 * 72.27 / 72.0;
        return 0;
    }

    const zkc::String &filePath() override { return _path; }
    std::shared_ptr<zkc::Data> fileBytes() override { return _bytes; }
    int32_t faceIndex() override { return _index; }

private:
    // Font units to scaled points, to the nearest.
    int64_t scaled(int64_t units) const { return int64_t(std::llround(double(units) * _unitsToScaled)); }

    hb_buffer_t *shape(const uint32_t *characters, size_t count)
    {
        hb_buffer_t *buffer = hb_buffer_create();
        hb_buffer_add_utf32(buffer, characters, int(count), 0, int(count));
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(_font, buffer, nullptr, 0);
        return buffer;
    }

    std::mutex _mutex;
    std::shared_ptr<zkc::Data> _bytes;
    zkc::String _path;
    int32_t _index = 0;
    double _size = 0;
    hb_face_t *_face = nullptr;
    hb_font_t *_font = nullptr;
    unsigned _glyphCount = 0;
    unsigned _upem = 1000;
    double _unitsToScaled = 0, _unitsToBig = 0;
    double _ascent = 0, _descent = 0, _xHeight = 0, _slant = 0;
    zkc::String _name;
    std::map<std::u32string, std::array<int64_t, 3>> _words;
    std::map<std::u32string, std::vector<PositionedGlyph>> _layouts;
};

// The family name of the face in a font file, read by fontconfig.
std::string familyOfFile(const std::string &file, int index)
{
    std::lock_guard<std::mutex> lock(fontconfigMutex());
    int count = 0;
    FcPattern *pattern = FcFreeTypeQuery(reinterpret_cast<const FcChar8 *>(file.c_str()), index, nullptr, &count);
    if (!pattern)
        return {};
    auto families = stringsOf(pattern, FC_FAMILY);
    FcPatternDestroy(pattern);
    return families.empty() ? std::string() : families.front();
}

} // namespace

FontconfigNativeFontManager::FontconfigNativeFontManager(FileReader reader) : _reader(std::move(reader)) {}

std::pair<std::shared_ptr<INativeFontRepresentation>, std::shared_ptr<zkc::BaseError<>>>
FontconfigNativeFontManager::representationForBytes(std::shared_ptr<zkc::Data> bytes, int32_t index,
                                                    const zkc::String &path, double size)
{
    if (!(size > 0) || !std::isfinite(size))
        return {nullptr, zkc::makeError("the font size is not positive")};
    auto representation = std::make_shared<HarfBuzzFontRepresentation>();
    if (auto error = representation->init(std::move(bytes), index, path, size))
        return {nullptr, error};
    return {representation, nullptr};
}

std::shared_ptr<INativeFontRepresentation>
FontconfigNativeFontManager::representationForIdentifier(const BackendFontIdentifier &b)
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto found = _cache.find(b);
    if (found != _cache.end())
        return found->second;
    auto representation = create(b);
    _cache[b] = representation;
    return representation;
}

void FontconfigNativeFontManager::clearCache()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _cache.clear();
}

std::shared_ptr<INativeFontRepresentation> FontconfigNativeFontManager::create(const BackendFontIdentifier &b)
{
    std::shared_ptr<zkc::Data> bytes;
    zkc::String path;
    int32_t index = 0;
    if (b.path != "") {
        if (!_reader) {
            zkc::error("AppleNativeFontManager::_createFontWithIdentifier: Cannot create a filepath font without "
                       "search paths");
            return nullptr;
        }
        auto [file, face] = NativeFontManager::splitCollectionFace(b.path.stdString());
        index = face;
        bytes = _reader(zkc::String(file), path);
        if (!bytes) {
            if (path != "")
                zkc::error("AppleNativeFontManager::_createFontNamed: Unable to fetch blob");
            return nullptr;
        }
        // A variant asks for the styled face of the file's family, when the
        // system has one.
        if (b.variant != 0 && path != "") {
            std::string family = familyOfFile(path.stdString(), index);
            FaceChoice styled;
            bool found = false;
            if (!family.empty()) {
                std::lock_guard<std::mutex> lock(fontconfigMutex());
                found = bestOfFamily(family, wantsItalic(b.variant), wantsBold(b.variant), styled) &&
                        (styled.italic || styled.bold);
            }
            if (found && styled.file != path.stdString()) {
                if (auto styledBytes = zkc::readDataFromPath(zkc::String(styled.file))) {
                    bytes = styledBytes;
                    path = zkc::String(styled.file);
                    index = styled.index;
                }
            }
        }
    } else {
        FaceChoice choice;
        if (b.name == "" || !findNamedFace(b.name.stdString(), b.variant, choice))
            return nullptr;
        path = zkc::String(choice.file);
        index = choice.index;
        bytes = zkc::readDataFromPath(path);
        if (!bytes) {
            zkc::error("AppleNativeFontManager::_createFontNamed: Unable to fetch blob");
            return nullptr;
        }
    }
    auto [representation, error] = representationForBytes(bytes, index, path, b.size);
    if (error) {
        zkc::error("FontconfigNativeFontManager: the font ", b.description(),
                   " cannot be used: ", error->description());
        return nullptr;
    }
    return representation;
}

} // namespace zkt
