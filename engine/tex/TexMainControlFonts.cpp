// The parts of main control and of the assignments that touch the font
// records: loading fonts with \font, \fontdimen, \hyphenchar and \skewchar,
// the glue of text spaces, and the lig/kern instructions of the character
// loop.

#include "engine/tex/ZKTexCore.h"

#include "engine/fonts/LigKernInstruction.h"

namespace zkt {

// ---- The character loop's lig/kern instructions.

int32_t ZKTexCore::loadLigKernInstruction(int32_t left)
{
    LigKernInstruction i = ligKernInstructionForFontCharPair(main_f, left, cur_r);
    ligKernLeft = left;
    ligKernCharacter = ligKernLigatureCharacter(i);
    ligKernKern = ligKernKernAmount(i);
    ligKernPassOver = ligKernSkipCount(i);
    return i.kind();
}

scaled ZKTexCore::ligKernKernAmount(int32_t f, int32_t left, int32_t right)
{
    return ligKernKernAmount(ligKernInstructionForFontCharPair(f, left, right));
}

int32_t ZKTexCore::ligKernPassOverCount(int32_t f, int32_t left, int32_t right)
{
    return ligKernSkipCount(ligKernInstructionForFontCharPair(f, left, right));
}

bool ZKTexCore::ligKernReplacesLeft(int32_t f, int32_t left, int32_t right)
{
    return ligKernReplacesLeft(ligKernInstructionForFontCharPair(f, left, right));
}

bool ZKTexCore::ligKernReplacesRight(int32_t f, int32_t left, int32_t right)
{
    return ligKernReplacesRight(ligKernInstructionForFontCharPair(f, left, right));
}

int32_t ZKTexCore::ligKernLigatureCharacter(int32_t f, int32_t left, int32_t right)
{
    return ligKernLigatureCharacter(ligKernInstructionForFontCharPair(f, left, right));
}

// ---- Text spaces.

pointer ZKTexCore::textSpaceGlue(int32_t f)
{
    ensureFontTables();
    pointer p = font_glue(f);
    if (p == null) {
        p = new_spec(zero_glue);
        width(p) = zktexGetFontParameter(f, space_code);
        stretch(p) = zktexGetFontParameter(f, space_stretch_code);
        shrink(p) = zktexGetFontParameter(f, space_shrink_code);
        font_glue(f) = p;
    }
    return p;
}

// ---- Assignments to fonts.

void ZKTexCore::assignFontDimension()
{
    scan_int();
    int32_t n = cur_val;
    scan_font_ident();
    int32_t f = cur_val;
    find_font_dimen(n);
    scan_optional_equals();
    scan_normal_dimen();
    if (n <= 0)
        return;
    ensureFontTables();
    zktexSetFontParameter(f, n, cur_val);
    // The cached glue of text spaces is built anew from the new values.
    if (n >= space_code && n <= space_shrink_code && font_glue(f) != null) {
        delete_glue_ref(font_glue(f));
        font_glue(f) = null;
    }
}

void ZKTexCore::assignFontInteger()
{
    int32_t n = cur_chr;
    scan_font_ident();
    int32_t f = cur_val;
    scan_optional_equals();
    scan_int();
    ensureFontTables();
    if (n == 0)
        hyphen_char(f) = cur_val;
    else
        skew_char(f) = cur_val;
}

void ZKTexCore::new_font(small_number a)
{
    if (job_name == 0)
        open_log_file();
    get_r_token();
    pointer u = cur_cs;
    str_number t;
    if (u >= hash_base) {
        t = text(u);
    } else if (u >= single_base) {
        t = u == null_cs ? str(TS::FONT) : u - single_base;
    } else {
        uint8_t old_setting = selector;
        selector = new_string;
        print(TS::FONT);
        print(u - active_base);
        selector = old_setting;
        str_room(1);
        t = make_string();
    }
    define(a, u, set_font, null_font);
    scan_optional_equals();
    scan_file_name();
    // In Unicode mode a name may be a system font's file, whose extension
    // is part of its name ("[file.otf]").
    if (unicodeMode && cur_ext != str(TS::empty) && stringToUTF8(cur_ext) != ".tfm")
        cur_name = insertStringInCurrentMode(stringToUTF8(cur_name) + stringToUTF8(cur_ext));
    // The size: "at" a dimension, or "scaled" a magnification.
    scaled s;
    name_in_progress = true;
    if (scan_keyword(str(TS::at_2))) {
        scan_normal_dimen();
        s = cur_val;
        if (s <= 0 || s >= 01000000000) {
            print_err(TS::Improper_bq_at_sq_size_lp);
            print_scaled(s);
            print(TS::pt_rp_comma_replaced_by_10pt);
            help2(TS::I_can_only_handle_fonts_at_positive_sizes_that_a,
                  TS::less_than_2048pt_comma_so_I_sq_ve_changed_what_y);
            error();
            s = 10 * unity;
        }
    } else if (scan_keyword(str(TS::scaled_2))) {
        scan_int();
        s = -cur_val;
        if (cur_val <= 0 || cur_val > 32768) {
            print_err(TS::Illegal_magnification_has_been_changed_to_1000);
            help1(TS::The_magnification_ratio_must_be_between_1_and_32);
            int_error(cur_val);
            s = -1000;
        }
    } else {
        s = -1000;
    }
    name_in_progress = false;
    // A font already loaded with this name and size is used again.
    ensureFontTables();
    int32_t f = null_font;
    bool found = false;
    str_number flushable_string = str_ptr - 1;
    for (int32_t k = font_base + 1; k <= font_ptr && !found; k++) {
        if (str_eq_str(font_name(k), cur_name) && str_eq_str(font_area(k), cur_area)) {
            if (cur_name == flushable_string) {
                flush_string();
                cur_name = font_name(k);
            }
            if (s > 0) {
                found = s == font_size(k);
            } else {
                found = font_size(k) == xn_over_d(font_dsize(k), -s, 1000);
            }
            if (found)
                f = k;
        }
    }
    if (!found)
        f = read_font_info(u, cur_name, cur_area, s);
    define(a, u, set_font, f);
    eqtb[font_id_base + f] = eqtb[u];
    text(font_id_base + f) = t;
}

} // namespace zkt
