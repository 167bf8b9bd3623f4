#include "app/resources/platform/FontBackend.h"

#include "core/base/Log.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ot.h>
#include <hb.h>
#include <unicode/ubrk.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

namespace qd::platform {

struct FaceData {
    std::string path;
    int index = 0;
    std::string postScriptName;
    std::string family;
    int weight = FC_WEIGHT_REGULAR;
    int slant = FC_SLANT_ROMAN;
    double unitsPerEm = 1000;
    double ascender = 0;  // font units, positive
    double descender = 0; // font units, positive below the baseline
    double lineGap = 0;   // font units
    hb_font_t *font = nullptr;

    ~FaceData()
    {
        if (font) {
            hb_font_destroy(font);
        }
    }
};

namespace {

// fontconfig and FreeType calls are made under this lock.
std::mutex &backendMutex()
{
    static std::mutex mutex;
    return mutex;
}

FT_Library freeType()
{
    static FT_Library library = [] {
        FT_Library made = nullptr;
        if (FT_Init_FreeType(&made) != 0) {
            zkc::error("FreeType could not be started");
        }
        return made;
    }();
    return library;
}

FcConfig *fontConfig()
{
    static FcConfig *config = [] {
        FcInit();
        return FcConfigGetCurrent();
    }();
    return config;
}

std::string patternString(FcPattern *pattern, const char *object)
{
    FcChar8 *value = nullptr;
    if (FcPatternGetString(pattern, object, 0, &value) == FcResultMatch && value) {
        return reinterpret_cast<const char *>(value);
    }
    return std::string();
}

int patternInteger(FcPattern *pattern, const char *object, int fallback)
{
    int value = 0;
    return FcPatternGetInteger(pattern, object, 0, &value) == FcResultMatch ? value : fallback;
}

// The loaded faces by file and index, kept for the whole run.
std::map<std::pair<std::string, int>, std::shared_ptr<FaceData>> &faceCache()
{
    static auto *cache = new std::map<std::pair<std::string, int>, std::shared_ptr<FaceData>>();
    return *cache;
}

// Loads (once) the face of a file; called with the backend lock held.
std::shared_ptr<FaceData> loadFace(const std::string &path, int index, FcPattern *described)
{
    auto key = std::make_pair(path, index);
    auto &cache = faceCache();
    if (auto found = cache.find(key); found != cache.end()) {
        return found->second;
    }
    FT_Library library = freeType();
    if (!library) {
        return nullptr;
    }
    FT_Face ftFace = nullptr;
    if (FT_New_Face(library, path.c_str(), index, &ftFace) != 0 || !ftFace) {
        return nullptr;
    }
    auto face = std::make_shared<FaceData>();
    face->path = path;
    face->index = index;
    face->unitsPerEm = ftFace->units_per_EM ? ftFace->units_per_EM : 1000;
    face->ascender = ftFace->ascender;
    face->descender = -ftFace->descender;
    face->lineGap = std::max<double>(0, ftFace->height - (ftFace->ascender - ftFace->descender));
    if (const char *ps = FT_Get_Postscript_Name(ftFace)) {
        face->postScriptName = ps;
    }
    face->family = ftFace->family_name ? ftFace->family_name : "";
    face->weight = (ftFace->style_flags & FT_STYLE_FLAG_BOLD) ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR;
    face->slant = (ftFace->style_flags & FT_STYLE_FLAG_ITALIC) ? FC_SLANT_ITALIC : FC_SLANT_ROMAN;
    if (described) {
        std::string family = patternString(described, FC_FAMILY);
        if (!family.empty()) {
            face->family = family;
        }
        face->weight = patternInteger(described, FC_WEIGHT, face->weight);
        face->slant = patternInteger(described, FC_SLANT, face->slant);
    }
    FT_Done_Face(ftFace);

    hb_blob_t *blob = hb_blob_create_from_file_or_fail(path.c_str());
    if (!blob) {
        return nullptr;
    }
    hb_face_t *hbFace = hb_face_create(blob, index);
    hb_blob_destroy(blob);
    face->font = hb_font_create(hbFace);
    hb_face_destroy(hbFace);
    hb_ot_font_set_funcs(face->font);
    hb_font_set_scale(face->font, int(face->unitsPerEm), int(face->unitsPerEm));
    hb_font_make_immutable(face->font);
    if (face->postScriptName.empty()) {
        face->postScriptName = face->family;
    }
    cache[key] = face;
    return face;
}

std::shared_ptr<FaceData> faceFromPattern(FcPattern *pattern)
{
    std::string file = patternString(pattern, FC_FILE);
    if (file.empty()) {
        return nullptr;
    }
    return loadFace(file, patternInteger(pattern, FC_INDEX, 0), pattern);
}

// The first listed face whose property `object` is exactly `name`.
std::shared_ptr<FaceData> findListed(const char *object, const std::string &name)
{
    FcPattern *pattern = FcPatternCreate();
    FcPatternAddString(pattern, object, reinterpret_cast<const FcChar8 *>(name.c_str()));
    FcObjectSet *objects = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FAMILY, FC_FULLNAME, FC_WEIGHT, FC_SLANT,
                                            FC_POSTSCRIPT_NAME, static_cast<char *>(nullptr));
    FcFontSet *set = FcFontList(fontConfig(), pattern, objects);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    std::shared_ptr<FaceData> best;
    if (set) {
        // Prefer the regular upright face of a family, then the first in
        // file order so that the choice does not depend on the list's order.
        FcPattern *chosen = nullptr;
        std::string chosenFile;
        int chosenScore = 0;
        for (int i = 0; i < set->nfont; i++) {
            FcPattern *candidate = set->fonts[i];
            // fontconfig compares names ignoring case (and, for families,
            // blanks); only the name exactly as written counts here.
            bool exact = false;
            FcChar8 *value = nullptr;
            for (int k = 0; FcPatternGetString(candidate, object, k, &value) == FcResultMatch; k++) {
                if (value && name == reinterpret_cast<const char *>(value)) {
                    exact = true;
                    break;
                }
            }
            if (!exact) {
                continue;
            }
            int score = std::abs(patternInteger(candidate, FC_WEIGHT, FC_WEIGHT_REGULAR) - FC_WEIGHT_REGULAR) +
                        patternInteger(candidate, FC_SLANT, FC_SLANT_ROMAN);
            std::string file = patternString(candidate, FC_FILE);
            if (!chosen || score < chosenScore || (score == chosenScore && file < chosenFile)) {
                chosen = candidate;
                chosenScore = score;
                chosenFile = file;
            }
        }
        if (chosen) {
            best = faceFromPattern(chosen);
        }
        FcFontSetDestroy(set);
    }
    return best;
}

// fontconfig's best match for a pattern.
std::shared_ptr<FaceData> matchPattern(FcPattern *pattern)
{
    FcConfigSubstitute(fontConfig(), pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern *match = FcFontMatch(fontConfig(), pattern, &result);
    std::shared_ptr<FaceData> face;
    if (match) {
        face = faceFromPattern(match);
        FcPatternDestroy(match);
    }
    return face;
}

std::shared_ptr<FaceData> systemFace()
{
    static std::shared_ptr<FaceData> face = [] {
        FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>("sans-serif"));
        auto made = matchPattern(pattern);
        FcPatternDestroy(pattern);
        return made;
    }();
    return face;
}

std::u32string codepoints(const zkc::String &text)
{
    return text.codepoints();
}

void shape(const FaceData &face, const std::u32string &text, bool tabularDigits, hb_buffer_t *buffer)
{
    hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t *>(text.data()), int(text.size()), 0, int(text.size()));
    hb_buffer_guess_segment_properties(buffer);
    hb_feature_t tnum;
    hb_feature_from_string("tnum", -1, &tnum);
    hb_shape(face.font, buffer, tabularDigits ? &tnum : nullptr, tabularDigits ? 1 : 0);
}

std::vector<double> clusterAdvances(const FaceData &face, const std::u32string &text, bool tabularDigits,
                                    double pointSize)
{
    std::vector<double> advances(text.size(), 0.0);
    if (text.empty()) {
        return advances;
    }
    hb_buffer_t *buffer = hb_buffer_create();
    shape(face, text, tabularDigits, buffer);
    unsigned int count = 0;
    hb_glyph_info_t *infos = hb_buffer_get_glyph_infos(buffer, &count);
    hb_glyph_position_t *positions = hb_buffer_get_glyph_positions(buffer, &count);
    double scale = pointSize / face.unitsPerEm;
    for (unsigned int i = 0; i < count; i++) {
        if (infos[i].cluster < advances.size()) {
            advances[infos[i].cluster] += positions[i].x_advance * scale;
        }
    }
    hb_buffer_destroy(buffer);
    return advances;
}

bool isHardBreak(char32_t c)
{
    return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029 || c == 0x85 || c == 0x0b || c == 0x0c;
}

bool isBlank(char32_t c)
{
    return c == ' ' || c == '\t' || c == 0xa0 || c == 0x3000 || (c >= 0x2000 && c <= 0x200b);
}

} // namespace

std::shared_ptr<PlatformFont> PlatformFont::withName(const zkc::String &name, double pointSize)
{
    if (name.isEmpty()) {
        return nullptr;
    }
    std::string wanted = name.stdString();
    std::lock_guard<std::mutex> lock(backendMutex());
    std::shared_ptr<FaceData> face = findListed(FC_POSTSCRIPT_NAME, wanted);
    if (!face) {
        face = findListed(FC_FULLNAME, wanted);
    }
    if (!face) {
        face = findListed(FC_FAMILY, wanted);
    }
    if (!face) {
        return nullptr;
    }
    return std::shared_ptr<PlatformFont>(new PlatformFont(face, pointSize, false));
}

std::shared_ptr<PlatformFont> PlatformFont::systemFont(double pointSize)
{
    std::lock_guard<std::mutex> lock(backendMutex());
    auto face = systemFace();
    if (!face) {
        return nullptr;
    }
    return std::shared_ptr<PlatformFont>(new PlatformFont(face, pointSize, false));
}

std::shared_ptr<PlatformFont> PlatformFont::fixedPitchSystemFont(double pointSize)
{
    std::lock_guard<std::mutex> lock(backendMutex());
    static std::shared_ptr<FaceData> fixed = [] {
        FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>("monospace"));
        auto made = matchPattern(pattern);
        FcPatternDestroy(pattern);
        return made;
    }();
    auto face = fixed ? fixed : systemFace();
    if (!face) {
        return nullptr;
    }
    auto font = std::shared_ptr<PlatformFont>(new PlatformFont(face, pointSize, false));
    font->_fixedPitchSystem = true;
    return font;
}

std::shared_ptr<PlatformFont> PlatformFont::monospacedDigitSystemFont(double pointSize)
{
    std::lock_guard<std::mutex> lock(backendMutex());
    auto face = systemFace();
    if (!face) {
        return nullptr;
    }
    return std::shared_ptr<PlatformFont>(new PlatformFont(face, pointSize, true));
}

std::shared_ptr<PlatformFont> PlatformFont::fromFile(const zkc::String &path, double pointSize)
{
    std::lock_guard<std::mutex> lock(backendMutex());
    auto face = loadFace(path.stdString(), 0, nullptr);
    if (!face) {
        return nullptr;
    }
    return std::shared_ptr<PlatformFont>(new PlatformFont(face, pointSize, false));
}

zkc::String PlatformFont::fontName() const
{
    return zkc::String(_face->postScriptName);
}
zkc::String PlatformFont::familyName() const
{
    return zkc::String(_face->family);
}
zkc::String PlatformFont::filePath() const
{
    return zkc::String(_face->path);
}
bool PlatformFont::isBold() const
{
    return _face->weight >= FC_WEIGHT_BOLD;
}

std::shared_ptr<PlatformFont> PlatformFont::withTrait(unsigned long trait) const
{
    bool italic = trait & 1, bold = trait & 2;
    if (!italic && !bold) {
        return std::shared_ptr<PlatformFont>(new PlatformFont(_face, _pointSize, _tabularDigits));
    }
    std::lock_guard<std::mutex> lock(backendMutex());
    FcPattern *pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(_face->family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? std::max(_face->weight, int(FC_WEIGHT_BOLD)) : _face->weight);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? int(FC_SLANT_ITALIC) : _face->slant);
    auto match = matchPattern(pattern);
    FcPatternDestroy(pattern);
    bool usable = match && match->family == _face->family && (!bold || match->weight >= FC_WEIGHT_BOLD) &&
                  (!italic || match->slant != FC_SLANT_ROMAN);
    return std::shared_ptr<PlatformFont>(new PlatformFont(usable ? match : _face, _pointSize, _tabularDigits));
}

double PlatformFont::ascent() const
{
    return _face->ascender * _pointSize / _face->unitsPerEm;
}
double PlatformFont::descent() const
{
    return _face->descender * _pointSize / _face->unitsPerEm;
}
double PlatformFont::leading() const
{
    return _face->lineGap * _pointSize / _face->unitsPerEm;
}

double PlatformFont::shapedWidth(const std::u32string &text) const
{
    if (text.empty()) {
        return 0;
    }
    hb_buffer_t *buffer = hb_buffer_create();
    shape(*_face, text, _tabularDigits, buffer);
    unsigned int count = 0;
    hb_glyph_position_t *positions = hb_buffer_get_glyph_positions(buffer, &count);
    long long total = 0;
    for (unsigned int i = 0; i < count; i++) {
        total += positions[i].x_advance;
    }
    hb_buffer_destroy(buffer);
    return double(total) * _pointSize / _face->unitsPerEm;
}

double PlatformFont::widthOfText(const zkc::String &text) const
{
    return shapedWidth(codepoints(text));
}

std::vector<double> PlatformFont::codepointAdvances(const zkc::String &text) const
{
    return clusterAdvances(*_face, codepoints(text), _tabularDigits, _pointSize);
}

double PlatformFont::heightOfText(const zkc::String &text, double width) const
{
    std::u32string cps = codepoints(text);
    if (cps.empty()) {
        return 0;
    }
    double lineHeight = ascent() + descent() + leading();
    long long lines = 0;
    size_t start = 0;
    while (start <= cps.size()) {
        size_t end = start;
        while (end < cps.size() && !isHardBreak(cps[end])) {
            end++;
        }
        std::u32string paragraph = cps.substr(start, end - start);
        lines += 1;
        if (!paragraph.empty()) {
            std::vector<double> advances = clusterAdvances(*_face, paragraph, _tabularDigits, _pointSize);
            // Break opportunities from ICU, as offsets in code points.
            std::u16string utf16;
            std::vector<size_t> codepointAtUnit;
            for (size_t i = 0; i < paragraph.size(); i++) {
                char32_t c = paragraph[i];
                if (c >= 0x10000) {
                    utf16.push_back(char16_t(U16_LEAD(c)));
                    utf16.push_back(char16_t(U16_TRAIL(c)));
                    codepointAtUnit.push_back(i);
                    codepointAtUnit.push_back(i);
                } else {
                    utf16.push_back(char16_t(c));
                    codepointAtUnit.push_back(i);
                }
            }
            codepointAtUnit.push_back(paragraph.size());
            std::vector<size_t> breaks;
            UErrorCode status = U_ZERO_ERROR;
            UBreakIterator *iterator =
                ubrk_open(UBRK_LINE, "", reinterpret_cast<const UChar *>(utf16.data()), int32_t(utf16.size()), &status);
            if (U_SUCCESS(status) && iterator) {
                for (int32_t at = ubrk_first(iterator); at != UBRK_DONE; at = ubrk_next(iterator)) {
                    if (at > 0) {
                        breaks.push_back(codepointAtUnit[size_t(at)]);
                    }
                }
                ubrk_close(iterator);
            } else {
                breaks.push_back(paragraph.size());
            }
            // Greedy filling: a segment's trailing blanks may hang past the edge.
            double lineWidth = 0;
            size_t segmentStart = 0;
            for (size_t segmentEnd : breaks) {
                double full = 0, visible = 0;
                size_t lastInk = segmentStart;
                for (size_t i = segmentStart; i < segmentEnd; i++) {
                    full += advances[i];
                    if (!isBlank(paragraph[i])) {
                        lastInk = i + 1;
                    }
                }
                for (size_t i = segmentStart; i < lastInk; i++) {
                    visible += advances[i];
                }
                if (lineWidth > 0 && lineWidth + visible > width) {
                    lines += 1;
                    lineWidth = 0;
                }
                if (lineWidth == 0 && visible > width) {
                    // A word longer than a line: break it between characters.
                    double run = 0;
                    for (size_t i = segmentStart; i < lastInk; i++) {
                        if (run > 0 && run + advances[i] > width) {
                            lines += 1;
                            run = 0;
                        }
                        run += advances[i];
                    }
                    lineWidth = run + (full - visible);
                } else {
                    lineWidth += full;
                }
                segmentStart = segmentEnd;
            }
        }
        if (end >= cps.size()) {
            break;
        }
        // "\r\n" is one break.
        if (cps[end] == '\r' && end + 1 < cps.size() && cps[end + 1] == '\n') {
            end++;
        }
        start = end + 1;
        if (start == cps.size()) {
            break;
        }
    }
    return double(lines) * lineHeight;
}

bool registerFontFile(const zkc::String &path)
{
    std::lock_guard<std::mutex> lock(backendMutex());
    return FcConfigAppFontAddFile(fontConfig(), reinterpret_cast<const FcChar8 *>(path.cString())) == FcTrue;
}

} // namespace qd::platform
