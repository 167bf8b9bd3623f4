// Building token lists: definitions, \read lines, \the, \detokenize,
// strings made into tokens, file names and \scantokens.

#include "engine/tex/ZKTexCore.h"

namespace zkt {

pointer ZKTexCore::str_toks(int32_t b)
{
    str_room(1);
    pointer p = temp_head;
    link(p) = null;
    for (int32_t k = b; k < pool_ptr; k++) {
        int32_t t = str_pool(k);
        if (t == ' ')
            t = space_token;
        else
            t = other_token + t;
        pointer q;
        fast_get_avail(q);
        link(p) = q;
        info(q) = t;
        p = q;
    }
    pool_ptr = b;
    return p;
}

pointer ZKTexCore::the_toks()
{
    if (cur_chr & 1) {
        int32_t c = cur_chr;
        scan_general_text();
        if (c == 1)
            return cur_val;
        uint8_t old = selector;
        selector = new_string;
        int32_t b = pool_ptr;
        pointer p = get_avail();
        link(p) = link(temp_head);
        token_show(p);
        flush_list(p);
        selector = old;
        return str_toks(b);
    }
    get_x_token();
    scan_something_internal(tok_val, false);
    if (cur_val_level >= ident_val) {
        pointer p = temp_head;
        link(p) = null;
        auto store = [&](int32_t x) {
            pointer q;
            fast_get_avail(q);
            link(p) = q;
            info(q) = x;
            p = q;
        };
        if (cur_val_level == ident_val) {
            store(cs_token_flag + cur_val);
        } else if (cur_val != null) {
            for (pointer r = link(cur_val); r != null; r = link(r))
                store(info(r));
        }
        return p;
    }
    uint8_t old = selector;
    selector = new_string;
    int32_t b = pool_ptr;
    switch (cur_val_level) {
    case int_val: print_int(cur_val); break;
    case dimen_val:
        print_scaled(cur_val);
        print(TS::pt);
        break;
    case glue_val:
        print_spec(cur_val, str(TS::pt));
        delete_glue_ref(cur_val);
        break;
    case mu_val:
        print_spec(cur_val, str(TS::mu));
        delete_glue_ref(cur_val);
        break;
    }
    selector = old;
    return str_toks(b);
}

void ZKTexCore::ins_the_toks()
{
    link(garbage) = the_toks();
    ins_list(link(temp_head));
}

// A conversion command of the driver: its arguments are read as braced
// texts, fully expanded, and its result goes into the input as characters.
void ZKTexCore::expandDriverCommand(const std::shared_ptr<ExpandingCommand> &command)
{
    uint8_t save_scanner_status = scanner_status;
    pointer save_warning_index = warning_index, save_def_ref = def_ref;
    bool madeString = false;
    if (str_start(str_ptr) < pool_ptr) {
        make_string();
        madeString = true;
    }
    std::vector<zkc::String> arguments;
    int32_t count = command->argumentCount();
    for (int32_t k = 0; k < count; k++) {
        scan_toks(false, true);
        str_number s = tokens_to_string(def_ref);
        std::u32string text = stringFromPoolString(s);
        zkc::String argument;
        for (char32_t ch : text)
            argument.appendCodepoint(ch);
        arguments.push_back(argument);
        delete_token_ref(def_ref);
        flush_string();
    }
    zkc::String result = command->execute(arguments);
    def_ref = save_def_ref;
    warning_index = save_warning_index;
    scanner_status = save_scanner_status;
    if (madeString)
        str_ptr--;
    uint8_t old = selector;
    selector = new_string;
    int32_t b = pool_ptr;
    for (unsigned long long k = 0; k < result.length(); k++)
        print_char(int32_t(result.codepointAtIndex(k)));
    selector = old;
    link(garbage) = str_toks(b);
    ins_list(link(temp_head));
}

void ZKTexCore::conv_toks()
{
    int32_t c = cur_chr;
    auto driverCommand = expandingCommands.find(c & 0xFF);
    if (driverCommand != expandingCommands.end() && driverCommand->second) {
        expandDriverCommand(driverCommand->second);
        return;
    }
    if (c == expanded_code) {
        // The general text expanded as by \edef, its tokens put back as
        // they are.
        uint8_t save_scanner_status = scanner_status;
        pointer save_warning_index = warning_index, save_def_ref = def_ref;
        bool madeString = false;
        if (str_start(str_ptr) < pool_ptr) {
            make_string();
            madeString = true;
        }
        scan_toks(false, true);
        warning_index = save_warning_index;
        scanner_status = save_scanner_status;
        ins_list(link(def_ref));
        free_avail(def_ref);
        def_ref = save_def_ref;
        if (madeString) {
            str_ptr--;
        }
        return;
    }
    switch (c) {
    case number_code:
    case roman_numeral_code: scan_int(); break;
    case string_code:
    case meaning_code: {
        uint8_t save_scanner_status = scanner_status;
        scanner_status = normal;
        get_token();
        scanner_status = save_scanner_status;
        break;
    }
    case font_name_code: scan_font_ident(); break;
    case eTeX_revision_code: break;
    case job_name_code:
        if (job_name == 0)
            open_log_file();
        break;
    default: break;
    }
    uint8_t old = selector;
    selector = new_string;
    int32_t b = pool_ptr;
    switch (c) {
    case number_code: print_int(cur_val); break;
    case roman_numeral_code: print_roman_int(cur_val); break;
    case string_code:
        if (cur_cs != 0)
            sprint_cs(cur_cs);
        else
            print_char(cur_chr);
        break;
    case meaning_code: print_meaning(); break;
    case font_name_code: printFontName(cur_val); break;
    case eTeX_revision_code: print(TS::dot_6); break;
    case job_name_code: print(job_name); break;
    default: break;
    }
    selector = old;
    link(garbage) = str_toks(b);
    ins_list(link(temp_head));
}

pointer ZKTexCore::scan_toks(bool macro_def, bool xpand)
{
    int32_t t, s, unbalance, hash_brace;
    pointer p, q;
    auto store_new_token = [&](int32_t x) {
        pointer n = get_avail();
        link(p) = n;
        info(n) = x;
        p = n;
    };
    scanner_status = macro_def ? defining : absorbing;
    warning_index = cur_cs;
    def_ref = get_avail();
    token_ref_count(def_ref) = null;
    p = def_ref;
    hash_brace = 0;
    t = zero_token;
    if (macro_def) {
        for (;;) {
            get_token();
            if (cur_tok < right_brace_limit)
                break;
            if (cur_cmd == mac_param) {
                s = match_token + cur_chr;
                get_token();
                if (cur_cmd == left_brace) {
                    hash_brace = cur_tok;
                    store_new_token(cur_tok);
                    store_new_token(end_match_token);
                    goto body;
                }
                if (t == zero_token + 9) {
                    print_err(TS::You_already_have_nine_parameters);
                    help1(TS::I_sq_m_going_to_ignore_the_hash_sign_you_just_us);
                    error();
                } else {
                    t++;
                    if (cur_tok != t) {
                        print_err(TS::Parameters_must_be_numbered_consecutively);
                        help2(TS::I_sq_ve_inserted_the_digit_you_should_have_used,
                              TS::Type_bq_1_sq_to_delete_what_you_did_use_dot);
                        back_error();
                    }
                    cur_tok = s;
                }
            }
            store_new_token(cur_tok);
        }
        store_new_token(end_match_token);
        if (cur_cmd == right_brace) {
            print_err(TS::Missing_lb_inserted);
            align_state++;
            help2(TS::Where_was_the_left_brace_q_You_said_something_li,
                  TS::which_I_sq_m_going_to_interpret_as_bq_bs_def_bs);
            error();
            goto found;
        }
    } else {
        scan_left_brace();
    }
body:
    unbalance = 1;
    for (;;) {
        if (xpand) {
            for (;;) {
                get_next();
                if (cur_cmd >= call && info(link(cur_chr)) == protected_token) {
                    cur_cmd = relax;
                    cur_chr = no_expand_flag;
                }
                if (cur_cmd <= max_command)
                    break;
                if (cur_cmd != the) {
                    expand();
                } else {
                    q = the_toks();
                    if (link(temp_head) != null) {
                        link(p) = link(temp_head);
                        p = q;
                    }
                }
            }
            x_token();
        } else {
            // The tokens of a token list that need nothing but storing are
            // copied at once; a parameter mark of a definition is left to
            // the loop.
            int32_t copied = 0;
            int32_t closing = copyListGroup(
                p, unbalance, copied, [macro_def](int32_t, int32_t cmd) { return macro_def && cmd == mac_param; });
            if (closing != 0) {
                cur_tok = closing;
                cur_cs = 0;
                cur_cmd = right_brace;
                cur_chr = tokenCharacter(closing);
                goto found;
            }
            get_list_token();
        }
        if (cur_tok < right_brace_limit) {
            if (cur_cmd < right_brace) {
                unbalance++;
            } else {
                unbalance--;
                if (unbalance == 0)
                    goto found;
            }
        } else if (cur_cmd == mac_param && macro_def) {
            s = cur_tok;
            if (xpand)
                get_x_token();
            else
                get_token();
            if (cur_cmd != mac_param) {
                if (cur_tok <= zero_token || cur_tok > t) {
                    print_err(TS::Illegal_parameter_number_in_definition_of);
                    sprint_cs(warning_index);
                    help3(TS::You_meant_to_type_hash_hash_instead_of_hash_comm,
                          TS::Or_maybe_a_rb_was_forgotten_somewhere_earlier_co,
                          TS::are_all_screwed_up_q_I_sq_m_going_to_assume_that);
                    back_error();
                    cur_tok = s;
                } else {
                    cur_tok = out_param_token - '0' + cur_chr;
                }
            }
        }
        store_new_token(cur_tok);
    }
found:
    scanner_status = normal;
    if (hash_brace != 0)
        store_new_token(hash_brace);
    return p;
}

void ZKTexCore::read_toks(int32_t n, pointer r, int32_t j)
{
    pointer p;
    auto store_new_token = [&](int32_t x) {
        pointer q = get_avail();
        link(p) = q;
        info(q) = x;
        p = q;
    };
    scanner_status = defining;
    warning_index = r;
    def_ref = get_avail();
    token_ref_count(def_ref) = null;
    p = def_ref;
    store_new_token(end_match_token);
    int32_t m = (n < 0 || n > 15) ? 16 : n;
    int32_t s = align_state;
    align_state = 1000000;
    do {
        begin_file_reading();
        name() = m + 1;
        if (read_open[m] == closed) {
            if (interaction > nonstop_mode) {
                if (n < 0) {
                    prompt_input(TS::empty);
                } else {
                    print_ln();
                    sprint_cs(r);
                    print('=');
                    term_input();
                    n = -1;
                }
            } else {
                fatal_error(TS::star_star_star_lp_cannot_bs_read_from_terminal_i);
            }
        } else if (read_open[m] == just_open) {
            if (cinputln(read_file[m], false)) {
                read_open[m] = normal;
            } else {
                closeFile(read_file[m]);
                read_file[m] = nullptr;
                read_open[m] = closed;
            }
        } else {
            if (!cinputln(read_file[m], true)) {
                closeFile(read_file[m]);
                read_file[m] = nullptr;
                read_open[m] = closed;
                if (align_state != 1000000) {
                    runaway();
                    print_err(TS::File_ended_within);
                    print_esc(TS::read);
                    help1(TS::This_bs_read_has_unbalanced_braces_dot);
                    align_state = 1000000;
                    error();
                }
            }
        }
        limit() = last;
        if (end_line_char_inactive())
            limit()--;
        else
            buffer[limit()] = end_line_char();
        first = limit() + 1;
        loc() = start();
        state() = new_line;
        if (j == 1) {
            while (loc() <= limit()) {
                cur_chr = buffer[loc()];
                loc()++;
                cur_tok = cur_chr == ' ' ? space_token : cur_chr + other_token;
                store_new_token(cur_tok);
            }
        } else {
            for (;;) {
                get_token();
                if (cur_tok == 0)
                    break;
                if (align_state < 1000000) {
                    do
                        get_token();
                    while (cur_tok != 0);
                    align_state = 1000000;
                    break;
                }
                store_new_token(cur_tok);
            }
        }
        end_file_reading();
    } while (align_state != 1000000);
    cur_val = def_ref;
    scanner_status = normal;
    align_state = s;
}

void ZKTexCore::scan_general_text()
{
    uint8_t s = scanner_status;
    pointer w = warning_index, d = def_ref;
    scanner_status = absorbing;
    warning_index = cur_cs;
    def_ref = get_avail();
    token_ref_count(def_ref) = null;
    pointer p = def_ref;
    scan_left_brace();
    int32_t unbalance = 1;
    for (;;) {
        get_token();
        if (cur_tok < right_brace_limit) {
            if (cur_cmd < right_brace) {
                unbalance++;
            } else {
                unbalance--;
                if (unbalance == 0)
                    break;
            }
        }
        pointer q = get_avail();
        link(p) = q;
        info(q) = cur_tok;
        p = q;
    }
    pointer q = link(def_ref);
    free_avail(def_ref);
    cur_val = q == null ? temp_head : p;
    link(temp_head) = q;
    scanner_status = s;
    warning_index = w;
    def_ref = d;
}

void ZKTexCore::pseudo_start()
{
    scan_general_text();
    uint8_t old = selector;
    selector = new_string;
    token_show(temp_head);
    selector = old;
    flush_list(link(temp_head));
    str_room(1);
    str_number s = make_string();
    // Convert string s into a new pseudo file.
    strings.setCharacterAt(pool_ptr, ' ');
    int32_t l = str_start(s);
    int32_t nl = new_line_char();
    pointer p = get_avail(), q = p;
    while (l < pool_ptr) {
        int32_t m = l;
        while (l < pool_ptr && str_pool(l) != nl)
            l++;
        int32_t sz = (l - m + 7) / 4;
        if (sz == 1)
            sz = 2;
        pointer r = get_node(sz);
        link(q) = r;
        q = r;
        info(q) = sz;
        while (sz > 2) {
            sz--;
            r++;
            four_quarters w;
            w.b0 = quarterword(str_pool(m));
            w.b1 = quarterword(str_pool(m + 1));
            w.b2 = quarterword(str_pool(m + 2));
            w.b3 = quarterword(str_pool(m + 3));
            mem(r).qqqq = w;
            m += 4;
        }
        four_quarters w{' ', ' ', ' ', ' '};
        if (l > m) {
            w.b0 = quarterword(str_pool(m));
            if (l > m + 1) {
                w.b1 = quarterword(str_pool(m + 1));
                if (l > m + 2) {
                    w.b2 = quarterword(str_pool(m + 2));
                    if (l > m + 3)
                        w.b3 = quarterword(str_pool(m + 3));
                }
            }
        }
        mem(r + 1).qqqq = w;
        if (l < pool_ptr + 1 && str_pool(l) == nl)
            l++;
    }
    info(p) = link(p);
    link(p) = pseudo_files;
    pseudo_files = p;
    flush_string();
    // Initiate input from the new pseudo file.
    begin_file_reading();
    line = 0;
    limit() = start();
    loc() = limit() + 1;
    if (tracing_scan_tokens() > 0) {
        if (term_offset > max_print_line - 3)
            print_ln();
        else if (term_offset > 0 || file_offset > 0)
            print_char(' ');
        name() = 19;
        print(TS::lp_sp);
        open_parens++;
        update_terminal();
    } else {
        name() = 18;
    }
}

void ZKTexCore::scan_file_name()
{
    name_in_progress = true;
    begin_name();
    do
        get_x_token();
    while (cur_cmd == spacer);
    for (;;) {
        if (cur_cmd > other_char || cur_chr > maxCharacterCode()) {
            back_input();
            break;
        }
        if (!more_name(cur_chr))
            break;
        get_x_token();
    }
    end_name();
    name_in_progress = false;
}

str_number ZKTexCore::tokens_to_string(pointer p)
{
    uint8_t old = selector;
    selector = new_string;
    str_room(1);
    show_token_list(link(p), null, 0x3FFFFFF - pool_ptr);
    selector = old;
    last_tokens_string = make_string();
    return last_tokens_string;
}

void ZKTexCore::show_cur_cmd_chr()
{
    begin_diagnostic();
    print_nl('{');
    if (mode() != shown_mode) {
        print_mode(mode());
        print(TS::colon_sp);
        shown_mode = mode();
    }
    print_cmd_chr(cur_cmd, cur_chr);
    if (tracing_ifs() > 0 && cur_cmd >= if_test && cur_cmd <= fi_or_else) {
        int32_t n, l;
        print(TS::colon_sp);
        if (cur_cmd == fi_or_else) {
            print_cmd_chr(if_test, cur_if);
            print_char(' ');
            n = 0;
            l = if_line;
        } else {
            n = 1;
            l = line;
        }
        for (pointer p = cond_ptr; p != null; p = link(p))
            n++;
        print(TS::lp_level);
        print_int(n);
        print_char(')');
        print_if_line(l);
    }
    print_char('}');
    end_diagnostic(false);
}

} // namespace zkt
