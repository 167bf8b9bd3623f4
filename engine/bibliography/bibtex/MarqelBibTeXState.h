#pragma once

#include <cstdint>

#include "engine/bibliography/BibliographyFileAccess.h"
#include "engine/bibliography/bibtex/BibtexCapacities.h"
#include "engine/bibliography/bibtex/MarqelBibTeXTable.h"

namespace zkt {

// Every variable of the built-in BibTeX in one flat record, cleared to zero
// at the start of each run. The tables whose need grows with the input (the
// string pool, cite keys, fields, entry variables, function space, literal
// stack, databases and global strings) are growing tables that the run
// enlarges as it goes; their storage is given back by releaseTables(). The
// names are those of the published program.
struct MarqelBibTeXState {
    using Handle = BibliographyFileAccess::Handle;
    using str_number = int32_t;
    using hash_loc = int32_t;
    using pool_pointer = int32_t;
    using buf_pointer = int32_t;

    // Run-time switches, set from the job.
    uint8_t stat;
    uint8_t trace;
    // The most bytes the string pool may take (set from the job).
    int32_t pool_limit;
    // How deep the brace groups of the function being scanned are nested.
    int32_t fn_nesting;
    // How many functions are executing inside one another, and the address
    // below which the machine stack of the run's thread must not go.
    int32_t ex_fn_depth;
    const char *stack_limit;

    // History and messages.
    int32_t history;
    int32_t err_count;

    // Character classes and widths.
    uint8_t lex_class[256];
    uint8_t id_class[256];
    int32_t char_width[256];
    int32_t string_width;

    // File names.
    uint8_t name_of_file[bibtex::file_name_size + 1];
    int32_t name_length;
    int32_t name_ptr;
    int32_t aux_name_length;

    // Input buffers. They and the execution, output and name buffers hold
    // buf_size + 1 elements and grow together when a line, a field or a
    // string needs more room.
    int32_t buf_size;
    bibtex::GrowTable<uint8_t> buffer;
    buf_pointer last;
    bibtex::GrowTable<uint8_t> sv_buffer;
    buf_pointer sv_ptr1, sv_ptr2;
    int32_t tmp_ptr, tmp_end_ptr;
    buf_pointer buf_ptr1, buf_ptr2;
    int32_t scan_result;
    int32_t token_value;

    // String pool.
    bibtex::GrowTable<uint8_t> str_pool;
    pool_pointer str_start[bibtex::max_strings + 1];
    pool_pointer pool_ptr;
    str_number str_ptr;
    str_number str_num;
    pool_pointer p_ptr1, p_ptr2;

    // Hash table.
    hash_loc hash_next[bibtex::hash_max + 1];
    str_number hash_text[bibtex::hash_max + 1];
    uint8_t hash_ilk[bibtex::hash_max + 1];
    int32_t ilk_info[bibtex::hash_max + 1];
    uint8_t fn_type[bibtex::hash_max + 1];
    hash_loc hash_used;
    bool hash_found;
    hash_loc dummy_loc;
    hash_loc pre_def_loc;

    // Pre-defined strings.
    str_number s_aux_extension, s_log_extension, s_bbl_extension, s_bst_extension, s_bib_extension;
    str_number s_bst_area, s_bib_area;
    str_number s_null, s_default;
    bibtex::GrowTable<str_number> s_preamble;
    int32_t command_num;

    // Files.
    Handle log_file;
    Handle bbl_file;
    Handle bst_file;
    Handle aux_file[bibtex::aux_stack_size + 1];
    str_number aux_list[bibtex::aux_stack_size + 1];
    int32_t aux_ptr;
    int32_t aux_ln_stack[bibtex::aux_stack_size + 1];
    str_number top_lev_str;
    bibtex::GrowTable<Handle> bib_file;
    bibtex::GrowTable<str_number> bib_list;
    int32_t bib_ptr;
    int32_t num_bib_files;
    bool bib_seen;
    bool bst_seen;
    str_number bst_str;
    int32_t bbl_line_num;
    int32_t bst_line_num;
    int32_t bib_line_num;

    // Cite keys.
    bibtex::GrowTable<str_number> cite_list;
    int32_t cite_ptr;
    int32_t entry_cite_ptr;
    int32_t num_cites;
    int32_t old_num_cites;
    bool citation_seen;
    hash_loc cite_loc, lc_cite_loc, lc_xcite_loc;
    bool cite_found;
    bool all_entries;
    int32_t all_marker;
    // Also serves as sorted_cites once the databases have been read.
    bibtex::GrowTable<int32_t> cite_info;
    bool cite_hash_found;
    bibtex::GrowTable<hash_loc> type_list;
    bibtex::GrowTable<bool> entry_exists;

    // Style commands and functions.
    bool entry_seen, read_seen, read_performed, reading_completed, read_completed;
    hash_loc fn_loc, wiz_loc, literal_loc, macro_name_loc, macro_def_loc;
    int32_t wiz_def_ptr;
    int32_t wiz_fn_ptr;
    bibtex::GrowTable<hash_loc> wiz_functions;
    int32_t int_ent_ptr;
    bibtex::GrowTable<int32_t> entry_ints;
    int32_t num_ent_ints;
    int32_t str_ent_ptr;
    bibtex::GrowRows entry_strs; // rows of ent_str_size + 1 bytes
    int32_t num_ent_strs;
    int32_t str_glb_ptr;
    bibtex::GrowTable<str_number> glb_str_ptr;
    bibtex::GrowRows global_strs; // rows of glob_str_size + 1 bytes
    bibtex::GrowTable<int32_t> glb_str_end;
    int32_t num_glb_strs;
    int32_t field_ptr, field_parent_ptr, field_end_ptr;
    int32_t cite_parent_ptr, cite_xptr;
    bibtex::GrowTable<str_number> field_info;
    int32_t num_fields;
    int32_t num_pre_defined_fields;
    int32_t crossref_num;
    bool no_fields;
    int32_t impl_fn_num;

    // Database reading.
    hash_loc entry_type_loc;
    bool type_exists;
    bool store_entry;
    hash_loc field_name_loc, field_val_loc;
    bool store_field, store_token;
    uint8_t right_outer_delim, right_str_delim;
    bool at_bib_command;
    hash_loc cur_macro_loc;
    int32_t preamble_ptr;
    int32_t num_preamble_strings;
    int32_t bib_brace_level;

    // Execution.
    bibtex::GrowTable<int32_t> lit_stack;
    bibtex::GrowTable<uint8_t> lit_stk_type;
    int32_t lit_stk_ptr;
    str_number cmd_str_ptr;
    int32_t ent_chr_ptr;
    int32_t glob_chr_ptr;
    bibtex::GrowTable<uint8_t> ex_buf;
    buf_pointer ex_buf_ptr;
    buf_pointer ex_buf_length;
    bibtex::GrowTable<uint8_t> out_buf;
    buf_pointer out_buf_ptr;
    buf_pointer out_buf_length;
    bool mess_with_entries;
    int32_t sort_cite_ptr;
    int32_t sort_key_num;
    int32_t brace_level;

    // Built-in functions.
    hash_loc b_equals, b_greater_than, b_less_than, b_plus, b_minus, b_concatenate, b_gets;
    hash_loc b_add_period, b_call_type, b_change_case, b_chr_to_int, b_cite, b_duplicate, b_empty;
    hash_loc b_format_name, b_if, b_int_to_chr, b_int_to_str, b_missing, b_newline, b_num_names;
    hash_loc b_pop, b_preamble, b_purify, b_quote, b_skip, b_stack, b_substring, b_swap;
    hash_loc b_text_length, b_text_prefix, b_top_stack, b_type, b_warning, b_while, b_width, b_write;
    hash_loc b_default;
    hash_loc blt_in_loc[bibtex::num_blt_in_fns];
    int32_t execution_count[bibtex::num_blt_in_fns];
    int32_t total_ex_count;
    int32_t blt_in_ptr;

    int32_t pop_lit1, pop_lit2, pop_lit3;
    uint8_t pop_typ1, pop_typ2, pop_typ3;
    pool_pointer sp_ptr, sp_xptr1, sp_xptr2, sp_end, sp_length, sp2_length;
    int32_t sp_brace_level;
    buf_pointer ex_buf_xptr, ex_buf_yptr;
    hash_loc control_seq_loc;
    bool preceding_white, and_found;
    int32_t num_names;
    buf_pointer name_bf_ptr, name_bf_xptr, name_bf_yptr;
    int32_t nm_brace_level;
    bibtex::GrowTable<buf_pointer> name_tok;
    bibtex::GrowTable<uint8_t> name_sep_char;
    buf_pointer num_tokens;
    bool token_starting, alpha_found, double_letter, end_of_group, to_be_written;
    buf_pointer first_start, first_end, last_end, von_start, von_end, jr_end;
    buf_pointer cur_token, last_token;
    bool use_default;
    buf_pointer num_commas, comma1, comma2;
    buf_pointer num_text_chars;
    int32_t conversion_type;
    bool prev_colon;

    // Gives back the storage of the growing tables and leaves them empty.
    void releaseTables()
    {
        buffer.release();
        sv_buffer.release();
        ex_buf.release();
        out_buf.release();
        name_tok.release();
        name_sep_char.release();
        str_pool.release();
        s_preamble.release();
        bib_file.release();
        bib_list.release();
        cite_list.release();
        cite_info.release();
        type_list.release();
        entry_exists.release();
        wiz_functions.release();
        entry_ints.release();
        entry_strs.release();
        glb_str_ptr.release();
        global_strs.release();
        glb_str_end.release();
        field_info.release();
        lit_stack.release();
        lit_stk_type.release();
    }
};

} // namespace zkt
