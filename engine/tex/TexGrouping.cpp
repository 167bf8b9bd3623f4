// The save stack: grouping, local and global assignments, e-TeX's sparse
// registers, and the semantic nest.

#include "engine/tex/ZKTexCore.h"

namespace zkt {

namespace {
int32_t hex_dig1(int32_t n)
{
    return n / 4096;
}
int32_t hex_dig2(int32_t n)
{
    return (n / 256) % 16;
}
int32_t hex_dig3(int32_t n)
{
    return (n / 16) % 16;
}
int32_t hex_dig4(int32_t n)
{
    return n % 16;
}
} // namespace

void ZKTexCore::check_full_save_stack()
{
    if (save_ptr > max_save_stack) {
        max_save_stack = save_ptr;
        if (max_save_stack > save_size - 7)
            overflow(TS::save_size, save_size);
    }
    size_t needed = size_t(max_save_stack) + 8;
    if (save_stack.size() < needed) {
        size_t n = save_stack.size();
        while (n < needed)
            n = 2 * n + 1;
        save_stack.resize(n, memory_word{});
    }
}

void ZKTexCore::new_save_level(int32_t c)
{
    check_full_save_stack();
    if (eTeX_ex()) {
        saved(0) = line;
        save_ptr++;
    }
    save_type(save_ptr) = level_boundary;
    save_level(save_ptr) = cur_group;
    save_index(save_ptr) = cur_boundary;
    if (cur_level == 1023)
        overflow(TS::grouping_levels, 1023);
    cur_boundary = save_ptr;
    cur_group = uint8_t(c);
    if (statisticsEnabled && tracing_groups() > 0)
        group_trace(false);
    cur_level++;
    save_ptr++;
}

void ZKTexCore::eq_destroy(memory_word w)
{
    int32_t q;
    switch (w.hh.b0) {
    case call:
    case long_call:
    case outer_call:
    case long_outer_call: delete_token_ref(w.hh.rh); break;
    case glue_ref: delete_glue_ref(w.hh.rh); break;
    case shape_ref:
        q = w.hh.rh;
        if (q != null)
            free_node(q, info(q) + info(q) + 1);
        break;
    case box_ref: flush_node_list(w.hh.rh); break;
    case toks_register:
    case register_:
        if (w.hh.rh < mem_bot || w.hh.rh > lo_mem_stat_max)
            delete_sa_ref(w.hh.rh);
        break;
    default: break;
    }
}

void ZKTexCore::eq_save(pointer p, int32_t l)
{
    check_full_save_stack();
    if (l == level_zero) {
        save_type(save_ptr) = restore_zero;
    } else {
        save_stack[size_t(save_ptr)] = eqtb[p];
        save_ptr++;
        save_type(save_ptr) = restore_old_value;
    }
    save_level(save_ptr) = quarterword(l);
    save_index(save_ptr) = p;
    save_ptr++;
}

void ZKTexCore::eq_define(pointer p, int32_t t, int32_t e)
{
    if (eTeX_ex() && eq_type(p) == t && equiv(p) == e) {
        assign_trace(p, TS::reassigning);
        eq_destroy(eqtb[p]);
        return;
    }
    assign_trace(p, TS::changing);
    if (eq_level(p) == cur_level)
        eq_destroy(eqtb[p]);
    else if (cur_level > level_one)
        eq_save(p, eq_level(p));
    eq_level(p) = quarterword(cur_level);
    eq_type(p) = quarterword(t);
    equiv(p) = e;
    assign_trace(p, TS::into);
}

void ZKTexCore::eq_word_define(pointer p, int32_t w)
{
    if (eTeX_ex() && eqtb[p].cint == w) {
        assign_trace(p, TS::reassigning);
        return;
    }
    assign_trace(p, TS::changing);
    if (xeq_level_of(p) != cur_level) {
        eq_save(p, xeq_level_of(p));
        xeq_level_of(p) = cur_level;
    }
    eqtb[p].cint = w;
    assign_trace(p, TS::into);
}

void ZKTexCore::geq_define(pointer p, int32_t t, int32_t e)
{
    assign_trace(p, TS::globally_changing);
    eq_destroy(eqtb[p]);
    eq_level(p) = level_one;
    eq_type(p) = quarterword(t);
    equiv(p) = e;
    assign_trace(p, TS::into);
}

void ZKTexCore::geq_word_define(pointer p, int32_t w)
{
    assign_trace(p, TS::globally_changing);
    eqtb[p].cint = w;
    xeq_level_of(p) = level_one;
    assign_trace(p, TS::into);
}

void ZKTexCore::save_for_after(int32_t t)
{
    if (cur_level > level_one) {
        check_full_save_stack();
        save_type(save_ptr) = insert_token;
        save_level(save_ptr) = level_zero;
        save_index(save_ptr) = t;
        save_ptr++;
    }
}

void ZKTexCore::unsave()
{
    bool a = false;
    int32_t l = 0;
    if (cur_level <= level_one)
        confusion(TS::curlevel);
    cur_level--;
    for (;;) {
        save_ptr--;
        if (save_type(save_ptr) == level_boundary)
            break;
        pointer p = save_index(save_ptr);
        if (save_type(save_ptr) == insert_token) {
            // Put the \aftergroup token back into the input, keeping the
            // order in which the tokens were given.
            int32_t t = cur_tok;
            cur_tok = p;
            if (a) {
                p = get_avail();
                info(p) = cur_tok;
                link(p) = loc();
                loc() = p;
                start() = p;
                if (cur_tok < right_brace_limit) {
                    if (cur_tok < left_brace_limit)
                        align_state--;
                    else
                        align_state++;
                }
            } else {
                back_input();
                a = eTeX_ex();
            }
            cur_tok = t;
        } else if (save_type(save_ptr) == restore_sa) {
            sa_restore();
            sa_chain = p;
            sa_level = int16_t(save_level(save_ptr));
        } else {
            if (save_type(save_ptr) == restore_old_value) {
                l = save_level(save_ptr);
                save_ptr--;
            } else {
                save_stack[size_t(save_ptr)] = eqtb[undefined_control_sequence];
            }
            bool trace = statisticsEnabled && tracing_restores() > 0;
            if (p < int_base) {
                if (eq_level(p) == level_one) {
                    eq_destroy(save_stack[size_t(save_ptr)]);
                    if (trace)
                        restore_trace(p, TS::retaining);
                } else {
                    eq_destroy(eqtb[p]);
                    eqtb[p] = save_stack[size_t(save_ptr)];
                    if (trace)
                        restore_trace(p, TS::restoring);
                }
            } else if (xeq_level_of(p) != level_one) {
                eqtb[p] = save_stack[size_t(save_ptr)];
                xeq_level_of(p) = int16_t(l);
                if (trace)
                    restore_trace(p, TS::restoring);
            } else if (trace) {
                restore_trace(p, TS::retaining);
            }
        }
    }
    if (statisticsEnabled && tracing_groups() > 0)
        group_trace(true);
    if (grp_stack(in_open) == cur_boundary)
        group_warning();
    cur_group = uint8_t(save_level(save_ptr));
    cur_boundary = save_index(save_ptr);
    if (eTeX_ex())
        save_ptr--;
}

void ZKTexCore::restore_trace(pointer p, TS s)
{
    begin_diagnostic();
    print_char('{');
    print(s);
    print_char(' ');
    show_eqtb(p);
    print_char('}');
    end_diagnostic(false);
}

void ZKTexCore::print_group(bool e)
{
    switch (cur_group) {
    case bottom_level: print(TS::bottom_level); return;
    case simple_group:
    case semi_simple_group:
        if (cur_group == semi_simple_group)
            print(TS::semi);
        print(TS::simple);
        break;
    case hbox_group:
    case adjusted_hbox_group:
        if (cur_group == adjusted_hbox_group)
            print(TS::adjusted);
        print(TS::hbox);
        break;
    case vbox_group: print(TS::vbox); break;
    case vtop_group: print(TS::vtop); break;
    case align_group:
    case no_align_group:
        if (cur_group == no_align_group)
            print(TS::no_2);
        print(TS::align);
        break;
    case output_group: print(TS::output); break;
    case disc_group: print(TS::disc); break;
    case insert_group: print(TS::insert); break;
    case vcenter_group: print(TS::vcenter); break;
    case math_group:
    case math_choice_group:
    case math_shift_group:
    case math_left_group:
        print(TS::math);
        if (cur_group == math_choice_group)
            print(TS::choice);
        else if (cur_group == math_shift_group)
            print(TS::shift);
        else if (cur_group == math_left_group)
            print(TS::left);
        break;
    }
    print(TS::group_lp_level);
    print_int(cur_level);
    print_char(')');
    if (saved(-1) != 0) {
        if (e)
            print(TS::entered_at_line);
        else
            print(TS::at_line);
        print_int(saved(-1));
    }
}

void ZKTexCore::group_trace(bool e)
{
    begin_diagnostic();
    print_char('{');
    if (e)
        print(TS::leaving);
    else
        print(TS::entering);
    print_group(e);
    print_char('}');
    end_diagnostic(false);
}

void ZKTexCore::group_warning()
{
    base_ptr = input_ptr;
    input_stack[size_t(base_ptr)] = cur_input;
    int32_t i = in_open;
    bool w = false;
    while (grp_stack(i) == cur_boundary && i > 0) {
        if (tracing_nesting() > 0) {
            while (input_stack[size_t(base_ptr)].state_field == token_list ||
                   input_stack[size_t(base_ptr)].index_field > i)
                base_ptr--;
            if (input_stack[size_t(base_ptr)].name_field > 17)
                w = true;
        }
        grp_stack(i) = save_index(save_ptr);
        i--;
    }
    if (w) {
        print_nl(TS::Warning_colon_end_of);
        print_group(true);
        print(TS::of_a_different_file);
        print_ln();
        if (tracing_nesting() > 1)
            show_context();
        if (history == spotless)
            history = warning_issued;
    }
}

// ---- e-TeX's sparse arrays.

void ZKTexCore::new_index(int32_t i, pointer q)
{
    cur_ptr = get_node(index_node_size);
    sa_index(cur_ptr) = quarterword(i);
    sa_used(cur_ptr) = 0;
    link(cur_ptr) = q;
    for (int32_t k = 1; k < index_node_size; k++)
        mem(cur_ptr + k) = sa_null;
}

void ZKTexCore::find_sa_element(int32_t t, int32_t n, bool w)
{
    pointer q;
    int32_t i;
    auto get_sa_ptr = [&]() { cur_ptr = (i & 1) ? link(q + i / 2 + 1) : info(q + i / 2 + 1); };
    auto add_sa_ptr = [&]() {
        if (i & 1)
            link(q + i / 2 + 1) = cur_ptr;
        else
            info(q + i / 2 + 1) = cur_ptr;
        sa_used(q)++;
    };
    int level;
    cur_ptr = sa_root[t];
    if (cur_ptr == null) {
        if (!w)
            return;
        level = 0;
    } else {
        q = cur_ptr;
        i = hex_dig1(n);
        get_sa_ptr();
        if (cur_ptr == null) {
            if (!w)
                return;
            level = 1;
        } else {
            q = cur_ptr;
            i = hex_dig2(n);
            get_sa_ptr();
            if (cur_ptr == null) {
                if (!w)
                    return;
                level = 2;
            } else {
                q = cur_ptr;
                i = hex_dig3(n);
                get_sa_ptr();
                if (cur_ptr == null) {
                    if (!w)
                        return;
                    level = 3;
                } else {
                    q = cur_ptr;
                    i = hex_dig4(n);
                    get_sa_ptr();
                    if (cur_ptr != null || !w)
                        return;
                    level = 4;
                }
            }
        }
    }
    // Create the missing index nodes from `level` on, then the element.
    if (level <= 0) {
        new_index(t, null);
        sa_root[t] = cur_ptr;
        q = cur_ptr;
        i = hex_dig1(n);
    }
    if (level <= 1) {
        new_index(i, q);
        add_sa_ptr();
        q = cur_ptr;
        i = hex_dig2(n);
    }
    if (level <= 2) {
        new_index(i, q);
        add_sa_ptr();
        q = cur_ptr;
        i = hex_dig3(n);
    }
    if (level <= 3) {
        new_index(i, q);
        add_sa_ptr();
        q = cur_ptr;
        i = hex_dig4(n);
    }
    if (t == mark_val) {
        cur_ptr = get_node(mark_class_node_size);
        mem(cur_ptr + 1) = sa_null;
        mem(cur_ptr + 2) = sa_null;
        mem(cur_ptr + 3) = sa_null;
    } else {
        if (t <= dimen_val) {
            cur_ptr = get_node(word_node_size);
            sa_int(cur_ptr) = 0;
            sa_num(cur_ptr) = n;
        } else {
            cur_ptr = get_node(pointer_node_size);
            if (t <= mu_val) {
                sa_ptr(cur_ptr) = zero_glue;
                add_glue_ref(zero_glue);
            } else {
                sa_ptr(cur_ptr) = null;
            }
        }
        sa_ref(cur_ptr) = null;
    }
    sa_index(cur_ptr) = quarterword(16 * t + i);
    sa_lev(cur_ptr) = level_one;
    link(cur_ptr) = q;
    add_sa_ptr();
}

void ZKTexCore::delete_sa_ref(pointer q)
{
    sa_ref(q)--;
    if (sa_ref(q) != null)
        return;
    int32_t s;
    if (sa_index(q) < dimen_val_limit) {
        if (sa_int(q) == 0)
            s = word_node_size;
        else
            return;
    } else {
        if (sa_index(q) < mu_val_limit) {
            if (sa_ptr(q) == zero_glue)
                delete_glue_ref(zero_glue);
            else
                return;
        } else if (sa_ptr(q) != null) {
            return;
        }
        s = pointer_node_size;
    }
    do {
        int32_t i = hex_dig4(sa_index(q));
        pointer p = q;
        q = link(p);
        free_node(p, s);
        if (q == null) {
            sa_root[i] = null;
            return;
        }
        if (i & 1)
            link(q + i / 2 + 1) = null;
        else
            info(q + i / 2 + 1) = null;
        sa_used(q)--;
        s = index_node_size;
    } while (sa_used(q) <= 0);
}

void ZKTexCore::sa_save(pointer p)
{
    pointer q;
    if (cur_level != sa_level) {
        check_full_save_stack();
        save_type(save_ptr) = restore_sa;
        save_level(save_ptr) = quarterword(sa_level);
        save_index(save_ptr) = sa_chain;
        save_ptr++;
        sa_chain = null;
        sa_level = cur_level;
    }
    int32_t i = sa_index(p);
    if (i < dimen_val_limit) {
        if (sa_int(p) == 0) {
            q = get_node(pointer_node_size);
            i = tok_val_limit;
        } else {
            q = get_node(word_node_size);
            sa_int(q) = sa_int(p);
        }
        sa_ptr(q) = null;
    } else {
        q = get_node(pointer_node_size);
        sa_ptr(q) = sa_ptr(p);
    }
    sa_loc(q) = p;
    sa_index(q) = quarterword(i);
    sa_lev(q) = sa_lev(p);
    link(q) = sa_chain;
    sa_chain = q;
    sa_ref(p)++;
}

void ZKTexCore::sa_destroy(pointer p)
{
    if (sa_index(p) < mu_val_limit)
        delete_glue_ref(sa_ptr(p));
    else if (sa_ptr(p) != null) {
        if (sa_index(p) < box_val_limit)
            flush_node_list(sa_ptr(p));
        else
            delete_token_ref(sa_ptr(p));
    }
}

void ZKTexCore::sa_def(pointer p, pointer e)
{
    bool trace = statisticsEnabled && tracing_assigns() > 0;
    sa_ref(p)++;
    if (sa_ptr(p) == e) {
        if (trace)
            show_sa(p, TS::reassigning);
        sa_destroy(p);
    } else {
        if (trace)
            show_sa(p, TS::changing);
        if (sa_lev(p) == cur_level)
            sa_destroy(p);
        else
            sa_save(p);
        sa_lev(p) = quarterword(cur_level);
        sa_ptr(p) = e;
        if (trace)
            show_sa(p, TS::into);
    }
    delete_sa_ref(p);
}

void ZKTexCore::sa_w_def(pointer p, int32_t w)
{
    bool trace = statisticsEnabled && tracing_assigns() > 0;
    sa_ref(p)++;
    if (sa_int(p) == w) {
        if (trace)
            show_sa(p, TS::reassigning);
    } else {
        if (trace)
            show_sa(p, TS::changing);
        if (sa_lev(p) != cur_level)
            sa_save(p);
        sa_lev(p) = quarterword(cur_level);
        sa_int(p) = w;
        if (trace)
            show_sa(p, TS::into);
    }
    delete_sa_ref(p);
}

void ZKTexCore::gsa_def(pointer p, pointer e)
{
    bool trace = statisticsEnabled && tracing_assigns() > 0;
    sa_ref(p)++;
    if (trace)
        show_sa(p, TS::globally_changing);
    sa_destroy(p);
    sa_lev(p) = level_one;
    sa_ptr(p) = e;
    if (trace)
        show_sa(p, TS::into);
    delete_sa_ref(p);
}

void ZKTexCore::gsa_w_def(pointer p, int32_t w)
{
    bool trace = statisticsEnabled && tracing_assigns() > 0;
    sa_ref(p)++;
    if (trace)
        show_sa(p, TS::globally_changing);
    sa_lev(p) = level_one;
    sa_int(p) = w;
    if (trace)
        show_sa(p, TS::into);
    delete_sa_ref(p);
}

void ZKTexCore::sa_restore()
{
    bool trace = statisticsEnabled && tracing_restores() > 0;
    do {
        pointer p = sa_loc(sa_chain);
        if (sa_lev(p) == level_one) {
            if (sa_index(p) >= dimen_val_limit)
                sa_destroy(sa_chain);
            if (trace)
                show_sa(p, TS::retaining);
        } else {
            if (sa_index(p) < dimen_val_limit) {
                if (sa_index(sa_chain) < dimen_val_limit)
                    sa_int(p) = sa_int(sa_chain);
                else
                    sa_int(p) = 0;
            } else {
                sa_destroy(p);
                sa_ptr(p) = sa_ptr(sa_chain);
            }
            sa_lev(p) = sa_lev(sa_chain);
            if (trace)
                show_sa(p, TS::restoring);
        }
        delete_sa_ref(p);
        p = sa_chain;
        sa_chain = link(p);
        if (sa_index(p) < dimen_val_limit)
            free_node(p, word_node_size);
        else
            free_node(p, pointer_node_size);
    } while (sa_chain != null);
}

// ---- The semantic nest.

void ZKTexCore::push_nest()
{
    if (nest_ptr > max_nest_stack) {
        max_nest_stack = nest_ptr;
        if (nest_ptr == nest_size)
            overflow(TS::semantic_nest_size, nest_size);
    }
    nest[nest_ptr] = cur_list;
    nest_ptr++;
    head() = get_avail();
    tail() = head();
    prev_graf() = 0;
    mode_line() = line;
    eTeX_aux() = null;
}

void ZKTexCore::pop_nest()
{
    free_avail(head());
    nest_ptr--;
    cur_list = nest[nest_ptr];
}

} // namespace zkt
