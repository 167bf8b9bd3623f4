// Conditionals.

#include "engine/tex/ZKTexCore.h"

namespace zkt {

void ZKTexCore::pass_text()
{
    uint8_t save_scanner_status = scanner_status;
    scanner_status = skipping;
    int32_t l = 0;
    skip_line = line;
    for (;;) {
        // The tokens of a token list that are passed over as get_next would
        // give them (neither conditionals nor tokens it treats otherwise)
        // are skipped here, braces counted.
        if (state() == token_list && !abortRequested.load(std::memory_order_relaxed)) {
            pointer q = loc();
            while (q != null) {
                int32_t t = info(q);
                int32_t cmd = t >= cs_token_flag ? eq_type(t - cs_token_flag) : tokenCommand(t);
                if (cmd == fi_or_else || cmd == if_test || (cmd <= car_ret && cmd >= tab_mark) ||
                    (t >= cs_token_flag && cmd >= outer_call))
                    break;
                if (t < right_brace_limit) {
                    if (t < left_brace_limit)
                        align_state++;
                    else
                        align_state--;
                }
                q = link(q);
            }
            loc() = q;
        }
        get_next();
        if (cur_cmd == fi_or_else) {
            if (l == 0)
                break;
            if (cur_chr == fi_code)
                l--;
        } else if (cur_cmd == if_test) {
            l++;
        }
    }
    scanner_status = save_scanner_status;
    if (tracing_ifs() > 0)
        show_cur_cmd_chr();
}

void ZKTexCore::push_condition_stack()
{
    pointer p = get_node(if_node_size);
    link(p) = cond_ptr;
    type(p) = quarterword(if_limit);
    subtype(p) = quarterword(cur_if);
    if_line_field(p) = if_line;
    cond_ptr = p;
    cur_if = cur_chr;
    if_limit = if_code;
    if_line = line;
}

void ZKTexCore::pop_condition_stack()
{
    if (if_stack(in_open) == cond_ptr)
        if_warning();
    pointer p = cond_ptr;
    if_line = if_line_field(p);
    cur_if = subtype(p);
    if_limit = type(p);
    cond_ptr = link(p);
    free_node(p, if_node_size);
}

void ZKTexCore::change_if_limit(int32_t l, pointer p)
{
    if (p == cond_ptr) {
        if_limit = l;
        return;
    }
    pointer q = cond_ptr;
    for (;;) {
        if (q == null)
            confusion(TS::if_);
        if (link(q) == p) {
            type(q) = quarterword(l);
            return;
        }
        q = link(q);
    }
}

void ZKTexCore::if_warning()
{
    base_ptr = input_ptr;
    input_stack[size_t(base_ptr)] = cur_input;
    int32_t i = in_open;
    bool w = false;
    while (if_stack(i) == cond_ptr) {
        if (tracing_nesting() > 0) {
            while (input_stack[size_t(base_ptr)].state_field == token_list ||
                   input_stack[size_t(base_ptr)].index_field > i)
                base_ptr--;
            if (input_stack[size_t(base_ptr)].name_field > 17)
                w = true;
        }
        if_stack(i) = link(cond_ptr);
        i--;
    }
    if (w) {
        print_nl(TS::Warning_colon_end_of);
        print_cmd_chr(if_test, cur_if);
        print_if_line(if_line);
        print(TS::of_a_different_file);
        print_ln();
        if (tracing_nesting() > 1)
            show_context();
        if (history == spotless)
            history = warning_issued;
    }
}

// get_x_token, taking a \noexpand'ed active character as that character.
void ZKTexCore::get_x_token_or_active_char()
{
    get_x_token();
    if (cur_cmd == relax && cur_chr == no_expand_flag) {
        cur_cmd = active_char;
        cur_chr = cur_tok - cs_token_flag - active_base;
    }
}

void ZKTexCore::conditional()
{
    bool b = false;
    int32_t r, m, n;
    pointer p, q;
    if (tracing_ifs() > 0 && tracing_commands() <= 1)
        show_cur_cmd_chr();
    push_condition_stack();
    pointer save_cond_ptr = cond_ptr;
    bool is_unless = cur_chr >= unless_code;
    int32_t this_if = cur_chr % unless_code;
    switch (this_if) {
    case if_char_code:
    case if_cat_code:
        get_x_token_or_active_char();
        if (cur_cmd > active_char || cur_chr > maxCharacterCode()) {
            m = relax;
            n = tooBigCharacter();
        } else {
            m = cur_cmd;
            n = cur_chr;
        }
        get_x_token_or_active_char();
        if (cur_cmd > active_char || cur_chr > maxCharacterCode()) {
            cur_cmd = relax;
            cur_chr = tooBigCharacter();
        }
        if (this_if == if_char_code)
            b = n == cur_chr;
        else
            b = m == cur_cmd;
        break;
    case if_int_code:
    case if_dim_code:
        if (this_if == if_int_code)
            scan_int();
        else
            scan_normal_dimen();
        n = cur_val;
        do
            get_x_token();
        while (cur_cmd == spacer);
        if (cur_tok >= other_token + '<' && cur_tok <= other_token + '>') {
            r = cur_tok - other_token;
        } else {
            print_err(TS::Missing_eq_inserted_for);
            print_cmd_chr(if_test, this_if);
            help1(TS::I_was_expecting_to_see_bq_lt_sq_comma_bq_eq_sq_c);
            back_error();
            r = '=';
        }
        if (this_if == if_int_code)
            scan_int();
        else
            scan_normal_dimen();
        b = r == '<' ? n < cur_val : r == '=' ? n == cur_val : n > cur_val;
        break;
    case if_odd_code:
        scan_int();
        b = (cur_val & 1) != 0;
        break;
    case if_vmode_code: b = std::abs(mode()) == vmode; break;
    case if_hmode_code: b = std::abs(mode()) == hmode; break;
    case if_mmode_code: b = std::abs(mode()) == mmode; break;
    case if_inner_code: b = mode() < 0; break;
    case if_void_code:
    case if_hbox_code:
    case if_vbox_code:
        scan_register_num();
        p = fetch_box(cur_val);
        if (this_if == if_void_code)
            b = p == null;
        else if (p == null)
            b = false;
        else if (this_if == if_hbox_code)
            b = type(p) == hlist_node;
        else
            b = type(p) == vlist_node;
        break;
    case ifx_code: {
        uint8_t save_scanner_status = scanner_status;
        scanner_status = normal;
        get_next();
        n = cur_cs;
        p = cur_cmd;
        q = cur_chr;
        get_next();
        if (cur_cmd != p) {
            b = false;
        } else if (cur_cmd < call) {
            b = cur_chr == q;
        } else {
            p = link(cur_chr);
            q = link(equiv(n));
            if (p == q) {
                b = true;
            } else {
                while (p != null && q != null) {
                    if (info(p) != info(q)) {
                        p = null;
                    } else {
                        p = link(p);
                        q = link(q);
                    }
                }
                b = p == null && q == null;
            }
        }
        scanner_status = save_scanner_status;
        break;
    }
    case if_eof_code:
        scan_four_bit_int();
        b = read_open[cur_val] == closed;
        break;
    case if_true_code: b = true; break;
    case if_false_code: b = false; break;
    case if_def_code: {
        uint8_t save_scanner_status = scanner_status;
        scanner_status = normal;
        get_next();
        b = cur_cmd != undefined_cs;
        scanner_status = save_scanner_status;
        break;
    }
    case if_cs_code: {
        pointer list = get_avail();
        p = list;
        do {
            get_x_token();
            if (cur_cs == 0) {
                q = get_avail();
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
        lookUpTokenCharacters(list, false);
        flush_list(list);
        b = eq_type(cur_cs) != undefined_cs;
        break;
    }
    case if_font_char_code:
        scan_font_ident();
        n = cur_val;
        scan_char_num();
        b = zktexGetFirstCharacter(n) <= cur_val && zktexGetLastCharacter(n) >= cur_val &&
            zktexGetCharacterExists(n, cur_val);
        break;
    case if_case_code:
        scan_int();
        n = cur_val;
        if (tracing_commands() > 1) {
            begin_diagnostic();
            print(TS::lb_case);
            print_int(n);
            print_char('}');
            end_diagnostic(false);
        }
        while (n != 0) {
            pass_text();
            if (cond_ptr == save_cond_ptr) {
                if (cur_chr == or_code)
                    n--;
                else
                    goto common_ending;
            } else if (cur_chr == fi_code) {
                pop_condition_stack();
            }
        }
        change_if_limit(or_code, save_cond_ptr);
        return;
    }
    if (is_unless)
        b = !b;
    if (tracing_commands() > 1) {
        begin_diagnostic();
        print(b ? TS::lb_true_rb : TS::lb_false_rb);
        end_diagnostic(false);
    }
    if (b) {
        change_if_limit(else_code, save_cond_ptr);
        return;
    }
    for (;;) {
        pass_text();
        if (cond_ptr == save_cond_ptr) {
            if (cur_chr != or_code)
                goto common_ending;
            print_err(TS::Extra);
            print_esc(TS::or_);
            help1(TS::I_sq_m_ignoring_this_semi_it_doesn_sq_t_match_an);
            error();
        } else if (cur_chr == fi_code) {
            pop_condition_stack();
        }
    }
common_ending:
    if (cur_chr == fi_code)
        pop_condition_stack();
    else
        if_limit = fi_code;
}

pointer ZKTexCore::fetch_box(int32_t n)
{
    if (n < 256)
        return box(n);
    find_sa_element(box_val, n, false);
    return cur_ptr == null ? null : sa_ptr(cur_ptr);
}

} // namespace zkt
