// Hyphenating a word that the line breaker found: the scan after glue,
// the rebuilding of a word of characters and ligatures around its
// discretionary hyphens, and the cutting of native words.

#include "engine/tex/ZKTexCore.h"

namespace zkt {

// ---- Finding a word to hyphenate (on the second pass, after glue).

void ZKTexCore::tryToHyphenateFollowingWord()
{
    auto isCharNode = [this](pointer p) { return p >= hi_mem_min; };
    pointer prev_s = cur_p;
    pointer s = link(prev_s);
    if (s == null)
        return;
    bool native = false;
    int32_t c = 0;

    // Skip to node ha: the first letter after cur_p.
    for (;;) {
        bool examine = false;
        if (isCharNode(s)) {
            c = character(s);
            hf = font(s);
            examine = true;
        } else if (type(s) == ligature_node) {
            if (lig_ptr(s) != null) {
                pointer q = lig_ptr(s);
                c = character(q);
                hf = font(q);
                examine = true;
            }
        } else if (type(s) == kern_node && subtype(s) == normal) {
        } else if (type(s) == math_node && subtype(s) >= L_code) {
        } else if (type(s) == whatsit_node) {
            if (subtype(s) == nativeWordNode) {
                int32_t n = nativeWordLength(s);
                for (int32_t k = 0; k < n; k++) {
                    int32_t ch = nativeWordCharacter(s, k);
                    if (ch <= maxCharacterCode() && lc_code(ch) != 0) {
                        native = true;
                        break;
                    }
                }
                if (native) {
                    hf = nativeWordFont(s);
                    prev_s = s;
                    break;
                }
            } else if (subtype(s) == language_node) {
                cur_lang = what_lang(s);
                l_hyf = what_lhm(s);
                r_hyf = what_rhm(s);
                set_hyph_index();
            }
        } else {
            return;
        }
        if (examine) {
            set_lc_code(c);
            if (hc[0] != 0) {
                if (hc[0] == c || uc_hyph() > 0)
                    break;
                return;
            }
        }
        prev_s = s;
        s = link(prev_s);
    }
    hyf_char = zktexGetHyphenChar(hf);
    if (hyf_char < 0 || hyf_char > maxCharacterCode())
        return;
    ha = prev_s;
    if (l_hyf + r_hyf > 63)
        return;
    hn = 0;

    if (native) {
        if (!collectNativeWordLetters())
            return;
        if (hn < l_hyf + r_hyf)
            return;
        hyphenate();
        return;
    }

    // Skip to node hb, putting the letters into hu and hc.
    for (;;) {
        if (isCharNode(s)) {
            if (font(s) != hf)
                break;
            hyf_bchar = character(s);
            c = hyf_bchar;
            set_lc_code(c);
            if (hc[0] == 0 || hc[0] > characterCount())
                break;
            if (hn == 63)
                break;
            hb = s;
            hn++;
            hu[hn] = c;
            hc[hn] = hc[0];
            hyf_bchar = non_char;
        } else if (type(s) == ligature_node) {
            // The characters of a ligature, all of them letters.
            if (font(lig_char(s)) != hf)
                break;
            int32_t j = hn;
            pointer q = lig_ptr(s);
            if (q > null)
                hyf_bchar = character(q);
            bool allLetters = true;
            while (q > null) {
                c = character(q);
                set_lc_code(c);
                if (hc[0] == 0 || hc[0] > characterCount() || j == 63) {
                    allLetters = false;
                    break;
                }
                j++;
                hu[j] = c;
                hc[j] = hc[0];
                q = link(q);
            }
            if (!allLetters)
                break;
            hb = s;
            hn = j;
            if (subtype(s) & 1)
                hyf_bchar = zktexGetRightBoundaryCharacter(hf);
            else
                hyf_bchar = non_char;
        } else if (type(s) == kern_node && subtype(s) == normal) {
            hb = s;
            hyf_bchar = zktexGetRightBoundaryCharacter(hf);
        } else {
            break;
        }
        s = link(s);
    }

    // The nodes after hb must permit hyphenation.
    if (hn < l_hyf + r_hyf)
        return;
    for (;;) {
        if (!isCharNode(s)) {
            bool permits = false;
            switch (type(s)) {
            case ligature_node: break;
            case kern_node:
                if (subtype(s) != normal)
                    permits = true;
                break;
            case whatsit_node:
            case glue_node:
            case penalty_node:
            case ins_node:
            case adjust_node:
            case mark_node: permits = true; break;
            case math_node:
                if (subtype(s) >= L_code)
                    permits = true;
                else
                    return;
                break;
            default: return;
            }
            if (permits)
                break;
        }
        s = link(s);
    }
    hyphenate();
}

// The letters of the native word ha: leading non-letters are split off into
// a node of their own, and so is whatever follows the letters. False when
// the nodes after the word do not permit hyphenation.
bool ZKTexCore::collectNativeWordLetters()
{
    auto isCharNode = [this](pointer p) { return p >= hi_mem_min; };
    for (pointer s = link(ha);; s = link(s)) {
        if (s == null)
            return false;
        if (isCharNode(s))
            continue;
        int32_t t = type(s);
        if (t == ligature_node || (t == kern_node && subtype(s) == normal))
            continue;
        if (t == kern_node || t == whatsit_node || t == glue_node || t == penalty_node || t == ins_node ||
            t == adjust_node || t == mark_node)
            break;
        return false;
    }
    int32_t l = 0;
    while (l < int32_t(nativeWordLength(ha))) {
        int32_t c = nativeWordCharacter(ha, l);
        set_lc_code(c);
        if (hc[0] == 0) {
            if (hn > 0) {
                splitNativeWord(ha, l);
                return true;
            }
            l++;
            continue;
        }
        if (hn == 0 && l > 0) {
            splitNativeWord(ha, l);
            ha = link(ha);
            l = 0;
            continue;
        }
        if (hn == 63)
            return true;
        hn++;
        hu[hn] = c;
        hc[hn] = hc[0];
        hyf_bchar = non_char;
        l++;
    }
    return true;
}

// ---- Hyphenating a word.

void ZKTexCore::hyphenate()
{
    auto isCharNode = [this](pointer p) { return p >= hi_mem_min; };
    ensureHyphenationTables();
    if (!findHyphenPositions())
        return;
    bool any = false;
    for (int32_t j = l_hyf; j <= hn - r_hyf; j++) {
        if (hyf[j] & 1) {
            any = true;
            break;
        }
    }
    if (!any)
        return;
    if (!isCharNode(ha) && type(ha) == whatsit_node && subtype(ha) == nativeWordNode) {
        hyphenateNativeWord();
        return;
    }

    // Replace the nodes ha..hb by a sequence that includes the
    // discretionary hyphens.
    int32_t i, j, l;
    pointer q, r, s;
    halfword bchar;
    q = link(hb);
    link(hb) = null;
    r = link(ha);
    link(ha) = null;
    bchar = hyf_bchar;
    bool boundary = false; // the word does not begin with a character of hf
    bool fromScratch = false;
    if (isCharNode(ha)) {
        if (font(ha) != hf) {
            boundary = true;
        } else {
            init_list = ha;
            init_lig = false;
            hu[0] = character(ha);
        }
    } else if (type(ha) == ligature_node) {
        if (font(lig_char(ha)) != hf) {
            boundary = true;
        } else {
            init_list = lig_ptr(ha);
            init_lig = true;
            init_lft = subtype(ha) > 1;
            hu[0] = character(lig_char(ha));
            if (init_list == null && init_lft) {
                hu[0] = non_char;
                init_lig = false;
            } // a ligature will be made from scratch
            free_node(ha, small_node_size);
        }
    } else {
        // No punctuation before the word; look for a left boundary.
        if (!isCharNode(r) && type(r) == ligature_node && subtype(r) > 1) {
            boundary = true;
        } else {
            j = 1;
            s = ha;
            init_list = null;
            fromScratch = true;
        }
    }
    if (boundary) {
        s = ha;
        j = 0;
        hu[0] = non_char;
        init_lig = false;
        init_list = null;
    } else if (!fromScratch) {
        s = cur_p; // cur_p is not ha, because it is glue
        while (link(s) != ha)
            s = link(s);
        j = 0;
    }
    flush_node_list(r);

    // Reconstitute the nodes of the word, inserting discretionary hyphens.
    do {
        l = j;
        j = reconstitute(j, hn, bchar, hyf_char) + 1;
        if (hyphen_passed == 0) {
            link(s) = link(hold_head);
            while (link(s) > null)
                s = link(s);
            if (hyf[j - 1] & 1) {
                l = j;
                hyphen_passed = j - 1;
                link(hold_head) = null;
            }
        }
        if (hyphen_passed > 0) {
            // A discretionary as an alternative to the unhyphenated word;
            // both branches develop until they agree again.
            do {
                r = get_node(small_node_size);
                link(r) = link(hold_head);
                type(r) = disc_node;
                pointer major_tail = r;
                int32_t r_count = 0;
                while (link(major_tail) > null) {
                    major_tail = link(major_tail);
                    r_count++;
                }
                i = hyphen_passed;
                hyf[i] = 0;
                // hu[l..i] and a hyphen into pre_break(r).
                pointer minor_tail = null;
                pre_break(r) = null;
                pointer hyf_node = new_character(hf, hyf_char);
                int32_t c = 0;
                if (hyf_node != null) {
                    i++;
                    c = hu[i];
                    hu[i] = hyf_char;
                    flush_node_list(hyf_node);
                }
                while (l <= i) {
                    l = reconstitute(l, i, zktexGetRightBoundaryCharacter(hf), non_char) + 1;
                    if (link(hold_head) > null) {
                        if (minor_tail == null)
                            pre_break(r) = link(hold_head);
                        else
                            link(minor_tail) = link(hold_head);
                        minor_tail = link(hold_head);
                        while (link(minor_tail) > null)
                            minor_tail = link(minor_tail);
                    }
                }
                if (hyf_node != null) {
                    hu[i] = c; // restore the character in the hyphen position
                    l = i;
                    i--;
                }
                // hu[i+1..] into post_break(r), appending to this list and
                // to major_tail until the branches agree.
                minor_tail = null;
                post_break(r) = null;
                int32_t c_loc = 0;
                if (zktexGetCharacterExists(hf, -2)) {
                    // the left boundary starts the new line
                    l--;
                    c = hu[l];
                    c_loc = l;
                    hu[l] = non_char;
                }
                while (l < j) {
                    do {
                        l = reconstitute(l, hn, bchar, non_char) + 1;
                        if (c_loc > 0) {
                            hu[c_loc] = c;
                            c_loc = 0;
                        }
                        if (link(hold_head) > null) {
                            if (minor_tail == null)
                                post_break(r) = link(hold_head);
                            else
                                link(minor_tail) = link(hold_head);
                            minor_tail = link(hold_head);
                            while (link(minor_tail) > null)
                                minor_tail = link(minor_tail);
                        }
                    } while (l < j);
                    while (l > j) {
                        // Characters of hu[j..] to major_tail, advancing j.
                        j = reconstitute(j, hn, bchar, non_char) + 1;
                        link(major_tail) = link(hold_head);
                        while (link(major_tail) > null) {
                            major_tail = link(major_tail);
                            r_count++;
                        }
                    }
                }
                // Move s to the end of the current list and set the
                // replacement count.
                if (r_count > 127) {
                    // the discretionary hyphen has to go
                    link(s) = link(r);
                    link(r) = null;
                    flush_node_list(r);
                } else {
                    link(s) = r;
                    replace_count(r) = quarterword(r_count);
                }
                s = major_tail;
                hyphen_passed = j - 1;
                link(hold_head) = null;
            } while (hyf[j - 1] & 1);
        }
    } while (j <= hn);
    link(s) = q;
    flush_list(init_list);
}

// A native word is cut after every hyphen position into native words of
// its font, with a discretionary holding the hyphen character between them.
void ZKTexCore::hyphenateNativeWord()
{
    pointer head = null, last = null;
    auto append = [&](pointer p) {
        if (head == null)
            head = p;
        else
            link(last) = p;
        last = p;
    };
    auto piece = [&](int32_t from, int32_t to) {
        pointer p = newNativeWordNode(hf, to - from);
        for (int32_t k = from; k < to; k++)
            nativeWordCharacter(p, k - from) = nativeWordCharacter(ha, k);
        measureNativeWord(p);
        return p;
    };
    int32_t previous = 0;
    for (int32_t j = l_hyf; j <= hn - r_hyf; j++) {
        if (!(hyf[j] & 1))
            continue;
        append(piece(previous, j));
        pointer disc = new_disc();
        pointer hyphen = newNativeWordNode(hf, 1);
        nativeWordCharacter(hyphen, 0) = hyf_char;
        measureNativeWord(hyphen);
        pre_break(disc) = hyphen;
        append(disc);
        previous = j;
    }
    append(piece(previous, nativeWordLength(ha)));
    link(last) = link(ha);
    pointer s = cur_p;
    while (link(s) != ha)
        s = link(s);
    link(s) = head;
    free_node(ha, nativeWordSize(ha));
}

} // namespace zkt
