// The built-in functions that look inside strings: names, case, purification,
// widths, lengths, prefixes, substrings and periods.
#include "engine/bibliography/bibtex/MarqelBibTeX.h"

namespace zkt {

using namespace bibtex;

namespace {
enum ControlSeq {
    n_i,
    n_j,
    n_oe,
    n_oe_upper,
    n_ae,
    n_ae_upper,
    n_aa,
    n_aa_upper,
    n_o,
    n_o_upper,
    n_l,
    n_l_upper,
    n_ss
};
}

void MarqelBibTeX::decr_brace_level(str_number pop_lit_var)
{
    if (s_.brace_level == 0)
        braces_unbalanced_complaint(pop_lit_var);
    else
        --s_.brace_level;
}

void MarqelBibTeX::check_brace_level(str_number pop_lit_var)
{
    if (s_.brace_level > 0)
        braces_unbalanced_complaint(pop_lit_var);
}

void MarqelBibTeX::x_add_period()
{
    pop_lit_stk(s_.pop_lit1, s_.pop_typ1);
    if (s_.pop_typ1 != stk_str) {
        print_wrong_stk_lit(s_.pop_lit1, s_.pop_typ1, stk_str);
        push_lit_stk(s_.s_null, stk_str);
        return;
    }
    if (length(s_.pop_lit1) == 0) {
        push_lit_stk(s_.s_null, stk_str);
        return;
    }
    s_.sp_ptr = s_.str_start[s_.pop_lit1 + 1];
    s_.sp_end = s_.str_start[s_.pop_lit1];
    while (s_.sp_ptr > s_.sp_end) {
        --s_.sp_ptr;
        if (s_.str_pool[s_.sp_ptr] != '}')
            break;
    }
    uint8_t c = s_.str_pool[s_.sp_ptr];
    if (c == '.' || c == '?' || c == '!') {
        repush_string();
        return;
    }
    if (s_.pop_lit1 < s_.cmd_str_ptr) {
        str_room(length(s_.pop_lit1) + 1);
        for (s_.sp_ptr = s_.str_start[s_.pop_lit1]; s_.sp_ptr < s_.str_start[s_.pop_lit1 + 1]; ++s_.sp_ptr)
            append_char(s_.str_pool[s_.sp_ptr]);
    } else {
        s_.pool_ptr = s_.str_start[s_.pop_lit1 + 1];
        str_room(1);
    }
    append_char('.');
    push_lit_stk(make_string(), stk_str);
}

void MarqelBibTeX::x_change_case()
{
    pop_lit_stk(s_.pop_lit1, s_.pop_typ1);
    pop_lit_stk(s_.pop_lit2, s_.pop_typ2);
    if (s_.pop_typ1 != stk_str) {
        print_wrong_stk_lit(s_.pop_lit1, s_.pop_typ1, stk_str);
        push_lit_stk(s_.s_null, stk_str);
        return;
    }
    if (s_.pop_typ2 != stk_str) {
        print_wrong_stk_lit(s_.pop_lit2, s_.pop_typ2, stk_str);
        push_lit_stk(s_.s_null, stk_str);
        return;
    }
    enum { title_lowers, all_lowers, all_uppers, bad_conversion };
    switch (s_.str_pool[s_.str_start[s_.pop_lit1]]) {
    case 't':
    case 'T': s_.conversion_type = title_lowers; break;
    case 'l':
    case 'L': s_.conversion_type = all_lowers; break;
    case 'u':
    case 'U': s_.conversion_type = all_uppers; break;
    default: s_.conversion_type = bad_conversion;
    }
    if (length(s_.pop_lit1) != 1 || s_.conversion_type == bad_conversion) {
        s_.conversion_type = bad_conversion;
        print_a_pool_str(s_.pop_lit1);
        print(" is an illegal case-conversion string");
        bst_ex_warn_print();
    }
    s_.ex_buf_length = 0;
    add_buf_pool(s_.pop_lit2);
    auto convert = [this](int32_t from, int32_t to, bool upper) {
        if (upper)
            upper_case(s_.ex_buf, from, to - from);
        else
            lower_case(s_.ex_buf, from, to - from);
    };
    s_.brace_level = 0;
    s_.ex_buf_ptr = 0;
    while (s_.ex_buf_ptr < s_.ex_buf_length) {
        uint8_t c = s_.ex_buf[s_.ex_buf_ptr];
        if (c == '{') {
            ++s_.brace_level;
            bool special =
                s_.brace_level == 1 && s_.ex_buf_ptr + 4 <= s_.ex_buf_length && s_.ex_buf[s_.ex_buf_ptr + 1] == '\\';
            if (special && s_.conversion_type == title_lowers &&
                (s_.ex_buf_ptr == 0 || (s_.prev_colon && s_.lex_class[s_.ex_buf[s_.ex_buf_ptr - 1]] == 1)))
                special = false;
            if (special) {
                // A special character: convert its control sequences and text.
                ++s_.ex_buf_ptr;
                while (s_.ex_buf_ptr < s_.ex_buf_length && s_.brace_level > 0) {
                    ++s_.ex_buf_ptr;
                    s_.ex_buf_xptr = s_.ex_buf_ptr;
                    while (s_.ex_buf_ptr < s_.ex_buf_length && s_.lex_class[s_.ex_buf[s_.ex_buf_ptr]] == 2)
                        ++s_.ex_buf_ptr;
                    s_.control_seq_loc =
                        str_lookup(s_.ex_buf, s_.ex_buf_xptr, s_.ex_buf_ptr - s_.ex_buf_xptr, control_seq_ilk, false);
                    if (s_.hash_found) {
                        int32_t cs = s_.ilk_info[s_.control_seq_loc];
                        switch (s_.conversion_type) {
                        case title_lowers:
                        case all_lowers:
                            if (cs == n_l_upper || cs == n_o_upper || cs == n_oe_upper || cs == n_ae_upper ||
                                cs == n_aa_upper)
                                convert(s_.ex_buf_xptr, s_.ex_buf_ptr, false);
                            break;
                        case all_uppers:
                            if (cs == n_l || cs == n_o || cs == n_oe || cs == n_ae || cs == n_aa) {
                                convert(s_.ex_buf_xptr, s_.ex_buf_ptr, true);
                            } else if (cs == n_i || cs == n_j || cs == n_ss) {
                                convert(s_.ex_buf_xptr, s_.ex_buf_ptr, true);
                                while (s_.ex_buf_xptr < s_.ex_buf_ptr) {
                                    s_.ex_buf[s_.ex_buf_xptr - 1] = s_.ex_buf[s_.ex_buf_xptr];
                                    ++s_.ex_buf_xptr;
                                }
                                --s_.ex_buf_xptr;
                                while (s_.ex_buf_ptr < s_.ex_buf_length && s_.lex_class[s_.ex_buf[s_.ex_buf_ptr]] == 1)
                                    ++s_.ex_buf_ptr;
                                for (s_.tmp_ptr = s_.ex_buf_ptr; s_.tmp_ptr < s_.ex_buf_length; ++s_.tmp_ptr)
                                    s_.ex_buf[s_.tmp_ptr - (s_.ex_buf_ptr - s_.ex_buf_xptr)] = s_.ex_buf[s_.tmp_ptr];
                                s_.ex_buf_length = s_.tmp_ptr - (s_.ex_buf_ptr - s_.ex_buf_xptr);
                                s_.ex_buf_ptr = s_.ex_buf_xptr;
                            }
                            break;
                        case bad_conversion: break;
                        default: confusion("Unknown type of case conversion");
                        }
                    }
                    s_.ex_buf_xptr = s_.ex_buf_ptr;
                    while (s_.ex_buf_ptr < s_.ex_buf_length && s_.brace_level > 0 && s_.ex_buf[s_.ex_buf_ptr] != '\\') {
                        if (s_.ex_buf[s_.ex_buf_ptr] == '}')
                            --s_.brace_level;
                        else if (s_.ex_buf[s_.ex_buf_ptr] == '{')
                            ++s_.brace_level;
                        ++s_.ex_buf_ptr;
                    }
                    switch (s_.conversion_type) {
                    case title_lowers:
                    case all_lowers: convert(s_.ex_buf_xptr, s_.ex_buf_ptr, false); break;
                    case all_uppers: convert(s_.ex_buf_xptr, s_.ex_buf_ptr, true); break;
                    case bad_conversion: break;
                    default: confusion("Unknown type of case conversion");
                    }
                }
                --s_.ex_buf_ptr;
            }
            s_.prev_colon = false;
        } else if (c == '}') {
            decr_brace_level(s_.pop_lit2);
            s_.prev_colon = false;
        } else if (s_.brace_level == 0) {
            switch (s_.conversion_type) {
            case title_lowers:
                if (s_.ex_buf_ptr == 0) {
                } else if (s_.prev_colon && s_.lex_class[s_.ex_buf[s_.ex_buf_ptr - 1]] == 1) {
                } else {
                    lower_case(s_.ex_buf, s_.ex_buf_ptr, 1);
                }
                if (s_.ex_buf[s_.ex_buf_ptr] == ':')
                    s_.prev_colon = true;
                else if (s_.lex_class[s_.ex_buf[s_.ex_buf_ptr]] != 1)
                    s_.prev_colon = false;
                break;
            case all_lowers: lower_case(s_.ex_buf, s_.ex_buf_ptr, 1); break;
            case all_uppers: upper_case(s_.ex_buf, s_.ex_buf_ptr, 1); break;
            case bad_conversion: break;
            default: confusion("Unknown type of case conversion");
            }
        }
        ++s_.ex_buf_ptr;
    }
    check_brace_level(s_.pop_lit2);
    add_pool_buf_and_push();
}

// ---------------------------------------------------------------- names

void MarqelBibTeX::name_scan_for_and(str_number pop_lit_var)
{
    s_.brace_level = 0;
    s_.preceding_white = false;
    s_.and_found = false;
    while (!s_.and_found && s_.ex_buf_ptr < s_.ex_buf_length) {
        uint8_t c = s_.ex_buf[s_.ex_buf_ptr];
        if (c == 'a' || c == 'A') {
            ++s_.ex_buf_ptr;
            if (s_.preceding_white && s_.ex_buf_ptr <= s_.ex_buf_length - 3) {
                uint8_t n = s_.ex_buf[s_.ex_buf_ptr], d = s_.ex_buf[s_.ex_buf_ptr + 1];
                if ((n == 'n' || n == 'N') && (d == 'd' || d == 'D') &&
                    s_.lex_class[s_.ex_buf[s_.ex_buf_ptr + 2]] == 1) {
                    s_.ex_buf_ptr += 2;
                    s_.and_found = true;
                }
            }
            s_.preceding_white = false;
        } else if (c == '{') {
            ++s_.brace_level;
            ++s_.ex_buf_ptr;
            while (s_.brace_level > 0 && s_.ex_buf_ptr < s_.ex_buf_length) {
                if (s_.ex_buf[s_.ex_buf_ptr] == '}')
                    --s_.brace_level;
                else if (s_.ex_buf[s_.ex_buf_ptr] == '{')
                    ++s_.brace_level;
                ++s_.ex_buf_ptr;
            }
            s_.preceding_white = false;
        } else if (c == '}') {
            decr_brace_level(pop_lit_var);
            ++s_.ex_buf_ptr;
            s_.preceding_white = false;
        } else {
            s_.preceding_white = s_.lex_class[c] == 1;
            ++s_.ex_buf_ptr;
        }
    }
    check_brace_level(pop_lit_var);
}

bool MarqelBibTeX::von_token_found()
{
    s_.nm_brace_level = 0;
    // The buffer may move when it grows: always read it through the table.
    const auto &name_buf = s_.sv_buffer;
    while (s_.name_bf_ptr < s_.name_bf_xptr) {
        uint8_t c = name_buf[s_.name_bf_ptr];
        if (c >= 'A' && c <= 'Z')
            return false;
        if (c >= 'a' && c <= 'z')
            return true;
        if (c == '{') {
            ++s_.nm_brace_level;
            ++s_.name_bf_ptr;
            if (s_.name_bf_ptr + 2 < s_.name_bf_xptr && name_buf[s_.name_bf_ptr] == '\\') {
                ++s_.name_bf_ptr;
                s_.name_bf_yptr = s_.name_bf_ptr;
                while (s_.name_bf_ptr < s_.name_bf_xptr && s_.lex_class[name_buf[s_.name_bf_ptr]] == 2)
                    ++s_.name_bf_ptr;
                s_.control_seq_loc =
                    str_lookup(name_buf, s_.name_bf_yptr, s_.name_bf_ptr - s_.name_bf_yptr, control_seq_ilk, false);
                if (s_.hash_found) {
                    switch (s_.ilk_info[s_.control_seq_loc]) {
                    case n_oe_upper:
                    case n_ae_upper:
                    case n_aa_upper:
                    case n_o_upper:
                    case n_l_upper: return false;
                    case n_i:
                    case n_j:
                    case n_oe:
                    case n_ae:
                    case n_aa:
                    case n_o:
                    case n_l:
                    case n_ss: return true;
                    default: confusion("Control-sequence hash error");
                    }
                }
                while (s_.name_bf_ptr < s_.name_bf_xptr && s_.nm_brace_level > 0) {
                    uint8_t d = name_buf[s_.name_bf_ptr];
                    if (d >= 'A' && d <= 'Z')
                        return false;
                    if (d >= 'a' && d <= 'z')
                        return true;
                    if (d == '}')
                        --s_.nm_brace_level;
                    else if (d == '{')
                        ++s_.nm_brace_level;
                    ++s_.name_bf_ptr;
                }
                return false;
            }
            while (s_.nm_brace_level > 0 && s_.name_bf_ptr < s_.name_bf_xptr) {
                if (name_buf[s_.name_bf_ptr] == '}')
                    --s_.nm_brace_level;
                else if (name_buf[s_.name_bf_ptr] == '{')
                    ++s_.nm_brace_level;
                ++s_.name_bf_ptr;
            }
        } else {
            ++s_.name_bf_ptr;
        }
    }
    return false;
}

void MarqelBibTeX::von_name_ends_and_last_name_starts_stuff()
{
    s_.von_end = s_.last_end - 1;
    while (s_.von_end > s_.von_start) {
        s_.name_bf_ptr = s_.name_tok[s_.von_end - 1];
        s_.name_bf_xptr = s_.name_tok[s_.von_end];
        if (von_token_found())
            return;
        --s_.von_end;
    }
}

void MarqelBibTeX::skip_stuff_at_sp_brace_level_greater_than_one()
{
    while (s_.sp_brace_level > 1 && s_.sp_ptr < s_.sp_end) {
        if (s_.str_pool[s_.sp_ptr] == '}')
            --s_.sp_brace_level;
        else if (s_.str_pool[s_.sp_ptr] == '{')
            ++s_.sp_brace_level;
        ++s_.sp_ptr;
    }
}

void MarqelBibTeX::brace_lvl_one_letters_complaint()
{
    print("The format string \"");
    print_a_pool_str(s_.pop_lit1);
    print("\" has an illegal brace-level-1 letter");
    bst_ex_warn_print();
}

bool MarqelBibTeX::enough_text_chars(int32_t enough_chars)
{
    s_.num_text_chars = 0;
    s_.ex_buf_yptr = s_.ex_buf_xptr;
    while (s_.ex_buf_yptr < s_.ex_buf_ptr && s_.num_text_chars < enough_chars) {
        ++s_.ex_buf_yptr;
        if (s_.ex_buf[s_.ex_buf_yptr - 1] == '{') {
            ++s_.brace_level;
            if (s_.brace_level == 1 && s_.ex_buf_yptr < s_.ex_buf_ptr && s_.ex_buf[s_.ex_buf_yptr] == '\\') {
                ++s_.ex_buf_yptr;
                while (s_.ex_buf_yptr < s_.ex_buf_ptr && s_.brace_level > 0) {
                    if (s_.ex_buf[s_.ex_buf_yptr] == '}')
                        --s_.brace_level;
                    else if (s_.ex_buf[s_.ex_buf_yptr] == '{')
                        ++s_.brace_level;
                    ++s_.ex_buf_yptr;
                }
            }
        } else if (s_.ex_buf[s_.ex_buf_yptr - 1] == '}') {
            --s_.brace_level;
        }
        ++s_.num_text_chars;
    }
    return s_.num_text_chars >= enough_chars;
}

void MarqelBibTeX::figure_out_the_formatted_name()
{
    // The buffer may move when it grows: always read it through the table.
    const auto &name_buf = s_.sv_buffer;
    s_.ex_buf_ptr = 0;
    s_.sp_brace_level = 0;
    s_.sp_ptr = s_.str_start[s_.pop_lit1];
    s_.sp_end = s_.str_start[s_.pop_lit1 + 1];
    while (s_.sp_ptr < s_.sp_end) {
        if (s_.str_pool[s_.sp_ptr] == '{') {
            ++s_.sp_brace_level;
            ++s_.sp_ptr;
            // First pass over the group: is anything to be written?
            s_.sp_xptr1 = s_.sp_ptr;
            s_.alpha_found = false;
            s_.double_letter = false;
            s_.end_of_group = false;
            s_.to_be_written = true;
            while (!s_.end_of_group && s_.sp_ptr < s_.sp_end) {
                uint8_t c = s_.str_pool[s_.sp_ptr];
                if (s_.lex_class[c] == 2) {
                    ++s_.sp_ptr;
                    if (s_.alpha_found) {
                        brace_lvl_one_letters_complaint();
                        s_.to_be_written = false;
                    } else {
                        uint8_t next = s_.str_pool[s_.sp_ptr];
                        switch (c) {
                        case 'f':
                        case 'F':
                            s_.cur_token = s_.first_start;
                            s_.last_token = s_.first_end;
                            if (s_.cur_token == s_.last_token)
                                s_.to_be_written = false;
                            if (next == 'f' || next == 'F')
                                s_.double_letter = true;
                            break;
                        case 'v':
                        case 'V':
                            s_.cur_token = s_.von_start;
                            s_.last_token = s_.von_end;
                            if (s_.cur_token == s_.last_token)
                                s_.to_be_written = false;
                            if (next == 'v' || next == 'V')
                                s_.double_letter = true;
                            break;
                        case 'l':
                        case 'L':
                            s_.cur_token = s_.von_end;
                            s_.last_token = s_.last_end;
                            if (s_.cur_token == s_.last_token)
                                s_.to_be_written = false;
                            if (next == 'l' || next == 'L')
                                s_.double_letter = true;
                            break;
                        case 'j':
                        case 'J':
                            s_.cur_token = s_.last_end;
                            s_.last_token = s_.jr_end;
                            if (s_.cur_token == s_.last_token)
                                s_.to_be_written = false;
                            if (next == 'j' || next == 'J')
                                s_.double_letter = true;
                            break;
                        default: brace_lvl_one_letters_complaint(); s_.to_be_written = false;
                        }
                        if (s_.double_letter)
                            ++s_.sp_ptr;
                    }
                    s_.alpha_found = true;
                } else if (c == '}') {
                    --s_.sp_brace_level;
                    ++s_.sp_ptr;
                    s_.end_of_group = true;
                } else if (c == '{') {
                    ++s_.sp_brace_level;
                    ++s_.sp_ptr;
                    skip_stuff_at_sp_brace_level_greater_than_one();
                } else {
                    ++s_.sp_ptr;
                }
            }
            if (!(s_.end_of_group && s_.to_be_written))
                continue;
            // Second pass: write the group.
            s_.ex_buf_xptr = s_.ex_buf_ptr;
            s_.sp_ptr = s_.sp_xptr1;
            s_.sp_brace_level = 1;
            while (s_.sp_brace_level > 0) {
                uint8_t c = s_.str_pool[s_.sp_ptr];
                if (s_.lex_class[c] == 2 && s_.sp_brace_level == 1) {
                    ++s_.sp_ptr;
                    if (s_.double_letter)
                        ++s_.sp_ptr;
                    s_.use_default = true;
                    s_.sp_xptr2 = s_.sp_ptr;
                    if (s_.str_pool[s_.sp_ptr] == '{') {
                        s_.use_default = false;
                        ++s_.sp_brace_level;
                        ++s_.sp_ptr;
                        s_.sp_xptr1 = s_.sp_ptr;
                        skip_stuff_at_sp_brace_level_greater_than_one();
                        s_.sp_xptr2 = s_.sp_ptr - 1;
                    }
                    while (s_.cur_token < s_.last_token) {
                        // A last part before a leading comma starts at token -1:
                        // it is present but holds no bytes.
                        s_.name_bf_xptr = s_.name_tok[s_.cur_token + 1];
                        s_.name_bf_ptr = s_.cur_token >= 0 ? s_.name_tok[s_.cur_token] : s_.name_bf_xptr;
                        if (s_.double_letter) {
                            while (s_.ex_buf_length + (s_.name_bf_xptr - s_.name_bf_ptr) > s_.buf_size)
                                buffer_overflow();
                            while (s_.ex_buf_ptr + (s_.name_bf_xptr - s_.name_bf_ptr) > s_.buf_size)
                                buffer_overflow();
                            while (s_.name_bf_ptr < s_.name_bf_xptr)
                                s_.ex_buf[s_.ex_buf_ptr++] = name_buf[s_.name_bf_ptr++];
                        } else {
                            while (s_.name_bf_ptr < s_.name_bf_xptr) {
                                if (s_.lex_class[name_buf[s_.name_bf_ptr]] == 2) {
                                    append_ex_buf_char_and_check(name_buf[s_.name_bf_ptr]);
                                    break;
                                }
                                if (name_buf[s_.name_bf_ptr] == '{' && s_.name_bf_ptr + 1 < s_.name_bf_xptr &&
                                    name_buf[s_.name_bf_ptr + 1] == '\\') {
                                    while (s_.ex_buf_ptr + 2 > s_.buf_size)
                                        buffer_overflow();
                                    s_.ex_buf[s_.ex_buf_ptr++] = '{';
                                    s_.ex_buf[s_.ex_buf_ptr++] = '\\';
                                    s_.name_bf_ptr += 2;
                                    s_.nm_brace_level = 1;
                                    while (s_.name_bf_ptr < s_.name_bf_xptr && s_.nm_brace_level > 0) {
                                        if (name_buf[s_.name_bf_ptr] == '}')
                                            --s_.nm_brace_level;
                                        else if (name_buf[s_.name_bf_ptr] == '{')
                                            ++s_.nm_brace_level;
                                        append_ex_buf_char_and_check(name_buf[s_.name_bf_ptr]);
                                        ++s_.name_bf_ptr;
                                    }
                                    break;
                                }
                                ++s_.name_bf_ptr;
                            }
                        }
                        ++s_.cur_token;
                        if (s_.cur_token < s_.last_token) {
                            if (s_.use_default) {
                                if (!s_.double_letter)
                                    append_ex_buf_char_and_check('.');
                                if (s_.lex_class[s_.name_sep_char[s_.cur_token]] == 4)
                                    append_ex_buf_char_and_check(s_.name_sep_char[s_.cur_token]);
                                else if (s_.cur_token == s_.last_token - 1 || !enough_text_chars(3))
                                    append_ex_buf_char_and_check('~');
                                else
                                    append_ex_buf_char_and_check(' ');
                            } else {
                                while (s_.ex_buf_length + (s_.sp_xptr2 - s_.sp_xptr1) > s_.buf_size)
                                    buffer_overflow();
                                while (s_.ex_buf_ptr + (s_.sp_xptr2 - s_.sp_xptr1) > s_.buf_size)
                                    buffer_overflow();
                                for (s_.sp_ptr = s_.sp_xptr1; s_.sp_ptr < s_.sp_xptr2; ++s_.sp_ptr)
                                    s_.ex_buf[s_.ex_buf_ptr++] = s_.str_pool[s_.sp_ptr];
                            }
                        }
                    }
                    if (!s_.use_default)
                        s_.sp_ptr = s_.sp_xptr2 + 1;
                } else if (c == '}') {
                    --s_.sp_brace_level;
                    ++s_.sp_ptr;
                    if (s_.sp_brace_level > 0)
                        append_ex_buf_char_and_check('}');
                } else if (c == '{') {
                    ++s_.sp_brace_level;
                    ++s_.sp_ptr;
                    append_ex_buf_char_and_check('{');
                } else {
                    append_ex_buf_char_and_check(c);
                    ++s_.sp_ptr;
                }
            }
            if (s_.ex_buf_ptr > 0 && s_.ex_buf[s_.ex_buf_ptr - 1] == '~') {
                // A tie at the end of a part: keep, drop or make a space.
                --s_.ex_buf_ptr;
                if (s_.ex_buf_ptr > 0 && s_.ex_buf[s_.ex_buf_ptr - 1] == '~') {
                } else if (!enough_text_chars(3)) {
                    ++s_.ex_buf_ptr;
                } else {
                    s_.ex_buf[s_.ex_buf_ptr++] = ' ';
                }
            }
        } else if (s_.str_pool[s_.sp_ptr] == '}') {
            braces_unbalanced_complaint(s_.pop_lit1);
            ++s_.sp_ptr;
        } else {
            append_ex_buf_char_and_check(s_.str_pool[s_.sp_ptr]);
            ++s_.sp_ptr;
        }
    }
    if (s_.sp_brace_level > 0)
        braces_unbalanced_complaint(s_.pop_lit1);
    s_.ex_buf_length = s_.ex_buf_ptr;
}

void MarqelBibTeX::x_format_name()
{
    pop_lit_stk(s_.pop_lit1, s_.pop_typ1);
    pop_lit_stk(s_.pop_lit2, s_.pop_typ2);
    pop_lit_stk(s_.pop_lit3, s_.pop_typ3);
    if (s_.pop_typ1 != stk_str) {
        print_wrong_stk_lit(s_.pop_lit1, s_.pop_typ1, stk_str);
        push_lit_stk(s_.s_null, stk_str);
        return;
    }
    if (s_.pop_typ2 != stk_int) {
        print_wrong_stk_lit(s_.pop_lit2, s_.pop_typ2, stk_int);
        push_lit_stk(s_.s_null, stk_str);
        return;
    }
    if (s_.pop_typ3 != stk_str) {
        print_wrong_stk_lit(s_.pop_lit3, s_.pop_typ3, stk_str);
        push_lit_stk(s_.s_null, stk_str);
        return;
    }
    // The buffer may move when it grows: always read it through the table.
    const auto &name_buf = s_.sv_buffer;
    s_.ex_buf_length = 0;
    add_buf_pool(s_.pop_lit3);

    // Isolate the desired name.
    s_.ex_buf_ptr = 0;
    s_.num_names = 0;
    while (s_.num_names < s_.pop_lit2 && s_.ex_buf_ptr < s_.ex_buf_length) {
        ++s_.num_names;
        s_.ex_buf_xptr = s_.ex_buf_ptr;
        name_scan_for_and(s_.pop_lit3);
    }
    if (s_.ex_buf_ptr < s_.ex_buf_length)
        s_.ex_buf_ptr -= 4;
    if (s_.num_names < s_.pop_lit2) {
        if (s_.pop_lit2 == 1)
            print("There is no name in \"");
        else
            print("There aren't %d names in \"", s_.pop_lit2);
        print_a_pool_str(s_.pop_lit3);
        print("\"");
        bst_ex_warn_print();
    }

    // Remove trailing white space, sep_chars and commas. (The published
    // program's loop for leading ones never runs; its effect is kept.)
    while (s_.ex_buf_ptr > s_.ex_buf_xptr) {
        uint8_t cl = s_.lex_class[s_.ex_buf[s_.ex_buf_ptr - 1]];
        if (cl == 1 || cl == 4) {
            --s_.ex_buf_ptr;
        } else if (s_.ex_buf[s_.ex_buf_ptr - 1] == ',') {
            print("Name %d in \"", s_.pop_lit2);
            print_a_pool_str(s_.pop_lit3);
            print("\" has a comma at the end");
            bst_ex_warn_print();
            --s_.ex_buf_ptr;
        } else {
            break;
        }
    }

    // Copy the name into name_buf, splitting it into tokens and counting commas.
    s_.name_bf_ptr = 0;
    s_.num_commas = 0;
    s_.num_tokens = 0;
    s_.token_starting = true;
    while (s_.ex_buf_xptr < s_.ex_buf_ptr) {
        uint8_t c = s_.ex_buf[s_.ex_buf_xptr];
        if (c == ',') {
            if (s_.num_commas == 2) {
                print("Too many commas in name %d of \"", s_.pop_lit2);
                print_a_pool_str(s_.pop_lit3);
                print("\"");
                bst_ex_warn_print();
            } else {
                ++s_.num_commas;
                if (s_.num_commas == 1)
                    s_.comma1 = s_.num_tokens;
                else
                    s_.comma2 = s_.num_tokens;
                s_.name_sep_char[s_.num_tokens] = ',';
            }
            ++s_.ex_buf_xptr;
            s_.token_starting = true;
        } else if (c == '{') {
            ++s_.brace_level;
            if (s_.token_starting) {
                s_.name_tok[s_.num_tokens] = s_.name_bf_ptr;
                ++s_.num_tokens;
            }
            name_buf[s_.name_bf_ptr++] = c;
            ++s_.ex_buf_xptr;
            while (s_.brace_level > 0 && s_.ex_buf_xptr < s_.ex_buf_ptr) {
                uint8_t d = s_.ex_buf[s_.ex_buf_xptr];
                if (d == '}')
                    --s_.brace_level;
                else if (d == '{')
                    ++s_.brace_level;
                name_buf[s_.name_bf_ptr++] = d;
                ++s_.ex_buf_xptr;
            }
            s_.token_starting = false;
        } else if (c == '}') {
            if (s_.token_starting) {
                s_.name_tok[s_.num_tokens] = s_.name_bf_ptr;
                ++s_.num_tokens;
            }
            print("Name %d of \"", s_.pop_lit2);
            print_a_pool_str(s_.pop_lit3);
            print("\" isn't brace balanced");
            bst_ex_warn_print();
            ++s_.ex_buf_xptr;
            s_.token_starting = false;
        } else if (s_.lex_class[c] == 1) {
            if (!s_.token_starting)
                s_.name_sep_char[s_.num_tokens] = ' ';
            ++s_.ex_buf_xptr;
            s_.token_starting = true;
        } else if (s_.lex_class[c] == 4) {
            if (!s_.token_starting)
                s_.name_sep_char[s_.num_tokens] = c;
            ++s_.ex_buf_xptr;
            s_.token_starting = true;
        } else {
            if (s_.token_starting) {
                s_.name_tok[s_.num_tokens] = s_.name_bf_ptr;
                ++s_.num_tokens;
            }
            name_buf[s_.name_bf_ptr++] = c;
            ++s_.ex_buf_xptr;
            s_.token_starting = false;
        }
    }
    s_.name_tok[s_.num_tokens] = s_.name_bf_ptr;

    // Find the parts of the name.
    if (s_.num_commas == 0) {
        s_.first_start = 0;
        s_.last_end = s_.num_tokens;
        s_.jr_end = s_.last_end;
        bool von_found = false;
        for (s_.von_start = 0; s_.von_start < s_.last_end - 1; ++s_.von_start) {
            s_.name_bf_ptr = s_.name_tok[s_.von_start];
            s_.name_bf_xptr = s_.name_tok[s_.von_start + 1];
            if (von_token_found()) {
                von_name_ends_and_last_name_starts_stuff();
                von_found = true;
                break;
            }
        }
        if (!von_found) {
            while (s_.von_start > 0) {
                if (s_.lex_class[s_.name_sep_char[s_.von_start]] != 4 || s_.name_sep_char[s_.von_start] == '~')
                    break;
                --s_.von_start;
            }
            s_.von_end = s_.von_start;
        }
        s_.first_end = s_.von_start;
    } else if (s_.num_commas == 1) {
        s_.von_start = 0;
        s_.last_end = s_.comma1;
        s_.jr_end = s_.last_end;
        s_.first_start = s_.jr_end;
        s_.first_end = s_.num_tokens;
        von_name_ends_and_last_name_starts_stuff();
    } else if (s_.num_commas == 2) {
        s_.von_start = 0;
        s_.last_end = s_.comma1;
        s_.jr_end = s_.comma2;
        s_.first_start = s_.jr_end;
        s_.first_end = s_.num_tokens;
        von_name_ends_and_last_name_starts_stuff();
    } else {
        confusion("Illegal number of comma,s");
    }

    s_.ex_buf_length = 0;
    add_buf_pool(s_.pop_lit1);
    figure_out_the_formatted_name();
    add_pool_buf_and_push();
}

void MarqelBibTeX::x_num_names()
{
    pop_lit_stk(s_.pop_lit1, s_.pop_typ1);
    if (s_.pop_typ1 != stk_str) {
        print_wrong_stk_lit(s_.pop_lit1, s_.pop_typ1, stk_str);
        push_lit_stk(0, stk_int);
        return;
    }
    s_.ex_buf_length = 0;
    add_buf_pool(s_.pop_lit1);
    s_.ex_buf_ptr = 0;
    s_.num_names = 0;
    while (s_.ex_buf_ptr < s_.ex_buf_length) {
        name_scan_for_and(s_.pop_lit1);
        ++s_.num_names;
    }
    push_lit_stk(s_.num_names, stk_int);
}

// ---------------------------------------------------------------- text

void MarqelBibTeX::x_purify()
{
    pop_lit_stk(s_.pop_lit1, s_.pop_typ1);
    if (s_.pop_typ1 != stk_str) {
        print_wrong_stk_lit(s_.pop_lit1, s_.pop_typ1, stk_str);
        push_lit_stk(s_.s_null, stk_str);
        return;
    }
    s_.ex_buf_length = 0;
    add_buf_pool(s_.pop_lit1);
    s_.brace_level = 0;
    s_.ex_buf_xptr = 0;
    s_.ex_buf_ptr = 0;
    while (s_.ex_buf_ptr < s_.ex_buf_length) {
        uint8_t c = s_.ex_buf[s_.ex_buf_ptr];
        switch (s_.lex_class[c]) {
        case 1:
        case 4: s_.ex_buf[s_.ex_buf_xptr++] = ' '; break;
        case 2:
        case 3: s_.ex_buf[s_.ex_buf_xptr++] = c; break;
        default:
            if (c == '{') {
                ++s_.brace_level;
                if (s_.brace_level == 1 && s_.ex_buf_ptr + 1 < s_.ex_buf_length &&
                    s_.ex_buf[s_.ex_buf_ptr + 1] == '\\') {
                    ++s_.ex_buf_ptr;
                    while (s_.ex_buf_ptr < s_.ex_buf_length && s_.brace_level > 0) {
                        ++s_.ex_buf_ptr;
                        s_.ex_buf_yptr = s_.ex_buf_ptr;
                        while (s_.ex_buf_ptr < s_.ex_buf_length && s_.lex_class[s_.ex_buf[s_.ex_buf_ptr]] == 2)
                            ++s_.ex_buf_ptr;
                        s_.control_seq_loc = str_lookup(s_.ex_buf, s_.ex_buf_yptr, s_.ex_buf_ptr - s_.ex_buf_yptr,
                                                        control_seq_ilk, false);
                        if (s_.hash_found) {
                            s_.ex_buf[s_.ex_buf_xptr++] = s_.ex_buf[s_.ex_buf_yptr];
                            switch (s_.ilk_info[s_.control_seq_loc]) {
                            case n_oe:
                            case n_oe_upper:
                            case n_ae:
                            case n_ae_upper:
                            case n_ss: s_.ex_buf[s_.ex_buf_xptr++] = s_.ex_buf[s_.ex_buf_yptr + 1]; break;
                            default: break;
                            }
                        }
                        while (s_.ex_buf_ptr < s_.ex_buf_length && s_.brace_level > 0 &&
                               s_.ex_buf[s_.ex_buf_ptr] != '\\') {
                            uint8_t d = s_.ex_buf[s_.ex_buf_ptr];
                            switch (s_.lex_class[d]) {
                            case 2:
                            case 3: s_.ex_buf[s_.ex_buf_xptr++] = d; break;
                            default:
                                if (d == '}')
                                    --s_.brace_level;
                                else if (d == '{')
                                    ++s_.brace_level;
                            }
                            ++s_.ex_buf_ptr;
                        }
                    }
                    --s_.ex_buf_ptr;
                }
            } else if (c == '}') {
                if (s_.brace_level > 0)
                    --s_.brace_level;
            }
        }
        ++s_.ex_buf_ptr;
    }
    s_.ex_buf_length = s_.ex_buf_xptr;
    add_pool_buf_and_push();
}

void MarqelBibTeX::x_substring()
{
    pop_lit_stk(s_.pop_lit1, s_.pop_typ1);
    pop_lit_stk(s_.pop_lit2, s_.pop_typ2);
    pop_lit_stk(s_.pop_lit3, s_.pop_typ3);
    if (s_.pop_typ1 != stk_int) {
        print_wrong_stk_lit(s_.pop_lit1, s_.pop_typ1, stk_int);
        push_lit_stk(s_.s_null, stk_str);
        return;
    }
    if (s_.pop_typ2 != stk_int) {
        print_wrong_stk_lit(s_.pop_lit2, s_.pop_typ2, stk_int);
        push_lit_stk(s_.s_null, stk_str);
        return;
    }
    if (s_.pop_typ3 != stk_str) {
        print_wrong_stk_lit(s_.pop_lit3, s_.pop_typ3, stk_str);
        push_lit_stk(s_.s_null, stk_str);
        return;
    }
    s_.sp_length = length(s_.pop_lit3);
    if (s_.pop_lit1 >= s_.sp_length && (s_.pop_lit2 == 1 || s_.pop_lit2 == -1)) {
        repush_string();
        return;
    }
    if (s_.pop_lit1 <= 0 || s_.pop_lit2 == 0 || s_.pop_lit2 > s_.sp_length || s_.pop_lit2 < -s_.sp_length) {
        push_lit_stk(s_.s_null, stk_str);
        return;
    }
    if (s_.pop_lit2 > 0) {
        if (s_.pop_lit1 > s_.sp_length - (s_.pop_lit2 - 1))
            s_.pop_lit1 = s_.sp_length - (s_.pop_lit2 - 1);
        s_.sp_ptr = s_.str_start[s_.pop_lit3] + (s_.pop_lit2 - 1);
        s_.sp_end = s_.sp_ptr + s_.pop_lit1;
        if (s_.pop_lit2 == 1 && s_.pop_lit3 >= s_.cmd_str_ptr) {
            s_.str_start[s_.pop_lit3 + 1] = s_.sp_end;
            unflush_string();
            ++s_.lit_stk_ptr;
            return;
        }
    } else {
        s_.pop_lit2 = -s_.pop_lit2;
        if (s_.pop_lit1 > s_.sp_length - (s_.pop_lit2 - 1))
            s_.pop_lit1 = s_.sp_length - (s_.pop_lit2 - 1);
        s_.sp_end = s_.str_start[s_.pop_lit3 + 1] - (s_.pop_lit2 - 1);
        s_.sp_ptr = s_.sp_end - s_.pop_lit1;
    }
    // A temporary source lies at the top of the pool, below the copy.
    str_room(s_.sp_end - s_.sp_ptr);
    while (s_.sp_ptr < s_.sp_end)
        append_char(s_.str_pool[s_.sp_ptr++]);
    push_lit_stk(make_string(), stk_str);
}

void MarqelBibTeX::x_text_length()
{
    pop_lit_stk(s_.pop_lit1, s_.pop_typ1);
    if (s_.pop_typ1 != stk_str) {
        print_wrong_stk_lit(s_.pop_lit1, s_.pop_typ1, stk_str);
        push_lit_stk(s_.s_null, stk_str);
        return;
    }
    s_.num_text_chars = 0;
    s_.sp_ptr = s_.str_start[s_.pop_lit1];
    s_.sp_end = s_.str_start[s_.pop_lit1 + 1];
    s_.sp_brace_level = 0;
    while (s_.sp_ptr < s_.sp_end) {
        ++s_.sp_ptr;
        uint8_t c = s_.str_pool[s_.sp_ptr - 1];
        if (c == '{') {
            ++s_.sp_brace_level;
            if (s_.sp_brace_level == 1 && s_.sp_ptr < s_.sp_end && s_.str_pool[s_.sp_ptr] == '\\') {
                ++s_.sp_ptr;
                while (s_.sp_ptr < s_.sp_end && s_.sp_brace_level > 0) {
                    if (s_.str_pool[s_.sp_ptr] == '}')
                        --s_.sp_brace_level;
                    else if (s_.str_pool[s_.sp_ptr] == '{')
                        ++s_.sp_brace_level;
                    ++s_.sp_ptr;
                }
                ++s_.num_text_chars;
            }
        } else if (c == '}') {
            if (s_.sp_brace_level > 0)
                --s_.sp_brace_level;
        } else {
            ++s_.num_text_chars;
        }
    }
    push_lit_stk(s_.num_text_chars, stk_int);
}

void MarqelBibTeX::x_text_prefix()
{
    pop_lit_stk(s_.pop_lit1, s_.pop_typ1);
    pop_lit_stk(s_.pop_lit2, s_.pop_typ2);
    if (s_.pop_typ1 != stk_int) {
        print_wrong_stk_lit(s_.pop_lit1, s_.pop_typ1, stk_int);
        push_lit_stk(s_.s_null, stk_str);
        return;
    }
    if (s_.pop_typ2 != stk_str) {
        print_wrong_stk_lit(s_.pop_lit2, s_.pop_typ2, stk_str);
        push_lit_stk(s_.s_null, stk_str);
        return;
    }
    if (s_.pop_lit1 <= 0) {
        push_lit_stk(s_.s_null, stk_str);
        return;
    }
    s_.sp_ptr = s_.str_start[s_.pop_lit2];
    s_.sp_end = s_.str_start[s_.pop_lit2 + 1];
    s_.num_text_chars = 0;
    s_.sp_brace_level = 0;
    s_.sp_xptr1 = s_.sp_ptr;
    while (s_.sp_xptr1 < s_.sp_end && s_.num_text_chars < s_.pop_lit1) {
        ++s_.sp_xptr1;
        uint8_t c = s_.str_pool[s_.sp_xptr1 - 1];
        if (c == '{') {
            ++s_.sp_brace_level;
            if (s_.sp_brace_level == 1 && s_.sp_xptr1 < s_.sp_end && s_.str_pool[s_.sp_xptr1] == '\\') {
                ++s_.sp_xptr1;
                while (s_.sp_xptr1 < s_.sp_end && s_.sp_brace_level > 0) {
                    if (s_.str_pool[s_.sp_xptr1] == '}')
                        --s_.sp_brace_level;
                    else if (s_.str_pool[s_.sp_xptr1] == '{')
                        ++s_.sp_brace_level;
                    ++s_.sp_xptr1;
                }
                ++s_.num_text_chars;
            }
        } else if (c == '}') {
            if (s_.sp_brace_level > 0)
                --s_.sp_brace_level;
        } else {
            ++s_.num_text_chars;
        }
    }
    s_.sp_end = s_.sp_xptr1;
    if (s_.pop_lit2 >= s_.cmd_str_ptr) {
        s_.pool_ptr = s_.sp_end;
    } else {
        str_room(s_.sp_end - s_.sp_ptr);
        while (s_.sp_ptr < s_.sp_end)
            append_char(s_.str_pool[s_.sp_ptr++]);
    }
    str_room(s_.sp_brace_level);
    while (s_.sp_brace_level > 0) {
        append_char('}');
        --s_.sp_brace_level;
    }
    push_lit_stk(make_string(), stk_str);
}

void MarqelBibTeX::x_width()
{
    pop_lit_stk(s_.pop_lit1, s_.pop_typ1);
    if (s_.pop_typ1 != stk_str) {
        print_wrong_stk_lit(s_.pop_lit1, s_.pop_typ1, stk_str);
        push_lit_stk(0, stk_int);
        return;
    }
    s_.ex_buf_length = 0;
    add_buf_pool(s_.pop_lit1);
    s_.string_width = 0;
    s_.brace_level = 0;
    s_.ex_buf_ptr = 0;
    while (s_.ex_buf_ptr < s_.ex_buf_length) {
        uint8_t c = s_.ex_buf[s_.ex_buf_ptr];
        if (c == '{') {
            ++s_.brace_level;
            if (s_.brace_level == 1 && s_.ex_buf_ptr + 1 < s_.ex_buf_length && s_.ex_buf[s_.ex_buf_ptr + 1] == '\\') {
                ++s_.ex_buf_ptr;
                while (s_.ex_buf_ptr < s_.ex_buf_length && s_.brace_level > 0) {
                    ++s_.ex_buf_ptr;
                    s_.ex_buf_xptr = s_.ex_buf_ptr;
                    while (s_.ex_buf_ptr < s_.ex_buf_length && s_.lex_class[s_.ex_buf[s_.ex_buf_ptr]] == 2)
                        ++s_.ex_buf_ptr;
                    if (s_.ex_buf_ptr < s_.ex_buf_length && s_.ex_buf_ptr == s_.ex_buf_xptr) {
                        ++s_.ex_buf_ptr;
                    } else {
                        s_.control_seq_loc = str_lookup(s_.ex_buf, s_.ex_buf_xptr, s_.ex_buf_ptr - s_.ex_buf_xptr,
                                                        control_seq_ilk, false);
                        if (s_.hash_found) {
                            switch (s_.ilk_info[s_.control_seq_loc]) {
                            case n_ss: s_.string_width += 500; break;
                            case n_ae: s_.string_width += 722; break;
                            case n_oe: s_.string_width += 778; break;
                            case n_ae_upper: s_.string_width += 903; break;
                            case n_oe_upper: s_.string_width += 1014; break;
                            default: s_.string_width += s_.char_width[s_.ex_buf[s_.ex_buf_xptr]];
                            }
                        }
                    }
                    while (s_.ex_buf_ptr < s_.ex_buf_length && s_.lex_class[s_.ex_buf[s_.ex_buf_ptr]] == 1)
                        ++s_.ex_buf_ptr;
                    while (s_.ex_buf_ptr < s_.ex_buf_length && s_.brace_level > 0 && s_.ex_buf[s_.ex_buf_ptr] != '\\') {
                        uint8_t d = s_.ex_buf[s_.ex_buf_ptr];
                        if (d == '}')
                            --s_.brace_level;
                        else if (d == '{')
                            ++s_.brace_level;
                        else
                            s_.string_width += s_.char_width[d];
                        ++s_.ex_buf_ptr;
                    }
                }
                --s_.ex_buf_ptr;
            } else {
                s_.string_width += s_.char_width['{'];
            }
        } else if (c == '}') {
            decr_brace_level(s_.pop_lit1);
            s_.string_width += s_.char_width['}'];
        } else {
            s_.string_width += s_.char_width[c];
        }
        ++s_.ex_buf_ptr;
    }
    check_brace_level(s_.pop_lit1);
    push_lit_stk(s_.string_width, stk_int);
}

} // namespace zkt
