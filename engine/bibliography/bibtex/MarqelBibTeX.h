#pragma once

#include <atomic>
#include <memory>

#include "engine/bibliography/bibtex/MarqelBibTeXRuntime.h"
#include "engine/bibliography/bibtex/MarqelBibTeXState.h"

namespace zkt {

// BibTeX 0.99d, procedure by procedure, with the published names. A run is
// main_program(); it always ends by throwing an integer: 0 from the end of run
// (close_up_shop), 1 when the top-level files could not be set up.
class MarqelBibTeX {
public:
    using Handle = BibliographyFileAccess::Handle;
    using str_number = int32_t;
    using hash_loc = int32_t;

    MarqelBibTeX(std::shared_ptr<MarqelBibTeXState> state, std::shared_ptr<MarqelBibTeXRuntime> runtime);

    void main_program();

private:
    // Ilks, classes and literal types of the published program.
    enum Ilk : uint8_t {
        text_ilk,
        integer_ilk,
        aux_command_ilk,
        aux_file_ilk,
        bst_command_ilk,
        bst_file_ilk,
        bib_file_ilk,
        file_ext_ilk,
        file_area_ilk,
        cite_ilk,
        lc_cite_ilk,
        bst_fn_ilk,
        bib_command_ilk,
        macro_ilk,
        control_seq_ilk
    };
    enum FnClass : uint8_t {
        built_in,
        wiz_defined,
        int_literal,
        str_literal,
        field,
        int_entry_var,
        str_entry_var,
        int_global_var,
        str_global_var
    };
    enum StkType : uint8_t { stk_int, stk_str, stk_fn, stk_field_missing, stk_empty };

    // Messages and the end of run.
    void print(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void print_ln(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void print_newline();
    void print_char(uint8_t c);
    void out_pool_str(Handle f, str_number s);
    void print_a_pool_str(str_number s) { out_pool_str(s_.log_file, s); }
    void out_token(Handle f);
    void print_a_token() { out_token(s_.log_file); }
    void mark_warning();
    void mark_error();
    void mark_fatal();
    [[noreturn]] void close_up_shop();
    [[noreturn]] void overflow(const char *text, int32_t value);
    [[noreturn]] void confusion(const char *text);
    [[noreturn]] void confusion_number(const char *text, int32_t value);
    void print_confusion();
    void buffer_overflow();
    void reserve_buffers(int32_t size);
    [[noreturn]] void pool_overflow();
    void grow_pool(int64_t n);
    void allocate_tables();
    [[noreturn]] void file_nm_size_overflow();
    // A stop asked for from another thread ends the run at the next function
    // or input line, through the end of run.
    void check_stop()
    {
        if (_stop && _stop->load(std::memory_order_relaxed)) [[unlikely]]
            stopped();
    }
    [[noreturn]] void stopped();
    void note_stack_limit();
    bool input_ln(Handle f);
    void print_bad_input_line();
    void print_skipping_whatever_remains();
    void sam_too_long_file_name_print();
    void sam_wrong_file_name_print();
    void print_aux_name();
    void print_bib_name();
    void print_bst_name();
    void aux_err_print();
    void aux_err_illegal_another_print(int32_t cmd_num);
    void aux_err_no_right_brace_print();
    void aux_err_stuff_after_right_brace_print();
    void aux_err_white_space_in_argument_print();
    void aux_end1_err_print();
    void aux_end2_err_print();
    void bst_ln_num_print();
    void bst_err_print_and_look_for_blank_line();
    void bst_warn_print();
    void eat_bst_print();
    void bst_id_print();
    void bst_left_brace_print();
    void bst_right_brace_print();
    void already_seen_function_print(hash_loc seen_fn_loc);
    void print_fn_class(hash_loc fn_loc);
    void trace_pr_fn_class(hash_loc fn_loc) { print_fn_class(fn_loc); }
    void bst_ex_warn_print();
    void bst_mild_ex_warn_print();
    void bst_cant_mess_with_entries_print();
    void bst_1print_string_size_exceeded();
    void bst_2print_string_size_exceeded();
    void skip_token_print();
    void print_recursion_illegal();
    void skp_token_unknown_function_print();
    void skip_illegal_stuff_after_token_print();
    void print_stk_lit(int32_t stk_lt, uint8_t stk_tp);
    void print_lit(int32_t stk_lt, uint8_t stk_tp);
    void print_wrong_stk_lit(int32_t stk_lt, uint8_t stk_tp1, uint8_t stk_tp2);
    void bib_ln_num_print();
    void bib_err_print();
    void bib_warn_print();
    void eat_bib_print();
    void bib_one_of_two_print(uint8_t char1, uint8_t char2);
    void bib_equals_sign_print();
    void bib_unbalanced_braces_print();
    void macro_warn_print();
    void bib_id_print();
    void print_missing_entry(str_number s);
    void bad_cross_reference_print(str_number s);
    void nonexistent_cross_reference_error();
    void braces_unbalanced_complaint(str_number pop_lit_var);
    void check_cite_overflow(int32_t last_cite);
    void check_field_overflow(int64_t total_fields);
    void trace_and_stat_printing();

    // Strings and the hash table.
    int32_t length(str_number s) const { return s_.str_start[s + 1] - s_.str_start[s]; }
    // Room for n more bytes; n is wide so that sums of two lengths cannot
    // wrap before the check.
    void str_room(int64_t n)
    {
        if (int64_t(s_.pool_ptr) + n > s_.str_pool.size)
            grow_pool(n);
    }
    void append_char(uint8_t c) { s_.str_pool[s_.pool_ptr++] = c; }
    void flush_string()
    {
        --s_.str_ptr;
        s_.pool_ptr = s_.str_start[s_.str_ptr];
    }
    void unflush_string()
    {
        ++s_.str_ptr;
        s_.pool_ptr = s_.str_start[s_.str_ptr];
    }
    str_number make_string();
    bool str_eq_buf(str_number s, const uint8_t *buf, int32_t bf_ptr, int32_t len) const;
    bool str_eq_str(str_number s1, str_number s2);
    hash_loc str_lookup(uint8_t *buf, int32_t j, int32_t l, uint8_t ilk, bool insert_it);
    static void lower_case(uint8_t *buf, int32_t bf_ptr, int32_t len);
    static void upper_case(uint8_t *buf, int32_t bf_ptr, int32_t len);
    void start_name(str_number file_name);
    void add_extension(str_number ext);
    void pre_define(const char *pds, int32_t len, uint8_t ilk);
    void build_in(const char *pds, int32_t len, hash_loc &fn_hash_loc, int32_t blt_in_num);
    void pre_def_certain_strings();
    void int_to_ASCII(int32_t value, bibtex::GrowTable<uint8_t> &int_buf, int32_t int_begin, int32_t &int_end);
    bool find_cite_locs_for_this_cite_key(str_number cite_str);
    void add_database_cite(int32_t &new_cite);
    void swap(int32_t swap1, int32_t swap2);
    bool less_than(int32_t arg1, int32_t arg2);
    void quick_sort(int32_t left_end, int32_t right_end);

    // Scanning.
    uint8_t scan_char() const { return s_.buffer[s_.buf_ptr2]; }
    int32_t token_len() const { return s_.buf_ptr2 - s_.buf_ptr1; }
    bool scan1(uint8_t char1);
    bool scan1_white(uint8_t char1);
    bool scan2(uint8_t char1, uint8_t char2);
    bool scan2_white(uint8_t char1, uint8_t char2);
    bool scan3(uint8_t char1, uint8_t char2, uint8_t char3);
    bool scan_alpha();
    void scan_identifier(uint8_t char1, uint8_t char2, uint8_t char3);
    bool scan_nonneg_integer();
    bool scan_integer();
    bool scan_white_space();
    bool eat_bst_white_space();
    bool eat_bib_white_space();

    // The run.
    void initialize();
    void get_the_top_level_aux_file_name();
    void get_aux_command_and_process();
    void aux_bib_data_command();
    void aux_bib_style_command();
    void aux_citation_command();
    void aux_input_command();
    bool pop_the_aux_stack();
    void last_check_for_aux_errors();

    // Style-file commands.
    void get_bst_command_and_process();
    bool bst_identifier_scan(const char *cmd);
    bool eat_bst_white_and_eof_check(const char *cmd);
    bool bst_get_and_check_left_brace(const char *cmd);
    bool bst_get_and_check_right_brace(const char *cmd);
    void bst_err(const char *text);
    bool bad_argument_token();
    int32_t entries_to_process() const;
    void bst_entry_command();
    void bst_execute_command();
    void bst_function_command();
    void bst_integers_command();
    void bst_iterate_command();
    void bst_macro_command();
    void bst_read_command();
    void bst_reverse_command();
    void bst_sort_command();
    void bst_strings_command();
    void scan_fn_def(hash_loc fn_hash_loc);

    // Database files.
    void read_the_bib_files();
    void get_bib_command_or_entry_and_process();
    bool eat_bib_white_and_eof_check();
    bool scan_and_store_the_field_value_and_eat_white();
    bool scan_a_field_token_and_eat_white();
    bool compress_bib_white();
    bool scan_balanced_braces();
    bool copy_char(uint8_t c);
    void final_initialization_for_entries();

    // Execution.
    void init_command_execution();
    void check_command_execution();
    void push_lit_stk(int32_t push_lt, uint8_t push_type);
    void pop_lit_stk(int32_t &pop_lit, uint8_t &pop_type);
    void repush_string();
    void pop_top_and_print();
    void pop_whole_stack();
    void add_pool_buf_and_push();
    void add_buf_pool(str_number p_str);
    void output_bbl_line();
    void add_out_pool(str_number p_str);
    void execute_fn(hash_loc ex_fn_loc);
    void execute_fn_body(hash_loc ex_fn_loc);
    void x_equals();
    void x_greater_than();
    void x_less_than();
    void x_plus();
    void x_minus();
    void x_concatenate();
    void x_gets();
    void x_add_period();
    void x_change_case();
    void x_chr_to_int();
    void x_cite();
    void x_duplicate();
    void x_empty();
    void x_format_name();
    void x_int_to_chr();
    void x_int_to_str();
    void x_missing();
    void x_num_names();
    void x_preamble();
    void x_purify();
    void x_quote();
    void x_substring();
    void x_swap();
    void x_text_length();
    void x_text_prefix();
    void x_type();
    void x_warning();
    void x_width();
    void x_write();

    // Names and text.
    void decr_brace_level(str_number pop_lit_var);
    void check_brace_level(str_number pop_lit_var);
    void name_scan_for_and(str_number pop_lit_var);
    bool von_token_found();
    void von_name_ends_and_last_name_starts_stuff();
    void skip_stuff_at_sp_brace_level_greater_than_one();
    void brace_lvl_one_letters_complaint();
    bool enough_text_chars(int32_t enough_chars);
    void figure_out_the_formatted_name();
    void append_ex_buf_char_and_check(uint8_t c)
    {
        if (s_.ex_buf_ptr == s_.buf_size)
            buffer_overflow();
        s_.ex_buf[s_.ex_buf_ptr++] = c;
    }

    std::shared_ptr<MarqelBibTeXState> _state;
    std::shared_ptr<MarqelBibTeXRuntime> _runtime;
    MarqelBibTeXState &s_;
    MarqelBibTeXRuntime &rt_;
    // The stop flag of the job being run.
    const std::atomic<bool> *_stop = nullptr;
};

} // namespace zkt
