// Names of commands: what print_cmd_chr prints for a command code and its
// modifier, and \meaning. Primitives print under the name they were
// entered with (a table filled by `primitive`); characters, registers and
// macros print as the published program prints them.

#include "engine/tex/ZKTexCore.h"

namespace zkt {

void ZKTexCore::rememberPrimitiveName(int32_t c, int32_t o, str_number s)
{
    int64_t key = (int64_t(c) << 32) | uint32_t(o);
    primitiveNames.emplace(key, s);
}

void ZKTexCore::chr_cmd(TS s, int32_t chr_code)
{
    print(s);
    print(chr_code);
}

void ZKTexCore::print_sa_num(pointer q)
{
    int32_t n;
    if (sa_index(q) < dimen_val_limit) {
        n = sa_num(q);
    } else {
        n = sa_index(q) % 16;
        q = link(q);
        n = n + 16 * sa_index(q);
        q = link(q);
        n = n + 256 * (sa_index(q) + 16 * sa_index(link(q)));
    }
    print_int(n);
}

void ZKTexCore::print_cmd_chr(int32_t cmd, int32_t chr_code)
{
    switch (cmd) {
    case left_brace:
        chr_cmd(TS::begin_minus_group_character, chr_code);
        return;
    case right_brace:
        chr_cmd(TS::end_minus_group_character, chr_code);
        return;
    case math_shift:
        chr_cmd(TS::math_shift_character, chr_code);
        return;
    case mac_param:
        chr_cmd(TS::macro_parameter_character, chr_code);
        return;
    case sup_mark:
        chr_cmd(TS::superscript_character, chr_code);
        return;
    case sub_mark:
        chr_cmd(TS::subscript_character, chr_code);
        return;
    case endv:
        print(TS::end_of_alignment_template);
        return;
    case spacer:
        chr_cmd(TS::blank_space, chr_code);
        return;
    case letter:
        chr_cmd(TS::the_letter, chr_code);
        return;
    case other_char:
        chr_cmd(TS::the_character, chr_code);
        return;
    case tab_mark:
        if (chr_code == span_code)
            print_esc(TS::span);
        else
            chr_cmd(TS::alignment_tab_character, chr_code);
        return;
    case car_ret:
        if (chr_code == cr_code)
            print_esc(TS::cr);
        else
            print_esc(TS::crcr);
        return;
    case assign_glue:
    case assign_mu_glue:
        if (chr_code >= skip_base && chr_code < mu_skip_base) {
            print_esc(TS::skip);
            print_int(chr_code - skip_base);
            return;
        }
        if (chr_code >= mu_skip_base && chr_code < local_base) {
            print_esc(TS::muskip);
            print_int(chr_code - mu_skip_base);
            return;
        }
        break;
    case assign_toks:
        if (chr_code >= toks_base) {
            print_esc(TS::toks);
            print_int(chr_code - toks_base);
            return;
        }
        break;
    case assign_int:
        if (chr_code >= count_base) {
            print_esc(TS::count);
            print_int(chr_code - count_base);
            return;
        }
        break;
    case assign_dimen:
        if (chr_code >= scaled_base) {
            print_esc(TS::dimen);
            print_int(chr_code - scaled_base);
            return;
        }
        break;
    case char_given:
        print_esc(TS::char_);
        print_hex(chr_code);
        return;
    case math_given:
        print_esc(TS::mathchar);
        print_hex(chr_code);
        return;
    case set_font:
        print(TS::select_font);
        printFontName(chr_code);
        return;
    case undefined_cs:
        print(TS::undefined);
        return;
    case call:
    case long_call:
    case outer_call:
    case long_outer_call: {
        int32_t n = cmd - call;
        if (info(link(chr_code)) == protected_token)
            n += 4;
        if ((n / 4) & 1)
            print_esc(TS::protected_);
        if (n & 1)
            print_esc(TS::long_);
        if ((n / 2) & 1)
            print_esc(TS::outer);
        if (n > 0)
            print_char(' ');
        print(TS::macro);
        return;
    }
    case end_template:
        print_esc(TS::outer_endtemplate);
        return;
    case register_: {
        int32_t kind;
        if (chr_code < mem_bot || chr_code > lo_mem_stat_max) {
            kind = sa_index(chr_code) / 16;
        } else {
            kind = chr_code - mem_bot;
            chr_code = null;
        }
        if (kind == int_val)
            print_esc(TS::count);
        else if (kind == dimen_val)
            print_esc(TS::dimen);
        else if (kind == glue_val)
            print_esc(TS::skip);
        else
            print_esc(TS::muskip);
        if (chr_code != null)
            print_sa_num(chr_code);
        return;
    }
    case toks_register:
        print_esc(TS::toks);
        if (chr_code != mem_bot)
            print_sa_num(chr_code);
        return;
    default:
        break;
    }
    auto it = primitiveNames.find((int64_t(cmd) << 32) | uint32_t(chr_code));
    if (it != primitiveNames.end()) {
        print_esc(it->second);
        return;
    }
    print(TS::lbk_unknown_command_code_bang_rbk);
}

void ZKTexCore::print_meaning()
{
    print_cmd_chr(cur_cmd, cur_chr);
    if (cur_cmd >= call) {
        print_char(':');
        print_ln();
        token_show(cur_chr);
    } else if (cur_cmd == top_bot_mark && cur_chr < marks_code) {
        print_char(':');
        print_ln();
        token_show(cur_mark[cur_chr]);
    }
}

// ---- Font metrics. The fonts come with the font layer; until then every
// font is the null font, which has no characters and no parameters.


} // namespace zkt
