// The commands of main control that build the current list: boxes and box
// registers, glue, kerns and penalties, paragraphs, insertions, marks,
// discretionaries, accents, removal of the last item, unboxing, and the end
// of every kind of group.

#include <cmath>

#include "engine/tex/TexListsSupport.h"

namespace zkt {

using namespace lists;

namespace {
// Pascal's round: halves go away from zero.
int32_t roundHalfAway(double d)
{
    return int32_t(d >= 0.0 ? std::floor(d + 0.5) : std::ceil(d - 0.5));
}
// The longest replacement list a discretionary records.
constexpr int32_t maxReplaceCount = 1023;
} // namespace

pointer ZKTexCore::scan_rule_spec()
{
    pointer q = new_rule(); // width, depth and height are all null_flag now
    if (cur_cmd == vrule) {
        width(q) = default_rule;
    } else {
        height(q) = default_rule;
        depth(q) = 0;
    }
    for (;;) {
        if (scan_keyword(str(TS::width))) {
            scan_normal_dimen();
            width(q) = cur_val;
            continue;
        }
        if (scan_keyword(str(TS::height))) {
            scan_normal_dimen();
            height(q) = cur_val;
            continue;
        }
        if (scan_keyword(str(TS::depth))) {
            scan_normal_dimen();
            depth(q) = cur_val;
            continue;
        }
        return q;
    }
}

void ZKTexCore::skipBlanksAndRelax()
{
    do
        get_x_token();
    while (cur_cmd == spacer || cur_cmd == relax);
}

// ---- Glue, kerns and penalties.

void ZKTexCore::append_glue()
{
    small_number s = cur_chr;
    switch (s) {
    case fil_code: cur_val = fil_glue; break;
    case fill_code: cur_val = fill_glue; break;
    case ss_code: cur_val = ss_glue; break;
    case fil_neg_code: cur_val = fil_neg_glue; break;
    case skip_code: scan_glue(glue_val); break;
    case mskip_code: scan_glue(mu_val); break;
    default: break;
    } // now cur_val points to the glue specification
    tail_append(new_glue(cur_val));
    if (s >= skip_code) {
        glue_ref_count(cur_val)--;
        if (s > skip_code)
            subtype(tail()) = mu_glue;
    }
}

void ZKTexCore::append_kern()
{
    int32_t s = cur_chr;
    scan_dimen(s == mu_glue, false, false);
    tail_append(new_kern(cur_val));
    subtype(tail()) = quarterword(s);
}

void ZKTexCore::append_penalty()
{
    scan_int();
    tail_append(new_penalty(cur_val));
    if (mode() == vmode)
        build_page();
}

// ---- Groups that end in the wrong place.

void ZKTexCore::off_save()
{
    if (cur_group == bottom_level) {
        // Drop the current token and complain that it was unmatched.
        print_err(TS::Extra);
        print_cmd_chr(cur_cmd, cur_chr);
        help1(TS::Things_are_pretty_mixed_up_comma_but_I_think_the);
        error();
        return;
    }
    back_input();
    pointer p = get_avail();
    link(temp_head) = p;
    print_err(TS::Missing);
    // Insert a token that matches cur_group, and show it.
    switch (cur_group) {
    case semi_simple_group:
        info(p) = cs_token_flag + frozen_end_group;
        print_esc(TS::endgroup);
        break;
    case math_shift_group:
        info(p) = math_shift_token + '$';
        print_char('$');
        break;
    case math_left_group:
        info(p) = cs_token_flag + frozen_right;
        link(p) = get_avail();
        p = link(p);
        info(p) = other_token + '.';
        print_esc(TS::right_dot);
        break;
    default:
        info(p) = right_brace_token + '}';
        print_char('}');
        break;
    }
    print(TS::inserted);
    ins_list(link(temp_head));
    help5(TS::I_sq_ve_inserted_something_that_you_may_have_for, TS::lp_See_the_lt_inserted_text_gt_above_dot_rp,
          TS::With_luck_comma_this_will_get_me_unwedged_dot_Bu, TS::really_didn_sq_t_forget_anything_comma_try_typin,
          TS::my_insertion_and_my_current_dilemma_will_both_di);
    error();
}

void ZKTexCore::extra_right_brace()
{
    print_err(TS::Extra_rb_comma_or_forgotten);
    switch (cur_group) {
    case semi_simple_group: print_esc(TS::endgroup); break;
    case math_shift_group: print_char('$'); break;
    case math_left_group: print_esc(TS::right); break;
    default: break;
    }
    help5(TS::I_sq_ve_deleted_a_group_minus_closing_symbol_bec, TS::spurious_comma_as_in_bq_dollar_x_rb_dollar_sq_do,
          TS::you_forgot_something_else_comma_as_in_bq_bs_hbox, TS::the_way_to_recover_is_to_insert_both_the_forgott,
          TS::deleted_material_comma_e_dot_g_dot_comma_by_typi);
    error();
    align_state++;
}

void ZKTexCore::handle_right_brace()
{
    switch (cur_group) {
    case simple_group: unsave(); break;
    case bottom_level:
        print_err(TS::Too_many_rb_sq_s);
        help2(TS::You_sq_ve_closed_more_groups_than_you_opened_dot,
              TS::Such_booboos_are_generally_harmless_comma_so_kee);
        error();
        break;
    case semi_simple_group:
    case math_shift_group:
    case math_left_group: extra_right_brace(); break;
    case hbox_group: package(0); break;
    case adjusted_hbox_group:
        adjust_tail = adjust_head;
        package(0);
        break;
    case vbox_group:
        end_graf();
        package(0);
        break;
    case vtop_group:
        end_graf();
        package(vtop_code);
        break;
    case insert_group: finishInsertOrAdjust(); break;
    case output_group: resumeAfterOutputRoutine(); break;
    case disc_group: build_discretionary(); break;
    case align_group:
        back_input();
        cur_tok = cs_token_flag + frozen_cr;
        print_err(TS::Missing);
        print_esc(TS::cr);
        print(TS::inserted);
        help1(TS::I_sq_m_guessing_that_you_meant_to_end_an_alignme);
        ins_error();
        break;
    case no_align_group:
        end_graf();
        unsave();
        align_peek();
        break;
    case vcenter_group: {
        end_graf();
        unsave();
        save_ptr -= 2;
        pointer p = vpackage(link(head()), saved(1), small_number(saved(0)), max_dimen);
        pop_nest();
        tail_append(new_noad());
        type(tail()) = vcenter_noad;
        math_type(nucleus(tail())) = sub_box;
        info(nucleus(tail())) = p;
        break;
    }
    case math_choice_group: build_choices(); break;
    case math_group: finishMathGroup(); break;
    default: confusion(TS::rightbrace);
    }
}

void ZKTexCore::finishInsertOrAdjust()
{
    end_graf();
    pointer q = split_top_skip();
    add_glue_ref(q);
    scaled d = split_max_depth();
    int32_t f = floating_penalty();
    unsave();
    save_ptr--;
    // Now saved(0) is the insertion number, or 255 for \vadjust.
    pointer p = vpackage(link(head()), 0, additional, max_dimen);
    pop_nest();
    if (saved(0) < 255) {
        tail_append(get_node(ins_node_size));
        type(tail()) = ins_node;
        subtype(tail()) = quarterword(saved(0));
        height(tail()) = height(p) + depth(p);
        ins_ptr(tail()) = list_ptr(p);
        split_top_ptr(tail()) = q;
        depth(tail()) = d;
        float_cost(tail()) = f;
    } else {
        tail_append(get_node(small_node_size));
        type(tail()) = adjust_node;
        subtype(tail()) = 0; // not used
        adjust_ptr(tail()) = list_ptr(p);
        delete_glue_ref(q);
    }
    free_node(p, box_node_size);
    if (nest_ptr == 0)
        build_page();
}

void ZKTexCore::resumeAfterOutputRoutine()
{
    if (loc() != null || (token_type() != output_text && token_type() != backed_up)) {
        // The output routine's braces did not balance.
        print_err(TS::Unbalanced_output_routine);
        help2(TS::Your_sneaky_output_routine_has_problematic_lb_sq,
              TS::I_can_sq_t_handle_that_very_well_semi_good_luck);
        error();
        do
            get_token();
        while (loc() != null);
    }
    end_token_list(); // conserve stack space in case more outputs follow
    end_graf();
    unsave();
    output_active = false;
    insert_penalties = 0;
    // Box 255 must be empty after the output routine.
    if (box(255) != null) {
        print_err(TS::Output_routine_didn_sq_t_use_all_of);
        print_esc(TS::box);
        print_int(255);
        help3(TS::Your_bs_output_commands_should_empty_bs_box255_c,
              TS::e_dot_g_dot_comma_by_saying_bq_bs_shipout_bs_box,
              TS::Proceed_semi_I_sq_ll_discard_its_present_content);
        box_error(255);
    }
    if (tail() != head()) { // the current list goes after held-over insertions
        link(page_tail) = link(head());
        page_tail = tail();
    }
    if (link(page_head) != null) { // and both go before held-over contributions
        if (link(contrib_head) == null)
            nest[0].tail_field = page_tail;
        link(page_tail) = link(contrib_head);
        link(contrib_head) = link(page_head);
        link(page_head) = null;
        page_tail = page_head;
    }
    flush_node_list(disc_ptr[last_box_code]);
    disc_ptr[last_box_code] = null;
    pop_nest();
    build_page();
}

void ZKTexCore::finishMathGroup()
{
    unsave();
    save_ptr--;
    math_type(saved(0)) = sub_mlist;
    pointer p = fin_mlist(null);
    info(saved(0)) = p;
    if (p != null && link(p) == null) {
        if (type(p) == ord_noad) {
            // Braces around a single Ord without scripts disappear.
            if (math_type(subscr(p)) == empty && math_type(supscr(p)) == empty) {
                mem(saved(0)).hh = mem(nucleus(p)).hh;
                free_node(p, noad_size);
            }
        } else if (type(p) == accent_noad && saved(0) == nucleus(tail()) && type(tail()) == ord_noad) {
            // So do braces around an accent that is the nucleus of an Ord:
            // the accent replaces the tail of the list.
            pointer q = head();
            while (link(q) != tail())
                q = link(q);
            link(q) = p;
            free_node(tail(), noad_size);
            tail() = p;
        }
    }
}

void ZKTexCore::normal_paragraph()
{
    if (looseness() != 0)
        eq_word_define(int_base + looseness_code, 0);
    if (hang_indent() != 0)
        eq_word_define(dimen_base + hang_indent_code, 0);
    if (hang_after() != 1)
        eq_word_define(int_base + hang_after_code, 1);
    if (par_shape_ptr() != null)
        eq_define(par_shape_loc, shape_ref, null);
    if (inter_line_penalties_ptr() != null)
        eq_define(inter_line_penalties_loc, shape_ref, null);
}

// ---- Boxes.

void ZKTexCore::box_end(int32_t box_context)
{
    if (box_context < box_flag) {
        // Append cur_box to the current list, shifted by box_context.
        if (cur_box == null)
            return;
        shift_amount(cur_box) = box_context;
        if (std::abs(mode()) == vmode) {
            append_to_vlist(cur_box);
            if (adjust_tail != null) {
                if (adjust_head != adjust_tail) {
                    link(tail()) = link(adjust_head);
                    tail() = adjust_tail;
                }
                adjust_tail = null;
            }
            if (mode() > 0)
                build_page();
        } else {
            if (std::abs(mode()) == hmode) {
                space_factor() = 1000;
            } else {
                pointer p = new_noad();
                math_type(nucleus(p)) = sub_box;
                info(nucleus(p)) = cur_box;
                cur_box = p;
            }
            link(tail()) = cur_box;
            tail() = cur_box;
        }
    } else if (box_context < ship_out_flag) {
        // Store cur_box in a box register.
        bool global = box_context >= global_box_flag;
        cur_val = box_context - (global ? global_box_flag : box_flag);
        if (cur_val < 256) {
            if (global)
                geq_define(box_base + cur_val, box_ref, cur_box);
            else
                eq_define(box_base + cur_val, box_ref, cur_box);
        } else {
            find_sa_element(box_val, cur_val, true);
            if (global)
                gsa_def(cur_ptr, cur_box);
            else
                sa_def(cur_ptr, cur_box);
        }
    } else if (cur_box != null) {
        if (box_context > ship_out_flag) {
            // Append a new leader node that uses cur_box.
            skipBlanksAndRelax();
            if ((cur_cmd == hskip && std::abs(mode()) != vmode) || (cur_cmd == vskip && std::abs(mode()) == vmode)) {
                append_glue();
                subtype(tail()) = quarterword(box_context - (leader_flag - a_leaders));
                leader_ptr(tail()) = cur_box;
            } else {
                print_err(TS::Leaders_not_followed_by_proper_glue);
                help3(TS::You_should_say_bq_bs_leaders_lt_box_or_rule_gt_l,
                      TS::I_found_the_lt_box_or_rule_gt_comma_but_there_sq,
                      TS::lt_hskip_or_vskip_gt_comma_so_I_sq_m_ignoring_th);
                back_error();
                flush_node_list(cur_box);
            }
        } else {
            ship_out(cur_box);
        }
    }
}

void ZKTexCore::changeBoxRegister(pointer p)
{
    // box(cur_val) := p at the register's current level.
    if (cur_val < 256) {
        box(cur_val) = p;
    } else {
        find_sa_element(box_val, cur_val, false);
        if (cur_ptr != null) {
            sa_ptr(cur_ptr) = p;
            sa_ref(cur_ptr)++;
            delete_sa_ref(cur_ptr);
        }
    }
}

pointer ZKTexCore::effectiveTail()
{
    // The last node of the list that is not an end-M math node.
    pointer tx = tail();
    if (!isCharNode(tx) && type(tx) == math_node && subtype(tx) == end_M_code) {
        pointer r = head();
        pointer q;
        do {
            q = r;
            r = link(q);
        } while (r != tx);
        tx = q;
    }
    return tx;
}

bool ZKTexCore::takeEffectiveTail(pointer tx)
{
    // Unlink tx from the current list, together with a begin-M/end-M pair
    // around it; false (and nothing changed) when tx belongs to a
    // discretionary's replacement list.
    pointer q = head();
    pointer p = null;
    pointer r;
    bool fm;
    do {
        r = p;
        p = q;
        fm = false;
        if (!isCharNode(q)) {
            if (type(q) == disc_node) {
                for (int32_t m = 1; m <= replace_count(q); m++)
                    p = link(p);
                if (p == tx)
                    return false;
            } else if (type(q) == math_node && subtype(q) == begin_M_code) {
                fm = true;
            }
        }
        q = link(p);
    } while (q != tx); // found r -> p -> q = tx
    q = link(tx);
    link(p) = q;
    link(tx) = null;
    if (q == null) {
        if (fm)
            confusion(TS::tail1);
        tail() = p;
    } else if (fm) { // r -> p = begin-M -> q = end-M
        tail() = r;
        link(r) = null;
        flush_node_list(p);
    }
    return true;
}

void ZKTexCore::begin_box(int32_t box_context)
{
    switch (cur_chr) {
    case box_code:
        scan_register_num();
        cur_box = fetch_box(cur_val);
        changeBoxRegister(null); // the box becomes void, at the same level
        break;
    case copy_code:
        scan_register_num();
        cur_box = copy_node_list(fetch_box(cur_val));
        break;
    case last_box_code:
        // Take the box at the end of the current list, if there is one.
        cur_box = null;
        if (std::abs(mode()) == mmode) {
            you_cant();
            help1(TS::Sorry_semi_this_bs_lastbox_will_be_void_dot);
            error();
        } else if (mode() == vmode && head() == tail()) {
            you_cant();
            help2(TS::Sorry_dot_dot_dot_I_usually_can_sq_t_take_things, TS::This_bs_lastbox_will_therefore_be_void_dot);
            error();
        } else {
            pointer tx = effectiveTail();
            if (!isCharNode(tx) && (type(tx) == hlist_node || type(tx) == vlist_node)) {
                if (takeEffectiveTail(tx)) {
                    cur_box = tx;
                    shift_amount(cur_box) = 0;
                }
            }
        }
        break;
    case vsplit_code: {
        // \vsplit<n> to <dimen>.
        scan_register_num();
        int32_t n = cur_val;
        if (!scan_keyword(str(TS::to))) {
            print_err(TS::Missing_bq_to_sq_inserted);
            help2(TS::I_sq_m_working_on_bq_bs_vsplit_lt_box_number_gt, TS::will_look_for_the_lt_dimen_gt_next_dot);
            error();
        }
        scan_normal_dimen();
        cur_box = vsplit(n, cur_val);
        break;
    }
    default: {
        // Start an hbox, vbox or vtop: the list is built in a new level and
        // packaged when its group ends.
        int32_t k = cur_chr - vtop_code;
        saved(0) = box_context;
        if (k == hmode) {
            if (box_context < box_flag && std::abs(mode()) == vmode)
                scan_spec(adjusted_hbox_group, true);
            else
                scan_spec(hbox_group, true);
        } else {
            if (k == vmode) {
                scan_spec(vbox_group, true);
            } else {
                scan_spec(vtop_group, true);
                k = vmode;
            }
            normal_paragraph();
        }
        push_nest();
        mode() = int16_t(-k);
        if (k == vmode) {
            prev_depth() = ignore_depth;
            if (every_vbox() != null)
                begin_token_list(every_vbox(), every_vbox_text);
        } else {
            space_factor() = 1000;
            if (every_hbox() != null)
                begin_token_list(every_hbox(), every_hbox_text);
        }
        return;
    }
    }
    box_end(box_context); // in simple cases the box is used at once
}

void ZKTexCore::scan_box(int32_t box_context)
{
    skipBlanksAndRelax();
    if (cur_cmd == make_box) {
        begin_box(box_context);
    } else if (box_context >= leader_flag && (cur_cmd == hrule || cur_cmd == vrule)) {
        cur_box = scan_rule_spec();
        box_end(box_context);
    } else {
        print_err(TS::A_lt_box_gt_was_supposed_to_be_here);
        help3(TS::I_was_expecting_to_see_bs_hbox_or_bs_vbox_or_bs, TS::something_like_that_dot_So_you_might_find_someth,
              TS::your_output_dot_But_keep_trying_semi_you_can_fix);
        back_error();
    }
}

void ZKTexCore::package(small_number c)
{
    scaled d = box_max_depth();
    unsave();
    save_ptr -= 3;
    if (mode() == -hmode) {
        cur_box = hpack(link(head()), saved(2), small_number(saved(1)));
    } else {
        cur_box = vpackage(link(head()), saved(2), small_number(saved(1)), d);
        if (c == vtop_code) {
            // A \vtop takes its height from its first item when that is a
            // box or rule, and zero otherwise.
            scaled h = 0;
            pointer p = list_ptr(cur_box);
            if (p != null && type(p) <= rule_node)
                h = height(p);
            depth(cur_box) = depth(cur_box) - h + height(cur_box);
            height(cur_box) = h;
        }
    }
    pop_nest();
    box_end(saved(0));
}

// ---- Paragraphs.

small_number ZKTexCore::norm_min(int32_t h)
{
    if (h <= 0)
        return 1;
    if (h >= 63)
        return 63;
    return h;
}

void ZKTexCore::new_graf(bool indented)
{
    prev_graf() = 0;
    if (mode() == vmode || head() != tail())
        tail_append(new_param_glue(par_skip_code));
    push_nest();
    mode() = hmode;
    space_factor() = 1000;
    cur_lang = (language() <= 0 || language() > 255) ? 0 : language();
    clang() = cur_lang;
    prev_graf() = (norm_min(left_hyphen_min()) * 64 + norm_min(right_hyphen_min())) * 65536 + cur_lang;
    if (indented) {
        tail() = new_null_box();
        link(head()) = tail();
        width(tail()) = par_indent();
    }
    if (every_par() != null)
        begin_token_list(every_par(), every_par_text);
    if (nest_ptr == 1)
        build_page(); // put the \parskip glue on the current page
}

void ZKTexCore::indent_in_hmode()
{
    if (cur_chr > 0) { // \indent
        pointer p = new_null_box();
        width(p) = par_indent();
        if (std::abs(mode()) == hmode) {
            space_factor() = 1000;
        } else {
            pointer q = new_noad();
            math_type(nucleus(q)) = sub_box;
            info(nucleus(q)) = p;
            p = q;
        }
        tail_append(p);
    }
}

void ZKTexCore::head_for_vmode()
{
    if (mode() < 0) {
        if (cur_cmd != hrule) {
            off_save();
        } else {
            print_err(TS::You_can_sq_t_use_bq);
            print_esc(TS::hrule);
            print(TS::sq_here_except_with_leaders);
            help2(TS::To_put_a_horizontal_rule_in_an_hbox_or_an_alignm,
                  TS::you_should_use_bs_leaders_or_bs_hrulefill_lp_see);
            error();
        }
    } else {
        back_input();
        cur_tok = par_token;
        back_input();
        token_type() = inserted;
    }
}

void ZKTexCore::end_graf()
{
    if (mode() != hmode)
        return;
    if (head() == tail())
        pop_nest(); // empty paragraphs are ignored
    else
        line_break(false);
    if (LRSave(*this) != null) {
        flush_list(LRSave(*this));
        LRSave(*this) = null;
    }
    normal_paragraph();
    error_count = 0;
}

// ---- Insertions, adjustments and marks.

void ZKTexCore::begin_insert_or_adjust()
{
    if (cur_cmd == vadjust) {
        cur_val = 255;
    } else {
        scan_eight_bit_int();
        if (cur_val == 255) {
            print_err(TS::You_can_sq_t);
            print_esc(TS::insert);
            print_int(255);
            help1(TS::I_sq_m_changing_to_bs_insert0_semi_box_255_is_sp);
            error();
            cur_val = 0;
        }
    }
    saved(0) = cur_val;
    save_ptr++;
    new_save_level(insert_group);
    scan_left_brace();
    normal_paragraph();
    push_nest();
    mode() = -vmode;
    prev_depth() = ignore_depth;
}

void ZKTexCore::make_mark()
{
    int32_t c = 0; // the mark class
    if (cur_chr != 0) {
        scan_register_num();
        c = cur_val;
    }
    scan_toks(false, true);
    pointer p = get_node(small_node_size);
    mark_class(p) = c;
    type(p) = mark_node;
    subtype(p) = 0; // not used
    mark_ptr(p) = def_ref;
    link(tail()) = p;
    tail() = p;
}

// ---- Removing the last item, and unboxing.

void ZKTexCore::delete_last()
{
    if (mode() == vmode && tail() == head()) {
        // Apologize, unless \unskip follows something that was not glue.
        if (cur_chr != glue_node || last_glue != max_halfword) {
            you_cant();
            help2(TS::Sorry_dot_dot_dot_I_usually_can_sq_t_take_things,
                  TS::Try_bq_I_bs_vskip_minus_bs_lastskip_sq_instead_d);
            if (cur_chr == kern_node)
                help_line[0] = str(TS::Try_bq_I_bs_kern_minus_bs_lastkern_sq_instead_do);
            else if (cur_chr != glue_node)
                help_line[0] = str(TS::Perhaps_you_can_make_the_output_routine_do_it_do);
            error();
        }
        return;
    }
    pointer tx = effectiveTail();
    if (!isCharNode(tx) && type(tx) == cur_chr) {
        if (takeEffectiveTail(tx))
            flush_node_list(tx);
    }
}

void ZKTexCore::unpackage()
{
    if (cur_chr > copy_code) {
        // \pagediscards or \splitdiscards: the saved items join the list.
        link(tail()) = disc_ptr[cur_chr];
        disc_ptr[cur_chr] = null;
    } else {
        int32_t c = cur_chr;
        scan_register_num();
        pointer p = fetch_box(cur_val);
        if (p == null)
            return;
        if (std::abs(mode()) == mmode || (std::abs(mode()) == vmode && type(p) != vlist_node) ||
            (std::abs(mode()) == hmode && type(p) != hlist_node)) {
            print_err(TS::Incompatible_list_can_sq_t_be_unboxed);
            help3(TS::Sorry_comma_Pandora_dot_lp_You_sneaky_devil_dot,
                  TS::I_refuse_to_unbox_an_bs_hbox_in_vertical_mode_or,
                  TS::And_I_can_sq_t_open_any_boxes_in_math_mode_dot);
            error();
            return;
        }
        if (c == copy_code) {
            link(tail()) = copy_node_list(list_ptr(p));
        } else {
            link(tail()) = list_ptr(p);
            changeBoxRegister(null);
            free_node(p, box_node_size);
        }
    }
    while (link(tail()) != null)
        tail() = link(tail());
}

// ---- Italic corrections, discretionaries and accents.

void ZKTexCore::append_italic_correction()
{
    if (tail() == head())
        return;
    pointer p;
    if (isCharNode(tail()))
        p = tail();
    else if (type(tail()) == ligature_node)
        p = lig_char(tail());
    else
        return;
    int32_t f = font(p);
    tail_append(new_kern(zktexGetCharacterItalicCorrection(f, character(p))));
    subtype(tail()) = explicit_;
}

void ZKTexCore::append_discretionary()
{
    tail_append(new_disc());
    if (cur_chr == 1) {
        int32_t c = zktexGetHyphenChar(cur_font());
        if (c >= 0 && c <= maxCharacterCode())
            pre_break(tail()) = new_character(cur_font(), c);
    } else {
        save_ptr++;
        saved(-1) = 0;
        new_save_level(disc_group);
        scan_left_brace();
        push_nest();
        mode() = -hmode;
        space_factor() = 1000;
    }
}

void ZKTexCore::build_discretionary()
{
    unsave();
    // Prune the list until it holds only characters, boxes, rules, kerns
    // and ligatures; n counts its items and q is its tail.
    pointer q = head();
    pointer p = link(q);
    int32_t n = 0;
    while (p != null) {
        if (!isCharNode(p) && type(p) > rule_node && type(p) != kern_node && type(p) != ligature_node) {
            print_err(TS::Improper_discretionary_list);
            help1(TS::Discretionary_lists_must_contain_only_boxes_and);
            error();
            begin_diagnostic();
            print_nl(TS::The_following_discretionary_sublist_has_been_del);
            show_box(p);
            end_diagnostic(true);
            flush_node_list(p);
            link(q) = null;
            break;
        }
        q = p;
        p = link(q);
        n++;
    }
    p = link(head());
    pop_nest();
    switch (saved(-1)) {
    case 0: pre_break(tail()) = p; break;
    case 1: post_break(tail()) = p; break;
    case 2:
        // Attach the replacement list and record its length.
        if (n > 0 && std::abs(mode()) == mmode) {
            print_err(TS::Illegal_math);
            print_esc(TS::discretionary);
            help2(TS::Sorry_colon_The_third_part_of_a_discretionary_br,
                  TS::empty_comma_in_math_formulas_dot_I_had_to_delete);
            flush_node_list(p);
            n = 0;
            error();
        } else {
            link(tail()) = p;
        }
        if (n <= maxReplaceCount) {
            replace_count(tail()) = quarterword(n);
        } else {
            print_err(TS::Discretionary_list_is_too_long);
            help2(TS::Wow_minus_minus_minus_I_never_thought_anybody_wo,
                  TS::You_can_sq_t_seriously_need_such_a_huge_discreti);
            error();
        }
        if (n > 0)
            tail() = q;
        save_ptr--;
        return;
    default: break;
    }
    saved(-1)++;
    new_save_level(disc_group);
    scan_left_brace();
    push_nest();
    mode() = -hmode;
    space_factor() = 1000;
}

void ZKTexCore::make_accent()
{
    scan_char_num();
    int32_t f = cur_font();
    // The metrics are those of the character codes: the nodes may be
    // native words rather than characters.
    int32_t accent = cur_val;
    pointer p = new_character(f, accent);
    if (p == null)
        return;
    scaled x = zktexGetFontParameter(f, x_height_code);
    double s = double(zktexGetFontParameter(f, slant_code)) / 65536.0;
    scaled a = zktexGetCharacterWidth(f, accent);
    do_assignments();

    // The character to accent, in the font now current.
    pointer q = null;
    int32_t base = 0;
    f = cur_font();
    if (cur_cmd == letter || cur_cmd == other_char || cur_cmd == char_given) {
        base = cur_chr;
        q = new_character(f, base);
    } else if (cur_cmd == char_num) {
        scan_char_num();
        base = cur_val;
        q = new_character(f, base);
    } else {
        back_input();
    }
    if (q != null) {
        // Append the accent between kerns that centre it over the
        // character, shifted for the difference in height.
        double t = double(zktexGetFontParameter(f, slant_code)) / 65536.0;
        scaled w = zktexGetCharacterWidth(f, base);
        scaled h = zktexGetCharacterHeight(f, base);
        if (h != x) {
            p = hpack(p, 0, additional);
            shift_amount(p) = x - h;
        }
        scaled delta = roundHalfAway(double(w - a) / 2.0 + h * t - x * s);
        pointer r = new_kern(delta);
        subtype(r) = acc_kern;
        link(tail()) = r;
        link(r) = p;
        tail() = new_kern(-a - delta);
        subtype(tail()) = acc_kern;
        link(p) = tail();
        p = q;
    }
    link(tail()) = p;
    tail() = p;
    space_factor() = 1000;
}

// ---- Alignment characters and other misplaced commands.

void ZKTexCore::align_error()
{
    if (std::abs(align_state) > 2) {
        // No alignment is in progress.
        print_err(TS::Misplaced);
        print_cmd_chr(cur_cmd, cur_chr);
        if (cur_tok == tab_token + '&') {
            help6(TS::I_can_sq_t_figure_out_why_you_would_want_to_use,
                  TS::here_dot_If_you_just_want_an_ampersand_comma_the,
                  TS::simple_colon_Just_type_bq_I_bs_amp_sq_now_dot_Bu,
                  TS::up_above_has_ended_a_previous_alignment_prematur,
                  TS::you_sq_re_probably_due_for_more_error_messages_c,
                  TS::might_try_typing_bq_S_sq_now_just_to_see_what_is);
        } else {
            help5(TS::I_can_sq_t_figure_out_why_you_would_want_to_use,
                  TS::or_bs_cr_or_bs_span_just_now_dot_If_something_li,
                  TS::up_above_has_ended_a_previous_alignment_prematur,
                  TS::you_sq_re_probably_due_for_more_error_messages_c,
                  TS::might_try_typing_bq_S_sq_now_just_to_see_what_is);
        }
        error();
        return;
    }
    back_input();
    if (align_state < 0) {
        print_err(TS::Missing_lb_inserted);
        align_state++;
        cur_tok = left_brace_token + '{';
    } else {
        print_err(TS::Missing_rb_inserted);
        align_state--;
        cur_tok = right_brace_token + '}';
    }
    help3(TS::I_sq_ve_put_in_what_seems_to_be_necessary_to_fix, TS::the_current_column_of_the_current_alignment_dot,
          TS::Try_to_go_on_comma_since_this_might_almost_work);
    ins_error();
}

void ZKTexCore::no_align_error()
{
    print_err(TS::Misplaced);
    print_esc(TS::noalign);
    help2(TS::I_expect_to_see_bs_noalign_only_after_the_bs_cr, TS::an_alignment_dot_Proceed_comma_and_I_sq_ll_ignor);
    error();
}

void ZKTexCore::omit_error()
{
    print_err(TS::Misplaced);
    print_esc(TS::omit);
    help2(TS::I_expect_to_see_bs_omit_only_after_tab_marks_or, TS::an_alignment_dot_Proceed_comma_and_I_sq_ll_ignor);
    error();
}

void ZKTexCore::do_endv()
{
    // The \endtemplate must come from the v-part of the alignment in
    // progress, not from somewhere a devious user has put it.
    base_ptr = input_ptr;
    input_stack[size_t(base_ptr)] = cur_input;
    while (input_stack[size_t(base_ptr)].index_field != v_template && input_stack[size_t(base_ptr)].loc_field == null &&
           input_stack[size_t(base_ptr)].state_field == token_list)
        base_ptr--;
    if (input_stack[size_t(base_ptr)].index_field != v_template || input_stack[size_t(base_ptr)].loc_field != null ||
        input_stack[size_t(base_ptr)].state_field != token_list)
        fatal_error(TS::lp_interwoven_alignment_preambles_are_not_allowe);
    if (cur_group == align_group) {
        end_graf();
        if (fin_col())
            fin_row();
    } else {
        off_save();
    }
}

void ZKTexCore::cs_error()
{
    print_err(TS::Extra);
    print_esc(TS::endcsname);
    help1(TS::I_sq_m_ignoring_this_comma_since_I_wasn_sq_t_doi);
    error();
}

} // namespace zkt
