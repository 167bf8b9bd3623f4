// Reconstitution of the ligatures and kerns of a word around the positions
// of its discretionary hyphens, with the font's lig/kern instructions.

#include "engine/tex/ZKTexCore.h"

#include "engine/fonts/LigKernInstruction.h"

namespace zkt {

small_number ZKTexCore::reconstitute(small_number j, small_number n, halfword bchar, halfword hchar)
{
    pointer p;
    pointer t = hold_head;
    scaled w = 0;
    int32_t cur_rh;
    hyphen_passed = 0;
    link(hold_head) = null;

    auto append_charnode_to_t = [&](int32_t c) {
        link(t) = get_avail();
        t = link(t);
        font(t) = quarterword(hf);
        character(t) = quarterword(c);
    };
    auto set_cur_r = [&] {
        cur_r = j < n ? hu[j + 1] : bchar;
        cur_rh = (hyf[j] & 1) ? hchar : non_char;
    };
    auto wrap_lig = [&](bool rt) {
        if (ligature_present) {
            p = new_ligature(hf, cur_l, link(cur_q));
            if (lft_hit) {
                subtype(p) = 2;
                lft_hit = false;
            }
            if (rt && lig_stack == null) {
                subtype(p)++;
                rt_hit = false;
            }
            link(cur_q) = p;
            t = p;
            ligature_present = false;
        }
    };
    auto pop_lig_stack = [&] {
        if (lig_ptr(lig_stack) > null) {
            link(t) = lig_ptr(lig_stack); // a character node for hu[j+1]
            t = link(t);
            j++;
        }
        p = lig_stack;
        lig_stack = link(p);
        free_node(p, small_node_size);
        if (lig_stack == null)
            set_cur_r();
        else
            cur_r = character(lig_stack);
    };

    // Set up the cursor after position j.
    cur_l = hu[j];
    cur_q = t;
    if (j == 0) {
        ligature_present = init_lig;
        p = init_list;
        if (ligature_present)
            lft_hit = init_lft;
        while (p > null) {
            append_charnode_to_t(character(p));
            p = link(p);
        }
    } else if (cur_l < non_char) {
        append_charnode_to_t(cur_l);
    }
    lig_stack = null;
    set_cur_r();

    for (;;) {
        // A ligature or kern at the cursor updates the structures, possibly
        // advancing j, until the cursor moves.
        for (;;) {
            int32_t left;
            if (cur_l == non_char) {
                if (!zktexGetCharacterExists(hf, -2))
                    break;
                left = -2;
            } else {
                if (!zktexGetCharacterExists(hf, cur_l) || zktexGetCharacterTag(hf, cur_l) != lig_tag)
                    break;
                left = cur_l;
            }
            int32_t test_char = cur_rh < non_char ? cur_rh : cur_r;
            LigKernInstruction q;
            if (test_char < non_char)
                q = ligKernInstructionForFontCharPair(hf, left, test_char);
            if (q.kind() == LigKernInstruction::none) {
                if (cur_rh == non_char)
                    break;
                cur_rh = non_char;
                continue;
            }
            if (cur_rh < non_char) {
                hyphen_passed = j;
                hchar = non_char;
                cur_rh = non_char;
                continue;
            }
            if (hchar < non_char && (hyf[j] & 1)) {
                hyphen_passed = j;
                hchar = non_char;
            }
            if (q.kind() != LigKernInstruction::ligatureKind) {
                w = scaled(q.kernAmount()); // inserted below
                break;
            }
            // Carry out the ligature replacement.
            if (cur_l == non_char)
                lft_hit = true;
            if (j == n && lig_stack == null)
                rt_hit = true;
            check_interrupt();
            const int32_t op = 4 * int32_t(q.skipCount()) + (q.replacesLeft() ? 0 : 2) + (q.replacesRight() ? 0 : 1);
            const int32_t lig = q.ligatureCharacter();
            bool cursorMoved = false;
            switch (op) {
            case 1:
            case 5: // =:| and =:|>
                cur_l = lig;
                ligature_present = true;
                break;
            case 2:
            case 6: // |=: and |=:>
                cur_r = lig;
                if (lig_stack > null) {
                    character(lig_stack) = quarterword(cur_r);
                } else {
                    lig_stack = new_lig_item(cur_r);
                    if (j == n) {
                        bchar = non_char;
                    } else {
                        p = get_avail();
                        lig_ptr(lig_stack) = p;
                        character(p) = quarterword(hu[j + 1]);
                        font(p) = quarterword(hf);
                    }
                }
                break;
            case 3: // |=:|
                cur_r = lig;
                p = lig_stack;
                lig_stack = new_lig_item(cur_r);
                link(lig_stack) = p;
                break;
            case 7:
            case 11: // |=:|> and |=:|>>
                wrap_lig(false);
                cur_q = t;
                cur_l = lig;
                ligature_present = true;
                break;
            default: // =:
                cur_l = lig;
                ligature_present = true;
                if (lig_stack > null) {
                    pop_lig_stack();
                } else if (j == n) {
                    cursorMoved = true;
                } else {
                    append_charnode_to_t(cur_r);
                    j++;
                    set_cur_r();
                }
                break;
            }
            if (cursorMoved)
                break;
            if (op > 4 && op != 7)
                break;
        }
        // Append a ligature and/or kern to the translation.
        wrap_lig(rt_hit);
        if (w != 0) {
            link(t) = new_kern(w);
            t = link(t);
            // A kern remade while a word is hyphenated, at the paragraph's
            // end, has no source line of its own for SyncTeX.
            nodeSources.set(t, {});
            w = 0;
        }
        if (lig_stack > null) {
            cur_q = t;
            cur_l = character(lig_stack);
            ligature_present = true;
            pop_lig_stack();
            continue;
        }
        return j;
    }
}

} // namespace zkt
