// The main program, messages, string pool, hash table and line scanners of
// the built-in BibTeX.
#include "engine/bibliography/bibtex/MarqelBibTeX.h"

#include <pthread.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace zkt {

using namespace bibtex;

MarqelBibTeX::MarqelBibTeX(std::shared_ptr<MarqelBibTeXState> state, std::shared_ptr<MarqelBibTeXRuntime> runtime)
    : _state(std::move(state)), _runtime(std::move(runtime)), s_(*_state), rt_(*_runtime)
{}

// ---------------------------------------------------------------- messages

void MarqelBibTeX::print(const char *format, ...)
{
    char small[1024];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n <= 0)
        return;
    if (static_cast<size_t>(n) < sizeof small) {
        rt_.write(s_.log_file, small, static_cast<size_t>(n));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    rt_.write(s_.log_file, big.data(), static_cast<size_t>(n));
}

void MarqelBibTeX::print_ln(const char *format, ...)
{
    char small[1024];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n > 0 && static_cast<size_t>(n) < sizeof small) {
        rt_.write(s_.log_file, small, static_cast<size_t>(n));
    } else if (n > 0) {
        std::string big(static_cast<size_t>(n) + 1, '\0');
        va_start(args, format);
        std::vsnprintf(big.data(), big.size(), format, args);
        va_end(args);
        rt_.write(s_.log_file, big.data(), static_cast<size_t>(n));
    }
    print_newline();
}

void MarqelBibTeX::print_newline()
{
    rt_.write(s_.log_file, "\n", 1);
}

void MarqelBibTeX::print_char(uint8_t c)
{
    rt_.write(s_.log_file, &c, 1);
}

void MarqelBibTeX::out_pool_str(Handle f, str_number s)
{
    if (s < 0 || s >= s_.str_ptr + max_pop || s >= max_strings)
        confusion_number("Illegal string number:", s);
    rt_.write(f, s_.str_pool + s_.str_start[s], static_cast<size_t>(s_.str_start[s + 1] - s_.str_start[s]));
}

void MarqelBibTeX::out_token(Handle f)
{
    if (s_.buf_ptr2 > s_.buf_ptr1)
        rt_.write(f, s_.buffer + s_.buf_ptr1, static_cast<size_t>(s_.buf_ptr2 - s_.buf_ptr1));
}

void MarqelBibTeX::mark_warning()
{
    if (s_.history == 1) {
        ++s_.err_count;
    } else if (s_.history == 0) {
        s_.history = 1;
        s_.err_count = 1;
    }
}

void MarqelBibTeX::mark_error()
{
    if (s_.history < 2) {
        s_.history = 2;
        s_.err_count = 1;
    } else {
        ++s_.err_count;
    }
}

void MarqelBibTeX::mark_fatal()
{
    s_.history = 3;
}

void MarqelBibTeX::print_confusion()
{
    print_ln("---this can't happen");
    print_ln("*Please notify the BibTeX maintainer*");
    mark_fatal();
}

void MarqelBibTeX::overflow(const char *text, int32_t value)
{
    print("Sorry---you've exceeded BibTeX's ");
    mark_fatal();
    print_ln("%s%d", text, value);
    close_up_shop();
}

void MarqelBibTeX::confusion(const char *text)
{
    print("%s", text);
    print_confusion();
    close_up_shop();
}

void MarqelBibTeX::confusion_number(const char *text, int32_t value)
{
    print("%s%d", text, value);
    print_confusion();
    close_up_shop();
}

// The input, execution, output and name buffers grow together by their first
// size; past the largest size the run ends.
void MarqelBibTeX::buffer_overflow()
{
    int64_t grown = int64_t(s_.buf_size) + buf_size;
    if (grown > max_buf_size)
        overflow("buffer size ", s_.buf_size);
    reserve_buffers(static_cast<int32_t>(grown));
}

void MarqelBibTeX::reserve_buffers(int32_t size)
{
    s_.buffer.reserve(int64_t(size) + 1);
    s_.sv_buffer.reserve(int64_t(size) + 1);
    s_.ex_buf.reserve(int64_t(size) + 1);
    s_.out_buf.reserve(int64_t(size) + 1);
    s_.name_tok.reserve(int64_t(size) + 1);
    s_.name_sep_char.reserve(int64_t(size) + 1);
    s_.buf_size = size;
}
void MarqelBibTeX::pool_overflow()
{
    overflow("pool size ", s_.pool_limit);
}

// The pool grows to hold n more bytes, up to the run's limit; past it the
// run ends.
void MarqelBibTeX::grow_pool(int64_t n)
{
    if (n < 0 || !s_.str_pool.reserve(int64_t(s_.pool_ptr) + n, s_.pool_limit))
        pool_overflow();
}

// The growing tables start at their first sizes; each run starts them anew.
void MarqelBibTeX::allocate_tables()
{
    reserve_buffers(buf_size);
    s_.str_pool.reserve(std::min(pool_size, s_.pool_limit), s_.pool_limit);
    s_.cite_list.reserve(max_cites);
    s_.cite_info.reserve(max_cites);
    s_.type_list.reserve(max_cites);
    s_.entry_exists.reserve(max_cites);
    s_.field_info.reserve(max_fields);
    s_.wiz_functions.reserve(wiz_fn_space);
    s_.lit_stack.reserve(lit_stk_size);
    s_.lit_stk_type.reserve(lit_stk_size);
    s_.bib_list.reserve(max_bib_files);
    s_.bib_file.reserve(max_bib_files);
    s_.s_preamble.reserve(max_bib_files);
    s_.glb_str_ptr.reserve(max_glob_strs);
    s_.glb_str_end.reserve(max_glob_strs);
    s_.global_strs.reserve(max_glob_strs, glob_str_size + 1);
}
// A stopped run says so in its log and ends as a fatal error does: the
// history printed and the log closed.
void MarqelBibTeX::stopped()
{
    print_newline();
    print_ln("Stopped---the run was cancelled before it finished");
    mark_fatal();
    close_up_shop();
}

// Where the machine stack of the run's thread ends, less a reserve, so that
// deeply nested functions end the run with an overflow before the stack runs
// out whatever the thread's stack size.
void MarqelBibTeX::note_stack_limit()
{
    s_.stack_limit = nullptr;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return;
    void *low = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attributes, &low, &size) == 0 && low) {
        size_t reserve = std::max<size_t>(size / 8, 64 * 1024);
        if (reserve < size)
            s_.stack_limit = static_cast<const char *>(low) + reserve;
    }
    pthread_attr_destroy(&attributes);
}

void MarqelBibTeX::file_nm_size_overflow()
{
    overflow("file name size ", file_name_size);
}

void MarqelBibTeX::close_up_shop()
{
    if (s_.read_performed && !s_.reading_completed) {
        print("Aborted at line %d of file ", s_.bib_line_num);
        print_bib_name();
    }
    trace_and_stat_printing();
    switch (s_.history) {
    case 0: break;
    case 1:
        if (s_.err_count == 1)
            print_ln("(There was 1 warning)");
        else
            print_ln("(There were %d warnings)", s_.err_count);
        break;
    case 2:
        if (s_.err_count == 1)
            print_ln("(There was 1 error message)");
        else
            print_ln("(There were %d error messages)", s_.err_count);
        break;
    case 3: print_ln("(That was a fatal error)"); break;
    default: print("History is bunk"); print_confusion();
    }
    rt_.a_close(s_.log_file);
    throw int32_t(0);
}

bool MarqelBibTeX::input_ln(Handle f)
{
    check_stop();
    s_.last = 0;
    if (rt_.eof(f))
        return false;
    // A line that fills the buffer goes on after the buffer grows (a line of
    // exactly the buffer's size leaves nothing more to read but its end).
    rt_.readLine(f, s_.buf_size);
    while (s_.last == s_.buf_size) {
        buffer_overflow();
        rt_.readMore(f, s_.buf_size);
    }
    while (s_.last > 0 && s_.lex_class[s_.buffer[s_.last - 1]] == 1)
        --s_.last;
    return true;
}

void MarqelBibTeX::print_bad_input_line()
{
    print(" : ");
    for (int32_t p = 0; p < s_.buf_ptr2; ++p)
        print_char(s_.lex_class[s_.buffer[p]] == 1 ? ' ' : s_.buffer[p]);
    print_newline();
    print(" : ");
    for (int32_t p = 0; p < s_.buf_ptr2; ++p)
        print_char(' ');
    for (int32_t p = s_.buf_ptr2; p < s_.last; ++p)
        print_char(s_.lex_class[s_.buffer[p]] == 1 ? ' ' : s_.buffer[p]);
    print_newline();
    int32_t p = 0;
    while (p < s_.buf_ptr2 && s_.lex_class[s_.buffer[p]] == 1)
        ++p;
    if (p == s_.buf_ptr2)
        print_ln("(Error may have been on previous line)");
    mark_error();
}

void MarqelBibTeX::print_skipping_whatever_remains()
{
    print("I'm skipping whatever remains of this ");
}

void MarqelBibTeX::sam_too_long_file_name_print()
{
    print("File name `");
    rt_.write(s_.log_file, s_.name_of_file, static_cast<size_t>(s_.aux_name_length));
    print_ln("' is too long");
}

void MarqelBibTeX::sam_wrong_file_name_print()
{
    print("I couldn't open file name `");
    rt_.write(s_.log_file, s_.name_of_file, static_cast<size_t>(s_.name_length));
    print_ln("'");
}

void MarqelBibTeX::print_aux_name()
{
    print_a_pool_str(s_.aux_list[s_.aux_ptr]);
    print_newline();
}

void MarqelBibTeX::print_bib_name()
{
    print_a_pool_str(s_.bib_list[s_.bib_ptr]);
    print_a_pool_str(s_.s_bib_extension);
    print_newline();
}

void MarqelBibTeX::print_bst_name()
{
    print_a_pool_str(s_.bst_str);
    print_a_pool_str(s_.s_bst_extension);
    print_newline();
}

void MarqelBibTeX::aux_err_print()
{
    print("---line %d of file ", s_.aux_ln_stack[s_.aux_ptr]);
    print_aux_name();
    print_bad_input_line();
    print_skipping_whatever_remains();
    print_ln("command");
}

void MarqelBibTeX::aux_err_illegal_another_print(int32_t cmd_num)
{
    print("Illegal, another \\bib");
    switch (cmd_num) {
    case 0: print("data"); break;
    case 1: print("style"); break;
    default: confusion("Illegal auxiliary-file command");
    }
    print(" command");
}

void MarqelBibTeX::aux_err_no_right_brace_print()
{
    print("No \"}\"");
}
void MarqelBibTeX::aux_err_stuff_after_right_brace_print()
{
    print("Stuff after \"}\"");
}
void MarqelBibTeX::aux_err_white_space_in_argument_print()
{
    print("White space in argument");
}
void MarqelBibTeX::aux_end1_err_print()
{
    print("I found no ");
}

void MarqelBibTeX::aux_end2_err_print()
{
    print("---while reading file ");
    print_aux_name();
    mark_error();
}

void MarqelBibTeX::bst_ln_num_print()
{
    print("--line %d of file ", s_.bst_line_num);
    print_bst_name();
}

void MarqelBibTeX::bst_err_print_and_look_for_blank_line()
{
    print("-");
    bst_ln_num_print();
    print_bad_input_line();
    while (s_.last != 0) {
        if (!input_ln(s_.bst_file)) {
            // The end of the style file: nothing more can be done.
            rt_.a_close(s_.bst_file);
            rt_.a_close(s_.bbl_file);
            close_up_shop();
        }
        ++s_.bst_line_num;
    }
    s_.buf_ptr2 = s_.last;
}

void MarqelBibTeX::bst_warn_print()
{
    bst_ln_num_print();
    mark_warning();
}

void MarqelBibTeX::eat_bst_print()
{
    print("Illegal end of style file in command: ");
}

void MarqelBibTeX::bst_id_print()
{
    if (s_.scan_result == 0)
        print("\"%c\" begins identifier, command: ", scan_char());
    else if (s_.scan_result == 2)
        print("\"%c\" immediately follows identifier, command: ", scan_char());
    else
        confusion("Identifier scanning error");
}

void MarqelBibTeX::bst_left_brace_print()
{
    print("\"{\" is missing in command: ");
}
void MarqelBibTeX::bst_right_brace_print()
{
    print("\"}\" is missing in command: ");
}

void MarqelBibTeX::already_seen_function_print(hash_loc seen_fn_loc)
{
    print_a_pool_str(s_.hash_text[seen_fn_loc]);
    print(" is already a type \"");
    print_fn_class(seen_fn_loc);
    print_ln("\" function name");
    bst_err_print_and_look_for_blank_line();
}

void MarqelBibTeX::print_fn_class(hash_loc fn_loc)
{
    static const char *const names[] = {"built-in",
                                        "wizard-defined",
                                        "integer-literal",
                                        "string-literal",
                                        "field",
                                        "integer-entry-variable",
                                        "string-entry-variable",
                                        "integer-global-variable",
                                        "string-global-variable"};
    uint8_t t = s_.fn_type[fn_loc];
    if (t > 8)
        confusion("Unknown function class");
    print("%s", names[t]);
}

void MarqelBibTeX::bst_ex_warn_print()
{
    if (s_.mess_with_entries) {
        print(" for entry ");
        print_a_pool_str(s_.cite_list[s_.cite_ptr]);
    }
    print_newline();
    print("while executing-");
    bst_ln_num_print();
    mark_error();
}

void MarqelBibTeX::bst_mild_ex_warn_print()
{
    if (s_.mess_with_entries) {
        print(" for entry ");
        print_a_pool_str(s_.cite_list[s_.cite_ptr]);
    }
    print_newline();
    print("while executing");
    bst_warn_print();
}

void MarqelBibTeX::bst_cant_mess_with_entries_print()
{
    print("You can't mess with entries here");
    bst_ex_warn_print();
}

void MarqelBibTeX::bst_1print_string_size_exceeded()
{
    print("Warning--you've exceeded ");
}

void MarqelBibTeX::bst_2print_string_size_exceeded()
{
    print("-string-size,");
    bst_mild_ex_warn_print();
    print_ln("*Please notify the bibstyle designer*");
}

void MarqelBibTeX::skip_token_print()
{
    print("-");
    bst_ln_num_print();
    mark_error();
    scan2_white('}', '%');
}

void MarqelBibTeX::print_recursion_illegal()
{
    if (s_.trace)
        print_newline();
    print_ln("Curse you, wizard, before you recurse me:");
    print("function ");
    print_a_token();
    print_ln(" is illegal in its own definition");
    skip_token_print();
}

void MarqelBibTeX::skp_token_unknown_function_print()
{
    print_a_token();
    print(" is an unknown function");
    skip_token_print();
}

void MarqelBibTeX::skip_illegal_stuff_after_token_print()
{
    print("\"%c\" can't follow a literal", scan_char());
    skip_token_print();
}

void MarqelBibTeX::print_stk_lit(int32_t stk_lt, uint8_t stk_tp)
{
    switch (stk_tp) {
    case stk_int: print("%d is an integer literal", stk_lt); break;
    case stk_str:
        print("\"");
        print_a_pool_str(stk_lt);
        print("\" is a string literal");
        break;
    case stk_fn:
        print("`");
        print_a_pool_str(s_.hash_text[stk_lt]);
        print("' is a function literal");
        break;
    case stk_field_missing:
        print("`");
        print_a_pool_str(stk_lt);
        print("' is a missing field");
        break;
    case stk_empty: confusion("Illegal literal type");
    default: confusion("Unknown literal type");
    }
}

void MarqelBibTeX::print_lit(int32_t stk_lt, uint8_t stk_tp)
{
    switch (stk_tp) {
    case stk_int: print_ln("%d", stk_lt); break;
    case stk_str:
    case stk_field_missing:
        print_a_pool_str(stk_lt);
        print_newline();
        break;
    case stk_fn:
        print_a_pool_str(s_.hash_text[stk_lt]);
        print_newline();
        break;
    case stk_empty: confusion("Illegal literal type");
    default: confusion("Unknown literal type");
    }
}

void MarqelBibTeX::print_wrong_stk_lit(int32_t stk_lt, uint8_t stk_tp1, uint8_t stk_tp2)
{
    if (stk_tp1 == stk_empty)
        return;
    print_stk_lit(stk_lt, stk_tp1);
    switch (stk_tp2) {
    case stk_int: print(", not an integer,"); break;
    case stk_str: print(", not a string,"); break;
    case stk_fn: print(", not a function,"); break;
    case stk_field_missing:
    case stk_empty: confusion("Illegal literal type");
    default: confusion("Unknown literal type");
    }
    bst_ex_warn_print();
}

void MarqelBibTeX::bib_ln_num_print()
{
    print("--line %d of file ", s_.bib_line_num);
    print_bib_name();
}

void MarqelBibTeX::bib_err_print()
{
    print("-");
    bib_ln_num_print();
    print_bad_input_line();
    print_skipping_whatever_remains();
    if (s_.at_bib_command)
        print_ln("command");
    else
        print_ln("entry");
}

void MarqelBibTeX::bib_warn_print()
{
    bib_ln_num_print();
    mark_warning();
}

void MarqelBibTeX::eat_bib_print()
{
    print("Illegal end of database file");
    bib_err_print();
}

void MarqelBibTeX::bib_one_of_two_print(uint8_t char1, uint8_t char2)
{
    print("I was expecting a `%c' or a `%c'", char1, char2);
    bib_err_print();
}

void MarqelBibTeX::bib_equals_sign_print()
{
    print("I was expecting an \"=\"");
    bib_err_print();
}

void MarqelBibTeX::bib_unbalanced_braces_print()
{
    print("Unbalanced braces");
    bib_err_print();
}

void MarqelBibTeX::macro_warn_print()
{
    print("Warning--string name \"");
    print_a_token();
    print("\" is ");
}

void MarqelBibTeX::bib_id_print()
{
    if (s_.scan_result == 0)
        print("You're missing ");
    else if (s_.scan_result == 2)
        print("\"%c\" immediately follows ", scan_char());
    else
        confusion("Identifier scanning error");
}

void MarqelBibTeX::print_missing_entry(str_number s)
{
    print("Warning--I didn't find a database entry for \"");
    print_a_pool_str(s);
    print_ln("\"");
    mark_warning();
}

void MarqelBibTeX::bad_cross_reference_print(str_number s)
{
    print("--entry \"");
    print_a_pool_str(s_.cite_list[s_.cite_ptr]);
    print_ln("\"");
    print("refers to entry \"");
    print_a_pool_str(s);
}

void MarqelBibTeX::nonexistent_cross_reference_error()
{
    print("A bad cross reference-");
    bad_cross_reference_print(s_.field_info[s_.field_ptr]);
    print_ln("\", which doesn't exist");
    mark_error();
}

void MarqelBibTeX::braces_unbalanced_complaint(str_number pop_lit_var)
{
    print("Warning--\"");
    print_a_pool_str(pop_lit_var);
    print("\" isn't a brace-balanced string");
    bst_mild_ex_warn_print();
}

// The cite tables grow together; the run ends only when they cannot.
void MarqelBibTeX::check_cite_overflow(int32_t last_cite)
{
    if (last_cite < s_.cite_list.size)
        return;
    int64_t wanted = int64_t(last_cite) + 1;
    if (!s_.cite_list.reserve(wanted) || !s_.cite_info.reserve(wanted) || !s_.type_list.reserve(wanted) ||
        !s_.entry_exists.reserve(wanted)) {
        print_a_pool_str(s_.hash_text[s_.cite_loc]);
        print_ln(" is the key:");
        overflow("number of cite keys ", s_.cite_list.size);
    }
}

void MarqelBibTeX::check_field_overflow(int64_t total_fields)
{
    if (!s_.field_info.reserve(total_fields)) {
        print_ln("%lld fields:", static_cast<long long>(total_fields));
        overflow("total number of fields ", s_.field_info.size);
    }
}

// ---------------------------------------------------------------- strings

MarqelBibTeX::str_number MarqelBibTeX::make_string()
{
    if (s_.str_ptr == max_strings)
        overflow("number of strings ", max_strings);
    ++s_.str_ptr;
    s_.str_start[s_.str_ptr] = s_.pool_ptr;
    return s_.str_ptr - 1;
}

bool MarqelBibTeX::str_eq_buf(str_number s, const uint8_t *buf, int32_t bf_ptr, int32_t len) const
{
    if (length(s) != len)
        return false;
    return len == 0 || std::memcmp(s_.str_pool + s_.str_start[s], buf + bf_ptr, static_cast<size_t>(len)) == 0;
}

bool MarqelBibTeX::str_eq_str(str_number s1, str_number s2)
{
    if (length(s1) != length(s2))
        return false;
    return std::memcmp(s_.str_pool + s_.str_start[s1], s_.str_pool + s_.str_start[s2],
                       static_cast<size_t>(length(s1))) == 0;
}

MarqelBibTeX::hash_loc MarqelBibTeX::str_lookup(uint8_t *buf, int32_t j, int32_t l, uint8_t ilk, bool insert_it)
{
    int32_t h = 0;
    for (int32_t k = j; k < j + l; ++k) {
        h = h + h + buf[k];
        while (h >= hash_prime)
            h -= hash_prime;
    }
    hash_loc p = h + hash_base;
    s_.hash_found = false;
    bool old_string = false;
    str_number str_num = 0;
    for (;;) {
        if (s_.hash_text[p] > 0 && str_eq_buf(s_.hash_text[p], buf, j, l)) {
            if (s_.hash_ilk[p] == ilk) {
                s_.hash_found = true;
                return p;
            }
            old_string = true;
            str_num = s_.hash_text[p];
        }
        if (s_.hash_next[p] == empty) {
            if (!insert_it)
                return p;
            if (s_.hash_text[p] > 0) {
                do {
                    if (s_.hash_used == hash_base)
                        overflow("hash size ", hash_size);
                    --s_.hash_used;
                } while (s_.hash_text[s_.hash_used] != 0);
                s_.hash_next[p] = s_.hash_used;
                p = s_.hash_used;
            }
            if (old_string) {
                s_.hash_text[p] = str_num;
            } else {
                str_room(l);
                for (int32_t k = j; k < j + l; ++k)
                    append_char(buf[k]);
                s_.hash_text[p] = make_string();
            }
            s_.hash_ilk[p] = ilk;
            return p;
        }
        p = s_.hash_next[p];
    }
}

void MarqelBibTeX::lower_case(uint8_t *buf, int32_t bf_ptr, int32_t len)
{
    for (int32_t i = bf_ptr; i < bf_ptr + len; ++i)
        if (buf[i] >= 'A' && buf[i] <= 'Z')
            buf[i] = static_cast<uint8_t>(buf[i] + ('a' - 'A'));
}

void MarqelBibTeX::upper_case(uint8_t *buf, int32_t bf_ptr, int32_t len)
{
    for (int32_t i = bf_ptr; i < bf_ptr + len; ++i)
        if (buf[i] >= 'a' && buf[i] <= 'z')
            buf[i] = static_cast<uint8_t>(buf[i] - ('a' - 'A'));
}

void MarqelBibTeX::start_name(str_number file_name)
{
    if (length(file_name) > file_name_size) {
        print("File=");
        print_a_pool_str(file_name);
        print_ln(",");
        file_nm_size_overflow();
    }
    std::memcpy(s_.name_of_file, s_.str_pool + s_.str_start[file_name], static_cast<size_t>(length(file_name)));
    s_.name_length = length(file_name);
}

void MarqelBibTeX::add_extension(str_number ext)
{
    if (s_.name_length + length(ext) > file_name_size) {
        print("File=");
        rt_.write(s_.log_file, s_.name_of_file, static_cast<size_t>(s_.name_length));
        print(", extension=");
        print_a_pool_str(ext);
        print_ln(",");
        file_nm_size_overflow();
    }
    std::memcpy(s_.name_of_file + s_.name_length, s_.str_pool + s_.str_start[ext], static_cast<size_t>(length(ext)));
    s_.name_length += length(ext);
    s_.name_of_file[s_.name_length] = ' ';
}

void MarqelBibTeX::pre_define(const char *pds, int32_t len, uint8_t ilk)
{
    for (int32_t i = 1; i <= len; ++i)
        s_.buffer[i] = static_cast<uint8_t>(pds[i - 1]);
    s_.pre_def_loc = str_lookup(s_.buffer, 1, len, ilk, true);
}

void MarqelBibTeX::build_in(const char *pds, int32_t len, hash_loc &fn_hash_loc, int32_t blt_in_num)
{
    pre_define(pds, len, bst_fn_ilk);
    fn_hash_loc = s_.pre_def_loc;
    s_.fn_type[fn_hash_loc] = built_in;
    s_.ilk_info[fn_hash_loc] = blt_in_num;
    s_.blt_in_loc[blt_in_num] = fn_hash_loc;
    s_.execution_count[blt_in_num] = 0;
}

void MarqelBibTeX::pre_def_certain_strings()
{
    pre_define(".aux", 4, file_ext_ilk);
    s_.s_aux_extension = s_.hash_text[s_.pre_def_loc];
    pre_define(".bbl", 4, file_ext_ilk);
    s_.s_bbl_extension = s_.hash_text[s_.pre_def_loc];
    pre_define(".blg", 4, file_ext_ilk);
    s_.s_log_extension = s_.hash_text[s_.pre_def_loc];
    pre_define(".bst", 4, file_ext_ilk);
    s_.s_bst_extension = s_.hash_text[s_.pre_def_loc];
    pre_define(".bib", 4, file_ext_ilk);
    s_.s_bib_extension = s_.hash_text[s_.pre_def_loc];
    pre_define("texinputs:", 10, file_area_ilk);
    s_.s_bst_area = s_.hash_text[s_.pre_def_loc];
    pre_define("texbib:", 7, file_area_ilk);
    s_.s_bib_area = s_.hash_text[s_.pre_def_loc];

    static const struct {
        const char *text;
        uint8_t ilk;
        int32_t info;
    } commands[] = {
        {"\\citation", aux_command_ilk, 2}, {"\\bibdata", aux_command_ilk, 0}, {"\\bibstyle", aux_command_ilk, 1},
        {"\\@input", aux_command_ilk, 3},   {"entry", bst_command_ilk, 0},     {"execute", bst_command_ilk, 1},
        {"function", bst_command_ilk, 2},   {"integers", bst_command_ilk, 3},  {"iterate", bst_command_ilk, 4},
        {"macro", bst_command_ilk, 5},      {"read", bst_command_ilk, 6},      {"reverse", bst_command_ilk, 7},
        {"sort", bst_command_ilk, 8},       {"strings", bst_command_ilk, 9},   {"comment", bib_command_ilk, 0},
        {"preamble", bib_command_ilk, 1},   {"string", bib_command_ilk, 2},
    };
    for (const auto &c : commands) {
        pre_define(c.text, static_cast<int32_t>(std::strlen(c.text)), c.ilk);
        s_.ilk_info[s_.pre_def_loc] = c.info;
    }

    build_in("=", 1, s_.b_equals, 0);
    build_in(">", 1, s_.b_greater_than, 1);
    build_in("<", 1, s_.b_less_than, 2);
    build_in("+", 1, s_.b_plus, 3);
    build_in("-", 1, s_.b_minus, 4);
    build_in("*", 1, s_.b_concatenate, 5);
    build_in(":=", 2, s_.b_gets, 6);
    build_in("add.period$", 11, s_.b_add_period, 7);
    build_in("call.type$", 10, s_.b_call_type, 8);
    build_in("change.case$", 12, s_.b_change_case, 9);
    build_in("chr.to.int$", 11, s_.b_chr_to_int, 10);
    build_in("cite$", 5, s_.b_cite, 11);
    build_in("duplicate$", 10, s_.b_duplicate, 12);
    build_in("empty$", 6, s_.b_empty, 13);
    build_in("format.name$", 12, s_.b_format_name, 14);
    build_in("if$", 3, s_.b_if, 15);
    build_in("int.to.chr$", 11, s_.b_int_to_chr, 16);
    build_in("int.to.str$", 11, s_.b_int_to_str, 17);
    build_in("missing$", 8, s_.b_missing, 18);
    build_in("newline$", 8, s_.b_newline, 19);
    build_in("num.names$", 10, s_.b_num_names, 20);
    build_in("pop$", 4, s_.b_pop, 21);
    build_in("preamble$", 9, s_.b_preamble, 22);
    build_in("purify$", 7, s_.b_purify, 23);
    build_in("quote$", 6, s_.b_quote, 24);
    build_in("skip$", 5, s_.b_skip, 25);
    build_in("stack$", 6, s_.b_stack, 26);
    build_in("substring$", 10, s_.b_substring, 27);
    build_in("swap$", 5, s_.b_swap, 28);
    build_in("text.length$", 12, s_.b_text_length, 29);
    build_in("text.prefix$", 12, s_.b_text_prefix, 30);
    build_in("top$", 4, s_.b_top_stack, 31);
    build_in("type$", 5, s_.b_type, 32);
    build_in("warning$", 8, s_.b_warning, 33);
    build_in("width$", 6, s_.b_width, 35);
    build_in("while$", 6, s_.b_while, 34);
    build_in("width$", 6, s_.b_width, 35);
    build_in("write$", 6, s_.b_write, 36);

    pre_define("", 0, text_ilk);
    s_.s_null = s_.hash_text[s_.pre_def_loc];
    s_.fn_type[s_.pre_def_loc] = str_literal;
    pre_define("default.type", 12, text_ilk);
    s_.s_default = s_.hash_text[s_.pre_def_loc];
    s_.fn_type[s_.pre_def_loc] = str_literal;
    s_.b_default = s_.b_skip;
    s_.preamble_ptr = 0;
    static const char *const control_seqs[] = {"i", "j", "oe", "OE", "ae", "AE", "aa", "AA", "o", "O", "l", "L", "ss"};
    for (int32_t i = 0; i < 13; ++i) {
        pre_define(control_seqs[i], static_cast<int32_t>(std::strlen(control_seqs[i])), control_seq_ilk);
        s_.ilk_info[s_.pre_def_loc] = i;
    }

    pre_define("crossref", 8, bst_fn_ilk);
    s_.fn_type[s_.pre_def_loc] = field;
    s_.ilk_info[s_.pre_def_loc] = s_.num_fields;
    s_.crossref_num = s_.num_fields;
    ++s_.num_fields;
    s_.num_pre_defined_fields = s_.num_fields;
    pre_define("sort.key$", 9, bst_fn_ilk);
    s_.fn_type[s_.pre_def_loc] = str_entry_var;
    s_.ilk_info[s_.pre_def_loc] = s_.num_ent_strs;
    s_.sort_key_num = s_.num_ent_strs;
    ++s_.num_ent_strs;
    pre_define("entry.max$", 10, bst_fn_ilk);
    s_.fn_type[s_.pre_def_loc] = int_global_var;
    s_.ilk_info[s_.pre_def_loc] = ent_str_size;
    pre_define("global.max$", 11, bst_fn_ilk);
    s_.fn_type[s_.pre_def_loc] = int_global_var;
    s_.ilk_info[s_.pre_def_loc] = glob_str_size;
}

void MarqelBibTeX::int_to_ASCII(int32_t value, bibtex::GrowTable<uint8_t> &int_buf, int32_t int_begin, int32_t &int_end)
{
    int32_t int_ptr = int_begin;
    int64_t v = value;
    auto append = [&](uint8_t c) {
        if (int_ptr == s_.buf_size)
            buffer_overflow();
        int_buf[int_ptr++] = c;
    };
    if (v < 0) {
        append('-');
        v = -v;
    }
    int32_t int_xptr = int_ptr;
    do {
        append(static_cast<uint8_t>('0' + v % 10));
        v /= 10;
    } while (v != 0);
    int_end = int_ptr;
    --int_ptr;
    while (int_xptr < int_ptr) {
        uint8_t t = int_buf[int_xptr];
        int_buf[int_xptr] = int_buf[int_ptr];
        int_buf[int_ptr] = t;
        --int_ptr;
        ++int_xptr;
    }
}

// ---------------------------------------------------------------- scanning

bool MarqelBibTeX::scan1(uint8_t char1)
{
    s_.buf_ptr1 = s_.buf_ptr2;
    while (scan_char() != char1 && s_.buf_ptr2 < s_.last)
        ++s_.buf_ptr2;
    return s_.buf_ptr2 < s_.last;
}

bool MarqelBibTeX::scan1_white(uint8_t char1)
{
    s_.buf_ptr1 = s_.buf_ptr2;
    while (s_.lex_class[scan_char()] != 1 && scan_char() != char1 && s_.buf_ptr2 < s_.last)
        ++s_.buf_ptr2;
    return s_.buf_ptr2 < s_.last;
}

bool MarqelBibTeX::scan2(uint8_t char1, uint8_t char2)
{
    s_.buf_ptr1 = s_.buf_ptr2;
    while (scan_char() != char1 && scan_char() != char2 && s_.buf_ptr2 < s_.last)
        ++s_.buf_ptr2;
    return s_.buf_ptr2 < s_.last;
}

bool MarqelBibTeX::scan2_white(uint8_t char1, uint8_t char2)
{
    s_.buf_ptr1 = s_.buf_ptr2;
    while (scan_char() != char1 && scan_char() != char2 && s_.lex_class[scan_char()] != 1 && s_.buf_ptr2 < s_.last)
        ++s_.buf_ptr2;
    return s_.buf_ptr2 < s_.last;
}

bool MarqelBibTeX::scan3(uint8_t char1, uint8_t char2, uint8_t char3)
{
    s_.buf_ptr1 = s_.buf_ptr2;
    while (scan_char() != char1 && scan_char() != char2 && scan_char() != char3 && s_.buf_ptr2 < s_.last)
        ++s_.buf_ptr2;
    return s_.buf_ptr2 < s_.last;
}

bool MarqelBibTeX::scan_alpha()
{
    s_.buf_ptr1 = s_.buf_ptr2;
    while (s_.lex_class[scan_char()] == 2 && s_.buf_ptr2 < s_.last)
        ++s_.buf_ptr2;
    return token_len() != 0;
}

void MarqelBibTeX::scan_identifier(uint8_t char1, uint8_t char2, uint8_t char3)
{
    s_.buf_ptr1 = s_.buf_ptr2;
    if (s_.lex_class[scan_char()] != 3)
        while (s_.id_class[scan_char()] == 1 && s_.buf_ptr2 < s_.last)
            ++s_.buf_ptr2;
    if (token_len() == 0)
        s_.scan_result = 0;
    else if (s_.lex_class[scan_char()] == 1 || s_.buf_ptr2 == s_.last)
        s_.scan_result = 3;
    else if (scan_char() == char1 || scan_char() == char2 || scan_char() == char3)
        s_.scan_result = 1;
    else
        s_.scan_result = 2;
}

bool MarqelBibTeX::scan_nonneg_integer()
{
    s_.buf_ptr1 = s_.buf_ptr2;
    s_.token_value = 0;
    while (s_.lex_class[scan_char()] == 3 && s_.buf_ptr2 < s_.last) {
        s_.token_value = static_cast<int32_t>(static_cast<uint32_t>(s_.token_value) * 10u + (scan_char() - '0'));
        ++s_.buf_ptr2;
    }
    return token_len() != 0;
}

bool MarqelBibTeX::scan_integer()
{
    s_.buf_ptr1 = s_.buf_ptr2;
    int32_t sign_length = 0;
    if (scan_char() == '-') {
        sign_length = 1;
        ++s_.buf_ptr2;
    }
    s_.token_value = 0;
    while (s_.lex_class[scan_char()] == 3 && s_.buf_ptr2 < s_.last) {
        s_.token_value = static_cast<int32_t>(static_cast<uint32_t>(s_.token_value) * 10u + (scan_char() - '0'));
        ++s_.buf_ptr2;
    }
    if (sign_length == 1)
        s_.token_value = static_cast<int32_t>(0u - static_cast<uint32_t>(s_.token_value));
    return token_len() != sign_length;
}

bool MarqelBibTeX::scan_white_space()
{
    while (s_.lex_class[scan_char()] == 1 && s_.buf_ptr2 < s_.last)
        ++s_.buf_ptr2;
    return s_.buf_ptr2 < s_.last;
}

bool MarqelBibTeX::eat_bst_white_space()
{
    for (;;) {
        if (scan_white_space() && scan_char() != '%')
            return true;
        if (!input_ln(s_.bst_file))
            return false;
        ++s_.bst_line_num;
        s_.buf_ptr2 = 0;
    }
}

bool MarqelBibTeX::eat_bib_white_space()
{
    while (!scan_white_space()) {
        if (!input_ln(s_.bib_file[s_.bib_ptr]))
            return false;
        ++s_.bib_line_num;
        s_.buf_ptr2 = 0;
    }
    return true;
}

// ---------------------------------------------------------------- the run

void MarqelBibTeX::initialize()
{
    s_.history = 0;
    for (int i = 0; i < 256; ++i) {
        uint8_t c;
        if (i < 32 || i == 127)
            c = 0;
        else if (i == ' ')
            c = 1;
        else if (i == '~' || i == '-')
            c = 4;
        else if (i >= '0' && i <= '9')
            c = 3;
        else if ((i >= 'A' && i <= 'Z') || (i >= 'a' && i <= 'z') || i >= 128)
            c = 2;
        else
            c = 5;
        s_.lex_class[i] = c;
        s_.id_class[i] = 1;
    }
    s_.lex_class['\t'] = 1;
    for (int i = 0; i <= 32; ++i)
        s_.id_class[i] = 0;
    for (uint8_t c : {'"', '#', '%', '\'', '(', ')', ',', '=', '{', '}'})
        s_.id_class[c] = 0;

    // clang-format off
    static const int32_t widths[] = {
        278, 278, 500, 833, 500, 833, 778, 278, 389, 389, 500, 778, 278, 333, 278, 500,   // 32-47
        500, 500, 500, 500, 500, 500, 500, 500, 500, 500,                                 // 48-57
        278, 278, 278, 778, 472, 472, 778,                                                // 58-64
        750, 708, 722, 764, 681, 653, 785, 750, 361, 514, 778, 625, 917,                  // A-M
        750, 778, 681, 778, 736, 556, 722, 750, 750, 1028, 750, 750, 611,                 // N-Z
        278, 500, 278, 500, 278, 278,                                                     // 91-96
        500, 556, 444, 556, 444, 306, 500, 556, 278, 306, 528, 278, 833,                  // a-m
        556, 500, 556, 528, 392, 394, 389, 556, 528, 722, 528, 528, 444,                  // n-z
        500, 1000, 500, 500};                                                             // 123-126
    // clang-format on
    for (int i = 0; i < 256; ++i)
        s_.char_width[i] = 0;
    for (int i = 32; i <= 126; ++i)
        s_.char_width[i] = widths[i - 32];

    allocate_tables();
    for (int32_t k = hash_base; k <= hash_max; ++k) {
        s_.hash_next[k] = empty;
        s_.hash_text[k] = 0;
    }
    s_.hash_used = hash_max + 1;
    s_.pool_ptr = 0;
    s_.str_ptr = 1;
    s_.str_start[s_.str_ptr] = s_.pool_ptr;
    s_.bib_ptr = 0;
    s_.bib_seen = false;
    s_.bst_str = 0;
    s_.bst_seen = false;
    s_.cite_ptr = 0;
    s_.citation_seen = false;
    s_.all_entries = false;
    s_.wiz_def_ptr = 0;
    s_.num_ent_ints = 0;
    s_.num_ent_strs = 0;
    s_.num_fields = 0;
    for (int32_t i = 0; i < s_.glb_str_ptr.size; ++i) {
        s_.glb_str_ptr[i] = 0;
        s_.glb_str_end[i] = 0;
    }
    s_.num_glb_strs = 0;
    s_.entry_seen = s_.read_seen = s_.read_performed = s_.reading_completed = s_.read_completed = false;
    s_.impl_fn_num = 0;
    s_.out_buf_length = 0;
    pre_def_certain_strings();
    get_the_top_level_aux_file_name();
}

void MarqelBibTeX::main_program()
{
    const auto &job = rt_.job();
    _stop = job ? job->stopFlag() : nullptr;
    note_stack_limit();
    initialize();
    print_ln("This is MarqelBibTeX (based on BibTeX 0.99d)");
    print("The top-level auxiliary file: ");
    print_aux_name();
    for (;;) {
        ++s_.aux_ln_stack[s_.aux_ptr];
        if (!input_ln(s_.aux_file[s_.aux_ptr])) {
            if (pop_the_aux_stack())
                break;
        } else {
            get_aux_command_and_process();
        }
    }
    if (s_.trace)
        print_ln("Finished reading the auxiliary file(s)");
    last_check_for_aux_errors();
    if (s_.bst_str != 0) {
        s_.bst_line_num = 0;
        s_.bbl_line_num = 1;
        s_.buf_ptr2 = s_.last;
        while (eat_bst_white_space())
            get_bst_command_and_process();
        rt_.a_close(s_.bst_file);
    }
    rt_.a_close(s_.bbl_file);
    close_up_shop();
}

// ---------------------------------------------------------------- trace and statistics

void MarqelBibTeX::trace_and_stat_printing()
{
    if (s_.trace) {
        if (s_.num_bib_files == 1)
            print_ln("The 1 database file is");
        else
            print_ln("The %d database files are", s_.num_bib_files);
        if (s_.num_bib_files == 0) {
            print_ln("   undefined");
        } else {
            for (s_.bib_ptr = 0; s_.bib_ptr < s_.num_bib_files; ++s_.bib_ptr) {
                print("   ");
                print_a_pool_str(s_.bib_list[s_.bib_ptr]);
                print_a_pool_str(s_.s_bib_extension);
                print_newline();
            }
        }
        print("The style file is ");
        if (s_.bst_str == 0) {
            print_ln("undefined");
        } else {
            print_a_pool_str(s_.bst_str);
            print_a_pool_str(s_.s_bst_extension);
            print_newline();
        }
        if (s_.all_entries)
            print("all_marker=%d, ", s_.all_marker);
        if (s_.read_performed)
            print_ln("old_num_cites=%d", s_.old_num_cites);
        else
            print_newline();
        print("The %d", s_.num_cites);
        if (s_.num_cites == 1)
            print_ln(" entry:");
        else
            print_ln(" entries:");
        if (s_.num_cites == 0) {
            print_ln("   undefined");
        } else {
            for (s_.sort_cite_ptr = 0; s_.sort_cite_ptr < s_.num_cites; ++s_.sort_cite_ptr) {
                s_.cite_ptr = s_.read_completed ? s_.cite_info[s_.sort_cite_ptr] : s_.sort_cite_ptr;
                print_a_pool_str(s_.cite_list[s_.cite_ptr]);
                if (!s_.read_performed) {
                    print_newline();
                    continue;
                }
                print(", entry-type ");
                if (s_.type_list[s_.cite_ptr] == undefined)
                    print("unknown");
                else if (s_.type_list[s_.cite_ptr] == empty)
                    print("--- no type found");
                else
                    print_a_pool_str(s_.hash_text[s_.type_list[s_.cite_ptr]]);
                print_ln(", has entry strings");
                if (s_.num_ent_strs == 0) {
                    print_ln("    undefined");
                } else if (!s_.read_completed) {
                    print_ln("    uninitialized");
                } else {
                    for (s_.str_ent_ptr = s_.cite_ptr * s_.num_ent_strs;
                         s_.str_ent_ptr < (s_.cite_ptr + 1) * s_.num_ent_strs; ++s_.str_ent_ptr) {
                        print("    \"");
                        for (s_.ent_chr_ptr = 0; s_.ent_chr_ptr <= ent_str_size &&
                                                 s_.entry_strs[s_.str_ent_ptr][s_.ent_chr_ptr] != end_of_string;
                             ++s_.ent_chr_ptr)
                            print_char(s_.entry_strs[s_.str_ent_ptr][s_.ent_chr_ptr]);
                        print_ln("\"");
                    }
                }
                print("  has entry integers");
                if (s_.num_ent_ints == 0) {
                    print(" undefined");
                } else if (!s_.read_completed) {
                    print(" uninitialized");
                } else {
                    for (s_.int_ent_ptr = s_.cite_ptr * s_.num_ent_ints;
                         s_.int_ent_ptr < (s_.cite_ptr + 1) * s_.num_ent_ints; ++s_.int_ent_ptr)
                        print(" %d", s_.entry_ints[s_.int_ent_ptr]);
                }
                print_newline();
                print_ln("  and has fields");
                if (!s_.read_performed) {
                    print_ln("    uninitialized");
                } else {
                    s_.field_ptr = s_.cite_ptr * s_.num_fields;
                    s_.field_end_ptr = s_.field_ptr + s_.num_fields;
                    s_.no_fields = true;
                    for (; s_.field_ptr < s_.field_end_ptr; ++s_.field_ptr) {
                        if (s_.field_info[s_.field_ptr] != missing) {
                            print("    \"");
                            print_a_pool_str(s_.field_info[s_.field_ptr]);
                            print_ln("\"");
                            s_.no_fields = false;
                        }
                    }
                    if (s_.no_fields)
                        print_ln("    missing");
                }
            }
        }
        print_ln("The wiz-defined functions are");
        if (s_.wiz_def_ptr == 0) {
            print_ln("   nonexistent");
        } else {
            for (s_.wiz_fn_ptr = 0; s_.wiz_fn_ptr < s_.wiz_def_ptr; ++s_.wiz_fn_ptr) {
                hash_loc w = s_.wiz_functions[s_.wiz_fn_ptr];
                if (w == end_of_def) {
                    print_ln("%d--end-of-def--", s_.wiz_fn_ptr);
                } else if (w == quote_next_fn) {
                    print("%d  quote_next_function    ", s_.wiz_fn_ptr);
                } else {
                    print("%d  `", s_.wiz_fn_ptr);
                    print_a_pool_str(s_.hash_text[w]);
                    print_ln("'");
                }
            }
        }
        print_ln("The string pool is");
        for (s_.str_num = 1; s_.str_num < s_.str_ptr; ++s_.str_num) {
            print("%d%d \"", s_.str_num, s_.str_start[s_.str_num]);
            print_a_pool_str(s_.str_num);
            print_ln("\"");
        }
    }
    if (s_.stat) {
        print("You've used %d", s_.num_cites);
        if (s_.num_cites == 1)
            print_ln(" entry,");
        else
            print_ln(" entries,");
        print_ln("            %d wiz_defined-function locations,", s_.wiz_def_ptr);
        print_ln("            %d strings with %d characters,", s_.str_ptr, s_.str_start[s_.str_ptr]);
        s_.total_ex_count = 0;
        for (s_.blt_in_ptr = 0; s_.blt_in_ptr < num_blt_in_fns; ++s_.blt_in_ptr)
            s_.total_ex_count += s_.execution_count[s_.blt_in_ptr];
        print_ln("and the built_in function-call counts, %d in all, are:", s_.total_ex_count);
        for (s_.blt_in_ptr = 0; s_.blt_in_ptr < num_blt_in_fns; ++s_.blt_in_ptr) {
            print_a_pool_str(s_.hash_text[s_.blt_in_loc[s_.blt_in_ptr]]);
            print_ln(" -- %d", s_.execution_count[s_.blt_in_ptr]);
        }
    }
}

} // namespace zkt
