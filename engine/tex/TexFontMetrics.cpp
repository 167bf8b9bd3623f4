// Font metrics as the core sees them: TeX's per-font bookkeeping, font
// loading through the typeset font manager, and the accessors through which
// every metric, lig/kern step and parameter comes from the fonts.

#include <utility>
#include <cmath>

#include "core/base/Data.h"
#include "core/base/Log.h"
#include "engine/fonts/FontFileSource.h"
#include "engine/fonts/LigKernInstruction.h"
#include "engine/fonts/TypesetFont.h"
#include "engine/fonts/TypesetFontManager.h"
#include "engine/output/CorePageOutput.h"
#include "engine/tex/ZKTexCore.h"

namespace zkt {

namespace {

// Font files come from the driver's file services.
class ServicesFontFileSource : public FontFileSource {
public:
    explicit ServicesFontFileSource(std::shared_ptr<TexFileServices> services) : _services(std::move(services)) {}

    std::shared_ptr<zkc::Data> dataForFontFile(const std::string &fileName) override
    {
        std::string bytes;
        if (!_services || !_services->readFontFile(fileName, bytes))
            return nullptr;
        return std::make_shared<zkc::Data>(bytes.data(), bytes.size());
    }

private:
    std::shared_ptr<TexFileServices> _services;
};

void logMissingFont(const char *accessor, int32_t f)
{
    zkc::error("ZKTexCore::", accessor, ": No font exists for font = ", f);
}

void logMissingFont(const char *accessor, int32_t f, int32_t c)
{
    zkc::error("ZKTexCore::", accessor, ": No font exists for font = ", f, " (when requesting character ", c, ")");
}

} // namespace

// ---- The font table

std::shared_ptr<TypesetFontManager> ZKTexCore::ensureTypesetFontManager()
{
    if (!typesetFontManager) {
        typesetFontManager = std::make_shared<TypesetFontManager>();
        typesetFontManager->safeInit(std::make_shared<ServicesFontFileSource>(services), isUnicodeMode());
    }
    return typesetFontManager;
}

void ZKTexCore::initializeFontTables()
{
    ensureTypesetFontManager();
    // System fonts come from the page output's font manager.
    typesetFontManager->setNativeFontManager(pageOutputState && pageOutputState->outputFontManager
                                                 ? pageOutputState->outputFontManager->nativeFontManager()
                                                 : nullptr,
                                             isUnicodeMode());
    plainFontTable = typesetFontManager->plainTable();
    typesetFontManager->reset();
    fontTablesStarted = true;
    font_ptr = null_font;
    fontInfo.assign(1, FontInfoRecord{});
    font_name(null_font) = str(TS::nullfont);
    font_area(null_font) = str(TS::empty);
    hyphen_char(null_font) = '-';
    skew_char(null_font) = -1;
    font_glue(null_font) = null;
    typesetFontManager->appendFontWithIdentifier(TypesetFontIdentifier(zkc::String("nullfont"), 0));
}

TypesetFont *ZKTexCore::typesetFontOrNull(int32_t f, const char *accessor)
{
    ensureFontTables();
    if (f >= 0 && size_t(f) < typesetFontManager->numberOfEntries()) {
        if (TypesetFont *font = std::as_const(*typesetFontManager).entryAtIndex(size_t(f)).font.get())
            return font;
    }
    logMissingFont(accessor, f);
    return nullptr;
}

TypesetFont *ZKTexCore::typesetFontOrNull(int32_t f, int32_t c, const char *accessor)
{
    ensureFontTables();
    if (f >= 0 && size_t(f) < typesetFontManager->numberOfEntries()) {
        if (TypesetFont *font = std::as_const(*typesetFontManager).entryAtIndex(size_t(f)).font.get())
            return font;
    }
    logMissingFont(accessor, f, c);
    return nullptr;
}

void ZKTexCore::printFontName(int32_t f)
{
    ensureFontTables();
    if (f < 0 || size_t(f) >= fontInfo.size()) {
        print(TS::nullfont);
        return;
    }
    slow_print(font_name(f));
    if (font_size(f) != font_dsize(f)) {
        print(TS::at);
        print_scaled(font_size(f));
        print(TS::pt);
    }
}

// ---- Loading a font

void ZKTexCore::start_font_error_message(pointer u, str_number nom, str_number aire, scaled s)
{
    print_err(TS::Font);
    sprint_cs(u);
    print_char('=');
    print_file_name(nom, aire, str(TS::empty));
    if (s >= 0) {
        print(TS::at);
        print_scaled(s);
        print(TS::pt);
    } else if (s != -1000) {
        print(TS::scaled);
        print_int(-s);
    }
}

int32_t ZKTexCore::read_font_info(pointer u, str_number nom, str_number aire, scaled s)
{
    ensureFontTables();
    std::string area = stringToUTF8(aire);
    std::string fullName = area;
    if (!fullName.empty() && fullName.back() != '/')
        fullName += '/';
    fullName += stringToUTF8(nom);
    TypesetFontIdentifier identifier(zkc::String(fullName), s);

    // The local fonts of a virtual font come first. A chain of virtual fonts
    // deeper than a few levels can only be a loop: its fonts are then used
    // as plain TFM fonts.
    std::map<int32_t, int32_t> vfIndexMap;
    std::shared_ptr<VFFile> vf;
    if (virtualFontDepth < 8) {
        if (auto manager = typesetFontManager->vfManager())
            vf = manager->vfFileForName(identifier.name);
    }
    if (vf && !vf->localFonts().empty()) {
        str_room(1);
        str_number localArea = make_string();
        virtualFontDepth++;
        for (const auto &[k, local] : vf->localFonts()) {
            str_number localName = insertStringInCurrentMode(local.name);
            double product = local.scaledSize * double(s);
            scaled localSize = std::fabs(product) < 2147483647.0 ? scaled(std::trunc(product)) : (s < 0 ? -1000 : s);
            vfIndexMap[int32_t(k)] = read_font_info(u, localName, localArea, localSize);
        }
        virtualFontDepth--;
    }

    if (font_ptr == font_max) {
        start_font_error_message(u, nom, aire, s);
        print(TS::not_loaded_colon_Not_enough_room_left);
        help4(TS::I_sq_m_afraid_I_won_sq_t_be_able_to_make_use_of, TS::because_my_memory_for_character_minus_size_data,
              TS::If_you_sq_re_really_stuck_comma_ask_a_wizard_to, TS::Or_maybe_try_bq_I_bs_font_lt_same_font_id_gt_eq);
        error();
        return null_font;
    }
    fontInfo.resize(size_t(font_ptr) + 2);

    std::shared_ptr<TypesetFont> font = typesetFontManager->appendFontWithIdentifier(identifier);
    if (font) {
        int32_t f = font_ptr + 1;
        if (!vfIndexMap.empty())
            font->setVfIndexMap(vfIndexMap);
        font_ptr = f;
        font_dsize(f) = zktexGetDesignSize(f);
        scaled z = font_dsize(f);
        if (s != -1000)
            z = s >= 0 ? s : xn_over_d(z, -s, 1000);
        font_size(f) = z;
        font_glue(f) = null;
        hyphen_char(f) = default_hyphen_char();
        skew_char(f) = default_skew_char();
        font_name(f) = nom;
        font_area(f) = aire;
        return f;
    }

    // Not loadable: the manager's entry for the attempt is withdrawn so that
    // entry f stays font number f.
    typesetFontManager->withdrawLastEntry();
    fontInfo.resize(size_t(font_ptr) + 1);
    auto tfm = typesetFontManager->tfmManager();
    bool badFile = tfm && tfm->wasRefused(identifier.name);
    if (!badFile && services)
        services->noteMissingFile(fullName + ".tfm");
    int32_t *suppress = integerParameterForName("suppressfontnotfounderror");
    if (suppress && *suppress != 0)
        return null_font;
    start_font_error_message(u, nom, aire, s);
    if (badFile)
        printASCII(" not loadable: Bad metric (TFM) file");
    else if (unicodeMode)
        printASCII(" not loadable: Metric (TFM) file or installed font not found");
    else
        print(TS::not_loadable_colon_Metric_lp_TFM_rp_file_not_fou);
    // Three of the help lines are not among the built-in strings: they are
    // made for this message and given back right after it.
    int32_t savedStrPtr = str_ptr;
    str_number wizards = insertStringInCurrentMode("[Wizards can fix TFM files using TFtoPL/PLtoTF.]");
    str_number tryInserting = insertStringInCurrentMode("You might try inserting a different font spec;");
    str_number example = insertStringInCurrentMode("e.g., type `I\\font<same font id>=<substitute font name>'.");
    help_ptr = 5;
    help_line[4] = str(TS::I_wasn_sq_t_able_to_read_the_size_data_for_this);
    help_line[3] = str(TS::so_I_will_ignore_the_font_specification_dot);
    help_line[2] = wizards;
    help_line[1] = tryInserting;
    help_line[0] = example;
    error();
    help_ptr = 0;
    while (str_ptr > savedStrPtr && str_ptr - 1 >= wizards)
        flush_string();
    return null_font;
}

// ---- Characters

void ZKTexCore::char_warning(int32_t f, int32_t c)
{
    if (tracing_lost_chars() > 0) {
        int32_t old_setting = tracing_online();
        if (eTeX_ex() && tracing_lost_chars() > 1)
            tracing_online() = 1;
        begin_diagnostic();
        print_nl(TS::Missing_character_colon_There_is_no);
        print(c);
        print(TS::in_font);
        slow_print(font_name(f));
        print_char('!');
        end_diagnostic(false);
        tracing_online() = old_setting;
    }
}

pointer ZKTexCore::new_character(int32_t f, int32_t c)
{
    if (unicodeMode && shouldCollectWordsForFont(f)) {
        // A font set word by word: a word of this one character.
        pointer p = newNativeWordNode(f, 1);
        nativeWordCharacter(p, 0) = c;
        measureNativeWord(p);
        return p;
    }
    if (zktexGetFirstCharacter(f) <= c && zktexGetLastCharacter(f) >= c && zktexGetCharacterExists(f, c)) {
        pointer p = get_avail();
        font(p) = quarterword(f);
        character(p) = quarterword(c);
        return p;
    }
    char_warning(f, c);
    return null;
}

// ---- The accessors

scaled ZKTexCore::zktexGetDesignSize(int32_t f)
{
    TypesetFont *font = typesetFontOrNull(f, "zktexGetDesignSize");
    return font ? scaled(font->designSize()) : non_char;
}

int32_t ZKTexCore::zktexGetRightBoundaryCharacter(int32_t f)
{
    TypesetFont *font = typesetFontOrNull(f, "zktexGetRightBoundaryCharacter");
    if (!font)
        return non_char;
    int32_t b = font->rightBoundaryCharacter();
    return b < 0 ? non_char : b;
}

int32_t ZKTexCore::zktexGetFalseRightBoundaryCharacter(int32_t f)
{
    TypesetFont *font = typesetFontOrNull(f, "zktexGetFalseRightBoundaryCharacter");
    if (!font)
        return non_char;
    int32_t b = font->rightBoundaryCharacter();
    if (b < 0)
        return non_char;
    bool isCharacter = b >= font->firstCharacter() && b <= font->lastCharacter() && font->characterExists(uint32_t(b));
    return isCharacter ? non_char : b;
}

int32_t ZKTexCore::askFirstCharacter(int32_t f)
{
    TypesetFont *font = typesetFontOrNull(f, "zktexGetFirstCharacter");
    return font ? font->firstCharacter() : 0;
}

int32_t ZKTexCore::askLastCharacter(int32_t f)
{
    TypesetFont *font = typesetFontOrNull(f, "zktexGetLastCharacter");
    return font ? font->lastCharacter() : 0;
}

bool ZKTexCore::zktexHasLeftBoundary(int32_t f)
{
    TypesetFont *font = typesetFontOrNull(f, "zktexHasLeftBoundary");
    return font ? font->hasLeftBoundary() : false;
}

int32_t ZKTexCore::zktexGetNumberOfFontParameters(int32_t f)
{
    TypesetFont *font = typesetFontOrNull(f, "zktexGetNumberOfFontParameters");
    return font ? int32_t(font->numberOfFontParameters()) : 0;
}

scaled ZKTexCore::zktexGetFontParameter(int32_t f, int32_t n)
{
    TypesetFont *font = typesetFontOrNull(f, "zktexGetFontParameter");
    if (!font || n < 0 || n > fontParameterLimit)
        return 0;
    return scaled(font->fontParameter(n));
}

void ZKTexCore::zktexSetFontParameter(int32_t f, int32_t n, scaled value)
{
    TypesetFont *font = typesetFontOrNull(f, "zktexSetFontParameter");
    if (!font || n < 0 || n > fontParameterLimit)
        return;
    font->setFontParameter(n, value);
}

int32_t ZKTexCore::askCharacterTag(int32_t f, int32_t c)
{
    TypesetFont *font = typesetFontOrNull(f, c, "zktexGetCharacterTag");
    return font ? font->characterTag(uint32_t(c)) : 0;
}

scaled ZKTexCore::askCharacterWidth(int32_t f, int32_t c)
{
    TypesetFont *font = typesetFontOrNull(f, c, "zktexGetCharacterWidth");
    return font ? scaled(font->metricsForCharacter(uint32_t(c))->width) : 0;
}

scaled ZKTexCore::askCharacterHeight(int32_t f, int32_t c)
{
    TypesetFont *font = typesetFontOrNull(f, c, "zktexGetCharacterHeight");
    return font ? scaled(font->metricsForCharacter(uint32_t(c))->height) : 0;
}

scaled ZKTexCore::askCharacterDepth(int32_t f, int32_t c)
{
    TypesetFont *font = typesetFontOrNull(f, c, "zktexGetCharacterDepth");
    return font ? scaled(font->metricsForCharacter(uint32_t(c))->depth) : 0;
}

scaled ZKTexCore::askCharacterItalicCorrection(int32_t f, int32_t c)
{
    TypesetFont *font = typesetFontOrNull(f, c, "zktexGetCharacterItalicCorrection");
    return font ? scaled(font->metricsForCharacter(uint32_t(c))->italicCorrection) : 0;
}

bool ZKTexCore::askCharacterExists(int32_t f, int32_t c)
{
    TypesetFont *font = typesetFontOrNull(f, c, "zktexGetCharacterExists");
    return font ? font->characterExists(uint32_t(c)) : false;
}

int32_t ZKTexCore::zktexGetTopCharacter(int32_t f, int32_t c)
{
    TypesetFont *font = typesetFontOrNull(f, c, "zktexGetTopCharacter");
    return font ? font->extensibleRecipe(uint32_t(c))[0] : 0;
}

int32_t ZKTexCore::zktexGetMiddleCharacter(int32_t f, int32_t c)
{
    TypesetFont *font = typesetFontOrNull(f, c, "zktexGetMiddleCharacter");
    return font ? font->extensibleRecipe(uint32_t(c))[1] : 0;
}

int32_t ZKTexCore::zktexGetBottomCharacter(int32_t f, int32_t c)
{
    TypesetFont *font = typesetFontOrNull(f, c, "zktexGetBottomCharacter");
    return font ? font->extensibleRecipe(uint32_t(c))[2] : 0;
}

int32_t ZKTexCore::zktexGetRepeatedCharacter(int32_t f, int32_t c)
{
    TypesetFont *font = typesetFontOrNull(f, c, "zktexGetRepeatedCharacter");
    return font ? font->extensibleRecipe(uint32_t(c))[3] : 0;
}

int32_t ZKTexCore::zktexGetNextCharacter(int32_t f, int32_t c)
{
    TypesetFont *font = typesetFontOrNull(f, c, "zktexGetNextCharacter");
    return font ? font->nextCharacter(uint32_t(c)) : -1;
}

LigKernInstruction ZKTexCore::askLigKernInstruction(int32_t f, int32_t c1, int32_t c2)
{
    TypesetFont *font = typesetFontOrNull(f, c1, "ligKernInstructionForFontCharPair");
    return font ? font->ligKernInstructionForCharPair(uint32_t(c1), uint32_t(c2)) : LigKernInstruction();
}

bool ZKTexCore::shouldCollectWordsForFont(int32_t f)
{
    TypesetFont *font = typesetFontOrNull(f, "shouldCollectWordsForFont");
    return font && font->shouldCollectWords();
}

void ZKTexCore::zktexGetWordMetrics(int32_t f, const std::u32string &word, scaled &width, scaled &depth, scaled &height)
{
    width = depth = height = 0;
    TypesetFont *font = typesetFontOrNull(f, "zktexGetWordMetrics");
    if (!font || !font->shouldCollectWords())
        return;
    std::vector<uint32_t> codes(word.begin(), word.end());
    std::array<int64_t, 3> m = font->metricsForWord(codes);
    width = scaled(m[0]);
    depth = scaled(m[1]);
    height = scaled(m[2]);
}

} // namespace zkt
