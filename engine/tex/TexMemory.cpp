// Dynamic memory: one-word and variable-size nodes, freeing and copying of
// node lists, and the consistency check of the memory.

#include "engine/tex/ZKTexCore.h"

namespace zkt {

namespace {
bool is_empty_link(int32_t l)
{
    return l == empty_flag;
}
} // namespace

// get_avail when the list of free one-word nodes is empty.
pointer ZKTexCore::get_avail_from_new_memory()
{
    pointer p;
    if (mem_end < mem_max) {
        mem_end++;
        p = mem_end;
    } else {
        int32_t newMin = hi_mem_min - 1;
        if (newMin <= lo_mem_max) {
            hi_mem_min = newMin;
            runaway();
            overflow(TS::main_memory_size, mem_max + 1 - mem_min);
        }
        if (!memPool.ensureUpperPointer(newMin))
            fatalError("main memory could not grow");
        hi_mem_min = newMin;
        memPool.dividingLine = hi_mem_min;
        p = hi_mem_min;
    }
    link(p) = null;
    if (statisticsEnabled)
        dyn_used++;
    return p;
}

void ZKTexCore::flush_list(pointer p)
{
    if (p == null)
        return;
    pointer r = p, q;
    int32_t n = 0;
    do {
        q = r;
        r = link(r);
        n++;
    } while (r != null);
    if (statisticsEnabled)
        dyn_used -= n;
    link(q) = avail;
    avail = p;
}

pointer ZKTexCore::get_node(int32_t s)
{
    if (s == 1 && services)
        services->logError("warning: allocing a 1 size node");
restart:
    pointer p = rover;
    do {
        // Try to allocate within node p and its physical successors.
        pointer q = p + node_size(p);
        while (is_empty_link(link(q))) {
            pointer t = rlink(q);
            if (q == rover)
                rover = t;
            llink(t) = llink(q);
            rlink(llink(q)) = t;
            q = q + node_size(q);
        }
        int32_t r = q - s;
        if (r > p + 1) {
            node_size(p) = r - p;
            rover = p;
            link(r) = null;
            if (statisticsEnabled)
                var_used += s;
            return r;
        }
        if (r == p && rlink(p) != p) {
            rover = rlink(p);
            pointer t = llink(p);
            llink(rover) = t;
            rlink(t) = rover;
            link(r) = null;
            if (statisticsEnabled)
                var_used += s;
            return r;
        }
        node_size(p) = q - p;
        p = rlink(p);
    } while (p != rover);
    if (s == 0x40000000)
        return max_halfword;
    if (lo_mem_max + 2 < hi_mem_min && lo_mem_max + 2 <= mem_bot + max_halfword) {
        int32_t t;
        if (hi_mem_min - lo_mem_max >= 1998)
            t = lo_mem_max + 1000;
        else
            t = lo_mem_max + 1 + (hi_mem_min - lo_mem_max) / 2;
        if (t > mem_bot + max_halfword)
            t = mem_bot + max_halfword;
        if (!memPool.ensureLower(t))
            fatalError("main memory could not grow");
        p = llink(rover);
        pointer q = lo_mem_max;
        rlink(p) = q;
        llink(rover) = q;
        rlink(q) = rover;
        llink(q) = p;
        link(q) = empty_flag;
        node_size(q) = t - lo_mem_max;
        lo_mem_max = t;
        link(lo_mem_max) = null;
        info(lo_mem_max) = null;
        rover = q;
        goto restart;
    }
    overflow(TS::main_memory_size, mem_max + 1 - mem_min);
}

pointer ZKTexCore::get_box_node()
{
    pointer p = get_node(box_node_size);
    box_sync_tag(p) = cur_input.syncFileId;
    box_sync_line(p) = line;
    return p;
}

void ZKTexCore::delete_glue_ref(pointer p)
{
    if (glue_ref_count(p) == null)
        free_node(p, glue_spec_size);
    else
        glue_ref_count(p)--;
}

// Frees a node list and everything it owns. Lists inside nodes are put on an
// explicit stack instead of being freed recursively, so that deeply nested
// boxes cannot exhaust the machine stack.
void ZKTexCore::flush_node_list(pointer start)
{
    std::vector<pointer> pending;
    pointer p = start;
    for (;;) {
        while (p != null) {
            pointer q = link(p);
            if (p >= hi_mem_min) {
                free_avail(p);
                p = q;
                continue;
            }
            switch (type(p)) {
            case hlist_node:
            case vlist_node:
            case unset_node:
                pending.push_back(list_ptr(p));
                free_node(p, box_node_size);
                break;
            case rule_node: free_node(p, rule_node_size); break;
            case ins_node:
                pending.push_back(ins_ptr(p));
                delete_glue_ref(split_top_ptr(p));
                free_node(p, ins_node_size);
                break;
            case whatsit_node:
                switch (subtype(p)) {
                case open_node: free_node(p, open_node_size); break;
                case write_node:
                case special_node:
                    delete_token_ref(write_tokens(p));
                    free_node(p, write_node_size);
                    break;
                case close_node:
                case language_node: free_node(p, small_node_size); break;
                case nativeWordNode: free_node(p, nativeWordSize(p)); break;
                default: confusion(TS::ext3);
                }
                break;
            case glue_node:
                delete_glue_ref(glue_ptr(p));
                if (leader_ptr(p) != null)
                    pending.push_back(leader_ptr(p));
                free_node(p, small_node_size);
                break;
            case kern_node:
            case math_node:
            case penalty_node: free_node(p, small_node_size); break;
            case ligature_node:
                pending.push_back(lig_ptr(p));
                free_node(p, small_node_size);
                break;
            case mark_node:
                delete_token_ref(mark_ptr(p));
                free_node(p, small_node_size);
                break;
            case disc_node:
                pending.push_back(pre_break(p));
                pending.push_back(post_break(p));
                free_node(p, small_node_size);
                break;
            case adjust_node:
                pending.push_back(adjust_ptr(p));
                free_node(p, small_node_size);
                break;
            case style_node: free_node(p, style_node_size); break;
            case choice_node:
                pending.push_back(display_mlist(p));
                pending.push_back(text_mlist(p));
                pending.push_back(script_mlist(p));
                pending.push_back(script_script_mlist(p));
                free_node(p, style_node_size);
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
                if (math_type(nucleus(p)) >= sub_box)
                    pending.push_back(info(nucleus(p)));
                if (math_type(supscr(p)) >= sub_box)
                    pending.push_back(info(supscr(p)));
                if (math_type(subscr(p)) >= sub_box)
                    pending.push_back(info(subscr(p)));
                if (type(p) == radical_noad)
                    free_node(p, radical_noad_size);
                else if (type(p) == accent_noad)
                    free_node(p, accent_noad_size);
                else
                    free_node(p, noad_size);
                break;
            case left_noad:
            case right_noad: free_node(p, noad_size); break;
            case fraction_noad:
                pending.push_back(info(numerator(p)));
                pending.push_back(info(denominator(p)));
                free_node(p, fraction_noad_size);
                break;
            default: confusion(TS::flushing);
            }
            p = q;
        }
        if (pending.empty())
            return;
        p = pending.back();
        pending.pop_back();
    }
}

// A node for a copy of whatsit p: TeX's own (\openout, \write, \special,
// \closeout, \setlanguage), with its token list referenced once more, or a
// native word of the same capacity; `words` is set to the number of words
// to copy. Any other subtype is a confusion.
pointer ZKTexCore::newCopyOfWhatsit(pointer p, int32_t &words)
{
    switch (subtype(p)) {
    case open_node: words = open_node_size; return get_node(open_node_size);
    case write_node:
    case special_node:
        add_token_ref(write_tokens(p));
        words = write_node_size;
        return get_node(write_node_size);
    case close_node:
    case language_node: words = small_node_size; return get_node(small_node_size);
    case nativeWordNode:
        // Copied whole, with its full capacity.
        words = nativeWordSize(p);
        return get_node(words);
    default: confusion(TS::ext2);
    }
}

// Copies a node list. A list inside a copied node is not copied at once:
// its source and the field that receives the copy go on an explicit stack,
// so that the depth of nesting does not use the machine stack.
pointer ZKTexCore::copy_node_list(pointer start)
{
    struct Pending {
        pointer source;
        pointer word;  // where the copy's head goes
        uint8_t field; // 0: link (rh), 1: info (lh), 2: whole integer
    };
    std::vector<Pending> pending;
    auto copyOne = [&](pointer p) -> pointer {
        pointer h = get_avail();
        pointer q = h;
        while (p != null) {
            pointer r;
            int32_t words = 1;
            if (p >= hi_mem_min) {
                r = get_avail();
            } else {
                switch (type(p)) {
                case hlist_node:
                case vlist_node:
                case unset_node:
                    r = get_box_node();
                    mem(r + 6) = mem(p + 6);
                    mem(r + 5) = mem(p + 5);
                    mem(r + 7) = mem(p + 7);
                    mem(r + 8) = mem(p + 8);
                    list_ptr(r) = null;
                    pending.push_back({list_ptr(p), r + list_offset, 0});
                    words = 5;
                    break;
                case rule_node:
                    r = get_node(rule_node_size);
                    words = rule_node_size;
                    break;
                case ins_node:
                    r = get_node(ins_node_size);
                    mem(r + 4) = mem(p + 4);
                    add_glue_ref(split_top_ptr(p));
                    ins_ptr(r) = null;
                    pending.push_back({ins_ptr(p), r + 4, 1});
                    words = ins_node_size - 1;
                    break;
                case whatsit_node: r = newCopyOfWhatsit(p, words); break;
                case glue_node:
                    r = get_node(small_node_size);
                    copyNodeSource(p, r);
                    add_glue_ref(glue_ptr(p));
                    glue_ptr(r) = glue_ptr(p);
                    leader_ptr(r) = null;
                    pending.push_back({leader_ptr(p), r + 1, 0});
                    break;
                case kern_node:
                case math_node:
                case penalty_node:
                    r = get_node(small_node_size);
                    copyNodeSource(p, r);
                    words = small_node_size;
                    break;
                case ligature_node:
                    r = get_node(small_node_size);
                    mem(lig_char(r)) = mem(lig_char(p));
                    lig_ptr(r) = null;
                    pending.push_back({lig_ptr(p), r + 1, 0});
                    break;
                case disc_node:
                    r = get_node(small_node_size);
                    pre_break(r) = null;
                    post_break(r) = null;
                    pending.push_back({pre_break(p), r + 1, 1});
                    pending.push_back({post_break(p), r + 1, 0});
                    break;
                case mark_node:
                    r = get_node(small_node_size);
                    add_token_ref(mark_ptr(p));
                    words = small_node_size;
                    break;
                case adjust_node:
                    r = get_node(small_node_size);
                    adjust_ptr(r) = null;
                    pending.push_back({adjust_ptr(p), r + 1, 2});
                    break;
                case style_node: // also e-TeX's edge node, of the same size
                    r = get_node(style_node_size);
                    words = style_node_size;
                    break;
                case choice_node:
                    r = get_node(style_node_size);
                    words = style_node_size;
                    pending.push_back({display_mlist(p), r + 1, 1});
                    pending.push_back({text_mlist(p), r + 1, 0});
                    pending.push_back({script_mlist(p), r + 2, 1});
                    pending.push_back({script_script_mlist(p), r + 2, 0});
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
                case fraction_noad: {
                    // The fields that hold a box or a list get copies of
                    // their own; the others are copied with the node.
                    if (type(p) == radical_noad)
                        words = radical_noad_size;
                    else if (type(p) == accent_noad)
                        words = accent_noad_size;
                    else if (type(p) == fraction_noad)
                        words = fraction_noad_size;
                    else
                        words = noad_size;
                    r = get_node(words);
                    if (type(p) == fraction_noad) {
                        pending.push_back({info(numerator(p)), numerator(r), 1});
                        pending.push_back({info(denominator(p)), denominator(r), 1});
                    } else if (type(p) < left_noad) {
                        for (int32_t field : {nucleus(0), supscr(0), subscr(0)})
                            if (math_type(p + field) >= sub_box)
                                pending.push_back({info(p + field), r + field, 1});
                    }
                    break;
                }
                default: confusion(TS::copying);
                }
            }
            while (words > 0) {
                words--;
                mem(r + words) = mem(p + words);
            }
            link(q) = r;
            q = r;
            p = link(p);
        }
        link(q) = null;
        q = link(h);
        free_avail(h);
        return q;
    };
    pointer result = copyOne(start);
    while (!pending.empty()) {
        Pending item = pending.back();
        pending.pop_back();
        pointer copy = item.source == null ? null : copyOne(item.source);
        if (item.field == 0)
            mem(item.word).hh.rh = copy;
        else if (item.field == 1)
            mem(item.word).hh.lh = copy;
        else
            mem(item.word).cint = copy;
    }
    return result;
}

// ---- check_mem and its flag arrays (pages of 16384 flags).

static bool pagedFlag(const std::vector<std::unique_ptr<uint8_t[]>> &pages, int32_t p)
{
    size_t page = size_t(p) >> 14;
    if (page >= pages.size() || !pages[page])
        return false;
    return pages[page][p & 16383] != 0;
}

static void setPagedFlag(std::vector<std::unique_ptr<uint8_t[]>> &pages, int32_t p, bool v)
{
    size_t page = size_t(p) >> 14;
    if (page >= pages.size()) {
        if (!v)
            return;
        size_t n = pages.empty() ? 1 : pages.size();
        while (n <= page)
            n *= 2;
        pages.resize(n);
    }
    if (!pages[page]) {
        if (!v)
            return;
        pages[page] = std::make_unique<uint8_t[]>(16384);
    }
    pages[page][p & 16383] = v ? 1 : 0;
}

bool ZKTexCore::freeFlag(int32_t p) const
{
    return pagedFlag(freePages, p);
}
void ZKTexCore::setFreeFlag(int32_t p, bool v)
{
    setPagedFlag(freePages, p, v);
}
bool ZKTexCore::wasFreeFlag(int32_t p) const
{
    return pagedFlag(wasFreePages, p);
}
void ZKTexCore::setWasFreeFlag(int32_t p, bool v)
{
    setPagedFlag(wasFreePages, p, v);
}

void ZKTexCore::check_mem(bool print_locs)
{
    for (pointer p = mem_min; p <= lo_mem_max; p++)
        setFreeFlag(p, false);
    for (pointer p = hi_mem_min; p <= mem_end; p++)
        setFreeFlag(p, false);

    // The one-word avail list.
    pointer p = avail, q = null;
    bool clobbered = false;
    while (p != null) {
        if (p > mem_end || p < hi_mem_min)
            clobbered = true;
        else if (freeFlag(p))
            clobbered = true;
        if (clobbered) {
            print_nl(TS::AVAIL_list_clobbered_at);
            print_int(q);
            break;
        }
        setFreeFlag(p, true);
        q = p;
        p = link(q);
    }

    // The ring of variable-size free blocks.
    p = rover;
    q = null;
    clobbered = false;
    do {
        if (p >= lo_mem_max || p < mem_min)
            clobbered = true;
        else if (rlink(p) >= lo_mem_max || rlink(p) < mem_min)
            clobbered = true;
        else if (!is_empty_link(link(p)) || node_size(p) < 2 || p + node_size(p) > lo_mem_max || llink(rlink(p)) != p)
            clobbered = true;
        if (clobbered) {
            print_nl(TS::Double_minus_AVAIL_list_clobbered_at);
            print_int(q);
            goto done2;
        }
        for (q = p; q <= p + node_size(p) - 1; q++) {
            if (freeFlag(q)) {
                print_nl(TS::Doubly_free_location_at);
                print_int(q);
                goto done2;
            }
            setFreeFlag(q, true);
        }
        q = p;
        p = rlink(p);
    } while (p != rover);
done2:

    // Nodes that are in use must not be marked empty.
    p = mem_min;
    while (p <= lo_mem_max) {
        if (is_empty_link(link(p))) {
            print_nl(TS::Bad_flag_at);
            print_int(p);
        }
        while (p <= lo_mem_max && !freeFlag(p))
            p++;
        while (p <= lo_mem_max && freeFlag(p))
            p++;
    }

    if (print_locs) {
        print_nl(TS::New_busy_locs_colon);
        for (p = mem_min; p <= lo_mem_max; p++)
            if (!freeFlag(p) && (p > was_lo_max || wasFreeFlag(p))) {
                print_char(' ');
                print_int(p);
            }
        for (p = hi_mem_min; p <= mem_end; p++)
            if (!freeFlag(p) && (p < was_hi_min || p > was_mem_end || wasFreeFlag(p))) {
                print_char(' ');
                print_int(p);
            }
    }
    for (p = mem_min; p <= lo_mem_max; p++)
        setWasFreeFlag(p, freeFlag(p));
    for (p = hi_mem_min; p <= mem_end; p++)
        setWasFreeFlag(p, freeFlag(p));
    was_mem_end = mem_end;
    was_lo_max = lo_mem_max;
    was_hi_min = hi_mem_min;
}

void ZKTexCore::search_mem(pointer p)
{
    for (pointer q = mem_min; q <= lo_mem_max; q++) {
        if (link(q) == p) {
            print_nl(TS::LINK_lp);
            print_int(q);
            print_char(')');
        }
        if (info(q) == p) {
            print_nl(TS::INFO_lp);
            print_int(q);
            print_char(')');
        }
    }
    for (pointer q = hi_mem_min; q <= mem_end; q++) {
        if (link(q) == p) {
            print_nl(TS::LINK_lp);
            print_int(q);
            print_char(')');
        }
        if (info(q) == p) {
            print_nl(TS::INFO_lp);
            print_int(q);
            print_char(')');
        }
    }
    for (pointer q = active_base; q <= box_base + 255; q++) {
        if (equiv(q) == p) {
            print_nl(TS::EQUIV_lp);
            print_int(q);
            print_char(')');
        }
    }
    for (int32_t q = 0; q < save_ptr; q++) {
        if (save_stack[size_t(q)].hh.rh == p) {
            print_nl(TS::SAVE_lp);
            print_int(q);
            print_char(')');
        }
    }
    for (int32_t q = 0; q <= hyph_size && size_t(q) < hyph_list.size(); q++) {
        if (hyph_list[size_t(q)] == p) {
            print_nl(TS::HYPH_lp);
            print_int(q);
            print_char(')');
        }
    }
}

// The static part of memory. Every run sets up the one-word area; INITEX
// also fills the glue specifications, the first free block and the list
// heads.
void ZKTexCore::initializeMemory()
{
    memPool.reset();
    nodeSources.release();
    hi_mem_min = hi_mem_stat_min;
    memPool.ensureUpperWords(15);
    memPool.dividingLine = hi_mem_min;
    if (!iniVersion)
        return;
    memPool.ensureLower(1020);
    lo_mem_max = 21;
    for (int32_t k = mem_bot + 1; k <= lo_mem_stat_max; k++)
        mem(k).raw = 0;
    for (int32_t k = mem_bot; k <= lo_mem_stat_max; k += glue_spec_size) {
        glue_ref_count(k) = null + 1;
        stretch_order(k) = normal;
        shrink_order(k) = normal;
    }
    stretch(fil_glue) = unity;
    stretch_order(fil_glue) = fil;
    stretch(fill_glue) = unity;
    stretch_order(fill_glue) = fill;
    stretch(ss_glue) = unity;
    stretch_order(ss_glue) = fil;
    shrink(ss_glue) = unity;
    shrink_order(ss_glue) = fil;
    stretch(fil_neg_glue) = -unity;
    stretch_order(fil_neg_glue) = fil;
    rover = lo_mem_stat_max + 1;
    link(rover) = empty_flag;
    node_size(rover) = 1000;
    llink(rover) = rover;
    rlink(rover) = rover;
    lo_mem_max = rover + 1000;
    link(lo_mem_max) = null;
    info(lo_mem_max) = null;
    for (int32_t k = hi_mem_stat_min; k <= mem_top; k++)
        mem(k) = mem(lo_mem_max);
    // The special list heads and constant nodes.
    info(omit_template) = end_template_token;
    link(end_span) = 1024; // larger than any span count
    info(end_span) = null;
    type(last_active) = hyphenated;
    line_number(last_active) = max_halfword;
    subtype(last_active) = 0;
    subtype(page_ins_head) = 255;
    type(page_ins_head) = split_up;
    link(page_ins_head) = page_ins_head;
    type(page_head) = glue_node;
    subtype(page_head) = normal;
    avail = null;
    mem_end = mem_top;
    hi_mem_min = hi_mem_stat_min;
    var_used = lo_mem_stat_max + 1 - mem_bot;
    dyn_used = hi_mem_stat_usage;
}

} // namespace zkt
