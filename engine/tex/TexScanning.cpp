// Scanning: keywords, integers, dimensions, glue, internal quantities and
// e-TeX's expressions.

#include "engine/tex/ZKTexCore.h"

namespace zkt {

void ZKTexCore::scan_left_brace()
{
    do
        get_x_token();
    while (cur_cmd == spacer || cur_cmd == relax);
    if (cur_cmd != left_brace) {
        print_err(TS::Missing_lb_inserted);
        help4(TS::A_left_brace_was_mandatory_here_comma_so_I_sq_ve,
              TS::You_might_want_to_delete_and_slash_or_insert_som, TS::so_that_I_will_find_a_matching_right_brace_soon,
              TS::lp_If_you_sq_re_confused_by_all_this_comma_try_t);
        back_error();
        cur_tok = left_brace_token + '{';
        cur_cmd = left_brace;
        cur_chr = '{';
        align_state++;
    }
}

void ZKTexCore::scan_optional_equals()
{
    do
        get_x_token();
    while (cur_cmd == spacer);
    if (cur_tok != other_token + '=')
        back_input();
}

bool ZKTexCore::scan_keyword(str_number s)
{
    // The characters of s (a single character in Unicode mode when s is
    // below the first pool string).
    // Keywords are short: their characters are copied to the stack, longer
    // strings to the heap.
    int32_t shortCopy[32];
    const int32_t *chars;
    int32_t n;
    std::vector<int32_t> stored;
    if (unicodeMode && s < 65535) {
        shortCopy[0] = s;
        chars = shortCopy;
        n = 1;
    } else {
        int32_t from = str_start(s);
        n = str_start(s + 1) - from;
        int32_t *copy = shortCopy;
        if (n > 32) {
            stored.resize(size_t(n));
            copy = stored.data();
        }
        for (int32_t k = 0; k < n; k++)
            copy[k] = str_pool(from + k);
        chars = copy;
    }
    pointer p = backup_head;
    link(p) = null;
    int32_t k = 0;
    while (k < n) {
        get_x_token();
        if (cur_cs == 0 && (cur_chr == chars[k] || cur_chr == chars[k] - 'a' + 'A')) {
            pointer q = get_avail();
            link(p) = q;
            info(q) = cur_tok;
            p = q;
            k++;
        } else if (cur_cmd != spacer || p != backup_head) {
            back_input();
            if (p != backup_head)
                back_list(link(backup_head));
            return false;
        }
    }
    flush_list(link(backup_head));
    return true;
}

// ---- Restricted integers.

void ZKTexCore::scanRestrictedInt(int32_t high, TS message, int32_t helpLine)
{
    scan_int();
    if (cur_val < 0 || cur_val > high) {
        print_err(message);
        help_ptr = 2;
        help_line[1] = helpLine;
        help_line[0] = str(TS::I_changed_this_one_to_zero_dot);
        int_error(cur_val);
        cur_val = 0;
    }
}

void ZKTexCore::scan_eight_bit_int()
{
    scanRestrictedInt(255, TS::Bad_register_code, str(TS::A_register_number_must_be_between_0_and_255_dot));
}

void ZKTexCore::scan_char_num()
{
    scanRestrictedInt(maxCharacterCode(), TS::Bad_character_code,
                      str(TS::A_character_number_must_be_between_0_and_255_dot));
}

void ZKTexCore::scan_four_bit_int()
{
    scanRestrictedInt(15, TS::Bad_number, str(TS::Since_I_expected_to_read_a_number_between_0_and));
}

void ZKTexCore::scan_fifteen_bit_int()
{
    scanRestrictedInt(077777, TS::Bad_mathchar, str(TS::A_mathchar_number_must_be_between_0_and_32767_do));
}

void ZKTexCore::scan_twenty_seven_bit_int()
{
    scanRestrictedInt(0777777777, TS::Bad_delimiter_code, str(TS::A_numeric_delimiter_code_must_be_between_0_and_2));
}

void ZKTexCore::scan_register_num()
{
    scanRestrictedInt(max_reg_num, TS::Bad_register_code, max_reg_help_line);
}

void ZKTexCore::scan_font_ident()
{
    do
        get_x_token();
    while (cur_cmd == spacer);
    int32_t f;
    if (cur_cmd == def_font) {
        f = cur_font();
    } else if (cur_cmd == set_font) {
        f = cur_chr;
    } else if (cur_cmd == def_family) {
        int32_t m = cur_chr;
        scan_four_bit_int();
        f = equiv(m + cur_val);
    } else {
        print_err(TS::Missing_font_identifier);
        help2(TS::I_was_looking_for_a_control_sequence_whose, TS::current_meaning_has_been_defined_by_bs_font_dot);
        back_error();
        f = null_font;
    }
    cur_val = f;
}

// Only judges the parameter number: the parameters live in the fonts, whose
// tables grow to any number up to the limit.
void ZKTexCore::find_font_dimen(int32_t n)
{
    if (n <= 0) {
        print_err(TS::Font);
        print_esc(font_id_text(null_font));
        print(TS::has_only);
        print_int(0);
        print(TS::fontdimen_parameters);
        help2(TS::To_increase_the_number_of_font_parameters_comma,
              TS::use_bs_fontdimen_immediately_after_the_bs_font_i);
        error();
    } else if (n > fontParameterLimit) {
        // The parameter tables grow to the number asked for; a number this
        // large can only exhaust the memory.
        overflow(TS::font_memory, fontParameterLimit);
    }
}

// ---- Arithmetic.

scaled ZKTexCore::mult_and_add(int32_t n, scaled x, scaled y, scaled max_answer)
{
    if (n < 0) {
        x = -x;
        n = -n;
    }
    if (n == 0)
        return y;
    if (x <= (max_answer - y) / n && -x <= (max_answer + y) / n)
        return n * x + y;
    arith_error = true;
    return 0;
}

scaled ZKTexCore::x_over_n(scaled x, int32_t n)
{
    bool negative = false;
    scaled result;
    if (n == 0) {
        arith_error = true;
        tex_remainder = x;
        return 0;
    }
    if (n < 0) {
        x = -x;
        n = -n;
        negative = true;
    }
    if (x >= 0) {
        result = x / n;
        tex_remainder = x % n;
    } else {
        result = -((-x) / n);
        tex_remainder = -((-x) % n);
    }
    if (negative)
        tex_remainder = -tex_remainder;
    return result;
}

scaled ZKTexCore::xn_over_d(scaled x, int32_t n, int32_t d)
{
    bool positive = x >= 0;
    if (!positive)
        x = -x;
    int64_t t = int64_t(x % 0100000) * n;
    int64_t u = int64_t(x / 0100000) * n + (t / 0100000);
    int64_t v = (u % d) * 0100000 + (t % 0100000);
    if (u / d >= 0100000)
        arith_error = true;
    else
        u = 0100000 * (u / d) + (v / d);
    if (positive) {
        tex_remainder = int32_t(v % d);
        return scaled(u);
    }
    tex_remainder = -int32_t(v % d);
    return -scaled(u);
}

scaled ZKTexCore::round_decimals(int32_t k)
{
    int32_t a = 0;
    while (k > 0) {
        k--;
        a = (a + dig[k] * 0400000) / 10;
    }
    return (a + 1) / 2;
}

pointer ZKTexCore::new_spec(pointer p)
{
    pointer q = get_node(glue_spec_size);
    mem(q) = mem(p);
    glue_ref_count(q) = null;
    width(q) = width(p);
    stretch(q) = stretch(p);
    shrink(q) = shrink(p);
    return q;
}

void ZKTexCore::print_glue(scaled d, int32_t order, str_number s)
{
    print_scaled(d);
    if (order < normal || order > filll) {
        print(TS::foul);
    } else if (order > normal) {
        print(TS::fil);
        while (order > fil) {
            print_char('l');
            order--;
        }
    } else if (s != 0) {
        print(s);
    }
}

void ZKTexCore::print_spec(int32_t p, str_number s)
{
    if (p < mem_min || p >= lo_mem_max) {
        print_char('*');
        return;
    }
    print_scaled(width(p));
    if (s != 0)
        print(s);
    if (stretch(p) != 0) {
        print(TS::plus);
        print_glue(stretch(p), stretch_order(p), s);
    }
    if (shrink(p) != 0) {
        print(TS::minus);
        print_glue(shrink(p), shrink_order(p), s);
    }
}

// ---- Internal quantities.

void ZKTexCore::scan_something_internal(int32_t level, bool negative)
{
    int32_t m = cur_chr;
    pointer q, r, tx;
    switch (cur_cmd) {
    case def_code:
        scan_char_num();
        if (m == math_code_base)
            cur_val = math_code(cur_val);
        else if (m < math_code_base)
            cur_val = equiv(m + cur_val);
        else
            cur_val = eqtb[m + cur_val].cint;
        cur_val_level = int_val;
        break;
    case toks_register:
    case assign_toks:
    case def_family:
    case set_font:
    case def_font:
        if (level != tok_val) {
            print_err(TS::Missing_number_comma_treated_as_zero);
            help3(TS::A_number_should_have_been_here_semi_I_inserted_b,
                  TS::lp_If_you_can_sq_t_figure_out_why_I_needed_to_se,
                  TS::look_up_bq_weird_error_sq_in_the_index_to_The_Te);
            back_error();
            cur_val = 0;
            cur_val_level = dimen_val;
        } else if (cur_cmd <= assign_toks) {
            if (cur_cmd < assign_toks) {
                if (m == mem_bot) {
                    scan_register_num();
                    if (cur_val < 256) {
                        cur_val = equiv(toks_base + cur_val);
                    } else {
                        find_sa_element(tok_val, cur_val, false);
                        cur_val = cur_ptr == null ? null : sa_ptr(cur_ptr);
                    }
                } else {
                    cur_val = sa_ptr(m);
                }
            } else {
                cur_val = equiv(m);
            }
            cur_val_level = tok_val;
        } else {
            back_input();
            scan_font_ident();
            cur_val = font_id_base + cur_val;
            cur_val_level = ident_val;
        }
        break;
    case assign_int:
        cur_val = eqtb[m].cint;
        cur_val_level = int_val;
        break;
    case assign_dimen:
        cur_val = eqtb[m].sc;
        cur_val_level = dimen_val;
        break;
    case assign_glue:
        cur_val = equiv(m);
        cur_val_level = glue_val;
        break;
    case assign_mu_glue:
        cur_val = equiv(m);
        cur_val_level = mu_val;
        break;
    case set_aux:
        if (std::abs(mode()) != m) {
            print_err(TS::Improper);
            print_cmd_chr(set_aux, m);
            help4(TS::You_can_refer_to_bs_spacefactor_only_in_horizont,
                  TS::you_can_refer_to_bs_prevdepth_only_in_vertical_m,
                  TS::neither_of_these_is_meaningful_inside_bs_write_d,
                  TS::I_sq_m_forgetting_what_you_said_and_using_zero_i);
            error();
            cur_val = 0;
            cur_val_level = level != tok_val ? dimen_val : int_val;
        } else if (m == vmode) {
            cur_val = aux().sc;
            cur_val_level = dimen_val;
        } else {
            cur_val = aux().hh.lh;
            cur_val_level = int_val;
        }
        break;
    case set_prev_graf:
        if (mode() == 0) {
            cur_val = 0;
        } else {
            nest[nest_ptr] = cur_list;
            int32_t p = nest_ptr;
            while (std::abs(nest[p].mode_field) != vmode)
                p--;
            cur_val = nest[p].pg_field;
        }
        cur_val_level = int_val;
        break;
    case set_page_int:
        if (m == 0)
            cur_val = dead_cycles;
        else if (m == 2)
            cur_val = interaction;
        else
            cur_val = insert_penalties;
        cur_val_level = int_val;
        break;
    case set_page_dimen:
        if (page_contents == empty && !output_active)
            cur_val = m == 0 ? max_dimen : 0;
        else
            cur_val = page_so_far[m];
        cur_val_level = dimen_val;
        break;
    case set_shape:
        if (m > par_shape_loc) {
            scan_int();
            if (equiv(m) == null || cur_val < 0) {
                cur_val = 0;
            } else {
                if (cur_val > penalty(equiv(m)))
                    cur_val = penalty(equiv(m));
                cur_val = penalty(equiv(m) + cur_val);
            }
        } else if (par_shape_ptr() == null) {
            cur_val = 0;
        } else {
            cur_val = info(par_shape_ptr());
        }
        cur_val_level = int_val;
        break;
    case set_box_dimen:
        scan_register_num();
        q = fetch_box(cur_val);
        cur_val = q == null ? 0 : mem(q + m).sc;
        cur_val_level = dimen_val;
        break;
    case char_given:
    case math_given:
        cur_val = cur_chr;
        cur_val_level = int_val;
        break;
    case assign_font_dimen: {
        scan_int();
        int32_t n = cur_val;
        scan_font_ident();
        int32_t f = cur_val;
        find_font_dimen(n);
        cur_val = zktexGetFontParameter(f, n);
        cur_val_level = dimen_val;
        break;
    }
    case assign_font_int:
        scan_font_ident();
        cur_val = m == 0 ? zktexGetHyphenChar(cur_val) : zktexGetSkewChar(cur_val);
        cur_val_level = int_val;
        break;
    case register_:
        if (m < mem_bot || m > lo_mem_stat_max) {
            cur_val_level = sa_index(m) / 16;
            cur_val = cur_val_level < glue_val ? sa_int(m) : sa_ptr(m);
        } else {
            scan_register_num();
            cur_val_level = uint8_t(m - mem_bot);
            if (cur_val > 255) {
                find_sa_element(cur_val_level, cur_val, false);
                if (cur_ptr == null)
                    cur_val = cur_val_level < glue_val ? 0 : zero_glue;
                else
                    cur_val = cur_val_level < glue_val ? sa_int(cur_ptr) : sa_ptr(cur_ptr);
            } else {
                switch (cur_val_level) {
                case int_val: cur_val = count(cur_val); break;
                case dimen_val: cur_val = dimen(cur_val); break;
                case glue_val: cur_val = skip(cur_val); break;
                case mu_val: cur_val = mu_skip(cur_val); break;
                }
            }
        }
        break;
    case last_item:
        if (m >= 4 && m <= 34 && scanDriverReadonlyCommand(m))
            break;
        if (m > badness_code && m < eTeX_int) {
            // A slot of the driver's commands that holds none.
            cur_val_level = int_val;
            break;
        }
        if (m >= input_line_no_code) {
            if (m >= eTeX_glue) {
                // An expression or a glue conversion.
                if (m < eTeX_mu) {
                    scan_mu_glue();
                    cur_val_level = glue_val;
                } else if (m < eTeX_expr) {
                    scan_normal_glue();
                    cur_val_level = mu_val;
                } else {
                    cur_val_level = uint8_t(m - eTeX_expr + int_val);
                    scan_expr();
                }
                while (cur_val_level > level) {
                    if (cur_val_level == glue_val) {
                        int32_t g = cur_val;
                        cur_val = width(g);
                        delete_glue_ref(g);
                    } else if (cur_val_level == mu_val) {
                        mu_error();
                    }
                    cur_val_level--;
                }
                if (negative) {
                    if (cur_val_level >= glue_val) {
                        int32_t g = cur_val;
                        cur_val = new_spec(g);
                        delete_glue_ref(g);
                        width(cur_val) = -width(cur_val);
                        stretch(cur_val) = -stretch(cur_val);
                        shrink(cur_val) = -shrink(cur_val);
                    } else {
                        cur_val = -cur_val;
                    }
                }
                return;
            } else if (m >= eTeX_dim) {
                switch (m) {
                case font_char_wd_code:
                case font_char_ht_code:
                case font_char_dp_code:
                case font_char_ic_code: {
                    scan_font_ident();
                    q = cur_val;
                    scan_char_num();
                    if (zktexGetFirstCharacter(q) <= cur_val && zktexGetLastCharacter(q) >= cur_val) {
                        if (m == font_char_wd_code)
                            cur_val = zktexGetCharacterWidth(q, cur_val);
                        else if (m == font_char_ht_code)
                            cur_val = zktexGetCharacterHeight(q, cur_val);
                        else if (m == font_char_dp_code)
                            cur_val = zktexGetCharacterDepth(q, cur_val);
                        else
                            cur_val = zktexGetCharacterItalicCorrection(q, cur_val);
                    } else {
                        cur_val = 0;
                    }
                    break;
                }
                case par_shape_length_code:
                case par_shape_indent_code:
                case par_shape_dimen_code:
                    q = cur_chr - par_shape_length_code;
                    scan_int();
                    if (par_shape_ptr() == null || cur_val <= 0) {
                        cur_val = 0;
                    } else {
                        if (q == 2) {
                            q = cur_val % 2;
                            cur_val = (cur_val + q) / 2;
                        }
                        if (cur_val > info(par_shape_ptr()))
                            cur_val = info(par_shape_ptr());
                        cur_val = mem(par_shape_ptr() + 2 * cur_val - q).sc;
                    }
                    break;
                case glue_stretch_code:
                case glue_shrink_code:
                    scan_normal_glue();
                    q = cur_val;
                    cur_val = m == glue_stretch_code ? stretch(q) : shrink(q);
                    delete_glue_ref(q);
                    break;
                }
                cur_val_level = dimen_val;
            } else {
                switch (m) {
                case input_line_no_code: cur_val = line; break;
                case badness_code: cur_val = last_badness; break;
                case eTeX_version_code: cur_val = eTeX_version; break;
                case current_group_level_code: cur_val = cur_level - level_one; break;
                case current_group_type_code: cur_val = cur_group; break;
                case current_if_level_code:
                    q = cond_ptr;
                    cur_val = 0;
                    while (q != null) {
                        cur_val++;
                        q = link(q);
                    }
                    break;
                case current_if_type_code:
                    if (cond_ptr == null)
                        cur_val = 0;
                    else if (cur_if < unless_code)
                        cur_val = cur_if + 1;
                    else
                        cur_val = -(cur_if - unless_code + 1);
                    break;
                case current_if_branch_code:
                    if (if_limit == or_code || if_limit == else_code)
                        cur_val = 1;
                    else if (if_limit == fi_code)
                        cur_val = -1;
                    else
                        cur_val = 0;
                    break;
                case glue_stretch_order_code:
                case glue_shrink_order_code:
                    scan_normal_glue();
                    q = cur_val;
                    cur_val = m == glue_stretch_order_code ? stretch_order(q) : shrink_order(q);
                    delete_glue_ref(q);
                    break;
                }
                cur_val_level = int_val;
            }
        } else {
            cur_val = cur_chr == glue_val ? zero_glue : 0;
            tx = tail();
            if (tx < hi_mem_min && type(tx) == math_node && subtype(tx) == end_M_code) {
                r = head();
                do {
                    q = r;
                    r = link(q);
                } while (r != tx);
                tx = q;
            }
            if (cur_chr == last_node_type_code) {
                cur_val_level = int_val;
                if (tx == head() || mode() == 0)
                    cur_val = -1;
            } else {
                cur_val_level = uint8_t(cur_chr);
            }
            if (tx < hi_mem_min && mode() != 0) {
                switch (cur_chr) {
                case int_val:
                    if (type(tx) == penalty_node)
                        cur_val = penalty(tx);
                    break;
                case dimen_val:
                    if (type(tx) == kern_node)
                        cur_val = width(tx);
                    break;
                case glue_val:
                    if (type(tx) == glue_node) {
                        cur_val = glue_ptr(tx);
                        if (subtype(tx) == mu_glue)
                            cur_val_level = mu_val;
                    }
                    break;
                case last_node_type_code: cur_val = type(tx) <= unset_node ? type(tx) + 1 : unset_node + 2; break;
                }
            } else if (mode() == vmode && tx == head()) {
                switch (cur_chr) {
                case int_val: cur_val = last_penalty; break;
                case dimen_val: cur_val = last_kern; break;
                case glue_val:
                    if (last_glue != max_halfword)
                        cur_val = last_glue;
                    break;
                case last_node_type_code: cur_val = last_node_type; break;
                }
            }
        }
        break;
    default:
        print_err(TS::You_can_sq_t_use_bq);
        print_cmd_chr(cur_cmd, cur_chr);
        print(TS::sq_after);
        print_esc(TS::the);
        help1(TS::I_sq_m_forgetting_what_you_said_and_using_zero_i);
        error();
        cur_val = 0;
        cur_val_level = level != tok_val ? dimen_val : int_val;
        break;
    }
    while (cur_val_level > level) {
        if (cur_val_level == glue_val)
            cur_val = width(cur_val);
        else if (cur_val_level == mu_val)
            mu_error();
        cur_val_level--;
    }
    if (negative) {
        if (cur_val_level >= glue_val) {
            cur_val = new_spec(cur_val);
            width(cur_val) = -width(cur_val);
            stretch(cur_val) = -stretch(cur_val);
            shrink(cur_val) = -shrink(cur_val);
        } else {
            cur_val = -cur_val;
        }
    } else if (cur_val_level >= glue_val && cur_val_level <= mu_val) {
        add_glue_ref(cur_val);
    }
}

// A read-only command of the driver: its arguments are scanned by kind and
// its value becomes cur_val (high word 0 an integer, 1 a dimension).
bool ZKTexCore::scanDriverReadonlyCommand(int32_t m)
{
    auto it = readonlyCommands.find(m);
    if (it == readonlyCommands.end() || !it->second)
        return false;
    std::shared_ptr<ReadonlyCommand> command = it->second;
    std::vector<int32_t> arguments;
    for (int32_t kind : command->argumentTypes()) {
        if (kind == 0)
            scan_font_ident();
        else if (kind == 1)
            scan_int();
        else
            scan_char_num();
        arguments.push_back(cur_val);
    }
    uint64_t result = command->execute(arguments);
    cur_val = int32_t(uint32_t(result));
    uint32_t kind = uint32_t(result >> 32);
    if (kind == 0)
        cur_val_level = int_val;
    else if (kind == 1)
        cur_val_level = dimen_val;
    return true;
}

// ---- Numbers, dimensions and glue.

bool ZKTexCore::scanSigns()
{
    bool negative = false;
    do {
        do
            get_x_token();
        while (cur_cmd == spacer);
        if (cur_tok == other_token + '-') {
            negative = !negative;
            cur_tok = other_token + '+';
        }
    } while (cur_tok == other_token + '+');
    return negative;
}

void ZKTexCore::scan_int()
{
    radix = 0;
    bool OK_so_far = true;
    bool negative = scanSigns();
    if (cur_tok == alpha_token) {
        get_token();
        if (cur_tok < cs_token_flag) {
            cur_val = cur_chr;
            if (cur_cmd <= right_brace) {
                if (cur_cmd == right_brace)
                    align_state++;
                else
                    align_state--;
            }
        } else if (cur_tok < cs_token_flag + single_base) {
            cur_val = cur_tok - cs_token_flag - active_base;
        } else {
            cur_val = cur_tok - cs_token_flag - single_base;
        }
        if (cur_val > maxCharacterCode()) {
            print_err(TS::Improper_alphabetic_constant);
            help2(TS::A_one_minus_character_control_sequence_belongs_a,
                  TS::So_I_sq_m_essentially_inserting_bs_0_here_dot);
            cur_val = '0';
            back_error();
        } else {
            get_x_token();
            if (cur_cmd != spacer)
                back_input();
        }
    } else if (cur_cmd >= min_internal && cur_cmd <= max_internal) {
        scan_something_internal(int_val, false);
    } else {
        radix = 10;
        int32_t m = 214748364;
        if (cur_tok == octal_token) {
            radix = 8;
            m = 02000000000;
            get_x_token();
        } else if (cur_tok == hex_token) {
            radix = 16;
            m = 01000000000;
            get_x_token();
        }
        bool vacuous = true;
        cur_val = 0;
        for (;;) {
            int32_t d;
            if (cur_tok < zero_token + radix && cur_tok >= zero_token && cur_tok <= zero_token + 9)
                d = cur_tok - zero_token;
            else if (radix == 16) {
                if (cur_tok <= A_token + 5 && cur_tok >= A_token)
                    d = cur_tok - A_token + 10;
                else if (cur_tok <= other_A_token + 5 && cur_tok >= other_A_token)
                    d = cur_tok - other_A_token + 10;
                else
                    break;
            } else {
                break;
            }
            vacuous = false;
            if (cur_val >= m && (cur_val > m || d > 7 || radix != 10)) {
                if (OK_so_far) {
                    print_err(TS::Number_too_big);
                    help2(TS::I_can_only_go_up_to_2147483647_eq_sq_17777777777,
                          TS::so_I_sq_m_using_that_number_instead_of_yours_dot);
                    error();
                    cur_val = infinity;
                    OK_so_far = false;
                }
            } else {
                cur_val = cur_val * radix + d;
            }
            get_x_token();
        }
        if (vacuous) {
            print_err(TS::Missing_number_comma_treated_as_zero);
            help3(TS::A_number_should_have_been_here_semi_I_inserted_b,
                  TS::lp_If_you_can_sq_t_figure_out_why_I_needed_to_se,
                  TS::look_up_bq_weird_error_sq_in_the_index_to_The_Te);
            back_error();
        } else if (cur_cmd != spacer) {
            back_input();
        }
    }
    if (negative)
        cur_val = -cur_val;
}

void ZKTexCore::scan_dimen(bool mu, bool inf, bool shortcut)
{
    int32_t f = 0;
    bool negative = false;
    int32_t num = 0, denom = 0, save_cur_val;
    scaled v;
    arith_error = false;
    cur_order = normal;
    if (!shortcut) {
        negative = scanSigns();
        if (cur_cmd >= min_internal && cur_cmd <= max_internal) {
            if (mu) {
                scan_something_internal(mu_val, false);
                if (cur_val_level >= glue_val) {
                    v = width(cur_val);
                    delete_glue_ref(cur_val);
                    cur_val = v;
                }
                if (cur_val_level == mu_val)
                    goto attach_sign;
                if (cur_val_level != int_val)
                    mu_error();
            } else {
                scan_something_internal(dimen_val, false);
                if (cur_val_level == dimen_val)
                    goto attach_sign;
            }
        } else {
            back_input();
            if (cur_tok == continental_point_token)
                cur_tok = point_token;
            if (cur_tok != point_token) {
                scan_int();
            } else {
                radix = 10;
                cur_val = 0;
            }
            if (cur_tok == continental_point_token)
                cur_tok = point_token;
            if (radix == 10 && cur_tok == point_token) {
                // A decimal fraction.
                int32_t k = 0;
                pointer p = null, q;
                get_token();
                for (;;) {
                    get_x_token();
                    if (cur_tok > zero_token + 9 || cur_tok < zero_token)
                        break;
                    if (k < 17) {
                        q = get_avail();
                        link(q) = p;
                        info(q) = cur_tok - zero_token;
                        p = q;
                        k++;
                    }
                }
                for (int32_t kk = k; kk >= 1; kk--) {
                    dig[kk - 1] = uint8_t(info(p));
                    q = p;
                    p = link(p);
                    free_avail(q);
                }
                f = round_decimals(k);
                if (cur_cmd != spacer)
                    back_input();
            }
        }
    }
    if (cur_val < 0) {
        negative = !negative;
        cur_val = -cur_val;
    }
    // Units.
    if (inf) {
        if (scan_keyword(str(TS::fil))) {
            cur_order = fil;
            while (scan_keyword('l')) {
                if (cur_order == filll) {
                    print_err(TS::Illegal_unit_of_measure_lp);
                    print(TS::replaced_by_filll_rp);
                    help1(TS::I_dddon_sq_t_go_any_higher_than_filll_dot);
                    error();
                } else {
                    cur_order++;
                }
            }
            goto attach_fraction;
        }
    }
    save_cur_val = cur_val;
    do
        get_x_token();
    while (cur_cmd == spacer);
    if (cur_cmd < min_internal || cur_cmd > max_internal) {
        back_input();
    } else {
        if (mu) {
            scan_something_internal(mu_val, false);
            if (cur_val_level >= glue_val) {
                v = width(cur_val);
                delete_glue_ref(cur_val);
                cur_val = v;
            }
            if (cur_val_level != mu_val)
                mu_error();
        } else {
            scan_something_internal(dimen_val, false);
        }
        v = cur_val;
        goto found;
    }
    if (mu)
        goto not_found;
    if (scan_keyword(str(TS::em)))
        v = zktexGetFontParameter(cur_font(), quad_code);
    else if (scan_keyword(str(TS::ex)))
        v = zktexGetFontParameter(cur_font(), x_height_code);
    else
        goto not_found;
    get_x_token();
    if (cur_cmd != spacer)
        back_input();
found:
    cur_val = mult_and_add(save_cur_val, v, xn_over_d(v, f, 0200000), 07777777777);
    goto attach_sign;
not_found:
    if (mu) {
        if (!scan_keyword(str(TS::mu))) {
            print_err(TS::Illegal_unit_of_measure_lp);
            print(TS::mu_inserted_rp);
            help4(TS::The_unit_of_measurement_in_math_glue_must_be_mu,
                  TS::To_recover_gracefully_from_this_error_comma_it_s,
                  TS::delete_the_erroneous_units_semi_e_dot_g_dot_comm,
                  TS::two_letters_dot_lp_See_Chapter_27_of_The_TeXbook);
            error();
        }
        goto attach_fraction;
    }
    if (scan_keyword(str(TS::true_))) {
        prepare_mag();
        if (mag() != 1000) {
            cur_val = xn_over_d(cur_val, 1000, mag());
            f = (1000 * f + 0200000 * tex_remainder) / mag();
            cur_val = cur_val + (f / 0200000);
            f = f % 0200000;
        }
    }
    if (scan_keyword(str(TS::pt)))
        goto attach_fraction;
    if (scan_keyword(str(TS::in))) {
        num = 7227;
        denom = 100;
    } else if (scan_keyword(str(TS::pc))) {
        num = 12;
        denom = 1;
    } else if (scan_keyword(str(TS::cm))) {
        num = 7227;
        denom = 254;
    } else if (scan_keyword(str(TS::mm))) {
        num = 7227;
        denom = 2540;
    } else if (scan_keyword(str(TS::bp))) {
        num = 7227;
        denom = 7200;
    } else if (scan_keyword(str(TS::dd))) {
        num = 1238;
        denom = 1157;
    } else if (scan_keyword(str(TS::cc))) {
        num = 14856;
        denom = 1157;
    } else if (scan_keyword(str(TS::sp))) {
        goto done;
    } else {
        print_err(TS::Illegal_unit_of_measure_lp);
        print(TS::pt_inserted_rp);
        help6(
            TS::Dimensions_can_be_in_units_of_em_comma_ex_comma, TS::cm_comma_mm_comma_dd_comma_cc_comma_bp_comma_or,
            TS::I_sq_ll_assume_that_you_meant_to_say_pt_comma_fo, TS::To_recover_gracefully_from_this_error_comma_it_s,
            TS::delete_the_erroneous_units_semi_e_dot_g_dot_comm, TS::two_letters_dot_lp_See_Chapter_27_of_The_TeXbook);
        error();
        goto attach_fraction;
    }
    cur_val = xn_over_d(cur_val, num, denom);
    f = (num * f + 0200000 * tex_remainder) / denom;
    cur_val = cur_val + (f / 0200000);
    f = f % 0200000;
attach_fraction:
    if (cur_val >= 040000)
        arith_error = true;
    else
        cur_val = cur_val * unity + f;
done:
    get_x_token();
    if (cur_cmd != spacer)
        back_input();
attach_sign:
    if (arith_error || std::abs(cur_val) >= 010000000000) {
        print_err(TS::Dimension_too_large);
        help2(TS::I_can_sq_t_work_with_sizes_bigger_than_about_19,
              TS::Continue_and_I_sq_ll_use_the_largest_value_I_can);
        error();
        cur_val = max_dimen;
        arith_error = false;
    }
    if (negative)
        cur_val = -cur_val;
}

void ZKTexCore::scan_glue(int32_t level)
{
    bool mu = level == mu_val;
    bool negative = scanSigns();
    if (cur_cmd >= min_internal && cur_cmd <= max_internal) {
        scan_something_internal(level, negative);
        if (cur_val_level >= glue_val) {
            if (cur_val_level != level)
                mu_error();
            return;
        }
        if (cur_val_level == int_val)
            scan_dimen(mu, false, true);
        else if (level == mu_val)
            mu_error();
    } else {
        back_input();
        scan_dimen(mu, false, false);
        if (negative)
            cur_val = -cur_val;
    }
    pointer q = new_spec(zero_glue);
    width(q) = cur_val;
    if (scan_keyword(str(TS::plus_2))) {
        scan_dimen(mu, true, false);
        stretch(q) = cur_val;
        stretch_order(q) = quarterword(cur_order);
    }
    if (scan_keyword(str(TS::minus_2))) {
        scan_dimen(mu, true, false);
        shrink(q) = cur_val;
        shrink_order(q) = quarterword(cur_order);
    }
    cur_val = q;
}

// The magnification is fixed at its first use.
void ZKTexCore::prepare_mag()
{
    if (mag_set > 0 && mag() != mag_set) {
        print_err(TS::Incompatible_magnification_lp);
        print_int(mag());
        print(TS::rp_semi);
        print_nl(TS::the_previous_value_will_be_retained);
        help2(TS::I_can_handle_only_one_magnification_ratio_per_jo,
              TS::reverted_to_the_magnification_you_used_earlier_o);
        int_error(mag_set);
        geq_word_define(int_base + mag_code, mag_set);
    }
    if (mag() <= 0 || mag() > 32768) {
        print_err(TS::Illegal_magnification_has_been_changed_to_1000);
        help1(TS::The_magnification_ratio_must_be_between_1_and_32);
        int_error(mag());
        geq_word_define(int_base + mag_code, 1000);
    }
    mag_set = mag();
}

// ---- e-TeX's expressions.

int32_t ZKTexCore::add_or_sub(int32_t x, int32_t y, int32_t max_answer, bool negative)
{
    int32_t a = 0;
    if (negative)
        y = -y;
    if (x >= 0) {
        if (y <= max_answer - x)
            a = x + y;
        else {
            arith_error = true;
            a = 0;
        }
    } else if (y >= -max_answer - x) {
        a = x + y;
    } else {
        arith_error = true;
        a = 0;
    }
    return a;
}

int32_t ZKTexCore::quotient(int32_t n, int32_t d)
{
    bool negative;
    int32_t a;
    if (d == 0) {
        arith_error = true;
        return 0;
    }
    if (d > 0) {
        negative = false;
    } else {
        d = -d;
        negative = true;
    }
    if (n < 0) {
        n = -n;
        negative = !negative;
    }
    a = n / d;
    n = n - a * d;
    d = n - d;
    if (d + n >= 0)
        a++;
    if (negative)
        a = -a;
    return a;
}

int32_t ZKTexCore::fract(int32_t x, int32_t n, int32_t d, int32_t max_answer)
{
    bool negative;
    int32_t a = 0, f, h, r, t;
    if (d == 0)
        goto too_big;
    if (d > 0) {
        negative = false;
    } else {
        d = -d;
        negative = true;
    }
    if (x < 0) {
        x = -x;
        negative = !negative;
    } else if (x == 0) {
        return 0;
    }
    if (n < 0) {
        n = -n;
        negative = !negative;
    }
    t = n / d;
    if (t > max_answer / x)
        goto too_big;
    a = t * x;
    n = n - t * d;
    if (n == 0)
        goto found;
    t = x / d;
    if (t > (max_answer - a) / n)
        goto too_big;
    a = a + t * n;
    x = x - t * d;
    if (x == 0)
        goto found;
    if (x < n) {
        t = x;
        x = n;
        n = t;
    }
    f = 0;
    r = (d / 2) - d;
    h = -r;
    for (;;) {
        if (n & 1) {
            r = r + x;
            if (r >= 0) {
                r = r - d;
                f++;
            }
        }
        n = n / 2;
        if (n == 0)
            break;
        if (x < h) {
            x = x + x;
        } else {
            t = x - d;
            x = t + x;
            f = f + n;
            if (x < n) {
                if (x == 0)
                    break;
                t = x;
                x = n;
                n = t;
            }
        }
    }
    if (f > max_answer - a)
        goto too_big;
    a = a + f;
found:
    if (negative)
        a = -a;
    return a;
too_big:
    arith_error = true;
    return 0;
}

void ZKTexCore::scan_normal_glue()
{
    scan_glue(glue_val);
}
void ZKTexCore::scan_mu_glue()
{
    scan_glue(mu_val);
}

void ZKTexCore::scan_expr()
{
    bool a = arith_error, b = false;
    int32_t l = cur_val_level;
    int32_t r, s, o, e, t, f, n;
    pointer p = null, q;
    auto normalize_glue = [&](pointer g) {
        if (stretch(g) == 0)
            stretch_order(g) = normal;
        if (shrink(g) == 0)
            shrink_order(g) = normal;
    };
restart:
    r = expr_none;
    e = 0;
    s = expr_none;
    t = 0;
    n = 0;
continue_:
    o = s == expr_none ? l : int_val;
    do
        get_x_token();
    while (cur_cmd == spacer);
    if (cur_tok == other_token + '(') {
        q = get_node(expr_node_size);
        link(q) = p;
        type(q) = quarterword(l);
        subtype(q) = quarterword(4 * s + r);
        expr_e_field(q) = e;
        expr_t_field(q) = t;
        expr_n_field(q) = n;
        p = q;
        l = o;
        goto restart;
    }
    back_input();
    if (o == int_val)
        scan_int();
    else if (o == dimen_val)
        scan_normal_dimen();
    else if (o == glue_val)
        scan_normal_glue();
    else
        scan_mu_glue();
    f = cur_val;
found:
    do
        get_x_token();
    while (cur_cmd == spacer);
    if (cur_tok == other_token + '+')
        o = expr_add;
    else if (cur_tok == other_token + '-')
        o = expr_sub;
    else if (cur_tok == other_token + '*')
        o = expr_mult;
    else if (cur_tok == other_token + '/')
        o = expr_div;
    else {
        o = expr_none;
        if (p == null) {
            if (cur_cmd != relax)
                back_input();
        } else if (cur_tok != other_token + ')') {
            print_err(TS::Missing_rp_inserted_for_expression);
            help1(TS::I_was_expecting_to_see_bq_plus_sq_comma_bq_minus);
            back_error();
        }
    }
    arith_error = b;
    if (l == int_val || s > expr_sub) {
        if (f > infinity || f < -infinity) {
            arith_error = true;
            f = 0;
        }
    } else if (l == dimen_val) {
        if (std::abs(f) > max_dimen) {
            arith_error = true;
            f = 0;
        }
    } else if (std::abs(width(f)) > max_dimen || std::abs(stretch(f)) > max_dimen || std::abs(shrink(f)) > max_dimen) {
        arith_error = true;
        delete_glue_ref(f);
        f = new_spec(zero_glue);
    }
    switch (s) {
    case expr_none:
        if (l >= glue_val && o != expr_none) {
            t = new_spec(f);
            delete_glue_ref(f);
            normalize_glue(t);
        } else {
            t = f;
        }
        break;
    case expr_mult:
        if (o == expr_div) {
            n = f;
            o = expr_scale;
        } else if (l == int_val) {
            t = mult_and_add(t, f, 0, infinity);
        } else if (l == dimen_val) {
            t = mult_and_add(t, f, 0, 07777777777);
        } else {
            width(t) = mult_and_add(width(t), f, 0, 07777777777);
            stretch(t) = mult_and_add(stretch(t), f, 0, 07777777777);
            shrink(t) = mult_and_add(shrink(t), f, 0, 07777777777);
        }
        break;
    case expr_div:
        if (l < glue_val) {
            t = quotient(t, f);
        } else {
            width(t) = quotient(width(t), f);
            stretch(t) = quotient(stretch(t), f);
            shrink(t) = quotient(shrink(t), f);
        }
        break;
    case expr_scale:
        if (l == int_val) {
            t = fract(t, n, f, infinity);
        } else if (l == dimen_val) {
            t = fract(t, n, f, max_dimen);
        } else {
            width(t) = fract(width(t), n, f, max_dimen);
            stretch(t) = fract(stretch(t), n, f, max_dimen);
            shrink(t) = fract(shrink(t), n, f, max_dimen);
        }
        break;
    }
    if (o > expr_sub) {
        s = o;
    } else {
        s = expr_none;
        if (r == expr_none) {
            e = t;
        } else if (l == int_val) {
            e = add_or_sub(e, t, infinity, r == expr_sub);
        } else if (l == dimen_val) {
            e = add_or_sub(e, t, max_dimen, r == expr_sub);
        } else {
            width(e) = add_or_sub(width(e), width(t), max_dimen, r == expr_sub);
            if (stretch_order(e) == stretch_order(t)) {
                stretch(e) = add_or_sub(stretch(e), stretch(t), max_dimen, r == expr_sub);
            } else if (stretch_order(e) < stretch_order(t) && stretch(t) != 0) {
                stretch(e) = stretch(t);
                stretch_order(e) = stretch_order(t);
            }
            if (shrink_order(e) == shrink_order(t)) {
                shrink(e) = add_or_sub(shrink(e), shrink(t), max_dimen, r == expr_sub);
            } else if (shrink_order(e) < shrink_order(t) && shrink(t) != 0) {
                shrink(e) = shrink(t);
                shrink_order(e) = shrink_order(t);
            }
            delete_glue_ref(t);
            normalize_glue(e);
        }
        r = o;
    }
    b = arith_error;
    if (o != expr_none)
        goto continue_;
    if (p != null) {
        f = e;
        q = p;
        e = expr_e_field(q);
        t = expr_t_field(q);
        n = expr_n_field(q);
        s = subtype(q) / 4;
        r = subtype(q) % 4;
        l = type(q);
        p = link(q);
        free_node(q, expr_node_size);
        goto found;
    }
    if (b) {
        print_err(TS::Arithmetic_overflow);
        help2(TS::I_can_sq_t_evaluate_this_expression_comma, TS::since_the_result_is_out_of_range_dot);
        error();
        if (l >= glue_val) {
            delete_glue_ref(e);
            e = zero_glue;
            add_glue_ref(e);
        } else {
            e = 0;
        }
    }
    arith_error = a;
    cur_val = e;
    cur_val_level = uint8_t(l);
}

} // namespace zkt
