#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/text/String.h"
#include "engine/bibliography/makeindex/Indexer.h"

namespace zkt {

// The settings of an index run: the syntax of entry lines and the strings
// written around groups, items and pages. Field names follow the style keys.
class IndexerStyle {
public:
    zkc::String preamble, postamble, encap_prefix, encap_infix, encap_suffix;
    zkc::String group_skip;
    zkc::String item_0, item_1, item_2, item_01, item_12, item_x1, item_x2;
    zkc::String delim_r, delim_t, delim_0, delim_1, delim_2, delim_n;
    // Written after the first page in place of the rest of a span two,
    // three or more pages long (none when empty).
    zkc::String suffix_2p, suffix_3p, suffix_mp;
    zkc::String keyword;
    zkc::String heading_prefix, heading_suffix;
    int32_t headings = 0; // 0 none, 1 upper-case letter, 2 lower-case letter
    char32_t quote = 0, encap = 0, level = 0, actual = 0;
    // How page numbers are read: the string between the parts of a page
    // such as "2-14", and the kinds of part allowed, in their order (r and R
    // roman, n arabic, a and A letters).
    zkc::String page_compositor, page_precedence;
    std::u32string compositorCodes; // page_compositor as code points
    std::string precedenceText;     // page_precedence in UTF-8
    // What each kind of part (indexed by EPageNumberKind) adds to its value,
    // so that one number orders all kinds. Without a style file makeindex
    // keeps a fixed table; a style file sets them from page_precedence.
    int32_t pageOffset[5] = {};

    // Every field back to the values a run starts from.
    void reset();
    // Applies the settings of a style text; problems go to errors (kind 3).
    void parse(const zkc::String &text, std::vector<IndexError> &errors);

    // Sets the page offsets from page_precedence, as makeindex does at the
    // end of a style file; a precedence it refuses is reported at `line`.
    void applyPagePrecedence(uint64_t line, std::vector<IndexError> &errors);

    // The text of the built-in "nomencl.ist" style.
    static const zkc::String &nomenclStyleText();
};

} // namespace zkt
