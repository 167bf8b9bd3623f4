// Displays used by errors and tracing: token lists, the modes, entries of
// the table of equivalents, sparse registers and the input context of an
// error.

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
                case other_char: print(c); break;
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
                default: print_esc(TS::BAD_dot); break;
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
        case 0: print(TS::vertical); break;
        case 1: print(TS::horizontal); break;
        case 2: print(TS::display_math); break;
        }
    } else if (m == 0) {
        print(TS::no);
    } else {
        switch ((-m) / (max_command + 1)) {
        case 0: print(TS::internal_vertical); break;
        case 1: print(TS::restricted_horizontal); break;
        case 2: print(TS::math); break;
        }
    }
    print(TS::mode_);
}

// One entry of the table of equivalents, as \tracingrestores and
// \tracingassigns show it.
void ZKTexCore::show_eqtb(pointer n)
{
    if (n < active_base) {
        print_char('?');
    } else if (n < glue_base) {
        sprint_cs(n);
        print_char('=');
        print_cmd_chr(eq_type(n), equiv(n));
        if (eq_type(n) >= call) {
            print_char(':');
            show_token_list(link(equiv(n)), null, 32);
        }
    } else if (n < local_base) {
        if (n < skip_base) {
            print_skip_param(n - glue_base);
            print_char('=');
            print_spec(equiv(n), str(n < glue_base + thin_mu_skip_code ? TS::pt : TS::mu));
        } else if (n < mu_skip_base) {
            print_esc(TS::skip);
            print_int(n - skip_base);
            print_char('=');
            print_spec(equiv(n), str(TS::pt));
        } else {
            print_esc(TS::muskip);
            print_int(n - mu_skip_base);
            print_char('=');
            print_spec(equiv(n), str(TS::mu));
        }
    } else if (n < int_base) {
        if (n == par_shape_loc || (n >= etex_pen_base && n < etex_pens)) {
            print_cmd_chr(set_shape, n);
            print_char('=');
            if (equiv(n) == null) {
                print_char('0');
            } else if (n > par_shape_loc) {
                print_int(penalty(equiv(n)));
                print_char(' ');
                print_int(penalty(equiv(n) + 1));
                if (penalty(equiv(n)) > 1)
                    print_esc(TS::ETC_dot);
            } else {
                print_int(info(par_shape_ptr()));
            }
        } else if (n < toks_base) {
            print_cmd_chr(assign_toks, n);
            print_char('=');
            if (equiv(n) != null)
                show_token_list(link(equiv(n)), null, 32);
        } else if (n < box_base) {
            print_esc(TS::toks);
            print_int(n - toks_base);
            print_char('=');
            if (equiv(n) != null)
                show_token_list(link(equiv(n)), null, 32);
        } else if (n < cur_font_loc) {
            print_esc(TS::box);
            print_int(n - box_base);
            print_char('=');
            if (equiv(n) == null) {
                print(TS::void_);
            } else {
                depth_threshold = 0;
                breadth_max = 1;
                show_node_list(equiv(n));
            }
        } else if (n < cat_code_base) {
            if (n == cur_font_loc) {
                print(TS::current_font);
            } else if (n < math_font_base + 16) {
                print_esc(TS::textfont);
                print_int(n - math_font_base);
            } else if (n < math_font_base + 32) {
                print_esc(TS::scriptfont);
                print_int(n - math_font_base - 16);
            } else {
                print_esc(TS::scriptscriptfont);
                print_int(n - math_font_base - 32);
            }
            print_char('=');
            print_esc(font_id_text(equiv(n)));
        } else if (n < math_code_base) {
            if (n < lc_code_base) {
                print_esc(TS::catcode);
                print_int(n - cat_code_base);
            } else if (n < uc_code_base) {
                print_esc(TS::lccode);
                print_int(n - lc_code_base);
            } else if (n < sf_code_base) {
                print_esc(TS::uccode);
                print_int(n - uc_code_base);
            } else {
                print_esc(TS::sfcode);
                print_int(n - sf_code_base);
            }
            print_char('=');
            print_int(equiv(n));
        } else {
            print_esc(TS::mathcode);
            print_int(n - math_code_base);
            print_char('=');
            print_int(equiv(n));
        }
    } else if (n < dimen_base) {
        if (n < count_base) {
            print_param(n - int_base);
        } else if (n < del_code_base) {
            print_esc(TS::count);
            print_int(n - count_base);
        } else {
            print_esc(TS::delcode);
            print_int(n - del_code_base);
        }
        print_char('=');
        print_int(eqtb[n].cint);
    } else if (n <= eqtb_size) {
        if (n < scaled_base) {
            print_length_param(n - dimen_base);
        } else {
            print_esc(TS::dimen);
            print_int(n - scaled_base);
        }
        print_char('=');
        print_scaled(eqtb[n].sc);
        print(TS::pt);
    } else {
        print_char('?');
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
            print_sa_num(p);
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
        } else {
            pointer v = sa_ptr(p);
            if (t == glue_val) {
                print_spec(v, str(TS::pt));
            } else if (t == mu_val) {
                print_spec(v, str(TS::mu));
            } else if (t == box_val) {
                if (v == null) {
                    print(TS::void_);
                } else {
                    depth_threshold = 0;
                    breadth_max = 1;
                    show_box(v);
                }
            } else if (t == tok_val) {
                if (v != null)
                    show_token_list(link(v), null, 32);
            } else {
                print_char('?');
            }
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
                    switch (token_type()) {
                    case parameter: print_nl(TS::lt_argument_gt); break;
                    case u_template:
                    case v_template: print_nl(TS::lt_template_gt); break;
                    case backed_up:
                        if (loc() == null)
                            print_nl(TS::lt_recently_read_gt);
                        else
                            print_nl(TS::lt_to_be_read_again_gt);
                        break;
                    case inserted: print_nl(TS::lt_inserted_text_gt); break;
                    case macro:
                        print_ln();
                        print_cs(name());
                        break;
                    default:
                        if (token_type() >= output_text && token_type() <= write_text)
                            print_nl(TS(int32_t(TS::lt_output_gt) + token_type() - output_text));
                        else
                            print_nl('?');
                        break;
                    }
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
