// The ten style-file commands and the reading of function definitions.
#include "engine/bibliography/bibtex/MarqelBibTeX.h"

#include <cstring>
#include <vector>

namespace zkt {

using namespace bibtex;

void MarqelBibTeX::bst_err(const char *text)
{
    print("%s", text);
    bst_err_print_and_look_for_blank_line();
}

bool MarqelBibTeX::eat_bst_white_and_eof_check(const char *cmd)
{
    if (!eat_bst_white_space()) {
        eat_bst_print();
        bst_err(cmd);
        return false;
    }
    return true;
}

bool MarqelBibTeX::bst_get_and_check_left_brace(const char *cmd)
{
    if (scan_char() != '{') {
        bst_left_brace_print();
        bst_err(cmd);
        return false;
    }
    ++s_.buf_ptr2;
    return true;
}

bool MarqelBibTeX::bst_get_and_check_right_brace(const char *cmd)
{
    if (scan_char() != '}') {
        bst_right_brace_print();
        bst_err(cmd);
        return false;
    }
    ++s_.buf_ptr2;
    return true;
}

bool MarqelBibTeX::bst_identifier_scan(const char *cmd)
{
    scan_identifier('}', '%', '%');
    if (s_.scan_result == 3 || s_.scan_result == 1)
        return true;
    bst_id_print();
    bst_err(cmd);
    return false;
}

int32_t MarqelBibTeX::entries_to_process() const
{
    // A read command that was rejected left the entries unset: there are then
    // no entries to iterate over or sort.
    return s_.read_completed ? s_.num_cites : 0;
}

void MarqelBibTeX::get_bst_command_and_process()
{
    if (!scan_alpha()) {
        print("\"%c\" can't start a style-file command", scan_char());
        bst_err_print_and_look_for_blank_line();
        return;
    }
    lower_case(s_.buffer, s_.buf_ptr1, token_len());
    s_.command_num = s_.ilk_info[str_lookup(s_.buffer, s_.buf_ptr1, token_len(), bst_command_ilk, false)];
    if (!s_.hash_found) {
        print_a_token();
        bst_err(" is an illegal style-file command");
        return;
    }
    switch (s_.command_num) {
    case 0: bst_entry_command(); break;
    case 1: bst_execute_command(); break;
    case 2: bst_function_command(); break;
    case 3: bst_integers_command(); break;
    case 4: bst_iterate_command(); break;
    case 5: bst_macro_command(); break;
    case 6: bst_read_command(); break;
    case 7: bst_reverse_command(); break;
    case 8: bst_sort_command(); break;
    case 9: bst_strings_command(); break;
    default: confusion("Unknown style-file command");
    }
}

void MarqelBibTeX::bst_entry_command()
{
    if (s_.entry_seen) {
        bst_err("Illegal, another entry command");
        return;
    }
    s_.entry_seen = true;
    static const char *const traces[] = {" is a field", " is an integer entry-variable", " is a string entry-variable"};
    for (int list = 0; list < 3; ++list) {
        if (!eat_bst_white_and_eof_check("entry"))
            return;
        if (list == 1 && s_.num_fields == s_.num_pre_defined_fields) {
            print("Warning--I didn't find any fields");
            bst_warn_print();
        }
        if (!bst_get_and_check_left_brace("entry"))
            return;
        if (!eat_bst_white_and_eof_check("entry"))
            return;
        while (scan_char() != '}') {
            if (!bst_identifier_scan("entry"))
                return;
            if (s_.trace) {
                print_a_token();
                print_ln("%s", traces[list]);
            }
            lower_case(s_.buffer, s_.buf_ptr1, token_len());
            s_.fn_loc = str_lookup(s_.buffer, s_.buf_ptr1, token_len(), bst_fn_ilk, true);
            if (s_.hash_found) {
                already_seen_function_print(s_.fn_loc);
                return;
            }
            if (list == 0) {
                s_.fn_type[s_.fn_loc] = field;
                s_.ilk_info[s_.fn_loc] = s_.num_fields++;
            } else if (list == 1) {
                s_.fn_type[s_.fn_loc] = int_entry_var;
                s_.ilk_info[s_.fn_loc] = s_.num_ent_ints++;
            } else {
                s_.fn_type[s_.fn_loc] = str_entry_var;
                s_.ilk_info[s_.fn_loc] = s_.num_ent_strs++;
            }
            if (!eat_bst_white_and_eof_check("entry"))
                return;
        }
        ++s_.buf_ptr2;
    }
}

bool MarqelBibTeX::bad_argument_token()
{
    lower_case(s_.buffer, s_.buf_ptr1, token_len());
    s_.fn_loc = str_lookup(s_.buffer, s_.buf_ptr1, token_len(), bst_fn_ilk, false);
    if (!s_.hash_found) {
        print_a_token();
        bst_err(" is an unknown function");
        return true;
    }
    if (s_.fn_type[s_.fn_loc] != built_in && s_.fn_type[s_.fn_loc] != wiz_defined) {
        print_a_token();
        print(" has bad function type ");
        print_fn_class(s_.fn_loc);
        bst_err_print_and_look_for_blank_line();
        return true;
    }
    return false;
}

void MarqelBibTeX::bst_execute_command()
{
    if (!s_.read_seen) {
        bst_err("Illegal, execute command before read command");
        return;
    }
    if (!eat_bst_white_and_eof_check("execute"))
        return;
    if (!bst_get_and_check_left_brace("execute"))
        return;
    if (!eat_bst_white_and_eof_check("execute"))
        return;
    if (!bst_identifier_scan("execute"))
        return;
    if (s_.trace) {
        print_a_token();
        print_ln(" is a to be executed function");
    }
    if (bad_argument_token())
        return;
    if (!eat_bst_white_and_eof_check("execute"))
        return;
    if (!bst_get_and_check_right_brace("execute"))
        return;
    init_command_execution();
    s_.mess_with_entries = false;
    execute_fn(s_.fn_loc);
    check_command_execution();
}

void MarqelBibTeX::bst_function_command()
{
    if (!eat_bst_white_and_eof_check("function"))
        return;
    if (!bst_get_and_check_left_brace("function"))
        return;
    if (!eat_bst_white_and_eof_check("function"))
        return;
    if (!bst_identifier_scan("function"))
        return;
    if (s_.trace) {
        print_a_token();
        print_ln(" is a wizard-defined function");
    }
    lower_case(s_.buffer, s_.buf_ptr1, token_len());
    s_.wiz_loc = str_lookup(s_.buffer, s_.buf_ptr1, token_len(), bst_fn_ilk, true);
    if (s_.hash_found) {
        already_seen_function_print(s_.wiz_loc);
        return;
    }
    s_.fn_type[s_.wiz_loc] = wiz_defined;
    if (s_.hash_text[s_.wiz_loc] == s_.s_default)
        s_.b_default = s_.wiz_loc;
    if (!eat_bst_white_and_eof_check("function"))
        return;
    if (!bst_get_and_check_right_brace("function"))
        return;
    if (!eat_bst_white_and_eof_check("function"))
        return;
    if (!bst_get_and_check_left_brace("function"))
        return;
    scan_fn_def(s_.wiz_loc);
}

void MarqelBibTeX::scan_fn_def(hash_loc fn_hash_loc)
{
    std::vector<hash_loc> singl_function;
    int32_t single_ptr = 0;
    auto insert_fn_loc = [&](hash_loc loc) {
        singl_function.push_back(loc);
        ++single_ptr;
    };
    if (!eat_bst_white_and_eof_check("function"))
        return;
    while (scan_char() != '}') {
        switch (scan_char()) {
        case '#': {
            ++s_.buf_ptr2;
            if (!scan_integer()) {
                print("Illegal integer in integer literal");
                skip_token_print();
                break;
            }
            if (s_.trace) {
                print("#");
                print_a_token();
                print_ln(" is an integer literal with value %d", s_.token_value);
            }
            s_.literal_loc = str_lookup(s_.buffer, s_.buf_ptr1, token_len(), integer_ilk, true);
            if (!s_.hash_found) {
                s_.fn_type[s_.literal_loc] = int_literal;
                s_.ilk_info[s_.literal_loc] = s_.token_value;
            }
            if (s_.lex_class[scan_char()] != 1 && s_.buf_ptr2 < s_.last && scan_char() != '}' && scan_char() != '%') {
                skip_illegal_stuff_after_token_print();
                break;
            }
            insert_fn_loc(s_.literal_loc);
            break;
        }
        case '"': {
            ++s_.buf_ptr2;
            if (!scan1('"')) {
                print("No `\"' to end string literal");
                skip_token_print();
                break;
            }
            if (s_.trace) {
                print("\"");
                print_a_token();
                print("\"");
                print_ln(" is a string literal");
            }
            s_.literal_loc = str_lookup(s_.buffer, s_.buf_ptr1, token_len(), text_ilk, true);
            s_.fn_type[s_.literal_loc] = str_literal;
            ++s_.buf_ptr2;
            if (s_.lex_class[scan_char()] != 1 && s_.buf_ptr2 < s_.last && scan_char() != '}' && scan_char() != '%') {
                skip_illegal_stuff_after_token_print();
                break;
            }
            insert_fn_loc(s_.literal_loc);
            break;
        }
        case '\'': {
            ++s_.buf_ptr2;
            scan2_white('}', '%');
            if (s_.trace) {
                print("'");
                print_a_token();
                print(" is a quoted function ");
            }
            lower_case(s_.buffer, s_.buf_ptr1, token_len());
            s_.fn_loc = str_lookup(s_.buffer, s_.buf_ptr1, token_len(), bst_fn_ilk, false);
            if (!s_.hash_found) {
                skp_token_unknown_function_print();
            } else if (s_.fn_loc == s_.wiz_loc) {
                print_recursion_illegal();
            } else {
                if (s_.trace) {
                    print("of type ");
                    trace_pr_fn_class(s_.fn_loc);
                    print_newline();
                }
                insert_fn_loc(quote_next_fn);
                insert_fn_loc(s_.fn_loc);
            }
            break;
        }
        case '{': {
            s_.ex_buf[0] = '\'';
            int32_t end_of_num = 0;
            int_to_ASCII(s_.impl_fn_num, s_.ex_buf, 1, end_of_num);
            hash_loc impl_fn_loc = str_lookup(s_.ex_buf, 0, end_of_num, bst_fn_ilk, true);
            if (s_.hash_found)
                confusion("Already encountered implicit function");
            if (s_.trace) {
                print_a_pool_str(s_.hash_text[impl_fn_loc]);
                print_ln(" is an implicit function");
            }
            ++s_.impl_fn_num;
            s_.fn_type[impl_fn_loc] = wiz_defined;
            insert_fn_loc(quote_next_fn);
            insert_fn_loc(impl_fn_loc);
            ++s_.buf_ptr2;
            // Each group is scanned (and later executed) one level deeper
            // on the machine's stack: the nesting has a limit.
            if (s_.fn_nesting >= max_fn_nesting) {
                bst_ln_num_print();
                overflow("function nesting depth ", max_fn_nesting);
            }
            ++s_.fn_nesting;
            scan_fn_def(impl_fn_loc);
            --s_.fn_nesting;
            break;
        }
        default: {
            scan2_white('}', '%');
            if (s_.trace) {
                print_a_token();
                print(" is a function ");
            }
            lower_case(s_.buffer, s_.buf_ptr1, token_len());
            s_.fn_loc = str_lookup(s_.buffer, s_.buf_ptr1, token_len(), bst_fn_ilk, false);
            if (!s_.hash_found) {
                skp_token_unknown_function_print();
            } else if (s_.fn_loc == s_.wiz_loc) {
                print_recursion_illegal();
            } else {
                if (s_.trace) {
                    print("of type ");
                    trace_pr_fn_class(s_.fn_loc);
                    print_newline();
                }
                insert_fn_loc(s_.fn_loc);
            }
            break;
        }
        }
        if (!eat_bst_white_and_eof_check("function"))
            return;
    }
    insert_fn_loc(end_of_def);
    if (!s_.wiz_functions.reserve(int64_t(single_ptr) + s_.wiz_def_ptr)) {
        print("%d: ", single_ptr + s_.wiz_def_ptr);
        overflow("wizard-defined function space ", s_.wiz_functions.size);
    }
    s_.ilk_info[fn_hash_loc] = s_.wiz_def_ptr;
    std::memcpy(s_.wiz_functions + s_.wiz_def_ptr, singl_function.data(),
                sizeof(hash_loc) * static_cast<size_t>(single_ptr));
    s_.wiz_def_ptr += single_ptr;
    ++s_.buf_ptr2;
}

void MarqelBibTeX::bst_integers_command()
{
    if (!eat_bst_white_and_eof_check("integers"))
        return;
    if (!bst_get_and_check_left_brace("integers"))
        return;
    if (!eat_bst_white_and_eof_check("integers"))
        return;
    while (scan_char() != '}') {
        if (!bst_identifier_scan("integers"))
            return;
        if (s_.trace) {
            print_a_token();
            print_ln(" is an integer global-variable");
        }
        lower_case(s_.buffer, s_.buf_ptr1, token_len());
        s_.fn_loc = str_lookup(s_.buffer, s_.buf_ptr1, token_len(), bst_fn_ilk, true);
        if (s_.hash_found) {
            already_seen_function_print(s_.fn_loc);
            return;
        }
        s_.fn_type[s_.fn_loc] = int_global_var;
        s_.ilk_info[s_.fn_loc] = 0;
        if (!eat_bst_white_and_eof_check("integers"))
            return;
    }
    ++s_.buf_ptr2;
}

void MarqelBibTeX::bst_iterate_command()
{
    if (!s_.read_seen) {
        bst_err("Illegal, iterate command before read command");
        return;
    }
    if (!eat_bst_white_and_eof_check("iterate"))
        return;
    if (!bst_get_and_check_left_brace("iterate"))
        return;
    if (!eat_bst_white_and_eof_check("iterate"))
        return;
    if (!bst_identifier_scan("iterate"))
        return;
    if (s_.trace) {
        print_a_token();
        print_ln(" is a to be iterated function");
    }
    if (bad_argument_token())
        return;
    if (!eat_bst_white_and_eof_check("iterate"))
        return;
    if (!bst_get_and_check_right_brace("iterate"))
        return;
    init_command_execution();
    s_.mess_with_entries = true;
    for (s_.sort_cite_ptr = 0; s_.sort_cite_ptr < entries_to_process(); ++s_.sort_cite_ptr) {
        s_.cite_ptr = s_.cite_info[s_.sort_cite_ptr];
        if (s_.trace) {
            print_a_pool_str(s_.hash_text[s_.fn_loc]);
            print(" to be iterated on ");
            print_a_pool_str(s_.cite_list[s_.cite_ptr]);
            print_newline();
        }
        execute_fn(s_.fn_loc);
        check_command_execution();
    }
}

void MarqelBibTeX::bst_macro_command()
{
    if (s_.read_seen) {
        bst_err("Illegal, macro command after read command");
        return;
    }
    if (!eat_bst_white_and_eof_check("macro"))
        return;
    if (!bst_get_and_check_left_brace("macro"))
        return;
    if (!eat_bst_white_and_eof_check("macro"))
        return;
    if (!bst_identifier_scan("macro"))
        return;
    if (s_.trace) {
        print_a_token();
        print_ln(" is a macro");
    }
    lower_case(s_.buffer, s_.buf_ptr1, token_len());
    s_.macro_name_loc = str_lookup(s_.buffer, s_.buf_ptr1, token_len(), macro_ilk, true);
    if (s_.hash_found) {
        print_a_token();
        bst_err(" is already defined as a macro");
        return;
    }
    s_.ilk_info[s_.macro_name_loc] = s_.hash_text[s_.macro_name_loc];
    if (!eat_bst_white_and_eof_check("macro"))
        return;
    if (!bst_get_and_check_right_brace("macro"))
        return;
    if (!eat_bst_white_and_eof_check("macro"))
        return;
    if (!bst_get_and_check_left_brace("macro"))
        return;
    if (!eat_bst_white_and_eof_check("macro"))
        return;
    if (scan_char() != '"') {
        bst_err("A macro definition must be \"-delimited");
        return;
    }
    ++s_.buf_ptr2;
    if (!scan1('"')) {
        bst_err("There's no `\"' to end macro definition");
        return;
    }
    if (s_.trace) {
        print("\"");
        print_a_token();
        print("\"");
        print_ln(" is a macro string");
    }
    s_.macro_def_loc = str_lookup(s_.buffer, s_.buf_ptr1, token_len(), text_ilk, true);
    s_.fn_type[s_.macro_def_loc] = str_literal;
    s_.ilk_info[s_.macro_name_loc] = s_.hash_text[s_.macro_def_loc];
    ++s_.buf_ptr2;
    if (!eat_bst_white_and_eof_check("macro"))
        return;
    bst_get_and_check_right_brace("macro");
}

void MarqelBibTeX::bst_read_command()
{
    if (s_.read_seen) {
        bst_err("Illegal, another read command");
        return;
    }
    s_.read_seen = true;
    if (!s_.entry_seen) {
        bst_err("Illegal, read command before entry command");
        return;
    }
    s_.sv_ptr1 = s_.buf_ptr2;
    s_.sv_ptr2 = s_.last;
    for (s_.tmp_ptr = s_.sv_ptr1; s_.tmp_ptr < s_.sv_ptr2; ++s_.tmp_ptr)
        s_.sv_buffer[s_.tmp_ptr] = s_.buffer[s_.tmp_ptr];
    read_the_bib_files();
    s_.buf_ptr2 = s_.sv_ptr1;
    s_.last = s_.sv_ptr2;
    for (s_.tmp_ptr = s_.buf_ptr2; s_.tmp_ptr < s_.last; ++s_.tmp_ptr)
        s_.buffer[s_.tmp_ptr] = s_.sv_buffer[s_.tmp_ptr];
}

void MarqelBibTeX::bst_reverse_command()
{
    if (!s_.read_seen) {
        bst_err("Illegal, reverse command before read command");
        return;
    }
    if (!eat_bst_white_and_eof_check("reverse"))
        return;
    if (!bst_get_and_check_left_brace("reverse"))
        return;
    if (!eat_bst_white_and_eof_check("reverse"))
        return;
    if (!bst_identifier_scan("reverse"))
        return;
    if (s_.trace) {
        print_a_token();
        print_ln(" is a to be iterated in reverse function");
    }
    if (bad_argument_token())
        return;
    if (!eat_bst_white_and_eof_check("reverse"))
        return;
    if (!bst_get_and_check_right_brace("reverse"))
        return;
    init_command_execution();
    s_.mess_with_entries = true;
    if (entries_to_process() > 0) {
        s_.sort_cite_ptr = entries_to_process();
        do {
            --s_.sort_cite_ptr;
            s_.cite_ptr = s_.cite_info[s_.sort_cite_ptr];
            if (s_.trace) {
                print_a_pool_str(s_.hash_text[s_.fn_loc]);
                print(" to be iterated in reverse on ");
                print_a_pool_str(s_.cite_list[s_.cite_ptr]);
                print_newline();
            }
            execute_fn(s_.fn_loc);
            check_command_execution();
        } while (s_.sort_cite_ptr != 0);
    }
}

void MarqelBibTeX::bst_sort_command()
{
    if (!s_.read_seen) {
        bst_err("Illegal, sort command before read command");
        return;
    }
    if (s_.trace)
        print_ln("Sorting the entries");
    if (entries_to_process() > 1)
        quick_sort(0, s_.num_cites - 1);
    if (s_.trace)
        print_ln("Done sorting");
}

void MarqelBibTeX::bst_strings_command()
{
    if (!eat_bst_white_and_eof_check("strings"))
        return;
    if (!bst_get_and_check_left_brace("strings"))
        return;
    if (!eat_bst_white_and_eof_check("strings"))
        return;
    while (scan_char() != '}') {
        if (!bst_identifier_scan("strings"))
            return;
        if (s_.trace) {
            print_a_token();
            print_ln(" is a string global-variable");
        }
        lower_case(s_.buffer, s_.buf_ptr1, token_len());
        s_.fn_loc = str_lookup(s_.buffer, s_.buf_ptr1, token_len(), bst_fn_ilk, true);
        if (s_.hash_found) {
            already_seen_function_print(s_.fn_loc);
            return;
        }
        s_.fn_type[s_.fn_loc] = str_global_var;
        s_.ilk_info[s_.fn_loc] = s_.num_glb_strs;
        int64_t wanted = int64_t(s_.num_glb_strs) + 1;
        if (!s_.glb_str_ptr.reserve(wanted) || !s_.glb_str_end.reserve(wanted) ||
            !s_.global_strs.reserve(s_.glb_str_ptr.size, glob_str_size + 1))
            overflow("number of string global-variables ", s_.glb_str_ptr.size);
        ++s_.num_glb_strs;
        if (!eat_bst_white_and_eof_check("strings"))
            return;
    }
    ++s_.buf_ptr2;
}

} // namespace zkt
