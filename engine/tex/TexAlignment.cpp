// \halign and \valign: the preamble, the rows and columns as they are
// read, and the final setting of every entry to the column widths.

#include <cmath>

#include "engine/tex/TexListsSupport.h"

namespace zkt {

using namespace lists;

namespace {
// Pascal's round: halves go away from zero.
int32_t roundScaled(double d)
{
    return int32_t(d >= 0.0 ? std::floor(d + 0.5) : std::ceil(d - 0.5));
}
// The largest span count an unset box can record.
constexpr int32_t maxSpanCount = 1023;
} // namespace

void ZKTexCore::push_alignment()
{
    pointer p = get_node(align_stack_node_size);
    link(p) = align_ptr;
    info(p) = cur_align;
    llink(p) = alignPreamble(*this);
    rlink(p) = cur_span;
    mem(p + 2).cint = cur_loop;
    mem(p + 3).cint = align_state;
    info(p + 4) = cur_head;
    link(p + 4) = cur_tail;
    align_ptr = p;
    cur_head = get_avail();
}

void ZKTexCore::pop_alignment()
{
    free_avail(cur_head);
    pointer p = align_ptr;
    cur_tail = link(p + 4);
    cur_head = info(p + 4);
    align_state = mem(p + 3).cint;
    cur_loop = mem(p + 2).cint;
    cur_span = rlink(p);
    alignPreamble(*this) = llink(p);
    cur_align = info(p);
    align_ptr = link(p);
    free_node(p, align_stack_node_size);
}

void ZKTexCore::get_x_or_protected()
{
    for (;;) {
        get_token();
        if (cur_cmd <= max_command)
            return;
        if (cur_cmd >= call && cur_cmd < end_template)
            if (info(link(cur_chr)) == protected_token)
                return;
        expand();
    }
}

void ZKTexCore::get_preamble_token()
{
    for (;;) {
        get_token();
        while (cur_chr == span_code && cur_cmd == tab_mark) {
            get_token(); // this token is expanded once
            if (cur_cmd > max_command) {
                expand();
                get_token();
            }
        }
        if (cur_cmd == endv)
            fatal_error(TS::lp_interwoven_alignment_preambles_are_not_allowe);
        if (cur_cmd == assign_glue && cur_chr == glue_base + tab_skip_code) {
            scan_optional_equals();
            scan_glue(glue_val);
            if (global_defs() > 0)
                geq_define(glue_base + tab_skip_code, glue_ref, cur_val);
            else
                eq_define(glue_base + tab_skip_code, glue_ref, cur_val);
            continue;
        }
        return;
    }
}

void ZKTexCore::init_align()
{
    pointer save_cs_ptr = cur_cs; // \halign or \valign, usually
    push_alignment();
    align_state = -1000000;
    // A display may hold nothing but the alignment.
    if (mode() == mmode && (tail() != head() || incompleat_noad() != null)) {
        print_err(TS::Improper);
        print_esc(TS::halign);
        printASCII(" inside $$'s");
        help3(TS::Displays_can_use_special_alignments_lp_like_bs_e,
              TS::only_if_nothing_but_the_alignment_itself_is_betw,
              TS::So_I_sq_ve_deleted_the_formulas_that_preceded_th);
        error();
        flush_math();
    }
    push_nest();
    // -vmode for \halign, -hmode for \valign; a display reaches out to the
    // enclosing vertical list for prev_depth.
    if (mode() == mmode) {
        mode() = -vmode;
        prev_depth() = nest[nest_ptr - 2].aux_field.sc;
    } else if (mode() > 0) {
        mode() = int16_t(-mode());
    }
    scan_spec(align_group, false);

    // The preamble: tabskip glue and align records, alternately.
    alignPreamble(*this) = null;
    cur_align = align_head;
    cur_loop = null;
    scanner_status = aligning;
    warning_index = save_cs_ptr;
    align_state = -1000000; // at this point cur_cmd = left_brace
    for (;;) {
        link(cur_align) = new_param_glue(tab_skip_code);
        cur_align = link(cur_align);
        if (cur_cmd == car_ret)
            break; // \cr ends the preamble

        // The u-part template; spaces at its start are dropped.
        pointer p = hold_head;
        link(p) = null;
        for (;;) {
            get_preamble_token();
            if (cur_cmd == mac_param)
                break;
            if (cur_cmd <= car_ret && cur_cmd >= tab_mark && align_state == -1000000) {
                if (p == hold_head && cur_loop == null && cur_cmd == tab_mark) {
                    cur_loop = cur_align;
                } else {
                    print_err(TS::Missing_hash_inserted_in_alignment_preamble);
                    help3(TS::There_should_be_exactly_one_hash_between_amp_sq,
                          TS::bs_halign_or_bs_valign_is_being_set_up_dot_In_th,
                          TS::none_comma_so_I_sq_ve_put_one_in_semi_maybe_that);
                    back_error();
                    break;
                }
            } else if (cur_cmd != spacer || p != hold_head) {
                link(p) = get_avail();
                p = link(p);
                info(p) = cur_tok;
            }
        }
        link(cur_align) = new_null_box(); // a new align record
        cur_align = link(cur_align);
        info(cur_align) = end_span;
        width(cur_align) = null_flag;
        u_part(cur_align) = link(hold_head);

        // The v-part template, ended by \endtemplate.
        p = hold_head;
        link(p) = null;
        for (;;) {
            get_preamble_token();
            if (cur_cmd <= car_ret && cur_cmd >= tab_mark && align_state == -1000000)
                break;
            if (cur_cmd == mac_param) {
                print_err(TS::Only_one_hash_is_allowed_per_tab);
                help3(TS::There_should_be_exactly_one_hash_between_amp_sq,
                      TS::bs_halign_or_bs_valign_is_being_set_up_dot_In_th,
                      TS::more_than_one_comma_so_I_sq_m_ignoring_all_but_t);
                error();
                continue;
            }
            link(p) = get_avail();
            p = link(p);
            info(p) = cur_tok;
        }
        link(p) = get_avail();
        p = link(p);
        info(p) = end_template_token;
        v_part(cur_align) = link(hold_head);
    }
    scanner_status = 0;

    new_save_level(align_group);
    if (every_cr() != null)
        begin_token_list(every_cr(), every_cr_text);
    align_peek(); // look for \noalign or \omit
}

void ZKTexCore::align_peek()
{
    for (;;) {
        align_state = 1000000;
        do
            get_x_or_protected();
        while (cur_cmd == spacer);
        if (cur_cmd == no_align) {
            scan_left_brace();
            new_save_level(no_align_group);
            if (mode() == -vmode)
                normal_paragraph();
        } else if (cur_cmd == right_brace) {
            fin_align();
        } else if (cur_cmd == car_ret && cur_chr == cr_cr_code) {
            continue; // \crcr is ignored here
        } else {
            init_row(); // start a new row
            init_col(); // and its first column, with what we peeked at
        }
        return;
    }
}

void ZKTexCore::init_row()
{
    push_nest();
    mode() = int16_t((-hmode - vmode) - mode());
    if (mode() == -hmode)
        space_factor() = 0;
    else
        prev_depth() = 0;
    tail_append(new_glue(glue_ptr(alignPreamble(*this))));
    subtype(tail()) = tab_skip_code + 1;
    cur_align = link(alignPreamble(*this));
    cur_tail = cur_head;
    init_span(cur_align);
}

void ZKTexCore::init_span(pointer p)
{
    push_nest();
    if (mode() == -hmode) {
        space_factor() = 1000;
    } else {
        prev_depth() = ignore_depth;
        normal_paragraph();
    }
    cur_span = p;
}

void ZKTexCore::init_col()
{
    extra_info(cur_align) = cur_cmd;
    if (cur_cmd == omit) {
        align_state = 0;
    } else {
        back_input();
        begin_token_list(u_part(cur_align), u_template);
    } // now align_state = 1000000
}

bool ZKTexCore::fin_col()
{
    if (cur_align == null)
        confusion(TS::endv);
    pointer q = link(cur_align);
    if (q == null)
        confusion(TS::endv);
    if (align_state < 500000)
        fatal_error(TS::lp_interwoven_alignment_preambles_are_not_allowe);
    pointer p = link(q);

    // Past the end of the preamble the row must have ended, unless the
    // preamble repeats.
    if (p == null && extra_info(cur_align) < cr_code) {
        if (cur_loop != null) {
            link(q) = new_null_box();
            p = link(q); // a new align record
            info(p) = end_span;
            width(p) = null_flag;
            cur_loop = link(cur_loop);
            // Copy the templates of cur_loop into p.
            q = hold_head;
            pointer r = u_part(cur_loop);
            while (r != null) {
                link(q) = get_avail();
                q = link(q);
                info(q) = info(r);
                r = link(r);
            }
            link(q) = null;
            u_part(p) = link(hold_head);
            q = hold_head;
            r = v_part(cur_loop);
            while (r != null) {
                link(q) = get_avail();
                q = link(q);
                info(q) = info(r);
                r = link(r);
            }
            link(q) = null;
            v_part(p) = link(hold_head);
            cur_loop = link(cur_loop);
            link(p) = new_glue(glue_ptr(cur_loop));
            subtype(link(p)) = tab_skip_code + 1; // shown as \tabskip glue
        } else {
            print_err(TS::Extra_alignment_tab_has_been_changed_to);
            print_esc(TS::cr);
            help3(TS::You_have_given_more_bs_span_or_amp_marks_than_th,
                  TS::in_the_preamble_to_the_bs_halign_or_bs_valign_no,
                  TS::So_I_sq_ll_assume_that_you_meant_to_type_bs_cr_i);
            extra_info(cur_align) = cr_code;
            error();
        }
    }

    if (extra_info(cur_align) != span_code) {
        unsave();
        new_save_level(align_group);

        // Package an unset box for the current column and record its width.
        pointer u;
        scaled w;
        if (mode() == -hmode) {
            adjust_tail = cur_tail;
            u = hpack(link(head()), 0, additional);
            w = width(u);
            cur_tail = adjust_tail;
            adjust_tail = null;
        } else {
            u = vpackage(link(head()), 0, additional, 0);
            w = height(u);
        }
        int32_t n = min_quarterword; // a span count of 1
        if (cur_span != cur_align) {
            // Record w as the width of the columns cur_span to cur_align.
            pointer s = cur_span;
            do {
                n++;
                s = link(link(s));
            } while (s != cur_align);
            if (n > maxSpanCount)
                confusion(TS::n256_spans); // this can happen, but won't
            s = cur_span;
            while (link(info(s)) < n)
                s = info(s);
            if (link(info(s)) > n) {
                pointer sn = get_node(span_node_size);
                info(sn) = info(s);
                link(sn) = n;
                info(s) = sn;
                width(sn) = w;
            } else if (width(info(s)) < w) {
                width(info(s)) = w;
            }
        } else if (w > width(cur_align)) {
            width(cur_align) = w;
        }
        type(u) = unset_node;
        span_count(u) = quarterword(n);
        int32_t o = highestGlueOrder(total_stretch);
        glue_order(u) = quarterword(o);
        glue_stretch(u) = total_stretch[o];
        o = highestGlueOrder(total_shrink);
        glue_sign(u) = quarterword(o);
        glue_shrink(u) = total_shrink[o];
        pop_nest();
        link(tail()) = u;
        tail() = u;

        // The tabskip glue between the columns.
        tail_append(new_glue(glue_ptr(link(cur_align))));
        subtype(tail()) = tab_skip_code + 1;
        if (extra_info(cur_align) >= cr_code)
            return true;
        init_span(p);
    }
    align_state = 1000000;
    do
        get_x_or_protected();
    while (cur_cmd == spacer);
    cur_align = p;
    init_col();
    return false;
}

void ZKTexCore::fin_row()
{
    pointer p;
    if (mode() == -hmode) {
        p = hpack(link(head()), 0, additional);
        pop_nest();
        append_to_vlist(p);
        if (cur_head != cur_tail) {
            link(tail()) = link(cur_head);
            tail() = cur_tail;
        }
    } else {
        p = vpackage(link(head()), 0, additional, max_dimen);
        pop_nest();
        link(tail()) = p;
        tail() = p;
        space_factor() = 1000;
    }
    type(p) = unset_node;
    glue_stretch(p) = 0; // glue_shrink(p) = shift_amount(p) is 0 already
    if (every_cr() != null)
        begin_token_list(every_cr(), every_cr_text);
    align_peek();
}

void ZKTexCore::fin_align()
{
    if (cur_group != align_group)
        confusion(TS::align1);
    unsave(); // the group of the entries
    if (cur_group != align_group)
        confusion(TS::align0);
    unsave(); // the group of the whole alignment
    scaled o = nest[nest_ptr - 1].mode_field == mmode ? display_indent() : 0;

    // Go through the preamble, settle the column widths and turn the align
    // records into dummy unset boxes.
    pointer q = link(alignPreamble(*this));
    pointer p;
    do {
        flush_list(u_part(q));
        flush_list(v_part(q));
        p = link(link(q));
        if (width(q) == null_flag) {
            // A column never used is empty, and so is the tabskip after it.
            width(q) = 0;
            pointer r = link(q);
            pointer s = glue_ptr(r);
            if (s != zero_glue) {
                add_glue_ref(zero_glue);
                delete_glue_ref(s);
                glue_ptr(r) = zero_glue;
            }
        }
        if (info(q) != end_span) {
            // Merge the span widths of q into those of p, destroying q's
            // span nodes.
            scaled t = width(q) + width(glue_ptr(link(q)));
            pointer r = info(q);
            pointer s = end_span;
            info(s) = p;
            int32_t n = min_quarterword + 1;
            do {
                width(r) = width(r) - t;
                pointer u = info(r);
                while (link(r) > n) {
                    s = info(s);
                    n = link(info(s)) + 1;
                }
                if (link(r) < n) {
                    info(r) = info(s);
                    info(s) = r;
                    link(r)--;
                    s = r;
                } else {
                    if (width(r) > width(info(s)))
                        width(info(s)) = width(r);
                    free_node(r, span_node_size);
                }
                r = u;
            } while (r != end_span);
        }
        type(q) = unset_node;
        span_count(q) = min_quarterword;
        height(q) = 0;
        depth(q) = 0;
        glue_order(q) = normal;
        glue_sign(q) = normal;
        glue_stretch(q) = 0;
        glue_shrink(q) = 0;
        q = p;
    } while (q != null);

    // Package the preamble into the prototype box p, which fixes the
    // tabskip glue; for \valign widths stand in for heights meanwhile.
    save_ptr -= 2;
    pack_begin_line = -mode_line();
    if (mode() == -vmode) {
        scaled rule_save = overfull_rule();
        overfull_rule() = 0; // no rule in the prototype
        p = hpack(alignPreamble(*this), saved(1), small_number(saved(0)));
        overfull_rule() = rule_save;
    } else {
        q = link(alignPreamble(*this));
        do {
            height(q) = width(q);
            width(q) = 0;
            q = link(link(q));
        } while (q != null);
        p = vpackage(alignPreamble(*this), saved(1), small_number(saved(0)), max_dimen);
        q = link(alignPreamble(*this));
        do {
            width(q) = height(q);
            height(q) = 0;
            q = link(link(q));
        } while (q != null);
    }
    pack_begin_line = 0;

    // Set the glue in every unset box of the current list.
    q = link(head());
    pointer s = head();
    while (q != null) {
        if (!isCharNode(q)) {
            if (type(q) == unset_node) {
                setAlignmentRow(q, p, o);
            } else if (type(q) == rule_node) {
                // Running dimensions reach the boundaries of the alignment.
                if (width(q) == null_flag)
                    width(q) = width(p);
                if (height(q) == null_flag)
                    height(q) = height(p);
                if (depth(q) == null_flag)
                    depth(q) = depth(p);
                if (o != 0) {
                    pointer r = link(q);
                    link(q) = null;
                    q = hpack(q, 0, additional);
                    shift_amount(q) = o;
                    link(q) = r;
                    link(s) = q;
                }
            }
        }
        s = q;
        q = link(q);
    }
    flush_node_list(p);
    pop_alignment();

    // Insert the finished list into its environment.
    memory_word aux_save = aux();
    p = link(head());
    q = tail();
    pop_nest();
    if (mode() == mmode) {
        do_assignments();
        if (cur_cmd != math_shift) {
            print_err(TS::Missing_dollar_dollar_inserted);
            help2(TS::Displays_can_use_special_alignments_lp_like_bs_e,
                  TS::only_if_nothing_but_the_alignment_itself_is_betw);
            back_error();
        } else {
            get_x_token();
            if (cur_cmd != math_shift) {
                print_err(TS::Display_math_should_end_with_dollar_dollar);
                help2(TS::The_bq_dollar_sq_that_I_just_saw_supposedly_matc,
                      TS::So_I_shall_assume_that_you_typed_bq_dollar_dolla);
                back_error();
            }
        }
        flush_node_list(LRBox(*this));
        pop_nest();
        tail_append(new_penalty(pre_display_penalty()));
        tail_append(new_param_glue(above_display_skip_code));
        link(tail()) = p;
        if (p != null)
            tail() = q;
        tail_append(new_penalty(post_display_penalty()));
        tail_append(new_param_glue(below_display_skip_code));
        prev_depth() = aux_save.sc;
        resume_after_display();
    } else {
        aux() = aux_save;
        link(tail()) = p;
        if (p != null)
            tail() = q;
        if (mode() == vmode)
            build_page();
    }
}

void ZKTexCore::setAlignmentRow(pointer q, pointer p, scaled o)
{
    // The row q becomes an hlist (\halign) or vlist (\valign) set like the
    // prototype p.
    if (mode() == -vmode) {
        type(q) = hlist_node;
        width(q) = width(p);
        if (nest[nest_ptr - 1].mode_field == mmode)
            subtype(q) = dlist; // for ship_out
    } else {
        type(q) = vlist_node;
        height(q) = height(p);
    }
    glue_order(q) = glue_order(p);
    glue_sign(q) = glue_sign(p);
    glue_set(q) = glue_set(p);
    shift_amount(q) = o;
    pointer r = link(list_ptr(q));
    pointer s = link(list_ptr(p));
    do {
        // Set the glue in the entry r and make it an hlist or vlist.
        int32_t n = span_count(r);
        scaled t = width(s);
        scaled w = t;
        pointer u = hold_head;
        subtype(r) = 0; // for ship_out
        while (n > min_quarterword) {
            n--;
            // A spanned column: tabskip glue and an empty box follow the
            // entry, and t grows by their widths as set in the prototype.
            s = link(s);
            pointer v = glue_ptr(s);
            link(u) = new_glue(v);
            u = link(u);
            subtype(u) = tab_skip_code + 1;
            t = t + width(v);
            if (glue_sign(p) == stretching) {
                if (stretch_order(v) == glue_order(p))
                    t = t + roundScaled(double(glue_set(p)) * stretch(v));
            } else if (glue_sign(p) == shrinking) {
                if (shrink_order(v) == glue_order(p))
                    t = t - roundScaled(double(glue_set(p)) * shrink(v));
            }
            s = link(s);
            link(u) = new_null_box();
            u = link(u);
            t = t + width(s);
            if (mode() == -vmode) {
                width(u) = width(s);
            } else {
                type(u) = vlist_node;
                height(u) = width(s);
            }
        }
        // The natural size: width for an hlist entry, height for a vlist one.
        bool horizontal = mode() == -vmode;
        scaled natural = horizontal ? width(r) : height(r);
        if (horizontal) {
            height(r) = height(q);
            depth(r) = depth(q);
        } else {
            width(r) = width(q);
        }
        if (t == natural) {
            glue_sign(r) = normal;
            glue_order(r) = normal;
            glue_set(r) = 0.0f;
        } else if (t > natural) {
            glue_sign(r) = stretching;
            if (glue_stretch(r) == 0)
                glue_set(r) = 0.0f;
            else
                glue_set(r) = double(t - natural) / double(glue_stretch(r));
        } else {
            glue_order(r) = glue_sign(r);
            glue_sign(r) = shrinking;
            if (glue_shrink(r) == 0)
                glue_set(r) = 0.0f;
            else if (glue_order(r) == normal && natural - t > glue_shrink(r))
                glue_set(r) = 1.0;
            else
                glue_set(r) = double(natural - t) / double(glue_shrink(r));
        }
        if (horizontal) {
            width(r) = w;
            type(r) = hlist_node;
        } else {
            height(r) = w;
            type(r) = vlist_node;
        }
        shift_amount(r) = 0;
        if (u != hold_head) { // blank boxes stand for the spanned columns
            link(u) = link(r);
            link(r) = link(hold_head);
            r = u;
        }
        r = link(link(r));
        s = link(link(s));
    } while (r != null);
}

} // namespace zkt
