// The main program: starting a run from scratch, and ending it.

#include "engine/tex/ZKTexCore.h"

#include <cstddef>
#include <cstring>
#include <ctime>

namespace zkt {

void ZKTexCore::tex_body()
{
    std::string error;
    if (job.savedState) {
        if (auto failure = resumeFromSavedState()) {
            // Whatever was restored goes: the run ends with nothing open.
            std::memset(static_cast<ntexstate *>(this), 0, sizeof(ntexstate));
            input_file.clear();
            history = fatal_error_stop;
            if (services)
                services->logError("ZKTexCore::tex_body: failed to initialise tex: " +
                                   failure->description().stdString());
            finalEnd();
        }
        resumingFromSavedState = true;
        syncInputsNamed = true;
    } else if (!initialiseWithoutStartingState(error)) {
        if (services)
            services->logError("ZKTexCore::tex_body: failed to initialise tex: " + error);
        finalEnd();
    }
    main_control();
    final_cleanup();
    close_files_and_terminate();
    if (formatWriteFailed) {
        history = fatal_error_stop;
        abortRun(1);
    }
    runEndedNormally = true;
    finalEnd();
}

bool ZKTexCore::initialiseWithoutStartingState(std::string &error)
{
    ntexstate *record = this;
    if (iniVersion) {
        std::memset(record, 0, sizeof(ntexstate));
    } else {
        // A format fills every location of the table of equivalents, so
        // only the rest of the state record starts at zero (the table alone
        // is most of the record). Location 0 lies outside the format.
        auto *bytes = reinterpret_cast<unsigned char *>(record);
        size_t tableStart = offsetof(ntexstate, eqtb), tableEnd = tableStart + sizeof(ntexstate::eqtb);
        std::memset(bytes, 0, tableStart);
        std::memset(bytes + tableEnd, 0, sizeof(ntexstate) - tableEnd);
        eqtb[0].raw = 0;
    }
    debugEnabled = job.debugEnabled;
    statisticsEnabled = job.statisticsEnabled;
    logFileBytesWritten = 0;
    history = fatal_error_stop;
    bad = 0;
    initialize();
    if (iniVersion) {
        get_strings_started();
        generatePrimitives();
        init_str_ptr = str_ptr;
        init_pool_ptr = pool_ptr;
        fix_date_and_time();
    }
    // The output routines.
    selector = term_only;
    tally = 0;
    term_offset = 0;
    file_offset = 0;
    job_name = 0;
    name_in_progress = false;
    log_opened = false;
    output_file_name = 0;
    // The input routines.
    input_ptr = 0;
    max_in_stack = 0;
    input_stack.assign(2, in_state_record{});
    in_open = 0;
    open_parens = 0;
    input_file.assign(1, input_file_record{});
    max_buf_stack = 0;
    param_ptr = 0;
    max_param_stack = 0;
    param_stack.clear();
    paramEnds.clear();
    std::fill(bufferStorage.begin(), bufferStorage.end(), 0);
    scanner_status = normal;
    warning_index = null;
    first = 1;
    state() = new_line;
    start() = 1;
    index() = 0;
    line = 0;
    name() = 0;
    force_eof = false;
    align_state = 1000000;
    init_terminal();
    limit() = last;
    first = last + 1;
    if (iniVersion) {
        // e-TeX's extended mode is always entered.
        no_new_control_sequence = false;
        generateETeXPrimitives();
        eTeX_mode = 1;
        max_reg_num = 32767;
        max_reg_help_line = str(TS::A_register_number_must_be_between_0_and_32767_do);
        no_new_control_sequence = true;
    } else {
        bool loaded = load_fmt_file();
        if (!loaded) {
            if (services)
                services->printLines("(Fatal format file error; I'm stymied)");
            error = "ZKTexCore::initialiseWithoutStartingState: unable to load the format file";
            return false;
        }
        reloadFormatFonts();
    }
    if (end_line_char_inactive())
        limit()--;
    else
        buffer[limit()] = end_line_char();
    fix_date_and_time();
    // The page size parameters added by the driver start as an A4 page.
    auto pageWidth = dynamicDimensionParameters.find("pdfpagewidth");
    auto pageHeight = dynamicDimensionParameters.find("pdfpageheight");
    if (pageWidth != dynamicDimensionParameters.end() && pageHeight != dynamicDimensionParameters.end()) {
        dimen_par(pageWidth->second) = int32_t(595.276 * 65781.76);
        dimen_par(pageHeight->second) = int32_t(841.89 * 65781.76);
    }
    magic_offset = str_start(str(TS::n0234000122_star_4000133_star_star_3_star_star_34)) - 9 * ord_noad;
    selector = interaction == batch_mode ? no_print : term_only;
    syncInputsNamed = false;
    syncFormCount = 0;
    startMainInputFile();
    int32_t *synctex = integerParameterForName("synctex");
    if (!synctex) {
        error = "ZKTexCore::initialiseWithoutStartingState: unable to find the \\synctex parameter to initialise";
        return false;
    }
    *synctex = job.initialSynctex;
    // A run asked for the file has it from its first file on.
    syncInputsNamed = job.initialSynctex != 0;
    int32_t *encoding = integerParameterForName("MarqelTeXFileEncoding");
    if (!encoding) {
        error = "ZKTexCore::initialiseWithoutStartingState: unable to find the kQdtReadEncoding parameter to "
                "initialise";
        return false;
    }
    *encoding = 0;
    history = spotless;
    return true;
}

// Starting values of the globals; in INITEX also the tables.
void ZKTexCore::initialize()
{
    interaction = nonstop_mode;
    deletions_allowed = true;
    set_box_allowed = true;
    error_count = 0;
    help_ptr = 0;
    use_err_help = false;
    interrupt = 0;
    OK_to_interrupt = true;
    if (debugEnabled) {
        was_mem_end = mem_min;
        was_lo_max = mem_min;
        was_hi_min = mem_max;
        panicking = false;
    }
    nest_ptr = 0;
    max_nest_stack = 0;
    mode() = vmode;
    head() = contrib_head;
    tail() = contrib_head;
    eTeX_aux() = null;
    aux().sc = ignore_depth;
    mode_line() = 0;
    prev_graf() = 0;
    shown_mode = 0;
    for (int32_t k = int_base; k <= eqtb_size; k++)
        xeq_level_of(k) = level_one;
    no_new_control_sequence = true;
    // The hash starts empty: the state record was zeroed whole.
    save_ptr = 0;
    cur_level = level_one;
    cur_group = bottom_level;
    cur_boundary = 0;
    max_save_stack = 0;
    save_stack.assign(8, memory_word{});
    cur_val = 0;
    cur_val_level = int_val;
    cond_ptr = null;
    for (int32_t k = 0; k <= 16; k++)
        read_open[k] = closed;
    radix = 0;
    cur_order = normal;
    last_glue = max_halfword;
    last_node_type = -1;
    page_contents = empty;
    page_tail = page_head;
    sa_null.hh.lh = null;
    sa_null.hh.rh = null;
    sa_chain = null;
    sa_level = level_zero;
    pseudo_files = null;
    freePages.clear();
    wasFreePages.clear();
    initializeMemory();
    if (iniVersion) {
        initializeEquivalents();
        initializeHyphenationTables();
        format_ident = str(TS::lp_INITEX_rp);
    }
}

// There is no terminal: INITEX starts with the line "\dump", which is read
// after the main input file has ended; other runs start with an empty line.
void ZKTexCore::init_terminal()
{
    last = first;
    if (iniVersion) {
        const char *dump = "\\dump";
        for (int k = 0; dump[k]; k++)
            buffer[last++] = dump[k];
    }
    loc() = first;
}

void ZKTexCore::fix_date_and_time()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    time_par() = local.tm_hour * 60 + local.tm_min;
    day() = local.tm_mday;
    month() = local.tm_mon + 1;
    year() = local.tm_year + 1900;
}

// The end of a run: what is still open is reported and closed.
void ZKTexCore::final_cleanup()
{
    int32_t c = cur_chr;
    if (job_name == 0)
        open_log_file();
    while (input_ptr > 0) {
        if (state() == token_list)
            end_token_list();
        else
            end_file_reading();
    }
    while (open_parens > 0) {
        print(TS::sp_rp);
        open_parens--;
    }
    if (cur_level > level_one) {
        print_nl('(');
        print_esc(TS::end_occurred);
        print(TS::inside_a_group_at_level);
        print_int(cur_level - level_one);
        print_char(')');
        if (eTeX_ex())
            show_save_groups();
    }
    while (cond_ptr != null) {
        print_nl('(');
        print_esc(TS::end_occurred);
        print(TS::when);
        print_cmd_chr(if_test, cur_if);
        if (if_line != 0) {
            print(TS::on_line);
            print_int(if_line);
        }
        print(TS::was_incomplete_rp);
        if_line = if_line_field(cond_ptr);
        cur_if = subtype(cond_ptr);
        pointer p = cond_ptr;
        cond_ptr = link(cond_ptr);
        free_node(p, if_node_size);
    }
    if (history != spotless && (history == warning_issued || interaction < error_stop_mode) &&
        selector == term_and_log) {
        selector = term_only;
        print_nl(TS::lp_see_the_transcript_file_for_additional_inform);
        selector = term_and_log;
    }
    if (c == 1) {
        if (!isIniVersion()) {
            print_nl(TS::lp_bs_dump_is_performed_only_by_INITEX_rp);
            return;
        }
        for (int32_t k = top_mark_code; k <= split_bot_mark_code; k++)
            if (cur_mark[k] != null)
                delete_token_ref(cur_mark[k]);
        if (sa_root[mark_val] != null && do_marks(destroy_marks, 0, sa_root[mark_val]))
            sa_root[mark_val] = null;
        for (int32_t k = last_box_code; k <= vsplit_code; k++)
            flush_node_list(disc_ptr[k]);
        if (last_glue != max_halfword)
            delete_glue_ref(last_glue);
        store_fmt_file();
    }
}

void ZKTexCore::close_files_and_terminate()
{
    flushOutputBytes();
    for (int32_t k = 0; k < 16; k++)
        if (write_open[k] && services) {
            services->close(write_file[k]);
            write_open[k] = false;
            write_file[k] = nullptr;
        }
    if (statisticsEnabled && tracing_stats() > 0 && log_opened) {
        std::string text = " \nHere is how much of TeX's memory you used:\n";
        int32_t strs = str_ptr - init_str_ptr;
        text += " " + std::to_string(strs) + " string" + (strs != 1 ? "s" : "") + "\n";
        text += " " + std::to_string(pool_ptr - init_pool_ptr) + " string characters\n";
        text += " " + std::to_string(lo_mem_max - mem_min + mem_end - hi_mem_min + 2) + " words of memory out of " +
                std::to_string(mem_end + 1 - mem_min) + "\n";
        text += " " + std::to_string(cs_count) + " multiletter control sequences out of " + std::to_string(hash_size) +
                "\n";
        int32_t fonts = font_ptr - font_base;
        text += " " + std::to_string(fonts) + " font" + (font_ptr != font_base + 1 ? "s" : "") + " in use, room for " +
                std::to_string(font_max) + "\n";
        text += " " + std::to_string(hyph_count) + " hyphenation exception" + (hyph_count != 1 ? "s" : "") +
                " out of " + std::to_string(hyph_size) + "\n";
        text += " " + std::to_string(max_in_stack) + "i," + std::to_string(max_nest_stack) + "n," +
                std::to_string(max_param_stack) + "p," + std::to_string(max_buf_stack + 1) + "b," +
                std::to_string(max_save_stack + 6) + "s stack positions out of " + std::to_string(stack_size) + "i," +
                std::to_string(nest_size) + "n," + std::to_string(param_size) + "p," + std::to_string(buf_size) + "b," +
                std::to_string(save_size) + "s\n";
        writeTranscriptBytes(text.data(), text.size());
    }
    // Pages went to the output contexts as they were shipped.
    if (total_pages == 0)
        print_nl(TS::No_pages_of_output_dot);
    if (log_opened) {
        writeTranscriptBytes("\n", 1);
        flushOutputBytes();
        if (services)
            services->close(log_file);
        log_file = nullptr;
        log_opened = false;
        selector = uint8_t(selector - 2);
        if (selector == term_only) {
            print_nl(TS::Transcript_written_on);
            slow_print(log_name);
            print_char('.');
        }
    }
    print_ln();
}

} // namespace zkt
