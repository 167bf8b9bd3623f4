// Breaking paragraphs into lines: Knuth and Plass's optimum-fit method with
// e-TeX's last-line fit, penalty arrays and TeXXeT, and the scan that finds
// the words to hyphenate.

#include "engine/tex/ZKTexCore.h"

#include <cstdlib>

namespace zkt {

// `traced`: the glue is met while \tracingparagraphs traces the feasible
// breaks. The error then interrupts that diagnostic: it is ended before the
// message and begun again after it. (\leftskip and \rightskip are checked
// before the trace begins, where there is no diagnostic to end.)
pointer ZKTexCore::finite_shrink(pointer p, bool traced)
{
    if (no_shrink_error_yet) {
        no_shrink_error_yet = false;
        if (traced)
            end_diagnostic(true);
        print_err(TS::Infinite_glue_shrinkage_found_in_a_paragraph);
        help5(
            TS::The_paragraph_just_ended_includes_some_glue_that, TS::infinite_shrinkability_comma_e_dot_g_dot_comma_b,
            TS::Such_glue_doesn_sq_t_belong_there_minus_minus_mi, TS::of_any_length_to_fit_on_one_line_dot_But_it_sq_s,
            TS::since_the_offensive_shrinkability_has_been_made);
        error();
        if (traced)
            begin_diagnostic();
    }
    pointer q = new_spec(p);
    shrink_order(q) = normal;
    delete_glue_ref(p);
    return q;
}

// The width that node s adds inside a discretionary: characters, ligatures,
// boxes, rules and kerns; native words too in the pre-break and replacement
// texts that line_break steps over.
scaled ZKTexCore::nodeWidthInDiscretionary(pointer s, TS confusionName)
{
    if (s >= hi_mem_min)
        return zktexGetCharacterWidth(font(s), character(s));
    switch (type(s)) {
    case ligature_node: return zktexGetCharacterWidth(font(lig_char(s)), character(lig_char(s)));
    case hlist_node:
    case vlist_node:
    case rule_node:
    case kern_node: return width(s);
    case whatsit_node:
        if (subtype(s) == nativeWordNode && (confusionName == TS::disc3 || confusionName == TS::disc4))
            return width(s);
        break;
    default: break;
    }
    confusion(confusionName);
}

void ZKTexCore::try_break(int32_t pi, small_number break_type)
{
    auto isCharNode = [this](pointer p) { return p >= hi_mem_min; };

    [&] {
        pointer r;      // runs through the active list
        pointer prev_r; // stays a step behind r
        pointer prev_prev_r = null;
        int32_t old_l; // largest line number of the current class
        bool no_break_yet;
        int32_t l = 0;
        int32_t line_width = 0;
        int32_t fit_class = decent_fit;
        int32_t b = 0;
        int32_t d;
        bool artificial_demerits;
        scaled shortfall;
        scaled g = 0;
        bool node_r_stays_active;

        if (std::abs(pi) >= inf_penalty) {
            if (pi > 0)
                return; // this breakpoint is inhibited by an infinite penalty
            pi = eject_penalty;
        }
        no_break_yet = true;
        prev_r = active;
        old_l = 0;
        for (int k = 1; k <= 6; k++)
            cur_active_width[k] = active_width[k];

        for (;;) {
            r = link(prev_r);
            if (type(r) == delta_node) {
                for (int k = 1; k <= 6; k++)
                    cur_active_width[k] += mem(r + k).sc;
                prev_prev_r = prev_r;
                prev_r = r;
                continue;
            }

            // When a line-number class ends, create new active nodes for the
            // best feasible breaks of the class.
            l = line_number(r);
            if (l > old_l) {
                if (minimum_demerits < awful_bad && (old_l != easy_line || r == last_active)) {
                    if (no_break_yet) {
                        // The widths of a line that starts after cur_p.
                        no_break_yet = false;
                        for (int k = 1; k <= 6; k++)
                            break_width[k] = background[k];
                        pointer s = cur_p;
                        if (break_type > unhyphenated && cur_p != null) {
                            int32_t t = replace_count(cur_p);
                            pointer v = cur_p;
                            s = post_break(cur_p);
                            while (t > 0) {
                                t--;
                                v = link(v);
                                break_width[1] -= nodeWidthInDiscretionary(v, TS::disc1);
                            }
                            while (s != null) {
                                break_width[1] += nodeWidthInDiscretionary(s, TS::disc2);
                                s = link(s);
                            }
                            break_width[1] += disc_width;
                            if (post_break(cur_p) == null)
                                s = link(v); // discardable nodes may follow the break
                        }
                        while (s != null) {
                            if (isCharNode(s))
                                break;
                            bool stop = false;
                            switch (type(s)) {
                            case glue_node: {
                                pointer v = glue_ptr(s);
                                break_width[1] -= width(v);
                                break_width[2 + stretch_order(v)] -= stretch(v);
                                break_width[6] -= shrink(v);
                                break;
                            }
                            case penalty_node: break;
                            case math_node: break_width[1] -= width(s); break;
                            case kern_node:
                                if (subtype(s) != explicit_)
                                    stop = true;
                                else
                                    break_width[1] -= width(s);
                                break;
                            default: stop = true; break;
                            }
                            if (stop)
                                break;
                            s = link(s);
                        }
                    }
                    // A delta node to prepare for breaks at cur_p.
                    if (type(prev_r) == delta_node) {
                        for (int k = 1; k <= 6; k++)
                            mem(prev_r + k).sc = mem(prev_r + k).sc - cur_active_width[k] + break_width[k];
                    } else if (prev_r == active) {
                        for (int k = 1; k <= 6; k++)
                            active_width[k] = break_width[k];
                    } else {
                        pointer q = get_node(delta_node_size);
                        link(q) = r;
                        type(q) = delta_node;
                        subtype(q) = 0;
                        for (int k = 1; k <= 6; k++)
                            mem(q + k).sc = break_width[k] - cur_active_width[k];
                        link(prev_r) = q;
                        prev_prev_r = prev_r;
                        prev_r = q;
                    }
                    if (std::abs(adj_demerits()) >= awful_bad - minimum_demerits)
                        minimum_demerits = awful_bad - 1;
                    else
                        minimum_demerits += std::abs(adj_demerits());
                    for (fit_class = very_loose_fit; fit_class <= tight_fit; fit_class++) {
                        if (minimal_demerits[fit_class] <= minimum_demerits) {
                            // A new active node from best_place[fit_class] to cur_p.
                            pointer q = get_node(passive_node_size);
                            link(q) = passive;
                            passive = q;
                            cur_break(q) = cur_p;
                            if (statisticsEnabled) {
                                pass_number++;
                                serial(q) = pass_number;
                            }
                            prev_break(q) = best_place[fit_class];
                            q = get_node(active_node_size);
                            break_node(q) = passive;
                            line_number(q) = best_pl_line[fit_class] + 1;
                            fitness(q) = quarterword(fit_class);
                            type(q) = quarterword(break_type);
                            total_demerits(q) = minimal_demerits[fit_class];
                            if (do_last_line_fit) {
                                active_short(q) = best_pl_short[fit_class];
                                active_glue(q) = best_pl_glue[fit_class];
                            }
                            link(q) = r;
                            link(prev_r) = q;
                            prev_r = q;
                            if (statisticsEnabled && tracing_paragraphs() > 0) {
                                print_nl(TS::at_at);
                                print_int(serial(passive));
                                print(TS::colon_line);
                                print_int(line_number(q) - 1);
                                print_char('.');
                                print_int(fit_class);
                                if (break_type == hyphenated)
                                    print_char('-');
                                print(TS::t_eq);
                                print_int(total_demerits(q));
                                if (do_last_line_fit) {
                                    print(TS::s_eq);
                                    print_scaled(active_short(q));
                                    if (cur_p == null)
                                        print(TS::a_eq);
                                    else
                                        print(TS::g_eq);
                                    print_scaled(active_glue(q));
                                }
                                print(TS::sp_minus_gt_sp_at_at);
                                if (prev_break(passive) == null)
                                    print_char('0');
                                else
                                    print_int(serial(prev_break(passive)));
                            }
                        }
                        minimal_demerits[fit_class] = awful_bad;
                    }
                    minimum_demerits = awful_bad;
                    // A delta node to prepare for the next active node.
                    if (r != last_active) {
                        pointer q = get_node(delta_node_size);
                        link(q) = r;
                        type(q) = delta_node;
                        subtype(q) = 0;
                        for (int k = 1; k <= 6; k++)
                            mem(q + k).sc = cur_active_width[k] - break_width[k];
                        link(prev_r) = q;
                        prev_prev_r = prev_r;
                        prev_r = q;
                    }
                }
                if (r == last_active)
                    return;
                // The width of the lines of the next class.
                if (l > easy_line) {
                    line_width = second_width;
                    old_l = max_halfword - 1;
                } else {
                    old_l = l;
                    if (l > last_special_line)
                        line_width = second_width;
                    else if (par_shape_ptr() == null)
                        line_width = first_width;
                    else
                        line_width = mem(par_shape_ptr() + 2 * l).sc;
                }
            }

            // The demerits of a line from r to cur_p.
            artificial_demerits = false;
            shortfall = line_width - cur_active_width[1];
            bool found = false; // the last-line computation set b and fit_class
            if (shortfall > 0) {
                if (cur_active_width[3] != 0 || cur_active_width[4] != 0 || cur_active_width[5] != 0) {
                    if (do_last_line_fit) {
                        if (cur_p == null) {
                            // The last line of the paragraph: try to make it
                            // as loose or tight as the line before.
                            do {
                                if (active_short(r) == 0 || active_glue(r) <= 0)
                                    break;
                                if (cur_active_width[3] != fill_width[0] || cur_active_width[4] != fill_width[1] ||
                                    cur_active_width[5] != fill_width[2])
                                    break;
                                if (active_short(r) > 0)
                                    g = cur_active_width[2];
                                else
                                    g = cur_active_width[6];
                                if (g <= 0)
                                    break;
                                arith_error = false;
                                g = fract(g, active_short(r), active_glue(r), max_dimen);
                                if (last_line_fit() < 1000)
                                    g = fract(g, last_line_fit(), 1000, max_dimen);
                                if (arith_error)
                                    g = active_short(r) > 0 ? max_dimen : -max_dimen;
                                if (g > 0) {
                                    if (g > shortfall)
                                        g = shortfall;
                                    if (g > 7230584 && cur_active_width[2] < 1663497) {
                                        b = inf_bad;
                                        fit_class = very_loose_fit;
                                    } else {
                                        b = badness(g, cur_active_width[2]);
                                        if (b > 12)
                                            fit_class = b > 99 ? very_loose_fit : loose_fit;
                                        else
                                            fit_class = decent_fit;
                                    }
                                    found = true;
                                } else if (g < 0) {
                                    if (-g > cur_active_width[6])
                                        g = -cur_active_width[6];
                                    b = badness(-g, cur_active_width[6]);
                                    fit_class = b > 12 ? tight_fit : decent_fit;
                                    found = true;
                                }
                            } while (false);
                        }
                        if (!found)
                            shortfall = 0;
                    }
                    if (!found) {
                        b = 0;
                        fit_class = decent_fit; // infinite stretch
                    }
                } else if (shortfall > 7230584 && cur_active_width[2] < 1663497) {
                    b = inf_bad;
                    fit_class = very_loose_fit;
                } else {
                    b = badness(shortfall, cur_active_width[2]);
                    if (b > 12)
                        fit_class = b > 99 ? very_loose_fit : loose_fit;
                    else
                        fit_class = decent_fit;
                }
            } else {
                if (-shortfall > cur_active_width[6])
                    b = inf_bad + 1;
                else
                    b = badness(-shortfall, cur_active_width[6]);
                fit_class = b > 12 ? tight_fit : decent_fit;
            }
            if (do_last_line_fit && !found) {
                if (cur_p == null)
                    shortfall = 0;
                if (shortfall > 0)
                    g = cur_active_width[2];
                else if (shortfall < 0)
                    g = cur_active_width[6];
                else
                    g = 0;
            }

            bool deactivate = false;
            if (b > inf_bad || pi == eject_penalty) {
                if (final_pass && minimum_demerits == awful_bad && link(r) == last_active && prev_r == active)
                    artificial_demerits = true; // this break is forced
                else if (b > threshold)
                    deactivate = true;
                node_r_stays_active = false;
            } else {
                prev_r = r;
                if (b > threshold)
                    continue;
                node_r_stays_active = true;
            }

            if (!deactivate) {
                // Record a new feasible break.
                if (artificial_demerits) {
                    d = 0;
                } else {
                    d = line_penalty() + b;
                    if (std::abs(d) >= 10000)
                        d = 100000000;
                    else
                        d = d * d;
                    if (pi != 0) {
                        if (pi > 0)
                            d = d + pi * pi;
                        else if (pi > eject_penalty)
                            d = d - pi * pi;
                    }
                    if (break_type == hyphenated && type(r) == hyphenated) {
                        if (cur_p != null)
                            d += double_hyphen_demerits();
                        else
                            d += final_hyphen_demerits();
                    }
                    if (std::abs(fit_class - int32_t(fitness(r))) > 1)
                        d += adj_demerits();
                }
                if (statisticsEnabled && tracing_paragraphs() > 0) {
                    if (printed_node != cur_p) {
                        // The list between printed_node and cur_p.
                        print_nl(TS::empty);
                        if (cur_p == null) {
                            short_display(link(printed_node));
                        } else {
                            pointer save_link = link(cur_p);
                            link(cur_p) = null;
                            print_nl(TS::empty);
                            short_display(link(printed_node));
                            link(cur_p) = save_link;
                        }
                        printed_node = cur_p;
                    }
                    print_nl('@');
                    if (cur_p == null) {
                        print_esc(TS::par);
                    } else if (type(cur_p) != glue_node) {
                        if (type(cur_p) == penalty_node)
                            print_esc(TS::penalty_2);
                        else if (type(cur_p) == disc_node)
                            print_esc(TS::discretionary);
                        else if (type(cur_p) == kern_node)
                            print_esc(TS::kern);
                        else
                            print_esc(TS::math);
                    }
                    print(TS::via_at_at);
                    if (break_node(r) == null)
                        print_char('0');
                    else
                        print_int(serial(break_node(r)));
                    print(TS::b_eq);
                    if (b > inf_bad)
                        print_char('*');
                    else
                        print_int(b);
                    print(TS::p_eq);
                    print_int(pi);
                    print(TS::d_eq);
                    if (artificial_demerits)
                        print_char('*');
                    else
                        print_int(d);
                }
                d += total_demerits(r); // the least total demerits via r
                if (d <= minimal_demerits[fit_class]) {
                    minimal_demerits[fit_class] = d;
                    best_place[fit_class] = break_node(r);
                    best_pl_line[fit_class] = l;
                    if (do_last_line_fit) {
                        best_pl_short[fit_class] = shortfall;
                        best_pl_glue[fit_class] = g;
                    }
                    if (d < minimum_demerits)
                        minimum_demerits = d;
                }
                if (node_r_stays_active)
                    continue; // prev_r has been set to r
            }

            // Deactivate node r.
            link(prev_r) = link(r);
            free_node(r, active_node_size);
            if (prev_r == active) {
                // The first active node has gone: update the active widths.
                r = link(active);
                if (type(r) == delta_node) {
                    for (int k = 1; k <= 6; k++)
                        active_width[k] += mem(r + k).sc;
                    for (int k = 1; k <= 6; k++)
                        cur_active_width[k] = active_width[k];
                    link(active) = link(r);
                    free_node(r, delta_node_size);
                }
            } else if (type(prev_r) == delta_node) {
                r = link(prev_r);
                if (r == last_active) {
                    for (int k = 1; k <= 6; k++)
                        cur_active_width[k] -= mem(prev_r + k).sc;
                    link(prev_prev_r) = last_active;
                    free_node(prev_r, delta_node_size);
                    prev_r = prev_prev_r;
                } else if (type(r) == delta_node) {
                    for (int k = 1; k <= 6; k++)
                        cur_active_width[k] += mem(r + k).sc;
                    for (int k = 1; k <= 6; k++)
                        mem(prev_r + k).sc += mem(r + k).sc;
                    link(prev_r) = link(r);
                    free_node(r, delta_node_size);
                }
            }
        }
    }();

    // The replacement text of a discretionary at cur_p counts as printed.
    if (statisticsEnabled && cur_p == printed_node && cur_p != null && type(cur_p) == disc_node) {
        int32_t t = replace_count(cur_p);
        while (t > 0) {
            t--;
            printed_node = link(printed_node);
        }
    }
}

void ZKTexCore::clean_up_break_nodes()
{
    pointer q = link(active);
    while (q != last_active) {
        cur_p = link(q);
        if (type(q) == delta_node)
            free_node(q, delta_node_size);
        else
            free_node(q, active_node_size);
        q = cur_p;
    }
    q = passive;
    while (q != null) {
        cur_p = link(q);
        free_node(q, passive_node_size);
        q = cur_p;
    }
}

void ZKTexCore::line_break(bool d)
{
    auto isCharNode = [this](pointer p) { return p >= hi_mem_min; };
    bool auto_breaking;
    pointer prev_p;

    pack_begin_line = mode_line(); // for overfull and underfull box messages

    // Get ready to start: the paragraph ends with a penalty of 10000 and
    // \parfillskip.
    link(temp_head) = link(head());
    if (isCharNode(tail()) || type(tail()) != glue_node) {
        link(tail()) = new_penalty(inf_penalty);
        tail() = link(tail());
    } else {
        type(tail()) = penalty_node;
        delete_glue_ref(glue_ptr(tail()));
        flush_node_list(leader_ptr(tail()));
        penalty(tail()) = inf_penalty;
    }
    link(tail()) = new_param_glue(par_fill_skip_code);
    last_line_fill = link(tail());
    init_cur_lang = prev_graf() % 0200000;
    init_l_hyf = prev_graf() / 020000000;
    init_r_hyf = (prev_graf() / 0200000) % 0100;
    pop_nest();

    no_shrink_error_yet = true;
    if (shrink_order(left_skip()) != normal && shrink(left_skip()) != 0)
        left_skip() = finite_shrink(left_skip());
    if (shrink_order(right_skip()) != normal && shrink(right_skip()) != 0)
        right_skip() = finite_shrink(right_skip());
    {
        pointer q = left_skip(), r = right_skip();
        background[1] = width(q) + width(r);
        background[2] = 0;
        background[3] = 0;
        background[4] = 0;
        background[5] = 0;
        background[2 + stretch_order(q)] = stretch(q);
        background[2 + stretch_order(r)] += stretch(r);
        background[6] = shrink(q) + shrink(r);
    }
    // e-TeX's last line fit needs infinite stretch in \parfillskip only.
    do_last_line_fit = false;
    active_node_size = active_node_size_normal;
    if (last_line_fit() > 0) {
        pointer q = glue_ptr(last_line_fill);
        if (stretch(q) > 0 && stretch_order(q) > normal && background[3] == 0 && background[4] == 0 &&
            background[5] == 0) {
            do_last_line_fit = true;
            active_node_size = active_node_size_extended;
            fill_width[0] = 0;
            fill_width[1] = 0;
            fill_width[2] = 0;
            fill_width[stretch_order(q) - 1] = stretch(q);
        }
    }
    minimum_demerits = awful_bad;
    for (int k = very_loose_fit; k <= tight_fit; k++)
        minimal_demerits[k] = awful_bad;
    if (par_shape_ptr() == null) {
        if (hang_indent() == 0) {
            last_special_line = 0;
            second_width = hsize();
            second_indent = 0;
        } else {
            last_special_line = std::abs(hang_after());
            if (hang_after() < 0) {
                first_width = hsize() - std::abs(hang_indent());
                first_indent = hang_indent() >= 0 ? hang_indent() : 0;
                second_width = hsize();
                second_indent = 0;
            } else {
                first_width = hsize();
                first_indent = 0;
                second_width = hsize() - std::abs(hang_indent());
                second_indent = hang_indent() >= 0 ? hang_indent() : 0;
            }
        }
    } else {
        last_special_line = info(par_shape_ptr()) - 1;
        second_width = mem(par_shape_ptr() + 2 * (last_special_line + 1)).sc;
        second_indent = mem(par_shape_ptr() + 2 * last_special_line + 1).sc;
    }
    easy_line = looseness() == 0 ? last_special_line : max_halfword;

    // Find the optimal breakpoints.
    const bool tracing = statisticsEnabled && tracing_paragraphs() > 0;
    threshold = pretolerance();
    if (threshold >= 0) {
        if (tracing) {
            begin_diagnostic();
            print_nl(TS::at_firstpass);
        }
        second_pass = false;
        final_pass = false;
    } else {
        threshold = tolerance();
        second_pass = true;
        final_pass = emergency_stretch() <= 0;
        if (tracing)
            begin_diagnostic();
    }
    for (;;) {
        if (threshold > inf_bad)
            threshold = inf_bad;
        if (second_pass) {
            // Get ready for hyphenation.
            if (isIniVersion() && (!hyphenationTablesReady || trie_not_ready))
                init_trie();
            ensureHyphenationTables();
            cur_lang = init_cur_lang;
            l_hyf = init_l_hyf;
            r_hyf = init_r_hyf;
            set_hyph_index();
        }
        // An active breakpoint for the beginning of the paragraph.
        {
            pointer q = get_node(active_node_size);
            type(q) = unhyphenated;
            fitness(q) = decent_fit;
            link(q) = last_active;
            break_node(q) = null;
            line_number(q) = prev_graf() + 1;
            total_demerits(q) = 0;
            link(active) = q;
            if (do_last_line_fit) {
                active_short(q) = 0;
                active_glue(q) = 0;
            }
            for (int k = 1; k <= 6; k++)
                active_width[k] = background[k];
            passive = null;
            printed_node = temp_head;
            pass_number = 0;
            font_in_short_display = null_font;
        }
        cur_p = link(temp_head);
        auto_breaking = true;
        prev_p = cur_p; // glue at the beginning is not a legal breakpoint
        while (cur_p != null && link(active) != last_active) {
            // Call try_break at legal breakpoints; on the second pass also
            // try to hyphenate the word after glue.
            if (isCharNode(cur_p)) {
                prev_p = cur_p;
                do {
                    active_width[1] += zktexGetCharacterWidth(font(cur_p), character(cur_p));
                    cur_p = link(cur_p);
                } while (isCharNode(cur_p));
            }
            auto kern_break = [&] {
                if (!isCharNode(link(cur_p)) && auto_breaking && type(link(cur_p)) == glue_node)
                    try_break(0, unhyphenated);
                active_width[1] += width(cur_p);
            };
            bool advance = true;
            switch (type(cur_p)) {
            case hlist_node:
            case vlist_node:
            case rule_node: active_width[1] += width(cur_p); break;
            case whatsit_node:
                if (subtype(cur_p) == nativeWordNode) {
                    active_width[1] += width(cur_p);
                } else if (subtype(cur_p) == language_node) {
                    cur_lang = what_lang(cur_p);
                    l_hyf = what_lhm(cur_p);
                    r_hyf = what_rhm(cur_p);
                    set_hyph_index();
                }
                break;
            case glue_node: {
                if (auto_breaking) {
                    if (isCharNode(prev_p))
                        try_break(0, unhyphenated);
                    else if (type(prev_p) < math_node)
                        try_break(0, unhyphenated);
                    else if (type(prev_p) == kern_node && subtype(prev_p) != explicit_)
                        try_break(0, unhyphenated);
                }
                if (shrink_order(glue_ptr(cur_p)) != normal && shrink(glue_ptr(cur_p)) != 0)
                    glue_ptr(cur_p) = finite_shrink(glue_ptr(cur_p), tracing);
                pointer q = glue_ptr(cur_p);
                active_width[1] += width(q);
                active_width[2 + stretch_order(q)] += stretch(q);
                active_width[6] += shrink(q);
                if (second_pass && auto_breaking)
                    tryToHyphenateFollowingWord();
                break;
            }
            case kern_node:
                if (subtype(cur_p) == explicit_)
                    kern_break();
                else
                    active_width[1] += width(cur_p);
                break;
            case ligature_node:
                active_width[1] += zktexGetCharacterWidth(font(lig_char(cur_p)), character(lig_char(cur_p)));
                break;
            case disc_node: {
                // Try to break after a discretionary fragment.
                pointer s = pre_break(cur_p);
                disc_width = 0;
                if (s == null) {
                    try_break(ex_hyphen_penalty(), hyphenated);
                } else {
                    do {
                        disc_width += nodeWidthInDiscretionary(s, TS::disc3);
                        s = link(s);
                    } while (s != null);
                    active_width[1] += disc_width;
                    try_break(hyphen_penalty(), hyphenated);
                    active_width[1] -= disc_width;
                }
                int32_t r = replace_count(cur_p);
                s = link(cur_p);
                while (r > 0) {
                    active_width[1] += nodeWidthInDiscretionary(s, TS::disc4);
                    r--;
                    s = link(s);
                }
                prev_p = cur_p;
                cur_p = s;
                advance = false;
                break;
            }
            case math_node:
                if (subtype(cur_p) < L_code)
                    auto_breaking = (subtype(cur_p) & 1) != 0;
                kern_break();
                break;
            case penalty_node: try_break(penalty(cur_p), unhyphenated); break;
            case mark_node:
            case ins_node:
            case adjust_node: break;
            default: confusion(TS::paragraph);
            }
            if (advance) {
                prev_p = cur_p;
                cur_p = link(cur_p);
            }
        }
        if (cur_p == null) {
            // Try the final line break at the end of the paragraph.
            try_break(eject_penalty, hyphenated);
            if (link(active) != last_active) {
                // The active node with the fewest demerits.
                pointer r = link(active);
                fewest_demerits = awful_bad;
                do {
                    if (type(r) != delta_node && total_demerits(r) < fewest_demerits) {
                        fewest_demerits = total_demerits(r);
                        best_bet = r;
                    }
                    r = link(r);
                } while (r != last_active);
                best_line = line_number(best_bet);
                if (looseness() == 0)
                    break;
                // The best active node for the desired looseness.
                r = link(active);
                actual_looseness = 0;
                do {
                    if (type(r) != delta_node) {
                        line_diff = line_number(r) - best_line;
                        if ((line_diff < actual_looseness && looseness() <= line_diff) ||
                            (line_diff > actual_looseness && looseness() >= line_diff)) {
                            best_bet = r;
                            actual_looseness = line_diff;
                            fewest_demerits = total_demerits(r);
                        } else if (line_diff == actual_looseness && total_demerits(r) < fewest_demerits) {
                            best_bet = r;
                            fewest_demerits = total_demerits(r);
                        }
                    }
                    r = link(r);
                } while (r != last_active);
                best_line = line_number(best_bet);
                if (actual_looseness == looseness() || final_pass)
                    break;
            }
        }
        clean_up_break_nodes();
        if (!second_pass) {
            if (tracing)
                print_nl(TS::at_secondpass);
            threshold = tolerance();
            second_pass = true;
            final_pass = emergency_stretch() <= 0;
        } else {
            if (tracing)
                print_nl(TS::at_emergencypass);
            background[2] += emergency_stretch();
            final_pass = true;
        }
    }
    if (tracing) {
        end_diagnostic(true);
        normalize_selector();
    }
    if (do_last_line_fit) {
        // Adjust the \parfillskip of the final line, or give up the fit.
        if (active_short(best_bet) == 0) {
            do_last_line_fit = false;
        } else {
            pointer q = new_spec(glue_ptr(last_line_fill));
            delete_glue_ref(glue_ptr(last_line_fill));
            width(q) += active_short(best_bet) - active_glue(best_bet);
            stretch(q) = 0;
            glue_ptr(last_line_fill) = q;
        }
    }

    post_line_break(d);
    clean_up_break_nodes();
    pack_begin_line = 0;
}

void ZKTexCore::post_line_break(bool d)
{
    auto isCharNode = [this](pointer p) { return p >= hi_mem_min; };
    pointer q, r, s;
    bool disc_break, post_disc_break;
    scaled cur_width, cur_indent;
    int32_t pen;
    int32_t cur_line;
    pointer LRptr = eTeX_aux(); // the LR stack of an interrupted paragraph
    const bool TeXXeT_en = eqtb[eTeX_state_base + TeXXeT_code].cint > 0;

    auto push_LR = [&](pointer p) {
        temp_ptr = get_avail();
        info(temp_ptr) = L_code * (subtype(p) / L_code) + end_M_code;
        link(temp_ptr) = LRptr;
        LRptr = temp_ptr;
    };
    auto pop_LR = [&] {
        temp_ptr = LRptr;
        LRptr = link(temp_ptr);
        free_avail(temp_ptr);
    };
    auto adjustLRStack = [&](pointer p) {
        if (subtype(p) & 1) {
            if (LRptr != null && info(LRptr) == L_code * (subtype(p) / L_code) + end_M_code)
                pop_LR();
        } else {
            push_LR(p);
        }
    };

    // Reverse the links of the chosen passive nodes.
    q = break_node(best_bet);
    cur_p = null;
    do {
        r = q;
        q = prev_break(q);
        next_break(r) = cur_p;
        cur_p = r;
    } while (q != null);

    cur_line = prev_graf() + 1;
    do {
        // Justify the line ending at cur_p and append it to the vertical list.
        if (TeXXeT_en) {
            // LR nodes at the beginning of the line, and the stack adjusted
            // for the LR nodes of this line.
            q = link(temp_head);
            if (LRptr != null) {
                temp_ptr = LRptr;
                r = q;
                do {
                    s = new_math(0, info(temp_ptr) - after + before);
                    link(s) = r;
                    r = s;
                    temp_ptr = link(temp_ptr);
                } while (temp_ptr != null);
                link(temp_head) = r;
            }
            while (q != cur_break(cur_p)) {
                if (!isCharNode(q) && type(q) == math_node)
                    adjustLRStack(q);
                q = link(q);
            }
        }
        // The end of the line: \rightskip, and the kind of break.
        q = cur_break(cur_p);
        disc_break = false;
        post_disc_break = false;
        bool glueBreak = false;
        if (q != null) {
            if (type(q) == glue_node) {
                delete_glue_ref(glue_ptr(q));
                glue_ptr(q) = right_skip();
                subtype(q) = right_skip_code + 1;
                add_glue_ref(right_skip());
                glueBreak = true;
            } else {
                if (type(q) == disc_node) {
                    // The discretionary becomes compulsory.
                    int32_t t = replace_count(q);
                    if (t == 0) {
                        r = link(q);
                    } else {
                        r = q;
                        while (t > 1) {
                            r = link(r);
                            t--;
                        }
                        s = link(r);
                        r = link(s);
                        link(s) = null;
                        flush_node_list(link(q));
                        replace_count(q) = 0;
                    }
                    if (post_break(q) != null) {
                        s = post_break(q);
                        while (link(s) != null)
                            s = link(s);
                        link(s) = r;
                        r = post_break(q);
                        post_break(q) = null;
                        post_disc_break = true;
                    }
                    if (pre_break(q) != null) {
                        s = pre_break(q);
                        link(q) = s;
                        while (link(s) != null)
                            s = link(s);
                        pre_break(q) = null;
                        q = s;
                    }
                    link(q) = r;
                    disc_break = true;
                } else if (type(q) == kern_node) {
                    width(q) = 0;
                } else if (type(q) == math_node) {
                    width(q) = 0;
                    if (TeXXeT_en)
                        adjustLRStack(q);
                }
            }
        } else {
            q = temp_head;
            while (link(q) != null)
                q = link(q);
        }
        if (!glueBreak) {
            r = new_param_glue(right_skip_code);
            link(r) = link(q);
            link(q) = r;
            q = r;
        }
        if (TeXXeT_en && LRptr != null) {
            // LR nodes at the end of the line, before the \rightskip glue.
            s = temp_head;
            r = link(s);
            while (r != q) {
                s = r;
                r = link(s);
            }
            r = LRptr;
            while (r != null) {
                temp_ptr = new_math(0, info(r));
                link(s) = temp_ptr;
                s = temp_ptr;
                r = link(r);
            }
            link(s) = q;
        }
        // \leftskip at the left; detach the line.
        r = link(q);
        link(q) = null;
        q = link(temp_head);
        link(temp_head) = r;
        if (left_skip() != zero_glue) {
            r = new_param_glue(left_skip_code);
            link(r) = q;
            q = r;
        }
        // Pack the line.
        if (cur_line > last_special_line) {
            cur_width = second_width;
            cur_indent = second_indent;
        } else if (par_shape_ptr() == null) {
            cur_width = first_width;
            cur_indent = first_indent;
        } else {
            cur_width = mem(par_shape_ptr() + 2 * cur_line).sc;
            cur_indent = mem(par_shape_ptr() + 2 * cur_line - 1).sc;
        }
        adjust_tail = adjust_head;
        just_box = hpack(q, cur_width, exactly);
        shift_amount(just_box) = cur_indent;
        // Append the box and the material that the packager took out of it.
        append_to_vlist(just_box);
        if (adjust_head != adjust_tail) {
            link(tail()) = link(adjust_head);
            tail() = adjust_tail;
        }
        adjust_tail = null;
        // The penalty between this line and the next.
        if (cur_line + 1 != best_line) {
            q = inter_line_penalties_ptr();
            if (q != null) {
                r = cur_line;
                if (r > penalty(q))
                    r = penalty(q);
                pen = penalty(q + r);
            } else {
                pen = inter_line_penalty();
            }
            q = club_penalties_ptr();
            if (q != null) {
                r = cur_line - prev_graf();
                if (r > penalty(q))
                    r = penalty(q);
                pen += penalty(q + r);
            } else if (cur_line == prev_graf() + 1) {
                pen += club_penalty();
            }
            q = d ? display_widow_penalties_ptr() : widow_penalties_ptr();
            if (q != null) {
                r = best_line - cur_line - 1;
                if (r > penalty(q))
                    r = penalty(q);
                pen += penalty(q + r);
            } else if (cur_line + 2 == best_line) {
                pen += d ? display_widow_penalty() : widow_penalty();
            }
            if (disc_break)
                pen += broken_penalty();
            if (pen != 0) {
                r = new_penalty(pen);
                link(tail()) = r;
                tail() = r;
            }
        }

        cur_line++;
        cur_p = next_break(cur_p);
        if (cur_p != null && !post_disc_break) {
            // Prune discardable nodes at the start of the next line.
            r = temp_head;
            for (;;) {
                q = link(r);
                if (q == cur_break(cur_p))
                    break; // the next breakpoint
                if (isCharNode(q))
                    break;
                if (type(q) < math_node) // non-discardable
                    break;
                if (type(q) == kern_node && subtype(q) != explicit_)
                    break;
                r = q;
                if (type(q) == math_node && TeXXeT_en)
                    adjustLRStack(q);
            }
            if (r != temp_head) {
                link(r) = null;
                flush_node_list(link(temp_head));
                link(temp_head) = q;
            }
        }
    } while (cur_p != null);
    if (cur_line != best_line || link(temp_head) != null)
        confusion(TS::line_breaking);
    prev_graf() = best_line - 1;
    eTeX_aux() = LRptr;
}

} // namespace zkt
