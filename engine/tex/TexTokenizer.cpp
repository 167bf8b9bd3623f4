// The tokenizer: turning input lines and token lists into tokens.

#include "engine/tex/ZKTexCore.h"

namespace zkt {

namespace {
bool is_hex(int32_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}
int32_t hex_value(int32_t c)
{
    return c <= '9' ? c - '0' : c - 'a' + 10;
}
} // namespace

void ZKTexCore::getNextInFull()
{
    int32_t k, t, cat, c, cc;
restart:
    // A stop asked for from another thread ends the run here.
    if (abortRequested.load(std::memory_order_relaxed)) [[unlikely]]
        abortRun(1);
    cur_cs = 0;
    if (state() != token_list) {
    switch_:
        if (loc() <= limit()) {
            cur_chr = buffer[loc()];
            loc()++;
        reswitch:
            cur_cmd = cat_code(cur_chr);
            switch (state() + cur_cmd) {
            case mid_line + ignore:
            case skip_blanks + ignore:
            case new_line + ignore:
            case skip_blanks + spacer:
            case new_line + spacer: goto switch_;
            case mid_line + escape:
            case skip_blanks + escape:
            case new_line + escape:
                // Scan a control sequence.
                if (loc() > limit()) {
                    cur_cs = null_cs;
                } else {
                start_cs:
                    k = loc();
                    cur_chr = buffer[k];
                    cat = cat_code(cur_chr);
                    k++;
                    if (cat == letter || cat == spacer)
                        state() = skip_blanks;
                    else
                        state() = mid_line;
                    if (cat == letter && k <= limit()) {
                        do {
                            cur_chr = buffer[k];
                            cat = cat_code(cur_chr);
                            k++;
                        } while (cat == letter && k <= limit());
                        if (reduceExpandedCode(k, cat))
                            goto start_cs;
                        if (cat != letter)
                            k--;
                        if (k > loc() + 1) {
                            cur_cs = id_lookup(loc(), k - loc());
                            loc() = k;
                            goto found;
                        }
                    } else if (reduceExpandedCode(k, cat)) {
                        goto start_cs;
                    }
                    cur_cs = single_base + buffer[loc()];
                    loc()++;
                }
            found:
                cur_cmd = eq_type(cur_cs);
                cur_chr = equiv(cur_cs);
                if (cur_cmd >= outer_call)
                    check_outer_validity();
                break;
            case mid_line + active_char:
            case skip_blanks + active_char:
            case new_line + active_char:
                cur_cs = cur_chr + active_base;
                cur_cmd = eq_type(cur_cs);
                cur_chr = equiv(cur_cs);
                state() = mid_line;
                if (cur_cmd >= outer_call)
                    check_outer_validity();
                break;
            case mid_line + sup_mark:
            case skip_blanks + sup_mark:
            case new_line + sup_mark:
                if (cur_chr == buffer[loc()] && loc() < limit()) {
                    c = buffer[loc() + 1];
                    if (c < 0200) {
                        loc() += 2;
                        if (is_hex(c) && loc() <= limit()) {
                            cc = buffer[loc()];
                            if (is_hex(cc)) {
                                loc()++;
                                cur_chr = 16 * hex_value(c) + hex_value(cc);
                                goto reswitch;
                            }
                        }
                        cur_chr = c < 0100 ? c + 0100 : c - 0100;
                        goto reswitch;
                    }
                }
                state() = mid_line;
                break;
            case mid_line + invalid_char:
            case skip_blanks + invalid_char:
            case new_line + invalid_char:
                print_err(TS::Text_line_contains_an_invalid_character);
                help2(TS::A_funny_symbol_that_I_can_sq_t_read_has_just_bee,
                      TS::Continue_comma_and_I_sq_ll_forget_that_it_ever_h);
                deletions_allowed = false;
                error();
                deletions_allowed = true;
                goto restart;
            case mid_line + spacer:
                state() = skip_blanks;
                cur_chr = ' ';
                break;
            case mid_line + car_ret:
                loc() = limit() + 1;
                cur_cmd = spacer;
                cur_chr = ' ';
                break;
            case skip_blanks + car_ret:
            case mid_line + comment:
            case skip_blanks + comment:
            case new_line + comment: loc() = limit() + 1; goto switch_;
            case new_line + car_ret:
                loc() = limit() + 1;
                cur_cs = par_loc;
                cur_cmd = eq_type(cur_cs);
                cur_chr = equiv(cur_cs);
                if (cur_cmd >= outer_call)
                    check_outer_validity();
                break;
            case mid_line + left_brace: align_state++; break;
            case skip_blanks + left_brace:
            case new_line + left_brace:
                state() = mid_line;
                align_state++;
                break;
            case mid_line + right_brace: align_state--; break;
            case skip_blanks + right_brace:
            case new_line + right_brace:
                state() = mid_line;
                align_state--;
                break;
            case skip_blanks + math_shift:
            case skip_blanks + tab_mark:
            case skip_blanks + mac_param:
            case skip_blanks + sub_mark:
            case skip_blanks + letter:
            case skip_blanks + other_char:
            case new_line + math_shift:
            case new_line + tab_mark:
            case new_line + mac_param:
            case new_line + sub_mark:
            case new_line + letter:
            case new_line + other_char: state() = mid_line; break;
            default: break;
            }
        } else {
            state() = new_line;
            // Move to the next line of the file, or restart when there is
            // none, or return when a \read line has finished.
            if (name() > 17) {
                line++;
                first = start();
                if (!force_eof) {
                    bool gotLine;
                    if (name() <= 19)
                        gotLine = pseudo_input();
                    else
                        gotLine = cinputln(cur_file(), true);
                    if (gotLine) {
                        firm_up_the_line();
                    } else if (every_eof() != null && !eof_seen(index())) {
                        limit() = first - 1;
                        eof_seen(index()) = true;
                        begin_token_list(every_eof(), every_eof_text);
                        goto restart;
                    } else {
                        force_eof = true;
                    }
                }
                if (force_eof) {
                    if (tracing_nesting() > 0 && (grp_stack(in_open) != cur_boundary || if_stack(in_open) != cond_ptr))
                        file_warning();
                    if (name() >= 19) {
                        print_char(')');
                        open_parens--;
                        update_terminal();
                    }
                    force_eof = false;
                    end_file_reading();
                    check_outer_validity();
                    goto restart;
                }
                if (end_line_char_inactive())
                    limit()--;
                else
                    buffer[limit()] = end_line_char();
                first = limit() + 1;
                loc() = start();
            } else {
                if (!terminal_input()) {
                    cur_cmd = 0;
                    cur_chr = 0;
                    return;
                }
                if (input_ptr > 0) {
                    end_file_reading();
                    goto restart;
                }
                if (selector < log_only)
                    open_log_file();
                if (interaction > nonstop_mode) {
                    if (end_line_char_inactive())
                        limit()++;
                    if (limit() == start())
                        print_nl(TS::lp_Please_type_a_command_or_say_bq_bs_end_sq_rp);
                    print_ln();
                    first = start();
                    print('*');
                    term_input();
                    limit() = last;
                    if (end_line_char_inactive())
                        limit()--;
                    else
                        buffer[limit()] = end_line_char();
                    first = limit() + 1;
                    loc() = start();
                } else {
                    fatal_error(TS::star_star_star_lp_job_aborted_comma_no_legal_bs);
                }
            }
            check_interrupt();
            goto switch_;
        }
    } else {
        // A token list.
        if (loc() != null) {
            t = info(loc());
            loc() = link(loc());
            if (t >= cs_token_flag) {
                cur_cs = t - cs_token_flag;
                cur_cmd = eq_type(cur_cs);
                cur_chr = equiv(cur_cs);
                if (cur_cmd >= outer_call) {
                    if (cur_cmd == dont_expand) {
                        // The next token, with its expansion suppressed.
                        cur_cs = info(loc()) - cs_token_flag;
                        loc() = null;
                        cur_cmd = eq_type(cur_cs);
                        cur_chr = equiv(cur_cs);
                        if (cur_cmd > max_command) {
                            cur_cmd = relax;
                            cur_chr = no_expand_flag;
                        }
                    } else {
                        check_outer_validity();
                    }
                }
            } else {
                cur_cmd = tokenCommand(t);
                cur_chr = tokenCharacter(t);
                switch (cur_cmd) {
                case left_brace: align_state++; break;
                case right_brace: align_state--; break;
                case out_param: beginParameterList(param_stack[size_t(param_start() + cur_chr - 1)]); goto restart;
                default: break;
                }
            }
        } else {
            end_token_list();
            goto restart;
        }
    }
    // An alignment entry has just ended: insert the v-part of its template.
    if (cur_cmd <= car_ret && cur_cmd >= tab_mark && align_state == 0) {
        if (scanner_status == aligning || cur_align == null)
            fatal_error(TS::lp_interwoven_alignment_preambles_are_not_allowe);
        cur_cmd = extra_info(cur_align);
        extra_info(cur_align) = cur_chr;
        if (cur_cmd == omit)
            begin_token_list(omit_template, v_template);
        else
            begin_token_list(v_part(cur_align), v_template);
        align_state = 1000000;
        goto restart;
    }
}

// If an expanded code (^^A or ^^df) starts at buffer[k-1], stores the code
// it stands for at buffer[k-1], moves the rest of the line left and returns
// true.
bool ZKTexCore::reduceExpandedCode(int32_t k, int32_t cat)
{
    if (buffer[k] == cur_chr && cat == sup_mark && k < limit()) {
        int32_t c = buffer[k + 1];
        if (c < 0200) {
            int32_t d = 2;
            if (is_hex(c) && k + 2 <= limit()) {
                int32_t cc = buffer[k + 2];
                if (is_hex(cc))
                    d++;
            }
            if (d > 2) {
                cur_chr = 16 * hex_value(c) + hex_value(buffer[k + 2]);
                buffer[k - 1] = cur_chr;
            } else if (c < 0100) {
                buffer[k - 1] = c + 0100;
            } else {
                buffer[k - 1] = c - 0100;
            }
            limit() -= d;
            first -= d;
            while (k <= limit()) {
                buffer[k] = buffer[k + d];
                k++;
            }
            return true;
        }
    }
    return false;
}

// A token that get_next gives back as it stands is taken in a step that
// calls nothing (no name is looked up, so no_new_control_sequence only ends
// true, as get_token leaves it); anything else goes through getTokenInFull.
void ZKTexCore::get_token()
{
    if (!abortRequested.load(std::memory_order_relaxed)) [[likely]] {
        if (cur_input.state_field == token_list) {
            pointer l = cur_input.loc_field;
            if (l != null) {
                int32_t t = info(l);
                if (takePlainListToken(l, t)) {
                    no_new_control_sequence = true;
                    cur_tok = t;
                    return;
                }
            }
        } else if (takePlainLineCharacter()) {
            no_new_control_sequence = true;
            cur_tok = makeToken(cur_cmd, cur_chr);
            return;
        }
    }
    return getTokenInFull();
}

void ZKTexCore::getTokenInFull()
{
    no_new_control_sequence = false;
    get_next();
    no_new_control_sequence = true;
    if (cur_cs == 0)
        cur_tok = makeToken(cur_cmd, cur_chr);
    else
        cur_tok = cs_token_flag + cur_cs;
}

void ZKTexCore::get_x_token()
{
    if (!abortRequested.load(std::memory_order_relaxed)) [[likely]] {
        if (cur_input.state_field == token_list) {
            pointer l = cur_input.loc_field;
            if (l != null) {
                int32_t t = info(l);
                if (takePlainListToken(l, t)) {
                    if (cur_cmd <= max_command) [[likely]] {
                        cur_tok = t;
                        return;
                    }
                    return getXTokenExpanding();
                }
            }
        } else if (takePlainLineCharacter()) {
            cur_tok = makeToken(cur_cmd, cur_chr);
            return;
        }
    }
    return getXTokenInFull();
}

void ZKTexCore::getXTokenInFull()
{
    get_next();
    if (cur_cmd > max_command)
        return getXTokenExpanding();
    if (cur_cs == 0)
        cur_tok = makeToken(cur_cmd, cur_chr);
    else
        cur_tok = cs_token_flag + cur_cs;
}

// The rest of get_x_token once the token just read needs expanding.
void ZKTexCore::getXTokenExpanding()
{
    for (;;) {
        if (cur_cmd >= call) {
            if (cur_cmd < end_template) {
                macro_call();
            } else {
                cur_cs = frozen_endv;
                cur_cmd = endv;
                break;
            }
        } else {
            expand();
        }
        get_next();
        if (cur_cmd <= max_command)
            break;
    }
    if (cur_cs == 0)
        cur_tok = makeToken(cur_cmd, cur_chr);
    else
        cur_tok = cs_token_flag + cur_cs;
}

void ZKTexCore::x_token()
{
    while (cur_cmd > max_command) {
        expand();
        get_next();
    }
    if (cur_cs == 0)
        cur_tok = makeToken(cur_cmd, cur_chr);
    else
        cur_tok = cs_token_flag + cur_cs;
}

void ZKTexCore::file_warning()
{
    int32_t p = save_ptr;
    int16_t l = cur_level;
    uint8_t c = cur_group;
    save_ptr = cur_boundary;
    while (grp_stack(in_open) != save_ptr) {
        cur_level--;
        print_nl(TS::Warning_colon_end_of_file_when);
        print_group(true);
        print(TS::is_incomplete);
        cur_group = uint8_t(save_level(save_ptr));
        save_ptr = save_index(save_ptr);
    }
    save_ptr = p;
    cur_level = l;
    cur_group = c;
    p = cond_ptr;
    int32_t il = if_limit, ci = cur_if, iline = if_line;
    while (if_stack(in_open) != cond_ptr) {
        print_nl(TS::Warning_colon_end_of_file_when);
        print_cmd_chr(if_test, cur_if);
        if (if_limit == fi_code)
            print_esc(TS::else_);
        print_if_line(if_line);
        print(TS::is_incomplete);
        if_line = if_line_field(cond_ptr);
        cur_if = subtype(cond_ptr);
        if_limit = type(cond_ptr);
        cond_ptr = link(cond_ptr);
    }
    cond_ptr = p;
    if_limit = il;
    cur_if = ci;
    if_line = iline;
    print_ln();
    if (tracing_nesting() > 1)
        show_context();
    if (history == spotless)
        history = warning_issued;
}

void ZKTexCore::print_if_line(int32_t l)
{
    if (l != 0) {
        print(TS::entered_on_line);
        print_int(l);
    }
}

} // namespace zkt
