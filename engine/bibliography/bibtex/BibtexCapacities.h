#pragma once

#include <cstdint>

namespace zkt::bibtex {

// The limits of the built-in BibTeX in one place. Those marked "grows" are
// only the first sizes of tables that grow while a run needs more room; the
// others are fixed. A run that cannot get the room it needs ends with
// "Sorry---you've exceeded BibTeX's " followed by the message and the value.
struct Capacity {
    const char *name; // the program's own name for the limit
    int32_t value;
    const char *message; // text after "Sorry---you've exceeded BibTeX's ", or nullptr
    bool grows;
};

inline constexpr int32_t buf_size = 20000;         // grows by its first size at a time
inline constexpr int32_t max_buf_size = 100000000; // the buffers grow no further
inline constexpr int32_t pool_size = 100000;       // grows
inline constexpr int32_t max_pool_size = 1 << 28;  // the pool grows no further (256 MiB)
inline constexpr int32_t max_strings = 200000;
inline constexpr int32_t hash_size = 200000;
inline constexpr int32_t hash_prime = 170003; // a prime about 85% of hash_size
inline constexpr int32_t max_cites = 2000;    // grows
inline constexpr int32_t max_fields = 46000;  // grows
inline constexpr int32_t max_ent_ints = 4500; // grows: entry variables take what the entries need
inline constexpr int32_t max_ent_strs = 4500; // grows
inline constexpr int32_t ent_str_size = 500;
inline constexpr int32_t max_glob_strs = 10; // grows
inline constexpr int32_t glob_str_size = 200000;
inline constexpr int32_t wiz_fn_space = 9000;        // grows
inline constexpr int32_t lit_stk_size = 200;         // grows
inline constexpr int32_t max_lit_stk_size = 1000000; // the literal stack grows no further
inline constexpr int32_t max_ex_depth = 10000;       // functions executing inside one another
inline constexpr int32_t max_fn_nesting = 1000;      // brace groups inside one function, nested
inline constexpr int32_t max_bib_files = 20;         // grows, and so do the preamble strings
inline constexpr int32_t aux_stack_size = 20;
inline constexpr int32_t file_name_size = 1024;
inline constexpr int32_t max_print_line = 2048;
inline constexpr int32_t min_print_line = 3;
inline constexpr int32_t short_list = 10;
inline constexpr int32_t end_offset = 4;
inline constexpr int32_t min_crossrefs = 2;

inline constexpr Capacity kCapacities[] = {
    {"buf_size", buf_size, "buffer size ", true},
    {"pool_size", pool_size, "pool size ", true},
    {"max_pool_size", max_pool_size, "pool size ", false},
    {"max_strings", max_strings, "number of strings ", false},
    {"hash_size", hash_size, "hash size ", false},
    {"hash_prime", hash_prime, nullptr, false},
    {"max_cites", max_cites, "number of cite keys ", true},
    {"max_fields", max_fields, "total number of fields ", true},
    {"max_ent_ints", max_ent_ints, "total number of integer entry-variables ", true},
    {"max_ent_strs", max_ent_strs, "total number of string entry-variables ", true},
    {"ent_str_size", ent_str_size, nullptr, false},
    {"max_glob_strs", max_glob_strs, "number of string global-variables ", true},
    {"glob_str_size", glob_str_size, nullptr, false},
    {"wiz_fn_space", wiz_fn_space, "wizard-defined function space ", true},
    {"lit_stk_size", lit_stk_size, "literal-stack size ", true},
    {"max_lit_stk_size", max_lit_stk_size, "literal-stack size ", false},
    {"max_ex_depth", max_ex_depth, "function-call depth ", false},
    {"max_fn_nesting", max_fn_nesting, "function nesting depth ", false},
    {"max_bib_files", max_bib_files, "number of database files ", true},
    {"aux_stack_size", aux_stack_size, "auxiliary file depth ", false},
    {"file_name_size", file_name_size, "file name size ", false},
    {"max_print_line", max_print_line, nullptr, false},
    {"min_print_line", min_print_line, nullptr, false},
    {"short_list", short_list, nullptr, false},
    {"end_offset", end_offset, nullptr, false},
    {"min_crossrefs", min_crossrefs, nullptr, false},
};

// Hash-table and marker values derived from the capacities.
inline constexpr int32_t empty = 0;
inline constexpr int32_t hash_base = empty + 1;
inline constexpr int32_t hash_max = hash_base + hash_size - 1;
inline constexpr int32_t undefined = hash_max + 1;
inline constexpr int32_t end_of_def = hash_max + 1;
inline constexpr int32_t quote_next_fn = hash_base - 1;
inline constexpr int32_t missing = empty;
inline constexpr uint8_t end_of_string = 127;
inline constexpr int32_t max_pop = 3;
inline constexpr int32_t num_blt_in_fns = 37;

} // namespace zkt::bibtex
