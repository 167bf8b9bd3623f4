// Breaking vertical lists: \vsplit and the page builder, which moves the
// contribution list onto the current page, chooses the best page break and
// fires the output routine (or ships the page out itself).

#include "engine/tex/ZKTexCore.h"

namespace zkt {

namespace {

constexpr bool precedesBreak(int32_t nodeType)
{
    return nodeType < math_node;
}

} // namespace

// ---- Splitting vertical lists.

// Removes glue, kerns and penalties before the first box or rule of a
// vlist (keeping them on split_disc when `s` is true) and puts
// \splittopskip glue in front of that box or rule.
pointer ZKTexCore::prune_page_top(pointer p, bool s)
{
    pointer prev_p = temp_head;
    pointer r = null;
    link(temp_head) = p;
    while (p != null) {
        switch (type(p)) {
        case hlist_node:
        case vlist_node:
        case rule_node: {
            pointer q = new_skip_param(split_top_skip_code);
            link(prev_p) = q;
            link(q) = p;
            pointer spec = glue_ptr(q);
            if (width(spec) > height(p))
                width(spec) = width(spec) - height(p);
            else
                width(spec) = 0;
            p = null;
            break;
        }
        case whatsit_node:
        case mark_node:
        case ins_node:
            prev_p = p;
            p = link(prev_p);
            break;
        case glue_node:
        case kern_node:
        case penalty_node: {
            pointer q = p;
            p = link(q);
            link(q) = null;
            link(prev_p) = p;
            if (s) {
                if (split_disc() == null)
                    split_disc() = q;
                else
                    link(r) = q;
                r = q;
            } else {
                flush_node_list(q);
            }
            break;
        }
        default: confusion(TS::pruning);
        }
    }
    return link(temp_head);
}

// The best place to break vlist `p` for a box of height `h` with maximum
// depth `d`; null stands for the end of the list. Sets
// best_height_plus_depth.
pointer ZKTexCore::vert_break(pointer p, scaled h, scaled d)
{
    // Natural height, stretch of the four orders, and shrink.
    scaled active_height[7] = {0, 0, 0, 0, 0, 0, 0};
    scaled &cur_height = active_height[1];
    pointer prev_p = p; // an initial glue node is not a legal breakpoint
    int32_t least_cost = awful_bad;
    pointer best_place = null;
    scaled prev_dp = 0;
    for (;;) {
        int32_t pi = 0;
        // What to do with the node after the champion test.
        bool measure = false; // a glue or kern: update the heights
        bool breakpoint = true;
        if (p == null) {
            pi = eject_penalty;
        } else {
            switch (type(p)) {
            case hlist_node:
            case vlist_node:
            case rule_node:
                cur_height = cur_height + prev_dp + height(p);
                prev_dp = depth(p);
                breakpoint = false;
                break;
            case whatsit_node: breakpoint = false; break;
            case glue_node:
                if (precedesBreak(type(prev_p)))
                    pi = 0;
                else {
                    breakpoint = false;
                    measure = true;
                }
                break;
            case kern_node: {
                int32_t t = link(p) == null ? penalty_node : type(link(p));
                if (t == glue_node)
                    pi = 0;
                else {
                    breakpoint = false;
                    measure = true;
                }
                break;
            }
            case penalty_node: pi = penalty(p); break;
            case mark_node:
            case ins_node: breakpoint = false; break;
            default: confusion(TS::vertbreak);
            }
        }
        if (breakpoint) {
            if (pi < inf_penalty) {
                int32_t b;
                if (cur_height < h) {
                    if (active_height[3] != 0 || active_height[4] != 0 || active_height[5] != 0)
                        b = 0;
                    else
                        b = badness(h - cur_height, active_height[2]);
                } else if (cur_height - h > active_height[6]) {
                    b = awful_bad;
                } else {
                    b = badness(cur_height - h, active_height[6]);
                }
                if (b < awful_bad) {
                    if (pi <= eject_penalty)
                        b = pi;
                    else if (b < inf_bad)
                        b = b + pi;
                    else
                        b = deplorable;
                }
                if (b <= least_cost) {
                    best_place = p;
                    least_cost = b;
                    best_height_plus_depth = cur_height + prev_dp;
                }
                if (b == awful_bad || pi <= eject_penalty)
                    return best_place;
            }
            measure = !(type(p) < glue_node || type(p) > kern_node);
        }
        if (measure) {
            pointer q;
            if (type(p) == kern_node) {
                q = p;
            } else {
                q = glue_ptr(p);
                active_height[2 + stretch_order(q)] += stretch(q);
                active_height[6] += shrink(q);
                if (shrink_order(q) != normal && shrink(q) != 0) {
                    print_err(TS::Infinite_glue_shrinkage_found_in_box_being_split);
                    help4(TS::The_box_you_are_bs_vsplitting_contains_some_infi,
                          TS::shrinkable_glue_comma_e_dot_g_dot_comma_bq_bs_vs,
                          TS::Such_glue_doesn_sq_t_belong_there_semi_but_you_c,
                          TS::since_the_offensive_shrinkability_has_been_made);
                    error();
                    pointer r = new_spec(q);
                    shrink_order(r) = normal;
                    delete_glue_ref(q);
                    glue_ptr(p) = r;
                    q = r;
                }
            }
            cur_height = cur_height + prev_dp + width(q);
            prev_dp = 0;
        }
        if (prev_dp > d) {
            cur_height = cur_height + prev_dp - d;
            prev_dp = d;
        }
        prev_p = p;
        p = link(prev_p);
    }
}

// Extracts a page of height `h` from box register `n`: the top part comes
// back packed, the rest stays in the register.
pointer ZKTexCore::vsplit(int32_t n, scaled h)
{
    pointer v = fetch_box(n);
    flush_node_list(split_disc());
    split_disc() = null;
    if (sa_mark() != null)
        if (do_marks(vsplit_init, 0, sa_mark()))
            sa_mark() = null;
    if (split_first_mark() != null) {
        delete_token_ref(split_first_mark());
        split_first_mark() = null;
        delete_token_ref(split_bot_mark());
        split_bot_mark() = null;
    }
    if (v == null)
        return null;
    if (type(v) != vlist_node) {
        print_err(TS::empty);
        print_esc(TS::vsplit);
        print(TS::needs_a);
        print_esc(TS::vbox);
        help2(TS::The_box_you_are_trying_to_split_is_an_bs_hbox_do,
              TS::I_can_sq_t_split_such_a_box_comma_so_I_sq_ll_lea);
        error();
        return null;
    }
    pointer q = vert_break(list_ptr(v), h, split_max_depth());
    // Look at the marks before the break and end the list at the break.
    pointer p = list_ptr(v);
    if (p == q) {
        list_ptr(v) = null;
    } else {
        for (;;) {
            if (type(p) == mark_node) {
                if (mark_class(p) != 0) {
                    find_sa_element(mark_val, mark_class(p), true);
                    if (sa_split_first_mark(cur_ptr) == null) {
                        sa_split_first_mark(cur_ptr) = mark_ptr(p);
                        add_token_ref(mark_ptr(p));
                    } else {
                        delete_token_ref(sa_split_bot_mark(cur_ptr));
                    }
                    sa_split_bot_mark(cur_ptr) = mark_ptr(p);
                    add_token_ref(mark_ptr(p));
                } else if (split_first_mark() == null) {
                    split_first_mark() = mark_ptr(p);
                    split_bot_mark() = split_first_mark();
                    token_ref_count(split_first_mark()) += 2;
                } else {
                    delete_token_ref(split_bot_mark());
                    split_bot_mark() = mark_ptr(p);
                    add_token_ref(split_bot_mark());
                }
            }
            if (link(p) == q) {
                link(p) = null;
                break;
            }
            p = link(p);
        }
    }
    q = prune_page_top(q, saving_vdiscards() > 0);
    p = list_ptr(v);
    free_node(v, box_node_size);
    if (q != null)
        q = vpackage(q, 0, additional, max_dimen);
    // The register changes; its level stays the same.
    if (n < 256) {
        box(n) = q;
    } else {
        find_sa_element(box_val, n, false);
        if (cur_ptr != null) {
            sa_ptr(cur_ptr) = q;
            sa_ref(cur_ptr)++;
            delete_sa_ref(cur_ptr);
        }
    }
    return vpackage(p, h, exactly, split_max_depth());
}

// ---- The page builder.

void ZKTexCore::print_totals()
{
    print_scaled(page_total());
    auto printPlus = [&](int k, TS order) {
        if (page_so_far[k] != 0) {
            print(TS::plus);
            print_scaled(page_so_far[k]);
            print(order);
        }
    };
    printPlus(2, TS::empty);
    printPlus(3, TS::fil);
    printPlus(4, TS::fill);
    printPlus(5, TS::filll);
    if (page_shrink() != 0) {
        print(TS::minus);
        print_scaled(page_shrink());
    }
}

void ZKTexCore::freeze_page_specs(small_number s)
{
    page_contents = uint8_t(s);
    page_goal() = vsize();
    page_max_depth = max_depth();
    page_depth() = 0;
    for (int k = 1; k <= 6; k++)
        page_so_far[k] = 0;
    least_page_cost = awful_bad;
    if (statisticsEnabled && tracing_pages() > 0) {
        begin_diagnostic();
        print_nl(TS::pct_pct_goal_height_eq);
        print_scaled(page_goal());
        print(TS::comma_max_depth_eq);
        print_scaled(page_max_depth);
        end_diagnostic(false);
    }
}

void ZKTexCore::box_error(int32_t n)
{
    error();
    begin_diagnostic();
    print_nl(TS::The_following_box_has_been_deleted_colon);
    show_box(box(n));
    end_diagnostic(true);
    flush_node_list(box(n));
    box(n) = null;
}

void ZKTexCore::ensure_vbox(int32_t n)
{
    pointer p = box(n);
    if (p != null && type(p) == hlist_node) {
        print_err(TS::Insertions_can_only_be_added_to_a_vbox);
        help3(TS::Tut_tut_colon_You_sq_re_trying_to_bs_insert_into,
              TS::bs_box_register_that_now_contains_an_bs_hbox_dot,
              TS::Proceed_comma_and_I_sq_ll_discard_its_present_co);
        box_error(n);
    }
}

// Appends the contribution list to the current page until the list is
// empty or a page break fires. A kern at the end of the list waits for its
// successor.
void ZKTexCore::build_page()
{
    if (link(contrib_head) == null || output_active)
        return;
    do {
        pointer p = link(contrib_head);
        // Update the values of last_glue, last_penalty and last_kern.
        if (last_glue != max_halfword)
            delete_glue_ref(last_glue);
        last_penalty = 0;
        last_kern = 0;
        last_node_type = type(p) + 1;
        if (type(p) == glue_node) {
            last_glue = glue_ptr(p);
            add_glue_ref(last_glue);
        } else {
            last_glue = max_halfword;
            if (type(p) == penalty_node)
                last_penalty = penalty(p);
            else if (type(p) == kern_node)
                last_kern = width(p);
        }

        // Where the node goes next: a possible break with penalty pi, the
        // measurements of a glue or kern, straight onto the page, or away.
        enum class Step { breakpoint, updateHeights, contribute, discard, done };
        Step step = Step::contribute;
        int32_t pi = 0;
        switch (type(p)) {
        case hlist_node:
        case vlist_node:
        case rule_node:
            if (page_contents < box_there) {
                // Initialise the current page and put \topskip glue ahead
                // of the box; the glue is the next node to look at.
                if (page_contents == empty)
                    freeze_page_specs(box_there);
                else
                    page_contents = box_there;
                pointer q = new_skip_param(top_skip_code);
                pointer spec = glue_ptr(q);
                if (width(spec) > height(p))
                    width(spec) = width(spec) - height(p);
                else
                    width(spec) = 0;
                link(q) = p;
                link(contrib_head) = q;
                continue;
            }
            page_total() = page_total() + page_depth() + height(p);
            page_depth() = depth(p);
            step = Step::contribute;
            break;
        case whatsit_node: step = Step::contribute; break;
        case glue_node:
            if (page_contents < box_there)
                step = Step::discard;
            else if (precedesBreak(type(page_tail)))
                step = Step::breakpoint;
            else
                step = Step::updateHeights;
            break;
        case kern_node:
            if (page_contents < box_there)
                step = Step::discard;
            else if (link(p) == null)
                return;
            else if (type(link(p)) == glue_node)
                step = Step::breakpoint;
            else
                step = Step::updateHeights;
            break;
        case penalty_node:
            if (page_contents < box_there)
                step = Step::discard;
            else {
                pi = penalty(p);
                step = Step::breakpoint;
            }
            break;
        case mark_node: step = Step::contribute; break;
        case ins_node:
            appendInsertionToPage(p);
            step = Step::contribute;
            break;
        default: confusion(TS::page);
        }

        if (step == Step::breakpoint) {
            if (pi < inf_penalty) {
                int32_t b, c;
                if (page_total() < page_goal()) {
                    if (page_so_far[3] != 0 || page_so_far[4] != 0 || page_so_far[5] != 0)
                        b = 0;
                    else
                        b = badness(page_goal() - page_total(), page_so_far[2]);
                } else if (page_total() - page_goal() > page_shrink()) {
                    b = awful_bad;
                } else {
                    b = badness(page_total() - page_goal(), page_shrink());
                }
                if (b < awful_bad) {
                    if (pi <= eject_penalty)
                        c = pi;
                    else if (b < inf_bad)
                        c = b + pi + insert_penalties;
                    else
                        c = deplorable;
                } else {
                    c = b;
                }
                if (insert_penalties >= 10000)
                    c = awful_bad;
                if (statisticsEnabled && tracing_pages() > 0) {
                    begin_diagnostic();
                    print_nl('%');
                    print(TS::t_eq);
                    print_totals();
                    print(TS::g_eq);
                    print_scaled(page_goal());
                    print(TS::b_eq);
                    if (b == awful_bad)
                        print_char('*');
                    else
                        print_int(b);
                    print(TS::p_eq);
                    print_int(pi);
                    print(TS::c_eq);
                    if (c == awful_bad)
                        print_char('*');
                    else
                        print_int(c);
                    if (c <= least_page_cost)
                        print_char('#');
                    end_diagnostic(false);
                }
                if (c <= least_page_cost) {
                    best_page_break = p;
                    best_size = page_goal();
                    least_page_cost = c;
                    for (pointer r = link(page_ins_head); r != page_ins_head; r = link(r))
                        best_ins_ptr(r) = last_ins_ptr(r);
                }
                if (c == awful_bad || pi <= eject_penalty) {
                    fire_up(p); // output the current page at the best place
                    if (output_active)
                        return;        // the user's output routine will act
                    step = Step::done; // the page has been shipped out
                }
            }
            if (step == Step::breakpoint)
                step = (type(p) < glue_node || type(p) > kern_node) ? Step::contribute : Step::updateHeights;
        }

        if (step == Step::updateHeights) {
            pointer q;
            if (type(p) == kern_node) {
                q = p;
            } else {
                q = glue_ptr(p);
                page_so_far[2 + stretch_order(q)] += stretch(q);
                page_shrink() += shrink(q);
                if (shrink_order(q) != normal && shrink(q) != 0) {
                    print_err(TS::Infinite_glue_shrinkage_found_on_current_page);
                    help4(TS::The_page_about_to_be_output_contains_some_infini,
                          TS::shrinkable_glue_comma_e_dot_g_dot_comma_bq_bs_vs,
                          TS::Such_glue_doesn_sq_t_belong_there_semi_but_you_c,
                          TS::since_the_offensive_shrinkability_has_been_made);
                    error();
                    pointer r = new_spec(q);
                    shrink_order(r) = normal;
                    delete_glue_ref(q);
                    glue_ptr(p) = r;
                    q = r;
                }
            }
            page_total() = page_total() + page_depth() + width(q);
            page_depth() = 0;
            step = Step::contribute;
        }

        if (step == Step::contribute) {
            // Make sure that page_max_depth is not exceeded, then link the
            // node into the current page.
            if (page_depth() > page_max_depth) {
                page_total() = page_total() + page_depth() - page_max_depth;
                page_depth() = page_max_depth;
            }
            link(page_tail) = p;
            page_tail = p;
            link(contrib_head) = link(p);
            link(p) = null;
        } else if (step == Step::discard) {
            link(contrib_head) = link(p);
            link(p) = null;
            if (saving_vdiscards() > 0) {
                if (page_disc() == null)
                    page_disc() = p;
                else
                    link(tail_page_disc()) = p;
                tail_page_disc() = p;
            } else {
                flush_node_list(p);
            }
        }
    } while (link(contrib_head) != null);
    // Make the contribution list empty by setting its tail to contrib_head.
    if (nest_ptr == 0)
        tail() = contrib_head;
    else
        contrib_tail() = contrib_head;
}

// An insertion reaches the current page: charge its height (and, for the
// first insertion of its class, the class's \skip) to the page, or find
// the best way to split it when it does not fit.
void ZKTexCore::appendInsertionToPage(pointer p)
{
    if (page_contents == empty)
        freeze_page_specs(inserts_only);
    int32_t n = subtype(p);
    pointer r = page_ins_head;
    while (n >= subtype(link(r)))
        r = link(r);
    scaled h;
    if (subtype(r) != n) {
        // Create a page insertion node for class n and include the glue
        // correction for box n in the current page state.
        pointer q = get_node(page_ins_node_size);
        link(q) = link(r);
        link(r) = q;
        r = q;
        subtype(r) = quarterword(n);
        type(r) = inserting;
        ensure_vbox(n);
        if (box(n) == null)
            height(r) = 0;
        else
            height(r) = height(box(n)) + depth(box(n));
        best_ins_ptr(r) = null;
        q = skip(n);
        if (count(n) == 1000)
            h = height(r);
        else
            h = x_over_n(height(r), 1000) * count(n);
        page_goal() = page_goal() - h - width(q);
        page_so_far[2 + stretch_order(q)] += stretch(q);
        page_shrink() += shrink(q);
        if (shrink_order(q) != normal && shrink(q) != 0) {
            print_err(TS::Infinite_glue_shrinkage_inserted_from);
            print_esc(TS::skip);
            print_int(n);
            help3(TS::The_correction_glue_for_page_breaking_with_inser,
                  TS::must_have_finite_shrinkability_dot_But_you_may_p,
                  TS::since_the_offensive_shrinkability_has_been_made);
            error();
        }
    }
    if (type(r) == split_up) {
        insert_penalties = insert_penalties + float_cost(p);
        return;
    }
    last_ins_ptr(r) = p;
    // This much room is left if we shrink the maximum.
    scaled delta = page_goal() - page_total() - page_depth() + page_shrink();
    // This much room is needed.
    if (count(n) == 1000)
        h = height(p);
    else
        h = x_over_n(height(p), 1000) * count(n);
    if ((h <= 0 || h <= delta) && height(p) + height(r) <= dimen(n)) {
        page_goal() = page_goal() - h;
        height(r) = height(r) + height(p);
        return;
    }
    // Find the best way to split the insertion, and change type(r) to
    // split_up.
    scaled w;
    if (count(n) <= 0) {
        w = max_dimen;
    } else {
        w = page_goal() - page_total() - page_depth();
        if (count(n) != 1000)
            w = x_over_n(w, count(n)) * 1000;
    }
    if (w > dimen(n) - height(r))
        w = dimen(n) - height(r);
    pointer q = vert_break(ins_ptr(p), w, depth(p));
    height(r) = height(r) + best_height_plus_depth;
    if (statisticsEnabled && tracing_pages() > 0) {
        begin_diagnostic();
        print_nl(TS::pct_split);
        print_int(n);
        print(TS::to_2);
        print_scaled(w);
        print_char(',');
        print_scaled(best_height_plus_depth);
        print(TS::p_eq);
        if (q == null)
            print_int(eject_penalty);
        else if (type(q) == penalty_node)
            print_int(penalty(q));
        else
            print_char('0');
        end_diagnostic(false);
    }
    if (count(n) != 1000)
        best_height_plus_depth = x_over_n(best_height_plus_depth, 1000) * count(n);
    page_goal() = page_goal() - best_height_plus_depth;
    type(r) = split_up;
    broken_ptr(r) = q;
    broken_ins(r) = p;
    if (q == null)
        insert_penalties = insert_penalties + eject_penalty;
    else if (type(q) == penalty_node)
        insert_penalties = insert_penalties + penalty(q);
}

// Outputs the current page at the best break: box 255, the insertion
// boxes and the marks are filled, the rest goes back to the contribution
// list, and the output routine starts (or the page is shipped out).
void ZKTexCore::fire_up(pointer c)
{
    // Set the value of \outputpenalty.
    if (type(best_page_break) == penalty_node) {
        geq_word_define(int_base + output_penalty_code, penalty(best_page_break));
        penalty(best_page_break) = inf_penalty;
    } else {
        geq_word_define(int_base + output_penalty_code, inf_penalty);
    }
    if (sa_mark() != null)
        if (do_marks(fire_up_init, 0, sa_mark()))
            sa_mark() = null;
    if (bot_mark() != null) {
        if (top_mark() != null)
            delete_token_ref(top_mark());
        top_mark() = bot_mark();
        add_token_ref(top_mark());
        delete_token_ref(first_mark());
        first_mark() = null;
    }
    // Put the optimal current page into box 255, update first_mark and
    // bot_mark, append insertions to their boxes, and put the remaining
    // nodes back on the contribution list.
    if (c == best_page_break)
        best_page_break = null; // c not yet linked in
    if (box(255) != null) {
        print_err(TS::empty);
        print_esc(TS::box);
        print(TS::n255_is_not_void);
        help2(TS::You_shouldn_sq_t_use_bs_box255_except_in_bs_outp,
              TS::Proceed_comma_and_I_sq_ll_discard_its_present_co);
        box_error(255);
    }
    insert_penalties = 0; // this will count the insertions held over
    pointer save_split_top_skip = split_top_skip();
    if (holding_inserts() <= 0) {
        // Prepare all the boxes involved in insertions to act as queues.
        for (pointer r = link(page_ins_head); r != page_ins_head; r = link(r)) {
            if (best_ins_ptr(r) != null) {
                int32_t n = subtype(r);
                ensure_vbox(n);
                if (box(n) == null)
                    box(n) = new_null_box();
                pointer p = box(n) + list_offset;
                while (link(p) != null)
                    p = link(p);
                last_ins_ptr(r) = p;
            }
        }
    }
    pointer q = hold_head;
    link(q) = null;
    pointer prev_p = page_head;
    pointer p = link(prev_p);
    while (p != best_page_break) {
        // A stop request ends the run here, before the page is shipped.
        checkAbortRequest();
        if (type(p) == ins_node) {
            if (holding_inserts() <= 0) {
                putInsertionIntoBox(p, prev_p, q);
                p = prev_p;
            }
        } else if (type(p) == mark_node) {
            if (mark_class(p) != 0) {
                find_sa_element(mark_val, mark_class(p), true);
                if (sa_first_mark(cur_ptr) == null) {
                    sa_first_mark(cur_ptr) = mark_ptr(p);
                    add_token_ref(mark_ptr(p));
                }
                if (sa_bot_mark(cur_ptr) != null)
                    delete_token_ref(sa_bot_mark(cur_ptr));
                sa_bot_mark(cur_ptr) = mark_ptr(p);
                add_token_ref(mark_ptr(p));
            } else {
                if (first_mark() == null) {
                    first_mark() = mark_ptr(p);
                    add_token_ref(first_mark());
                }
                if (bot_mark() != null)
                    delete_token_ref(bot_mark());
                bot_mark() = mark_ptr(p);
                add_token_ref(bot_mark());
            }
        }
        prev_p = p;
        p = link(prev_p);
    }
    split_top_skip() = save_split_top_skip;
    // Break the current page at node p, put it in box 255, and put the
    // remaining nodes on the contribution list.
    if (p != null) {
        if (link(contrib_head) == null) {
            if (nest_ptr == 0)
                tail() = page_tail;
            else
                contrib_tail() = page_tail;
        }
        link(page_tail) = link(contrib_head);
        link(contrib_head) = p;
        link(prev_p) = null;
    }
    // Error messages are suppressed within vpackage: the box may look
    // overfull or underfull only because the stretch and shrink of the
    // insertion \skips are not in it.
    int32_t save_vbadness = vbadness();
    vbadness() = inf_bad;
    scaled save_vfuzz = vfuzz();
    vfuzz() = max_dimen;
    box(255) = vpackage(link(page_head), best_size, exactly, page_max_depth);
    vbadness() = save_vbadness;
    vfuzz() = save_vfuzz;
    if (last_glue != max_halfword)
        delete_glue_ref(last_glue);
    // Start a new current page.
    page_contents = empty;
    page_tail = page_head;
    link(page_head) = null;
    last_glue = max_halfword;
    last_penalty = 0;
    last_kern = 0;
    last_node_type = -1;
    page_depth() = 0;
    page_max_depth = 0;
    if (q != hold_head) {
        link(page_head) = link(hold_head);
        page_tail = q;
    }
    // Delete the page-insertion nodes.
    pointer r = link(page_ins_head);
    while (r != page_ins_head) {
        q = link(r);
        free_node(r, page_ins_node_size);
        r = q;
    }
    link(page_ins_head) = page_ins_head;

    if (sa_mark() != null)
        if (do_marks(fire_up_done, 0, sa_mark()))
            sa_mark() = null;
    if (top_mark() != null && first_mark() == null) {
        first_mark() = top_mark();
        add_token_ref(top_mark());
    }
    if (output_routine() != null) {
        if (dead_cycles >= max_dead_cycles()) {
            print_err(TS::Output_loop_minus_minus_minus);
            print_int(dead_cycles);
            print(TS::consecutive_dead_cycles);
            help3(TS::I_sq_ve_concluded_that_your_bs_output_is_awry_se,
                  TS::bs_shipout_comma_so_I_sq_m_shipping_bs_box255_ou,
                  TS::increase_bs_maxdeadcycles_if_you_want_me_to_be_m);
            error();
        } else {
            // Fire up the user's output routine.
            output_active = true;
            dead_cycles++;
            push_nest();
            mode() = -vmode;
            aux().sc = ignore_depth;
            mode_line() = -line;
            begin_token_list(output_routine(), output_text);
            new_save_level(output_group);
            normal_paragraph();
            scan_left_brace();
            return;
        }
    }
    // The default output routine: the held-over insertions go back to the
    // contribution list and box 255 is shipped out.
    if (link(page_head) != null) {
        if (link(contrib_head) == null) {
            if (nest_ptr == 0)
                tail() = page_tail;
            else
                contrib_tail() = page_tail;
        } else {
            link(page_tail) = link(contrib_head);
        }
        link(contrib_head) = link(page_head);
        link(page_head) = null;
        page_tail = page_head;
    }
    flush_node_list(page_disc());
    page_disc() = null;
    ship_out(box(255));
    box(255) = null;
}

// Either inserts the material of insertion node p into its box or holds
// it over for the next page (appending it after q); in both cases the node
// leaves the current page, whose predecessor of p is prev_p.
void ZKTexCore::putInsertionIntoBox(pointer p, pointer prev_p, pointer &q)
{
    pointer r = link(page_ins_head);
    while (subtype(r) != subtype(p))
        r = link(r);
    bool wait;
    if (best_ins_ptr(r) == null) {
        wait = true;
    } else {
        wait = false;
        pointer s = last_ins_ptr(r);
        link(s) = ins_ptr(p);
        if (best_ins_ptr(r) == p) {
            // Wrap up the box of r, splitting p if called for; p may hold
            // a remainder after splitting.
            if (type(r) == split_up && broken_ins(r) == p && broken_ptr(r) != null) {
                while (link(s) != broken_ptr(r))
                    s = link(s);
                link(s) = null;
                split_top_skip() = split_top_ptr(p);
                ins_ptr(p) = prune_page_top(broken_ptr(r), false);
                if (ins_ptr(p) != null) {
                    pointer t = vpackage(ins_ptr(p), 0, additional, max_dimen);
                    height(p) = height(t) + depth(t);
                    free_node(t, box_node_size);
                    wait = true;
                }
            }
            best_ins_ptr(r) = null;
            int32_t n = subtype(r);
            pointer t = list_ptr(box(n));
            free_node(box(n), box_node_size);
            box(n) = vpackage(t, 0, additional, max_dimen);
        } else {
            while (link(s) != null)
                s = link(s);
            last_ins_ptr(r) = s;
        }
    }
    // Either append the insertion node after q, or delete it.
    link(prev_p) = link(p);
    link(p) = null;
    if (wait) {
        link(q) = p;
        q = p;
        insert_penalties++;
    } else {
        delete_glue_ref(split_top_ptr(p));
        free_node(p, ins_node_size);
    }
}

// ---- Mark classes.

// Performs action `a` on every mark class of the subtree `q` at level `l`
// of the sparse array; true when the whole subtree has been deleted.
bool ZKTexCore::do_marks(small_number a, small_number l, pointer q)
{
    if (l < 4) {
        // q is an index node.
        for (int32_t i = 0; i <= 15; i++) {
            pointer &slot = (i & 1) ? link(q + i / 2 + 1) : info(q + i / 2 + 1);
            cur_ptr = slot;
            if (cur_ptr != null && do_marks(a, small_number(l + 1), cur_ptr)) {
                // The recursion may have moved memory; find the slot again.
                pointer &again = (i & 1) ? link(q + i / 2 + 1) : info(q + i / 2 + 1);
                again = null;
                sa_used(q)--;
            }
        }
        if (sa_used(q) == 0) {
            free_node(q, index_node_size);
            q = null;
        }
    } else {
        // q is the node of a mark class.
        switch (a) {
        case vsplit_init:
            if (sa_split_first_mark(q) != null) {
                delete_token_ref(sa_split_first_mark(q));
                sa_split_first_mark(q) = null;
                delete_token_ref(sa_split_bot_mark(q));
                sa_split_bot_mark(q) = null;
            }
            break;
        case fire_up_init:
            if (sa_bot_mark(q) != null) {
                if (sa_top_mark(q) != null)
                    delete_token_ref(sa_top_mark(q));
                delete_token_ref(sa_first_mark(q));
                sa_first_mark(q) = null;
                if (link(sa_bot_mark(q)) == null) { // an empty token list
                    delete_token_ref(sa_bot_mark(q));
                    sa_bot_mark(q) = null;
                } else {
                    add_token_ref(sa_bot_mark(q));
                }
                sa_top_mark(q) = sa_bot_mark(q);
            }
            break;
        case fire_up_done:
            if (sa_top_mark(q) != null && sa_first_mark(q) == null) {
                sa_first_mark(q) = sa_top_mark(q);
                add_token_ref(sa_top_mark(q));
            }
            break;
        case destroy_marks:
            for (int32_t i = top_mark_code; i <= split_bot_mark_code; i++) {
                pointer &slot = (i & 1) ? link(q + i / 2 + 1) : info(q + i / 2 + 1);
                cur_ptr = slot;
                if (cur_ptr != null) {
                    delete_token_ref(cur_ptr);
                    slot = null;
                }
            }
            break;
        default: break;
        }
        if (sa_bot_mark(q) == null && sa_split_bot_mark(q) == null) {
            free_node(q, mark_class_node_size);
            q = null;
        }
    }
    return q == null;
}

} // namespace zkt
