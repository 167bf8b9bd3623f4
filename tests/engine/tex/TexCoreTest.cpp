#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <vector>

#include "engine/tex/TexTestSupport.h"

using namespace zkt;
using zkt::test::captured;
using zkt::test::CoreFixture;

namespace {

std::string poolString(ZKTexCore &c, str_number s)
{
    std::string out;
    for (char32_t ch : c.stringFromPoolString(s))
        out.push_back(char(ch));
    return out;
}

} // namespace

TEST(TexMemory, NodesAllocateFreeAndPassCheckMem)
{
    CoreFixture f;
    f.job.debugEnabled = true;
    std::string report;
    auto outcome = f.run([&](ZKTexCore &c) {
        EXPECT_EQ(c.lo_mem_max, 1020);
        EXPECT_EQ(c.hi_mem_min, hi_mem_stat_min);
        EXPECT_EQ(c.memPool.dividingLine, c.hi_mem_min);
        EXPECT_EQ(c.var_used, 20);
        EXPECT_EQ(c.dyn_used, 14);
        pointer a = c.get_node(4), b = c.get_node(9);
        EXPECT_GT(a, lo_mem_stat_max);
        EXPECT_EQ(c.link(a), null);
        c.free_node(a, 4);
        pointer one = c.get_avail();
        EXPECT_EQ(one, hi_mem_stat_min - 1);
        EXPECT_EQ(c.hi_mem_min, one);
        EXPECT_EQ(c.memPool.dividingLine, one);
        c.free_avail(one);
        EXPECT_EQ(c.get_avail(), one);
        c.free_avail(one);
        c.free_node(b, 9);
        report = captured(c, [&] {
            c.check_mem(false);
            c.check_mem(true);
        });
    });
    EXPECT_EQ(outcome, TexRunOutcome::succeeded);
    EXPECT_EQ(report, "New busy locs:");
}

TEST(TexMemory, LowerPoolGrowsAndKeepsPointers)
{
    CoreFixture f;
    f.run([&](ZKTexCore &c) {
        std::vector<pointer> nodes;
        for (int k = 0; k < 600; k++) {
            pointer p = c.get_node(4);
            c.mem(p + 1).cint = k;
            nodes.push_back(p);
        }
        EXPECT_GT(c.lo_mem_max, 2020);
        EXPECT_GT(c.memPool.lowerSize(), size_t(c.lo_mem_max));
        EXPECT_EQ(c.memPool.lowerSize() % 1024, 0u);
        for (int k = 0; k < 600; k++)
            EXPECT_EQ(c.mem(nodes[k] + 1).cint, k);
        std::string report = captured(c, [&] { c.check_mem(false); });
        EXPECT_EQ(report, "");
    });
}

TEST(TexMemory, CopiedBoxKeepsSourceSyncAndNativeWordsUseFullSize)
{
    CoreFixture f;
    f.run([&](ZKTexCore &c) {
        c.line = 12;
        pointer box = c.get_box_node();
        EXPECT_EQ(c.box_sync_line(box), 12);
        EXPECT_EQ(c.box_sync_tag(box), 7);
        c.type(box) = hlist_node;
        c.subtype(box) = 0;
        for (int k = 1; k <= 6; k++)
            c.mem(box + k).cint = 0;
        c.width(box) = 1234;
        // A native word of 300 characters inside the box.
        pointer word = c.get_node(6 + 300);
        c.type(word) = whatsit_node;
        c.subtype(word) = ZKTexCore::nativeWordNode;
        c.nativeWordCapacityField(word) = 300;
        c.nativeWordLength(word) = 300;
        for (int k = 0; k < 300; k++)
            c.mem(word + 6 + k).cint = 'a' + k % 26;
        c.link(word) = null;
        c.list_ptr(box) = word;
        c.line = 99;
        int32_t used = c.var_used;
        pointer copy = c.copy_node_list(box);
        EXPECT_EQ(c.box_sync_line(copy), 12);
        EXPECT_EQ(c.width(copy), 1234);
        pointer inner = c.list_ptr(copy);
        ASSERT_NE(inner, word);
        EXPECT_EQ(c.nativeWordLength(inner), 300);
        EXPECT_EQ(c.mem(inner + 6 + 299).cint, 'a' + 299 % 26);
        EXPECT_EQ(c.var_used, used + 9 + 306);
        c.flush_node_list(copy);
        c.flush_node_list(box);
        EXPECT_EQ(captured(c, [&] { c.check_mem(false); }), "");
    });
}

TEST(TexMemory, DeeplyNestedBoxesCopyAndFlushWithoutRecursion)
{
    CoreFixture f;
    f.run([&](ZKTexCore &c) {
        pointer inner = null;
        for (int k = 0; k < 200000; k++) {
            pointer b = c.get_box_node();
            c.type(b) = vlist_node;
            c.subtype(b) = 0;
            for (int w = 1; w <= 6; w++)
                c.mem(b + w).cint = 0;
            c.list_ptr(b) = inner;
            inner = b;
        }
        pointer copy = c.copy_node_list(inner);
        c.flush_node_list(copy);
        c.flush_node_list(inner);
        EXPECT_EQ(captured(c, [&] { c.check_mem(false); }), "");
    });
}

TEST(TexMemory, FreeingIntoTheWrongAreaIsFatal)
{
    CoreFixture f;
    auto outcome = f.run([&](ZKTexCore &c) { c.free_avail(c.get_node(4)); });
    EXPECT_EQ(outcome, TexRunOutcome::failed);
    EXPECT_NE(f.log().find("Fatal error in MarqelTeX: free_avail: freeing node from multiword area"),
              std::string::npos);
    EXPECT_EQ(f.core->history, fatal_error_stop);
}

TEST(TexStrings, EightBitNumbering)
{
    CoreFixture f;
    f.run([&](ZKTexCore &c) {
        EXPECT_EQ(poolString(c, 0), "^^@");
        EXPECT_EQ(poolString(c, 127), "^^?");
        EXPECT_EQ(poolString(c, 128), "^^80");
        EXPECT_EQ(poolString(c, 160), "^^a0");
        EXPECT_EQ(poolString(c, 65), "A");
        EXPECT_EQ(poolString(c, 257), "buffer size");
        EXPECT_EQ(c.str(TS::buffer_size), 257);
        EXPECT_EQ(c.length(c.str(TS::empty)), 0);
        EXPECT_EQ(c.str(TS::empty), 338);
        // The five parameter names that the driver adds follow the built-in strings.
        EXPECT_EQ(c.init_str_ptr, 256 + kBuiltinStringCount + 5);
        EXPECT_EQ(kBuiltinStringCount, 1147);
        EXPECT_EQ(poolString(c, c.str(TS::dot_dgst)), ".dgst");
        int32_t before = c.pool_ptr;
        str_number s = c.insertStringInCurrentMode("\xc3\xa9");
        EXPECT_EQ(c.length(s), 2);
        EXPECT_EQ(c.str_pool(before), 195);
        EXPECT_EQ(c.str_pool(before + 1), 169);
        EXPECT_TRUE(c.str_eq_str(s, s));
        EXPECT_FALSE(c.str_eq_str(s, c.str(TS::empty)));
    });
}

TEST(TexStrings, UnicodeNumbering)
{
    CoreFixture f(true);
    f.run([&](ZKTexCore &c) {
        EXPECT_EQ(c.str(TS::buffer_size), 65536);
        EXPECT_EQ(poolString(c, 65536), "buffer size");
        EXPECT_EQ(c.init_str_ptr, 65535 + kBuiltinStringCount + 5);
        EXPECT_EQ(c.length(233), 1);
        str_number s = c.insertStringInCurrentMode("\xc3\xa9");
        EXPECT_EQ(c.length(s), 1);
        EXPECT_EQ(c.stringFromPoolString(s), std::u32string(1, U'\u00e9'));
        EXPECT_TRUE(c.str_eq_str(s, 233));
    });
}

TEST(TexStrings, CapacityLimit)
{
    StringPool pool;
    std::string message;
    pool.setOverflowHandler([&](const std::string &m) { message = m; });
    pool.pool_ptr = int32_t(StringPool::kLimit - 10);
    pool.ensureCharactersCapacity(0);
    pool.ensureCharactersCapacity(10);
    EXPECT_EQ(message, "");
    pool.ensureCharactersCapacity(11);
    EXPECT_EQ(message, "String pool characters out of space");
}

TEST(TexPrinting, NumbersAndNames)
{
    CoreFixture f;
    f.run([&](ZKTexCore &c) {
        struct IntCase {
            int32_t n;
            const char *text;
        } ints[] = {{0, "0"},
                    {-1, "-1"},
                    {2147483647, "2147483647"},
                    {-2147483647 - 1, "-2147483648"},
                    {-99999999, "-99999999"},
                    {-100000000, "-100000000"},
                    {-100000009, "-100000009"}};
        for (auto &t : ints)
            EXPECT_EQ(captured(c, [&] { c.print_int(t.n); }), t.text) << t.n;
        struct ScaledCase {
            int32_t s;
            const char *text;
        } scaled[] = {{0, "0.0"},        {65536, "1.0"}, {-32768, "-0.5"}, {1, "0.00002"}, {0x7FFFFFFF, "32767.99998"},
                      {6553, "0.09999"}, {6554, "0.1"}};
        for (auto &t : scaled)
            EXPECT_EQ(captured(c, [&] { c.print_scaled(t.s); }), t.text) << t.s;
        EXPECT_EQ(captured(c, [&] { c.print_roman_int(1984); }), "mcmlxxxiv");
        EXPECT_EQ(captured(c, [&] { c.print_roman_int(0); }), "");
        EXPECT_EQ(captured(c, [&] { c.print_hex(255); }), "\"FF");
        // Into a new string a single character goes unchanged.
        EXPECT_EQ(captured(c, [&] { c.print(13); }), "\r");
        c.selector = log_only;
        c.print_nl(TS::empty);
        c.print(13);
        c.print(c.str(TS::buffer_size));
        c.print_ln();
        EXPECT_EQ(captured(c, [&] { c.print_esc(TS::relax); }), "\\relax");
        c.escape_char() = -1;
        EXPECT_EQ(captured(c, [&] { c.print_esc(TS::relax); }), "relax");
        c.escape_char() = 255;
        EXPECT_EQ(captured(c, [&] { c.print_esc(TS::relax); }), "relax");
        c.escape_char() = '\\';
        EXPECT_EQ(captured(c, [&] { c.print_cs(0); }), "\\IMPOSSIBLE.");
    });
    // In 8-bit mode a single character printed with print shows its
    // printable form; a longer string is written unchanged.
    EXPECT_NE(f.log().find("\n^^Mbuffer size\n"), std::string::npos);
}

TEST(TexPrinting, SelectorsAndTranscriptLines)
{
    CoreFixture f;
    f.run([&](ZKTexCore &c) {
        c.selector = term_only;
        c.tally = 0;
        c.print(c.str(TS::buffer_size));
        EXPECT_EQ(c.tally, 11);
        c.selector = no_print;
        c.print_char('x');
        EXPECT_EQ(c.tally, 12);
        c.selector = term_and_log;
        c.print_nl(TS::empty);
        for (int k = 0; k < 2050; k++)
            c.print_char('z');
        c.print_ln();
        c.new_line_char() = 'Q';
        c.print_char('Q');
        c.print(c.str(TS::buffer_size));
        c.print_ln();
        c.selector = pseudo;
        c.tally = 0;
        c.trick_count = 5;
        for (int k = 0; k < 8; k++)
            c.print_char('a' + k);
        EXPECT_EQ(c.trick_buf[4], 'e');
        EXPECT_EQ(c.trick_buf[5], 0);
    });
    std::string log = f.log();
    EXPECT_NE(log.find("\n" + std::string(2048, 'z') + "\nzz\n\nbuffer size\n"), std::string::npos);
}

TEST(TexPrinting, UnicodeCharactersGoOutAsUTF8)
{
    CoreFixture f(true);
    f.run([&](ZKTexCore &c) {
        c.selector = log_only;
        c.print_nl(TS::empty);
        c.print(233);
        c.print(13);
        c.print_ln();
    });
    EXPECT_NE(f.log().find("\n\xc3\xa9\r\n"), std::string::npos);
}

TEST(TexErrors, HundredErrorsEndTheRun)
{
    CoreFixture f;
    auto outcome = f.run([&](ZKTexCore &c) {
        for (int k = 0; k < 120; k++) {
            c.print_err(TS::Emergency_stop);
            c.help0();
            c.error();
        }
    });
    EXPECT_EQ(outcome, TexRunOutcome::failed);
    EXPECT_NE(f.log().find("(That makes 100 errors; please try again.)"), std::string::npos);
    EXPECT_EQ(f.core->history, fatal_error_stop);
}

TEST(TexErrors, LandingCodesFollowHistory)
{
    {
        CoreFixture f;
        EXPECT_EQ(f.run([](ZKTexCore &c) { c.history = warning_issued; }), TexRunOutcome::succeeded);
    }
    {
        CoreFixture f;
        auto outcome = f.run([](ZKTexCore &c) {
            c.print_err(TS::Emergency_stop);
            c.help1(TS::End_of_file_on_the_terminal_bang);
            c.error();
        });
        EXPECT_EQ(outcome, TexRunOutcome::failed);
        EXPECT_NE(f.log().find("! Emergency stop.\n"), std::string::npos);
        EXPECT_NE(f.log().find("End of file on the terminal!\n"), std::string::npos);
    }
    {
        CoreFixture f;
        EXPECT_EQ(f.run([](ZKTexCore &c) { c.overflow(TS::save_size, save_size); }), TexRunOutcome::failed);
        EXPECT_NE(f.log().find("! TeX capacity exceeded, sorry [save size=100000]."), std::string::npos);
    }
    {
        CoreFixture f;
        f.run([](ZKTexCore &c) {
            c.history = error_message_issued;
            c.confusion(TS::curlevel);
        });
        EXPECT_NE(f.log().find("! I can't go on meeting you like this."), std::string::npos);
    }
    {
        // Error-stop mode with no terminal input stops instead of waiting.
        CoreFixture f;
        auto outcome = f.run([](ZKTexCore &c) {
            c.interaction = error_stop_mode;
            c.print_err(TS::Emergency_stop);
            c.help0();
            c.error();
        });
        EXPECT_EQ(outcome, TexRunOutcome::failed);
        EXPECT_NE(f.log().find("End of file on the terminal!"), std::string::npos);
    }
}

TEST(TexEquivalents, PrimitivesInTheirPlaces)
{
    for (bool unicode : {false, true}) {
        CoreFixture f(unicode);
        f.run([&](ZKTexCore &c) {
            auto lookup = [&](const char *name) {
                int32_t l = int32_t(std::strlen(name));
                for (int32_t k = 0; k < l; k++)
                    c.buffer[c.first + k] = name[k];
                return c.id_lookup(c.first, l);
            };
            struct Case {
                const char *name;
                int32_t cmd, chr;
            } cases[] = {
                {"lastnodetype", last_item, 3},
                {"eTeXversion", last_item, 27},
                {"badness", last_item, 5},
                {"numexpr", last_item, 46},
                {"jobname", convert, 26},
                {"eTeXrevision", convert, 5},
                {"TeXXeTstate", assign_int, int_base + 84},
                {"tracingassigns", assign_int, int_base + 75},
                {"synctex", assign_int, int_base + 55},
                {"pdfpagewidth", assign_dimen, dimen_base + 21},
                {"relax", relax, unicode ? 65536 : 256},
                {"span", tab_mark, unicode ? 65537 : 256},
                {"crcr", car_ret, unicode ? 65539 : 258},
                {"everyeof", assign_toks, every_eof_loc},
            };
            for (auto &t : cases) {
                pointer p = lookup(t.name);
                ASSERT_NE(p, undefined_control_sequence) << t.name;
                EXPECT_EQ(c.eq_type(p), t.cmd) << t.name;
                EXPECT_EQ(c.equiv(p), t.chr) << t.name;
                EXPECT_EQ(c.eq_level(p), level_one) << t.name;
            }
            EXPECT_EQ(lookup("undefinedname"), undefined_control_sequence);
            EXPECT_EQ(c.eq_type(frozen_relax), relax);
            EXPECT_EQ(c.text(frozen_fi), c.str(TS::fi));
            EXPECT_EQ(c.eq_type(c.par_loc), par_end);
            EXPECT_EQ(c.del_code(254), -1);
            EXPECT_EQ(c.del_code(255), unicode ? -1 : 0);
            EXPECT_EQ(c.cat_code('\\'), escape);
            EXPECT_EQ(c.math_code('A'), var_code + 0x100 + 'A');
            EXPECT_EQ(c.eTeX_mode, 1);
        });
    }
}

TEST(TexEquivalents, HashFillsUpWithOverflow)
{
    CoreFixture f;
    auto outcome = f.run([&](ZKTexCore &c) {
        c.no_new_control_sequence = false;
        for (int32_t n = 0; n < 200000; n++) {
            std::string name = "x" + std::to_string(n);
            for (size_t k = 0; k < name.size(); k++)
                c.buffer[c.first + int32_t(k)] = name[k];
            c.id_lookup(c.first, int32_t(name.size()));
        }
    });
    EXPECT_EQ(outcome, TexRunOutcome::failed);
    EXPECT_NE(f.log().find("! TeX capacity exceeded, sorry [hash size=80000]."), std::string::npos);
}

TEST(TexGrouping, LocalAndGlobalAssignmentsAreRestored)
{
    CoreFixture f;
    f.run([&](ZKTexCore &c) {
        pointer count5 = count_base + 5, count6 = count_base + 6;
        c.new_save_level(simple_group);
        c.eq_word_define(count5, 42);
        c.geq_word_define(count6, 7);
        c.eq_define(frozen_relax - 1000, call, null); // an unused hash location
        EXPECT_EQ(c.eqtb[count5].cint, 42);
        c.unsave();
        EXPECT_EQ(c.eqtb[count5].cint, 0);
        EXPECT_EQ(c.eqtb[count6].cint, 7);
        EXPECT_EQ(c.eq_type(frozen_relax - 1000), undefined_cs);
        EXPECT_EQ(c.cur_level, level_one);
        EXPECT_EQ(c.save_ptr, 0);
    });
}

TEST(TexGrouping, SparseRegisterLivesOnlyInsideItsGroup)
{
    CoreFixture f;
    f.run([&](ZKTexCore &c) {
        int32_t used = c.var_used;
        c.new_save_level(simple_group);
        c.find_sa_element(int_val, 300, true);
        c.sa_w_def(c.cur_ptr, 11);
        c.find_sa_element(int_val, 300, false);
        ASSERT_NE(c.cur_ptr, null);
        EXPECT_EQ(c.sa_int(c.cur_ptr), 11);
        c.unsave();
        c.find_sa_element(int_val, 300, false);
        EXPECT_EQ(c.cur_ptr, null);
        EXPECT_EQ(c.var_used, used);
    });
}

TEST(TexGrouping, GroupingLevelsOverflow)
{
    CoreFixture f;
    auto outcome = f.run([&](ZKTexCore &c) {
        for (int k = 0; k < 1100; k++)
            c.new_save_level(simple_group);
    });
    EXPECT_EQ(outcome, TexRunOutcome::failed);
    EXPECT_NE(f.log().find("[grouping levels=1023]"), std::string::npos);
}

TEST(TexGrouping, AfterGroupTokensComeBackInOrder)
{
    CoreFixture f;
    f.run([&](ZKTexCore &c) {
        c.new_save_level(simple_group);
        c.save_for_after(makeToken(letter, 'a'));
        c.save_for_after(makeToken(letter, 'b'));
        c.unsave();
        ASSERT_EQ(c.state(), token_list);
        pointer p = c.loc();
        ASSERT_NE(p, null);
        EXPECT_EQ(c.info(p), makeToken(letter, 'a'));
        ASSERT_NE(c.link(p), null);
        EXPECT_EQ(c.info(c.link(p)), makeToken(letter, 'b'));
    });
}

TEST(TexInputStack, LevelsPushAndPop)
{
    CoreFixture f;
    auto outcome = f.run([&](ZKTexCore &c) {
        int32_t base = c.input_ptr, open = c.in_open;
        pointer list = c.get_avail();
        c.info(list) = makeToken(other_char, '1');
        c.back_list(list);
        EXPECT_EQ(c.input_ptr, base + 1);
        EXPECT_EQ(c.token_type(), backed_up);
        c.begin_file_reading();
        EXPECT_EQ(c.in_open, open + 1);
        EXPECT_EQ(c.state(), mid_line);
        c.end_file_reading();
        c.end_token_list();
        EXPECT_EQ(c.input_ptr, base);
        EXPECT_EQ(c.in_open, open);
        for (int k = 0; k < 200; k++)
            c.begin_file_reading();
    });
    EXPECT_EQ(outcome, TexRunOutcome::failed);
    EXPECT_NE(f.log().find("[text input levels=100]"), std::string::npos);
}

TEST(TexFiles, TranscriptAndMissingInput)
{
    CoreFixture f;
    f.files->inputs["main.tex"] = "first line\n";
    f.run([&](ZKTexCore &c) {
        EXPECT_EQ(poolString(c, c.job_name), "main");
        EXPECT_EQ(c.line, 1);
        EXPECT_EQ(c.buffer[c.start()], 'f');
        EXPECT_EQ(c.buffer[c.limit()], 13);
        c.cur_name = c.insertStringInCurrentMode("nothere");
        c.cur_area = c.str(TS::empty);
        c.cur_ext = c.str(TS::dot_tex);
        c.openCurrentInputFile();
    });
    std::string log = f.log();
    EXPECT_EQ(log.rfind("This is MarqelTeX (based on TeX Version 3.14159265 with e-TeX extensions) running in "
                        "extended mode",
                        0),
              0u);
    EXPECT_NE(log.find("(main.tex"), std::string::npos);
    EXPECT_NE(log.find("! I can't find file `nothere.tex'."), std::string::npos);
    EXPECT_NE(log.find("*** (job aborted, file error in nonstop mode)"), std::string::npos);
}

TEST(TexMemory, DiscardedPoolsGoBackToTheSystemAndReadAsZero)
{
    MemoryPool pool;
    // Eight megabytes of the lower pool and a megabyte of the upper one,
    // every word written.
    const int32_t lower = int32_t((size_t(8) << 20) / sizeof(memory_word));
    const int64_t upper = int64_t((size_t(1) << 20) / sizeof(memory_word));
    ASSERT_TRUE(pool.ensureLower(lower - 1));
    ASSERT_TRUE(pool.ensureUpperWords(upper));
    for (int32_t p = 0; p < lower; p++)
        pool.word(p).hh.rh = p + 1;
    for (int64_t k = 0; k < upper; k++)
        pool.word(int32_t(MemoryPool::kUpperOrigin - k)).hh.rh = 7;
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    const size_t bytes = size_t(lower) * sizeof(memory_word) / page * page;
    auto resident = [&] {
        std::vector<unsigned char> pages(bytes / page);
        EXPECT_EQ(::mincore(pool.lowerWords(), bytes, pages.data()), 0);
        size_t n = 0;
        for (unsigned char r : pages)
            n += r & 1;
        return n;
    };
    EXPECT_EQ(resident(), bytes / page);
    const size_t lowerSize = pool.lowerSize(), upperSize = pool.upperSize();

    pool.discardWords();
    EXPECT_EQ(resident(), 0u);
    EXPECT_EQ(pool.lowerSize(), lowerSize);
    EXPECT_EQ(pool.upperSize(), upperSize);
    int32_t nonZero = 0;
    for (int32_t p = 0; p < lower; p++)
        nonZero += pool.word(p).hh.rh != 0;
    EXPECT_EQ(nonZero, 0);
    EXPECT_EQ(pool.word(int32_t(MemoryPool::kUpperOrigin)).hh.rh, 0);
    // The pools stay usable.
    pool.word(lower - 1).hh.rh = 5;
    EXPECT_EQ(pool.word(lower - 1).hh.rh, 5);
}

TEST(TexMemory, NodePlacesAreKeptExactlyInPagesThatGrowWithTheNodes)
{
    NodeSourceTable table;
    using Place = NodeSourceTable::Place;
    // Places of every size: those a page holds in four bytes, and those
    // that make it hold eight (a line past 2^22 - 1, a line or file below
    // 0), with the places noted before them in the same page.
    struct Case {
        int32_t node;
        Place place;
    } cases[] = {
        {2, {1, 1}},    {4, {255, (1 << 22) - 1}},      {6, {70000, 5}}, {8, {3, 1 << 22}},
        {11, {-1, -1}}, {13, {2000000000, 2000000000}}, {15, {0, 9}},    {mem_max - 2, {9, 123456}},
    };
    for (const auto &c : cases)
        table.set(c.node, c.place);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.node);
        EXPECT_EQ(table.get(c.node), c.place);
    }
    // A node never noted, or a pointer below 0, has no place.
    EXPECT_EQ(table.get(0), Place{});
    EXPECT_EQ(table.get(-4), Place{});
    EXPECT_EQ(table.get(mem_max - 6), Place{});
    EXPECT_EQ(table.get(20), Place{});
    // A node made again at a place reads the last one.
    table.set(8, {2, 2});
    EXPECT_EQ(table.get(8), (Place{2, 2}));

    // Far apart nodes take a page each, not the span between them.
    const size_t packedPage = NodeSourceTable::kPageEntries * sizeof(uint32_t);
    const size_t directory = ((size_t(mem_max) / 2 >> NodeSourceTable::kPageShift) + 1) * 2 * sizeof(void *);
    EXPECT_LE(table.bytesHeld(), 3 * packedPage + directory);
    table.release();
    EXPECT_EQ(table.bytesHeld(), 0u);
    EXPECT_EQ(table.get(mem_max - 2), Place{});
    EXPECT_EQ(table.get(2), Place{});

    // More files than a packed place can name: each place still reads back.
    for (int32_t k = 0; k < 1500; ++k)
        table.set(2 * k, {k + 1, k});
    for (int32_t k = 0; k < 1500; ++k)
        ASSERT_EQ(table.get(2 * k), (Place{k + 1, k})) << k;
    table.release();

    // Node memory full of two-word nodes: four bytes for each, never a
    // doubled table.
    const int32_t words = 24 << 20;
    for (int32_t p = 0; p + 1 < words; p += 2)
        table.set(p, {1 + p % 3, p / 140});
    EXPECT_LE(table.bytesHeld(), size_t(words) / 2 * sizeof(uint32_t) + packedPage + directory);
    for (int32_t p : {0, 2, words / 2, words - 2})
        EXPECT_EQ(table.get(p), (Place{1 + p % 3, p / 140})) << p;
}
