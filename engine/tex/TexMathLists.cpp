// Building math lists: entering and leaving formulas and displays, math
// characters, delimiters, radicals, accents, fractions, scripts, \left,
// \middle and \right, \mathchoice, equation numbers, and the placement of a
// finished display with its equation number in the enclosing vertical list.

#include "engine/tex/ZKTexCore.h"

namespace zkt {

namespace {
constexpr bool fam_in_range(int32_t f)
{
    return f >= 0 && f < 16;
}
} // namespace

void ZKTexCore::push_math(int32_t c)
{
    push_nest();
    mode() = -mmode;
    aux().cint = null; // no incompleat noad
    new_save_level(c);
}

void ZKTexCore::mathPushLR(pointer p)
{
    pointer t = get_avail();
    info(t) = L_code * (subtype(p) / L_code) + end_M_code;
    link(t) = LR_ptr;
    LR_ptr = t;
}

void ZKTexCore::mathPopLR()
{
    pointer t = LR_ptr;
    LR_ptr = link(t);
    free_avail(t);
}

void ZKTexCore::init_math()
{
    get_token(); // get_x_token would fail on \ifmmode!
    if (cur_cmd == math_shift && mode() > 0) {
        // Go into display math mode.
        pointer j = null; // prototype box of the display
        scaled w = -max_dimen;
        int32_t x;
        if (head() == tail()) {
            // \noindent$$ or $${ }$$: no paragraph to break.
            pop_nest();
            x = eTeX_aux() == null ? 0 : (info(eTeX_aux()) >= R_code ? -1 : 1);
        } else {
            line_break(true);
            // Prepare for display after a non-empty paragraph.
            pointer p;
            if (eTeX_ex()) {
                // The prototype box: \leftskip and \rightskip (or zero kerns)
                // with the width, shift and glue setting of the last line.
                if (right_skip() == zero_glue)
                    j = new_kern(0);
                else
                    j = new_param_glue(right_skip_code);
                if (left_skip() == zero_glue)
                    p = new_kern(0);
                else
                    p = new_param_glue(left_skip_code);
                link(p) = j;
                j = new_null_box();
                width(j) = width(just_box);
                shift_amount(j) = shift_amount(just_box);
                list_ptr(j) = p;
                glue_order(j) = glue_order(just_box);
                glue_sign(j) = glue_sign(just_box);
                glue_set(j) = glue_set(just_box);
            }
            scaled v = shift_amount(just_box);
            x = eTeX_aux() == null ? 0 : (info(eTeX_aux()) >= R_code ? -1 : 1);
            if (x >= 0) {
                p = list_ptr(just_box);
                link(temp_head) = null;
            } else {
                v = -v - width(just_box);
                p = new_math(0, begin_L_code);
                link(temp_head) = p;
                just_copy(list_ptr(just_box), p, new_math(0, end_L_code));
                cur_dir = right_to_left;
            }
            v = v + 2 * zktexGetFontParameter(cur_font(), 6);
            bool texxet = eqtb[eTeX_state_base + TeXXeT_code].cint > 0;
            if (texxet) {
                // Initialize the LR stack with an entry that never matches.
                pointer t = get_avail();
                info(t) = before;
                link(t) = LR_ptr;
                LR_ptr = t;
            }
            // The natural width w by which the characters of the final line
            // extend to the right of the reference point, plus two ems; or
            // max_dimen when stretching or shrinking affects them.
            while (p != null) {
                scaled d;
                bool visible = false;
                if (p >= hi_mem_min) {
                    d = zktexGetCharacterWidth(font(p), character(p));
                    visible = true;
                } else {
                    switch (type(p)) {
                    case hlist_node:
                    case vlist_node:
                    case rule_node:
                        d = width(p);
                        visible = true;
                        break;
                    case ligature_node:
                        d = zktexGetCharacterWidth(font(lig_char(p)), character(lig_char(p)));
                        visible = true;
                        break;
                    case kern_node: d = width(p); break;
                    case math_node:
                        d = width(p);
                        if (texxet) {
                            if (subtype(p) % 2 != 0) {
                                if (info(LR_ptr) == L_code * (subtype(p) / L_code) + end_M_code) {
                                    mathPopLR();
                                } else if (subtype(p) > L_code) {
                                    w = max_dimen;
                                    goto done;
                                }
                            } else {
                                mathPushLR(p);
                                if (subtype(p) / R_code != cur_dir) {
                                    just_reverse(p);
                                    p = temp_head;
                                }
                            }
                        } else if (subtype(p) >= L_code) {
                            w = max_dimen;
                            goto done;
                        }
                        break;
                    case edge_node:
                        d = width(p);
                        cur_dir = subtype(p);
                        break;
                    case glue_node: {
                        pointer q = glue_ptr(p);
                        d = width(q);
                        if (glue_sign(just_box) == stretching) {
                            if (glue_order(just_box) == stretch_order(q) && stretch(q) != 0)
                                v = max_dimen;
                        } else if (glue_sign(just_box) == shrinking) {
                            if (glue_order(just_box) == shrink_order(q) && shrink(q) != 0)
                                v = max_dimen;
                        }
                        if (subtype(p) >= a_leaders)
                            visible = true;
                        break;
                    }
                    case whatsit_node:
                        // A word of a system font is seen like the characters
                        // of a TFM font; other whatsits take no width.
                        if (subtype(p) == nativeWordNode) {
                            d = width(p);
                            visible = true;
                        } else {
                            d = 0;
                        }
                        break;
                    default: d = 0; break;
                    }
                }
                if (visible) {
                    if (v < max_dimen) {
                        v = v + d;
                        w = v;
                    } else {
                        w = max_dimen;
                        goto done;
                    }
                } else if (v < max_dimen) {
                    v = v + d;
                }
                p = link(p);
            }
        done:
            // Finish the natural width computation.
            if (texxet) {
                while (LR_ptr != null)
                    mathPopLR();
                if (LR_problems != 0) {
                    w = max_dimen;
                    LR_problems = 0;
                }
            }
            cur_dir = left_to_right;
            flush_node_list(link(temp_head));
        }
        // Now in vertical mode: the length l and shift s of the display lines.
        scaled l, s;
        if (par_shape_ptr() == null) {
            if (hang_indent() != 0 &&
                ((hang_after() >= 0 && prev_graf() + 2 > hang_after()) || (prev_graf() + 1 < -hang_after()))) {
                l = hsize() - std::abs(hang_indent());
                s = hang_indent() > 0 ? hang_indent() : 0;
            } else {
                l = hsize();
                s = 0;
            }
        } else {
            int32_t n = info(par_shape_ptr());
            pointer p;
            if (prev_graf() + 2 >= n)
                p = par_shape_ptr() + 2 * n;
            else
                p = par_shape_ptr() + 2 * (prev_graf() + 2);
            s = mem(p - 1).sc;
            l = mem(p).sc;
        }
        push_math(math_shift_group);
        mode() = mmode;
        eq_word_define(int_base + cur_fam_code, -1);
        eq_word_define(dimen_base + pre_display_size_code, w);
        eTeX_aux() = j; // LR_box
        if (eTeX_ex())
            eq_word_define(int_base + pre_display_direction_code, x);
        eq_word_define(dimen_base + display_width_code, l);
        eq_word_define(dimen_base + display_indent_code, s);
        if (every_display() != null)
            begin_token_list(every_display(), every_display_text);
        if (nest_ptr == 1)
            build_page();
    } else {
        back_input();
        goIntoOrdinaryMath();
    }
}

void ZKTexCore::goIntoOrdinaryMath()
{
    push_math(math_shift_group);
    eq_word_define(int_base + cur_fam_code, -1);
    if (every_math() != null)
        begin_token_list(every_math(), every_math_text);
}

void ZKTexCore::start_eq_no()
{
    saved(0) = cur_chr;
    save_ptr++;
    goIntoOrdinaryMath();
}

void ZKTexCore::just_copy(pointer p, pointer h, pointer t)
{
    while (p != null) {
        pointer r = null;
        int32_t words = 1;
        if (p >= hi_mem_min) {
            r = get_avail();
        } else {
            switch (type(p)) {
            case hlist_node:
            case vlist_node:
                r = get_node(box_node_size);
                // The words after the list pointer: glue setting and the
                // sync tag and line.
                for (int32_t k = 6; k < box_node_size; k++)
                    mem(r + k) = mem(p + k);
                mem(r + 5) = mem(p + 5);
                words = 5;
                list_ptr(r) = null;
                break;
            case rule_node:
                r = get_node(rule_node_size);
                words = rule_node_size;
                break;
            case ligature_node:
                r = get_avail(); // only the font and character are needed
                mem(r) = mem(lig_char(p));
                words = 0;
                break;
            case kern_node:
            case math_node:
                r = get_node(small_node_size);
                words = small_node_size;
                break;
            case glue_node:
                r = get_node(small_node_size);
                add_glue_ref(glue_ptr(p));
                glue_ptr(r) = glue_ptr(p);
                leader_ptr(r) = null;
                break;
            case whatsit_node: r = newCopyOfWhatsit(p, words); break;
            default: break;
            }
        }
        if (r != null) {
            while (words > 0) {
                words--;
                mem(r + words) = mem(p + words);
            }
            link(h) = r;
            h = r;
        }
        p = link(p);
    }
    link(h) = t;
}

void ZKTexCore::just_reverse(pointer p)
{
    int32_t m = min_halfword; // unmatched math nodes
    int32_t n = min_halfword;
    pointer q;
    if (link(temp_head) == null) {
        just_copy(link(p), temp_head, null);
        q = link(temp_head);
    } else {
        q = link(p);
        link(p) = null;
        flush_node_list(link(temp_head));
    }
    pointer t = new_edge(cur_dir, 0);
    pointer l = t;
    cur_dir = 1 - cur_dir;
    while (q != null) {
        if (q >= hi_mem_min) {
            do {
                p = q;
                q = link(p);
                link(p) = l;
                l = p;
            } while (q >= hi_mem_min);
        } else {
            p = q;
            q = link(p);
            if (type(p) == math_node) {
                // Adjust the LR stack for the reversal.
                if (subtype(p) % 2 != 0) {
                    if (info(LR_ptr) != L_code * (subtype(p) / L_code) + end_M_code) {
                        type(p) = kern_node;
                        LR_problems++;
                    } else {
                        mathPopLR();
                        if (n > min_halfword) {
                            n--;
                            subtype(p)--; // after becomes before
                        } else {
                            if (m > min_halfword) {
                                m--;
                            } else {
                                width(t) = width(p);
                                link(t) = q;
                                free_node(p, small_node_size);
                                link(temp_head) = l;
                                return;
                            }
                            type(p) = kern_node;
                        }
                    }
                } else {
                    mathPushLR(p);
                    if (n > min_halfword || subtype(p) / R_code != cur_dir) {
                        n++;
                        subtype(p)++; // before becomes after
                    } else {
                        type(p) = kern_node;
                        m++;
                    }
                }
            }
            link(p) = l;
            l = p;
        }
    }
    link(temp_head) = l;
}

void ZKTexCore::mathTreatActiveCharacter()
{
    cur_cs = cur_chr + active_base;
    cur_cmd = eq_type(cur_cs);
    cur_chr = equiv(cur_cs);
    x_token();
    back_input();
}

void ZKTexCore::scan_math(pointer p)
{
    int32_t c;
restart:
    // Get the next non-blank non-relax non-call token.
    do
        get_x_token();
    while (cur_cmd == spacer || cur_cmd == relax);
reswitch:
    switch (cur_cmd) {
    case letter:
    case other_char:
    case char_given:
        c = math_code(cur_chr);
        if (c == 0100000) {
            mathTreatActiveCharacter();
            goto restart;
        }
        break;
    case char_num:
        scan_char_num();
        cur_chr = cur_val;
        cur_cmd = char_given;
        goto reswitch;
    case math_char_num:
        scan_fifteen_bit_int();
        c = cur_val;
        break;
    case math_given: c = cur_chr; break;
    case delim_num:
        scan_twenty_seven_bit_int();
        c = cur_val / 010000;
        break;
    default:
        // Scan a subformula enclosed in braces.
        back_input();
        scan_left_brace();
        saved(0) = p;
        save_ptr++;
        push_math(math_group);
        return;
    }
    math_type(p) = math_char;
    character(p) = quarterword(c % 256);
    if (c >= var_code && fam_in_range(cur_fam()))
        fam(p) = quarterword(cur_fam());
    else
        fam(p) = quarterword((c / 256) % 16);
}

void ZKTexCore::set_math_char(int32_t c)
{
    if (c >= 0100000) {
        mathTreatActiveCharacter();
        return;
    }
    pointer p = new_noad();
    math_type(nucleus(p)) = math_char;
    character(nucleus(p)) = quarterword(c % 256);
    fam(nucleus(p)) = quarterword((c / 256) % 16);
    if (c >= var_code) {
        if (fam_in_range(cur_fam()))
            fam(nucleus(p)) = quarterword(cur_fam());
        type(p) = ord_noad;
    } else {
        type(p) = quarterword(ord_noad + c / 010000);
    }
    link(tail()) = p;
    tail() = p;
}

void ZKTexCore::math_limit_switch()
{
    if (head() != tail() && type(tail()) == op_noad) {
        subtype(tail()) = quarterword(cur_chr);
        return;
    }
    print_err(TS::Limit_controls_must_follow_a_math_operator);
    help1(TS::I_sq_m_ignoring_this_misplaced_bs_limits_or_bs_n);
    error();
}

void ZKTexCore::scan_delimiter(pointer p, bool r)
{
    if (r) {
        scan_twenty_seven_bit_int();
    } else {
        do
            get_x_token();
        while (cur_cmd == spacer || cur_cmd == relax);
        switch (cur_cmd) {
        case letter:
        case other_char: cur_val = del_code(cur_chr); break;
        case delim_num: scan_twenty_seven_bit_int(); break;
        default: cur_val = -1; break;
        }
    }
    if (cur_val < 0) {
        print_err(TS::Missing_delimiter_lp_dot_inserted_rp);
        help6(
            TS::I_was_expecting_to_see_something_like_bq_lp_sq_o, TS::bq_bs_rb_sq_here_dot_If_you_typed_comma_e_dot_g,
            TS::should_probably_delete_the_bq_lb_sq_by_typing_bq, TS::braces_don_sq_t_get_unbalanced_dot_Otherwise_jus,
            TS::Acceptable_delimiters_are_characters_whose_bs_de, TS::nonnegative_comma_or_you_can_use_bq_bs_delimiter);
        back_error();
        cur_val = 0;
    }
    mem(p).qqqq.b0 = quarterword((cur_val / 04000000) % 16);
    mem(p).qqqq.b1 = quarterword((cur_val / 010000) % 256);
    mem(p).qqqq.b2 = quarterword((cur_val / 256) % 16);
    mem(p).qqqq.b3 = quarterword(cur_val % 256);
}

void ZKTexCore::math_radical()
{
    mathTailAppend(get_node(radical_noad_size));
    type(tail()) = radical_noad;
    subtype(tail()) = normal;
    setEmptyField(nucleus(tail()));
    setEmptyField(subscr(tail()));
    setEmptyField(supscr(tail()));
    scan_delimiter(left_delimiter(tail()), true);
    scan_math(nucleus(tail()));
}

void ZKTexCore::math_ac()
{
    if (cur_cmd == accent) {
        print_err(TS::Please_use);
        print_esc(TS::mathaccent);
        print(TS::for_accents_in_math_mode);
        help2(TS::I_sq_m_changing_bs_accent_to_bs_mathaccent_here, TS::lp_Accents_are_not_the_same_in_formulas_as_they);
        error();
    }
    mathTailAppend(get_node(accent_noad_size));
    type(tail()) = accent_noad;
    subtype(tail()) = normal;
    setEmptyField(nucleus(tail()));
    setEmptyField(subscr(tail()));
    setEmptyField(supscr(tail()));
    math_type(accent_chr(tail())) = math_char;
    scan_fifteen_bit_int();
    character(accent_chr(tail())) = quarterword(cur_val % 256);
    if (cur_val >= var_code && fam_in_range(cur_fam()))
        fam(accent_chr(tail())) = quarterword(cur_fam());
    else
        fam(accent_chr(tail())) = quarterword((cur_val / 256) % 16);
    scan_math(nucleus(tail()));
}

void ZKTexCore::append_choices()
{
    mathTailAppend(new_choice());
    save_ptr++;
    saved(-1) = 0;
    push_math(math_choice_group);
    scan_left_brace();
}

void ZKTexCore::build_choices()
{
    unsave();
    pointer p = fin_mlist(null);
    switch (saved(-1)) {
    case 0: display_mlist(tail()) = p; break;
    case 1: text_mlist(tail()) = p; break;
    case 2: script_mlist(tail()) = p; break;
    default:
        script_script_mlist(tail()) = p;
        save_ptr--;
        return;
    }
    saved(-1)++;
    push_math(math_choice_group);
    scan_left_brace();
}

void ZKTexCore::sub_sup()
{
    int32_t t = empty;
    pointer p = null;
    if (tail() != head() && type(tail()) >= ord_noad && type(tail()) < left_noad) {
        p = supscr(tail()) + cur_cmd - sup_mark; // supscr or subscr
        t = math_type(p);
    }
    if (p == null || t != empty) {
        // Insert a dummy noad to be sub/superscripted.
        mathTailAppend(new_noad());
        p = supscr(tail()) + cur_cmd - sup_mark;
        if (t != empty) {
            if (cur_cmd == sup_mark) {
                print_err(TS::Double_superscript);
                help1(TS::I_treat_bq_x_hat_1_hat_2_sq_essentially_like_bq);
            } else {
                print_err(TS::Double_subscript);
                help1(TS::I_treat_bq_x_us_1_us_2_sq_essentially_like_bq_x);
            }
            error();
        }
    }
    scan_math(p);
}

void ZKTexCore::math_fraction()
{
    int32_t c = cur_chr;
    if (aux().cint != null) { // an incompleat noad
        // Ignore the fraction operation and complain about this ambiguous
        // case.
        if (c >= delimited_code) {
            scan_delimiter(garbage, false);
            scan_delimiter(garbage, false);
        }
        if (c % delimited_code == above_code)
            scan_normal_dimen();
        print_err(TS::Ambiguous_semi_you_need_another_lb_and_rb);
        help3(TS::I_sq_m_ignoring_this_fraction_specification_comm, TS::know_whether_a_construction_like_bq_x_bs_over_y,
              TS::means_bq_lb_x_bs_over_y_rb_bs_over_z_sq_or_bq_x);
        error();
        return;
    }
    aux().cint = get_node(fraction_noad_size); // the incompleat noad
    pointer n = aux().cint;
    type(n) = fraction_noad;
    subtype(n) = normal;
    math_type(numerator(n)) = sub_mlist;
    info(numerator(n)) = link(head());
    setEmptyField(denominator(n));
    setNullDelimiter(left_delimiter(n));
    setNullDelimiter(right_delimiter(n));
    link(head()) = null;
    tail() = head();
    if (c >= delimited_code) {
        scan_delimiter(left_delimiter(n), false);
        scan_delimiter(right_delimiter(n), false);
    }
    switch (c % delimited_code) {
    case above_code:
        scan_normal_dimen();
        thickness(n) = cur_val;
        break;
    case over_code: thickness(n) = default_code; break;
    default: // atop_code
        thickness(n) = 0;
        break;
    }
}

pointer ZKTexCore::fin_mlist(pointer p)
{
    pointer q;
    pointer n = aux().cint; // the incompleat noad
    if (n != null) {
        // Complete the incompleat noad.
        math_type(denominator(n)) = sub_mlist;
        info(denominator(n)) = link(head());
        if (p == null) {
            q = n;
        } else {
            q = info(numerator(n));
            if (type(q) != left_noad || eTeX_aux() == null)
                confusion(TS::right);
            info(numerator(n)) = link(eTeX_aux()); // delim_ptr
            link(eTeX_aux()) = n;
            link(n) = p;
        }
    } else {
        link(tail()) = p;
        q = link(head());
    }
    pop_nest();
    return q;
}

void ZKTexCore::math_left_right()
{
    int32_t t = cur_chr;
    if (t != left_noad && cur_group != math_left_group) {
        // Try to recover from a mismatched \right or \middle.
        if (cur_group == math_shift_group) {
            scan_delimiter(garbage, false);
            print_err(TS::Extra);
            if (t == middle_noad) {
                print_esc(TS::middle);
                help1(TS::I_sq_m_ignoring_a_bs_middle_that_had_no_matching);
            } else {
                print_esc(TS::right);
                help1(TS::I_sq_m_ignoring_a_bs_right_that_had_no_matching);
            }
            error();
        } else {
            off_save();
        }
        return;
    }
    pointer p = new_noad();
    type(p) = quarterword(t);
    scan_delimiter(delimiter(p), false);
    if (t == middle_noad) {
        type(p) = right_noad;
        subtype(p) = middle_noad;
    }
    pointer q;
    if (t == left_noad) {
        q = p;
    } else {
        q = fin_mlist(p);
        unsave(); // end of math_left_group
    }
    if (t != right_noad) {
        push_math(math_left_group);
        link(head()) = q;
        tail() = p;
        eTeX_aux() = p; // delim_ptr
    } else {
        mathTailAppend(new_noad());
        type(tail()) = inner_noad;
        math_type(nucleus(tail())) = sub_mlist;
        info(nucleus(tail())) = q;
    }
}

bool ZKTexCore::checkMathFonts()
{
    if (zktexGetNumberOfFontParameters(fam_fnt(2 + text_size)) < total_mathsy_params ||
        zktexGetNumberOfFontParameters(fam_fnt(2 + script_size)) < total_mathsy_params ||
        zktexGetNumberOfFontParameters(fam_fnt(2 + script_script_size)) < total_mathsy_params) {
        print_err(TS::Math_formula_deleted_colon_Insufficient_symbol_f);
        help3(TS::Sorry_comma_but_I_can_sq_t_typeset_math_unless_b,
              TS::and_bs_scriptfont_2_and_bs_scriptscriptfont_2_ha,
              TS::the_bs_fontdimen_values_needed_in_math_symbol_fo);
        error();
        flush_math();
        return true;
    }
    if (zktexGetNumberOfFontParameters(fam_fnt(3 + text_size)) < total_mathex_params ||
        zktexGetNumberOfFontParameters(fam_fnt(3 + script_size)) < total_mathex_params ||
        zktexGetNumberOfFontParameters(fam_fnt(3 + script_script_size)) < total_mathex_params) {
        print_err(TS::Math_formula_deleted_colon_Insufficient_extensio);
        help3(TS::Sorry_comma_but_I_can_sq_t_typeset_math_unless_b_2,
              TS::and_bs_scriptfont_3_and_bs_scriptscriptfont_3_ha,
              TS::the_bs_fontdimen_values_needed_in_math_extension);
        error();
        flush_math();
        return true;
    }
    return false;
}

void ZKTexCore::checkDollarFollows()
{
    get_x_token();
    if (cur_cmd != math_shift) {
        print_err(TS::Display_math_should_end_with_dollar_dollar);
        help2(TS::The_bq_dollar_sq_that_I_just_saw_supposedly_matc,
              TS::So_I_shall_assume_that_you_typed_bq_dollar_dolla);
        back_error();
    }
}

void ZKTexCore::after_math()
{
    pointer j = null; // prototype box of a display
    if (mode() == mmode)
        j = eTeX_aux(); // LR_box
    bool danger = checkMathFonts();
    int32_t m = mode();
    bool l = false;              // \leqno instead of \eqno
    pointer p = fin_mlist(null); // this pops the nest
    pointer a;                   // box containing the equation number
    if (mode() == -m) {
        // End of an equation number.
        checkDollarFollows();
        cur_mlist = p;
        cur_style = text_style;
        mlist_penalties = false;
        mlist_to_hlist();
        a = hpack(link(temp_head), 0, additional);
        subtype(a) = dlist;
        unsave();
        save_ptr--; // now cur_group = math_shift_group
        if (saved(0) == 1)
            l = true;
        if (mode() == mmode)
            j = eTeX_aux();
        danger = checkMathFonts();
        m = mode();
        p = fin_mlist(null);
    } else {
        a = null;
    }
    if (m < 0) {
        // Finish math in text.
        mathTailAppend(new_math(math_surround(), before));
        cur_mlist = p;
        cur_style = text_style;
        mlist_penalties = mode() > 0;
        mlist_to_hlist();
        link(tail()) = link(temp_head);
        while (link(tail()) != null)
            tail() = link(tail());
        mathTailAppend(new_math(math_surround(), after));
        aux().hh.lh = 1000; // space_factor
        unsave();
        return;
    }
    if (a == null)
        checkDollarFollows();
    // Finish displayed math.
    cur_mlist = p;
    cur_style = display_style;
    mlist_penalties = false;
    mlist_to_hlist();
    p = link(temp_head);
    adjust_tail = adjust_head;
    pointer b = hpack(p, 0, additional);
    p = list_ptr(b);
    pointer t = adjust_tail;
    adjust_tail = null;
    scaled w = width(b);
    scaled z = display_width();
    scaled s = display_indent();
    if (pre_display_direction() < 0)
        s = -s - z;
    scaled e, q;
    if (a == null || danger) {
        e = 0;
        q = 0;
    } else {
        e = width(a);
        q = e + zktexGetFontParameter(fam_fnt(2 + text_size), 6);
    }
    if (w + q > z) {
        // Squeeze the equation as much as possible; an equation number that
        // must go on a line of its own gets e = 0.
        if (e != 0 && (w - total_shrink[normal] + q <= z || total_shrink[fil] != 0 || total_shrink[fill] != 0 ||
                       total_shrink[filll] != 0)) {
            free_node(b, box_node_size);
            b = hpack(p, z - q, exactly);
        } else {
            e = 0;
            if (w > z) {
                free_node(b, box_node_size);
                b = hpack(p, z, exactly);
            }
        }
        w = width(b);
    }
    // The displacement d of the left edge of the equation.
    subtype(b) = dlist;
    scaled d = half(z - w);
    if (e > 0 && d < 2 * e) {
        d = half(z - w - e);
        if (p != null && p < hi_mem_min && type(p) == glue_node)
            d = 0;
    }
    // The glue or equation number before the display.
    mathTailAppend(new_penalty(pre_display_penalty()));
    int32_t g1, g2;
    if (d + s <= pre_display_size() || l) {
        g1 = above_display_skip_code;
        g2 = below_display_skip_code;
    } else {
        g1 = above_display_short_skip_code;
        g2 = below_display_short_skip_code;
    }
    if (l && e == 0) {
        app_display(j, a, 0);
        mathTailAppend(new_penalty(inf_penalty));
    } else {
        mathTailAppend(new_param_glue(g1));
    }
    // The display and perhaps the equation number.
    if (e != 0) {
        pointer r = new_kern(z - w - e - d);
        if (l) {
            link(a) = r;
            link(r) = b;
            b = a;
            d = 0;
        } else {
            link(b) = r;
            link(r) = a;
        }
        b = hpack(b, 0, additional);
    }
    app_display(j, b, d);
    // The glue or equation number after the display.
    if (a != null && e == 0 && !l) {
        mathTailAppend(new_penalty(inf_penalty));
        app_display(j, a, z - width(a));
        g2 = 0;
    }
    if (t != adjust_head) {
        // Migrating material comes after the equation number.
        link(tail()) = link(adjust_head);
        tail() = t;
    }
    mathTailAppend(new_penalty(post_display_penalty()));
    if (g2 > 0)
        mathTailAppend(new_param_glue(g2));
    flush_node_list(j); // the prototype box
    resume_after_display();
}

void ZKTexCore::resume_after_display()
{
    if (cur_group != math_shift_group)
        confusion(TS::display);
    unsave();
    prev_graf() = prev_graf() + 3;
    push_nest();
    mode() = hmode;
    aux().hh.lh = 1000; // space_factor
    if (language() <= 0 || language() > 255)
        cur_lang = 0;
    else
        cur_lang = language();
    aux().hh.rh = cur_lang; // clang
    prev_graf() = (norm_min(left_hyphen_min()) * 0100 + norm_min(right_hyphen_min())) * 0200000 + cur_lang;
    // Scan an optional space.
    get_x_token();
    if (cur_cmd != spacer)
        back_input();
    if (nest_ptr == 1)
        build_page();
}

void ZKTexCore::app_display(pointer j, pointer b, scaled d)
{
    scaled s = display_indent();
    int32_t x = pre_display_direction();
    if (x == 0) {
        shift_amount(b) = s + d;
    } else {
        scaled z = display_width();
        scaled e;
        pointer p = b, q, r, t, u;
        // Set up the hlist for the display line, from p to q, with the kerns
        // d before and e after it.
        if (x > 0) {
            e = z - d - width(p);
        } else {
            e = d;
            d = z - e - width(p);
        }
        if (j != null) {
            b = copy_node_list(j);
            height(b) = height(p);
            depth(b) = depth(p);
            s = s - shift_amount(b);
            d = d + s;
            e = e + width(b) - z - s;
        }
        if (subtype(p) == dlist) {
            q = p; // the display or the equation number
        } else {
            // The display and the equation number.
            r = list_ptr(p);
            free_node(p, box_node_size);
            if (r == null)
                confusion(TS::LR4);
            if (x > 0) {
                p = r;
                do {
                    q = r;
                    r = link(r);
                } while (r != null);
            } else {
                p = null;
                q = r;
                do {
                    t = link(r);
                    link(r) = p;
                    p = r;
                    r = t;
                } while (r != null);
            }
        }
        // Package the display line.
        if (j == null) {
            r = new_kern(0);
            t = new_kern(0); // the widths are set below
        } else {
            r = list_ptr(b);
            t = link(r);
        }
        u = new_math(0, end_M_code);
        if (type(t) == glue_node) {
            // Cancel the \rightskip glue t by a glue of the same orders.
            pointer g = new_skip_param(right_skip_code);
            link(q) = g;
            link(g) = u;
            pointer spec = glue_ptr(g);
            pointer old = glue_ptr(t);
            stretch_order(spec) = stretch_order(old);
            shrink_order(spec) = shrink_order(old);
            width(spec) = e - width(old);
            stretch(spec) = -stretch(old);
            shrink(spec) = -shrink(old);
            link(u) = t;
        } else {
            width(t) = e;
            link(t) = u;
            link(q) = t;
        }
        u = new_math(0, begin_M_code);
        if (type(r) == glue_node) {
            // Cancel the \leftskip glue r.
            pointer g = new_skip_param(left_skip_code);
            link(u) = g;
            link(g) = p;
            pointer spec = glue_ptr(g);
            pointer old = glue_ptr(r);
            stretch_order(spec) = stretch_order(old);
            shrink_order(spec) = shrink_order(old);
            width(spec) = d - width(old);
            stretch(spec) = -stretch(old);
            shrink(spec) = -shrink(old);
            link(r) = u;
        } else {
            width(r) = d;
            link(r) = p;
            link(u) = r;
            if (j == null) {
                b = hpack(u, 0, additional);
                shift_amount(b) = s;
            } else {
                list_ptr(b) = u;
            }
        }
    }
    append_to_vlist(b);
}

} // namespace zkt
