// The execution of style functions: the literal stack, the output buffer,
// the sort, and the built-in functions that do not look inside strings.
#include "engine/bibliography/bibtex/MarqelBibTeX.h"

#include <cstring>

namespace zkt {

using namespace bibtex;

void MarqelBibTeX::init_command_execution()
{
    s_.lit_stk_ptr = 0;
    s_.cmd_str_ptr = s_.str_ptr;
}

void MarqelBibTeX::check_command_execution()
{
    if (s_.lit_stk_ptr != 0) {
        print_ln("ptr=%d, stack=", s_.lit_stk_ptr);
        pop_whole_stack();
        print("---the literal stack isn't empty");
        bst_ex_warn_print();
    }
    if (s_.cmd_str_ptr != s_.str_ptr) {
        if (s_.trace)
            print_ln("Pointer is %d but should be %d", s_.str_ptr, s_.cmd_str_ptr);
        confusion("Nonempty empty string stack");
    }
}

void MarqelBibTeX::push_lit_stk(int32_t push_lt, uint8_t push_type)
{
    s_.lit_stack[s_.lit_stk_ptr] = push_lt;
    s_.lit_stk_type[s_.lit_stk_ptr] = push_type;
    if (s_.trace) {
        for (int32_t i = 0; i <= s_.lit_stk_ptr; ++i)
            print("  ");
        print("Pushing ");
        switch (push_type) {
        case stk_int: print_ln("%d", push_lt); break;
        case stk_str:
            print("\"");
            print_a_pool_str(push_lt);
            print_ln("\"");
            break;
        case stk_fn:
            print("`");
            print_a_pool_str(s_.hash_text[push_lt]);
            print_ln("'");
            break;
        case stk_field_missing:
            print("missing field `");
            print_a_pool_str(push_lt);
            print_ln("'");
            break;
        case stk_empty: print_ln("a bad literal--popped from an empty stack"); break;
        default: confusion("Unknown literal type");
        }
    }
    // The stack grows as far as its largest size: a style that pushes without
    // end meets the overflow, not the machine's memory.
    if (s_.lit_stk_ptr + 1 >= s_.lit_stack.size &&
        (!s_.lit_stack.reserve(int64_t(s_.lit_stk_ptr) + 2, max_lit_stk_size) ||
         !s_.lit_stk_type.reserve(int64_t(s_.lit_stk_ptr) + 2, max_lit_stk_size)))
        overflow("literal-stack size ", max_lit_stk_size);
    ++s_.lit_stk_ptr;
}

void MarqelBibTeX::pop_lit_stk(int32_t &pop_lit, uint8_t &pop_type)
{
    if (s_.lit_stk_ptr == 0) {
        print("You can't pop an empty literal stack");
        bst_ex_warn_print();
        pop_type = stk_empty;
        return;
    }
    --s_.lit_stk_ptr;
    pop_lit = s_.lit_stack[s_.lit_stk_ptr];
    pop_type = s_.lit_stk_type[s_.lit_stk_ptr];
    if (pop_type == stk_str && pop_lit >= s_.cmd_str_ptr) {
        if (pop_lit != s_.str_ptr - 1)
            confusion("Nontop top of string stack");
        flush_string();
    }
}

void MarqelBibTeX::repush_string()
{
    if (s_.lit_stack[s_.lit_stk_ptr] >= s_.cmd_str_ptr)
        unflush_string();
    ++s_.lit_stk_ptr;
}

void MarqelBibTeX::pop_top_and_print()
{
    int32_t stk_lt = 0;
    uint8_t stk_tp = 0;
    pop_lit_stk(stk_lt, stk_tp);
    if (stk_tp == stk_empty)
        print_ln("Empty literal");
    else
        print_lit(stk_lt, stk_tp);
}

void MarqelBibTeX::pop_whole_stack()
{
    while (s_.lit_stk_ptr > 0)
        pop_top_and_print();
}

void MarqelBibTeX::add_pool_buf_and_push()
{
    str_room(s_.ex_buf_length);
    std::memcpy(s_.str_pool + s_.pool_ptr, s_.ex_buf, static_cast<size_t>(s_.ex_buf_length));
    s_.pool_ptr += s_.ex_buf_length;
    s_.ex_buf_ptr = s_.ex_buf_length;
    push_lit_stk(make_string(), stk_str);
}

void MarqelBibTeX::add_buf_pool(str_number p_str)
{
    s_.p_ptr1 = s_.str_start[p_str];
    s_.p_ptr2 = s_.str_start[p_str + 1];
    while (s_.ex_buf_length + (s_.p_ptr2 - s_.p_ptr1) > s_.buf_size)
        buffer_overflow();
    s_.ex_buf_ptr = s_.ex_buf_length;
    while (s_.p_ptr1 < s_.p_ptr2)
        s_.ex_buf[s_.ex_buf_ptr++] = s_.str_pool[s_.p_ptr1++];
    s_.ex_buf_length = s_.ex_buf_ptr;
}

void MarqelBibTeX::output_bbl_line()
{
    if (s_.out_buf_length != 0) {
        while (s_.out_buf_length > 0 && s_.lex_class[s_.out_buf[s_.out_buf_length - 1]] == 1)
            --s_.out_buf_length;
        if (s_.out_buf_length == 0)
            return;
        rt_.write(s_.bbl_file, s_.out_buf, static_cast<size_t>(s_.out_buf_length));
    }
    rt_.write(s_.bbl_file, "\n", 1);
    ++s_.bbl_line_num;
    s_.out_buf_length = 0;
}

void MarqelBibTeX::add_out_pool(str_number p_str)
{
    s_.p_ptr1 = s_.str_start[p_str];
    s_.p_ptr2 = s_.str_start[p_str + 1];
    while (s_.out_buf_length + (s_.p_ptr2 - s_.p_ptr1) > s_.buf_size)
        buffer_overflow();
    s_.out_buf_ptr = s_.out_buf_length;
    while (s_.p_ptr1 < s_.p_ptr2)
        s_.out_buf[s_.out_buf_ptr++] = s_.str_pool[s_.p_ptr1++];
    s_.out_buf_length = s_.out_buf_ptr;
    bool unbreakable_tail = false;
    while (s_.out_buf_length > max_print_line && !unbreakable_tail) {
        int32_t end_ptr = s_.out_buf_length;
        s_.out_buf_ptr = max_print_line;
        bool break_pt_found = false;
        while (s_.lex_class[s_.out_buf[s_.out_buf_ptr]] != 1 && s_.out_buf_ptr >= min_print_line)
            --s_.out_buf_ptr;
        if (s_.out_buf_ptr == min_print_line - 1) {
            s_.out_buf_ptr = max_print_line + 1;
            while (s_.out_buf_ptr < end_ptr && s_.lex_class[s_.out_buf[s_.out_buf_ptr]] != 1)
                ++s_.out_buf_ptr;
            if (s_.out_buf_ptr == end_ptr) {
                unbreakable_tail = true;
            } else {
                break_pt_found = true;
                while (s_.out_buf_ptr + 1 < end_ptr && s_.lex_class[s_.out_buf[s_.out_buf_ptr + 1]] == 1)
                    ++s_.out_buf_ptr;
            }
        } else {
            break_pt_found = true;
        }
        if (break_pt_found) {
            s_.out_buf_length = s_.out_buf_ptr;
            int32_t break_ptr = s_.out_buf_length + 1;
            output_bbl_line();
            s_.out_buf[0] = ' ';
            s_.out_buf[1] = ' ';
            s_.out_buf_ptr = 2;
            for (s_.tmp_ptr = break_ptr; s_.tmp_ptr < end_ptr; ++s_.tmp_ptr)
                s_.out_buf[s_.out_buf_ptr++] = s_.out_buf[s_.tmp_ptr];
            s_.out_buf_length = end_ptr - break_ptr + 2;
        }
    }
}

// ---------------------------------------------------------------- sorting

void MarqelBibTeX::swap(int32_t swap1, int32_t swap2)
{
    int32_t innocent_bystander = s_.cite_info[swap2];
    s_.cite_info[swap2] = s_.cite_info[swap1];
    s_.cite_info[swap1] = innocent_bystander;
}

bool MarqelBibTeX::less_than(int32_t arg1, int32_t arg2)
{
    const uint8_t *key1 = s_.entry_strs[arg1 * s_.num_ent_strs + s_.sort_key_num];
    const uint8_t *key2 = s_.entry_strs[arg2 * s_.num_ent_strs + s_.sort_key_num];
    for (int32_t char_ptr = 0;; ++char_ptr) {
        uint8_t char1 = key1[char_ptr];
        uint8_t char2 = key2[char_ptr];
        if (char1 == end_of_string) {
            if (char2 == end_of_string) {
                if (arg1 < arg2)
                    return true;
                if (arg1 > arg2)
                    return false;
                confusion("Duplicate sort key");
            }
            return true;
        }
        if (char2 == end_of_string)
            return false;
        if (char1 < char2)
            return true;
        if (char1 > char2)
            return false;
    }
}

void MarqelBibTeX::quick_sort(int32_t left_end, int32_t right_end)
{
    if (s_.trace)
        print_ln("Sorting %d through %d", left_end, right_end);
    int32_t *sorted_cites = s_.cite_info;
    if (right_end - left_end < short_list) {
        for (int32_t insert_ptr = left_end + 1; insert_ptr <= right_end; ++insert_ptr) {
            for (int32_t right = insert_ptr; right >= left_end + 1; --right) {
                if (less_than(sorted_cites[right - 1], sorted_cites[right]))
                    break;
                swap(right - 1, right);
            }
        }
        return;
    }
    int32_t left = left_end + end_offset;
    int32_t middle = (left_end + right_end) / 2;
    int32_t right = right_end - end_offset;
    if (less_than(sorted_cites[left], sorted_cites[middle])) {
        if (less_than(sorted_cites[middle], sorted_cites[right]))
            swap(left_end, middle);
        else if (less_than(sorted_cites[left], sorted_cites[right]))
            swap(left_end, right);
        else
            swap(left_end, left);
    } else if (less_than(sorted_cites[right], sorted_cites[middle])) {
        swap(left_end, middle);
    } else if (less_than(sorted_cites[right], sorted_cites[left])) {
        swap(left_end, right);
    } else {
        swap(left_end, left);
    }
    int32_t partition = sorted_cites[left_end];
    left = left_end + 1;
    right = right_end;
    do {
        while (less_than(sorted_cites[left], partition))
            ++left;
        while (less_than(partition, sorted_cites[right]))
            --right;
        if (left < right) {
            swap(left, right);
            ++left;
            --right;
        }
    } while (left != right + 1);
    swap(left_end, right);
    quick_sort(left_end, right - 1);
    quick_sort(left, right_end);
}

// ---------------------------------------------------------------- execute_fn

void MarqelBibTeX::execute_fn(hash_loc ex_fn_loc)
{
    // Every loop of a style and every function call passes here: a stop is
    // heard within one step, and functions that call one another without
    // end (call.type$ inside an entry type's own function) end the run
    // before the machine stack does.
    check_stop();
    char here;
    if (s_.ex_fn_depth >= max_ex_depth || (s_.stack_limit && &here < s_.stack_limit)) [[unlikely]]
        overflow("function-call depth ", max_ex_depth);
    ++s_.ex_fn_depth;
    execute_fn_body(ex_fn_loc);
    --s_.ex_fn_depth;
}

void MarqelBibTeX::execute_fn_body(hash_loc ex_fn_loc)
{
    if (s_.trace) {
        print("execute_fn `");
        print_a_pool_str(s_.hash_text[ex_fn_loc]);
        print_ln("'");
    }
    switch (s_.fn_type[ex_fn_loc]) {
    case built_in: {
        int32_t n = s_.ilk_info[ex_fn_loc];
        if (s_.stat && n >= 0 && n < num_blt_in_fns)
            ++s_.execution_count[n];
        switch (n) {
        case 0: x_equals(); break;
        case 1: x_greater_than(); break;
        case 2: x_less_than(); break;
        case 3: x_plus(); break;
        case 4: x_minus(); break;
        case 5: x_concatenate(); break;
        case 6: x_gets(); break;
        case 7: x_add_period(); break;
        case 8: // call.type$
            if (!s_.mess_with_entries)
                bst_cant_mess_with_entries_print();
            else if (s_.type_list[s_.cite_ptr] == undefined)
                execute_fn(s_.b_default);
            else if (s_.type_list[s_.cite_ptr] != empty)
                execute_fn(s_.type_list[s_.cite_ptr]);
            break;
        case 9: x_change_case(); break;
        case 10: x_chr_to_int(); break;
        case 11: x_cite(); break;
        case 12: x_duplicate(); break;
        case 13: x_empty(); break;
        case 14: x_format_name(); break;
        case 15: // if$
            pop_lit_stk(s_.pop_lit1, s_.pop_typ1);
            pop_lit_stk(s_.pop_lit2, s_.pop_typ2);
            pop_lit_stk(s_.pop_lit3, s_.pop_typ3);
            if (s_.pop_typ1 != stk_fn)
                print_wrong_stk_lit(s_.pop_lit1, s_.pop_typ1, stk_fn);
            else if (s_.pop_typ2 != stk_fn)
                print_wrong_stk_lit(s_.pop_lit2, s_.pop_typ2, stk_fn);
            else if (s_.pop_typ3 != stk_int)
                print_wrong_stk_lit(s_.pop_lit3, s_.pop_typ3, stk_int);
            else if (s_.pop_lit3 > 0)
                execute_fn(s_.pop_lit2);
            else
                execute_fn(s_.pop_lit1);
            break;
        case 16: x_int_to_chr(); break;
        case 17: x_int_to_str(); break;
        case 18: x_missing(); break;
        case 19: output_bbl_line(); break;
        case 20: x_num_names(); break;
        case 21: pop_lit_stk(s_.pop_lit1, s_.pop_typ1); break;
        case 22: x_preamble(); break;
        case 23: x_purify(); break;
        case 24: x_quote(); break;
        case 25: break;
        case 26: pop_whole_stack(); break;
        case 27: x_substring(); break;
        case 28: x_swap(); break;
        case 29: x_text_length(); break;
        case 30: x_text_prefix(); break;
        case 31: pop_top_and_print(); break;
        case 32: x_type(); break;
        case 33: x_warning(); break;
        case 34: { // while$
            int32_t r_pop_lt1 = 0, r_pop_lt2 = 0;
            uint8_t r_pop_tp1 = 0, r_pop_tp2 = 0;
            pop_lit_stk(r_pop_lt1, r_pop_tp1);
            pop_lit_stk(r_pop_lt2, r_pop_tp2);
            if (r_pop_tp1 != stk_fn) {
                print_wrong_stk_lit(r_pop_lt1, r_pop_tp1, stk_fn);
            } else if (r_pop_tp2 != stk_fn) {
                print_wrong_stk_lit(r_pop_lt2, r_pop_tp2, stk_fn);
            } else {
                for (;;) {
                    execute_fn(r_pop_lt2);
                    pop_lit_stk(s_.pop_lit1, s_.pop_typ1);
                    if (s_.pop_typ1 != stk_int) {
                        print_wrong_stk_lit(s_.pop_lit1, s_.pop_typ1, stk_int);
                        break;
                    }
                    if (s_.pop_lit1 > 0)
                        execute_fn(r_pop_lt1);
                    else
                        break;
                }
            }
            break;
        }
        case 35: x_width(); break;
        case 36: x_write(); break;
        default: confusion("Unknown built-in function");
        }
        break;
    }
    case wiz_defined: {
        int32_t wiz_ptr = s_.ilk_info[ex_fn_loc];
        while (s_.wiz_functions[wiz_ptr] != end_of_def) {
            if (s_.wiz_functions[wiz_ptr] != quote_next_fn) {
                execute_fn(s_.wiz_functions[wiz_ptr]);
            } else {
                ++wiz_ptr;
                push_lit_stk(s_.wiz_functions[wiz_ptr], stk_fn);
            }
            ++wiz_ptr;
        }
        break;
    }
    case int_literal: push_lit_stk(s_.ilk_info[ex_fn_loc], stk_int); break;
    case str_literal: push_lit_stk(s_.hash_text[ex_fn_loc], stk_str); break;
    case field:
        if (!s_.mess_with_entries) {
            bst_cant_mess_with_entries_print();
        } else {
            s_.field_ptr = s_.cite_ptr * s_.num_fields + s_.ilk_info[ex_fn_loc];
            if (s_.field_info[s_.field_ptr] == missing)
                push_lit_stk(s_.hash_text[ex_fn_loc], stk_field_missing);
            else
                push_lit_stk(s_.field_info[s_.field_ptr], stk_str);
        }
        break;
    case int_entry_var:
        if (!s_.mess_with_entries)
            bst_cant_mess_with_entries_print();
        else
            push_lit_stk(s_.entry_ints[s_.cite_ptr * s_.num_ent_ints + s_.ilk_info[ex_fn_loc]], stk_int);
        break;
    case str_entry_var:
        if (!s_.mess_with_entries) {
            bst_cant_mess_with_entries_print();
        } else {
            s_.str_ent_ptr = s_.cite_ptr * s_.num_ent_strs + s_.ilk_info[ex_fn_loc];
            const uint8_t *value = s_.entry_strs[s_.str_ent_ptr];
            s_.ex_buf_ptr = 0;
            while (s_.ex_buf_ptr <= ent_str_size && value[s_.ex_buf_ptr] != end_of_string) {
                s_.ex_buf[s_.ex_buf_ptr] = value[s_.ex_buf_ptr];
                ++s_.ex_buf_ptr;
            }
            s_.ex_buf_length = s_.ex_buf_ptr;
            add_pool_buf_and_push();
        }
        break;
    case int_global_var: push_lit_stk(s_.ilk_info[ex_fn_loc], stk_int); break;
    case str_global_var:
        s_.str_glb_ptr = s_.ilk_info[ex_fn_loc];
        if (s_.glb_str_ptr[s_.str_glb_ptr] > 0) {
            push_lit_stk(s_.glb_str_ptr[s_.str_glb_ptr], stk_str);
        } else {
            str_room(s_.glb_str_end[s_.str_glb_ptr]);
            for (s_.glob_chr_ptr = 0; s_.glob_chr_ptr < s_.glb_str_end[s_.str_glb_ptr]; ++s_.glob_chr_ptr)
                append_char(s_.global_strs[s_.str_glb_ptr][s_.glob_chr_ptr]);
            push_lit_stk(make_string(), stk_str);
        }
        break;
    default: confusion("Unknown function class");
    }
}

// ---------------------------------------------------------------- simple built-ins

void MarqelBibTeX::x_equals()
{
    pop_lit_stk(s_.pop_lit1, s_.pop_typ1);
    pop_lit_stk(s_.pop_lit2, s_.pop_typ2);
    if (s_.pop_typ1 != s_.pop_typ2) {
        if (s_.pop_typ1 != stk_empty && s_.pop_typ2 != stk_empty) {
            print_stk_lit(s_.pop_lit1, s_.pop_typ1);
            print(", ");
            print_stk_lit(s_.pop_lit2, s_.pop_typ2);
            print_newline();
            print("---they aren't the same literal types");
            bst_ex_warn_print();
        }
        push_lit_stk(0, stk_int);
    } else if (s_.pop_typ1 != stk_int && s_.pop_typ1 != stk_str) {
        if (s_.pop_typ1 != stk_empty) {
            print_stk_lit(s_.pop_lit1, s_.pop_typ1);
            print(", not an integer or a string,");
            bst_ex_warn_print();
        }
        push_lit_stk(0, stk_int);
    } else if (s_.pop_typ1 == stk_int) {
        push_lit_stk(s_.pop_lit2 == s_.pop_lit1 ? 1 : 0, stk_int);
    } else {
        push_lit_stk(str_eq_str(s_.pop_lit2, s_.pop_lit1) ? 1 : 0, stk_int);
    }
}

void MarqelBibTeX::x_greater_than()
{
    pop_lit_stk(s_.pop_lit1, s_.pop_typ1);
    pop_lit_stk(s_.pop_lit2, s_.pop_typ2);
    if (s_.pop_typ1 != stk_int) {
        print_wrong_stk_lit(s_.pop_lit1, s_.pop_typ1, stk_int);
        push_lit_stk(0, stk_int);
    } else if (s_.pop_typ2 != stk_int) {
        print_wrong_stk_lit(s_.pop_lit2, s_.pop_typ2, stk_int);
        push_lit_stk(0, stk_int);
    } else {
        push_lit_stk(s_.pop_lit2 > s_.pop_lit1 ? 1 : 0, stk_int);
    }
}

void MarqelBibTeX::x_less_than()
{
    pop_lit_stk(s_.pop_lit1, s_.pop_typ1);
    pop_lit_stk(s_.pop_lit2, s_.pop_typ2);
    if (s_.pop_typ1 != stk_int) {
        print_wrong_stk_lit(s_.pop_lit1, s_.pop_typ1, stk_int);
        push_lit_stk(0, stk_int);
    } else if (s_.pop_typ2 != stk_int) {
        print_wrong_stk_lit(s_.pop_lit2, s_.pop_typ2, stk_int);
        push_lit_stk(0, stk_int);
    } else {
        push_lit_stk(s_.pop_lit2 < s_.pop_lit1 ? 1 : 0, stk_int);
    }
}

void MarqelBibTeX::x_plus()
{
    pop_lit_stk(s_.pop_lit1, s_.pop_typ1);
    pop_lit_stk(s_.pop_lit2, s_.pop_typ2);
    if (s_.pop_typ1 != stk_int) {
        print_wrong_stk_lit(s_.pop_lit1, s_.pop_typ1, stk_int);
        push_lit_stk(0, stk_int);
    } else if (s_.pop_typ2 != stk_int) {
        print_wrong_stk_lit(s_.pop_lit2, s_.pop_typ2, stk_int);
        push_lit_stk(0, stk_int);
    } else {
        push_lit_stk(static_cast<int32_t>(static_cast<uint32_t>(s_.pop_lit2) + static_cast<uint32_t>(s_.pop_lit1)),
                     stk_int);
    }
}

void MarqelBibTeX::x_minus()
{
    pop_lit_stk(s_.pop_lit1, s_.pop_typ1);
    pop_lit_stk(s_.pop_lit2, s_.pop_typ2);
    if (s_.pop_typ1 != stk_int) {
        print_wrong_stk_lit(s_.pop_lit1, s_.pop_typ1, stk_int);
        push_lit_stk(0, stk_int);
    } else if (s_.pop_typ2 != stk_int) {
        print_wrong_stk_lit(s_.pop_lit2, s_.pop_typ2, stk_int);
        push_lit_stk(0, stk_int);
    } else {
        push_lit_stk(static_cast<int32_t>(static_cast<uint32_t>(s_.pop_lit2) - static_cast<uint32_t>(s_.pop_lit1)),
                     stk_int);
    }
}

void MarqelBibTeX::x_concatenate()
{
    pop_lit_stk(s_.pop_lit1, s_.pop_typ1);
    pop_lit_stk(s_.pop_lit2, s_.pop_typ2);
    if (s_.pop_typ1 != stk_str) {
        print_wrong_stk_lit(s_.pop_lit1, s_.pop_typ1, stk_str);
        push_lit_stk(s_.s_null, stk_str);
        return;
    }
    if (s_.pop_typ2 != stk_str) {
        print_wrong_stk_lit(s_.pop_lit2, s_.pop_typ2, stk_str);
        push_lit_stk(s_.s_null, stk_str);
        return;
    }
    const int32_t a = s_.pop_lit1, b = s_.pop_lit2;
    if (b >= s_.cmd_str_ptr) {
        if (a >= s_.cmd_str_ptr) {
            s_.str_start[a] = s_.str_start[a + 1];
            unflush_string();
            ++s_.lit_stk_ptr;
        } else if (length(b) == 0) {
            push_lit_stk(a, stk_str);
        } else {
            s_.pool_ptr = s_.str_start[b + 1];
            str_room(length(a));
            for (s_.sp_ptr = s_.str_start[a]; s_.sp_ptr < s_.str_start[a + 1]; ++s_.sp_ptr)
                append_char(s_.str_pool[s_.sp_ptr]);
            push_lit_stk(make_string(), stk_str);
        }
    } else if (a >= s_.cmd_str_ptr) {
        if (length(b) == 0) {
            unflush_string();
            s_.lit_stack[s_.lit_stk_ptr] = a;
            ++s_.lit_stk_ptr;
        } else if (length(a) == 0) {
            ++s_.lit_stk_ptr;
        } else {
            s_.sp_length = length(a);
            s_.sp2_length = length(b);
            str_room(s_.sp_length + s_.sp2_length);
            s_.sp_ptr = s_.str_start[a + 1];
            s_.sp_end = s_.str_start[a];
            s_.sp_xptr1 = s_.sp_ptr + s_.sp2_length;
            while (s_.sp_ptr > s_.sp_end) {
                --s_.sp_ptr;
                --s_.sp_xptr1;
                s_.str_pool[s_.sp_xptr1] = s_.str_pool[s_.sp_ptr];
            }
            for (s_.sp_ptr = s_.str_start[b]; s_.sp_ptr < s_.str_start[b + 1]; ++s_.sp_ptr)
                append_char(s_.str_pool[s_.sp_ptr]);
            s_.pool_ptr += s_.sp_length;
            push_lit_stk(make_string(), stk_str);
        }
    } else {
        if (length(a) == 0) {
            ++s_.lit_stk_ptr;
        } else if (length(b) == 0) {
            push_lit_stk(a, stk_str);
        } else {
            str_room(length(a) + length(b));
            for (s_.sp_ptr = s_.str_start[b]; s_.sp_ptr < s_.str_start[b + 1]; ++s_.sp_ptr)
                append_char(s_.str_pool[s_.sp_ptr]);
            for (s_.sp_ptr = s_.str_start[a]; s_.sp_ptr < s_.str_start[a + 1]; ++s_.sp_ptr)
                append_char(s_.str_pool[s_.sp_ptr]);
            push_lit_stk(make_string(), stk_str);
        }
    }
}

void MarqelBibTeX::x_gets()
{
    pop_lit_stk(s_.pop_lit1, s_.pop_typ1);
    pop_lit_stk(s_.pop_lit2, s_.pop_typ2);
    if (s_.pop_typ1 != stk_fn) {
        print_wrong_stk_lit(s_.pop_lit1, s_.pop_typ1, stk_fn);
        return;
    }
    uint8_t t = s_.fn_type[s_.pop_lit1];
    if (!s_.mess_with_entries && (t == str_entry_var || t == int_entry_var)) {
        bst_cant_mess_with_entries_print();
        return;
    }
    switch (t) {
    case int_entry_var:
        if (s_.pop_typ2 != stk_int)
            print_wrong_stk_lit(s_.pop_lit2, s_.pop_typ2, stk_int);
        else
            s_.entry_ints[s_.cite_ptr * s_.num_ent_ints + s_.ilk_info[s_.pop_lit1]] = s_.pop_lit2;
        break;
    case str_entry_var:
        if (s_.pop_typ2 != stk_str) {
            print_wrong_stk_lit(s_.pop_lit2, s_.pop_typ2, stk_str);
        } else {
            s_.str_ent_ptr = s_.cite_ptr * s_.num_ent_strs + s_.ilk_info[s_.pop_lit1];
            s_.ent_chr_ptr = 0;
            s_.sp_ptr = s_.str_start[s_.pop_lit2];
            s_.sp_xptr1 = s_.str_start[s_.pop_lit2 + 1];
            if (s_.sp_xptr1 - s_.sp_ptr > ent_str_size) {
                bst_1print_string_size_exceeded();
                print("%d, the entry", ent_str_size);
                bst_2print_string_size_exceeded();
                s_.sp_xptr1 = s_.sp_ptr + ent_str_size;
            }
            while (s_.sp_ptr < s_.sp_xptr1)
                s_.entry_strs[s_.str_ent_ptr][s_.ent_chr_ptr++] = s_.str_pool[s_.sp_ptr++];
            s_.entry_strs[s_.str_ent_ptr][s_.ent_chr_ptr] = end_of_string;
        }
        break;
    case int_global_var:
        if (s_.pop_typ2 != stk_int)
            print_wrong_stk_lit(s_.pop_lit2, s_.pop_typ2, stk_int);
        else
            s_.ilk_info[s_.pop_lit1] = s_.pop_lit2;
        break;
    case str_global_var:
        if (s_.pop_typ2 != stk_str) {
            print_wrong_stk_lit(s_.pop_lit2, s_.pop_typ2, stk_str);
        } else {
            s_.str_glb_ptr = s_.ilk_info[s_.pop_lit1];
            if (s_.pop_lit2 < s_.cmd_str_ptr) {
                s_.glb_str_ptr[s_.str_glb_ptr] = s_.pop_lit2;
            } else {
                s_.glb_str_ptr[s_.str_glb_ptr] = 0;
                s_.glob_chr_ptr = 0;
                s_.sp_ptr = s_.str_start[s_.pop_lit2];
                s_.sp_end = s_.str_start[s_.pop_lit2 + 1];
                if (s_.sp_end - s_.sp_ptr > glob_str_size) {
                    bst_1print_string_size_exceeded();
                    print("%d, the global", glob_str_size);
                    bst_2print_string_size_exceeded();
                    s_.sp_end = s_.sp_ptr + glob_str_size;
                }
                while (s_.sp_ptr < s_.sp_end)
                    s_.global_strs[s_.str_glb_ptr][s_.glob_chr_ptr++] = s_.str_pool[s_.sp_ptr++];
                s_.glb_str_end[s_.str_glb_ptr] = s_.glob_chr_ptr;
            }
        }
        break;
    default:
        print("You can't assign to type ");
        print_fn_class(s_.pop_lit1);
        print(", a nonvariable function class");
        bst_ex_warn_print();
    }
}

void MarqelBibTeX::x_chr_to_int()
{
    pop_lit_stk(s_.pop_lit1, s_.pop_typ1);
    if (s_.pop_typ1 != stk_str) {
        print_wrong_stk_lit(s_.pop_lit1, s_.pop_typ1, stk_str);
        push_lit_stk(0, stk_int);
    } else if (length(s_.pop_lit1) != 1) {
        print("\"");
        print_a_pool_str(s_.pop_lit1);
        print("\" isn't a single character");
        bst_ex_warn_print();
        push_lit_stk(0, stk_int);
    } else {
        push_lit_stk(s_.str_pool[s_.str_start[s_.pop_lit1]], stk_int);
    }
}

void MarqelBibTeX::x_cite()
{
    if (!s_.mess_with_entries)
        bst_cant_mess_with_entries_print();
    else
        push_lit_stk(s_.cite_list[s_.cite_ptr], stk_str);
}

void MarqelBibTeX::x_duplicate()
{
    pop_lit_stk(s_.pop_lit1, s_.pop_typ1);
    if (s_.pop_typ1 != stk_str) {
        push_lit_stk(s_.pop_lit1, s_.pop_typ1);
        push_lit_stk(s_.pop_lit1, s_.pop_typ1);
        return;
    }
    repush_string();
    if (s_.pop_lit1 < s_.cmd_str_ptr) {
        push_lit_stk(s_.pop_lit1, s_.pop_typ1);
    } else {
        str_room(length(s_.pop_lit1));
        for (s_.sp_ptr = s_.str_start[s_.pop_lit1]; s_.sp_ptr < s_.str_start[s_.pop_lit1 + 1]; ++s_.sp_ptr)
            append_char(s_.str_pool[s_.sp_ptr]);
        push_lit_stk(make_string(), stk_str);
    }
}

void MarqelBibTeX::x_empty()
{
    pop_lit_stk(s_.pop_lit1, s_.pop_typ1);
    switch (s_.pop_typ1) {
    case stk_str:
        for (s_.sp_ptr = s_.str_start[s_.pop_lit1]; s_.sp_ptr < s_.str_start[s_.pop_lit1 + 1]; ++s_.sp_ptr) {
            if (s_.lex_class[s_.str_pool[s_.sp_ptr]] != 1) {
                push_lit_stk(0, stk_int);
                return;
            }
        }
        push_lit_stk(1, stk_int);
        break;
    case stk_field_missing: push_lit_stk(1, stk_int); break;
    case stk_empty: push_lit_stk(0, stk_int); break;
    default:
        print_stk_lit(s_.pop_lit1, s_.pop_typ1);
        print(", not a string or missing field,");
        bst_ex_warn_print();
        push_lit_stk(0, stk_int);
    }
}

void MarqelBibTeX::x_int_to_chr()
{
    pop_lit_stk(s_.pop_lit1, s_.pop_typ1);
    if (s_.pop_typ1 != stk_int) {
        print_wrong_stk_lit(s_.pop_lit1, s_.pop_typ1, stk_int);
        push_lit_stk(s_.s_null, stk_str);
    } else if (s_.pop_lit1 < 0 || s_.pop_lit1 > 127) {
        print("%d isn't valid ASCII", s_.pop_lit1);
        bst_ex_warn_print();
        push_lit_stk(s_.s_null, stk_str);
    } else {
        str_room(1);
        append_char(static_cast<uint8_t>(s_.pop_lit1));
        push_lit_stk(make_string(), stk_str);
    }
}

void MarqelBibTeX::x_int_to_str()
{
    pop_lit_stk(s_.pop_lit1, s_.pop_typ1);
    if (s_.pop_typ1 != stk_int) {
        print_wrong_stk_lit(s_.pop_lit1, s_.pop_typ1, stk_int);
        push_lit_stk(s_.s_null, stk_str);
    } else {
        int_to_ASCII(s_.pop_lit1, s_.ex_buf, 0, s_.ex_buf_length);
        add_pool_buf_and_push();
    }
}

void MarqelBibTeX::x_missing()
{
    pop_lit_stk(s_.pop_lit1, s_.pop_typ1);
    if (!s_.mess_with_entries) {
        bst_cant_mess_with_entries_print();
    } else if (s_.pop_typ1 != stk_str && s_.pop_typ1 != stk_field_missing) {
        if (s_.pop_typ1 != stk_empty) {
            print_stk_lit(s_.pop_lit1, s_.pop_typ1);
            print(", not a string or missing field,");
            bst_ex_warn_print();
        }
        push_lit_stk(0, stk_int);
    } else {
        push_lit_stk(s_.pop_typ1 == stk_field_missing ? 1 : 0, stk_int);
    }
}

void MarqelBibTeX::x_preamble()
{
    s_.ex_buf_length = 0;
    for (s_.preamble_ptr = 0; s_.preamble_ptr < s_.num_preamble_strings; ++s_.preamble_ptr)
        add_buf_pool(s_.s_preamble[s_.preamble_ptr]);
    add_pool_buf_and_push();
}

void MarqelBibTeX::x_quote()
{
    str_room(1);
    append_char('"');
    push_lit_stk(make_string(), stk_str);
}

void MarqelBibTeX::x_swap()
{
    pop_lit_stk(s_.pop_lit1, s_.pop_typ1);
    pop_lit_stk(s_.pop_lit2, s_.pop_typ2);
    if (s_.pop_typ1 != stk_str || s_.pop_lit1 < s_.cmd_str_ptr) {
        push_lit_stk(s_.pop_lit1, s_.pop_typ1);
        if (s_.pop_typ2 == stk_str && s_.pop_lit2 >= s_.cmd_str_ptr)
            unflush_string();
        push_lit_stk(s_.pop_lit2, s_.pop_typ2);
    } else if (s_.pop_typ2 != stk_str || s_.pop_lit2 < s_.cmd_str_ptr) {
        unflush_string();
        push_lit_stk(s_.pop_lit1, stk_str);
        push_lit_stk(s_.pop_lit2, s_.pop_typ2);
    } else {
        s_.ex_buf_length = 0;
        add_buf_pool(s_.pop_lit2);
        for (s_.sp_ptr = s_.str_start[s_.pop_lit1]; s_.sp_ptr < s_.str_start[s_.pop_lit1 + 1]; ++s_.sp_ptr)
            append_char(s_.str_pool[s_.sp_ptr]);
        push_lit_stk(make_string(), stk_str);
        add_pool_buf_and_push();
    }
}

void MarqelBibTeX::x_type()
{
    if (!s_.mess_with_entries) {
        bst_cant_mess_with_entries_print();
    } else if (s_.type_list[s_.cite_ptr] == undefined || s_.type_list[s_.cite_ptr] == empty) {
        push_lit_stk(s_.s_null, stk_str);
    } else {
        push_lit_stk(s_.hash_text[s_.type_list[s_.cite_ptr]], stk_str);
    }
}

void MarqelBibTeX::x_warning()
{
    pop_lit_stk(s_.pop_lit1, s_.pop_typ1);
    if (s_.pop_typ1 != stk_str) {
        print_wrong_stk_lit(s_.pop_lit1, s_.pop_typ1, stk_str);
    } else {
        print("Warning--");
        print_lit(s_.pop_lit1, s_.pop_typ1);
        mark_warning();
    }
}

void MarqelBibTeX::x_write()
{
    pop_lit_stk(s_.pop_lit1, s_.pop_typ1);
    if (s_.pop_typ1 != stk_str)
        print_wrong_stk_lit(s_.pop_lit1, s_.pop_typ1, stk_str);
    else
        add_out_pool(s_.pop_lit1);
}

} // namespace zkt
