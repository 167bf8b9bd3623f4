// The chief executive: main_control fetches one command after another and
// carries it out in the current mode. Runs of characters go through the
// character loop, which builds character, ligature and kern nodes (or one
// native word node for fonts that are set word by word).

#include "engine/tex/ZKTexCore.h"

#include "engine/tex/driver/StoppingPointManager.h"

namespace zkt {

namespace {

// Case labels of the dispatch: a command in every mode, or in the two
// non-math modes.
#define ANY_MODE(c)                                                                                                    \
    case vmode + (c):                                                                                                  \
    case hmode + (c):                                                                                                  \
    case mmode + (c)
#define NON_MATH(c)                                                                                                    \
    case vmode + (c):                                                                                                  \
    case hmode + (c)

} // namespace

void ZKTexCore::main_control()
{
    if (resumingFromSavedState) {
        // The run was saved just before this command was dispatched.
        resumingFromSavedState = false;
        goto dispatch;
    }
    if (every_job() != null)
        begin_token_list(every_job(), every_job_text);
big_switch:
    get_x_token();
reswitch:
    // Most runs have no stopping point: the check costs two tests then.
    if (stoppingPoints && (!stoppingPoints->isEmpty() || stoppingPoints->stopPointReached())) [[unlikely]]
        processStoppingPoints();
dispatch:
    if (abortRequested.load(std::memory_order_relaxed))
        abortRun(1);
    if (interrupt != 0 && OK_to_interrupt) {
        back_input();
        check_interrupt();
        goto big_switch;
    }
    if (debugEnabled && panicking)
        check_mem(false);
    if (tracing_commands() > 0)
        show_cur_cmd_chr();

    switch (std::abs(mode()) + cur_cmd) {
    case hmode + letter:
    case hmode + other_char:
    case hmode + char_given: mainLoopAppendCharacters(); goto reswitch;
    case hmode + char_num:
        scan_char_num();
        cur_chr = cur_val;
        mainLoopAppendCharacters();
        goto reswitch;
    case hmode + no_boundary:
        get_x_token();
        if (cur_cmd == letter || cur_cmd == other_char || cur_cmd == char_given || cur_cmd == char_num)
            cancel_boundary = true;
        goto reswitch;
    case hmode + spacer:
        if (space_factor() == 1000)
            appendNormalSpace();
        else
            app_space();
        break;
    case hmode + ex_space:
    case mmode + ex_space:
        appendNormalSpace();
        break;

    // Cases that are not part of the inner loop.
    ANY_MODE(relax) : case vmode + spacer:
    case mmode + spacer:
    case mmode + no_boundary:
        break;
        ANY_MODE(ignore_spaces) : do get_x_token();
        while (cur_cmd == spacer)
            ;
        goto reswitch;
    case vmode + stop: {
        // The filler that its_all_over appends never counts as content.
        bool stopArmed = stopAtFirstContent;
        stopAtFirstContent = false;
        if (its_all_over()) {
            noContentFound = true;
            return;
        }
        stopAtFirstContent = stopArmed;
        break;
    }

    // Forbidden cases.
    case vmode + vmove:
    case hmode + hmove:
    case mmode + hmove: ANY_MODE(last_item) : case vmode + vadjust:
    case vmode + ital_corr:
        NON_MATH(eq_no) : ANY_MODE(mac_param) : report_illegal_case();
        break;

    // Math-only cases in non-math modes, or vice versa.
    NON_MATH(sup_mark)
        : NON_MATH(sub_mark)
        : NON_MATH(math_char_num)
        : NON_MATH(math_given)
        : NON_MATH(math_comp)
        : NON_MATH(delim_num)
        : NON_MATH(left_right)
        : NON_MATH(above)
        : NON_MATH(radical)
        : NON_MATH(math_style)
        : NON_MATH(math_choice)
        : NON_MATH(vcenter)
        : NON_MATH(non_script)
        : NON_MATH(mkern) : NON_MATH(limit_switch) : NON_MATH(mskip) : NON_MATH(math_accent) : case mmode + endv:
    case mmode + par_end:
    case mmode + stop:
    case mmode + vskip:
    case mmode + un_vbox:
    case mmode + valign:
    case mmode + hrule: insert_dollar_sign(); break;

    // Cases that build boxes and lists.
    case vmode + hrule:
    case hmode + vrule:
    case mmode + vrule:
        tail_append(scan_rule_spec());
        if (std::abs(mode()) == vmode)
            prev_depth() = ignore_depth;
        else if (std::abs(mode()) == hmode)
            space_factor() = 1000;
        break;
    case vmode + vskip:
    case hmode + hskip:
    case mmode + hskip:
    case mmode + mskip:
        append_glue();
        break;
    ANY_MODE(kern) : case mmode + mkern:
        append_kern();
        break;
        NON_MATH(left_brace) : new_save_level(simple_group);
        break;
        ANY_MODE(begin_group) : new_save_level(semi_simple_group);
        break;
        ANY_MODE(end_group) : if (cur_group == semi_simple_group) unsave();
        else off_save();
        break;
        ANY_MODE(right_brace) : handle_right_brace();
        break;
    case vmode + hmove:
    case hmode + vmove:
    case mmode + vmove: {
        int32_t t = cur_chr;
        scan_normal_dimen();
        if (t == 0)
            scan_box(cur_val);
        else
            scan_box(-cur_val);
        break;
    }
        ANY_MODE(leader_ship) : scan_box(leader_flag - a_leaders + cur_chr);
        break;
        ANY_MODE(make_box) : begin_box(0);
        break;
    case vmode + start_par: new_graf(cur_chr > 0); break;
    case vmode + letter:
    case vmode + other_char:
    case vmode + char_num:
    case vmode + char_given:
    case vmode + math_shift:
    case vmode + un_hbox:
    case vmode + vrule:
    case vmode + accent:
    case vmode + discretionary:
    case vmode + hskip:
    case vmode + valign:
    case vmode + ex_space:
    case vmode + no_boundary:
        back_input();
        new_graf(true);
        break;
    case hmode + start_par:
    case mmode + start_par: indent_in_hmode(); break;
    case vmode + par_end:
        normal_paragraph();
        if (mode() > 0)
            build_page();
        break;
    case hmode + par_end:
        if (align_state < 0)
            off_save();
        end_graf();
        if (mode() == vmode)
            build_page();
        break;
    case hmode + stop:
    case hmode + vskip:
    case hmode + hrule:
    case hmode + un_vbox:
    case hmode + halign:
        head_for_vmode();
        break;
    ANY_MODE(insert) : case hmode + vadjust:
    case mmode + vadjust:
        begin_insert_or_adjust();
        break;
        ANY_MODE(mark) : make_mark();
        break;
        ANY_MODE(break_penalty) : append_penalty();
        break;
        ANY_MODE(remove_item) : delete_last();
        break;
    case vmode + un_vbox:
    case hmode + un_hbox:
    case mmode + un_hbox: unpackage(); break;
    case hmode + ital_corr: append_italic_correction(); break;
    case mmode + ital_corr: tail_append(new_kern(0)); break;
    case hmode + discretionary:
    case mmode + discretionary: append_discretionary(); break;
    case hmode + accent:
        make_accent();
        break;
        ANY_MODE(car_ret) : ANY_MODE(tab_mark) : align_error();
        break;
        ANY_MODE(no_align) : no_align_error();
        break;
        ANY_MODE(omit) : omit_error();
        break;
    case vmode + halign: init_align(); break;
    case hmode + valign:
        if (cur_chr > 0) {
            if (eTeX_enabled(int_par(eTeX_state_code + TeXXeT_code) > 0, cur_cmd, cur_chr))
                tail_append(new_math(0, small_number(cur_chr)));
        } else {
            init_align();
        }
        break;
    case mmode + halign:
        if (privileged()) {
            if (cur_group == math_shift_group)
                init_align();
            else
                off_save();
        }
        break;
    case vmode + endv:
    case hmode + endv:
        do_endv();
        break;
        ANY_MODE(end_cs_name) : cs_error();
        break;
    case hmode + math_shift: init_math(); break;
    case mmode + eq_no:
        if (privileged()) {
            if (cur_group == math_shift_group)
                start_eq_no();
            else
                off_save();
        }
        break;
    case mmode + left_brace:
        tail_append(new_noad());
        back_input();
        scan_math(nucleus(tail()));
        break;
    case mmode + letter:
    case mmode + other_char:
    case mmode + char_given: set_math_char(math_code(cur_chr)); break;
    case mmode + char_num:
        scan_char_num();
        cur_chr = cur_val;
        set_math_char(math_code(cur_chr));
        break;
    case mmode + math_char_num:
        scan_fifteen_bit_int();
        set_math_char(cur_val);
        break;
    case mmode + math_given: set_math_char(cur_chr); break;
    case mmode + delim_num:
        scan_twenty_seven_bit_int();
        set_math_char(cur_val / 010000);
        break;
    case mmode + math_comp:
        tail_append(new_noad());
        type(tail()) = quarterword(cur_chr);
        scan_math(nucleus(tail()));
        break;
    case mmode + limit_switch: math_limit_switch(); break;
    case mmode + radical: math_radical(); break;
    case mmode + accent:
    case mmode + math_accent: math_ac(); break;
    case mmode + vcenter:
        scan_spec(vcenter_group, false);
        normal_paragraph();
        push_nest();
        mode() = -vmode;
        prev_depth() = ignore_depth;
        if (every_vbox() != null)
            begin_token_list(every_vbox(), every_vbox_text);
        break;
    case mmode + math_style: tail_append(new_style(small_number(cur_chr))); break;
    case mmode + non_script:
        tail_append(new_glue(zero_glue));
        subtype(tail()) = cond_math_glue;
        break;
    case mmode + math_choice: append_choices(); break;
    case mmode + sub_mark:
    case mmode + sup_mark: sub_sup(); break;
    case mmode + above: math_fraction(); break;
    case mmode + left_right: math_left_right(); break;
    case mmode + math_shift:
        if (cur_group == math_shift_group)
            after_math();
        else
            off_save();
        break;

        // Cases that don't depend on the mode.
        ANY_MODE(toks_register)
            : ANY_MODE(assign_toks)
            : ANY_MODE(assign_int)
            : ANY_MODE(assign_dimen)
            : ANY_MODE(assign_glue)
            : ANY_MODE(assign_mu_glue)
            : ANY_MODE(assign_font_dimen)
            : ANY_MODE(assign_font_int)
            : ANY_MODE(set_aux)
            : ANY_MODE(set_prev_graf)
            : ANY_MODE(set_page_dimen)
            : ANY_MODE(set_page_int)
            : ANY_MODE(set_box_dimen)
            : ANY_MODE(set_shape)
            : ANY_MODE(def_code)
            : ANY_MODE(def_family)
            : ANY_MODE(set_font)
            : ANY_MODE(def_font)
            : ANY_MODE(register_)
            : ANY_MODE(advance)
            : ANY_MODE(multiply)
            : ANY_MODE(divide)
            : ANY_MODE(prefix)
            : ANY_MODE(let)
            : ANY_MODE(shorthand_def)
            : ANY_MODE(read_to_cs)
            : ANY_MODE(def) : ANY_MODE(set_box) : ANY_MODE(hyph_data) : ANY_MODE(set_interaction) : prefixed_command();
        break;
        ANY_MODE(after_assignment) : get_token();
        after_token = cur_tok;
        break;
        ANY_MODE(after_group) : get_token();
        save_for_after(cur_tok);
        break;
        ANY_MODE(in_stream) : open_or_close_in();
        break;
        ANY_MODE(message) : issue_message();
        break;
        ANY_MODE(case_shift) : shift_case();
        break;
        ANY_MODE(xray) : show_whatever();
        break;

        // Extensions.
        ANY_MODE(extension) : do_extension();
        break;
    default: break;
    }
    goto big_switch;
}

// ---- Stopping points.

void ZKTexCore::processStoppingPoints()
{
    if (!stoppingPoints)
        return;
    checkStoppingPointAtLine(line - 1, stopPointKindLine);
    if (!stoppingPoints->stopPointReached())
        return;
    StopPoint reached = stoppingPoints->takeReachedStopPoint();
    if (reached.action == stopPointActionSave || reached.action == stopPointActionSaveAndStop)
        saveStateAtStopPoint(reached);
    if (reached.action == stopPointActionStop || reached.action == stopPointActionSaveAndStop) {
        stopAtFirstContent = true;
        noContentFound = false;
    }
}

void ZKTexCore::checkStoppingPointAtLine(int32_t lineIndex, int32_t kind)
{
    if (!stoppingPoints || stoppingPoints->isEmpty())
        return;
    int32_t fileId = cur_input.syncFileId;
    for (int32_t k = input_ptr - 1; fileId == 0 && k >= 0; k--)
        fileId = input_stack[size_t(k)].syncFileId;
    if (fileId == 0)
        return;
    stoppingPoints->checkStoppingPoint(fileId, uint64_t(lineIndex < 0 ? 0 : lineIndex), kind);
}

// Glue, penalties and the whatsits of \openout, \write and \closeout are not
// content; every other node is.
void ZKTexCore::checkFirstContent(pointer p)
{
    if (p < hi_mem_min) {
        int32_t t = type(p);
        if (t == glue_node || t == penalty_node)
            return;
        if (t == whatsit_node && (subtype(p) == open_node || subtype(p) == write_node || subtype(p) == close_node))
            return;
    }
    noContentFound = false;
    abortRun(history >= error_message_issued ? 1 : 0);
}

// ---- The character loop.

// Appends cur_chr and the characters that follow it to the current list in
// the current font; returns with the token that ended the run of characters
// in cur_cmd, cur_chr (and cur_tok), ready to be dispatched.
void ZKTexCore::mainLoopAppendCharacters()
{
    main_f = cur_font();
    if (const PlainFontMetrics *plain = plainFont(main_f)) {
        // A TFM font: its boundary characters are in its plain table.
        bchar = plain->rightBoundary < 0 ? non_char : plain->rightBoundary;
        false_bchar = plain->falseRightBoundary < 0 ? non_char : plain->falseRightBoundary;
    } else {
        bchar = zktexGetRightBoundaryCharacter(main_f);
        false_bchar = zktexGetFalseRightBoundaryCharacter(main_f);
        if (shouldCollectWordsForFont(main_f)) {
            collectNativeWord();
            return;
        }
    }
    auto adjustSpaceFactor = [this] {
        main_s = sf_code(cur_chr);
        if (main_s == 1000)
            space_factor() = 1000;
        else if (main_s < 1000) {
            if (main_s > 0)
                space_factor() = main_s;
        } else if (space_factor() < 1000)
            space_factor() = 1000;
        else
            space_factor() = main_s;
    };
    adjustSpaceFactor();
    if (mode() > 0 && language() != clang())
        fix_language();
    fast_get_avail(lig_stack);
    font(lig_stack) = quarterword(main_f);
    cur_l = cur_chr;
    character(lig_stack) = quarterword(cur_l);
    cur_q = tail();
    bool leftBoundary;
    if (cancel_boundary) {
        cancel_boundary = false;
        leftBoundary = false;
    } else {
        leftBoundary = zktexGetCharacterExists(main_f, -2);
    }
    int32_t lookupLeft; // the left character of the next lig/kern lookup
    if (!leftBoundary)
        goto main_loop_move_2;
    cur_r = cur_l;
    cur_l = non_char;
    lookupLeft = -2;
    goto main_lig_loop_1;

main_loop_wrapup:
    mainLoopWrapUp(rt_hit);
main_loop_move:
    if (lig_stack == null)
        return;
    cur_q = tail();
    cur_l = character(lig_stack);
main_loop_move_1:
    if (lig_stack < hi_mem_min)
        goto main_loop_move_lig;
main_loop_move_2:
    if (cur_chr < zktexGetFirstCharacter(main_f) || cur_chr > zktexGetLastCharacter(main_f) ||
        !zktexGetCharacterExists(main_f, cur_l)) {
        char_warning(main_f, cur_chr);
        free_avail(lig_stack);
        get_x_token();
        return;
    }
    link(tail()) = lig_stack;
    tail() = lig_stack;

main_loop_lookahead:
    get_next();
    if (cur_cmd == letter || cur_cmd == other_char || cur_cmd == char_given)
        goto main_loop_lookahead_1;
    x_token();
    if (cur_cmd == letter || cur_cmd == other_char || cur_cmd == char_given)
        goto main_loop_lookahead_1;
    if (cur_cmd == char_num) {
        scan_char_num();
        cur_chr = cur_val;
        goto main_loop_lookahead_1;
    }
    if (cur_cmd == no_boundary)
        bchar = non_char;
    cur_r = bchar;
    lig_stack = null;
    goto main_lig_loop;
main_loop_lookahead_1:
    adjustSpaceFactor();
    fast_get_avail(lig_stack);
    font(lig_stack) = quarterword(main_f);
    cur_r = cur_chr;
    character(lig_stack) = quarterword(cur_r);
    if (cur_r == false_bchar)
        cur_r = non_char;

main_lig_loop:
    if (zktexGetCharacterTag(main_f, cur_l) != lig_tag)
        goto main_loop_wrapup;
    if (cur_r == non_char)
        goto main_loop_wrapup;
    lookupLeft = cur_l;
main_lig_loop_1:
    switch (loadLigKernInstruction(lookupLeft)) {
    case 1: // a kern
        mainLoopWrapUp(rt_hit);
        tail_append(new_kern(ligKernKern));
        goto main_loop_move;
    case 2: // a ligature
        break;
    default: // no instruction for the pair
        goto main_loop_wrapup;
    }
    {
        if (cur_l == non_char)
            lft_hit = true;
        else if (lig_stack == null)
            rt_hit = true;
        check_interrupt();
        ligKernWrapUp = ligKernPassOver > 0;
        bool replacesLeft = ligKernReplacesLeft(main_f, lookupLeft, cur_r);
        bool replacesRight = ligKernReplacesRight(main_f, lookupLeft, cur_r);
        if (replacesLeft && replacesRight) { // =:
            cur_l = ligKernCharacter;
            ligature_present = true;
            if (lig_stack == null)
                goto main_loop_wrapup;
            goto main_loop_move_1;
        }
        if (replacesLeft) { // =:| and =:|>
            cur_l = ligKernCharacter;
            ligature_present = true;
        } else if (replacesRight) { // |=: and |=:>
            cur_r = ligKernCharacter;
            if (lig_stack == null) {
                lig_stack = new_lig_item(cur_r);
                bchar = non_char;
            } else if (lig_stack >= hi_mem_min) {
                pointer p = lig_stack;
                lig_stack = new_lig_item(cur_r);
                lig_ptr(lig_stack) = p;
            } else {
                character(lig_stack) = quarterword(cur_r);
            }
        } else if (ligKernPassOver == 0) { // |=:|
            cur_r = ligKernCharacter;
            pointer p = lig_stack;
            lig_stack = new_lig_item(cur_r);
            link(lig_stack) = p;
        } else { // |=:|> and |=:|>>
            mainLoopWrapUp(false);
            cur_q = tail();
            cur_l = ligKernCharacter;
            ligature_present = true;
            if (ligKernPassOver == 1)
                ligKernWrapUp = false;
        }
        if (ligKernWrapUp)
            goto main_loop_wrapup;
        if (cur_l < non_char)
            goto main_lig_loop;
        lookupLeft = -2;
        goto main_lig_loop_1;
    }

main_loop_move_lig : {
    pointer p = lig_ptr(lig_stack);
    if (p > null)
        tail_append(p);
    pointer t = lig_stack;
    lig_stack = link(t);
    free_node(t, small_node_size);
    ligature_present = true;
    if (lig_stack == null) {
        if (p > null)
            goto main_loop_lookahead;
        cur_r = bchar;
    } else {
        cur_r = character(lig_stack);
    }
    goto main_lig_loop;
}
}

void ZKTexCore::mainLoopPackLigature(bool z)
{
    main_p = new_ligature(main_f, cur_l, link(cur_q));
    if (lft_hit) {
        subtype(main_p) = 2;
        lft_hit = false;
    }
    if (z && lig_stack == null) {
        subtype(main_p)++;
        rt_hit = false;
    }
    link(cur_q) = main_p;
    tail() = main_p;
    ligature_present = false;
}

void ZKTexCore::mainLoopWrapUp(bool rt)
{
    if (cur_l >= non_char)
        return;
    if (link(cur_q) > null && character(tail()) == quarterword(zktexGetHyphenChar(main_f)))
        ins_disc = true;
    if (ligature_present)
        mainLoopPackLigature(rt);
    if (ins_disc) {
        ins_disc = false;
        if (mode() > 0)
            tail_append(new_disc());
    }
}

// Fonts set word by word: the characters up to the next non-character make
// one native word node, or several consecutive ones when there are more
// characters than a node holds.
void ZKTexCore::collectNativeWord()
{
    collectedWord.clear();
    for (;;) {
        main_s = sf_code(cur_chr);
        if (main_s == 1000)
            space_factor() = 1000;
        else if (main_s < 1000) {
            if (main_s > 0)
                space_factor() = main_s;
        } else if (space_factor() < 1000)
            space_factor() = 1000;
        else
            space_factor() = main_s;
        collectedWord.push_back(cur_chr);
        get_next();
        if (cur_cmd == letter || cur_cmd == other_char || cur_cmd == char_given)
            continue;
        x_token();
        if (cur_cmd == letter || cur_cmd == other_char || cur_cmd == char_given)
            continue;
        if (cur_cmd == char_num) {
            scan_char_num();
            cur_chr = cur_val;
            continue;
        }
        break;
    }
    const int32_t total = int32_t(collectedWord.size());
    for (int32_t from = 0; from < total; from += maxNativeWordLength) {
        int32_t n = std::min(total - from, maxNativeWordLength);
        pointer p = newNativeWordNode(main_f, n);
        tail_append(p);
        for (int32_t k = 0; k < n; k++)
            nativeWordCharacter(p, k) = collectedWord[size_t(from + k)];
        measureNativeWord(p);
    }
    collectedWord.clear();
}

void ZKTexCore::appendNormalSpace()
{
    pointer q;
    if (space_skip() == zero_glue)
        q = new_glue(textSpaceGlue(cur_font()));
    else
        q = new_param_glue(space_skip_code);
    link(tail()) = q;
    tail() = q;
}

void ZKTexCore::app_space()
{
    pointer q;
    if (space_factor() >= 2000 && xspace_skip() != zero_glue) {
        q = new_param_glue(xspace_skip_code);
    } else {
        if (space_skip() != zero_glue)
            main_p = space_skip();
        else
            main_p = textSpaceGlue(cur_font());
        main_p = new_spec(main_p);
        if (space_factor() >= 2000)
            width(main_p) = width(main_p) + zktexGetFontParameter(cur_font(), extra_space_code);
        stretch(main_p) = xn_over_d(stretch(main_p), space_factor(), 1000);
        shrink(main_p) = xn_over_d(shrink(main_p), 1000, space_factor());
        q = new_glue(main_p);
        glue_ref_count(main_p) = null;
    }
    link(tail()) = q;
    tail() = q;
}

// ---- Small procedures.

void ZKTexCore::insert_dollar_sign()
{
    back_input();
    cur_tok = math_shift_token + '$';
    print_err(TS::Missing_dollar_inserted);
    help2(TS::I_sq_ve_inserted_a_begin_minus_math_slash_end_mi, TS::you_left_one_out_dot_Proceed_comma_with_fingers);
    ins_error();
}

void ZKTexCore::you_cant()
{
    print_err(TS::You_can_sq_t_use_bq);
    print_cmd_chr(cur_cmd, cur_chr);
    print(TS::sq_in);
    print_mode(mode());
}

void ZKTexCore::report_illegal_case()
{
    you_cant();
    help4(TS::Sorry_comma_but_I_sq_m_not_programmed_to_handle, TS::I_sq_ll_just_pretend_that_you_didn_sq_t_ask_for,
          TS::If_you_sq_re_in_the_wrong_mode_comma_you_might_b, TS::return_to_the_right_one_by_typing_bq_I_rb_sq_or);
    error();
}

bool ZKTexCore::privileged()
{
    if (mode() > 0)
        return true;
    report_illegal_case();
    return false;
}

bool ZKTexCore::its_all_over()
{
    if (privileged()) {
        if (page_head == page_tail && head() == tail() && dead_cycles == 0)
            return true;
        back_input();
        tail_append(new_null_box());
        width(tail()) = hsize();
        tail_append(new_glue(fill_glue));
        tail_append(new_penalty(-010000000000));
        build_page();
    }
    return false;
}

} // namespace zkt
