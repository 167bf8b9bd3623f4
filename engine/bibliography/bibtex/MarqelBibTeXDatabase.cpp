// The reading of the database files and the preparation of the entries.
#include "engine/bibliography/bibtex/MarqelBibTeX.h"

namespace zkt {

using namespace bibtex;

bool MarqelBibTeX::eat_bib_white_and_eof_check()
{
    if (!eat_bib_white_space()) {
        eat_bib_print();
        return false;
    }
    return true;
}

bool MarqelBibTeX::copy_char(uint8_t c)
{
    if (s_.ex_buf_ptr == s_.buf_size)
        buffer_overflow();
    s_.ex_buf[s_.ex_buf_ptr++] = c;
    return true;
}

bool MarqelBibTeX::compress_bib_white()
{
    if (!copy_char(' '))
        return false;
    while (!scan_white_space()) {
        if (!input_ln(s_.bib_file[s_.bib_ptr])) {
            eat_bib_print();
            return false;
        }
        ++s_.bib_line_num;
        s_.buf_ptr2 = 0;
    }
    return true;
}

bool MarqelBibTeX::scan_balanced_braces()
{
    auto check_and_compress = [this]() {
        if (s_.lex_class[scan_char()] == 1 || s_.buf_ptr2 == s_.last)
            return compress_bib_white();
        return true;
    };
    ++s_.buf_ptr2;
    if (!check_and_compress())
        return false;
    // field_end is ex_buf_ptr
    if (s_.ex_buf_ptr > 1 && s_.ex_buf[s_.ex_buf_ptr - 1] == ' ' && s_.ex_buf[s_.ex_buf_ptr - 2] == ' ')
        --s_.ex_buf_ptr;
    s_.bib_brace_level = 0;
    if (s_.store_field) {
        while (scan_char() != s_.right_str_delim) {
            switch (scan_char()) {
            case '{':
                ++s_.bib_brace_level;
                if (!copy_char('{'))
                    return false;
                ++s_.buf_ptr2;
                if (!check_and_compress())
                    return false;
                for (;;) {
                    uint8_t c = scan_char();
                    if (c == '}') {
                        --s_.bib_brace_level;
                        if (!copy_char('}'))
                            return false;
                        ++s_.buf_ptr2;
                        if (!check_and_compress())
                            return false;
                        if (s_.bib_brace_level == 0)
                            break;
                    } else if (c == '{') {
                        ++s_.bib_brace_level;
                        if (!copy_char('{'))
                            return false;
                        ++s_.buf_ptr2;
                        if (!check_and_compress())
                            return false;
                    } else {
                        if (!copy_char(c))
                            return false;
                        ++s_.buf_ptr2;
                        if (!check_and_compress())
                            return false;
                    }
                }
                break;
            case '}': bib_unbalanced_braces_print(); return false;
            default:
                if (!copy_char(scan_char()))
                    return false;
                ++s_.buf_ptr2;
                if (!check_and_compress())
                    return false;
            }
        }
    } else {
        while (scan_char() != s_.right_str_delim) {
            if (scan_char() == '{') {
                ++s_.bib_brace_level;
                ++s_.buf_ptr2;
                if (!eat_bib_white_and_eof_check())
                    return false;
                while (s_.bib_brace_level > 0) {
                    if (scan_char() == '}') {
                        --s_.bib_brace_level;
                        ++s_.buf_ptr2;
                        if (!eat_bib_white_and_eof_check())
                            return false;
                    } else if (scan_char() == '{') {
                        ++s_.bib_brace_level;
                        ++s_.buf_ptr2;
                        if (!eat_bib_white_and_eof_check())
                            return false;
                    } else {
                        ++s_.buf_ptr2;
                        if (!scan2('}', '{'))
                            if (!eat_bib_white_and_eof_check())
                                return false;
                    }
                }
            } else if (scan_char() == '}') {
                bib_unbalanced_braces_print();
                return false;
            } else {
                ++s_.buf_ptr2;
                if (!scan3(s_.right_str_delim, '{', '}'))
                    if (!eat_bib_white_and_eof_check())
                        return false;
            }
        }
    }
    ++s_.buf_ptr2;
    return true;
}

bool MarqelBibTeX::scan_a_field_token_and_eat_white()
{
    switch (scan_char()) {
    case '{':
        s_.right_str_delim = '}';
        if (!scan_balanced_braces())
            return false;
        break;
    case '"':
        s_.right_str_delim = '"';
        if (!scan_balanced_braces())
            return false;
        break;
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
        if (!scan_nonneg_integer())
            confusion("A digit disappeared");
        if (s_.store_field) {
            for (s_.tmp_ptr = s_.buf_ptr1; s_.tmp_ptr < s_.buf_ptr2; ++s_.tmp_ptr)
                if (!copy_char(s_.buffer[s_.tmp_ptr]))
                    return false;
        }
        break;
    default:
        scan_identifier(',', s_.right_outer_delim, '#');
        if (s_.scan_result != 3 && s_.scan_result != 1) {
            bib_id_print();
            print("a field part");
            bib_err_print();
            return false;
        }
        if (s_.store_field) {
            lower_case(s_.buffer, s_.buf_ptr1, token_len());
            s_.macro_name_loc = str_lookup(s_.buffer, s_.buf_ptr1, token_len(), macro_ilk, false);
            s_.store_token = true;
            if (s_.at_bib_command && s_.command_num == 2 && s_.macro_name_loc == s_.cur_macro_loc) {
                s_.store_token = false;
                macro_warn_print();
                print_ln("used in its own definition");
                bib_warn_print();
            }
            if (!s_.hash_found) {
                s_.store_token = false;
                macro_warn_print();
                print_ln("undefined");
                bib_warn_print();
            }
            if (s_.store_token) {
                s_.tmp_ptr = s_.str_start[s_.ilk_info[s_.macro_name_loc]];
                s_.tmp_end_ptr = s_.str_start[s_.ilk_info[s_.macro_name_loc] + 1];
                if (s_.ex_buf_ptr == 0 && s_.tmp_ptr < s_.tmp_end_ptr && s_.lex_class[s_.str_pool[s_.tmp_ptr]] == 1) {
                    if (!copy_char(' '))
                        return false;
                    ++s_.tmp_ptr;
                    while (s_.tmp_ptr < s_.tmp_end_ptr && s_.lex_class[s_.str_pool[s_.tmp_ptr]] == 1)
                        ++s_.tmp_ptr;
                }
                while (s_.tmp_ptr < s_.tmp_end_ptr) {
                    if (s_.lex_class[s_.str_pool[s_.tmp_ptr]] != 1) {
                        if (!copy_char(s_.str_pool[s_.tmp_ptr]))
                            return false;
                    } else if (s_.ex_buf_ptr > 0 && s_.ex_buf[s_.ex_buf_ptr - 1] != ' ') {
                        if (!copy_char(' '))
                            return false;
                    }
                    ++s_.tmp_ptr;
                }
            }
        }
    }
    return eat_bib_white_and_eof_check();
}

bool MarqelBibTeX::scan_and_store_the_field_value_and_eat_white()
{
    s_.ex_buf_ptr = 0; // field_end
    if (!scan_a_field_token_and_eat_white())
        return false;
    while (scan_char() == '#') {
        ++s_.buf_ptr2;
        if (!eat_bib_white_and_eof_check())
            return false;
        if (!scan_a_field_token_and_eat_white())
            return false;
    }
    if (!s_.store_field)
        return true;

    int32_t &field_end = s_.ex_buf_ptr;
    int32_t &field_start = s_.ex_buf_xptr;
    if (!s_.at_bib_command && field_end > 0 && s_.ex_buf[field_end - 1] == ' ')
        --field_end;
    if (!s_.at_bib_command && s_.ex_buf[0] == ' ' && field_end > 0)
        field_start = 1;
    else
        field_start = 0;
    s_.field_val_loc = str_lookup(s_.ex_buf, field_start, field_end - field_start, text_ilk, true);
    s_.fn_type[s_.field_val_loc] = str_literal;
    if (s_.trace) {
        print("\"");
        print_a_pool_str(s_.hash_text[s_.field_val_loc]);
        print_ln("\" is a field value");
    }
    if (s_.at_bib_command) {
        switch (s_.command_num) {
        case 1:
            s_.s_preamble[s_.preamble_ptr] = s_.hash_text[s_.field_val_loc];
            ++s_.preamble_ptr;
            break;
        case 2: s_.ilk_info[s_.cur_macro_loc] = s_.hash_text[s_.field_val_loc]; break;
        default: confusion("Unknown database-file command");
        }
        return true;
    }
    s_.field_ptr = s_.entry_cite_ptr * s_.num_fields + s_.ilk_info[s_.field_name_loc];
    if (s_.field_info[s_.field_ptr] != missing) {
        print("Warning--I'm ignoring ");
        print_a_pool_str(s_.cite_list[s_.entry_cite_ptr]);
        print("'s extra \"");
        print_a_pool_str(s_.hash_text[s_.field_name_loc]);
        print_ln("\" field");
        bib_warn_print();
        return true;
    }
    s_.field_info[s_.field_ptr] = s_.hash_text[s_.field_val_loc];
    if (s_.ilk_info[s_.field_name_loc] == s_.crossref_num && !s_.all_entries) {
        // The cross-referenced key, lower-cased in the output buffer's room.
        for (s_.tmp_ptr = field_start; s_.tmp_ptr < field_end; ++s_.tmp_ptr)
            s_.out_buf[s_.tmp_ptr] = s_.ex_buf[s_.tmp_ptr];
        lower_case(s_.out_buf, field_start, field_end - field_start);
        s_.lc_cite_loc = str_lookup(s_.out_buf, field_start, field_end - field_start, lc_cite_ilk, true);
        if (s_.hash_found) {
            s_.cite_loc = s_.ilk_info[s_.lc_cite_loc];
            if (s_.ilk_info[s_.cite_loc] >= s_.old_num_cites)
                ++s_.cite_info[s_.ilk_info[s_.cite_loc]];
        } else {
            s_.cite_loc = str_lookup(s_.ex_buf, field_start, field_end - field_start, cite_ilk, true);
            if (s_.hash_found)
                confusion("Cite hash error");
            add_database_cite(s_.cite_ptr);
            s_.cite_info[s_.ilk_info[s_.cite_loc]] = 1;
        }
    }
    return true;
}

void MarqelBibTeX::add_database_cite(int32_t &new_cite)
{
    check_cite_overflow(new_cite);
    check_field_overflow(int64_t(s_.num_fields) * (new_cite + 1));
    s_.cite_list[new_cite] = s_.hash_text[s_.cite_loc];
    s_.ilk_info[s_.cite_loc] = new_cite;
    s_.ilk_info[s_.lc_cite_loc] = s_.cite_loc;
    ++new_cite;
}

bool MarqelBibTeX::find_cite_locs_for_this_cite_key(str_number cite_str)
{
    int32_t len = length(cite_str);
    for (int32_t i = 0; i < len; ++i)
        s_.ex_buf[i] = s_.str_pool[s_.str_start[cite_str] + i];
    s_.ex_buf_ptr = len;
    s_.cite_loc = str_lookup(s_.ex_buf, 0, len, cite_ilk, false);
    s_.cite_hash_found = s_.hash_found;
    lower_case(s_.ex_buf, 0, len);
    s_.lc_cite_loc = str_lookup(s_.ex_buf, 0, len, lc_cite_ilk, false);
    return s_.hash_found;
}

void MarqelBibTeX::get_bib_command_or_entry_and_process()
{
    s_.at_bib_command = false;
    while (!scan1('@')) {
        if (!input_ln(s_.bib_file[s_.bib_ptr]))
            return;
        ++s_.bib_line_num;
        s_.buf_ptr2 = 0;
    }
    if (scan_char() != '@')
        confusion("An \"@\" disappeared");
    ++s_.buf_ptr2;
    if (!eat_bib_white_and_eof_check())
        return;
    scan_identifier('{', '(', '(');
    if (s_.scan_result != 3 && s_.scan_result != 1) {
        bib_id_print();
        print("an entry type");
        bib_err_print();
        return;
    }
    if (s_.trace) {
        print_a_token();
        print_ln(" is an entry type or a database-file command");
    }
    lower_case(s_.buffer, s_.buf_ptr1, token_len());
    s_.command_num = s_.ilk_info[str_lookup(s_.buffer, s_.buf_ptr1, token_len(), bib_command_ilk, false)];
    if (s_.hash_found) {
        s_.at_bib_command = true;
        switch (s_.command_num) {
        case 0: return;
        case 1:
            if (!s_.s_preamble.reserve(int64_t(s_.preamble_ptr) + 1)) {
                print("You've exceeded %d preamble commands", s_.s_preamble.size);
                bib_err_print();
                return;
            }
            if (!eat_bib_white_and_eof_check())
                return;
            if (scan_char() == '{') {
                s_.right_outer_delim = '}';
            } else if (scan_char() == '(') {
                s_.right_outer_delim = ')';
            } else {
                bib_one_of_two_print('{', '(');
                return;
            }
            ++s_.buf_ptr2;
            if (!eat_bib_white_and_eof_check())
                return;
            s_.store_field = true;
            if (!scan_and_store_the_field_value_and_eat_white())
                return;
            if (scan_char() != s_.right_outer_delim) {
                print("Missing \"%c\" in preamble command", s_.right_outer_delim);
                bib_err_print();
                return;
            }
            ++s_.buf_ptr2;
            return;
        case 2:
            if (!eat_bib_white_and_eof_check())
                return;
            if (scan_char() == '{') {
                s_.right_outer_delim = '}';
            } else if (scan_char() == '(') {
                s_.right_outer_delim = ')';
            } else {
                bib_one_of_two_print('{', '(');
                return;
            }
            ++s_.buf_ptr2;
            if (!eat_bib_white_and_eof_check())
                return;
            scan_identifier('=', '=', '=');
            if (s_.scan_result != 3 && s_.scan_result != 1) {
                bib_id_print();
                print("a string name");
                bib_err_print();
                return;
            }
            if (s_.trace) {
                print_a_token();
                print_ln(" is a database-defined macro");
            }
            lower_case(s_.buffer, s_.buf_ptr1, token_len());
            s_.cur_macro_loc = str_lookup(s_.buffer, s_.buf_ptr1, token_len(), macro_ilk, true);
            s_.ilk_info[s_.cur_macro_loc] = s_.hash_text[s_.cur_macro_loc];
            if (!eat_bib_white_and_eof_check())
                return;
            if (scan_char() != '=') {
                bib_equals_sign_print();
                return;
            }
            ++s_.buf_ptr2;
            if (!eat_bib_white_and_eof_check())
                return;
            s_.store_field = true;
            if (!scan_and_store_the_field_value_and_eat_white())
                return;
            if (scan_char() != s_.right_outer_delim) {
                print("Missing \"%c\" in string command", s_.right_outer_delim);
                bib_err_print();
                return;
            }
            ++s_.buf_ptr2;
            return;
        default: confusion("Unknown database-file command");
        }
    }
    s_.entry_type_loc = str_lookup(s_.buffer, s_.buf_ptr1, token_len(), bst_fn_ilk, false);
    s_.type_exists = s_.hash_found && s_.fn_type[s_.entry_type_loc] == wiz_defined;

    if (!eat_bib_white_and_eof_check())
        return;
    if (scan_char() == '{') {
        s_.right_outer_delim = '}';
    } else if (scan_char() == '(') {
        s_.right_outer_delim = ')';
    } else {
        bib_one_of_two_print('{', '(');
        return;
    }
    ++s_.buf_ptr2;
    if (!eat_bib_white_and_eof_check())
        return;
    if (s_.right_outer_delim == ')')
        scan1_white(',');
    else
        scan2_white(',', '}');

    // Is this database key of interest?
    if (s_.trace) {
        print_a_token();
        print_ln(" is a database key");
    }
    for (s_.tmp_ptr = s_.buf_ptr1; s_.tmp_ptr < s_.buf_ptr2; ++s_.tmp_ptr)
        s_.ex_buf[s_.tmp_ptr] = s_.buffer[s_.tmp_ptr];
    lower_case(s_.ex_buf, s_.buf_ptr1, token_len());
    s_.lc_cite_loc = str_lookup(s_.ex_buf, s_.buf_ptr1, token_len(), lc_cite_ilk, s_.all_entries);
    if (s_.hash_found) {
        s_.entry_cite_ptr = s_.ilk_info[s_.ilk_info[s_.lc_cite_loc]];
        bool first_time = false;
        if (!s_.all_entries || s_.entry_cite_ptr < s_.all_marker || s_.entry_cite_ptr >= s_.old_num_cites) {
            if (s_.type_list[s_.entry_cite_ptr] == empty) {
                if (!s_.all_entries && s_.entry_cite_ptr >= s_.old_num_cites) {
                    s_.cite_loc = str_lookup(s_.buffer, s_.buf_ptr1, token_len(), cite_ilk, true);
                    if (!s_.hash_found) {
                        s_.ilk_info[s_.lc_cite_loc] = s_.cite_loc;
                        s_.ilk_info[s_.cite_loc] = s_.entry_cite_ptr;
                        s_.cite_list[s_.entry_cite_ptr] = s_.hash_text[s_.cite_loc];
                        s_.hash_found = true;
                    }
                }
                first_time = true;
            }
        } else if (!s_.entry_exists[s_.entry_cite_ptr]) {
            str_number key = s_.cite_info[s_.entry_cite_ptr];
            int32_t len = length(key);
            for (int32_t i = 0; i < len; ++i)
                s_.ex_buf[i] = s_.str_pool[s_.str_start[key] + i];
            s_.ex_buf_ptr = len;
            lower_case(s_.ex_buf, 0, len);
            s_.lc_xcite_loc = str_lookup(s_.ex_buf, 0, len, lc_cite_ilk, false);
            if (!s_.hash_found)
                confusion("A cite key disappeared");
            if (s_.lc_xcite_loc == s_.lc_cite_loc)
                first_time = true;
        }
        if (!first_time) {
            if (s_.type_list[s_.entry_cite_ptr] == empty)
                confusion("The cite list is messed up");
            print("Repeated entry");
            bib_err_print();
            return;
        }
    }
    s_.store_entry = true;
    if (s_.all_entries) {
        bool already_set = false;
        if (s_.hash_found) {
            if (s_.entry_cite_ptr < s_.all_marker) {
                already_set = true;
            } else {
                s_.entry_exists[s_.entry_cite_ptr] = true;
                s_.cite_loc = s_.ilk_info[s_.lc_cite_loc];
            }
        } else {
            s_.cite_loc = str_lookup(s_.buffer, s_.buf_ptr1, token_len(), cite_ilk, true);
            if (s_.hash_found)
                confusion("Cite hash error");
        }
        if (!already_set) {
            s_.entry_cite_ptr = s_.cite_ptr;
            add_database_cite(s_.cite_ptr);
        }
    } else if (!s_.hash_found) {
        s_.store_entry = false;
    }
    if (s_.store_entry) {
        if (s_.type_exists) {
            s_.type_list[s_.entry_cite_ptr] = s_.entry_type_loc;
        } else {
            s_.type_list[s_.entry_cite_ptr] = undefined;
            print("Warning--entry type for \"");
            print_a_token();
            print_ln("\" isn't style-file defined");
            bib_warn_print();
        }
    }

    if (!eat_bib_white_and_eof_check())
        return;
    while (scan_char() != s_.right_outer_delim) {
        if (scan_char() != ',') {
            bib_one_of_two_print(',', s_.right_outer_delim);
            return;
        }
        ++s_.buf_ptr2;
        if (!eat_bib_white_and_eof_check())
            return;
        if (scan_char() == s_.right_outer_delim)
            break;
        scan_identifier('=', '=', '=');
        if (s_.scan_result != 3 && s_.scan_result != 1) {
            bib_id_print();
            print("a field name");
            bib_err_print();
            return;
        }
        if (s_.trace) {
            print_a_token();
            print_ln(" is a field name");
        }
        s_.store_field = false;
        if (s_.store_entry) {
            lower_case(s_.buffer, s_.buf_ptr1, token_len());
            s_.field_name_loc = str_lookup(s_.buffer, s_.buf_ptr1, token_len(), bst_fn_ilk, false);
            if (s_.hash_found && s_.fn_type[s_.field_name_loc] == field)
                s_.store_field = true;
        }
        if (!eat_bib_white_and_eof_check())
            return;
        if (scan_char() != '=') {
            bib_equals_sign_print();
            return;
        }
        ++s_.buf_ptr2;
        if (!eat_bib_white_and_eof_check())
            return;
        if (!scan_and_store_the_field_value_and_eat_white())
            return;
    }
    ++s_.buf_ptr2;
}

void MarqelBibTeX::read_the_bib_files()
{
    check_field_overflow(int64_t(s_.num_fields) * s_.num_cites);
    for (s_.field_ptr = 0; s_.field_ptr < s_.field_info.size; ++s_.field_ptr)
        s_.field_info[s_.field_ptr] = missing;
    for (s_.cite_ptr = 0; s_.cite_ptr < s_.cite_list.size; ++s_.cite_ptr) {
        s_.type_list[s_.cite_ptr] = empty;
        s_.cite_info[s_.cite_ptr] = 0;
    }
    s_.old_num_cites = s_.num_cites;
    if (s_.all_entries) {
        for (s_.cite_ptr = s_.all_marker; s_.cite_ptr < s_.old_num_cites; ++s_.cite_ptr) {
            s_.cite_info[s_.cite_ptr] = s_.cite_list[s_.cite_ptr];
            s_.entry_exists[s_.cite_ptr] = false;
        }
        s_.cite_ptr = s_.all_marker;
    } else {
        s_.cite_ptr = s_.num_cites;
        s_.all_marker = 0;
    }
    s_.read_performed = true;
    for (s_.bib_ptr = 0; s_.bib_ptr < s_.num_bib_files; ++s_.bib_ptr) {
        print("Database file #%d: ", s_.bib_ptr + 1);
        print_bib_name();
        s_.bib_line_num = 0;
        s_.buf_ptr2 = s_.last;
        while (!rt_.eof(s_.bib_file[s_.bib_ptr]))
            get_bib_command_or_entry_and_process();
        rt_.a_close(s_.bib_file[s_.bib_ptr]);
    }
    s_.reading_completed = true;
    if (s_.trace)
        print_ln("Finished reading the database file(s)");
    final_initialization_for_entries();
    s_.read_completed = true;
}

void MarqelBibTeX::final_initialization_for_entries()
{
    s_.num_cites = s_.cite_ptr;
    s_.num_preamble_strings = s_.preamble_ptr;

    // Children take the fields they lack from their parents.
    for (s_.cite_ptr = 0; s_.cite_ptr < s_.num_cites; ++s_.cite_ptr) {
        s_.field_ptr = s_.cite_ptr * s_.num_fields + s_.crossref_num;
        if (s_.field_info[s_.field_ptr] != missing && find_cite_locs_for_this_cite_key(s_.field_info[s_.field_ptr])) {
            s_.cite_loc = s_.ilk_info[s_.lc_cite_loc];
            s_.field_info[s_.field_ptr] = s_.hash_text[s_.cite_loc];
            s_.cite_parent_ptr = s_.ilk_info[s_.cite_loc];
            s_.field_ptr = s_.cite_ptr * s_.num_fields + s_.num_pre_defined_fields;
            s_.field_end_ptr = s_.field_ptr - s_.num_pre_defined_fields + s_.num_fields;
            s_.field_parent_ptr = s_.cite_parent_ptr * s_.num_fields + s_.num_pre_defined_fields;
            while (s_.field_ptr < s_.field_end_ptr) {
                if (s_.field_info[s_.field_ptr] == missing)
                    s_.field_info[s_.field_ptr] = s_.field_info[s_.field_parent_ptr];
                ++s_.field_ptr;
                ++s_.field_parent_ptr;
            }
        }
    }

    // Bad, nested and too rarely used cross references.
    for (s_.cite_ptr = 0; s_.cite_ptr < s_.num_cites; ++s_.cite_ptr) {
        s_.field_ptr = s_.cite_ptr * s_.num_fields + s_.crossref_num;
        if (s_.field_info[s_.field_ptr] == missing)
            continue;
        if (!find_cite_locs_for_this_cite_key(s_.field_info[s_.field_ptr])) {
            if (s_.cite_hash_found)
                confusion("Cite hash error");
            nonexistent_cross_reference_error();
            s_.field_info[s_.field_ptr] = missing;
        } else {
            if (s_.cite_loc != s_.ilk_info[s_.lc_cite_loc])
                confusion("Cite hash error");
            s_.cite_parent_ptr = s_.ilk_info[s_.cite_loc];
            if (s_.type_list[s_.cite_parent_ptr] == empty) {
                nonexistent_cross_reference_error();
                s_.field_info[s_.field_ptr] = missing;
            } else {
                s_.field_parent_ptr = s_.cite_parent_ptr * s_.num_fields + s_.crossref_num;
                if (s_.field_info[s_.field_parent_ptr] != missing) {
                    print("Warning--you've nested cross references");
                    bad_cross_reference_print(s_.cite_list[s_.cite_parent_ptr]);
                    print_ln("\", which also refers to something");
                    mark_warning();
                }
                if (!s_.all_entries && s_.cite_parent_ptr >= s_.old_num_cites &&
                    s_.cite_info[s_.cite_parent_ptr] < min_crossrefs)
                    s_.field_info[s_.field_ptr] = missing;
            }
        }
    }

    // Drop missing entries and those cross-referenced too few times.
    s_.cite_xptr = 0;
    for (s_.cite_ptr = 0; s_.cite_ptr < s_.num_cites; ++s_.cite_ptr) {
        if (s_.type_list[s_.cite_ptr] == empty) {
            print_missing_entry(s_.cite_list[s_.cite_ptr]);
        } else if (s_.all_entries || s_.cite_ptr < s_.old_num_cites || s_.cite_info[s_.cite_ptr] >= min_crossrefs) {
            if (s_.cite_ptr > s_.cite_xptr) {
                s_.cite_list[s_.cite_xptr] = s_.cite_list[s_.cite_ptr];
                s_.type_list[s_.cite_xptr] = s_.type_list[s_.cite_ptr];
                if (!find_cite_locs_for_this_cite_key(s_.cite_list[s_.cite_ptr]))
                    confusion("A cite key disappeared");
                if (!s_.cite_hash_found || s_.cite_loc != s_.ilk_info[s_.lc_cite_loc])
                    confusion("Cite hash error");
                s_.ilk_info[s_.cite_loc] = s_.cite_xptr;
                s_.field_ptr = s_.cite_xptr * s_.num_fields;
                s_.field_end_ptr = s_.field_ptr + s_.num_fields;
                s_.tmp_ptr = s_.cite_ptr * s_.num_fields;
                while (s_.field_ptr < s_.field_end_ptr)
                    s_.field_info[s_.field_ptr++] = s_.field_info[s_.tmp_ptr++];
            }
            ++s_.cite_xptr;
        }
    }
    s_.num_cites = s_.cite_xptr;
    if (s_.all_entries) {
        for (s_.cite_ptr = s_.all_marker; s_.cite_ptr < s_.old_num_cites; ++s_.cite_ptr)
            if (!s_.entry_exists[s_.cite_ptr])
                print_missing_entry(s_.cite_info[s_.cite_ptr]);
    }

    // The entry variables take exactly the room the entries need.
    if (!s_.entry_ints.reserve(int64_t(s_.num_ent_ints) * s_.num_cites + 1)) {
        print("%lld: ", static_cast<long long>(int64_t(s_.num_ent_ints) * s_.num_cites));
        overflow("total number of integer entry-variables ", s_.entry_ints.size);
    }
    for (s_.int_ent_ptr = 0; s_.int_ent_ptr < s_.num_ent_ints * s_.num_cites; ++s_.int_ent_ptr)
        s_.entry_ints[s_.int_ent_ptr] = 0;
    if (!s_.entry_strs.reserve(int64_t(s_.num_ent_strs) * s_.num_cites + 1, ent_str_size + 1)) {
        print("%lld: ", static_cast<long long>(int64_t(s_.num_ent_strs) * s_.num_cites));
        overflow("total number of string entry-variables ", s_.entry_strs.rows);
    }
    for (s_.str_ent_ptr = 0; s_.str_ent_ptr < s_.num_ent_strs * s_.num_cites; ++s_.str_ent_ptr)
        s_.entry_strs[s_.str_ent_ptr][0] = end_of_string;
    for (s_.cite_ptr = 0; s_.cite_ptr < s_.num_cites; ++s_.cite_ptr)
        s_.cite_info[s_.cite_ptr] = s_.cite_ptr;
}

} // namespace zkt
