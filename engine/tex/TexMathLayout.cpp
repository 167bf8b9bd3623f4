// Typesetting math formulas: the conversion of a math list into a horizontal
// list, with the construction of fractions, radicals, accents, operators with
// limits, scripts and delimiters, and the spacing between atoms.

#include "engine/tex/ZKTexCore.h"

namespace zkt {

namespace {
constexpr int32_t cramped_style(int32_t c)
{
    return 2 * (c / 2) + cramped;
}
constexpr int32_t sub_style(int32_t c)
{
    return 2 * (c / 4) + script_style + cramped;
}
constexpr int32_t sup_style(int32_t c)
{
    return 2 * (c / 4) + script_style + (c % 2);
}
constexpr int32_t num_style(int32_t c)
{
    return c + 2 - 2 * (c / 6);
}
constexpr int32_t denom_style(int32_t c)
{
    return 2 * (c / 2) + cramped + 2 - 2 * (c / 6);
}

// Parameters of the symbol font (family 2) at a size.
constexpr int32_t num1_code = 8, num2_code = 9, num3_code = 10;
constexpr int32_t denom1_code = 11, denom2_code = 12;
constexpr int32_t sup1_code = 13, sup2_code = 14, sup3_code = 15;
constexpr int32_t sub1_code = 16, sub2_code = 17;
constexpr int32_t sup_drop_code = 18, sub_drop_code = 19;
constexpr int32_t delim1_code = 20, delim2_code = 21;
// Parameters of the extension font (family 3) at the current size.
constexpr int32_t big_op_spacing1_code = 9, big_op_spacing2_code = 10, big_op_spacing3_code = 11;
constexpr int32_t big_op_spacing4_code = 12, big_op_spacing5_code = 13;

// mlist_to_hlist calls itself through clean_box and make_scripts once per
// level of a formula; deeper formulas than this end with a capacity error.
constexpr int32_t mlist_nesting_limit = 5000;
} // namespace

pointer ZKTexCore::clean_box(pointer p, small_number s)
{
    pointer q;
    switch (math_type(p)) {
    case math_char:
        cur_mlist = new_noad();
        mem(nucleus(cur_mlist)) = mem(p);
        q = null;
        break;
    case sub_box: q = info(p); goto found;
    case sub_mlist: cur_mlist = info(p); break;
    default: q = new_null_box(); goto found;
    }
    {
        int32_t save_style = cur_style;
        cur_style = s;
        mlist_penalties = false;
        mlist_to_hlist();
        q = link(temp_head);
        cur_style = save_style;
        setMathSizeAndMu();
    }
found:
    pointer x;
    if (q >= hi_mem_min || q == null)
        x = hpack(q, 0, additional);
    else if (link(q) == null && type(q) <= vlist_node && shift_amount(q) == 0)
        x = q; // already clean
    else
        x = hpack(q, 0, additional);
    // Simplify a trivial box: drop an italic correction after a lone
    // character.
    q = list_ptr(x);
    if (q >= hi_mem_min) {
        pointer r = link(q);
        if (r != null && link(r) == null && r < hi_mem_min && type(r) == kern_node) {
            free_node(r, small_node_size);
            link(q) = null;
        }
    }
    return x;
}

void ZKTexCore::fetch(pointer a)
{
    cur_c = character(a);
    cur_f = fam_fnt(fam(a) + cur_size);
    if (cur_f == null_font) {
        print_err(TS::empty);
        print_size(cur_size);
        print_char(' ');
        print_int(fam(a));
        print(TS::is_undefined_lp_character);
        print(cur_c);
        print_char(')');
        help4(
            TS::Somewhere_in_the_math_formula_just_ended_comma_y, TS::stated_character_from_an_undefined_font_family_d,
            TS::plain_TeX_doesn_sq_t_allow_bs_it_or_bs_sl_in_sub, TS::and_I_sq_ll_try_to_forget_that_I_needed_that_cha);
        error();
        curCharacterExists = false;
        math_type(a) = empty;
    } else {
        curCharacterExists = zktexGetCharacterExists(cur_f, cur_c);
        if (!curCharacterExists) {
            char_warning(cur_f, cur_c);
            math_type(a) = empty;
        }
    }
}

// ---- Math construction procedures.

void ZKTexCore::make_over(pointer q)
{
    info(nucleus(q)) = overbar(clean_box(nucleus(q), cramped_style(cur_style)), 3 * default_rule_thickness(),
                               default_rule_thickness());
    math_type(nucleus(q)) = sub_box;
}

void ZKTexCore::make_under(pointer q)
{
    pointer x = clean_box(nucleus(q), cur_style);
    pointer p = new_kern(3 * default_rule_thickness());
    link(x) = p;
    link(p) = fraction_rule(default_rule_thickness());
    pointer y = vpackNatural(x);
    scaled delta = height(y) + depth(y) + default_rule_thickness();
    height(y) = height(x);
    depth(y) = delta - height(y);
    info(nucleus(q)) = y;
    math_type(nucleus(q)) = sub_box;
}

void ZKTexCore::make_vcenter(pointer q)
{
    pointer v = info(nucleus(q));
    if (type(v) != vlist_node)
        confusion(TS::vcenter);
    scaled delta = height(v) + depth(v);
    height(v) = axis_height(cur_size) + half(delta);
    depth(v) = delta - height(v);
}

void ZKTexCore::make_radical(pointer q)
{
    pointer x = clean_box(nucleus(q), cramped_style(cur_style));
    scaled clr;
    if (cur_style < text_style) {
        clr = default_rule_thickness() + (std::abs(math_x_height(cur_size)) / 4);
    } else {
        clr = default_rule_thickness();
        clr = clr + (std::abs(clr) / 4);
    }
    pointer y = var_delimiter(left_delimiter(q), cur_size, height(x) + depth(x) + clr + default_rule_thickness());
    scaled delta = depth(y) - (height(x) + depth(x) + clr);
    if (delta > 0)
        clr += half(delta);
    shift_amount(y) = -(height(x) + clr);
    link(y) = overbar(x, clr, height(y));
    info(nucleus(q)) = hpack(y, 0, additional);
    math_type(nucleus(q)) = sub_box;
}

void ZKTexCore::make_math_accent(pointer q)
{
    fetch(accent_chr(q));
    if (!curCharacterExists)
        return;
    int32_t c = cur_c;
    int32_t f = cur_f;
    // The amount of skew: the kern between the nucleus character and the
    // font's skew character.
    scaled s = 0;
    if (math_type(nucleus(q)) == math_char) {
        fetch(nucleus(q));
        if (curCharacterExists && mathCharacterTag(cur_f, cur_c) == lig_tag) {
            MathLigKern k = mathLigKern(cur_f, cur_c, zktexGetSkewChar(cur_f));
            if (k.kind == 1 && k.kern > 0)
                s = k.kern; // a negative kern leaves the accent unskewed
        }
    }
    pointer x = clean_box(nucleus(q), cramped_style(cur_style));
    scaled w = width(x);
    scaled h = height(x);
    // Switch to a larger accent if available and appropriate.
    for (int32_t i = c;;) {
        if (mathCharacterTag(f, i) != list_tag)
            break;
        int32_t y = mathNextCharacter(f, i);
        i = y;
        if (!zktexGetCharacterExists(f, y))
            break;
        if (zktexGetCharacterWidth(f, y) > w)
            break;
        c = y;
    }
    scaled xh = zktexGetFontParameter(f, 5);
    scaled delta = h < xh ? h : xh;
    if ((math_type(supscr(q)) != empty || math_type(subscr(q)) != empty) && math_type(nucleus(q)) == math_char) {
        // Swap the subscript and superscript into box x.
        flush_node_list(x);
        x = new_noad();
        mem(nucleus(x)) = mem(nucleus(q));
        mem(supscr(x)) = mem(supscr(q));
        mem(subscr(x)) = mem(subscr(q));
        setEmptyField(supscr(q));
        setEmptyField(subscr(q));
        math_type(nucleus(q)) = sub_mlist;
        info(nucleus(q)) = x;
        x = clean_box(nucleus(q), cur_style);
        delta = delta + height(x) - h;
        h = height(x);
    }
    pointer y = char_box(f, c);
    shift_amount(y) = s + half(w - width(y));
    width(y) = 0;
    pointer p = new_kern(-delta);
    link(p) = x;
    link(y) = p;
    y = vpackNatural(y);
    width(y) = width(x);
    if (height(y) < h) {
        // Make the height of box y equal to h.
        p = new_kern(h - height(y));
        link(p) = list_ptr(y);
        list_ptr(y) = p;
        height(y) = h;
    }
    info(nucleus(q)) = y;
    math_type(nucleus(q)) = sub_box;
}

void ZKTexCore::make_fraction(pointer q)
{
    if (thickness(q) == default_code)
        thickness(q) = default_rule_thickness();
    // Equal-width boxes for the numerator and the denominator, and the
    // default shifts from the baseline.
    pointer x = clean_box(numerator(q), num_style(cur_style));
    pointer z = clean_box(denominator(q), denom_style(cur_style));
    if (width(x) < width(z))
        x = rebox(x, width(z));
    else
        z = rebox(z, width(x));
    scaled shift_up, shift_down, clr, delta;
    if (cur_style < text_style) {
        shift_up = mathsy(num1_code, cur_size);
        shift_down = mathsy(denom1_code, cur_size);
    } else {
        shift_down = mathsy(denom2_code, cur_size);
        if (thickness(q) != 0)
            shift_up = mathsy(num2_code, cur_size);
        else
            shift_up = mathsy(num3_code, cur_size);
    }
    if (thickness(q) == 0) {
        if (cur_style < text_style)
            clr = 7 * default_rule_thickness();
        else
            clr = 3 * default_rule_thickness();
        delta = half(clr - ((shift_up - depth(x)) - (height(z) - shift_down)));
        if (delta > 0) {
            shift_up += delta;
            shift_down += delta;
        }
    } else {
        if (cur_style < text_style)
            clr = 3 * thickness(q);
        else
            clr = thickness(q);
        delta = half(thickness(q));
        scaled delta1 = clr - ((shift_up - depth(x)) - (axis_height(cur_size) + delta));
        scaled delta2 = clr - ((axis_height(cur_size) - delta) - (height(z) - shift_down));
        if (delta1 > 0)
            shift_up += delta1;
        if (delta2 > 0)
            shift_down += delta2;
    }
    // The vlist box of the fraction.
    pointer v = new_null_box();
    type(v) = vlist_node;
    height(v) = shift_up + height(x);
    depth(v) = depth(z) + shift_down;
    width(v) = width(x);
    pointer p;
    if (thickness(q) == 0) {
        p = new_kern((shift_up - depth(x)) - (height(z) - shift_down));
        link(p) = z;
    } else {
        pointer y = fraction_rule(thickness(q));
        p = new_kern((axis_height(cur_size) - delta) - (height(z) - shift_down));
        link(y) = p;
        link(p) = z;
        p = new_kern((shift_up - depth(x)) - (axis_height(cur_size) + delta));
        link(p) = y;
    }
    link(x) = p;
    list_ptr(v) = x;
    // Put the fraction into a box with its delimiters.
    if (cur_style < text_style)
        delta = mathsy(delim1_code, cur_size);
    else
        delta = mathsy(delim2_code, cur_size);
    x = var_delimiter(left_delimiter(q), cur_size, delta);
    link(x) = v;
    z = var_delimiter(right_delimiter(q), cur_size, delta);
    link(v) = z;
    mem(nucleus(q)).cint = hpack(x, 0, additional); // new_hlist(q)
}

scaled ZKTexCore::make_op(pointer q)
{
    scaled delta;
    if (subtype(q) == normal && cur_style < text_style)
        subtype(q) = limits;
    if (math_type(nucleus(q)) == math_char) {
        fetch(nucleus(q));
        if (cur_style < text_style && curCharacterExists && mathCharacterTag(cur_f, cur_c) == list_tag) {
            // Make it larger.
            int32_t c = mathNextCharacter(cur_f, cur_c);
            if (zktexGetCharacterExists(cur_f, c)) {
                cur_c = c;
                character(nucleus(q)) = quarterword(c);
            }
        }
        delta = curCharacterExists ? zktexGetCharacterItalicCorrection(cur_f, cur_c) : 0;
        pointer x = clean_box(nucleus(q), cur_style);
        if (math_type(subscr(q)) != empty && subtype(q) != limits)
            width(x) = width(x) - delta; // remove italic correction
        shift_amount(x) = half(height(x) - depth(x)) - axis_height(cur_size);
        math_type(nucleus(q)) = sub_box;
        info(nucleus(q)) = x;
    } else {
        delta = 0;
    }
    if (subtype(q) == limits) {
        // A box with limits above and below it, skewed by delta.
        pointer x = clean_box(supscr(q), sup_style(cur_style));
        pointer y = clean_box(nucleus(q), cur_style);
        pointer z = clean_box(subscr(q), sub_style(cur_style));
        pointer v = new_null_box();
        type(v) = vlist_node;
        width(v) = width(y);
        if (width(x) > width(v))
            width(v) = width(x);
        if (width(z) > width(v))
            width(v) = width(z);
        x = rebox(x, width(v));
        y = rebox(y, width(v));
        z = rebox(z, width(v));
        shift_amount(x) = half(delta);
        shift_amount(z) = -shift_amount(x);
        height(v) = height(y);
        depth(v) = depth(y);
        // Attach the limits to y.
        if (math_type(supscr(q)) == empty) {
            free_node(x, box_node_size);
            list_ptr(v) = y;
        } else {
            scaled shift_up = mathex(big_op_spacing3_code) - depth(x);
            if (shift_up < mathex(big_op_spacing1_code))
                shift_up = mathex(big_op_spacing1_code);
            pointer p = new_kern(shift_up);
            link(p) = y;
            link(x) = p;
            p = new_kern(mathex(big_op_spacing5_code));
            link(p) = x;
            list_ptr(v) = p;
            height(v) = height(v) + mathex(big_op_spacing5_code) + height(x) + depth(x) + shift_up;
        }
        if (math_type(subscr(q)) == empty) {
            free_node(z, box_node_size);
        } else {
            scaled shift_down = mathex(big_op_spacing4_code) - height(z);
            if (shift_down < mathex(big_op_spacing2_code))
                shift_down = mathex(big_op_spacing2_code);
            pointer p = new_kern(shift_down);
            link(y) = p;
            link(p) = z;
            p = new_kern(mathex(big_op_spacing5_code));
            link(z) = p;
            depth(v) = depth(v) + mathex(big_op_spacing5_code) + height(z) + depth(z) + shift_down;
        }
        mem(nucleus(q)).cint = v; // new_hlist(q)
    }
    return delta;
}

void ZKTexCore::make_ord(pointer q)
{
    for (;;) {
        if (math_type(subscr(q)) != empty || math_type(supscr(q)) != empty || math_type(nucleus(q)) != math_char)
            return;
        pointer p = link(q);
        if (p == null || type(p) < ord_noad || type(p) > punct_noad || math_type(nucleus(p)) != math_char ||
            fam(nucleus(p)) != fam(nucleus(q)))
            return;
        math_type(nucleus(q)) = math_text_char;
        fetch(nucleus(q));
        if (!curCharacterExists || mathCharacterTag(cur_f, cur_c) != lig_tag)
            return;
        cur_c = character(nucleus(p));
        MathLigKern k = mathLigKern(cur_f, character(nucleus(q)), cur_c);
        if (k.kind == 1) {
            pointer r = new_kern(k.kern);
            link(r) = link(q);
            link(q) = r;
            return;
        }
        if (k.kind != 2)
            return;
        check_interrupt(); // a way out of an infinite ligature loop
        if (k.replacesLeft && k.replacesRight) {
            // =: both characters become the ligature.
            link(q) = link(p);
            character(nucleus(q)) = quarterword(k.ligature);
            mem(subscr(q)) = mem(subscr(p));
            mem(supscr(q)) = mem(supscr(p));
            free_node(p, noad_size);
        } else if (k.replacesLeft) {
            character(nucleus(q)) = quarterword(k.ligature);
        } else if (k.replacesRight) {
            character(nucleus(p)) = quarterword(k.ligature);
        } else {
            pointer r = new_noad();
            character(nucleus(r)) = quarterword(k.ligature);
            fam(nucleus(r)) = fam(nucleus(q));
            link(q) = r;
            link(r) = p;
            if (k.passOver < 2)
                math_type(nucleus(r)) = math_char;
            else
                math_type(nucleus(r)) = math_text_char; // prevent combination
        }
        if (k.passOver > 0)
            return;
        math_type(nucleus(q)) = math_char;
    }
}

void ZKTexCore::make_scripts(pointer q, scaled delta)
{
    pointer p = mem(nucleus(q)).cint;
    scaled shift_up, shift_down, clr;
    if (p >= hi_mem_min) {
        shift_up = 0;
        shift_down = 0;
    } else {
        pointer z = hpack(p, 0, additional);
        int32_t t = cur_style < script_style ? script_size : script_script_size;
        shift_up = height(z) - mathsy(sup_drop_code, t);
        shift_down = depth(z) + mathsy(sub_drop_code, t);
        free_node(z, box_node_size);
    }
    pointer x;
    if (math_type(supscr(q)) == empty) {
        // A subscript box when there is no superscript.
        x = clean_box(subscr(q), sub_style(cur_style));
        width(x) = width(x) + script_space();
        if (shift_down < mathsy(sub1_code, cur_size))
            shift_down = mathsy(sub1_code, cur_size);
        clr = height(x) - (std::abs(math_x_height(cur_size) * 4) / 5);
        if (shift_down < clr)
            shift_down = clr;
        shift_amount(x) = shift_down;
    } else {
        // A superscript box.
        x = clean_box(supscr(q), sup_style(cur_style));
        width(x) = width(x) + script_space();
        if (cur_style % 2 != 0)
            clr = mathsy(sup3_code, cur_size);
        else if (cur_style < text_style)
            clr = mathsy(sup1_code, cur_size);
        else
            clr = mathsy(sup2_code, cur_size);
        if (shift_up < clr)
            shift_up = clr;
        clr = depth(x) + (std::abs(math_x_height(cur_size)) / 4);
        if (shift_up < clr)
            shift_up = clr;
        if (math_type(subscr(q)) == empty) {
            shift_amount(x) = -shift_up;
        } else {
            // A sub/superscript combination, the superscript offset by delta.
            pointer y = clean_box(subscr(q), sub_style(cur_style));
            width(y) = width(y) + script_space();
            if (shift_down < mathsy(sub2_code, cur_size))
                shift_down = mathsy(sub2_code, cur_size);
            clr = 4 * default_rule_thickness() - ((shift_up - depth(x)) - (height(y) - shift_down));
            if (clr > 0) {
                shift_down += clr;
                clr = (std::abs(math_x_height(cur_size) * 4) / 5) - (shift_up - depth(x));
                if (clr > 0) {
                    shift_up += clr;
                    shift_down -= clr;
                }
            }
            shift_amount(x) = delta;
            p = new_kern((shift_up - depth(x)) - (height(y) - shift_down));
            link(x) = p;
            link(p) = y;
            x = vpackNatural(x);
            shift_amount(x) = shift_down;
        }
    }
    if (mem(nucleus(q)).cint == null) {
        mem(nucleus(q)).cint = x;
    } else {
        p = mem(nucleus(q)).cint;
        while (link(p) != null)
            p = link(p);
        link(p) = x;
    }
}

small_number ZKTexCore::make_left_right(pointer q, small_number style, scaled max_d, scaled max_h)
{
    cur_style = style;
    setMathSizeAndMu();
    scaled delta2 = max_d + axis_height(cur_size);
    scaled delta1 = max_h + max_d - delta2;
    if (delta2 > delta1)
        delta1 = delta2; // the largest distance from the axis
    scaled delta = (delta1 / 500) * delimiter_factor();
    delta2 = delta1 + delta1 - delimiter_shortfall();
    if (delta < delta2)
        delta = delta2;
    mem(nucleus(q)).cint = var_delimiter(delimiter(q), cur_size, delta);
    return type(q) - (left_noad - open_noad);
}

void ZKTexCore::mlist_to_hlist()
{
    char here;
    if (mlistNestingDepth >= mlist_nesting_limit || (stackLimit && &here < stackLimit))
        overflowNamed("math nesting depth", mlist_nesting_limit);
    mlistNestingDepth++;

    pointer mlist = cur_mlist;
    bool penalties = mlist_penalties;
    int32_t style = cur_style;
    pointer q = mlist;
    pointer r = null;
    int32_t r_type = op_noad;
    scaled max_h = 0, max_d = 0;
    cur_style = style;
    setMathSizeAndMu();

    // First pass: translate each noad's nucleus and scripts.
    while (q != null) {
        scaled delta;
        pointer p;
    reswitch:
        delta = 0;
        switch (type(q)) {
        case bin_noad:
            switch (r_type) {
            case bin_noad:
            case op_noad:
            case rel_noad:
            case open_noad:
            case punct_noad:
            case left_noad: type(q) = ord_noad; goto reswitch;
            default: break;
            }
            break;
        case rel_noad:
        case close_noad:
        case punct_noad:
        case right_noad:
            if (r_type == bin_noad)
                type(r) = ord_noad;
            if (type(q) == right_noad)
                goto done_with_noad;
            break;
        // Noads that can follow a bin_noad.
        case left_noad: goto done_with_noad;
        case fraction_noad: make_fraction(q); goto check_dimensions;
        case op_noad:
            delta = make_op(q);
            if (subtype(q) == limits)
                goto check_dimensions;
            break;
        case ord_noad: make_ord(q); break;
        case open_noad:
        case inner_noad: break;
        case radical_noad: make_radical(q); break;
        case over_noad: make_over(q); break;
        case under_noad: make_under(q); break;
        case accent_noad: make_math_accent(q); break;
        case vcenter_noad: make_vcenter(q); break;
        // Nodes that can appear in an mlist.
        case style_node:
            cur_style = subtype(q);
            setMathSizeAndMu();
            goto done_with_node;
        case choice_node: {
            // Change this node to a style node followed by the choice for
            // the current style.
            switch (cur_style / 2) {
            case 0:
                p = display_mlist(q);
                display_mlist(q) = null;
                break;
            case 1:
                p = text_mlist(q);
                text_mlist(q) = null;
                break;
            case 2:
                p = script_mlist(q);
                script_mlist(q) = null;
                break;
            default:
                p = script_script_mlist(q);
                script_script_mlist(q) = null;
                break;
            }
            flush_node_list(display_mlist(q));
            flush_node_list(text_mlist(q));
            flush_node_list(script_mlist(q));
            flush_node_list(script_script_mlist(q));
            type(q) = style_node;
            subtype(q) = quarterword(cur_style);
            width(q) = 0;
            depth(q) = 0;
            if (p != null) {
                pointer z = link(q);
                link(q) = p;
                while (link(p) != null)
                    p = link(p);
                link(p) = z;
            }
            goto done_with_node;
        }
        case ins_node:
        case mark_node:
        case adjust_node:
        case whatsit_node:
        case penalty_node:
        case disc_node: goto done_with_node;
        case rule_node:
            if (height(q) > max_h)
                max_h = height(q);
            if (depth(q) > max_d)
                max_d = depth(q);
            goto done_with_node;
        case glue_node:
            // Convert math glue to ordinary glue.
            if (subtype(q) == mu_glue) {
                pointer x = glue_ptr(q);
                pointer y = math_glue(x, cur_mu);
                delete_glue_ref(x);
                glue_ptr(q) = y;
                subtype(q) = normal;
            } else if (cur_size != text_size && subtype(q) == cond_math_glue) {
                p = link(q);
                if (p != null && (type(p) == glue_node || type(p) == kern_node)) {
                    link(q) = link(p);
                    link(p) = null;
                    flush_node_list(p);
                }
            }
            goto done_with_node;
        case kern_node: math_kern(q, cur_mu); goto done_with_node;
        default: confusion(TS::mlist1);
        }
        // Convert nucleus(q) to an hlist and attach the sub/superscripts.
        switch (math_type(nucleus(q))) {
        case math_char:
        case math_text_char:
            fetch(nucleus(q));
            if (curCharacterExists) {
                delta = zktexGetCharacterItalicCorrection(cur_f, cur_c);
                p = new_character(cur_f, cur_c);
                if (math_type(nucleus(q)) == math_text_char && zktexGetFontParameter(cur_f, 2) != 0)
                    delta = 0; // no italic correction in mid-word of text font
                if (math_type(subscr(q)) == empty && delta != 0) {
                    link(p) = new_kern(delta);
                    delta = 0;
                }
            } else {
                p = null;
            }
            break;
        case empty: p = null; break;
        case sub_box: p = info(nucleus(q)); break;
        case sub_mlist: {
            cur_mlist = info(nucleus(q));
            int32_t save_style = cur_style;
            mlist_penalties = false;
            mlist_to_hlist();
            cur_style = save_style;
            setMathSizeAndMu();
            p = hpack(link(temp_head), 0, additional);
            break;
        }
        default: confusion(TS::mlist2);
        }
        mem(nucleus(q)).cint = p; // new_hlist(q)
        if (math_type(subscr(q)) == empty && math_type(supscr(q)) == empty)
            goto check_dimensions;
        make_scripts(q, delta);
    check_dimensions : {
        pointer z = hpack(mem(nucleus(q)).cint, 0, additional);
        if (height(z) > max_h)
            max_h = height(z);
        if (depth(z) > max_d)
            max_d = depth(z);
        free_node(z, box_node_size);
    }
    done_with_noad:
        r = q;
        r_type = type(r);
        if (r_type == right_noad) {
            // After a \middle, what follows is set in the outer style.
            r_type = left_noad;
            cur_style = style;
            setMathSizeAndMu();
        }
    done_with_node:
        q = link(q);
    }
    if (r_type == bin_noad)
        type(r) = ord_noad;

    // Second pass: remove the noads and insert the spacing and penalties.
    pointer p = temp_head;
    link(p) = null;
    q = mlist;
    r_type = 0;
    cur_style = style;
    setMathSizeAndMu();
    while (q != null) {
        int32_t t = ord_noad;
        int32_t s = noad_size;
        int32_t pen = inf_penalty;
        switch (type(q)) {
        case op_noad:
        case open_noad:
        case close_noad:
        case punct_noad:
        case inner_noad: t = type(q); break;
        case bin_noad:
            t = bin_noad;
            pen = bin_op_penalty();
            break;
        case rel_noad:
            t = rel_noad;
            pen = rel_penalty();
            break;
        case ord_noad:
        case vcenter_noad:
        case over_noad:
        case under_noad: break;
        case radical_noad: s = radical_noad_size; break;
        case accent_noad: s = accent_noad_size; break;
        case fraction_noad:
            t = inner_noad;
            s = fraction_noad_size;
            break;
        case left_noad:
        case right_noad: t = make_left_right(q, style, max_d, max_h); break;
        case style_node:
            // Change the current style and delete q.
            cur_style = subtype(q);
            s = style_node_size;
            setMathSizeAndMu();
            goto delete_q;
        case whatsit_node:
        case penalty_node:
        case rule_node:
        case disc_node:
        case adjust_node:
        case ins_node:
        case mark_node:
        case glue_node:
        case kern_node:
            link(p) = q;
            p = q;
            q = link(q);
            link(p) = null;
            continue;
        default: confusion(TS::mlist3);
        }
        // Inter-atom spacing from r_type and t.
        if (r_type > 0) {
            int32_t x = 0;
            switch (str_pool(r_type * 8 + t + magic_offset)) {
            case '0': x = 0; break;
            case '1': x = cur_style < script_style ? thin_mu_skip_code : 0; break;
            case '2': x = thin_mu_skip_code; break;
            case '3': x = cur_style < script_style ? med_mu_skip_code : 0; break;
            case '4': x = cur_style < script_style ? thick_mu_skip_code : 0; break;
            default: confusion(TS::mlist4);
            }
            if (x != 0) {
                pointer y = math_glue(glue_par(x), cur_mu);
                pointer z = new_glue(y);
                glue_ref_count(y) = null;
                link(p) = z;
                p = z;
                subtype(z) = quarterword(x + 1);
            }
        }
        // Append the new hlist of q and any penalty after it.
        if (mem(nucleus(q)).cint != null) {
            link(p) = mem(nucleus(q)).cint;
            do
                p = link(p);
            while (link(p) != null);
        }
        if (penalties && link(q) != null && pen < inf_penalty) {
            r_type = type(link(q));
            if (r_type != penalty_node && r_type != rel_noad) {
                pointer z = new_penalty(pen);
                link(p) = z;
                p = z;
            }
        }
        if (type(q) == right_noad)
            t = open_noad;
        r_type = t;
    delete_q:
        r = q;
        q = link(q);
        free_node(r, s);
    }
    mlistNestingDepth--;
}

} // namespace zkt
