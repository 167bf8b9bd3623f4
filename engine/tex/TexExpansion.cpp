// Expansion: the expandable primitives and macro calls.

#include "engine/tex/ZKTexCore.h"

#include <pthread.h>

namespace zkt {

// Records where the machine stack of the job's thread ends, so that deep
// expansion stops with TeX's overflow error before the stack runs out.
void ZKTexCore::noteStackLimit()
{
    stackLimit = nullptr;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return;
    void *low = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attributes, &low, &size) == 0 && low) {
        size_t reserve = size / 8;
        if (reserve < 64 * 1024)
            reserve = 64 * 1024;
        if (reserve < size)
            stackLimit = static_cast<char *>(low) + reserve;
    }
    pthread_attr_destroy(&attributes);
}

void ZKTexCore::checkExpansionDepth()
{
    char here;
    if (expandDepthCount >= expand_depth || (stackLimit && &here < stackLimit))
        overflowNamed("expansion depth", expand_depth);
}

void ZKTexCore::overflowNamed(const char *s, int32_t n)
{
    normalize_selector();
    print_err(TS::TeX_capacity_exceeded_comma_sorry_lbk);
    printASCII(s);
    print_char('=');
    print_int(n);
    print_char(']');
    help2(TS::If_you_really_absolutely_need_more_capacity_comm, TS::you_can_ask_a_wizard_to_enlarge_me_dot);
    succumb();
}

void ZKTexCore::expand()
{
    int32_t cv_backup = cur_val;
    uint8_t cvl_backup = cur_val_level;
    int32_t radix_backup = radix, co_backup = cur_order;
    pointer backup_backup = link(backup_head);
    expandDepthCount++;
    checkExpansionDepth();
reswitch:
    if (cur_cmd < call) {
        if (tracing_commands() > 1)
            show_cur_cmd_chr();
        switch (cur_cmd) {
        case top_bot_mark: {
            int32_t t = cur_chr % marks_code;
            if (cur_chr >= marks_code)
                scan_register_num();
            else
                cur_val = 0;
            if (cur_val == 0) {
                cur_ptr = cur_mark[t];
            } else {
                find_sa_element(mark_val, cur_val, false);
                if (cur_ptr != null)
                    cur_ptr = (t & 1) ? link(cur_ptr + t / 2 + 1) : info(cur_ptr + t / 2 + 1);
            }
            if (cur_ptr != null)
                begin_token_list(cur_ptr, mark_text);
            break;
        }
        case expand_after:
            if (cur_chr == 0) {
                get_token();
                int32_t t = cur_tok;
                get_token();
                if (cur_cmd > max_command)
                    expand();
                else
                    back_input();
                cur_tok = t;
                back_input();
            } else {
                get_token();
                if (cur_cmd == if_test && cur_chr != if_case_code) {
                    cur_chr = cur_chr + unless_code;
                    goto reswitch;
                }
                print_err(TS::You_can_sq_t_use_bq);
                print_esc(TS::unless);
                print(TS::sq_before_bq);
                print_cmd_chr(cur_cmd, cur_chr);
                print_char('\'');
                help1(TS::Continue_comma_and_I_sq_ll_forget_that_it_ever_h);
                back_error();
            }
            break;
        case no_expand: {
            uint8_t save_scanner_status = scanner_status;
            scanner_status = normal;
            get_token();
            scanner_status = save_scanner_status;
            int32_t t = cur_tok;
            back_input();
            if (t >= cs_token_flag) {
                pointer p = get_avail();
                info(p) = cs_token_flag + frozen_dont_expand;
                link(p) = loc();
                start() = p;
                loc() = p;
            }
            break;
        }
        case cs_name: manufactureControlSequence(); break;
        case convert: conv_toks(); break;
        case the: ins_the_toks(); break;
        case if_test: conditional(); break;
        case fi_or_else:
            if (tracing_ifs() > 0 && tracing_commands() <= 1)
                show_cur_cmd_chr();
            if (cur_chr > if_limit) {
                if (if_limit == if_code) {
                    insert_relax();
                } else {
                    print_err(TS::Extra);
                    print_cmd_chr(fi_or_else, cur_chr);
                    help1(TS::I_sq_m_ignoring_this_semi_it_doesn_sq_t_match_an);
                    error();
                }
            } else {
                while (cur_chr != fi_code)
                    pass_text();
                pop_condition_stack();
            }
            break;
        case input:
            if (cur_chr == 1)
                force_eof = true;
            else if (cur_chr == 2)
                pseudo_start();
            else if (name_in_progress)
                insert_relax();
            else
                start_input();
            break;
        default:
            print_err(TS::Undefined_control_sequence);
            help5(TS::The_control_sequence_at_the_end_of_the_top_line,
                  TS::of_your_error_message_was_never_bs_def_sq_ed_dot,
                  TS::misspelled_it_lp_e_dot_g_dot_comma_bq_bs_hobx_sq,
                  TS::spelling_lp_e_dot_g_dot_comma_bq_I_bs_hbox_sq_rp,
                  TS::and_I_sq_ll_forget_about_whatever_was_undefined);
            error();
            break;
        }
    } else if (cur_cmd < end_template) {
        macro_call();
    } else {
        cur_tok = cs_token_flag + frozen_endv;
        back_input();
    }
    expandDepthCount--;
    cur_val = cv_backup;
    cur_val_level = cvl_backup;
    radix = radix_backup;
    cur_order = co_backup;
    link(backup_head) = backup_backup;
}

void ZKTexCore::manufactureControlSequence()
{
    pointer r = get_avail();
    pointer p = r;
    do {
        // The characters of a token list but braces (and those get_next
        // treats otherwise) are stored at once, as get_x_token would give
        // them; a control sequence or anything else is left to it.
        int32_t unbalance = 1, copied = 0;
        copyListGroup(p, unbalance, copied,
                      [](int32_t t, int32_t) { return t >= cs_token_flag || t < right_brace_limit; });
        get_x_token();
        if (cur_cs == 0) {
            pointer q = get_avail();
            link(p) = q;
            info(q) = cur_tok;
            p = q;
        }
    } while (cur_cs == 0);
    if (cur_cmd != end_cs_name) {
        print_err(TS::Missing);
        print_esc(TS::endcsname);
        print(TS::inserted);
        help2(TS::The_control_sequence_marked_lt_to_be_read_again,
              TS::not_appear_between_bs_csname_and_bs_endcsname_do);
        back_error();
    }
    lookUpTokenCharacters(r, true);
    flush_list(r);
    if (eq_type(cur_cs) == undefined_cs)
        eq_define(cur_cs, relax, tooBigCharacter());
    cur_tok = cur_cs + cs_token_flag;
    back_input();
}

// Copies the character codes of the list after r into the buffer and looks
// the name up; sets cur_cs.
void ZKTexCore::lookUpTokenCharacters(pointer r, bool mayCreate)
{
    int32_t j = first;
    pointer p = link(r);
    while (p != null) {
        if (j >= max_buf_stack) {
            max_buf_stack = j + 1;
            if (max_buf_stack == buf_size)
                overflow(TS::buffer_size, buf_size);
        }
        buffer[j] = tokenCharacter(info(p));
        j++;
        p = link(p);
    }
    if (j > first + 1) {
        no_new_control_sequence = !mayCreate;
        cur_cs = id_lookup(first, j - first);
        no_new_control_sequence = true;
    } else if (j == first) {
        cur_cs = null_cs;
    } else {
        cur_cs = single_base + buffer[first];
    }
}

void ZKTexCore::insert_relax()
{
    cur_tok = cs_token_flag + cur_cs;
    back_input();
    cur_tok = cs_token_flag + frozen_relax;
    back_input();
    token_type() = inserted;
}

// True when the macro `cs` with the list `p` would at once call itself
// again without reading anything: its body (after letters and other
// characters) starts with the macro itself.
bool ZKTexCore::macroCallsItselfAtOnce(pointer p, pointer cs)
{
    pointer r = link(p);
    if (r != null && info(r) == protected_token)
        return false;
    // A macro with parameters reads them first. Match tokens stand only in
    // the parameter text, which ends at the end-match token: the body (all
    // of a long macro) need not be looked at.
    for (pointer q = r; q != null; q = link(q)) {
        int32_t t = info(q);
        if (t == end_match_token)
            break;
        if (t >= match_token && t < end_match_token)
            return false;
    }
    for (; r != null; r = link(r)) {
        int32_t t = info(r);
        if (t == end_match_token)
            continue;
        if (t < cs_token_flag) {
            int32_t cmd = tokenCommand(t);
            if (cmd == letter || cmd == other_char)
                continue;
            return false;
        }
        return t - cs_token_flag == cs;
    }
    return false;
}

void ZKTexCore::macro_call()
{
    uint8_t save_scanner_status = scanner_status;
    pointer save_warning_index = warning_index;
    warning_index = cur_cs;
    pointer ref_count = cur_chr;
    pointer r = link(ref_count);
    int32_t n = 0;
    pointer p = temp_head, s = null, rbrace_ptr = null;
    int32_t m = 0, unbalance = 0, match_chr = 0;
    pointer pstack[9];
    ArgumentEnd ends[9];
    int32_t stored = 0; // the nodes of the argument being read
    auto store_new_token = [&](int32_t x) {
        pointer q = get_avail();
        link(p) = q;
        info(q) = x;
        p = q;
        stored++;
    };
    // A macro whose parameter text begins with a parameter reads it before
    // its body: only other macros are looked at.
    if (int32_t first = info(r);
        (first < match_token || first >= end_match_token) && macroCallsItselfAtOnce(ref_count, cur_cs))
        fatalError("Infinite loop detected in definition");
    if (tracing_macros() > 0) {
        begin_diagnostic();
        print_ln();
        print_cs(warning_index);
        token_show(ref_count);
        end_diagnostic(false);
    }
    if (info(r) == protected_token)
        r = link(r);
    if (info(r) != end_match_token) {
        // Scan the parameters and make link(r) point to the macro body.
        scanner_status = matching;
        unbalance = 0;
        long_state = eq_type(cur_cs);
        if (long_state >= outer_call)
            long_state -= 2;
        do {
            link(temp_head) = null;
            if (info(r) > match_token + 255 || info(r) < match_token) {
                s = null;
            } else {
                match_chr = info(r) - match_token;
                s = link(r);
                r = s;
                p = temp_head;
                m = 0;
                stored = 0;
            }
        continue_:
            get_list_token();
            if (cur_tok == info(r)) {
                r = link(r);
                if (info(r) >= match_token && info(r) <= end_match_token) {
                    if (cur_tok < left_brace_limit)
                        align_state--;
                    goto found;
                }
                goto continue_;
            }
            if (s != r) {
                if (s == null) {
                    print_err(TS::Use_of);
                    sprint_cs(warning_index);
                    print(TS::doesn_sq_t_match_its_definition);
                    help4(TS::If_you_say_comma_e_dot_g_dot_comma_bq_bs_def_bs,
                          TS::put_bq_1_sq_after_bq_bs_a_sq_comma_since_control,
                          TS::made_up_of_letters_only_dot_The_macro_here_has_n,
                          TS::followed_by_the_required_stuff_comma_so_I_sq_m_i);
                    error();
                    goto exit;
                }
                pointer t = s;
                do {
                    store_new_token(info(t));
                    m++;
                    pointer u = link(t), v = s;
                    for (;;) {
                        if (u == r) {
                            if (cur_tok != info(v))
                                break;
                            r = link(v);
                            goto continue_;
                        }
                        if (info(u) != info(v))
                            break;
                        u = link(u);
                        v = link(v);
                    }
                    t = link(t);
                } while (t != r);
                r = s;
            }
            if (cur_tok == par_token && long_state != long_call)
                goto runaway_argument;
            if (cur_tok < right_brace_limit) {
                if (cur_tok < left_brace_limit) {
                    unbalance = 1;
                    // \par ends the argument of a macro that is not long.
                    int32_t stopToken = long_state == long_call ? -1 : par_token;
                    for (;;) {
                        store_new_token(cur_tok);
                        // Inside the group, the tokens of a token list that
                        // get_next would give back as they stand are copied
                        // at once; only the group's last brace sets the
                        // current command, as get_token would have.
                        int32_t closing = copyListGroup(p, unbalance, stored,
                                                        [stopToken](int32_t t, int32_t) { return t == stopToken; });
                        if (closing != 0) {
                            cur_tok = closing;
                            cur_cs = 0;
                            cur_cmd = right_brace;
                            cur_chr = tokenCharacter(closing);
                            break;
                        }
                        get_token();
                        if (cur_tok == par_token && long_state != long_call)
                            goto runaway_argument;
                        if (cur_tok < right_brace_limit) {
                            if (cur_tok < left_brace_limit) {
                                unbalance++;
                            } else {
                                unbalance--;
                                if (unbalance == 0)
                                    break;
                            }
                        }
                    }
                    rbrace_ptr = p;
                    store_new_token(cur_tok);
                } else {
                    back_input();
                    print_err(TS::Argument_of);
                    sprint_cs(warning_index);
                    print(TS::has_an_extra_rb);
                    help6(TS::I_sq_ve_run_across_a_bq_rb_sq_that_doesn_sq_t_se,
                          TS::For_example_comma_bq_bs_def_bs_a_hash_1_lb_dot_d,
                          TS::this_error_dot_If_you_simply_proceed_now_comma_t,
                          TS::I_sq_ve_just_inserted_will_cause_me_to_report_a,
                          TS::argument_that_might_be_the_root_of_the_problem_d,
                          TS::your_bq_rb_sq_was_spurious_comma_just_type_bq_2);
                    align_state++;
                    long_state = call;
                    cur_tok = par_token;
                    ins_error();
                    goto continue_;
                }
            } else {
                if (cur_tok == space_token && info(r) <= end_match_token && info(r) >= match_token)
                    goto continue_;
                store_new_token(cur_tok);
            }
            m++;
            if (info(r) > end_match_token)
                goto continue_;
            if (info(r) < match_token)
                goto continue_;
        found:
            if (s != null) {
                if (m == 1 && info(p) < right_brace_limit && p != temp_head) {
                    link(rbrace_ptr) = null;
                    free_avail(p);
                    p = link(temp_head);
                    pstack[n] = link(p);
                    ends[n] = {pstack[n] == null ? null : rbrace_ptr, stored - 2};
                    free_avail(p);
                } else {
                    pstack[n] = link(temp_head);
                    ends[n] = {pstack[n] == null ? null : p, stored};
                }
                n++;
                if (tracing_macros() > 0) {
                    begin_diagnostic();
                    print_nl(match_chr);
                    print_int(n);
                    print(TS::lt_minus);
                    show_token_list(pstack[n - 1], null, 1000);
                    end_diagnostic(false);
                }
            }
        } while (info(r) != end_match_token);
    }
    // Feed the macro body and its parameters to the scanner.
    while (state() == token_list && loc() == null && token_type() != v_template)
        end_token_list();
    // begin_token_list(ref_count, macro), with the level's name and place.
    push_input();
    cur_input.state_field = token_list;
    cur_input.start_field = ref_count;
    cur_input.index_field = macro;
    add_token_ref(ref_count);
    cur_input.limit_field = param_ptr;
    cur_input.name_field = warning_index;
    cur_input.loc_field = link(r);
    if (n > 0) {
        if (param_ptr + n > max_param_stack) {
            max_param_stack = param_ptr + n;
            if (max_param_stack > param_size)
                overflow(TS::parameter_stack_size, param_size);
        }
        if (param_stack.size() < size_t(param_ptr + n))
            param_stack.resize(size_t(param_ptr + n), null);
        if (paramEnds.size() < param_stack.size())
            paramEnds.resize(param_stack.size(), ArgumentEnd{null, 0});
        for (m = 0; m < n; m++) {
            param_stack[size_t(param_ptr + m)] = pstack[m];
            paramEnds[size_t(param_ptr + m)] = ends[m];
        }
        param_ptr += n;
    }
    goto exit;
runaway_argument:
    if (long_state == call) {
        runaway();
        print_err(TS::Paragraph_ended_before);
        sprint_cs(warning_index);
        print(TS::was_complete);
        help3(TS::I_suspect_you_sq_ve_forgotten_a_bq_rb_sq_comma_c,
              TS::control_sequence_to_too_much_text_dot_How_can_we,
              TS::My_plan_is_to_forget_the_whole_thing_and_hope_fo);
        back_error();
    }
    pstack[n] = link(temp_head);
    align_state -= unbalance;
    for (m = 0; m <= n; m++)
        flush_list(pstack[m]);
exit:
    scanner_status = save_scanner_status;
    warning_index = save_warning_index;
}

void ZKTexCore::start_input()
{
    scan_file_name();
    if (cur_ext == str(TS::empty))
        cur_ext = str(TS::dot_tex);
    openCurrentInputFile();
}

} // namespace zkt
