// The top-level files and the reading of the auxiliary files.
#include "engine/bibliography/bibtex/MarqelBibTeX.h"

#include <cstring>

namespace zkt {

using namespace bibtex;

void MarqelBibTeX::get_the_top_level_aux_file_name()
{
    rt_.topLevelAuxName();
    bool ok = true;
    if (s_.aux_name_length + length(s_.s_aux_extension) > file_name_size ||
        s_.aux_name_length + length(s_.s_log_extension) > file_name_size ||
        s_.aux_name_length + length(s_.s_bbl_extension) > file_name_size) {
        sam_too_long_file_name_print();
        ok = false;
    }
    if (ok) {
        s_.name_length = s_.aux_name_length;
        add_extension(s_.s_aux_extension);
        s_.aux_ptr = 0;
        if (!rt_.a_open_in(s_.aux_file[s_.aux_ptr], 1)) {
            sam_wrong_file_name_print();
            ok = false;
        }
    }
    if (ok) {
        s_.name_length = s_.aux_name_length;
        add_extension(s_.s_log_extension);
        if (!rt_.a_open_out(s_.log_file)) {
            sam_wrong_file_name_print();
            ok = false;
        }
    }
    if (ok) {
        s_.name_length = s_.aux_name_length;
        add_extension(s_.s_bbl_extension);
        if (!rt_.a_open_out(s_.bbl_file)) {
            sam_wrong_file_name_print();
            ok = false;
        }
    }
    if (!ok) {
        print_ln("Aux file not found---giving up!");
        throw int32_t(1);
    }
    s_.name_length = s_.aux_name_length;
    add_extension(s_.s_aux_extension);
    for (s_.name_ptr = 0; s_.name_ptr < s_.name_length; ++s_.name_ptr)
        s_.buffer[s_.name_ptr + 1] = s_.name_of_file[s_.name_ptr];
    s_.top_lev_str = s_.hash_text[str_lookup(s_.buffer, 1, s_.aux_name_length, text_ilk, true)];
    s_.aux_list[s_.aux_ptr] = s_.hash_text[str_lookup(s_.buffer, 1, s_.name_length, aux_file_ilk, true)];
    if (s_.hash_found) {
        if (s_.trace)
            print_aux_name();
        confusion("Already encountered auxiliary file");
    }
    s_.aux_ln_stack[s_.aux_ptr] = 0;
}

bool MarqelBibTeX::pop_the_aux_stack()
{
    rt_.a_close(s_.aux_file[s_.aux_ptr]);
    if (s_.aux_ptr == 0)
        return true;
    --s_.aux_ptr;
    return false;
}

void MarqelBibTeX::get_aux_command_and_process()
{
    s_.buf_ptr2 = 0;
    if (!scan1('{'))
        return;
    s_.command_num = s_.ilk_info[str_lookup(s_.buffer, s_.buf_ptr1, token_len(), aux_command_ilk, false)];
    if (!s_.hash_found)
        return;
    switch (s_.command_num) {
    case 0: aux_bib_data_command(); break;
    case 1: aux_bib_style_command(); break;
    case 2: aux_citation_command(); break;
    case 3: aux_input_command(); break;
    default: confusion("Unknown auxiliary-file command");
    }
}

void MarqelBibTeX::aux_bib_data_command()
{
    if (s_.bib_seen) {
        aux_err_illegal_another_print(0);
        aux_err_print();
        return;
    }
    s_.bib_seen = true;
    while (scan_char() != '}') {
        ++s_.buf_ptr2;
        if (!scan2_white('}', ',')) {
            aux_err_no_right_brace_print();
            aux_err_print();
            return;
        }
        if (s_.lex_class[scan_char()] == 1) {
            aux_err_white_space_in_argument_print();
            aux_err_print();
            return;
        }
        if (s_.last > s_.buf_ptr2 + 1 && scan_char() == '}') {
            aux_err_stuff_after_right_brace_print();
            aux_err_print();
            return;
        }
        if (!s_.bib_list.reserve(int64_t(s_.bib_ptr) + 1) || !s_.bib_file.reserve(int64_t(s_.bib_ptr) + 1))
            overflow("number of database files ", s_.bib_list.size);
        s_.bib_list[s_.bib_ptr] = s_.hash_text[str_lookup(s_.buffer, s_.buf_ptr1, token_len(), bib_file_ilk, true)];
        if (s_.hash_found) {
            print("This database file appears more than once: ");
            print_bib_name();
            aux_err_print();
            return;
        }
        start_name(s_.bib_list[s_.bib_ptr]);
        add_extension(s_.s_bib_extension);
        if (!rt_.a_open_in(s_.bib_file[s_.bib_ptr], 0)) {
            print("I couldn't open database file ");
            print_bib_name();
            aux_err_print();
            return;
        }
        if (s_.trace) {
            print_a_pool_str(s_.bib_list[s_.bib_ptr]);
            print_a_pool_str(s_.s_bib_extension);
            print_ln(" is a bibdata file");
        }
        ++s_.bib_ptr;
    }
}

void MarqelBibTeX::aux_bib_style_command()
{
    if (s_.bst_seen) {
        aux_err_illegal_another_print(1);
        aux_err_print();
        return;
    }
    s_.bst_seen = true;
    ++s_.buf_ptr2;
    if (!scan1_white('}')) {
        aux_err_no_right_brace_print();
        aux_err_print();
        return;
    }
    if (s_.lex_class[scan_char()] == 1) {
        aux_err_white_space_in_argument_print();
        aux_err_print();
        return;
    }
    if (s_.last > s_.buf_ptr2 + 1) {
        aux_err_stuff_after_right_brace_print();
        aux_err_print();
        return;
    }
    s_.bst_str = s_.hash_text[str_lookup(s_.buffer, s_.buf_ptr1, token_len(), bst_file_ilk, true)];
    if (s_.hash_found) {
        if (s_.trace)
            print_bst_name();
        confusion("Already encountered style file");
    }
    start_name(s_.bst_str);
    add_extension(s_.s_bst_extension);
    if (!rt_.a_open_in(s_.bst_file, 0)) {
        print("I couldn't open style file ");
        print_bst_name();
        s_.bst_str = 0;
        aux_err_print();
        return;
    }
    print("The style file: ");
    print_bst_name();
}

void MarqelBibTeX::aux_citation_command()
{
    s_.citation_seen = true;
    while (scan_char() != '}') {
        ++s_.buf_ptr2;
        if (!scan2_white('}', ',')) {
            aux_err_no_right_brace_print();
            aux_err_print();
            return;
        }
        if (s_.lex_class[scan_char()] == 1) {
            aux_err_white_space_in_argument_print();
            aux_err_print();
            return;
        }
        if (s_.last > s_.buf_ptr2 + 1 && scan_char() == '}') {
            aux_err_stuff_after_right_brace_print();
            aux_err_print();
            return;
        }
        if (s_.trace) {
            out_token(s_.log_file);
            print(" cite key encountered");
        }
        if (token_len() == 1 && s_.buffer[s_.buf_ptr1] == '*') {
            if (s_.trace)
                print_ln("---entire database to be included");
            if (s_.all_entries) {
                print_ln("Multiple inclusions of entire database");
                aux_err_print();
                return;
            }
            s_.all_entries = true;
            s_.all_marker = s_.cite_ptr;
            continue;
        }
        for (s_.tmp_ptr = s_.buf_ptr1; s_.tmp_ptr < s_.buf_ptr2; ++s_.tmp_ptr)
            s_.ex_buf[s_.tmp_ptr] = s_.buffer[s_.tmp_ptr];
        lower_case(s_.ex_buf, s_.buf_ptr1, token_len());
        s_.lc_cite_loc = str_lookup(s_.ex_buf, s_.buf_ptr1, token_len(), lc_cite_ilk, true);
        if (s_.hash_found) {
            if (s_.trace)
                print_ln(" previously");
            s_.dummy_loc = str_lookup(s_.buffer, s_.buf_ptr1, token_len(), cite_ilk, false);
            if (!s_.hash_found) {
                print("Case mismatch error between cite keys ");
                print_a_token();
                print(" and ");
                print_a_pool_str(s_.cite_list[s_.ilk_info[s_.ilk_info[s_.lc_cite_loc]]]);
                print_newline();
                aux_err_print();
                return;
            }
        } else {
            if (s_.trace)
                print_newline();
            s_.cite_loc = str_lookup(s_.buffer, s_.buf_ptr1, token_len(), cite_ilk, true);
            if (s_.hash_found)
                confusion("Cite hash error");
            check_cite_overflow(s_.cite_ptr);
            s_.cite_list[s_.cite_ptr] = s_.hash_text[s_.cite_loc];
            s_.ilk_info[s_.cite_loc] = s_.cite_ptr;
            s_.ilk_info[s_.lc_cite_loc] = s_.cite_loc;
            ++s_.cite_ptr;
        }
    }
}

void MarqelBibTeX::aux_input_command()
{
    ++s_.buf_ptr2;
    if (!scan1_white('}')) {
        aux_err_no_right_brace_print();
        aux_err_print();
        return;
    }
    if (s_.lex_class[scan_char()] == 1) {
        aux_err_white_space_in_argument_print();
        aux_err_print();
        return;
    }
    if (s_.last > s_.buf_ptr2 + 1) {
        aux_err_stuff_after_right_brace_print();
        aux_err_print();
        return;
    }
    ++s_.aux_ptr;
    if (s_.aux_ptr == aux_stack_size) {
        print_a_token();
        print(": ");
        overflow("auxiliary file depth ", aux_stack_size);
    }
    bool aux_extension_ok = true;
    int32_t ext_len = length(s_.s_aux_extension);
    if (token_len() < ext_len)
        aux_extension_ok = false;
    else if (!str_eq_buf(s_.s_aux_extension, s_.buffer, s_.buf_ptr2 - ext_len, ext_len))
        aux_extension_ok = false;
    if (!aux_extension_ok) {
        print_a_token();
        print(" has a wrong extension");
        --s_.aux_ptr;
        aux_err_print();
        return;
    }
    s_.aux_list[s_.aux_ptr] = s_.hash_text[str_lookup(s_.buffer, s_.buf_ptr1, token_len(), aux_file_ilk, true)];
    if (s_.hash_found) {
        print("Already encountered file ");
        print_aux_name();
        --s_.aux_ptr;
        aux_err_print();
        return;
    }
    start_name(s_.aux_list[s_.aux_ptr]);
    std::memset(s_.name_of_file + s_.name_length, ' ', static_cast<size_t>(file_name_size - s_.name_length));
    if (!rt_.a_open_in(s_.aux_file[s_.aux_ptr], 1)) {
        print("I couldn't open auxiliary file ");
        print_aux_name();
        --s_.aux_ptr;
        aux_err_print();
        return;
    }
    print("A level-%d auxiliary file: ", s_.aux_ptr);
    print_aux_name();
    s_.aux_ln_stack[s_.aux_ptr] = 0;
}

void MarqelBibTeX::last_check_for_aux_errors()
{
    s_.num_cites = s_.cite_ptr;
    s_.num_bib_files = s_.bib_ptr;
    auto aux_end_err = [this](const char *what) {
        aux_end1_err_print();
        print("%s", what);
        aux_end2_err_print();
    };
    if (!s_.citation_seen)
        aux_end_err("\\citation commands");
    else if (s_.num_cites == 0 && !s_.all_entries)
        aux_end_err("cite keys");
    if (!s_.bib_seen)
        aux_end_err("\\bibdata command");
    else if (s_.num_bib_files == 0)
        aux_end_err("database files");
    if (!s_.bst_seen)
        aux_end_err("\\bibstyle command");
    else if (s_.bst_str == 0)
        aux_end_err("style file");
}

} // namespace zkt
