#include <gtest/gtest.h>

#include "engine/tex/TexTestSupport.h"

using namespace zkt;
using zkt::test::CoreFixture;
using zkt::test::Driver;
using zkt::test::withDriver;

namespace {

// A node of the given type made by hand, appended to the current list.
pointer appendNode(ZKTexCore &c, int32_t nodeType, int32_t size, int32_t subtype = 0)
{
    pointer p = c.get_node(size);
    for (int32_t k = 1; k < size; k++)
        c.mem(p + k).raw = 0;
    c.type(p) = quarterword(nodeType);
    c.subtype(p) = quarterword(subtype);
    c.link(p) = null;
    c.link(c.tail()) = p;
    c.tail() = p;
    return p;
}

pointer appendBox(ZKTexCore &c, int32_t nodeType = hlist_node)
{
    return appendNode(c, nodeType, box_node_size);
}

int32_t listLength(ZKTexCore &c, pointer p)
{
    int32_t n = 0;
    for (; p != null; p = c.link(p))
        n++;
    return n;
}

// Enters an inner list of the given mode, as \hbox{ or \vbox{ would.
void enterList(ZKTexCore &c, int32_t mode)
{
    c.push_nest();
    c.mode() = int16_t(mode);
}

} // namespace

TEST(TexLists, BoxRegistersStoreFetchAndCopy)
{
    // Registers below 256 live in eqtb; above they are sparse. \box leaves
    // the register void at its own level; \copy leaves it alone.
    withDriver(false, [](ZKTexCore &c, Driver &d) {
        enterList(c, -hmode);
        for (int32_t n : {7, 300}) {
            for (bool global : {false, true}) {
                c.new_save_level(simple_group);
                pointer b = c.get_node(box_node_size);
                c.type(b) = vlist_node;
                c.list_ptr(b) = null;
                c.cur_box = b;
                c.box_end((global ? global_box_flag : box_flag) + n);
                EXPECT_EQ(c.fetch_box(n), b);

                // \copy<n> to box register 9 (as \setbox9\copy<n>).
                d.feed(std::to_string(n) + " ");
                c.cur_chr = copy_code;
                c.begin_box(box_flag + 9);
                d.dropLevel();
                EXPECT_NE(c.box(9), null);
                EXPECT_NE(c.box(9), b);
                EXPECT_EQ(c.fetch_box(n), b);

                // \box<n> in a context that appends it to the list.
                d.feed(std::to_string(n) + " ");
                c.cur_chr = box_code;
                c.begin_box(0);
                d.dropLevel();
                EXPECT_EQ(c.tail(), b);
                EXPECT_EQ(c.fetch_box(n), null);
                c.unsave();
                // \box voided the register at the level it was stored at.
                EXPECT_EQ(c.fetch_box(n), null);
            }
        }
        c.flush_node_list(c.link(c.head()));
        c.link(c.head()) = null;
        c.tail() = c.head();
        c.pop_nest();
    });
}

TEST(TexLists, LastboxTakesTheEffectiveTailAndItsMathPair)
{
    std::string log = withDriver(false, [](ZKTexCore &c, Driver &) {
        enterList(c, -hmode);
        pointer first = appendNode(c, kern_node, small_node_size);
        appendNode(c, math_node, small_node_size, begin_M_code);
        pointer b = appendBox(c);
        appendNode(c, math_node, small_node_size, end_M_code);
        c.cur_chr = last_box_code;
        c.begin_box(box_flag + 3);
        EXPECT_EQ(c.box(3), b);
        EXPECT_EQ(c.tail(), first);
        EXPECT_EQ(c.link(first), null);

        // A box inside a discretionary's replacement list stays.
        pointer disc = appendNode(c, disc_node, small_node_size, 1);
        pointer inside = appendBox(c);
        c.begin_box(box_flag + 4);
        EXPECT_EQ(c.box(4), null);
        EXPECT_EQ(c.tail(), inside);
        EXPECT_EQ(c.link(disc), inside);

        // The box right after it does go, with its shift reset.
        pointer after = appendBox(c, vlist_node);
        c.shift_amount(after) = 12345;
        c.begin_box(box_flag + 4);
        EXPECT_EQ(c.box(4), after);
        EXPECT_EQ(c.shift_amount(after), 0);
        EXPECT_EQ(c.tail(), inside);
    });
    EXPECT_EQ(log.find("! "), std::string::npos) << log;
}

TEST(TexLists, DeleteLastRemovesOnlyMatchingTail)
{
    TexRunOutcome outcome;
    std::string log = withDriver(
        false,
        [](ZKTexCore &c, Driver &) {
            // \unskip on the empty main vertical list is silent when the
            // page's last item was not glue.
            c.last_glue = max_halfword;
            c.cur_chr = glue_node;
            c.delete_last();

            enterList(c, -hmode);
            pointer k = appendNode(c, kern_node, small_node_size);
            pointer g = appendNode(c, penalty_node, small_node_size);
            c.cur_chr = kern_node; // \unkern: the tail is a penalty
            c.delete_last();
            EXPECT_EQ(c.tail(), g);
            c.cur_chr = penalty_node;
            c.delete_last();
            EXPECT_EQ(c.tail(), k);
            // An end-M node does not hide the kern before it, and stays.
            pointer endM = appendNode(c, math_node, small_node_size, end_M_code);
            c.cur_chr = kern_node;
            c.delete_last();
            EXPECT_EQ(c.tail(), endM);
            EXPECT_EQ(c.link(c.head()), endM);
        },
        &outcome);
    EXPECT_EQ(outcome, TexRunOutcome::succeeded);
    EXPECT_EQ(log.find("! "), std::string::npos) << log;
}

TEST(TexLists, DiscretionaryReplacementListLimit)
{
    struct Case {
        int32_t nodes;
        bool tooLong;
    };
    for (Case k : {Case{1023, false}, Case{1024, true}}) {
        pointer disc = null;
        int32_t count = -1, attached = -1;
        std::string log = withDriver(false, [&](ZKTexCore &c, Driver &d) {
            enterList(c, hmode);
            disc = appendNode(c, disc_node, small_node_size);
            // The third list of \discretionary{}{}{...}.
            c.save_ptr++;
            c.saved(-1) = 2;
            c.new_save_level(disc_group);
            enterList(c, -hmode);
            for (int32_t n = 0; n < k.nodes; n++)
                appendNode(c, kern_node, small_node_size);
            d.feed("x");
            c.build_discretionary();
            count = c.replace_count(disc);
            attached = listLength(c, c.link(disc));
        });
        EXPECT_EQ(attached, k.nodes);
        EXPECT_EQ(count, k.tooLong ? 0 : k.nodes);
        EXPECT_EQ(log.find("! Discretionary list is too long.") != std::string::npos, k.tooLong) << log;
    }
}

TEST(TexLists, ImproperDiscretionaryItemsAreDeleted)
{
    std::string log = withDriver(false, [](ZKTexCore &c, Driver &d) {
        enterList(c, hmode);
        pointer disc = appendNode(c, disc_node, small_node_size);
        c.save_ptr++;
        c.saved(-1) = 0;
        c.new_save_level(disc_group);
        enterList(c, -hmode);
        pointer kern = appendNode(c, kern_node, small_node_size);
        appendNode(c, penalty_node, small_node_size);
        appendNode(c, kern_node, small_node_size);
        d.feed("{");
        c.build_discretionary();
        EXPECT_EQ(c.pre_break(disc), kern);
        EXPECT_EQ(c.link(kern), null);
        // The next list has started.
        EXPECT_EQ(c.cur_group, disc_group);
        EXPECT_EQ(c.mode(), -hmode);
    });
    EXPECT_NE(log.find("! Improper discretionary list."), std::string::npos) << log;
    EXPECT_NE(log.find("The following discretionary sublist has been deleted:"), std::string::npos) << log;
}

TEST(TexLists, NormalParagraphResetsShapeParameters)
{
    withDriver(false, [](ZKTexCore &c, Driver &) {
        c.looseness() = 3;
        c.hang_indent() = 100;
        c.hang_after() = -2;
        c.new_save_level(simple_group);
        c.normal_paragraph();
        EXPECT_EQ(c.looseness(), 0);
        EXPECT_EQ(c.hang_indent(), 0);
        EXPECT_EQ(c.hang_after(), 1);
        c.unsave();
        EXPECT_EQ(c.looseness(), 3);
        EXPECT_EQ(c.hang_after(), -2);
        EXPECT_EQ(c.norm_min(-5), 1);
        EXPECT_EQ(c.norm_min(20), 20);
        EXPECT_EQ(c.norm_min(99), 63);
    });
}

TEST(TexLists, UnpackageChecksTheListKind)
{
    std::string log = withDriver(false, [](ZKTexCore &c, Driver &d) {
        // \box2 holds an hbox with two kerns.
        pointer b = c.get_node(box_node_size);
        c.type(b) = hlist_node;
        pointer k1 = c.get_node(small_node_size);
        pointer k2 = c.get_node(small_node_size);
        for (pointer k : {k1, k2}) {
            c.type(k) = kern_node;
            c.subtype(k) = 0;
            c.width(k) = 10;
        }
        c.link(k1) = k2;
        c.link(k2) = null;
        c.list_ptr(b) = k1;
        c.box(2) = b;

        // \unvbox2 in a vertical list: refused.
        enterList(c, -vmode);
        d.feed("2 ");
        c.cur_chr = box_code;
        c.unpackage();
        EXPECT_EQ(c.tail(), c.head());
        EXPECT_EQ(c.box(2), b);
        c.pop_nest();

        enterList(c, -hmode);
        d.feed("2 ");
        c.cur_chr = copy_code;
        c.unpackage();
        EXPECT_EQ(listLength(c, c.link(c.head())), 2);
        EXPECT_NE(c.link(c.head()), k1);
        EXPECT_EQ(c.box(2), b);
        d.feed("2 ");
        c.cur_chr = box_code;
        c.unpackage();
        EXPECT_EQ(listLength(c, c.link(c.head())), 4);
        EXPECT_EQ(c.tail(), k2);
        EXPECT_EQ(c.box(2), null);
    });
    EXPECT_NE(log.find("! Incompatible list can't be unboxed."), std::string::npos) << log;
}

TEST(TexLists, GroupEndsOutOfPlace)
{
    std::string log = withDriver(false, [](ZKTexCore &c, Driver &d) {
        // \endgroup missing: off_save puts the frozen \endgroup before the
        // current token.
        c.new_save_level(semi_simple_group);
        d.feed("}");
        c.get_token();
        c.off_save();
        c.get_token();
        EXPECT_EQ(c.cur_cs, frozen_end_group);
        c.get_token();
        EXPECT_EQ(c.cur_cmd, right_brace);
        c.unsave();
        d.dropLevel();

        // An extra } in a semi-simple group is dropped and counted.
        c.new_save_level(semi_simple_group);
        int32_t before = c.align_state;
        c.handle_right_brace();
        EXPECT_EQ(c.align_state, before + 1);
        c.unsave();

        // At the bottom level.
        c.handle_right_brace();
        c.cs_error();
    });
    EXPECT_NE(log.find("! Missing \\endgroup inserted."), std::string::npos) << log;
    EXPECT_NE(log.find("! Extra }, or forgotten \\endgroup."), std::string::npos) << log;
    EXPECT_NE(log.find("! Too many }'s."), std::string::npos) << log;
    EXPECT_NE(log.find("! Extra \\endcsname."), std::string::npos) << log;
}

TEST(TexLists, AlignmentCharactersOutOfPlace)
{
    std::string log = withDriver(false, [](ZKTexCore &c, Driver &d) {
        // Inside an entry a stray & means a brace went missing.
        d.feed("&");
        c.get_token();
        c.align_state = -1;
        c.align_error();
        c.get_token();
        EXPECT_EQ(c.cur_cmd, left_brace);
        // Raised by one, lowered as the brace was backed up, raised as read.
        EXPECT_EQ(c.align_state, 0);
        c.align_state = 1000000;
        c.get_token();
        EXPECT_EQ(c.cur_cmd, tab_mark);
        c.align_state = 1000000;
        c.align_error();
        c.no_align_error();
        c.omit_error();
    });
    EXPECT_NE(log.find("! Missing { inserted."), std::string::npos) << log;
    EXPECT_NE(log.find("! Misplaced alignment tab character &."), std::string::npos) << log;
    EXPECT_NE(log.find("! Misplaced \\noalign."), std::string::npos) << log;
    EXPECT_NE(log.find("! Misplaced \\omit."), std::string::npos) << log;
}
