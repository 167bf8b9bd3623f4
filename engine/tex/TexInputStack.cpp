// Token lists and the stack of input levels.

#include "engine/tex/ZKTexCore.h"

namespace zkt {

void ZKTexCore::growInputStack()
{
    if (input_ptr > max_in_stack) {
        max_in_stack = input_ptr;
        if (input_ptr == stack_size)
            overflow(TS::input_stack_size, stack_size);
    }
    size_t needed = size_t(max_in_stack) + 2;
    if (input_stack.size() < needed) {
        size_t n = input_stack.size();
        while (n < needed)
            n = 2 * n + 1;
        input_stack.resize(n, in_state_record{});
    }
}

void ZKTexCore::begin_token_list(pointer p, int32_t t)
{
    push_input();
    state() = token_list;
    start() = p;
    token_type() = int16_t(t);
    if (t >= macro) {
        add_token_ref(p);
        if (t == macro) {
            param_start() = param_ptr;
        } else {
            loc() = link(p);
            if (tracing_macros() > 1) {
                begin_diagnostic();
                print_nl(TS::empty);
                switch (t) {
                case mark_text: print_esc(TS::mark); break;
                case write_text: print_esc(TS::write); break;
                default: print_cmd_chr(assign_toks, t - output_text + output_routine_loc); break;
                }
                print(TS::minus_gt);
                token_show(p);
                end_diagnostic(false);
            }
        }
    } else {
        loc() = p;
    }
}

void ZKTexCore::endTokenListInFull()
{
    if (token_type() >= backed_up) {
        if (token_type() <= inserted) {
            flush_list(start());
        } else {
            delete_token_ref(start());
            if (token_type() == macro) {
                while (param_ptr > param_start()) {
                    param_ptr--;
                    const ArgumentEnd &end = paramEnds[size_t(param_ptr)];
                    if (end.last != null) {
                        link(end.last) = avail;
                        avail = param_stack[size_t(param_ptr)];
                        if (statisticsEnabled)
                            dyn_used -= end.nodes;
                    } else {
                        flush_list(param_stack[size_t(param_ptr)]);
                    }
                }
            }
        }
    } else if (token_type() == u_template) {
        if (align_state > 500000)
            align_state = 0;
        else
            fatal_error(TS::lp_interwoven_alignment_preambles_are_not_allowe);
    }
    pop_input();
    check_interrupt();
}

void ZKTexCore::back_input()
{
    while (state() == token_list && loc() == null && token_type() != v_template)
        end_token_list();
    pointer p = get_avail();
    info(p) = cur_tok;
    if (cur_tok < right_brace_limit) {
        if (cur_tok < left_brace_limit)
            align_state--;
        else
            align_state++;
    }
    push_input();
    state() = token_list;
    start() = p;
    token_type() = backed_up;
    loc() = p;
}

void ZKTexCore::begin_file_reading()
{
    if (in_open == max_in_open)
        overflow(TS::text_input_levels, max_in_open);
    if (first == buf_size)
        overflow(TS::buffer_size, buf_size);
    in_open++;
    push_input();
    index() = int16_t(in_open);
    if (input_file.size() <= size_t(in_open)) {
        size_t n = input_file.size();
        while (n <= size_t(in_open))
            n = 2 * n + 1;
        input_file.resize(n, input_file_record{});
    }
    eof_seen(in_open) = false;
    grp_stack(in_open) = cur_boundary;
    if_stack(in_open) = cond_ptr;
    line_stack(in_open) = line;
    start() = first;
    state() = mid_line;
    name() = 0;
}

void ZKTexCore::end_file_reading()
{
    first = start();
    line = line_stack(index());
    if (name() == 18 || name() == 19) {
        pseudo_close();
    } else if (name() > 17) {
        closeFile(cur_file());
        cur_file() = nullptr;
    }
    pop_input();
    in_open--;
}

void ZKTexCore::firm_up_the_line()
{
    limit() = last;
    if (pausing() > 0 && interaction > nonstop_mode) {
        wake_up_terminal();
        print_ln();
        if (start() < limit())
            for (int32_t k = start(); k < limit(); k++)
                print(buffer[k]);
        first = limit();
        prompt_input(TS::eq_gt);
        if (last > first) {
            for (int32_t k = first; k < last; k++)
                buffer[k + start() - first] = buffer[k];
            limit() = start() + last - first;
        }
    }
}

void ZKTexCore::runaway()
{
    pointer p = null;
    if (scanner_status > skipping) {
        print_nl(TS::Runaway);
        switch (scanner_status) {
        case defining:
            print(TS::definition);
            p = def_ref;
            break;
        case matching:
            print(TS::argument);
            p = temp_head;
            break;
        case aligning:
            print(TS::preamble);
            p = hold_head;
            break;
        case absorbing:
            print(TS::text_);
            p = def_ref;
            break;
        }
        print_char('?');
        print_ln();
        show_token_list(link(p), null, error_line - 10);
    }
}

// Pseudo files of \scantokens: each line is a node of (length + 7) div 4
// words holding four 16-bit character codes per word.
bool ZKTexCore::pseudo_input()
{
    last = first;
    pointer p = info(pseudo_files);
    if (p == null)
        return false;
    info(pseudo_files) = link(p);
    int32_t sz = info(p);
    if (4 * sz - 3 >= buf_size - last) {
        if (format_ident == 0) {
            if (services)
                services->printLines("Buffer size exceeded!");
            abortRun(history >= error_message_issued ? 1 : 0);
        }
        cur_input.loc_field = first;
        cur_input.limit_field = last - 1;
        overflow(TS::buffer_size, buf_size);
    }
    last = first;
    for (pointer r = p + 1; r <= p + sz - 1; r++) {
        four_quarters w = mem(r).qqqq;
        buffer[last] = w.b0;
        buffer[last + 1] = w.b1;
        buffer[last + 2] = w.b2;
        buffer[last + 3] = w.b3;
        last += 4;
    }
    if (last >= max_buf_stack)
        max_buf_stack = last + 1;
    while (last > first && buffer[last - 1] == ' ')
        last--;
    free_node(p, sz);
    return true;
}

void ZKTexCore::pseudo_close()
{
    pointer p = link(pseudo_files);
    pointer q = info(pseudo_files);
    free_avail(pseudo_files);
    pseudo_files = p;
    while (q != null) {
        p = q;
        q = link(p);
        free_node(p, info(p));
    }
}

void ZKTexCore::check_outer_validity()
{
    if (scanner_status == normal)
        return;
    deletions_allowed = false;
    if (cur_cs != 0) {
        if (state() == token_list || name() < 1 || name() > 17) {
            pointer p = get_avail();
            info(p) = cs_token_flag + cur_cs;
            back_list(p);
        }
        cur_cmd = spacer;
        cur_chr = ' ';
    }
    if (scanner_status > skipping) {
        runaway();
        if (cur_cs == 0) {
            print_err(TS::File_ended);
        } else {
            cur_cs = 0;
            print_err(TS::Forbidden_control_sequence_found);
        }
        print(TS::while_scanning);
        pointer p = get_avail();
        switch (scanner_status) {
        case defining:
            print(TS::definition);
            info(p) = right_brace_token + '}';
            break;
        case matching:
            print(TS::use);
            info(p) = par_token;
            long_state = outer_call;
            break;
        case aligning:
            print(TS::preamble);
            info(p) = right_brace_token + '}';
            {
                pointer q = p;
                p = get_avail();
                link(p) = q;
                info(p) = cs_token_flag + frozen_cr;
            }
            align_state = -1000000;
            break;
        case absorbing:
            print(TS::text_);
            info(p) = right_brace_token + '}';
            break;
        }
        ins_list(p);
        print(TS::of);
        sprint_cs(warning_index);
        help4(TS::I_suspect_you_have_forgotten_a_bq_rb_sq_comma_ca, TS::to_read_past_where_you_wanted_me_to_stop_dot,
              TS::I_sq_ll_try_to_recover_semi_but_if_the_error_is, TS::you_sq_d_better_type_bq_E_sq_or_bq_X_sq_now_and);
        error();
    } else {
        print_err(TS::Incomplete);
        print_cmd_chr(if_test, cur_if);
        print(TS::semi_all_text_was_ignored_after_line);
        print_int(skip_line);
        help3(TS::A_forbidden_control_sequence_occurred_in_skipped,
              TS::This_kind_of_error_happens_when_you_say_bq_bs_if,
              TS::the_matching_bq_bs_fi_sq_dot_I_sq_ve_inserted_a);
        if (cur_cs != 0)
            cur_cs = 0;
        else
            help_line[2] = str(TS::The_file_ended_while_I_was_skipping_conditional);
        cur_tok = cs_token_flag + frozen_fi;
        ins_error();
    }
    deletions_allowed = true;
}

void ZKTexCore::closeFile(TexFile f)
{
    if (f && services) {
        if (f == pendingOutputFile)
            flushOutputBytes();
        services->close(f);
    }
}

} // namespace zkt
