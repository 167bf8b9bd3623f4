// Noads and the small subroutines of math typesetting: constructors, the
// pieces of the noad displays, fraction rules, variable delimiters, reboxing
// and the conversion of math glue and kerns.

#include "engine/tex/ZKTexCore.h"

#include "engine/fonts/LigKernInstruction.h"

namespace zkt {

pointer ZKTexCore::new_noad()
{
    pointer p = get_node(noad_size);
    type(p) = ord_noad;
    subtype(p) = normal;
    setEmptyField(nucleus(p));
    setEmptyField(subscr(p));
    setEmptyField(supscr(p));
    return p;
}

pointer ZKTexCore::new_style(small_number s)
{
    pointer p = get_node(style_node_size);
    type(p) = style_node;
    subtype(p) = quarterword(s);
    width(p) = 0;
    depth(p) = 0;
    return p;
}

pointer ZKTexCore::new_choice()
{
    pointer p = get_node(style_node_size);
    type(p) = choice_node;
    subtype(p) = 0;
    display_mlist(p) = null;
    text_mlist(p) = null;
    script_mlist(p) = null;
    script_script_mlist(p) = null;
    return p;
}

// ---- Pieces of the noad displays.

void ZKTexCore::print_fam_and_char(pointer p)
{
    print_esc(TS::fam);
    print_int(fam(p));
    print_char(' ');
    print(character(p));
}

void ZKTexCore::print_delimiter(pointer p)
{
    int32_t a = mem(p).qqqq.b0 * 256 + mem(p).qqqq.b1;
    a = a * 0x1000 + mem(p).qqqq.b2 * 256 + mem(p).qqqq.b3;
    if (a < 0)
        print_int(a);
    else
        print_hex(a);
}

void ZKTexCore::print_subsidiary_data(pointer p, int32_t c)
{
    if (cur_length() >= depth_threshold) {
        if (math_type(p) != empty)
            print(TS::sp_lbk_rbk);
        return;
    }
    append_char(c); // the recursion history
    temp_ptr = p;
    switch (math_type(p)) {
    case math_char:
        print_ln();
        print_current_string();
        print_fam_and_char(p);
        break;
    case sub_box: show_info(); break;
    case sub_mlist:
        if (info(p) == null) {
            print_ln();
            print_current_string();
            print(TS::lb_rb);
        } else {
            show_info();
        }
        break;
    default: break;
    }
    flush_char();
}

void ZKTexCore::show_info()
{
    show_node_list(info(temp_ptr));
}

void ZKTexCore::print_style(int32_t c)
{
    switch (c / 2) {
    case 0: print_esc(TS::displaystyle); break;
    case 1: print_esc(TS::textstyle); break;
    case 2: print_esc(TS::scriptstyle); break;
    case 3: print_esc(TS::scriptscriptstyle); break;
    default: print(TS::Unknown_style_bang); break;
    }
}

// ---- Subroutines for math mode.

void ZKTexCore::setMathSizeAndMu()
{
    if (cur_style < script_style)
        cur_size = text_size;
    else
        cur_size = 16 * ((cur_style - text_style) / 2);
    cur_mu = x_over_n(math_quad(cur_size), 18);
}

pointer ZKTexCore::fraction_rule(scaled t)
{
    pointer p = new_rule();
    height(p) = t;
    depth(p) = 0;
    return p;
}

pointer ZKTexCore::overbar(pointer b, scaled k, scaled t)
{
    pointer p = new_kern(k);
    link(p) = b;
    pointer q = fraction_rule(t);
    link(q) = p;
    p = new_kern(t);
    link(p) = q;
    return vpackNatural(p);
}

pointer ZKTexCore::char_box(int32_t f, int32_t c)
{
    pointer b = new_null_box();
    width(b) = zktexGetCharacterWidth(f, c) + zktexGetCharacterItalicCorrection(f, c);
    height(b) = zktexGetCharacterHeight(f, c);
    depth(b) = zktexGetCharacterDepth(f, c);
    pointer p = get_avail();
    character(p) = quarterword(c);
    font(p) = quarterword(f);
    list_ptr(b) = p;
    return b;
}

void ZKTexCore::stack_into_box(pointer b, int32_t f, int32_t c)
{
    pointer p = char_box(f, c);
    link(p) = list_ptr(b);
    list_ptr(b) = p;
    height(b) = height(p);
}

scaled ZKTexCore::height_plus_depth(int32_t f, int32_t c)
{
    return zktexGetCharacterHeight(f, c) + zktexGetCharacterDepth(f, c);
}

pointer ZKTexCore::var_delimiter(pointer d, small_number s, scaled v)
{
    int32_t f = null_font; // best so far
    int32_t c = 0;
    scaled w = 0; // largest height plus depth so far
    bool large_attempt = false;
    int32_t z = mem(d).qqqq.b0;
    int32_t x = mem(d).qqqq.b1;
    bool found = false;
    for (;;) {
        // Look at the variants of (z, x): in the family's fonts from size s
        // down to the text size, each along its list of larger characters.
        if (z != 0 || x != 0) {
            z = z + s + 16;
            do {
                z -= 16;
                int32_t g = fam_fnt(z);
                if (g != null_font) {
                    int32_t y = x;
                    if (y >= zktexGetFirstCharacter(g) && y <= zktexGetLastCharacter(g)) {
                        while (zktexGetCharacterExists(g, y)) {
                            int32_t tag = mathCharacterTag(g, y);
                            if (tag == ext_tag) {
                                f = g;
                                c = y;
                                found = true;
                                break;
                            }
                            scaled u = height_plus_depth(g, y);
                            if (u > w) {
                                f = g;
                                c = y;
                                w = u;
                                if (u >= v) {
                                    found = true;
                                    break;
                                }
                            }
                            if (tag != list_tag)
                                break;
                            y = mathNextCharacter(g, y);
                        }
                    }
                    if (found)
                        break;
                }
            } while (z >= 16);
        }
        if (found || large_attempt)
            break;
        large_attempt = true;
        z = mem(d).qqqq.b2;
        x = mem(d).qqqq.b3;
    }
    pointer b;
    if (f != null_font) {
        if (mathCharacterTag(f, c) == ext_tag) {
            // An extensible character: bottom, repeats, middle, repeats, top.
            b = new_null_box();
            type(b) = vlist_node;
            int32_t top = mathExtensiblePiece(f, c, mathExtTop);
            int32_t mid = mathExtensiblePiece(f, c, mathExtMiddle);
            int32_t bot = mathExtensiblePiece(f, c, mathExtBottom);
            int32_t rep = mathExtensiblePiece(f, c, mathExtRepeat);
            scaled u = height_plus_depth(f, rep);
            w = 0;
            width(b) = zktexGetCharacterWidth(f, rep) + zktexGetCharacterItalicCorrection(f, rep);
            if (bot != 0)
                w += height_plus_depth(f, bot);
            if (mid != 0)
                w += height_plus_depth(f, mid);
            if (top != 0)
                w += height_plus_depth(f, top);
            int32_t n = 0;
            if (u > 0) {
                while (w < v) {
                    w += u;
                    n++;
                    if (mid != 0)
                        w += u;
                }
            }
            if (bot != 0)
                stack_into_box(b, f, bot);
            for (int32_t m = 1; m <= n; m++)
                stack_into_box(b, f, rep);
            if (mid != 0) {
                stack_into_box(b, f, mid);
                for (int32_t m = 1; m <= n; m++)
                    stack_into_box(b, f, rep);
            }
            if (top != 0)
                stack_into_box(b, f, top);
            depth(b) = w - height(b);
        } else {
            b = char_box(f, c);
        }
    } else {
        b = new_null_box();
        width(b) = null_delimiter_space();
    }
    shift_amount(b) = half(height(b) - depth(b)) - axis_height(s);
    return b;
}

pointer ZKTexCore::rebox(pointer b, scaled w)
{
    if (width(b) != w && list_ptr(b) != null) {
        if (type(b) == vlist_node)
            b = hpack(b, 0, additional);
        pointer p = list_ptr(b);
        if (p >= hi_mem_min && link(p) == null) {
            int32_t f = font(p);
            scaled v = zktexGetCharacterWidth(f, character(p));
            if (v != width(b))
                link(p) = new_kern(width(b) - v);
        }
        free_node(b, box_node_size);
        b = new_glue(ss_glue);
        link(b) = p;
        while (link(p) != null)
            p = link(p);
        link(p) = new_glue(ss_glue);
        return hpack(b, w, exactly);
    }
    width(b) = w;
    return b;
}

namespace {
// n times x plus the fraction f/65536 of x: a dimension in math units.
struct MuMultiplier {
    ZKTexCore &core;
    int32_t n;
    scaled f;
    scaled operator()(scaled x) { return core.nx_plus_y(n, x, core.xn_over_d(x, f, 0200000)); }
};

MuMultiplier muMultiplier(ZKTexCore &core, scaled m)
{
    int32_t n = core.x_over_n(m, 0200000);
    scaled f = core.tex_remainder;
    if (f < 0) {
        n--;
        f += 0200000;
    }
    return MuMultiplier{core, n, f};
}
} // namespace

pointer ZKTexCore::math_glue(pointer g, scaled m)
{
    MuMultiplier mu_mult = muMultiplier(*this, m);
    pointer p = get_node(glue_spec_size);
    width(p) = mu_mult(width(g));
    stretch_order(p) = stretch_order(g);
    if (stretch_order(p) == normal)
        stretch(p) = mu_mult(stretch(g));
    else
        stretch(p) = stretch(g);
    shrink_order(p) = shrink_order(g);
    if (shrink_order(p) == normal)
        shrink(p) = mu_mult(shrink(g));
    else
        shrink(p) = shrink(g);
    return p;
}

void ZKTexCore::math_kern(pointer p, scaled m)
{
    if (subtype(p) == mu_glue) {
        MuMultiplier mu_mult = muMultiplier(*this, m);
        width(p) = mu_mult(width(p));
        subtype(p) = explicit_;
    }
}

void ZKTexCore::flush_math()
{
    flush_node_list(link(head()));
    flush_node_list(aux().cint); // the incompleat noad
    link(head()) = null;
    tail() = head();
    aux().cint = null;
}

// ---- Font data of the math layout.

int32_t ZKTexCore::mathCharacterTag(int32_t f, int32_t c)
{
    return zktexGetCharacterTag(f, c);
}
int32_t ZKTexCore::mathNextCharacter(int32_t f, int32_t c)
{
    return zktexGetNextCharacter(f, c);
}

int32_t ZKTexCore::mathExtensiblePiece(int32_t f, int32_t c, MathExtensiblePiece piece)
{
    switch (piece) {
    case mathExtTop: return zktexGetTopCharacter(f, c);
    case mathExtMiddle: return zktexGetMiddleCharacter(f, c);
    case mathExtBottom: return zktexGetBottomCharacter(f, c);
    default: return zktexGetRepeatedCharacter(f, c);
    }
}

ZKTexCore::MathLigKern ZKTexCore::mathLigKern(int32_t f, int32_t left, int32_t right)
{
    MathLigKern k;
    if (right < 0)
        return k;
    LigKernInstruction i = ligKernInstructionForFontCharPair(f, left, right);
    k.kind = i.kind();
    if (k.kind == LigKernInstruction::kernKind) {
        k.kern = scaled(i.kernAmount());
    } else if (k.kind == LigKernInstruction::ligatureKind) {
        k.ligature = i.ligatureCharacter();
        k.replacesLeft = i.replacesLeft();
        k.replacesRight = i.replacesRight();
        k.passOver = int32_t(i.skipCount());
    }
    return k;
}

} // namespace zkt
