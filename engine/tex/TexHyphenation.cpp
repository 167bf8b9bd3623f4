// Hyphenation: patterns read into a linked trie and packed (INITEX), the
// exception dictionary, and the hyphen positions of a word.

#include "engine/tex/ZKTexCore.h"

#include <algorithm>

namespace zkt {

void ZKTexCore::ensureHyphenationTables()
{
    if (!hyphenationTablesReady)
        initializeHyphenationTables();
}

void ZKTexCore::ensureTrieSize(int32_t n)
{
    if (int32_t(trie.size()) < n)
        trie.resize(size_t(n), two_halves{});
}

void ZKTexCore::initializeHyphenationTables()
{
    hyphenationTablesReady = true;
    if (!isIniVersion()) {
        // The tables came from the format file; only make sure that every
        // lookup stays inside them.
        hyph_word.resize(size_t(hyph_size) + 1, 0);
        hyph_list.resize(size_t(hyph_size) + 1, null);
        hyf_distance.resize(size_t(trie_op_size) + 1, 0);
        hyf_num.resize(size_t(trie_op_size) + 1, 0);
        hyf_next.resize(size_t(trie_op_size) + 1, 0);
        ensureTrieSize(std::max(trie_max, 256) + characterCount() + 2);
        return;
    }
    hyph_word.assign(size_t(hyph_size) + 1, 0);
    hyph_list.assign(size_t(hyph_size) + 1, null);
    hyph_count = 0;

    hyf_distance.assign(size_t(trie_op_size) + 1, 0);
    hyf_num.assign(size_t(trie_op_size) + 1, 0);
    hyf_next.assign(size_t(trie_op_size) + 1, 0);
    trie_op_lang.assign(size_t(trie_op_size) + 1, 0);
    trie_op_val.assign(size_t(trie_op_size) + 1, 0);
    trieOpHashTable.assign(size_t(2 * trie_op_size) + 1, 0);
    std::fill(std::begin(trie_used), std::end(trie_used), uint16_t(0));
    std::fill(std::begin(op_start), std::end(op_start), 0);
    trie_op_ptr = 0;

    trie_not_ready = true;
    trie_c.assign(1024, 0);
    trie_o.assign(1024, 0);
    trie_l.assign(1024, 0);
    trie_r.assign(1024, 0);
    trie_hash.clear();
    trie_taken.clear();
    trie_min.clear();
    trie_root() = 0;
    hyph_root() = 0;
    trie_c[0] = 0;
    trie_ptr = 0;
    trie_max = 0;
    hyph_start = 0;
    hyph_index = 0;
    // Before packing the trie is all zero, as the published program has it.
    trie.assign(size_t(256 + characterCount() + 2), two_halves{});
}

// ---- Stored hyphenation codes.

void ZKTexCore::set_hyph_index()
{
    if (trie_char(hyph_start + cur_lang) != cur_lang)
        hyph_index = 0;
    else
        hyph_index = trie_link(hyph_start + cur_lang);
}

// Stored codes exist for 0..255 only; letters beyond keep their \lccode.
// Native words may hold codes beyond the table: those are no letters.
void ZKTexCore::set_lc_code(int32_t c)
{
    if (c > maxCharacterCode())
        hc[0] = 0;
    else if (hyph_index == 0 || c > 255)
        hc[0] = lc_code(c);
    else if (trie_char(hyph_index + c) != c)
        hc[0] = 0;
    else
        hc[0] = trie_op(hyph_index + c);
}

// ---- Patterns.

int32_t ZKTexCore::new_trie_op(small_number d, small_number n, int32_t v)
{
    int32_t h = std::abs(n + 313 * d + 361 * v + 1009 * cur_lang) % (trie_op_size + trie_op_size) - trie_op_size;
    for (;;) {
        int32_t l = trie_op_hash(h);
        if (l == 0) {
            if (trie_op_ptr == trie_op_size)
                overflow(TS::pattern_memory_ops, trie_op_size);
            int32_t u = trie_used[cur_lang];
            if (u == maxOpsPerLanguage)
                overflow(TS::pattern_memory_ops_per_language, maxOpsPerLanguage);
            trie_op_ptr++;
            u++;
            trie_used[cur_lang] = uint16_t(u);
            hyf_distance[size_t(trie_op_ptr)] = uint8_t(d);
            hyf_num[size_t(trie_op_ptr)] = uint8_t(n);
            hyf_next[size_t(trie_op_ptr)] = uint16_t(v);
            trie_op_lang[size_t(trie_op_ptr)] = cur_lang;
            trie_op_hash(h) = trie_op_ptr;
            trie_op_val[size_t(trie_op_ptr)] = uint16_t(u);
            return u;
        }
        if (hyf_distance[size_t(l)] == d && hyf_num[size_t(l)] == n && hyf_next[size_t(l)] == v &&
            trie_op_lang[size_t(l)] == cur_lang)
            return trie_op_val[size_t(l)];
        if (h > -trie_op_size)
            h--;
        else
            h = trie_op_size;
    }
}

int32_t ZKTexCore::trie_node(int32_t p)
{
    int64_t key = int64_t(trie_c[size_t(p)]) + 1009 * int64_t(trie_o[size_t(p)]) + 2718 * int64_t(trie_l[size_t(p)]) +
                  3142 * int64_t(trie_r[size_t(p)]);
    // The table holds positions 0..bound, at least twice as many as there
    // are nodes: the node found for p does not depend on its size.
    const int32_t bound = int32_t(trie_hash.size()) - 1;
    int32_t h = int32_t((key < 0 ? -key : key) % bound);
    for (;;) {
        int32_t q = trie_hash[size_t(h)];
        if (q == 0) {
            trie_hash[size_t(h)] = p;
            return p;
        }
        if (trie_c[size_t(q)] == trie_c[size_t(p)] && trie_o[size_t(q)] == trie_o[size_t(p)] &&
            trie_l[size_t(q)] == trie_l[size_t(p)] && trie_r[size_t(q)] == trie_r[size_t(p)])
            return q;
        if (h > 0)
            h--;
        else
            h = bound;
    }
}

int32_t ZKTexCore::compress_trie(int32_t p)
{
    if (p == 0)
        return 0;
    trie_l[size_t(p)] = compress_trie(trie_l[size_t(p)]);
    trie_r[size_t(p)] = compress_trie(trie_r[size_t(p)]);
    return trie_node(p);
}

void ZKTexCore::first_fit(int32_t p)
{
    const int32_t count = characterCount();
    int32_t c = trie_c[size_t(p)];
    int32_t z = trie_min[size_t(c)];
    int32_t h;
    for (;;) {
        h = z - c;
        // Make sure that trie_max >= h + count.
        if (trie_max < h + count) {
            if (trie_size <= h + count)
                overflow(TS::pattern_memory, trie_size);
            ensureTrieSize(h + count + 2);
            if (int32_t(trie_taken.size()) < h + count + 1)
                trie_taken.resize(size_t(h + count + 1), 0);
            do {
                trie_max++;
                trie_taken[size_t(trie_max)] = 0;
                trie_link(trie_max) = trie_max + 1;
                trie_back(trie_max) = trie_max - 1;
            } while (trie_max != h + count);
        }
        bool fits = !trie_taken[size_t(h)];
        if (fits) {
            for (int32_t q = trie_r[size_t(p)]; q > 0; q = trie_r[size_t(q)]) {
                if (trie_link(h + trie_c[size_t(q)]) == 0) {
                    fits = false;
                    break;
                }
            }
        }
        if (fits)
            break;
        z = trie_link(z); // the next hole
    }
    // Pack the family into the trie relative to h.
    trie_taken[size_t(h)] = 1;
    trie_ref(p) = h;
    int32_t q = p;
    do {
        z = h + trie_c[size_t(q)];
        int32_t l = trie_back(z);
        int32_t r = trie_link(z);
        trie_back(r) = l;
        trie_link(l) = r;
        trie_link(z) = 0;
        if (l < count) {
            int32_t ll = z < count ? z : count;
            do {
                trie_min[size_t(l)] = r;
                l++;
            } while (l != ll);
        }
        q = trie_r[size_t(q)];
    } while (q != 0);
}

void ZKTexCore::trie_pack(int32_t p)
{
    do {
        int32_t q = trie_l[size_t(p)];
        if (q > 0 && trie_ref(q) == 0) {
            first_fit(q);
            trie_pack(q);
        }
        p = trie_r[size_t(p)];
    } while (p != 0);
}

void ZKTexCore::trie_fix(int32_t p)
{
    int32_t z = trie_ref(p);
    do {
        int32_t q = trie_l[size_t(p)];
        int32_t c = trie_c[size_t(p)];
        trie_link(z + c) = trie_ref(q);
        trie_char(z + c) = quarterword(c);
        trie_op(z + c) = trie_o[size_t(p)];
        if (q > 0)
            trie_fix(q);
        p = trie_r[size_t(p)];
    } while (p != 0);
}

// Makes room for linked-trie node p.
void ZKTexCore::growLinkedTrie(int32_t p)
{
    if (int32_t(trie_c.size()) > p)
        return;
    size_t n = std::min(size_t(trie_size) + 1, std::max(trie_c.size() * 2, size_t(p) + 1));
    trie_c.resize(n, 0);
    trie_o.resize(n, 0);
    trie_l.resize(n, 0);
    trie_r.resize(n, 0);
}

void ZKTexCore::new_patterns()
{
    ensureHyphenationTables();
    if (!trie_not_ready) {
        print_err(TS::Too_late_for);
        print_esc(TS::patterns);
        help1(TS::All_patterns_must_be_given_before_typesetting_be);
        error();
        link(garbage) = scan_toks(false, false);
        flush_list(def_ref);
        return;
    }
    if (language() <= 0 || language() > 255)
        cur_lang = 0;
    else
        cur_lang = language();
    scan_left_brace();

    // A new node between q and p, which then points to it.
    auto insertNode = [&](int32_t q, int32_t &p, bool firstChild, int32_t c) {
        if (trie_ptr == trie_size)
            overflow(TS::pattern_memory, trie_size);
        trie_ptr++;
        growLinkedTrie(trie_ptr);
        trie_r[size_t(trie_ptr)] = p;
        p = trie_ptr;
        trie_l[size_t(p)] = 0;
        if (firstChild)
            trie_l[size_t(q)] = p;
        else
            trie_r[size_t(q)] = p;
        trie_c[size_t(p)] = c;
        trie_o[size_t(p)] = 0;
    };

    int32_t k = 0;
    hyf[0] = 0;
    bool digit_sensed = false;
    for (;;) {
        get_x_token();
        if (cur_cmd == letter || cur_cmd == other_char) {
            // A letter or a hyphenation value.
            if (digit_sensed || cur_chr < '0' || cur_chr > '9') {
                if (cur_chr == '.') {
                    cur_chr = 0; // the edge of the word
                } else {
                    cur_chr = lc_code(cur_chr);
                    if (cur_chr == 0) {
                        print_err(TS::Nonletter);
                        help1(TS::lp_See_Appendix_H_dot_rp);
                        error();
                    }
                }
                if (k < 63) {
                    k++;
                    hc[k] = cur_chr;
                    hyf[k] = 0;
                    digit_sensed = false;
                }
            } else if (k < 63) {
                hyf[k] = uint8_t(cur_chr - '0');
                digit_sensed = true;
            }
        } else if (cur_cmd == spacer || cur_cmd == right_brace) {
            if (k > 0) {
                // Compute the op chain of the pattern.
                if (hc[1] == 0)
                    hyf[0] = 0;
                if (hc[k] == 0)
                    hyf[k] = 0;
                int32_t l = k;
                int32_t v = 0;
                for (;;) {
                    if (hyf[l] != 0)
                        v = new_trie_op(k - l, hyf[l], v);
                    if (l > 0)
                        l--;
                    else
                        break;
                }
                // Insert the pattern into the linked trie.
                int32_t q = 0;
                hc[0] = cur_lang;
                while (l <= k) {
                    int32_t c = hc[l];
                    l++;
                    int32_t p = trie_l[size_t(q)];
                    bool firstChild = true;
                    while (p > 0 && c > trie_c[size_t(p)]) {
                        q = p;
                        p = trie_r[size_t(q)];
                        firstChild = false;
                    }
                    if (p == 0 || c < trie_c[size_t(p)])
                        insertNode(q, p, firstChild, c);
                    q = p;
                }
                if (trie_o[size_t(q)] != 0) {
                    print_err(TS::Duplicate_pattern);
                    help1(TS::lp_See_Appendix_H_dot_rp);
                    error();
                }
                trie_o[size_t(q)] = uint16_t(v);
            }
            if (cur_cmd == right_brace)
                break;
            k = 0;
            hyf[0] = 0;
            digit_sensed = false;
        } else {
            print_err(TS::Bad);
            print_esc(TS::patterns);
            help1(TS::lp_See_Appendix_H_dot_rp);
            error();
        }
    }

    if (saving_hyph_codes() > 0) {
        // Store the hyphenation codes of the current language under
        // hyph_root: the language is the first letter, each character code
        // of 0..255 with a nonzero \lccode a second letter whose op is that
        // code.
        int32_t c = cur_lang;
        bool firstChild = false;
        int32_t p = 0;
        int32_t q;
        do {
            q = p;
            p = trie_r[size_t(q)];
        } while (!(p == 0 || c <= trie_c[size_t(p)]));
        if (p == 0 || c < trie_c[size_t(p)])
            insertNode(q, p, firstChild, c);
        q = p;
        p = trie_l[size_t(q)];
        firstChild = true;
        for (c = 0; c <= 255; c++) {
            if (lc_code(c) > 0 || (c == 255 && firstChild)) {
                if (p == 0)
                    insertNode(q, p, firstChild, c);
                else
                    trie_c[size_t(p)] = c;
                trie_o[size_t(p)] = uint16_t(lc_code(c));
                q = p;
                p = trie_r[size_t(q)];
                firstChild = false;
            }
        }
        if (firstChild)
            trie_l[size_t(q)] = 0;
        else
            trie_r[size_t(q)] = 0;
    }
}

void ZKTexCore::init_trie()
{
    ensureHyphenationTables();
    const int32_t count = characterCount();
    // Sort the ops into language order.
    op_start[0] = 0;
    for (int32_t j = 1; j <= 255; j++)
        op_start[j] = op_start[j - 1] + trie_used[j - 1];
    for (int32_t j = 1; j <= trie_op_ptr; j++)
        trie_op_hash(j) = op_start[trie_op_lang[size_t(j)]] + trie_op_val[size_t(j)];
    for (int32_t j = 1; j <= trie_op_ptr; j++) {
        while (trie_op_hash(j) > j) {
            int32_t k = trie_op_hash(j);
            std::swap(hyf_distance[size_t(k)], hyf_distance[size_t(j)]);
            std::swap(hyf_num[size_t(k)], hyf_num[size_t(j)]);
            std::swap(hyf_next[size_t(k)], hyf_next[size_t(j)]);
            trie_op_hash(j) = trie_op_hash(k);
            trie_op_hash(k) = k;
        }
    }
    // Identify equivalent subtries.
    // Room for every node twice over (trie_ref(p) uses the same table for
    // p <= trie_ptr afterwards), within the published table's size.
    trie_hash.assign(size_t(std::min(trie_size, 2 * trie_ptr + 1021)) + 1, 0);
    hyph_root() = compress_trie(hyph_root());
    trie_root() = compress_trie(trie_root());
    for (int32_t p = 0; p <= trie_ptr; p++)
        trie_ref(p) = 0;
    trie_min.assign(size_t(count), 0);
    for (int32_t p = 0; p < count; p++)
        trie_min[size_t(p)] = p + 1;
    trie_taken.assign(size_t(count) + 2, 0);
    ensureTrieSize(1);
    trie_link(0) = 1;
    trie_max = 0;

    if (trie_root() != 0) {
        first_fit(trie_root());
        trie_pack(trie_root());
    }
    if (hyph_root() != 0) {
        // Location 1 must not be taken, so that codes and patterns differ.
        if (trie_root() == 0)
            for (int32_t p = 0; p < count; p++)
                trie_min[size_t(p)] = p + 2;
        first_fit(hyph_root());
        trie_pack(hyph_root());
        hyph_start = trie_ref(hyph_root());
    }

    // Move the data into the packed trie.
    if (trie_max == 0) {
        ensureTrieSize(257);
        for (int32_t r = 0; r <= 256; r++)
            trie[size_t(r)] = two_halves{};
        trie_max = 256;
    } else {
        if (hyph_root() > 0)
            trie_fix(hyph_root());
        if (trie_root() > 0)
            trie_fix(trie_root());
        int32_t r = 0; // now empty all the holes
        do {
            int32_t s = trie_link(r);
            trie[size_t(r)] = two_halves{};
            r = s;
        } while (r <= trie_max);
    }
    trie_char(0) = '?';
    trie_not_ready = false;
    // Lookups reach up to a base plus a character code.
    ensureTrieSize(trie_max + count + 2);
    trie_hash.clear();
    trie_hash.shrink_to_fit();
    trie_taken.clear();
    trie_taken.shrink_to_fit();
}

// ---- Exceptions.

void ZKTexCore::new_hyph_exceptions()
{
    ensureHyphenationTables();
    scan_left_brace();
    if (language() <= 0 || language() > 255)
        cur_lang = 0;
    else
        cur_lang = language();
    if (isIniVersion() && trie_not_ready)
        hyph_index = 0;
    else
        set_hyph_index();

    int32_t n = 0;
    pointer p = null;
    for (;;) {
        get_x_token();
        bool reswitch;
        do {
            reswitch = false;
            switch (cur_cmd) {
            case letter:
            case other_char:
            case char_given:
                if (cur_chr == '-') {
                    if (n < 63) {
                        pointer q = get_avail();
                        link(q) = p;
                        info(q) = n;
                        p = q;
                    }
                } else {
                    set_lc_code(cur_chr);
                    if (hc[0] == 0) {
                        print_err(TS::Not_a_letter);
                        help2(TS::Letters_in_bs_hyphenation_words_must_have_bs_lcc,
                              TS::Proceed_semi_I_sq_ll_ignore_the_character_I_just);
                        error();
                    } else if (n < 63) {
                        n++;
                        hc[n] = hc[0];
                    }
                }
                break;
            case char_num:
                scan_char_num();
                cur_chr = cur_val;
                cur_cmd = char_given;
                reswitch = true;
                break;
            case spacer:
            case right_brace: {
                if (n > 1) {
                    // Enter the exception: its letters and the language as
                    // a new string.
                    n++;
                    hc[n] = cur_lang;
                    str_room(n);
                    int32_t h = 0;
                    for (int32_t j = 1; j <= n; j++) {
                        h = (h + h + hc[j]) % hyph_size;
                        append_char(hc[j]);
                    }
                    str_number s = make_string();
                    if (hyph_count == hyph_size)
                        overflow(TS::exception_dictionary, hyph_size);
                    hyph_count++;
                    while (hyph_word[size_t(h)] != 0) {
                        // Entries that are smaller than s or equal to it
                        // change places with the pair (s, p).
                        str_number k = hyph_word[size_t(h)];
                        bool swap;
                        if (length(k) < length(s))
                            swap = true;
                        else if (length(k) > length(s))
                            swap = false;
                        else {
                            swap = true;
                            int32_t u = str_start(k), v = str_start(s);
                            int32_t end = u + length(k);
                            do {
                                if (str_pool(u) < str_pool(v))
                                    break;
                                if (str_pool(u) > str_pool(v)) {
                                    swap = false;
                                    break;
                                }
                                u++;
                                v++;
                            } while (u != end);
                        }
                        if (swap) {
                            pointer q = hyph_list[size_t(h)];
                            hyph_list[size_t(h)] = p;
                            p = q;
                            str_number t = hyph_word[size_t(h)];
                            hyph_word[size_t(h)] = s;
                            s = t;
                        }
                        if (h > 0)
                            h--;
                        else
                            h = hyph_size;
                    }
                    hyph_word[size_t(h)] = s;
                    hyph_list[size_t(h)] = p;
                }
                if (cur_cmd == right_brace)
                    return;
                n = 0;
                p = null;
                break;
            }
            default:
                print_err(TS::Improper);
                print_esc(TS::hyphenation);
                print(TS::will_be_flushed);
                help2(TS::Hyphenation_exceptions_must_contain_only_letters,
                      TS::and_hyphens_dot_But_continue_semi_I_sq_ll_forgiv);
                error();
                break;
            }
        } while (reswitch);
    }
}

bool ZKTexCore::findHyphenPositions()
{
    for (int32_t j = 0; j <= hn; j++)
        hyf[j] = 0;
    bool found = false;
    // Look for the word in the exception table.
    {
        int32_t h = hc[1];
        hn++;
        hc[hn] = cur_lang;
        for (int32_t j = 2; j <= hn; j++)
            h = (h + h + hc[j]) % hyph_size;
        for (;;) {
            str_number k = hyph_word[size_t(h)];
            if (k == 0)
                break;
            if (length(k) < hn)
                break;
            if (length(k) == hn) {
                int32_t j = 1;
                int32_t u = str_start(k);
                int32_t cmp = 0;
                do {
                    if (str_pool(u) < hc[j]) {
                        cmp = -1;
                        break;
                    }
                    if (str_pool(u) > hc[j]) {
                        cmp = 1;
                        break;
                    }
                    j++;
                    u++;
                } while (j <= hn);
                if (cmp < 0)
                    break;
                if (cmp == 0) {
                    for (pointer s = hyph_list[size_t(h)]; s != null; s = link(s))
                        hyf[info(s)] = 1;
                    found = true;
                    break;
                }
            }
            if (h > 0)
                h--;
            else
                h = hyph_size;
        }
        hn--;
    }
    if (!found) {
        if (trie_char(cur_lang + 1) != cur_lang)
            return false; // no patterns for cur_lang
        hc[0] = 0;
        hc[hn + 1] = 0;
        hc[hn + 2] = characterCount(); // the delimiters
        const int32_t base = trie_link(cur_lang + 1);
        for (int32_t j = 0; j <= hn - r_hyf + 1; j++) {
            int32_t z = base + hc[j];
            int32_t l = j;
            while (hc[l] == trie_char(z)) {
                if (trie_op(z) != 0) {
                    // Store the maximum values in hyf.
                    int32_t v = trie_op(z);
                    do {
                        v += op_start[cur_lang];
                        int32_t i = l - hyf_distance[size_t(v)];
                        if (hyf_num[size_t(v)] > hyf[i])
                            hyf[i] = hyf_num[size_t(v)];
                        v = hyf_next[size_t(v)];
                    } while (v != 0);
                }
                l++;
                z = trie_link(z) + hc[l];
            }
        }
    }
    for (int32_t j = 0; j <= l_hyf - 1; j++)
        hyf[j] = 0;
    for (int32_t j = 0; j <= r_hyf - 1; j++)
        hyf[hn - j] = 0;
    return true;
}

} // namespace zkt
