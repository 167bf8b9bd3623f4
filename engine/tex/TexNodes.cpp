// The small nodes that lists are made of: their constructors, the badness
// function, and the native word nodes (one word of a system font, measured
// by the font as a whole).

#include "engine/tex/ZKTexCore.h"

namespace zkt {

int32_t ZKTexCore::half(int32_t x)
{
    if (x & 1)
        return (x + 1) / 2;
    return x / 2;
}

// An approximation of 100(t/s)^3, with 10000 standing for infinitely bad.
halfword ZKTexCore::badness(scaled t, scaled s)
{
    if (t == 0)
        return 0;
    if (s <= 0)
        return inf_bad;
    int32_t r;
    if (t <= 7230584) {
        r = (t * 297) / s;
    } else if (s >= 1663497) {
        r = t / (s / 297);
    } else {
        r = t;
    }
    if (r > 1290)
        return inf_bad;
    return (r * r * r + 0400000) / 01000000;
}

pointer ZKTexCore::new_null_box()
{
    pointer p = get_box_node();
    type(p) = hlist_node;
    subtype(p) = min_quarterword;
    width(p) = 0;
    depth(p) = 0;
    height(p) = 0;
    shift_amount(p) = 0;
    list_ptr(p) = null;
    glue_sign(p) = normal;
    glue_order(p) = normal;
    glue_set(p) = 0.0f;
    return p;
}

pointer ZKTexCore::new_rule()
{
    pointer p = get_node(rule_node_size);
    type(p) = rule_node;
    subtype(p) = 0;
    width(p) = null_flag;
    depth(p) = null_flag;
    height(p) = null_flag;
    return p;
}

pointer ZKTexCore::new_ligature(int32_t f, int32_t c, pointer q)
{
    pointer p = get_node(small_node_size);
    type(p) = ligature_node;
    font(lig_char(p)) = quarterword(f);
    character(lig_char(p)) = quarterword(c);
    lig_ptr(p) = q;
    subtype(p) = 0;
    return p;
}

pointer ZKTexCore::new_lig_item(int32_t c)
{
    pointer p = get_node(small_node_size);
    character(p) = quarterword(c);
    lig_ptr(p) = null;
    return p;
}

pointer ZKTexCore::new_disc()
{
    pointer p = get_node(small_node_size);
    type(p) = disc_node;
    replace_count(p) = 0;
    pre_break(p) = null;
    post_break(p) = null;
    return p;
}

pointer ZKTexCore::new_math(scaled w, small_number s)
{
    pointer p = get_node(small_node_size);
    type(p) = math_node;
    noteNodeSource(p);
    subtype(p) = quarterword(s);
    width(p) = w;
    return p;
}

pointer ZKTexCore::new_param_glue(small_number n)
{
    pointer p = get_node(small_node_size);
    type(p) = glue_node;
    subtype(p) = quarterword(n + 1);
    leader_ptr(p) = null;
    noteNodeSource(p);
    pointer q = glue_par(n);
    glue_ptr(p) = q;
    glue_ref_count(q)++;
    return p;
}

pointer ZKTexCore::new_glue(pointer q)
{
    pointer p = get_node(small_node_size);
    type(p) = glue_node;
    subtype(p) = normal;
    leader_ptr(p) = null;
    noteNodeSource(p);
    glue_ptr(p) = q;
    glue_ref_count(q)++;
    return p;
}

pointer ZKTexCore::new_skip_param(small_number n)
{
    temp_ptr = new_spec(glue_par(n));
    pointer p = new_glue(temp_ptr);
    glue_ref_count(temp_ptr) = null;
    subtype(p) = quarterword(n + 1);
    return p;
}

pointer ZKTexCore::new_kern(scaled w)
{
    pointer p = get_node(small_node_size);
    type(p) = kern_node;
    noteNodeSource(p);
    subtype(p) = normal;
    width(p) = w;
    return p;
}

pointer ZKTexCore::new_penalty(int32_t m)
{
    pointer p = get_node(small_node_size);
    type(p) = penalty_node;
    subtype(p) = 0;
    penalty(p) = m;
    return p;
}

// ---- Whatsits and native words.

pointer ZKTexCore::newWhatsitNode(small_number s, int32_t w)
{
    pointer p = get_node(w);
    type(p) = whatsit_node;
    subtype(p) = quarterword(s);
    return p;
}

pointer ZKTexCore::newNativeWordNode(int32_t f, int32_t n)
{
    pointer p = newWhatsitNode(nativeWordNode, 6 + n);
    nativeWordCapacityField(p) = quarterword(n);
    nativeWordFont(p) = quarterword(f);
    mem(p + 4).qqqq.b2 = 0;
    nativeWordLength(p) = quarterword(n);
    return p;
}

void ZKTexCore::measureNativeWord(pointer p)
{
    int32_t n = nativeWordLength(p);
    nativeWordScratch.resize(size_t(n));
    for (int32_t k = 0; k < n; k++)
        nativeWordScratch[size_t(k)] = char32_t(nativeWordCharacter(p, k));
    scaled w = 0, d = 0, h = 0;
    zktexGetWordMetrics(nativeWordFont(p), nativeWordScratch, w, d, h);
    width(p) = w;
    depth(p) = d;
    height(p) = h;
}

void ZKTexCore::splitNativeWord(pointer p, int32_t k)
{
    int32_t n = nativeWordLength(p);
    pointer q = newNativeWordNode(nativeWordFont(p), n - k);
    for (int32_t j = k; j < n; j++)
        nativeWordCharacter(q, j - k) = nativeWordCharacter(p, j);
    measureNativeWord(q);
    link(q) = link(p);
    link(p) = q;
    setNativeWordLength(p, k);
    measureNativeWord(p);
}

} // namespace zkt
