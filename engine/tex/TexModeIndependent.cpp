// Commands that mean the same in every mode: assignments with their
// prefixes, register arithmetic, the interaction mode, \openin and
// \closein, \message and \errmessage, \uppercase and \lowercase, and the
// \show family.

#include "engine/tex/ZKTexCore.h"

namespace zkt {

namespace {

// \advance adds without an overflow check; the sum wraps around in 32 bits,
// as TeX's does.
int32_t wrapped_sum(int32_t x, int32_t y)
{
    return int32_t(uint32_t(x) + uint32_t(y));
}

} // namespace

void ZKTexCore::prefixed_command()
{
    int32_t a = 0;
    while (cur_cmd == prefix) {
        if (!((a / cur_chr) & 1))
            a += cur_chr;
        do
            get_x_token();
        while (cur_cmd == spacer || cur_cmd == relax);
        if (cur_cmd <= max_non_prefixed_command) {
            print_err(TS::You_can_sq_t_use_a_prefix_with_bq);
            print_cmd_chr(cur_cmd, cur_chr);
            print_char('\'');
            help1(TS::I_sq_ll_pretend_you_didn_sq_t_say_bs_long_or_bs);
            back_error();
            return;
        }
        if (tracing_commands() > 2 && eTeX_ex())
            show_cur_cmd_chr();
    }
    // \protected travels as a token in front of the parameter text.
    int32_t j = 0;
    if (a >= 8) {
        j = protected_token;
        a -= 8;
    }
    if (cur_cmd != def && (a % 4 != 0 || j != 0)) {
        print_err(TS::You_can_sq_t_use_bq);
        print_esc(TS::long_);
        print(TS::sq_or_bq);
        print_esc(TS::outer);
        help1(TS::I_sq_ll_pretend_you_didn_sq_t_say_bs_long_or_bs_3);
        if (eTeX_ex()) {
            print(TS::sq_or_bq);
            print_esc(TS::protected_);
        }
        print(TS::sq_with_bq);
        print_cmd_chr(cur_cmd, cur_chr);
        print_char('\'');
        error();
    }
    if (global_defs() != 0) {
        if (global_defs() < 0) {
            if (a >= 4)
                a -= 4;
        } else if (a < 4) {
            a += 4;
        }
    }
    bool global = a >= 4;
    // Element assignments go to the sparse arrays when e is set.
    auto saDefine = [this, global](bool e, pointer p, pointer v, int32_t t) {
        if (e) {
            if (global)
                gsa_def(p, v);
            else
                sa_def(p, v);
        } else {
            define(global ? 4 : 0, p, t, v);
        }
    };

    pointer p, q;
    int32_t n;
    bool e;
    switch (cur_cmd) {
    case set_font: define(a, cur_font_loc, data, cur_chr); break;
    case def: {
        if ((cur_chr & 1) && !global && global_defs() >= 0)
            a += 4;
        e = cur_chr >= 2;
        get_r_token();
        p = cur_cs;
        q = scan_toks(true, e);
        if (j != 0) {
            q = get_avail();
            info(q) = j;
            link(q) = link(def_ref);
            link(def_ref) = q;
        }
        define(a, p, call + (a % 4), def_ref);
        break;
    }
    case let:
        n = cur_chr;
        get_r_token();
        p = cur_cs;
        if (n == normal) {
            do
                get_token();
            while (cur_cmd == spacer);
            if (cur_tok == other_token + '=') {
                get_token();
                if (cur_cmd == spacer)
                    get_token();
            }
        } else {
            get_token();
            q = cur_tok;
            get_token();
            back_input();
            cur_tok = q;
            back_input();
        }
        if (cur_cmd >= call)
            add_token_ref(cur_chr);
        else if ((cur_cmd == register_ || cur_cmd == toks_register) && (cur_chr < mem_bot || cur_chr > lo_mem_stat_max))
            sa_ref(cur_chr)++;
        define(a, p, cur_cmd, cur_chr);
        break;
    case shorthand_def:
        n = cur_chr;
        get_r_token();
        p = cur_cs;
        define(a, p, relax, 256);
        scan_optional_equals();
        switch (n) {
        case char_def_code:
            scan_char_num();
            define(a, p, char_given, cur_val);
            break;
        case math_char_def_code:
            scan_fifteen_bit_int();
            define(a, p, math_given, cur_val);
            break;
        default:
            scan_register_num();
            if (cur_val > 255) {
                int32_t k = n - count_def_code;
                if (k > mu_val)
                    k = tok_val;
                find_sa_element(k, cur_val, true);
                sa_ref(cur_ptr)++;
                define(a, p, k == tok_val ? toks_register : register_, cur_ptr);
            } else {
                switch (n) {
                case count_def_code: define(a, p, assign_int, count_base + cur_val); break;
                case dimen_def_code: define(a, p, assign_dimen, scaled_base + cur_val); break;
                case skip_def_code: define(a, p, assign_glue, skip_base + cur_val); break;
                case mu_skip_def_code: define(a, p, assign_mu_glue, mu_skip_base + cur_val); break;
                default: define(a, p, assign_toks, toks_base + cur_val); break;
                }
            }
            break;
        }
        break;
    case read_to_cs: {
        int32_t k = cur_chr;
        scan_int();
        n = cur_val;
        if (!scan_keyword(str(TS::to))) {
            print_err(TS::Missing_bq_to_sq_inserted);
            help2(TS::You_should_have_said_bq_bs_read_lt_number_gt_to, TS::I_sq_m_going_to_look_for_the_bs_cs_now_dot);
            error();
        }
        get_r_token();
        p = cur_cs;
        read_toks(n, p, k);
        define(a, p, call, cur_val);
        break;
    }
    case toks_register:
    case assign_toks: {
        q = cur_cs;
        e = false;
        if (cur_cmd == toks_register) {
            if (cur_chr == mem_bot) {
                scan_register_num();
                if (cur_val > 255) {
                    find_sa_element(tok_val, cur_val, true);
                    cur_chr = cur_ptr;
                    e = true;
                } else {
                    cur_chr = toks_base + cur_val;
                }
            } else {
                e = true;
            }
        }
        p = cur_chr;
        scan_optional_equals();
        do
            get_x_token();
        while (cur_cmd == spacer || cur_cmd == relax);
        if (cur_cmd != left_brace) {
            // The right side is a token parameter or register: share its list.
            if (cur_cmd == toks_register || cur_cmd == assign_toks) {
                pointer v;
                if (cur_cmd == toks_register) {
                    if (cur_chr == mem_bot) {
                        scan_register_num();
                        if (cur_val < 256) {
                            v = equiv(toks_base + cur_val);
                        } else {
                            find_sa_element(tok_val, cur_val, false);
                            v = cur_ptr == null ? null : sa_ptr(cur_ptr);
                        }
                    } else {
                        v = sa_ptr(cur_chr);
                    }
                } else {
                    v = equiv(cur_chr);
                }
                if (v == null) {
                    saDefine(e, p, null, undefined_cs);
                } else {
                    add_token_ref(v);
                    saDefine(e, p, v, call);
                }
                break;
            }
        }
        back_input();
        cur_cs = q;
        q = scan_toks(false, false);
        if (link(def_ref) == null) {
            saDefine(e, p, null, undefined_cs);
            free_avail(def_ref);
        } else {
            if (p == output_routine_loc && !e) {
                link(q) = get_avail();
                q = link(q);
                info(q) = right_brace_token + '}';
                q = get_avail();
                info(q) = left_brace_token + '{';
                link(q) = link(def_ref);
                link(def_ref) = q;
            }
            saDefine(e, p, def_ref, call);
        }
        break;
    }
    case assign_int:
        p = cur_chr;
        scan_optional_equals();
        scan_int();
        word_define(a, p, cur_val);
        break;
    case assign_dimen:
        p = cur_chr;
        scan_optional_equals();
        scan_normal_dimen();
        word_define(a, p, cur_val);
        break;
    case assign_glue:
    case assign_mu_glue:
        p = cur_chr;
        n = cur_cmd;
        scan_optional_equals();
        if (n == assign_mu_glue)
            scan_glue(mu_val);
        else
            scan_glue(glue_val);
        trap_zero_glue();
        define(a, p, glue_ref, cur_val);
        break;
    case def_code: {
        if (cur_chr == cat_code_base)
            n = max_char_code;
        else if (cur_chr == math_code_base)
            n = 0100000;
        else if (cur_chr == sf_code_base)
            n = 077777;
        else if (cur_chr == del_code_base)
            n = 077777777;
        else
            n = maxCharacterCode();
        p = cur_chr;
        scan_char_num();
        p += cur_val;
        scan_optional_equals();
        scan_int();
        if ((cur_val < 0 && p < del_code_base) || cur_val > n) {
            print_err(TS::Invalid_code_lp);
            print_int(cur_val);
            if (p < del_code_base)
                print(TS::rp_comma_should_be_in_the_range_0_dot_dot);
            else
                print(TS::rp_comma_should_be_at_most);
            print_int(n);
            help1(TS::I_sq_m_going_to_use_0_instead_of_that_illegal_co);
            error();
            cur_val = 0;
        }
        if (p < del_code_base)
            define(a, p, data, cur_val);
        else
            word_define(a, p, cur_val);
        break;
    }
    case def_family:
        p = cur_chr;
        scan_four_bit_int();
        p += cur_val;
        scan_optional_equals();
        scan_font_ident();
        define(a, p, data, cur_val);
        break;
    case register_:
    case advance:
    case multiply:
    case divide: do_register_command(small_number(a)); break;
    case set_box:
        scan_register_num();
        n = global ? global_box_flag + cur_val : box_flag + cur_val;
        scan_optional_equals();
        if (set_box_allowed) {
            scan_box(n);
        } else {
            print_err(TS::Improper);
            print_esc(TS::setbox);
            help2(TS::Sorry_comma_bs_setbox_is_not_allowed_after_bs_ha,
                  TS::or_between_bs_accent_and_an_accented_character_d);
            error();
        }
        break;
    case set_aux: alter_aux(); break;
    case set_prev_graf: alter_prev_graf(); break;
    case set_page_dimen: alter_page_so_far(); break;
    case set_page_int: alter_integer(); break;
    case set_box_dimen: alter_box_dimen(); break;
    case set_shape: {
        q = cur_chr;
        scan_optional_equals();
        scan_int();
        n = cur_val;
        if (n <= 0) {
            p = null;
        } else if (q > par_shape_loc) {
            n = cur_val / 2 + 1;
            p = get_node(2 * n + 1);
            info(p) = n;
            n = cur_val;
            mem(p + 1).cint = n;
            for (int32_t k = p + 2; k <= p + n + 1; k++) {
                scan_int();
                mem(k).cint = cur_val;
            }
            if (!(n & 1))
                mem(p + n + 2).cint = 0;
        } else {
            p = get_node(2 * n + 1);
            info(p) = n;
            for (int32_t k = 1; k <= n; k++) {
                scan_normal_dimen();
                mem(p + 2 * k - 1).sc = cur_val;
                scan_normal_dimen();
                mem(p + 2 * k).sc = cur_val;
            }
        }
        define(a, q, shape_ref, p);
        break;
    }
    case hyph_data:
        if (cur_chr == 1) {
            if (isIniVersion()) {
                new_patterns();
                break;
            }
            print_err(TS::Patterns_can_be_loaded_only_by_INITEX);
            help0();
            error();
            do
                get_token();
            while (cur_cmd != right_brace);
            return;
        }
        new_hyph_exceptions();
        break;
    case assign_font_dimen: assignFontDimension(); break;
    case assign_font_int: assignFontInteger(); break;
    case def_font: new_font(small_number(a)); break;
    case set_interaction: new_interaction(); break;
    default: confusion(TS::prefix);
    }
    // Insert a token saved by \afterassignment, if any.
    if (after_token != 0) {
        cur_tok = after_token;
        back_input();
        after_token = 0;
    }
}

void ZKTexCore::get_r_token()
{
    for (;;) {
        do
            get_token();
        while (cur_tok == space_token);
        if (cur_cs != 0 && cur_cs <= frozen_control_sequence)
            return;
        print_err(TS::Missing_control_sequence_inserted);
        help5(TS::Please_don_sq_t_say_bq_bs_def_cs_lb_dot_dot_dot, TS::I_sq_ve_inserted_an_inaccessible_control_sequenc,
              TS::definition_will_be_completed_without_mixing_me_u,
              TS::You_can_recover_graciously_from_this_error_comma,
              TS::careful_semi_see_exercise_27_dot_2_in_The_TeXboo);
        if (cur_cs == 0)
            back_input();
        cur_tok = cs_token_flag + frozen_protection;
        ins_error();
    }
}

void ZKTexCore::trap_zero_glue()
{
    if (width(cur_val) == 0 && stretch(cur_val) == 0 && shrink(cur_val) == 0) {
        add_glue_ref(zero_glue);
        delete_glue_ref(cur_val);
        cur_val = zero_glue;
    }
}

void ZKTexCore::do_register_command(small_number a)
{
    int32_t q = cur_cmd;
    bool e = false;
    pointer l = null, s = null;
    int32_t p;
    int32_t w = 0;
    bool global = a >= 4;
    // Where the register lives and what kind of value it holds.
    bool located = false;
    if (q != register_) {
        get_x_token();
        if (cur_cmd >= assign_int && cur_cmd <= assign_mu_glue) {
            l = cur_chr;
            p = cur_cmd - assign_int;
            located = true;
        } else if (cur_cmd != register_) {
            print_err(TS::You_can_sq_t_use_bq);
            print_cmd_chr(cur_cmd, cur_chr);
            print(TS::sq_after);
            print_cmd_chr(q, 0);
            help1(TS::I_sq_m_forgetting_what_you_said_and_not_changing);
            error();
            return;
        }
    }
    if (!located) {
        if (cur_chr < mem_bot || cur_chr > lo_mem_stat_max) {
            l = cur_chr;
            p = sa_index(l) / 16;
            e = true;
        } else {
            p = cur_chr - mem_bot;
            scan_register_num();
            if (cur_val > 255) {
                find_sa_element(p, cur_val, true);
                l = cur_ptr;
                e = true;
            } else {
                switch (p) {
                case int_val: l = cur_val + count_base; break;
                case dimen_val: l = cur_val + scaled_base; break;
                case glue_val: l = cur_val + skip_base; break;
                default: l = cur_val + mu_skip_base; break;
                }
            }
        }
    }
    if (p < glue_val)
        w = e ? sa_int(l) : eqtb[l].cint;
    else
        s = e ? sa_ptr(l) : equiv(l);

    if (q == register_)
        scan_optional_equals();
    else
        (void)scan_keyword(str(TS::by));
    arith_error = false;
    if (q < multiply) {
        if (p < glue_val) {
            if (p == int_val)
                scan_int();
            else
                scan_normal_dimen();
            if (q == advance)
                cur_val = wrapped_sum(cur_val, w);
        } else {
            scan_glue(p);
            if (q == advance) {
                pointer g = new_spec(cur_val);
                pointer r = s;
                delete_glue_ref(cur_val);
                width(g) = wrapped_sum(width(g), width(r));
                if (stretch(g) == 0)
                    stretch_order(g) = normal;
                if (stretch_order(g) == stretch_order(r)) {
                    stretch(g) = wrapped_sum(stretch(g), stretch(r));
                } else if (stretch_order(g) < stretch_order(r) && stretch(r) != 0) {
                    stretch(g) = stretch(r);
                    stretch_order(g) = stretch_order(r);
                }
                if (shrink(g) == 0)
                    shrink_order(g) = normal;
                if (shrink_order(g) == shrink_order(r)) {
                    shrink(g) = wrapped_sum(shrink(g), shrink(r));
                } else if (shrink_order(g) < shrink_order(r) && shrink(r) != 0) {
                    shrink(g) = shrink(r);
                    shrink_order(g) = shrink_order(r);
                }
                cur_val = g;
            }
        }
    } else {
        scan_int();
        if (p < glue_val) {
            if (q == multiply) {
                if (p == int_val)
                    cur_val = mult_integers(w, cur_val);
                else
                    cur_val = nx_plus_y(w, cur_val, 0);
            } else {
                cur_val = x_over_n(w, cur_val);
            }
        } else {
            pointer r = new_spec(s);
            if (q == multiply) {
                width(r) = nx_plus_y(width(s), cur_val, 0);
                stretch(r) = nx_plus_y(stretch(s), cur_val, 0);
                shrink(r) = nx_plus_y(shrink(s), cur_val, 0);
            } else {
                width(r) = x_over_n(width(s), cur_val);
                stretch(r) = x_over_n(stretch(s), cur_val);
                shrink(r) = x_over_n(shrink(s), cur_val);
            }
            cur_val = r;
        }
    }
    if (arith_error) {
        print_err(TS::Arithmetic_overflow);
        help2(TS::I_can_sq_t_carry_out_that_multiplication_or_divi, TS::since_the_result_is_out_of_range_dot);
        if (p >= glue_val)
            delete_glue_ref(cur_val);
        error();
        return;
    }
    if (p < glue_val) {
        if (e) {
            if (global)
                gsa_w_def(l, cur_val);
            else
                sa_w_def(l, cur_val);
        } else {
            word_define(a, l, cur_val);
        }
    } else {
        trap_zero_glue();
        if (e) {
            if (global)
                gsa_def(l, cur_val);
            else
                sa_def(l, cur_val);
        } else {
            define(a, l, glue_ref, cur_val);
        }
    }
}

void ZKTexCore::alter_aux()
{
    if (cur_chr != std::abs(mode())) {
        report_illegal_case();
        return;
    }
    int32_t c = cur_chr;
    scan_optional_equals();
    if (c == vmode) {
        scan_normal_dimen();
        prev_depth() = cur_val;
    } else {
        scan_int();
        if (cur_val <= 0 || cur_val > 32767) {
            print_err(TS::Bad_space_factor);
            help1(TS::I_allow_only_values_in_the_range_1_dot_dot_32767);
            int_error(cur_val);
        } else {
            space_factor() = cur_val;
        }
    }
}

void ZKTexCore::alter_prev_graf()
{
    nest[nest_ptr] = cur_list;
    int32_t p = nest_ptr;
    while (std::abs(nest[p].mode_field) != vmode)
        p--;
    scan_optional_equals();
    scan_int();
    if (cur_val < 0) {
        print_err(TS::Bad);
        print_esc(TS::prevgraf);
        help1(TS::I_allow_only_nonnegative_values_here_dot);
        int_error(cur_val);
    } else {
        nest[p].pg_field = cur_val;
        cur_list = nest[nest_ptr];
    }
}

void ZKTexCore::alter_page_so_far()
{
    int32_t c = cur_chr;
    scan_optional_equals();
    scan_normal_dimen();
    page_so_far[c] = cur_val;
}

void ZKTexCore::alter_integer()
{
    int32_t c = cur_chr;
    scan_optional_equals();
    scan_int();
    if (c == 0) {
        dead_cycles = cur_val;
    } else if (c == 2) {
        if (cur_val < batch_mode || cur_val > error_stop_mode) {
            print_err(TS::Bad_interaction_mode);
            help2(TS::Modes_are_0_eq_batch_comma_1_eq_nonstop_comma_2,
                  TS::n3_eq_errorstop_dot_Proceed_comma_and_I_sq_ll_ign);
            int_error(cur_val);
        } else {
            cur_chr = cur_val;
            new_interaction();
        }
    } else {
        insert_penalties = cur_val;
    }
}

void ZKTexCore::alter_box_dimen()
{
    int32_t c = cur_chr;
    scan_register_num();
    pointer b = fetch_box(cur_val);
    scan_optional_equals();
    scan_normal_dimen();
    if (b != null)
        mem(b + c).sc = cur_val;
}

void ZKTexCore::new_interaction()
{
    print_ln();
    interaction = uint8_t(cur_chr);
    selector = interaction == batch_mode ? no_print : term_only;
    if (log_opened)
        selector = uint8_t(selector + 2);
}

void ZKTexCore::do_assignments()
{
    for (;;) {
        do
            get_x_token();
        while (cur_cmd == spacer || cur_cmd == relax);
        if (cur_cmd <= max_non_prefixed_command)
            return;
        set_box_allowed = false;
        prefixed_command();
        set_box_allowed = true;
    }
}

void ZKTexCore::open_or_close_in()
{
    int32_t c = cur_chr;
    scan_four_bit_int();
    int32_t n = cur_val;
    if (read_open[n] != closed) {
        closeFile(read_file[n]);
        read_file[n] = nullptr;
        read_open[n] = closed;
    }
    if (c != 0) {
        scan_optional_equals();
        scan_file_name();
        if (length(cur_ext) == 0)
            cur_ext = str(TS::dot_tex);
        pack_cur_name();
        if (Openin(read_file[n], 1))
            read_open[n] = just_open;
    }
}

void ZKTexCore::issue_message()
{
    int32_t c = cur_chr;
    link(garbage) = scan_toks(false, true);
    uint8_t old_setting = selector;
    selector = new_string;
    token_show(def_ref);
    selector = old_setting;
    flush_list(def_ref);
    str_room(1);
    str_number s = make_string();
    if (c == 0) {
        if (term_offset + length(s) > max_print_line - 2)
            print_ln();
        else if (term_offset > 0 || file_offset > 0)
            print_char(' ');
        slow_print(s);
        update_terminal();
    } else {
        print_err(TS::empty);
        slow_print(s);
        if (err_help() != null) {
            use_err_help = true;
        } else if (long_help_seen) {
            help1(TS::lp_That_was_another_bs_errmessage_dot_rp);
        } else {
            if (interaction < error_stop_mode)
                long_help_seen = true;
            help4(TS::This_error_message_was_generated_by_an_bs_errmes,
                  TS::command_comma_so_I_can_sq_t_give_any_explicit_he,
                  TS::Pretend_that_you_sq_re_Hercule_Poirot_colon_Exam,
                  TS::and_deduce_the_truth_by_order_and_method_dot);
        }
        error();
        use_err_help = false;
    }
    flush_string();
}

void ZKTexCore::shift_case()
{
    int32_t b = cur_chr;
    (void)scan_toks(false, false);
    for (pointer p = link(def_ref); p != null; p = link(p)) {
        int32_t t = info(p);
        if (t < cs_token_flag + single_base) {
            // Character tokens and active characters keep the code in
            // their low 21 bits.
            int32_t c = t % 0x200000;
            if (equiv(b + c) != 0)
                info(p) = t - c + equiv(b + c);
        }
    }
    back_list(link(def_ref));
    free_avail(def_ref);
}

void ZKTexCore::show_whatever()
{
    switch (cur_chr) {
    case show_lists:
        begin_diagnostic();
        show_activities();
        break;
    case show_box_code: {
        scan_register_num();
        pointer p = fetch_box(cur_val);
        begin_diagnostic();
        print_nl(TS::gt_bs_box);
        print_int(cur_val);
        print_char('=');
        if (p == null)
            print(TS::void_);
        else
            show_box(p);
        break;
    }
    case show_code:
        get_token();
        print_nl(TS::gt_sp);
        if (cur_cs != 0) {
            sprint_cs(cur_cs);
            print_char('=');
        }
        print_meaning();
        goto common_ending;
    case show_groups:
        begin_diagnostic();
        show_save_groups();
        break;
    case show_ifs:
        begin_diagnostic();
        showIfs();
        break;
    default:
        (void)the_toks();
        print_nl(TS::gt_sp);
        token_show(temp_head);
        flush_list(link(temp_head));
        goto common_ending;
    }
    // Complete a potentially long \show command.
    end_diagnostic(true);
    print_err(TS::OK);
    if (selector == term_and_log && tracing_online() <= 0) {
        selector = term_only;
        print(TS::lp_see_the_transcript_file_rp);
        selector = term_and_log;
    }
common_ending:
    if (interaction < error_stop_mode) {
        help0();
        error_count--;
    } else if (tracing_online() > 0) {
        help3(TS::This_isn_sq_t_an_error_message_semi_I_sq_m_just, TS::Type_bq_I_bs_show_dot_dot_dot_sq_to_show_more_lp,
              TS::bs_showthe_bs_count10_comma_bs_showbox255_comma);
    } else {
        help5(TS::This_isn_sq_t_an_error_message_semi_I_sq_m_just, TS::Type_bq_I_bs_show_dot_dot_dot_sq_to_show_more_lp,
              TS::bs_showthe_bs_count10_comma_bs_showbox255_comma, TS::And_type_bq_I_bs_tracingonline_eq_1_bs_show_dot,
              TS::lists_on_your_terminal_as_well_as_in_the_transcr);
    }
    error();
}

// The conditionals that are active, innermost first.
void ZKTexCore::showIfs()
{
    print_nl(TS::empty);
    print_ln();
    if (cond_ptr == null) {
        print_nl(TS::hash_hash_hash_sp);
        print(TS::no_active_conditionals);
        return;
    }
    int32_t n = 0;
    pointer p = cond_ptr;
    do {
        n++;
        p = link(p);
    } while (p != null);
    p = cond_ptr;
    int32_t t = cur_if, l = if_line, m = if_limit;
    do {
        print_nl(TS::hash_hash_hash_level);
        print_int(n);
        print(TS::colon_sp);
        print_cmd_chr(if_test, t);
        if (m == fi_code)
            print_esc(TS::else_);
        print_if_line(l);
        n--;
        t = subtype(p);
        l = if_line_field(p);
        m = type(p);
        p = link(p);
    } while (p != null);
}

bool ZKTexCore::eTeX_enabled(bool b, int32_t j, halfword k)
{
    if (!b) {
        print_err(TS::Improper);
        print_cmd_chr(j, k);
        help1(TS::Sorry_comma_this_optional_e_minus_TeX_feature_ha);
        error();
    }
    return b;
}

} // namespace zkt
