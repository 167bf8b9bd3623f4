// Packaging: hpack and vpackage turn a list into a box of a given or the
// natural size, setting the glue and reporting boxes that are too bad;
// append_to_vlist adds a box to a vertical list with interline glue.

#include <cstdlib>

#include "engine/tex/ZKTexCore.h"

namespace zkt {

namespace {
// The end type that closes the LR segment that math node subtype s opens
// or closes.
inline int32_t endLRType(int32_t s)
{
    return L_code * (s / L_code) + end_M_code;
}
} // namespace

// The box specification ("to" or "spread" and a dimension) of \hbox, \vbox,
// \vtop and the like, saved on the save stack, then the left brace.
void ZKTexCore::scan_spec(int32_t c, bool three_codes)
{
    int32_t s = 0;
    if (three_codes)
        s = saved(0);
    int32_t spec_code;
    if (scan_keyword(str(TS::to))) {
        spec_code = exactly;
        scan_normal_dimen();
    } else if (scan_keyword(str(TS::spread))) {
        spec_code = additional;
        scan_normal_dimen();
    } else {
        spec_code = additional;
        cur_val = 0;
    }
    if (three_codes) {
        saved(0) = s;
        save_ptr++;
    }
    saved(0) = spec_code;
    saved(1) = cur_val;
    save_ptr += 2;
    new_save_level(c);
    scan_left_brace();
}

// Native word p is joined with the fragments of the
// same word that follow it: further native words of its font, and
// discretionaries that stand between two of them, as long as the joined
// word fits in one node. A native word inside the
// replacement text of a discretionary is left alone. q is a node before p
// in the list that starts after head; it is moved forward to p's
// predecessor, counting down the replacement texts of discretionaries on
// the way. Returns the node that now stands at p's place.
pointer ZKTexCore::joinNativeWordFragments(pointer head, pointer &q, pointer p)
{
    int32_t k = 0;
    if (q != head && q < hi_mem_min && type(q) == disc_node)
        k = replace_count(q);
    while (link(q) != p) {
        q = link(q);
        k--;
        if (q < hi_mem_min && type(q) == disc_node)
            k = replace_count(q);
    }
    if (k > 0)
        return p;
    int32_t f = nativeWordFont(p);
    auto isWordOfFont = [&](pointer t) {
        return t < hi_mem_min && type(t) == whatsit_node && subtype(t) == nativeWordNode && nativeWordFont(t) == f;
    };
    pointer last = p;
    pointer pp = link(p);
    int32_t total = nativeWordLength(p);
    while (pp != null && pp < hi_mem_min) {
        pointer next = pp;
        if (type(pp) == disc_node && link(pp) != null)
            next = link(pp);
        if (!isWordOfFont(next) || total + nativeWordLength(next) > maxNativeWordLength)
            break;
        total += nativeWordLength(next);
        last = next;
        pp = link(next);
    }
    if (pp == link(p))
        return p;
    pointer w = newNativeWordNode(f, total);
    int32_t j = 0;
    for (pointer t = p; t != pp; t = link(t)) {
        if (type(t) != whatsit_node)
            continue;
        for (int32_t i = 0, n = nativeWordLength(t); i < n; i++)
            nativeWordCharacter(w, j++) = nativeWordCharacter(t, i);
    }
    link(q) = w;
    link(w) = pp;
    link(last) = null;
    flush_node_list(p);
    measureNativeWord(w);
    return w;
}

pointer ZKTexCore::hpack(pointer p, scaled w, small_number m)
{
    const bool texxet = eqtb[eTeX_state_base + TeXXeT_code].cint > 0;
    last_badness = 0;
    pointer r = get_box_node();
    type(r) = hlist_node;
    subtype(r) = min_quarterword;
    shift_amount(r) = 0;
    pointer q = r + list_offset;
    link(q) = p;
    scaled h = 0, d = 0, x = 0;
    for (int32_t o = normal; o <= filll; o++) {
        total_stretch[o] = 0;
        total_shrink[o] = 0;
    }
    auto putLR = [&](int32_t code) {
        temp_ptr = get_avail();
        info(temp_ptr) = code;
        link(temp_ptr) = LR_ptr;
        LR_ptr = temp_ptr;
    };
    auto popLR = [&] {
        temp_ptr = LR_ptr;
        LR_ptr = link(temp_ptr);
        free_avail(temp_ptr);
    };
    if (texxet)
        putLR(before);

    while (p != null) {
        // The inner loop: characters, and ligatures made to look like them.
        while (p >= hi_mem_min) {
            int32_t f = font(p), c = character(p);
            scaled s;
            if (const PlainFontMetrics *m = plainCharacter(f, c)) {
                x += m->width(uint32_t(c));
                s = m->height(uint32_t(c));
                if (s > h)
                    h = s;
                s = m->depth(uint32_t(c));
                if (s > d)
                    d = s;
            } else {
                x += zktexGetCharacterWidth(f, c);
                s = zktexGetCharacterHeight(f, c);
                if (s > h)
                    h = s;
                s = zktexGetCharacterDepth(f, c);
                if (s > d)
                    d = s;
            }
            p = link(p);
        }
        if (p == null)
            break;
        switch (type(p)) {
        case hlist_node:
        case vlist_node:
        case rule_node:
        case unset_node: {
            x += width(p);
            scaled s = type(p) >= rule_node ? 0 : shift_amount(p);
            if (height(p) - s > h)
                h = height(p) - s;
            if (depth(p) + s > d)
                d = depth(p) + s;
            break;
        }
        case ins_node:
        case mark_node:
        case adjust_node:
            if (adjust_tail != null) {
                while (link(q) != p)
                    q = link(q);
                if (type(p) == adjust_node) {
                    link(adjust_tail) = adjust_ptr(p);
                    while (link(adjust_tail) != null)
                        adjust_tail = link(adjust_tail);
                    p = link(p);
                    free_node(link(q), small_node_size);
                } else {
                    link(adjust_tail) = p;
                    adjust_tail = p;
                    p = link(p);
                }
                link(q) = p;
                p = q;
            }
            break;
        case whatsit_node:
            if (subtype(p) == nativeWordNode) {
                p = joinNativeWordFragments(r + list_offset, q, p);
                if (height(p) > h)
                    h = height(p);
                if (depth(p) > d)
                    d = depth(p);
                x += width(p);
            }
            break;
        case glue_node: {
            pointer g = glue_ptr(p);
            x += width(g);
            total_stretch[stretch_order(g)] += stretch(g);
            total_shrink[shrink_order(g)] += shrink(g);
            if (subtype(p) >= a_leaders) {
                g = leader_ptr(p);
                if (height(g) > h)
                    h = height(g);
                if (depth(g) > d)
                    d = depth(g);
            }
            break;
        }
        case kern_node: x += width(p); break;
        case math_node:
            x += width(p);
            if (texxet) {
                if (subtype(p) & 1) {
                    if (info(LR_ptr) == endLRType(subtype(p))) {
                        popLR();
                    } else {
                        LR_problems++;
                        type(p) = kern_node;
                        subtype(p) = explicit_;
                    }
                } else {
                    putLR(endLRType(subtype(p)));
                }
            }
            break;
        case ligature_node:
            mem(lig_trick) = mem(lig_char(p));
            link(lig_trick) = link(p);
            p = lig_trick;
            continue;
        default: break;
        }
        p = link(p);
    }
    if (adjust_tail != null)
        link(adjust_tail) = null;
    height(r) = h;
    depth(r) = d;

    // The width and the glue setting.
    if (m == additional)
        w = x + w;
    width(r) = w;
    x = w - x;
    bool report = false;
    if (x == 0) {
        glue_sign(r) = normal;
        glue_order(r) = normal;
        glue_set(r) = 0.0f;
    } else if (x > 0) {
        int32_t o = highestGlueOrder(total_stretch);
        glue_order(r) = quarterword(o);
        glue_sign(r) = stretching;
        if (total_stretch[o] != 0) {
            glue_set(r) = double(x) / double(total_stretch[o]);
        } else {
            glue_sign(r) = normal;
            glue_set(r) = 0.0f;
        }
        if (o == normal && list_ptr(r) != null) {
            last_badness = badness(x, total_stretch[normal]);
            if (last_badness > hbadness()) {
                print_ln();
                if (last_badness > 100)
                    print_nl(TS::Underfull);
                else
                    print_nl(TS::Loose);
                print(TS::bs_hbox_lp_badness);
                print_int(last_badness);
                report = true;
            }
        }
    } else {
        int32_t o = highestGlueOrder(total_shrink);
        glue_order(r) = quarterword(o);
        glue_sign(r) = shrinking;
        if (total_shrink[o] != 0) {
            glue_set(r) = double(-x) / double(total_shrink[o]);
        } else {
            glue_sign(r) = normal;
            glue_set(r) = 0.0f;
        }
        if (total_shrink[o] < -x && o == normal && list_ptr(r) != null) {
            last_badness = 1000000;
            glue_set(r) = 1.0;
            if (-x - total_shrink[normal] > hfuzz() || hbadness() < 100) {
                if (overfull_rule() > 0 && -x - total_shrink[normal] > hfuzz()) {
                    while (link(q) != null)
                        q = link(q);
                    link(q) = new_rule();
                    width(link(q)) = overfull_rule();
                }
                print_ln();
                print_nl(TS::Overfull_bs_hbox_lp);
                print_scaled(-x - total_shrink[normal]);
                print(TS::pt_too_wide);
                report = true;
            }
        } else if (o == normal && list_ptr(r) != null) {
            last_badness = badness(-x, total_shrink[normal]);
            if (last_badness > hbadness()) {
                print_ln();
                print_nl(TS::Tight_bs_hbox_lp_badness);
                print_int(last_badness);
                report = true;
            }
        }
    }

    for (;;) {
        if (report) {
            if (output_active) {
                print(TS::rp_has_occurred_while_bs_output_is_active);
            } else {
                if (pack_begin_line != 0) {
                    if (pack_begin_line > 0)
                        print(TS::rp_in_paragraph_at_lines);
                    else
                        print(TS::rp_in_alignment_at_lines);
                    print_int(std::abs(pack_begin_line));
                    print(TS::minus_minus);
                } else {
                    print(TS::rp_detected_at_line);
                }
                print_int(line);
            }
            print_ln();
            font_in_short_display = null_font;
            short_display(list_ptr(r));
            print_ln();
            begin_diagnostic();
            show_box(r);
            end_diagnostic(true);
            report = false;
        }
        if (!texxet)
            break;
        // Unmatched LR beginnings get their ends here; LR problems are
        // reported like a bad box.
        if (info(LR_ptr) != before) {
            while (link(q) != null)
                q = link(q);
            do {
                temp_ptr = q;
                q = new_math(0, info(LR_ptr));
                link(temp_ptr) = q;
                LR_problems += 10000;
                popLR();
            } while (info(LR_ptr) != before);
        }
        if (LR_problems > 0) {
            print_ln();
            print_nl(TS::bs_endL_or_bs_endR_problem_lp);
            print_int(LR_problems / 10000);
            print(TS::missing_comma);
            print_int(LR_problems % 10000);
            print(TS::extra);
            LR_problems = 0;
            report = true;
            continue;
        }
        popLR();
        if (LR_ptr != null)
            confusion(TS::LR1);
        break;
    }
    return r;
}

pointer ZKTexCore::vpackage(pointer p, scaled h, small_number m, scaled l)
{
    last_badness = 0;
    pointer r = get_box_node();
    type(r) = vlist_node;
    subtype(r) = min_quarterword;
    shift_amount(r) = 0;
    list_ptr(r) = p;
    scaled w = 0, d = 0, x = 0;
    for (int32_t o = normal; o <= filll; o++) {
        total_stretch[o] = 0;
        total_shrink[o] = 0;
    }
    while (p != null) {
        if (p >= hi_mem_min)
            confusion(TS::vpack);
        switch (type(p)) {
        case hlist_node:
        case vlist_node:
        case rule_node:
        case unset_node: {
            x += d + height(p);
            d = depth(p);
            scaled s = type(p) >= rule_node ? 0 : shift_amount(p);
            if (width(p) + s > w)
                w = width(p) + s;
            break;
        }
        case glue_node: {
            x += d;
            d = 0;
            pointer g = glue_ptr(p);
            x += width(g);
            total_stretch[stretch_order(g)] += stretch(g);
            total_shrink[shrink_order(g)] += shrink(g);
            if (subtype(p) >= a_leaders) {
                g = leader_ptr(p);
                if (width(g) > w)
                    w = width(g);
            }
            break;
        }
        case kern_node:
            x += d + width(p);
            d = 0;
            break;
        default: break;
        }
        p = link(p);
    }
    width(r) = w;
    if (d > l) {
        x += d - l;
        depth(r) = l;
    } else {
        depth(r) = d;
    }

    // The height and the glue setting.
    if (m == additional)
        h = x + h;
    height(r) = h;
    x = h - x;
    bool report = false;
    if (x == 0) {
        glue_sign(r) = normal;
        glue_order(r) = normal;
        glue_set(r) = 0.0f;
    } else if (x > 0) {
        int32_t o = highestGlueOrder(total_stretch);
        glue_order(r) = quarterword(o);
        glue_sign(r) = stretching;
        if (total_stretch[o] != 0) {
            glue_set(r) = double(x) / double(total_stretch[o]);
        } else {
            glue_sign(r) = normal;
            glue_set(r) = 0.0f;
        }
        if (o == normal && list_ptr(r) != null) {
            last_badness = badness(x, total_stretch[normal]);
            if (last_badness > vbadness()) {
                print_ln();
                if (last_badness > 100)
                    print_nl(TS::Underfull);
                else
                    print_nl(TS::Loose);
                print(TS::bs_vbox_lp_badness);
                print_int(last_badness);
                report = true;
            }
        }
    } else {
        int32_t o = highestGlueOrder(total_shrink);
        glue_order(r) = quarterword(o);
        glue_sign(r) = shrinking;
        if (total_shrink[o] != 0) {
            glue_set(r) = double(-x) / double(total_shrink[o]);
        } else {
            glue_sign(r) = normal;
            glue_set(r) = 0.0f;
        }
        if (total_shrink[o] < -x && o == normal && list_ptr(r) != null) {
            last_badness = 1000000;
            glue_set(r) = 1.0;
            if (-x - total_shrink[normal] > vfuzz() || vbadness() < 100) {
                print_ln();
                print_nl(TS::Overfull_bs_vbox_lp);
                print_scaled(-x - total_shrink[normal]);
                print(TS::pt_too_high);
                report = true;
            }
        } else if (o == normal && list_ptr(r) != null) {
            last_badness = badness(-x, total_shrink[normal]);
            if (last_badness > vbadness()) {
                print_ln();
                print_nl(TS::Tight_bs_vbox_lp_badness);
                print_int(last_badness);
                report = true;
            }
        }
    }
    if (report) {
        if (output_active) {
            print(TS::rp_has_occurred_while_bs_output_is_active);
        } else {
            if (pack_begin_line != 0) {
                print(TS::rp_in_alignment_at_lines);
                print_int(std::abs(pack_begin_line));
                print(TS::minus_minus);
            } else {
                print(TS::rp_detected_at_line);
            }
            print_int(line);
            print_ln();
        }
        begin_diagnostic();
        show_box(r);
        end_diagnostic(true);
    }
    return r;
}

void ZKTexCore::append_to_vlist(pointer b)
{
    scaled &prev_depth = aux().sc;
    if (prev_depth > ignore_depth) {
        scaled d = width(baseline_skip()) - prev_depth - height(b);
        pointer p;
        if (d < line_skip_limit()) {
            p = new_param_glue(line_skip_code);
        } else {
            p = new_skip_param(baseline_skip_code);
            width(temp_ptr) = d;
        }
        link(tail()) = p;
        tail() = p;
    }
    link(tail()) = b;
    tail() = b;
    prev_depth = depth(b);
}

} // namespace zkt
