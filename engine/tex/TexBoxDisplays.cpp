// Displays of boxes and node lists (\showbox, \showlists, the reports of
// bad boxes, \tracingoutput), of the semantic nest, of the open groups
// (\showgroups), the names of parameters and the debugging display of a
// memory word.

#include <cmath>

#include "engine/tex/ZKTexCore.h"

namespace zkt {

void ZKTexCore::print_word(memory_word w)
{
    print_int(w.cint);
    print_char(' ');
    print_scaled(w.sc);
    print_char(' ');
    print_scaled(scaled(std::lround(double(unity) * double(w.gr))));
    print_ln();
    print_int(w.hh.lh);
    print_char('=');
    print_int(w.hh.b0);
    print_char(':');
    print_int(w.hh.b1);
    print_char(';');
    print_int(w.hh.rh);
    print_char(' ');
    print_int(w.qqqq.b0);
    print_char(':');
    print_int(w.qqqq.b1);
    print_char(':');
    print_int(w.qqqq.b2);
    print_char(':');
    print_int(w.qqqq.b3);
}

void ZKTexCore::print_skip_param(int32_t n)
{
    if (n >= line_skip_code && n <= thick_mu_skip_code)
        print_esc(str(TS(int32_t(TS::lineskip) + n)));
    else
        print(TS::lbk_unknown_glue_parameter_bang_rbk);
}

void ZKTexCore::print_param(int32_t n)
{
    if (n >= 0 && n < tex_int_pars) {
        print_esc(str(TS(int32_t(TS::pretolerance) + n)));
        return;
    }
    if (n >= tracing_assigns_code && n < eTeX_state_code) {
        print_esc(str(TS(int32_t(TS::tracingassigns) + n - tracing_assigns_code)));
        return;
    }
    if (n == eTeX_state_code + TeXXeT_code) {
        print_esc(TS::TeXXeTstate);
        return;
    }
    // The driver's parameters print under their bare names.
    for (const auto &[name, number] : dynamicIntegerParameters) {
        if (number == n) {
            for (unsigned char c : name)
                print_char(c);
            return;
        }
    }
    print(TS::lbk_unknown_integer_parameter_bang_rbk);
}

void ZKTexCore::print_length_param(int32_t n)
{
    if (n >= 0 && n <= emergency_stretch_code) {
        print_esc(str(TS(int32_t(TS::parindent) + n)));
        return;
    }
    for (const auto &[name, number] : dynamicDimensionParameters) {
        if (number == n) {
            for (unsigned char c : name)
                print_char(c);
            return;
        }
    }
    print(TS::lbk_unknown_dimen_parameter_bang_rbk);
}

// ---- Node lists.

void ZKTexCore::print_font_and_char(int32_t p)
{
    if (p > mem_end) {
        print_esc(TS::CLOBBERED_dot);
        return;
    }
    if (font(p) > font_max)
        print_char('*');
    else
        print_esc(font_id_text(font(p)));
    print_char(' ');
    print(character(p));
}

void ZKTexCore::print_mark(int32_t p)
{
    print_char('{');
    if (p < hi_mem_min || p > mem_end)
        print_esc(TS::CLOBBERED_dot);
    else
        show_token_list(link(p), null, max_print_line - 10);
    print_char('}');
}

void ZKTexCore::print_rule_dimen(scaled d)
{
    if (d == null_flag)
        print_char('*');
    else
        print_scaled(d);
}

void ZKTexCore::print_write_whatsit(TS s, pointer p)
{
    print_esc(s);
    if (write_stream(p) < 16)
        print_int(write_stream(p));
    else if (write_stream(p) == 16)
        print_char('*');
    else
        print_char('-');
}

// A native word shows its characters as they are, without escapes.
void ZKTexCore::showNativeWord(pointer p)
{
    printASCII("Native word node '");
    for (int32_t k = 0, n = nativeWordLength(p); k < n; k++)
        print_char(nativeWordCharacter(p, k));
    print_char('\'');
}

void ZKTexCore::short_display(int32_t p)
{
    while (p > mem_min) {
        if (p >= hi_mem_min) {
            if (p <= mem_end) {
                if (font(p) != font_in_short_display) {
                    if (font(p) > font_max)
                        print_char('*');
                    else
                        print_esc(font_id_text(font(p)));
                    print_char(' ');
                    font_in_short_display = font(p);
                }
                print(character(p));
            }
        } else {
            switch (type(p)) {
            case hlist_node:
            case vlist_node:
            case ins_node:
            case whatsit_node:
            case mark_node:
            case adjust_node:
            case unset_node: print(TS::lbk_rbk); break;
            case rule_node: print_char('|'); break;
            case glue_node:
                if (glue_ptr(p) != zero_glue)
                    print_char(' ');
                break;
            case math_node:
                if (subtype(p) >= L_code)
                    print(TS::lbk_rbk);
                else
                    print_char('$');
                break;
            case ligature_node: short_display(lig_ptr(p)); break;
            case disc_node: {
                short_display(pre_break(p));
                short_display(post_break(p));
                int32_t n = replace_count(p);
                while (n > 0) {
                    if (link(p) != null)
                        p = link(p);
                    n--;
                }
                break;
            }
            default: break;
            }
        }
        p = link(p);
    }
}

// A sublist of the node being shown, to be shown one level deeper with c
// appended to the history string once the node's own line is done.
void ZKTexCore::showSublist(int32_t c, pointer p)
{
    nodeSublists[nodeSublistCount++] = {c, p, 0};
}

// Shows a node list. Sublists are not shown by recursion but through an
// explicit stack of work items (a level to go on with, a sublist to enter,
// a history character to drop), so that any depth of nesting that
// \showboxdepth allows can be shown.
void ZKTexCore::show_node_list(int32_t p)
{
    if (cur_length() > depth_threshold) {
        if (p > null)
            print(TS::sp_lbk_rbk);
        return;
    }
    const size_t base = showListStack.size();
    showListStack.push_back({0, p, 0});
    while (showListStack.size() > base) {
        ShowListItem item = showListStack.back();
        showListStack.pop_back();
        if (item.c < 0) {
            flush_char();
            continue;
        }
        if (item.c > 0) {
            str_room(1);
            append_char(item.c);
            showListStack.push_back({-1, null, 0});
            if (cur_length() > depth_threshold) {
                if (item.p > null)
                    print(TS::sp_lbk_rbk);
                continue;
            }
            showListStack.push_back({0, item.p, 0});
            continue;
        }
        p = item.p;
        int32_t n = item.n;
        while (p > mem_min) {
            print_ln();
            print_current_string();
            if (p > mem_end) {
                print(TS::Bad_link_comma_display_aborted_dot);
                break;
            }
            n++;
            if (n > breadth_max) {
                print(TS::etc_dot);
                break;
            }
            nodeSublistCount = 0;
            if (p >= hi_mem_min)
                print_font_and_char(p);
            else
                showNode(p);
            p = link(p);
            if (nodeSublistCount > 0) {
                showListStack.push_back({0, p, n});
                for (int32_t k = nodeSublistCount - 1; k >= 0; k--)
                    showListStack.push_back(nodeSublists[k]);
                nodeSublistCount = 0;
                break;
            }
        }
    }
}

void ZKTexCore::showNode(pointer p)
{
    switch (type(p)) {
    case hlist_node:
    case vlist_node:
    case unset_node:
        if (type(p) == hlist_node)
            print_esc('h');
        else if (type(p) == vlist_node)
            print_esc('v');
        else
            print_esc(TS::unset);
        print(TS::box_lp);
        print_scaled(height(p));
        print_char('+');
        print_scaled(depth(p));
        print(TS::rp_x);
        print_scaled(width(p));
        if (type(p) == unset_node) {
            if (span_count(p) != min_quarterword) {
                print(TS::sp_lp);
                print_int(span_count(p) + 1);
                print(TS::columns_rp);
            }
            if (glue_stretch(p) != 0) {
                print(TS::comma_stretch);
                print_glue(glue_stretch(p), glue_order(p), 0);
            }
            if (glue_shrink(p) != 0) {
                print(TS::comma_shrink);
                print_glue(glue_shrink(p), glue_sign(p), 0);
            }
        } else {
            double g = glue_set(p);
            if (g != 0.0 && glue_sign(p) != normal) {
                print(TS::comma_glue_set);
                if (glue_sign(p) == shrinking)
                    print(TS::minus_sp);
                if (std::fabs(g) > 20000.0) {
                    if (g > 0.0)
                        print_char('>');
                    else
                        print(TS::lt_sp_minus);
                    print_glue(20000 * unity, glue_order(p), 0);
                } else {
                    print_glue(scaled(std::lround(unity * g)), glue_order(p), 0);
                }
            }
            if (shift_amount(p) != 0) {
                print(TS::comma_shifted);
                print_scaled(shift_amount(p));
            }
            if (eTeX_ex() && type(p) == hlist_node && box_lr(p) == dlist)
                print(TS::comma_display);
        }
        showSublist('.', list_ptr(p));
        break;
    case rule_node:
        print_esc(TS::rule_lp);
        print_rule_dimen(height(p));
        print_char('+');
        print_rule_dimen(depth(p));
        print(TS::rp_x);
        print_rule_dimen(width(p));
        break;
    case ins_node:
        print_esc(TS::insert);
        print_int(subtype(p));
        print(TS::comma_natural_size);
        print_scaled(height(p));
        print(TS::semi_split_lp);
        print_spec(split_top_ptr(p), 0);
        print_char(',');
        print_scaled(depth(p));
        print(TS::rp_semi_float_cost);
        print_int(float_cost(p));
        showSublist('.', ins_ptr(p));
        break;
    case whatsit_node:
        switch (subtype(p)) {
        case open_node:
            print_write_whatsit(TS::openout, p);
            print_char('=');
            print_file_name(open_name(p), open_area(p), open_ext(p));
            break;
        case write_node:
            print_write_whatsit(TS::write, p);
            print_mark(write_tokens(p));
            break;
        case close_node: print_write_whatsit(TS::closeout, p); break;
        case special_node:
            print_esc(TS::special);
            print_mark(write_tokens(p));
            break;
        case language_node:
            print_esc(TS::setlanguage);
            print_int(what_lang(p));
            print(TS::lp_hyphenmin);
            print_int(what_lhm(p));
            print_char(',');
            print_int(what_rhm(p));
            print_char(')');
            break;
        case nativeWordNode: showNativeWord(p); break;
        default: print(TS::whatsit_q); break;
        }
        break;
    case glue_node:
        if (subtype(p) >= a_leaders) {
            print_esc(TS::empty);
            if (subtype(p) == c_leaders)
                print_char('c');
            else if (subtype(p) == x_leaders)
                print_char('x');
            print(TS::leaders);
            print_spec(glue_ptr(p), 0);
            showSublist('.', leader_ptr(p));
        } else {
            print_esc(TS::glue);
            if (subtype(p) != normal) {
                print_char('(');
                if (subtype(p) < cond_math_glue)
                    print_skip_param(subtype(p) - 1);
                else if (subtype(p) == cond_math_glue)
                    print_esc(TS::nonscript);
                else
                    print_esc(TS::mskip);
                print_char(')');
            }
            if (subtype(p) != cond_math_glue) {
                print_char(' ');
                if (subtype(p) < cond_math_glue)
                    print_spec(glue_ptr(p), 0);
                else
                    print_spec(glue_ptr(p), str(TS::mu));
            }
        }
        break;
    case kern_node:
        if (subtype(p) != mu_glue) {
            print_esc(TS::kern);
            if (subtype(p) != normal)
                print_char(' ');
            print_scaled(width(p));
            if (subtype(p) == acc_kern)
                print(TS::lp_for_accent_rp);
        } else {
            print_esc(TS::mkern);
            print_scaled(width(p));
            print(TS::mu);
        }
        break;
    case math_node:
        if (subtype(p) > after) {
            if (subtype(p) & 1)
                print_esc(TS::end_);
            else
                print_esc(TS::begin_);
            if (subtype(p) > R_code)
                print_char('R');
            else if (subtype(p) > L_code)
                print_char('L');
            else
                print_char('M');
        } else {
            print_esc(TS::math);
            if (subtype(p) == before)
                print(TS::on);
            else
                print(TS::off);
            if (width(p) != 0) {
                print(TS::comma_surrounded);
                print_scaled(width(p));
            }
        }
        break;
    case ligature_node:
        print_font_and_char(lig_char(p));
        print(TS::lp_ligature);
        if (subtype(p) > 1)
            print_char('|');
        font_in_short_display = font(lig_char(p));
        short_display(lig_ptr(p));
        if (subtype(p) & 1)
            print_char('|');
        print_char(')');
        break;
    case penalty_node:
        print_esc(TS::penalty);
        print_int(penalty(p));
        break;
    case disc_node:
        print_esc(TS::discretionary);
        if (replace_count(p) > 0) {
            print(TS::replacing);
            print_int(replace_count(p));
        }
        showSublist('.', pre_break(p));
        showSublist('|', post_break(p));
        break;
    case mark_node:
        print_esc(TS::mark);
        if (mark_class(p) != 0) {
            print_char('s');
            print_int(mark_class(p));
        }
        print_mark(mark_ptr(p));
        break;
    case adjust_node:
        print_esc(TS::vadjust);
        showSublist('.', adjust_ptr(p));
        break;
    case style_node: print_style(subtype(p)); break;
    case choice_node:
        print_esc(TS::mathchoice);
        showSublist('D', display_mlist(p));
        showSublist('T', text_mlist(p));
        showSublist('S', script_mlist(p));
        showSublist('s', script_script_mlist(p));
        break;
    case ord_noad:
    case op_noad:
    case bin_noad:
    case rel_noad:
    case open_noad:
    case close_noad:
    case punct_noad:
    case inner_noad:
    case radical_noad:
    case over_noad:
    case under_noad:
    case vcenter_noad:
    case accent_noad:
    case left_noad:
    case right_noad:
        switch (type(p)) {
        case ord_noad: print_esc(TS::mathord); break;
        case op_noad: print_esc(TS::mathop); break;
        case bin_noad: print_esc(TS::mathbin); break;
        case rel_noad: print_esc(TS::mathrel); break;
        case open_noad: print_esc(TS::mathopen); break;
        case close_noad: print_esc(TS::mathclose); break;
        case punct_noad: print_esc(TS::mathpunct); break;
        case inner_noad: print_esc(TS::mathinner); break;
        case over_noad: print_esc(TS::overline); break;
        case under_noad: print_esc(TS::underline); break;
        case vcenter_noad: print_esc(TS::vcenter); break;
        case radical_noad:
            print_esc(TS::radical);
            print_delimiter(left_delimiter(p));
            break;
        case accent_noad:
            print_esc(TS::accent);
            print_fam_and_char(accent_chr(p));
            break;
        case left_noad:
            print_esc(TS::left);
            print_delimiter(delimiter(p));
            break;
        case right_noad:
            if (subtype(p) == normal)
                print_esc(TS::right);
            else
                print_esc(TS::middle);
            print_delimiter(delimiter(p));
            break;
        }
        if (type(p) < left_noad) {
            if (subtype(p) != normal) {
                if (subtype(p) == limits)
                    print_esc(TS::limits);
                else
                    print_esc(TS::nolimits);
            }
            print_subsidiary_data(nucleus(p), '.');
        }
        print_subsidiary_data(supscr(p), '^');
        print_subsidiary_data(subscr(p), '_');
        break;
    case fraction_noad: {
        print_esc(TS::fraction_comma_thickness);
        if (thickness(p) == default_code)
            print(TS::eq_default);
        else
            print_scaled(thickness(p));
        auto nonzero = [&](pointer d) {
            const four_quarters &q = mem(d).qqqq;
            return q.b0 != 0 || q.b1 != min_quarterword || q.b2 != 0 || q.b3 != min_quarterword;
        };
        if (nonzero(left_delimiter(p))) {
            print(TS::comma_left_minus_delimiter);
            print_delimiter(left_delimiter(p));
        }
        if (nonzero(right_delimiter(p))) {
            print(TS::comma_right_minus_delimiter);
            print_delimiter(right_delimiter(p));
        }
        print_subsidiary_data(numerator(p), '\\');
        print_subsidiary_data(denominator(p), '/');
        break;
    }
    default: print(TS::Unknown_node_type_bang); break;
    }
}

void ZKTexCore::show_box(pointer p)
{
    depth_threshold = show_box_depth();
    breadth_max = show_box_breadth();
    if (breadth_max <= 0)
        breadth_max = 5;
    show_node_list(p);
    print_ln();
}

// ---- The semantic nest (\showlists).

void ZKTexCore::show_activities()
{
    nest[nest_ptr] = cur_list;
    print_nl(TS::empty);
    print_ln();
    for (int32_t p = nest_ptr; p >= 0; p--) {
        int32_t m = nest[p].mode_field;
        memory_word a = nest[p].aux_field;
        print_nl(TS::hash_hash_hash_sp);
        print_mode(m);
        print(TS::entered_at_line);
        print_int(std::abs(nest[p].ml_field));
        if (m == hmode && nest[p].pg_field != 040600000) {
            print(TS::lp_language);
            print_int(nest[p].pg_field % 0200000);
            print(TS::colon_hyphenmin);
            print_int(nest[p].pg_field / 020000000);
            print_char(',');
            print_int((nest[p].pg_field / 0200000) % 0100);
            print_char(')');
        }
        if (nest[p].ml_field < 0)
            print(TS::lp_bs_output_routine_rp);
        if (p == 0) {
            showCurrentPage();
            if (link(contrib_head) != null)
                print_nl(TS::hash_hash_hash_recent_contributions_colon);
        }
        show_box(link(nest[p].head_field));
        switch (std::abs(m) / (max_command + 1)) {
        case 0:
            print_nl(TS::prevdepth);
            if (a.sc <= ignore_depth)
                print(TS::ignored);
            else
                print_scaled(a.sc);
            if (nest[p].pg_field != 0) {
                print(TS::comma_prevgraf);
                print_int(nest[p].pg_field);
                print(TS::line_);
                if (nest[p].pg_field != 1)
                    print_char('s');
            }
            break;
        case 1:
            print_nl(TS::spacefactor);
            print_int(a.hh.lh);
            if (m > 0 && a.hh.rh > 0) {
                print(TS::comma_current_language);
                print_int(a.hh.rh);
            }
            break;
        case 2:
            if (a.cint != null) {
                print(TS::this_will_be_denominator_of_colon);
                show_box(a.cint);
            }
            break;
        }
    }
}

void ZKTexCore::showCurrentPage()
{
    if (page_head == page_tail)
        return;
    print_nl(TS::hash_hash_hash_current_page_colon);
    if (output_active)
        print(TS::lp_held_over_for_next_output_rp);
    show_box(link(page_head));
    if (page_contents > empty) {
        print_nl(TS::total_height);
        print_totals();
        print_nl(TS::goal_height);
        print_scaled(page_so_far[0]);
        pointer r = link(page_ins_head);
        while (r != page_ins_head) {
            print_ln();
            print_esc(TS::insert);
            int32_t t = subtype(r);
            print_int(t);
            print(TS::adds);
            if (count(t) == 1000)
                t = height(r);
            else
                t = x_over_n(height(r), 1000) * count(t);
            print_scaled(t);
            if (type(r) == split_up) {
                pointer q = page_head;
                t = 0;
                do {
                    q = link(q);
                    if (type(q) == ins_node && subtype(q) == subtype(r))
                        t++;
                } while (q != broken_ins(r));
                print(TS::comma_sp_hash);
                print_int(t);
                print(TS::might_split);
            }
            r = link(r);
        }
    }
}

// ---- The open groups (\showgroups).

void ZKTexCore::show_save_groups()
{
    int32_t p = nest_ptr;
    nest[p] = cur_list;
    int32_t v = save_ptr;
    int16_t l = cur_level;
    uint8_t c = cur_group;
    save_ptr = cur_boundary;
    cur_level--;
    int32_t a = 1;
    print_nl(TS::empty);
    print_ln();
    for (;;) {
        print_nl(TS::hash_hash_hash_sp);
        print_group(true);
        if (cur_group == bottom_level)
            break;
        int32_t m;
        do {
            m = nest[p].mode_field;
            if (p > 0)
                p--;
            else
                m = vmode;
        } while (m == hmode);
        print(TS::sp_lp);
        // Where the display of this group goes on: 0 the box context and
        // name, 1 the name, 2 the opening brace, 3 the closing parenthesis.
        int32_t stage = 0;
        TS s = TS::hbox;
        switch (cur_group) {
        case simple_group:
            p++;
            stage = 2;
            break;
        case hbox_group:
        case adjusted_hbox_group: s = TS::hbox; break;
        case vbox_group: s = TS::vbox; break;
        case vtop_group: s = TS::vtop; break;
        case align_group:
            if (a == 0) {
                s = m == -vmode ? TS::halign : TS::valign;
                a = 1;
                stage = 1;
            } else {
                if (a == 1)
                    print(TS::align_entry);
                else
                    print_esc(TS::cr);
                if (p >= a)
                    p -= a;
                a = 0;
                stage = 3;
            }
            break;
        case no_align_group:
            p++;
            a = -1;
            print_esc(TS::noalign);
            stage = 2;
            break;
        case output_group:
            print_esc(TS::output);
            stage = 3;
            break;
        case math_group: stage = 2; break;
        case disc_group:
        case math_choice_group:
            if (cur_group == disc_group)
                print_esc(TS::discretionary);
            else
                print_esc(TS::mathchoice);
            for (int32_t i = 1; i <= 3; i++)
                if (i <= saved(-2))
                    print(TS::lb_rb);
            stage = 2;
            break;
        case insert_group:
            if (saved(-2) == 255) {
                print_esc(TS::vadjust);
            } else {
                print_esc(TS::insert);
                print_int(saved(-2));
            }
            stage = 2;
            break;
        case vcenter_group:
            s = TS::vcenter;
            stage = 1;
            break;
        case semi_simple_group:
            p++;
            print_esc(TS::begingroup);
            stage = 3;
            break;
        case math_shift_group:
            if (m == mmode) {
                print_char('$');
            } else if (nest[p].mode_field == mmode) {
                print_cmd_chr(eq_no, saved(-2));
                stage = 3;
                break;
            }
            print_char('$');
            stage = 3;
            break;
        case math_left_group:
            if (type(nest[p + 1].eTeX_aux_field) == left_noad)
                print_esc(TS::left);
            else
                print_esc(TS::middle);
            stage = 3;
            break;
        default: break;
        }
        if (stage == 0) {
            // The box context: a move, a \setbox or leaders.
            int32_t i = saved(-4);
            if (i != 0) {
                if (i < box_flag) {
                    int32_t j = std::abs(nest[p].mode_field) == vmode ? hmove : vmove;
                    if (i > 0)
                        print_cmd_chr(j, 0);
                    else
                        print_cmd_chr(j, 1);
                    print_scaled(std::abs(i));
                    print(TS::pt);
                } else if (i < ship_out_flag) {
                    if (i >= global_box_flag) {
                        print_esc(TS::global);
                        i -= global_box_flag - box_flag;
                    }
                    print_esc(TS::setbox);
                    print_int(i - box_flag);
                    print_char('=');
                } else {
                    print_cmd_chr(leader_ship, i - (leader_flag - a_leaders));
                }
            }
            stage = 1;
        }
        if (stage == 1) {
            print_esc(s);
            if (saved(-2) != 0) {
                print_char(' ');
                if (saved(-3) == exactly)
                    print(TS::to);
                else
                    print(TS::spread);
                print_scaled(saved(-2));
                print(TS::pt);
            }
            stage = 2;
        }
        if (stage == 2)
            print_char('{');
        print_char(')');
        cur_level--;
        cur_group = save_level(save_ptr);
        save_ptr = save_index(save_ptr);
    }
    save_ptr = v;
    cur_level = l;
    cur_group = c;
}

} // namespace zkt
