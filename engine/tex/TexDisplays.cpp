// Displays used by errors and tracing. The full command names, meanings and
// context lines come with the diagnostic displays; what is here prints the
// token lists and the parts of the context that this layer needs.

#include "engine/tex/ZKTexCore.h"

namespace zkt {

void ZKTexCore::show_token_list(int32_t p, int32_t q, int32_t l)
{
    int32_t match_chr = '#';
    int32_t n = '0';
    tally = 0;
    while (p != null && tally < l) {
        if (p == q) {
            first_count = tally;
            trick_count = tally + 1 + error_line - half_error_line;
            if (trick_count < error_line)
                trick_count = error_line;
        }
        if (p < hi_mem_min || p > mem_end) {
            print_esc(TS::CLOBBERED_dot);
            return;
        }
        if (info(p) >= cs_token_flag) {
            print_cs(info(p) - cs_token_flag);
        } else {
            int32_t m = tokenCommand(info(p));
            int32_t c = tokenCharacter(info(p));
            if (info(p) < 0) {
                print_esc(TS::BAD_dot);
            } else {
                switch (m) {
                case left_brace:
                case right_brace:
                case math_shift:
                case tab_mark:
                case sup_mark:
                case sub_mark:
                case spacer:
                case letter:
                case other_char:
                    print(c);
                    break;
                case mac_param:
                    print(c);
                    print(c);
                    break;
                case out_param:
                    print(match_chr);
                    if (c <= 9) {
                        print_char(c + '0');
                    } else {
                        print_char('!');
                        return;
                    }
                    break;
                case match:
                    match_chr = c;
                    print(c);
                    n++;
                    print_char(n);
                    if (n > '9')
                        return;
                    break;
                case end_match:
                    if (c == 0)
                        print(TS::minus_gt);
                    break;
                default:
                    print_esc(TS::BAD_dot);
                    break;
                }
            }
        }
        p = link(p);
    }
    if (p != null)
        print_esc(TS::ETC_dot);
}

void ZKTexCore::token_show(pointer p)
{
    if (p != null)
        show_token_list(link(p), null, 10000000);
}

void ZKTexCore::print_mode(int32_t m)
{
    if (m > 0) {
        switch (m / (max_command + 1)) {
        case 0:
            print(TS::vertical);
            break;
        case 1:
            print(TS::horizontal);
            break;
        case 2:
            print(TS::display_math);
            break;
        }
    } else if (m == 0) {
        print(TS::no);
    } else {
        switch ((-m) / (max_command + 1)) {
        case 0:
            print(TS::internal_vertical);
            break;
        case 1:
            print(TS::restricted_horizontal);
            break;
        case 2:
            print(TS::math);
            break;
        }
    }
    print(TS::mode_);
}

void ZKTexCore::show_eqtb(pointer n)
{
    if (n < int_base) {
        sprint_cs(n);
        print_char('=');
        print_cmd_chr(eq_type(n), equiv(n));
    } else if (n < dimen_base) {
        print_char('[');
        print_int(n);
        print_char(']');
        print_char('=');
        print_int(eqtb[n].cint);
    } else {
        print_char('[');
        print_int(n);
        print_char(']');
        print_char('=');
        print_scaled(eqtb[n].sc);
        print(TS::pt);
    }
}

void ZKTexCore::show_sa(pointer p, TS s)
{
    begin_diagnostic();
    print_char('{');
    print(s);
    print_char(' ');
    if (p == null) {
        print_char('?');
    } else {
        int32_t t = sa_index(p) / 16;
        if (t < box_val) {
            print_cmd_chr(register_, p);
        } else if (t == box_val) {
            print_esc(TS::box);
        } else if (t == tok_val) {
            print_cmd_chr(toks_register, p);
        } else {
            print_char('?');
        }
        print_char('=');
        if (t == int_val)
            print_int(sa_int(p));
        else if (t == dimen_val) {
            print_scaled(sa_dim(p));
            print(TS::pt);
        }
    }
    print_char('}');
    end_diagnostic(false);
}

// The location of an error: for each level of the input stack down to the
// current file, the part already read and the part still to come.
void ZKTexCore::show_context()
{
    base_ptr = input_ptr;
    input_stack[size_t(base_ptr)] = cur_input;
    int32_t nn = -1;
    bool bottom_line = false;
    for (;;) {
        cur_input = input_stack[size_t(base_ptr)];
        if (state() != token_list && (name() > 19 || base_ptr == 0))
            bottom_line = true;
        if (base_ptr == input_ptr || bottom_line || nn < error_context_lines()) {
            if (base_ptr == input_ptr || state() != token_list || token_type() != backed_up || loc() != null) {
                tally = 0;
                uint8_t old = selector;
                int32_t l;
                if (state() != token_list) {
                    if (name() <= 17) {
                        if (terminal_input()) {
                            if (base_ptr == 0)
                                print_nl(TS::lt_star_gt);
                            else
                                print_nl(TS::lt_insert_gt);
                        } else {
                            print_nl(TS::lt_read);
                            if (name() == 17)
                                print_char('*');
                            else
                                print_int(name() - 1);
                            print_char('>');
                        }
                    } else {
                        print_nl(TS::l_dot);
                        if (index() == in_open)
                            print_int(line);
                        else
                            print_int(line_stack(index() + 1));
                    }
                    print_char(' ');
                    // Pseudoprint the line.
                    l = tally;
                    tally = 0;
                    selector = pseudo;
                    trick_count = 1000000;
                    int32_t j;
                    if (buffer[limit()] == end_line_char())
                        j = limit();
                    else
                        j = limit() + 1;
                    if (j > 0)
                        for (int32_t i = start(); i < j; i++) {
                            if (i == loc()) {
                                first_count = tally;
                                trick_count = tally + 1 + error_line - half_error_line;
                                if (trick_count < error_line)
                                    trick_count = error_line;
                            }
                            print(buffer[i]);
                        }
                } else {
                    print_nl(TS::lt_to_be_read_again_gt);
                    l = tally;
                    tally = 0;
                    selector = pseudo;
                    trick_count = 1000000;
                    if (token_type() < macro)
                        show_token_list(start(), loc(), 100000);
                    else
                        show_token_list(link(start()), loc(), 100000);
                }
                selector = old;
                // Print two lines using the tricky pseudoprinted information.
                if (trick_count == 1000000) {
                    first_count = tally;
                    trick_count = tally + 1 + error_line - half_error_line;
                    if (trick_count < error_line)
                        trick_count = error_line;
                }
                int32_t m;
                if (tally < trick_count)
                    m = tally - first_count;
                else
                    m = trick_count - first_count;
                int32_t p, n;
                if (l + first_count <= half_error_line) {
                    p = 0;
                    n = l + first_count;
                } else {
                    print(TS::dot_dot_dot);
                    p = l + first_count - half_error_line + 3;
                    n = half_error_line;
                }
                for (int32_t q = p; q <= first_count - 1; q++)
                    print_char(trick_buf[q % error_line]);
                print_ln();
                for (int32_t q = 1; q <= n; q++)
                    print_char(' ');
                if (m + n <= error_line)
                    p = first_count + m;
                else
                    p = first_count + (error_line - n - 3);
                for (int32_t q = first_count; q <= p - 1; q++)
                    print_char(trick_buf[q % error_line]);
                if (m + n > error_line)
                    print(TS::dot_dot_dot);
                nn++;
            }
        } else if (nn == error_context_lines()) {
            print_nl(TS::dot_dot_dot);
            nn++;
        }
        if (bottom_line)
            break;
        base_ptr--;
    }
    cur_input = input_stack[size_t(input_ptr)];
}

} // namespace zkt
