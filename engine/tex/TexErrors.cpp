// Errors, the interaction dialogue and the ways a run stops.

#include "engine/tex/ZKTexCore.h"

namespace zkt {

void ZKTexCore::help1(TS a)
{
    help_ptr = 1;
    help_line[0] = str(a);
}

void ZKTexCore::help2(TS a, TS b)
{
    help_ptr = 2;
    help_line[1] = str(a);
    help_line[0] = str(b);
}

void ZKTexCore::help3(TS a, TS b, TS c)
{
    help_ptr = 3;
    help_line[2] = str(a);
    help_line[1] = str(b);
    help_line[0] = str(c);
}

void ZKTexCore::help4(TS a, TS b, TS c, TS d)
{
    help_ptr = 4;
    help_line[3] = str(a);
    help_line[2] = str(b);
    help_line[1] = str(c);
    help_line[0] = str(d);
}

void ZKTexCore::help5(TS a, TS b, TS c, TS d, TS e)
{
    help_ptr = 5;
    help_line[4] = str(a);
    help_line[3] = str(b);
    help_line[2] = str(c);
    help_line[1] = str(d);
    help_line[0] = str(e);
}

void ZKTexCore::help6(TS a, TS b, TS c, TS d, TS e, TS f)
{
    help_ptr = 6;
    help_line[5] = str(a);
    help_line[4] = str(b);
    help_line[3] = str(c);
    help_line[2] = str(d);
    help_line[1] = str(e);
    help_line[0] = str(f);
}

void ZKTexCore::error()
{
    if (history < error_message_issued)
        history = error_message_issued;
    print_char('.');
    show_context();
    if (interaction == error_stop_mode) {
        // The dialogue: one prompt per pass until the user lets the run go on.
        for (;;) {
            if (interaction != error_stop_mode)
                return;
            clear_for_error_prompt();
            prompt_input(TS::q_sp);
            if (last == first)
                return;
            int32_t c = buffer[first];
            if (c >= 'a')
                c = c + 'A' - 'a';
            bool handled = false;
            if (c >= '0' && c <= '9') {
                if (deletions_allowed) {
                    int32_t s1 = cur_tok, s2 = cur_cmd, s3 = cur_chr, s4 = align_state;
                    align_state = 1000000;
                    OK_to_interrupt = false;
                    if (last > first + 1 && buffer[first + 1] >= '0' && buffer[first + 1] <= '9')
                        c = c * 10 + buffer[first + 1] - '0' * 11;
                    else
                        c = c - '0';
                    while (c > 0) {
                        get_token();
                        c--;
                    }
                    cur_tok = s1;
                    cur_cmd = s2;
                    cur_chr = s3;
                    align_state = s4;
                    OK_to_interrupt = true;
                    help2(TS::I_have_just_deleted_some_text_comma_as_you_asked,
                          TS::You_can_now_delete_more_comma_or_insert_comma_or);
                    show_context();
                    continue;
                }
            } else if (c == 'D') {
                debug_help();
                continue;
            } else if (c == 'E') {
                if (base_ptr > 0 && input_stack[size_t(base_ptr)].name_field >= 256) {
                    print_nl(TS::You_want_to_edit_file);
                    slow_print(input_stack[size_t(base_ptr)].name_field);
                    print(TS::at_line);
                    print_int(line);
                    interaction = scroll_mode;
                    jump_out();
                }
            } else if (c == 'H') {
                if (use_err_help) {
                    give_err_help();
                    use_err_help = false;
                } else {
                    if (help_ptr == 0)
                        help2(TS::Sorry_comma_I_don_sq_t_know_how_to_help_in_this,
                              TS::Maybe_you_should_try_asking_a_human_q);
                    do {
                        help_ptr--;
                        print(help_line[help_ptr]);
                        print_ln();
                    } while (help_ptr != 0);
                }
                help4(TS::Sorry_comma_I_already_gave_what_help_I_could_dot, TS::Maybe_you_should_try_asking_a_human_q,
                      TS::An_error_might_have_occurred_before_I_noticed_an,
                      TS::bq_bq_If_all_else_fails_comma_read_the_instructi);
                continue;
            } else if (c == 'I') {
                begin_file_reading();
                if (last > first + 1) {
                    loc() = first + 1;
                    buffer[first] = ' ';
                } else {
                    prompt_input(TS::insert_gt);
                    loc() = first;
                }
                first = last;
                cur_input.limit_field = last - 1;
                return;
            } else if (c == 'Q' || c == 'R' || c == 'S') {
                error_count = 0;
                interaction = uint8_t(batch_mode + c - 'Q');
                print(TS::OK_comma_entering);
                if (c == 'Q') {
                    print_esc(TS::batchmode);
                    selector--;
                } else if (c == 'R') {
                    print_esc(TS::nonstopmode);
                } else {
                    print_esc(TS::scrollmode);
                }
                print(TS::dot_dot_dot);
                print_ln();
                update_terminal();
                return;
            } else if (c == 'X') {
                interaction = scroll_mode;
                jump_out();
            }
            (void)handled;
            // The menu of options.
            print(TS::Type_lt_return_gt_to_proceed_comma_S_to_scroll_f);
            print_nl(TS::R_to_run_without_stopping_comma_Q_to_run_quietly);
            print_nl(TS::I_to_insert_something_comma);
            if (base_ptr > 0)
                print(TS::E_to_edit_your_file_comma);
            if (deletions_allowed)
                print_nl(TS::n1_or_dot_dot_dot_or_9_to_ignore_the_next_1_to_9);
            print_nl(TS::H_for_help_comma_X_to_quit_dot);
        }
    }
    error_count++;
    if (error_count == 100) {
        print_nl(TS::lp_That_makes_100_errors_semi_please_try_again_d);
        history = fatal_error_stop;
        jump_out();
    }
    // The help goes to the transcript only.
    if (interaction > batch_mode)
        selector--;
    if (use_err_help) {
        print_ln();
        give_err_help();
    } else {
        while (help_ptr > 0) {
            help_ptr--;
            print_nl(help_line[help_ptr]);
        }
    }
    print_ln();
    if (interaction > batch_mode)
        selector++;
    print_ln();
}

void ZKTexCore::int_error(int32_t n)
{
    print(TS::sp_lp);
    print_int(n);
    print_char(')');
    error();
}

void ZKTexCore::back_error()
{
    OK_to_interrupt = false;
    back_input();
    OK_to_interrupt = true;
    error();
}

void ZKTexCore::ins_error()
{
    OK_to_interrupt = false;
    back_input();
    token_type() = inserted;
    OK_to_interrupt = true;
    error();
}

void ZKTexCore::mu_error()
{
    print_err(TS::Incompatible_glue_units);
    help1(TS::I_sq_m_going_to_assume_that_1mu_eq_1pt_when_they);
    error();
}

void ZKTexCore::normalize_selector()
{
    if (log_opened)
        selector = term_and_log;
    else
        selector = term_only;
    if (job_name == 0)
        open_log_file();
    if (interaction == batch_mode)
        selector--;
}

void ZKTexCore::succumb()
{
    if (interaction == error_stop_mode)
        interaction = scroll_mode;
    if (log_opened)
        error();
    if (debugEnabled && interaction > batch_mode)
        debug_help();
    history = fatal_error_stop;
    jump_out();
}

void ZKTexCore::fatal_error(str_number s)
{
    normalize_selector();
    print_err(TS::Emergency_stop);
    help_ptr = 1;
    help_line[0] = s;
    succumb();
}

void ZKTexCore::overflow(TS s, int32_t n)
{
    normalize_selector();
    print_err(TS::TeX_capacity_exceeded_comma_sorry_lbk);
    print(s);
    print_char('=');
    print_int(n);
    print_char(']');
    help2(TS::If_you_really_absolutely_need_more_capacity_comm, TS::you_can_ask_a_wizard_to_enlarge_me_dot);
    succumb();
}

void ZKTexCore::confusion(TS s)
{
    normalize_selector();
    if (history < error_message_issued) {
        print_err(TS::This_can_sq_t_happen_lp);
        print(s);
        print_char(')');
        help1(TS::I_sq_m_broken_dot_Please_show_this_to_someone_wh);
    } else {
        print_err(TS::I_can_sq_t_go_on_meeting_you_like_this);
        help2(TS::One_of_your_faux_pas_seems_to_have_wounded_me_de,
              TS::in_fact_comma_I_sq_m_barely_conscious_dot_Please);
    }
    succumb();
}

// For the engine's own consistency checks, whose names are not in the table
// of built-in strings.
void ZKTexCore::confusion(const char *s)
{
    normalize_selector();
    if (history < error_message_issued) {
        print_err(TS::This_can_sq_t_happen_lp);
        printASCII(s);
        print_char(')');
        help1(TS::I_sq_m_broken_dot_Please_show_this_to_someone_wh);
    } else {
        print_err(TS::I_can_sq_t_go_on_meeting_you_like_this);
        help2(TS::One_of_your_faux_pas_seems_to_have_wounded_me_de,
              TS::in_fact_comma_I_sq_m_barely_conscious_dot_Please);
    }
    succumb();
}

void ZKTexCore::jump_out()
{
    close_files_and_terminate();
    update_terminal();
    abortRun(history > warning_issued ? 1 : 0);
}

void ZKTexCore::give_err_help()
{
    token_show(err_help());
}

void ZKTexCore::clear_for_error_prompt()
{
    while (state() != token_list && terminal_input() && input_ptr > 0 && loc() > limit())
        end_file_reading();
    print_ln();
    clear_terminal();
}

void ZKTexCore::term_input()
{
    update_terminal();
    if (!cinputln(nullptr, true))
        fatal_error(TS::End_of_file_on_the_terminal_bang);
    term_offset = 0;
    selector--;
    if (last != first)
        for (int32_t k = first; k < last; k++)
            print(buffer[k]);
    print_ln();
    selector++;
}

void ZKTexCore::debug_help()
{
    print_nl(TS::debug_hash_lp_minus_1_to_exit_rp_colon);
    update_terminal();
    // The number reader of the driver always answers -1: there is no
    // person at a terminal to ask.
}

// Reads one line of `f` (or of the terminal when f is null) into buffer from
// `first`, setting `last`; removes trailing spaces and tabs.
bool ZKTexCore::cinputln(TexFile f, bool)
{
    last = first;
    if (!services)
        return false;
    if (f) {
        // A file's line goes straight into the buffer.
        size_t room = last < buf_size - 1 ? size_t(buf_size - 1 - last) : 0, length = 0;
        bool truncated = false;
        if (!services->readLineInto(f, buffer + last, room, length, truncated))
            return false;
        last += int32_t(length);
        if (truncated)
            services->logError("ZKTexCore::cinputln ran out of buffer space");
    } else {
        if (!services->readTerminalLine(lineScratch))
            return false;
        for (char32_t c : lineScratch) {
            if (c > 0xFFFF)
                continue;
            if (last >= buf_size - 1) {
                services->logError("ZKTexCore::cinputln ran out of buffer space");
                break;
            }
            buffer[last++] = int32_t(c);
        }
    }
    buffer[last] = ' ';
    if (last >= max_buf_stack)
        max_buf_stack = last;
    while (last > first && (buffer[last - 1] == ' ' || buffer[last - 1] == '\t'))
        last--;
    return true;
}

} // namespace zkt
