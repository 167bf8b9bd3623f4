#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/fonts/PlainFontMetrics.h"
#include "engine/tex/MemoryPool.h"
#include "engine/tex/NodeSourceTable.h"
#include "engine/tex/StringPool.h"
#include "engine/tex/TexServices.h"
#include "engine/tex/TexTypes.h"
#include "engine/tex/driver/ErrorManager.h"
#include "engine/tex/driver/ExpandingCommand.h"
#include "engine/tex/driver/ReadonlyCommand.h"
#include "engine/tex/driver/StopPoint.h"

namespace zkt {

class OutputFont;
class OutputFontId;
struct StateImage;

// One level of the input stack.
struct in_state_record {
    int16_t state_field;
    int16_t index_field;
    int32_t start_field;
    int32_t loc_field;
    int32_t limit_field;
    int32_t name_field;
    int32_t syncFileId;
};

// One level of the semantic nest.
struct list_state_record {
    int16_t mode_field;
    int32_t head_field;
    int32_t tail_field;
    int32_t eTeX_aux_field;
    int32_t pg_field;
    int32_t ml_field;
    memory_word aux_field;
};

// Per open text level: the file and what e-TeX remembers about the level.
struct input_file_record {
    TexFile file;
    int32_t line_stack;
    uint8_t eof_seen;
    int32_t grp_stack;
    int32_t if_stack;
};

// Every global of TeX and e-TeX that has a fixed size. It holds no pointers
// into the process (only indices into the pools and opaque file handles), so
// it is written and read whole when the engine state is saved. The growable
// arrays (memory, string pool, stacks) live beside it in the core.
struct ntexstate {
    // Switches of the job.
    bool debugEnabled;
    bool statisticsEnabled;

    // Dynamic memory.
    int32_t avail, mem_end, rover, var_used, dyn_used;
    int32_t was_mem_end, was_lo_max, was_hi_min;
    bool panicking;

    // Line buffer positions (the buffer itself belongs to the line input).
    int32_t first, last, max_buf_stack;

    // Printing.
    uint8_t selector;
    TexFile log_file;
    TexFile write_file[16];
    bool write_open[18];
    int32_t tally, term_offset, file_offset;
    int32_t trick_buf[error_line + 1];
    int32_t trick_count, first_count;
    uint8_t old_setting;
    uint8_t dig[23];
    int64_t logFileBytesWritten;

    // Errors.
    uint8_t interaction;
    bool deletions_allowed, set_box_allowed;
    uint8_t history;
    int8_t error_count;
    str_number help_line[6];
    uint8_t help_ptr;
    bool use_err_help;
    int32_t interrupt;
    bool OK_to_interrupt;

    // Equivalents and the hash.
    memory_word eqtb[eqtb_size + 1];
    int16_t xeq_level[eqtb_size - int_base + 1];
    two_halves hash[undefined_control_sequence - hash_base];
    int32_t hash_used;
    bool no_new_control_sequence;
    int32_t cs_count;
    int32_t par_loc, par_token, write_loc;

    // Start-up.
    int32_t bad;
    int32_t init_pool_ptr, init_str_ptr;
    str_number format_ident;
    TexFile fmt_file;
    int32_t magic_offset;
    int32_t time_, day_, month_, year_;

    // Grouping.
    int32_t save_ptr, max_save_stack;
    int16_t cur_level;
    uint8_t cur_group;
    int32_t cur_boundary;
    uint8_t eTeX_mode;
    int32_t max_reg_num;
    str_number max_reg_help_line;
    int32_t sa_root[mark_val + 1];
    int32_t cur_ptr;
    memory_word sa_null;
    int32_t sa_chain;
    int16_t sa_level;

    // The semantic nest.
    list_state_record nest[nest_size + 1];
    int32_t nest_ptr, max_nest_stack;
    list_state_record cur_list;
    int32_t shown_mode;

    // Current command and token.
    int32_t cur_cmd, cur_chr, cur_cs, cur_tok;
    int32_t cur_val;
    uint8_t cur_val_level;

    // The input stack.
    in_state_record cur_input;
    int32_t input_ptr, max_in_stack;
    int32_t in_open, open_parens;
    int32_t line;
    int32_t param_ptr, max_param_stack;
    int32_t base_ptr;
    uint8_t scanner_status;
    int32_t warning_index, def_ref;
    int32_t align_state;
    bool force_eof;
    int32_t pseudo_files;
    int32_t cond_ptr;
    int32_t cur_if, if_limit, if_line, skip_line;
    int32_t long_state;
    int32_t cur_align;
    uint8_t read_open[17];
    TexFile read_file[16];
    int32_t radix, cur_order;
    bool arith_error;
    int32_t tex_remainder;
    int32_t cur_mark[split_bot_mark_code + 1];
    int32_t last_tokens_string;
    // Page builder and main control values that the scanners read.
    uint8_t page_contents;
    bool output_active;
    int32_t page_so_far[8];
    int32_t dead_cycles, insert_penalties, last_badness;
    int32_t last_penalty, last_kern, last_glue, last_node_type;
    int32_t mag_set;

    // File names and the transcript.
    str_number cur_name, cur_area, cur_ext;
    int32_t area_delimiter, ext_delimiter;
    bool quoted_filename;
    bool name_in_progress;
    str_number job_name;
    str_number log_name;
    bool log_opened;
    str_number output_file_name;

    // Globals of the later stages, one file per topic.
#include "engine/tex/state/MainControl.inc"
#include "engine/tex/state/Boxes.inc"
#include "engine/tex/state/FontMetrics.inc"
#include "engine/tex/state/Lists.inc"
#include "engine/tex/state/Pages.inc"
#include "engine/tex/state/ShipOut.inc"
#include "engine/tex/state/LineBreak.inc"
#include "engine/tex/state/Math.inc"
};

static_assert(std::is_trivially_copyable_v<ntexstate>);

// How a run ended: the landing code of the driver's jump.
enum class TexRunOutcome : int {
    notRun = 0,
    succeeded = 1, // history at most warning_issued
    failed = 2,
};

// The built-in TeX engine: TeX 3.14159265 with e-TeX 2.6. The globals of the
// published program are the fields of its state record (a base of the core),
// its procedures are the core's methods under their published names.
class ZKTexCore : public ntexstate, public ErrorManager {
public:
    memory_word &mem(int32_t p) { return memPool.word(p); }
    quarterword &eq_level(int32_t p) { return eqtb[p].hh.b1; }
    quarterword &eq_type(int32_t p) { return eqtb[p].hh.b0; }
    int32_t &equiv(int32_t p) { return eqtb[p].hh.rh; }
    int32_t &int_par(int32_t k) { return eqtb[int_base + k].cint; }
    int32_t &dimen_par(int32_t k) { return eqtb[dimen_base + k].sc; }

#include "engine/tex/TexAccessors.inc"
    int32_t &lig_ptr(int32_t p) { return link(lig_char(p)); }

    explicit ZKTexCore(std::shared_ptr<TexFileServices> services);
    // A core made with new lives in fresh anonymous pages (huge pages where
    // the system has them), which read as zero: the state record starts
    // zeroed without a write to every byte.
    static void *operator new(std::size_t size);
    static void operator delete(void *p, std::size_t size);
    ~ZKTexCore();
    ZKTexCore(const ZKTexCore &) = delete;
    ZKTexCore &operator=(const ZKTexCore &) = delete;

    // Runs one job to its end and returns the landing code of the jump with
    // which every run ends.
    TexRunOutcome runJob(const TexJobSettings &job);
    // True once the last run went through its final clean-up (it was not
    // stopped, and no fatal error ended it early).
    bool runEndedNormally = false;
    // Gives the memory of the finished run's tables back to the system (the
    // node memory and the nodes' source places, the table of equivalents,
    // its save levels and the hash),
    // which then read as zero: for an engine whose last run this was, before
    // its pages are made into the finished file. The next run loads them
    // afresh; until then the registers are not read.
    void releaseTables();
    bool tablesReleased() const { return _tablesReleased; }
    // Gives the node memory and the nodes' source places back alone (they
    // then read as zero and empty): every run sets its node memory up afresh
    // from its format or saved state, so no later run reads what one left.
    void releaseNodes();
    // The node memory's words held for the two pools.
    size_t nodeWordsHeld() const { return memPool.lowerSize() + memPool.upperSize(); }
    // Set for an engine that runs no job after this one: \dump then gives
    // the node memory back as soon as it is written, rather than keep it
    // beside the format while the rest is written (nothing reads the nodes
    // after a dump, which ends the run).
    bool releaseNodesOnceDumped = false;
    // Starts a run from scratch (tables, strings, main input file) and then
    // runs `body` inside it; the run ends through the same jump as runJob.
    // Used by the driver's tests of single procedures.
    TexRunOutcome runWithBody(const TexJobSettings &job, const std::function<void()> &body);

    // Set from another thread to stop the running job.
    std::atomic<uint8_t> abortRequested{0};

    // Parameters and commands that the driver adds, by name.
    std::map<std::string, int32_t> dynamicIntegerParameters;
    std::map<std::string, int32_t> dynamicDimensionParameters;
    // Read-only commands by their last_item modifier (6 to 25) and expanding
    // commands by their convert code (6 to 25), each entered as a primitive.
    std::map<int32_t, std::shared_ptr<ReadonlyCommand>> readonlyCommands;
    std::map<int32_t, std::shared_ptr<ExpandingCommand>> expandingCommands;
    // Give a command the next free code; false (and nothing added) when the
    // slots are used up.
    bool addReadonlyCommand(std::shared_ptr<ReadonlyCommand> command);
    bool addExpandingCommand(std::shared_ptr<ExpandingCommand> command);
    void addStandardDriverParameters();

    // ---- The non-local jump out of a run.
    [[noreturn]] void abortRun(int a);
    [[noreturn]] void finalEnd();
    [[noreturn]] void abortRunForHistory();
    [[noreturn]] void fatalError(const std::string &message);
    // The engine's members report through these: a fatal error ends the
    // run; an internal error is printed on a line of its own and the run
    // goes on.
    [[noreturn]] void fatalError(const zkc::String &message) override { fatalError(message.stdString()); }
    [[noreturn]] void fatalError(const char *message) { fatalError(std::string(message)); }
    void internalError(const zkc::String &message) override;
    // A TeX error naming font `f`, whose characters cannot be drawn (once
    // per font and job).
    void reportUndrawableFont(int32_t f);
    void checkAbortRequest();
    void closeFilesLeftOpen();

    // ---- Character mode.
    bool isUnicodeMode() const { return unicodeMode; }
    int32_t unicodeEqtbOffset() const { return unicodeMode ? 65279 : 0; }
    int32_t maxCharacterCode() const { return unicodeMode ? 65535 : 255; }
    int32_t characterCodeBound() const { return unicodeMode ? 65537 : 256; }
    int32_t crCode() const { return characterCodeBound() + 1; }
    int32_t crCrCode() const { return characterCodeBound() + 2; }
    int32_t tooBigCharacter() const { return unicodeMode ? 65536 : 256; }
    bool isIniVersion() const { return iniVersion; }
    int32_t span_code = 256, cr_code = 257, cr_cr_code = 258, non_char = 258;

    // ---- Memory (fields of nodes are in TexAccessors.inc).
    int32_t &lo_mem_max;
    int32_t &hi_mem_min;
    MemoryPool memPool;

    // The one-word and variable-size allocators; the common cases inline.
    pointer get_avail()
    {
        pointer p = avail;
        if (p == null) [[unlikely]]
            return get_avail_from_new_memory();
        avail = link(p);
        link(p) = null;
        if (statisticsEnabled)
            dyn_used++;
        return p;
    }
    pointer get_avail_from_new_memory();
    void fast_get_avail(pointer &p) { p = get_avail(); }
    void free_avail(pointer p)
    {
        if (p < memPool.hiMemMin) [[unlikely]]
            fatalError("free_avail: freeing node from multiword area");
        link(p) = avail;
        avail = p;
        if (statisticsEnabled)
            dyn_used--;
    }
    pointer get_node(int32_t s);
    pointer get_box_node();
    void free_node(pointer p, int32_t s)
    {
        if (p > memPool.loMemMax) [[unlikely]]
            fatalError("free_node: freeing node from avail area");
        node_size(p) = s;
        link(p) = empty_flag;
        pointer q = llink(rover);
        llink(p) = q;
        rlink(p) = rover;
        llink(rover) = p;
        rlink(q) = p;
        if (statisticsEnabled)
            var_used -= s;
    }
    void flush_list(pointer p);
    void flush_node_list(pointer p);
    pointer copy_node_list(pointer p);
    // A new node of the size of whatsit p, with the references p holds raised;
    // `words` is set to the number of words to copy into it.
    pointer newCopyOfWhatsit(pointer p, int32_t &words);
    void delete_glue_ref(pointer p);
    void delete_token_ref(pointer p)
    {
        if (token_ref_count(p) == null)
            flush_list(p);
        else
            token_ref_count(p)--;
    }
    void add_token_ref(pointer p) { token_ref_count(p)++; }
    void add_glue_ref(pointer p) { glue_ref_count(p)++; }
    void check_mem(bool print_locs);
    void search_mem(pointer p);
    void initializeMemory();
    bool freeFlag(int32_t p) const;
    void setFreeFlag(int32_t p, bool v);
    bool wasFreeFlag(int32_t p) const;
    void setWasFreeFlag(int32_t p, bool v);
    int32_t &box_sync_tag(int32_t p) { return mem(p + 7).cint; }
    int32_t &box_sync_line(int32_t p) { return mem(p + 8).cint; }
    // Where glue, kern and math nodes were made (file and line), for the
    // SyncTeX records of the pages: kept beside `mem`, by the node.
    using NodeSource = NodeSourceTable::Place;
    NodeSourceTable nodeSources;
    void noteNodeSource(pointer p) { nodeSources.set(p, {cur_input.syncFileId, line}); }
    NodeSource nodeSource(pointer p) const { return nodeSources.get(p); }
    void copyNodeSource(pointer from, pointer to) { nodeSources.set(to, nodeSources.get(from)); }
    // The file and line the SyncTeX records of characters take while a page
    // ships out: those of the last box or node met.
    NodeSource shipSyncCurrent;
    // Whether \synctex was 0 as the page being shipped out began: it then
    // gets no records.
    bool shipSyncOff = false;
    // Whether \synctex has taken effect in this run: it was not 0 as a file
    // was opened or a page shipped out (or the run resumed a saved state).
    // A SyncTeX file names the files opened from then on, and the main file;
    // those opened before keep their records but have no name in it.
    bool syncInputsNamed = false;
    void noteSyncInputFile(int32_t fileId, bool mainFile);
    // A clipped image's record where it is drawn (a form of its own in
    // pdfTeX's output), numbered in the run's order.
    // When the part drawn does not begin at the image's left edge, the form
    // moves it left by glue, recorded at (glueH, glueV) in scaled points
    // (glueH is not 0).
    int32_t syncFormCount = 0;
    void outputSyncFormRecord(int64_t glueH, int64_t glueV);
    // Whether glue or a rule was recorded since the last box began, and where
    // it ended: a kern read from another line is recorded there.
    bool shipSyncAfterGlue = false;
    scaled shipSyncGlueH = 0;
    void outputSyncRecord(int kind, NodeSource source, scaled h, scaled v, scaled width = 0, scaled height = 0,
                          scaled depth = 0);
    quarterword &nativeWordCapacityField(int32_t p) { return mem(p + 4).qqqq.b0; }
    quarterword &nativeWordFont(int32_t p) { return mem(p + 4).qqqq.b1; }
    quarterword &nativeWordLength(int32_t p) { return mem(p + 4).qqqq.b3; }
    int32_t nativeWordSize(int32_t p) { return 6 + nativeWordCapacityField(p); }
    static constexpr int32_t nativeWordNode = 5;
    // The capacity and length of a native word are 16-bit fields: a longer
    // run of characters is held in several nodes.
    static constexpr int32_t maxNativeWordLength = 65535;

    // ---- Strings.
    StringPool strings;
    int32_t &pool_ptr;
    int32_t &str_ptr;
    int32_t str(TS s) const { return int32_t(s) + unicodeEqtbOffset(); }
    int32_t &str_start(str_number s) { return strings.stringStart(unicodeMode ? s - 65535 : s); }
    int32_t str_pool(int32_t k) const { return strings.characterAt(k); }
    int32_t length(str_number s);
    int32_t cur_length() { return pool_ptr - str_start(str_ptr); }
    void append_char(int32_t c)
    {
        strings.setCharacterAt(pool_ptr, c);
        pool_ptr++;
    }
    void flush_char() { pool_ptr--; }
    void str_room(int32_t n) { strings.ensureCharactersCapacity(n); }
    str_number make_string();
    void flush_string();
    bool str_eq_buf(str_number s, int32_t k);
    bool str_eq_str(str_number s, str_number t);
    bool get_strings_started();
    str_number insertStringIntoStringPool(const std::u32string &s);
    str_number insertUTF8IntoStringPool(const std::string &utf8);
    str_number insertStringInCurrentMode(const std::string &utf8);
    std::u32string stringFromPoolString(str_number s);
    std::u32string currentString();
    bool isFirstPoolString(str_number s) const { return s >= (unicodeMode ? 65535 : 256); }

    // ---- Printing.
    // Hands the bytes printed so far to the file services (they are
    // otherwise handed over a line at a time).
    void flushOutputBytes();
    void print_ln();
    void print_char(int32_t c);
    void print(str_number s);
    void print(TS s) { print(str(s)); }
    void slow_print(str_number s);
    void print_nl(str_number s);
    void print_nl(TS s) { print_nl(str(s)); }
    void print_esc(str_number s);
    void print_esc(TS s) { print_esc(str(s)); }
    void print_the_digs(int32_t k);
    void print_int(int32_t n);
    void print_cs(int32_t p);
    void sprint_cs(pointer p);
    void print_file_name(str_number n, str_number a, str_number e);
    void print_size(int32_t s);
    void print_two(int32_t n);
    void print_hex(int32_t n);
    void print_roman_int(int32_t n);
    void print_scaled(scaled s);
    void print_current_string();
    void printString(const std::u32string &s);
    void printASCII(const char *s);
    void printCharacterCodeToFile(TexFile f, int32_t c);
    void printStringToFile(TexFile f, const std::u32string &s);
    void update_terminal() {}
    void begin_diagnostic();
    void end_diagnostic(bool blank_line);
    void print_write_whatsit(TS s, pointer p);

    // ---- Errors.
    void print_err(str_number s)
    {
        print_nl(TS::bang_sp);
        print(s);
    }
    void print_err(TS s) { print_err(str(s)); }
    void help0() { help_ptr = 0; }
    void help1(TS a);
    void help2(TS a, TS b);
    void help3(TS a, TS b, TS c);
    void help4(TS a, TS b, TS c, TS d);
    void help5(TS a, TS b, TS c, TS d, TS e);
    void help6(TS a, TS b, TS c, TS d, TS e, TS f);
    void error();
    void int_error(int32_t n);
    void back_error();
    void ins_error();
    void mu_error();
    void normalize_selector();
    [[noreturn]] void succumb();
    [[noreturn]] void fatal_error(str_number s);
    [[noreturn]] void fatal_error(TS s) { fatal_error(str(s)); }
    [[noreturn]] void overflow(TS s, int32_t n);
    [[noreturn]] void confusion(TS s);
    [[noreturn]] void confusion(const char *s);
    [[noreturn]] void jump_out();
    void give_err_help();
    void clear_for_error_prompt();
    void term_input();
    void prompt_input(TS s)
    {
        print(s);
        term_input();
    }
    void debug_help();
    bool cinputln(TexFile f, bool bypass);

    // ---- Equivalents, hash and primitives.
    int32_t &count(int32_t k) { return eqtb[count_base + k].cint; }
    int32_t &dimen(int32_t k) { return eqtb[scaled_base + k].sc; }
    int32_t &del_code(int32_t k) { return eqtb[del_code_base + k].cint; }
    int32_t &time_par() { return int_par(time_code); }
    int16_t &xeq_level_of(int32_t p) { return xeq_level[p - int_base]; }
    int32_t &text(int32_t p) { return hash[p - hash_base].lh; }
    int32_t &next(int32_t p) { return hash[p - hash_base].rh; }
    int32_t font_id_text(int32_t f) { return text(font_id_base + f); }
    bool end_line_char_inactive() { return end_line_char() < 0 || end_line_char() > 255; }
    pointer id_lookup(int32_t j, int32_t l);
    void primitive(str_number s, int32_t c, int32_t o);
    void generatePrimitives();
    void generateTeXPrimitives();
    void generateETeXPrimitives();
    void generateDriverIntegerParameters();
    void generateDriverDimensionParameters();
    void generateDriverReadonlyCommands();
    void generateDriverExpandingCommands();
    void initializeEquivalents();
    int32_t *integerParameterForName(const std::string &name);

    // ---- Start-up.
    void tex_body();
    void main_control();
    // The token t at l of the token list being read, taken when it is a
    // control sequence that is not outer and cannot end an alignment entry,
    // or a character that is not a tab or parameter mark (they can end an
    // alignment entry or stand for an argument); a brace changes the
    // alignment state. False, and nothing changed, for any other token.
    [[gnu::always_inline]] bool takePlainListToken(pointer l, int32_t t)
    {
        if (t >= cs_token_flag) {
            int32_t cs = t - cs_token_flag;
            int32_t cmd = eq_type(cs);
            if (cmd < outer_call && (cmd > car_ret || cmd < tab_mark)) {
                cur_input.loc_field = link(l);
                cur_cs = cs;
                cur_cmd = cmd;
                cur_chr = equiv(cs);
                return true;
            }
        } else {
            int32_t cmd = tokenCommand(t);
            if (cmd > car_ret || cmd < tab_mark) {
                cur_input.loc_field = link(l);
                cur_cs = 0;
                cur_cmd = cmd;
                cur_chr = tokenCharacter(t);
                if (cmd == left_brace)
                    align_state++;
                else if (cmd == right_brace)
                    align_state--;
                return true;
            }
        }
        return false;
    }
    // A character of the current line that get_next gives back as it
    // stands (letters, other characters, braces, math shifts, parameter and
    // subscript characters, a space in the middle of a line): taken with
    // true; anything else is left for getNextInFull.
    [[gnu::always_inline]] bool takePlainLineCharacter()
    {
        int32_t l = cur_input.loc_field;
        if (l > cur_input.limit_field)
            return false;
        int32_t c = buffer[l];
        int32_t cat = cat_code(c);
        switch (cat) {
        case left_brace: align_state++; [[fallthrough]];
        case right_brace:
            if (cat == right_brace)
                align_state--;
            [[fallthrough]];
        case letter:
        case other_char:
        case math_shift:
        case mac_param:
        case sub_mark:
            cur_input.loc_field = l + 1;
            cur_input.state_field = mid_line;
            cur_cs = 0;
            cur_cmd = cat;
            cur_chr = c;
            return true;
        case spacer:
            // A space in the middle of a line; others are skipped.
            if (cur_input.state_field == mid_line) {
                cur_input.loc_field = l + 1;
                cur_input.state_field = skip_blanks;
                cur_cs = 0;
                cur_cmd = spacer;
                cur_chr = ' ';
                return true;
            }
            return false;
        default: return false;
        }
    }
    // The commonest tokens are taken here; everything else (and every
    // token when a stop is requested) goes through getNextInFull.
    [[gnu::always_inline]] void get_next()
    {
    restart:
        if (!abortRequested.load(std::memory_order_relaxed)) [[likely]] {
            if (cur_input.state_field == token_list) {
                pointer l = cur_input.loc_field;
                if (l == null) {
                    // A finished list is left here, and the token after it
                    // taken as any other.
                    end_token_list();
                    goto restart;
                }
                if (takePlainListToken(l, info(l)))
                    return;
            } else if (takePlainLineCharacter()) {
                return;
            }
        }
        getNextInFull();
    }
    void getNextInFull();
    bool reduceExpandedCode(int32_t k, int32_t cat);
    void get_token();
    void getTokenInFull();
    // get_token for the loops that read arguments and definitions: a token
    // of a token list that get_next gives back as it stands is its own
    // cur_tok, taken here; anything else goes through get_token.
    [[gnu::always_inline]] void get_list_token()
    {
        if (cur_input.state_field == token_list && !abortRequested.load(std::memory_order_relaxed)) [[likely]] {
            pointer l = cur_input.loc_field;
            if (l != null) {
                int32_t t = info(l);
                if (takePlainListToken(l, t)) {
                    cur_tok = t;
                    return;
                }
            }
        }
        get_token();
    }
    // The copying of a group's tokens by the loops that read arguments and
    // definitions from a token list: the tokens at loc that get_next would
    // give back as they stand, and that `stop(t, cmd)` lets through, are
    // taken and put after p (the last node of the list being made) while the
    // free list has nodes, with align_state and `unbalance` following the
    // braces, as get_list_token and the loop's own store would have done
    // token by token. Ends at the list's end, at a token it does not take
    // (left at loc), or at the right brace that brings `unbalance` to zero:
    // that brace is taken but not stored, and is returned (0 otherwise).
    // `copied` counts the nodes added.
    template <typename Stop>
    [[gnu::always_inline]] int32_t copyPlainListTokens(pointer &p, int32_t &unbalance, int32_t &copied, Stop stop)
    {
        pointer l = cur_input.loc_field;
        pointer a = avail;
        pointer q = p;
        int32_t braces = align_state, u = unbalance, k = 0, closing = 0;
        while (l != null && a != null) {
            int32_t t = info(l);
            int32_t cmd;
            if (t >= cs_token_flag) {
                cmd = eq_type(t - cs_token_flag);
                if (cmd >= outer_call)
                    break;
            } else {
                cmd = tokenCommand(t);
            }
            if ((cmd <= car_ret && cmd >= tab_mark) || stop(t, cmd))
                break;
            l = link(l);
            if (t < right_brace_limit) {
                if (t < left_brace_limit) {
                    braces++;
                    u++;
                } else {
                    braces--;
                    if (--u == 0) {
                        closing = t;
                        break;
                    }
                }
            }
            link(q) = a;
            q = a;
            a = link(a);
            info(q) = t;
            k++;
        }
        link(q) = null;
        cur_input.loc_field = l;
        avail = a;
        align_state = braces;
        unbalance = u;
        if (statisticsEnabled)
            dyn_used += k;
        copied += k;
        p = q;
        return closing;
    }
    // copyPlainListTokens across the levels of token lists as get_next
    // crosses them: a list that ends is left, and a parameter token starts
    // its argument's list. Stops where get_next would do more (or when a
    // stop is requested), at the level it has come to.
    template <typename Stop>
    [[gnu::always_inline]] int32_t copyListGroup(pointer &p, int32_t &unbalance, int32_t &copied, Stop stop)
    {
        while (cur_input.state_field == token_list && !abortRequested.load(std::memory_order_relaxed)) {
            int32_t closing = copyPlainListTokens(p, unbalance, copied, stop);
            if (closing != 0)
                return closing;
            pointer l = cur_input.loc_field;
            if (l == null) {
                end_token_list();
                continue;
            }
            int32_t t = info(l);
            if (avail == null || t >= cs_token_flag || tokenCommand(t) != out_param)
                break;
            cur_input.loc_field = link(l);
            beginParameterList(param_stack[size_t(cur_input.limit_field + tokenCharacter(t) - 1)]);
        }
        return 0;
    }
    // get_x_token takes a token that needs no expansion at once in a step
    // that calls nothing; the rest goes on in getXTokenInFull, or in
    // getXTokenExpanding when the token read needs expanding.
    void get_x_token();
    void getXTokenInFull();
    void getXTokenExpanding();
    void x_token();
    void file_warning();
    void print_if_line(int32_t l);
    void expand();
    void macro_call();
    void insert_relax();
    int32_t no_expand_flag = 257;
    void noteStackLimit();
    void checkExpansionDepth();
    [[noreturn]] void overflowNamed(const char *s, int32_t n);
    void manufactureControlSequence();
    void lookUpTokenCharacters(pointer r, bool mayCreate);
    bool macroCallsItselfAtOnce(pointer p, pointer cs);
    void start_input();
    // Conditionals.
    void pass_text();
    void push_condition_stack();
    void pop_condition_stack();
    void change_if_limit(int32_t l, pointer p);
    void if_warning();
    void get_x_token_or_active_char();
    void conditional();
    pointer fetch_box(int32_t n);
    // Scanning.
    void scan_left_brace();
    void scan_optional_equals();
    bool scan_keyword(str_number s);
    void scanRestrictedInt(int32_t high, TS message, int32_t helpLine);
    void scan_eight_bit_int();
    void scan_char_num();
    void scan_four_bit_int();
    void scan_fifteen_bit_int();
    void scan_twenty_seven_bit_int();
    void scan_register_num();
    void scan_font_ident();
    void find_font_dimen(int32_t n);
    scaled mult_and_add(int32_t n, scaled x, scaled y, scaled max_answer);
    scaled nx_plus_y(int32_t n, scaled x, scaled y) { return mult_and_add(n, x, y, 07777777777); }
    int32_t mult_integers(int32_t n, int32_t x) { return mult_and_add(n, x, 0, 017777777777); }
    scaled x_over_n(scaled x, int32_t n);
    scaled xn_over_d(scaled x, int32_t n, int32_t d);
    scaled round_decimals(int32_t k);
    pointer new_spec(pointer p);
    void print_glue(scaled d, int32_t order, str_number s);
    void print_spec(int32_t p, str_number s);
    void scan_something_internal(int32_t level, bool negative);
    bool scanSigns();
    void scan_int();
    void scan_dimen(bool mu, bool inf, bool shortcut);
    void scan_normal_dimen() { scan_dimen(false, false, false); }
    void scan_glue(int32_t level);
    void scan_normal_glue();
    void scan_mu_glue();
    void prepare_mag();
    int32_t add_or_sub(int32_t x, int32_t y, int32_t max_answer, bool negative);
    int32_t quotient(int32_t n, int32_t d);
    int32_t fract(int32_t x, int32_t n, int32_t d, int32_t max_answer);
    void scan_expr();
    // Token lists.
    pointer str_toks(int32_t b);
    pointer the_toks();
    void ins_the_toks();
    void conv_toks();
    void expandDriverCommand(const std::shared_ptr<ExpandingCommand> &command);
    bool scanDriverReadonlyCommand(int32_t m);
    pointer scan_toks(bool macro_def, bool xpand);
    void read_toks(int32_t n, pointer r, int32_t j);
    void scan_general_text();
    void scan_file_name();
    str_number tokens_to_string(pointer p);
    void show_cur_cmd_chr();
    // Command names.
    void rememberPrimitiveName(int32_t c, int32_t o, str_number s);
    void chr_cmd(TS s, int32_t chr_code);
    void print_sa_num(pointer q);
    std::map<int64_t, str_number> primitiveNames;
    // Font metrics of the font layer.
    void printFontName(int32_t f);
    // Read from the fonts' plain tables when they have one, else asked of the
    // typeset font (engine/tex/decls/FontMetrics.inc).
    int32_t zktexGetFirstCharacter(int32_t f)
    {
        const PlainFontMetrics *font = plainFont(f);
        return font ? font->firstCharacter : askFirstCharacter(f);
    }
    int32_t zktexGetLastCharacter(int32_t f)
    {
        const PlainFontMetrics *font = plainFont(f);
        return font ? font->lastCharacter : askLastCharacter(f);
    }
    bool zktexGetCharacterExists(int32_t f, int32_t c)
    {
        const PlainFontMetrics *m = plainCharacter(f, c);
        return m ? m->exists(uint32_t(c)) : askCharacterExists(f, c);
    }
    scaled zktexGetCharacterWidth(int32_t f, int32_t c)
    {
        const PlainFontMetrics *m = plainCharacter(f, c);
        return m ? m->width(uint32_t(c)) : askCharacterWidth(f, c);
    }
    scaled zktexGetCharacterHeight(int32_t f, int32_t c)
    {
        const PlainFontMetrics *m = plainCharacter(f, c);
        return m ? m->height(uint32_t(c)) : askCharacterHeight(f, c);
    }
    scaled zktexGetCharacterDepth(int32_t f, int32_t c)
    {
        const PlainFontMetrics *m = plainCharacter(f, c);
        return m ? m->depth(uint32_t(c)) : askCharacterDepth(f, c);
    }
    scaled zktexGetCharacterItalicCorrection(int32_t f, int32_t c)
    {
        const PlainFontMetrics *m = plainCharacter(f, c);
        return m ? m->italicCorrection(uint32_t(c)) : askCharacterItalicCorrection(f, c);
    }
    scaled zktexGetFontParameter(int32_t f, int32_t n);
    int32_t zktexGetHyphenChar(int32_t f)
    {
        ensureFontTables();
        return uint32_t(f) < fontInfo.size() ? hyphen_char(f) : '-';
    }
    int32_t zktexGetSkewChar(int32_t f)
    {
        ensureFontTables();
        return uint32_t(f) < fontInfo.size() ? skew_char(f) : -1;
    }
    // Expansion depth.
    int32_t expandDepthCount = 0;
    static constexpr int32_t expand_depth = 10000;
    char *stackLimit = nullptr;
    bool initialiseWithoutStartingState(std::string &error);
    void initialize();
    void init_terminal();
    void fix_date_and_time();
    void final_cleanup();
    void close_files_and_terminate();

    // ---- Grouping.
    std::vector<memory_word> save_stack;
    int32_t &saved(int32_t k) { return save_stack[size_t(save_ptr + k)].cint; }
    quarterword &save_type(int32_t p) { return save_stack[size_t(p)].hh.b0; }
    quarterword &save_level(int32_t p) { return save_stack[size_t(p)].hh.b1; }
    int32_t &save_index(int32_t p) { return save_stack[size_t(p)].hh.rh; }
    void check_full_save_stack();
    void new_save_level(int32_t c);
    void eq_destroy(memory_word w);
    void eq_save(pointer p, int32_t l);
    void eq_define(pointer p, int32_t t, int32_t e);
    void eq_word_define(pointer p, int32_t w);
    void geq_define(pointer p, int32_t t, int32_t e);
    void geq_word_define(pointer p, int32_t w);
    void save_for_after(int32_t t);
    void unsave();
    void assign_trace(pointer p, TS s)
    {
        if (statisticsEnabled && tracing_assigns() > 0)
            restore_trace(p, s);
    }
    void restore_trace(pointer p, TS s);
    void group_trace(bool e);
    void group_warning();
    bool eTeX_ex() const { return eTeX_mode == 1; }
    void new_index(int32_t i, pointer q);
    void find_sa_element(int32_t t, int32_t n, bool w);
    void delete_sa_ref(pointer q);
    void sa_save(pointer p);
    void sa_destroy(pointer p);
    void sa_def(pointer p, pointer e);
    void sa_w_def(pointer p, int32_t w);
    void gsa_def(pointer p, pointer e);
    void gsa_w_def(pointer p, int32_t w);
    void sa_restore();
    void show_sa(pointer p, TS s);
    void push_nest();
    void pop_nest();
    int16_t &mode() { return cur_list.mode_field; }
    int32_t &head() { return cur_list.head_field; }
    int32_t &tail() { return cur_list.tail_field; }
    int32_t &eTeX_aux() { return cur_list.eTeX_aux_field; }
    int32_t &prev_graf() { return cur_list.pg_field; }
    int32_t &mode_line() { return cur_list.ml_field; }
    memory_word &aux() { return cur_list.aux_field; }

    // Displays used by the tracing of this layer; the full displays come
    // with the diagnostic procedures.
    void print_group(bool e);
    void show_eqtb(pointer n);
    void print_meaning_of(int32_t cmd, int32_t chr);
    void token_show(pointer p);
    void show_token_list(int32_t p, int32_t q, int32_t l);
    void print_meaning();
    void show_context();
    void print_mode(int32_t m);
    void print_cmd_chr(int32_t cmd, int32_t chr_code);

    // ---- The input stack.
    std::vector<in_state_record> input_stack;
    std::vector<input_file_record> input_file;
    std::vector<int32_t> param_stack;
    // The last node of each argument list on param_stack and the number of
    // its nodes; the last node is null when the list is empty or not known
    // (the stack of a saved state read back). A list whose end is known goes
    // back to the free list whole, without a walk to its end.
    struct ArgumentEnd {
        pointer last;
        int32_t nodes;
    };
    std::vector<ArgumentEnd> paramEnds;
    int16_t &state() { return cur_input.state_field; }
    int16_t &index() { return cur_input.index_field; }
    int32_t &start() { return cur_input.start_field; }
    int32_t &limit() { return cur_input.limit_field; }
    int32_t &loc() { return cur_input.loc_field; }
    int32_t &name() { return cur_input.name_field; }
    int16_t &token_type() { return cur_input.index_field; }
    int32_t &param_start() { return cur_input.limit_field; }
    bool terminal_input() { return name() == 0; }
    TexFile &cur_file() { return input_file[size_t(index())].file; }
    int32_t &line_stack(int32_t k) { return input_file[size_t(k)].line_stack; }
    uint8_t &eof_seen(int32_t k) { return input_file[size_t(k)].eof_seen; }
    int32_t &grp_stack(int32_t k) { return input_file[size_t(k)].grp_stack; }
    int32_t &if_stack(int32_t k) { return input_file[size_t(k)].if_stack; }
    [[gnu::always_inline]] void push_input()
    {
        if (input_ptr > max_in_stack || size_t(input_ptr) + 1 >= input_stack.size()) [[unlikely]]
            growInputStack();
        input_stack[size_t(input_ptr)] = cur_input;
        input_ptr++;
    }
    // Notes a new deepest level (or stops with an overflow) and makes the
    // stack hold it and the one above.
    void growInputStack();
    void pop_input()
    {
        input_ptr--;
        cur_input = input_stack[size_t(input_ptr)];
    }
    void begin_token_list(pointer p, int32_t t);
    // begin_token_list(p, parameter): the list of an argument, read as it
    // stands.
    [[gnu::always_inline]] void beginParameterList(pointer p)
    {
        push_input();
        cur_input.state_field = token_list;
        cur_input.start_field = p;
        cur_input.index_field = parameter;
        cur_input.loc_field = p;
    }
    void back_list(pointer p) { begin_token_list(p, backed_up); }
    void ins_list(pointer p) { begin_token_list(p, inserted); }
    // The list of an argument (the commonest) only leaves the stack; the
    // others may free their tokens (endTokenListInFull).
    void end_token_list()
    {
        if (cur_input.index_field == parameter) [[likely]] {
            pop_input();
            check_interrupt();
            return;
        }
        endTokenListInFull();
    }
    void endTokenListInFull();
    void back_input();
    void begin_file_reading();
    void end_file_reading();
    void firm_up_the_line();
    void runaway();
    void check_outer_validity();
    void pseudo_start();
    bool pseudo_input();
    void pseudo_close();
    void check_interrupt() {}

    // The line buffer (owned here until the driver's line input provides it).
    std::vector<int32_t> bufferStorage;
    int32_t *buffer = nullptr;

    // ---- File names and the transcript.
    std::string name_of_file;
    std::string openedFileName;
    void begin_name();
    bool more_name(int32_t c);
    void end_name();
    void pack_file_name(str_number n, str_number a, str_number e);
    void pack_cur_name() { pack_file_name(cur_name, cur_area, cur_ext); }
    void pack_job_name(TS s);
    str_number make_name_string();
    void prompt_file_name(TS s, TS e);
    void open_log_file();
    void openCurrentInputFile();
    void startMainInputFile();
    bool Openin(TexFile &f, int kind);
    bool openOutputFile(TexFile &f);
    void closeFile(TexFile f);
    void clear_terminal() {}
    void wake_up_terminal() {}

    std::shared_ptr<TexFileServices> services;
    TexJobSettings job;
    std::string lastFatalError;
    // The format of this run could not be written whole.
    bool formatWriteFailed = false;
    // Set by releaseTables, cleared when a run begins.
    bool _tablesReleased = false;

    // ---- Procedures of the later stages, one file per topic.
#include "engine/tex/decls/MainControl.inc"
#include "engine/tex/decls/Boxes.inc"
#include "engine/tex/decls/FontMetrics.inc"
#include "engine/tex/decls/Lists.inc"
#include "engine/tex/decls/Pages.inc"
#include "engine/tex/decls/ShipOut.inc"
#include "engine/tex/decls/LineBreak.inc"
#include "engine/tex/decls/Math.inc"
    // Ends the run with a fatal error: the procedure is not built yet.
    [[noreturn]] void notYetAvailable(const char *procedure);

private:
    void writeTranscriptBytes(const char *bytes, size_t n);
    void writeCodeToFile(TexFile f, int32_t c);
    // The text encoding of written files: that of \MarqelTeXFileEncoding,
    // the integer parameter of this code.
    static constexpr int32_t fileEncodingParameterCode = 56;
    int fileOutputEncoding();
    // The bytes printed to the transcript or a \write file are gathered
    // here and handed to the file services a line at a time, rather than in
    // a call per character. They go out at the end of each line, before
    // another file is written to, before a file is closed, and before a
    // state is saved, so that no file is ever read short of a whole line.
    void appendOutputBytes(TexFile f, const char *bytes, size_t n);
    TexFile pendingOutputFile = nullptr;
    size_t pendingOutputLength = 0;
    char pendingOutputBytes[1024];
    std::string stringToUTF8(str_number s);

    bool unicodeMode = false;
    bool iniVersion = true;
    std::u32string lineScratch;
    // Paged flags of check_mem: pages of 16384 flags, allocated on first use.
    std::vector<std::unique_ptr<uint8_t[]>> freePages, wasFreePages;
};

} // namespace zkt
