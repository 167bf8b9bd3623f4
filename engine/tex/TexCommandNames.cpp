// Names of commands: what print_cmd_chr prints for a command code and its
// modifier, and \meaning. Primitives print under the name they were
// entered with (a table filled by `primitive`); characters, registers and
// macros print as the published program prints them.

#include "engine/tex/ZKTexCore.h"

namespace zkt {

void ZKTexCore::rememberPrimitiveName(int32_t c, int32_t o, str_number s)
{
    int64_t key = (int64_t(c) << 32) | uint32_t(o);
    primitiveNames.emplace(key, s);
}

void ZKTexCore::chr_cmd(TS s, int32_t chr_code)
{
    print(s);
    print(chr_code);
}

void ZKTexCore::print_sa_num(pointer q)
{
    int32_t n;
    if (sa_index(q) < dimen_val_limit) {
        n = sa_num(q);
    } else {
        n = sa_index(q) % 16;
        q = link(q);
        n = n + 16 * sa_index(q);
        q = link(q);
        n = n + 256 * (sa_index(q) + 16 * sa_index(link(q)));
    }
    print_int(n);
}

// The name under which a primitive with this command and modifier was
// entered; false when there is none.
bool ZKTexCore::printPrimitiveName(int32_t cmd, int32_t chr_code)
{
    auto it = primitiveNames.find((int64_t(cmd) << 32) | uint32_t(chr_code));
    if (it == primitiveNames.end())
        return false;
    print_esc(it->second);
    return true;
}

void ZKTexCore::printCodepoints(const zkc::String &name)
{
    for (unsigned long long k = 0; k < name.length(); k++)
        print_char(int32_t(name.codepointAtIndex(k)));
}

void ZKTexCore::printIntegerParameterName(int32_t n)
{
    if ((n >= 0 && n < tex_int_pars) || (n >= etex_int_base && n < int_pars)) {
        if (printPrimitiveName(assign_int, int_base + n))
            return;
    } else {
        for (const auto &[name, number] : dynamicIntegerParameters)
            if (number == n) {
                for (unsigned char c : name)
                    print_char(c);
                return;
            }
    }
    print(TS::lbk_unknown_integer_parameter_bang_rbk);
}

void ZKTexCore::printDimensionParameterName(int32_t n)
{
    if (n >= 0 && n <= emergency_stretch_code) {
        if (printPrimitiveName(assign_dimen, dimen_base + n))
            return;
    } else {
        for (const auto &[name, number] : dynamicDimensionParameters)
            if (number == n) {
                for (unsigned char c : name)
                    print_char(c);
                return;
            }
    }
    print(TS::lbk_unknown_dimen_parameter_bang_rbk);
}

void ZKTexCore::printGlueParameterName(int32_t n)
{
    if (n >= 0 && n < glue_pars &&
        printPrimitiveName(n <= thick_mu_skip_code && n >= thin_mu_skip_code ? assign_mu_glue : assign_glue,
                           glue_base + n))
        return;
    print(TS::lbk_unknown_glue_parameter_bang_rbk);
}

void ZKTexCore::print_cmd_chr(int32_t cmd, int32_t chr_code)
{
    switch (cmd) {
    case left_brace: chr_cmd(TS::begin_minus_group_character, chr_code); return;
    case right_brace: chr_cmd(TS::end_minus_group_character, chr_code); return;
    case math_shift: chr_cmd(TS::math_shift_character, chr_code); return;
    case mac_param: chr_cmd(TS::macro_parameter_character, chr_code); return;
    case sup_mark: chr_cmd(TS::superscript_character, chr_code); return;
    case sub_mark: chr_cmd(TS::subscript_character, chr_code); return;
    case endv: print(TS::end_of_alignment_template); return;
    case spacer: chr_cmd(TS::blank_space, chr_code); return;
    case letter: chr_cmd(TS::the_letter, chr_code); return;
    case other_char: chr_cmd(TS::the_character, chr_code); return;
    case tab_mark:
        if (chr_code == span_code)
            print_esc(TS::span);
        else
            chr_cmd(TS::alignment_tab_character, chr_code);
        return;
    case car_ret: print_esc(chr_code == cr_code ? TS::cr : TS::crcr); return;

    // One name whatever the modifier.
    case relax: print_esc(TS::relax); return;
    case par_end: print_esc(TS::par); return;
    case delim_num: print_esc(TS::delimiter); return;
    case char_num: print_esc(TS::char_); return;
    case math_char_num: print_esc(TS::mathchar); return;
    case mskip: print_esc(TS::mskip); return;
    case kern: print_esc(TS::kern); return;
    case mkern: print_esc(TS::mkern); return;
    case halign: print_esc(TS::halign); return;
    case no_align: print_esc(TS::noalign); return;
    case vrule: print_esc(TS::vrule); return;
    case hrule: print_esc(TS::hrule); return;
    case insert: print_esc(TS::insert); return;
    case vadjust: print_esc(TS::vadjust); return;
    case ignore_spaces: print_esc(TS::ignorespaces); return;
    case after_assignment: print_esc(TS::afterassignment); return;
    case after_group: print_esc(TS::aftergroup); return;
    case break_penalty: print_esc(TS::penalty_2); return;
    case ital_corr: print_esc('/'); return;
    case accent: print_esc(TS::accent); return;
    case math_accent: print_esc(TS::mathaccent); return;
    case math_choice: print_esc(TS::mathchoice); return;
    case non_script: print_esc(TS::nonscript); return;
    case vcenter: print_esc(TS::vcenter); return;
    case begin_group: print_esc(TS::begingroup); return;
    case end_group: print_esc(TS::endgroup); return;
    case omit: print_esc(TS::omit); return;
    case ex_space: print_esc(' '); return;
    case no_boundary: print_esc(TS::noboundary); return;
    case radical: print_esc(TS::radical); return;
    case end_cs_name: print_esc(TS::endcsname); return;
    case assign_font_dimen: print_esc(TS::fontdimen); return;
    case set_prev_graf: print_esc(TS::prevgraf); return;
    case def_font: print_esc(TS::font); return;
    case advance: print_esc(TS::advance); return;
    case multiply: print_esc(TS::multiply); return;
    case divide: print_esc(TS::divide); return;
    case set_box: print_esc(TS::setbox); return;
    case no_expand: print_esc(TS::noexpand); return;
    case cs_name: print_esc(TS::csname); return;
    case end_template: print_esc(TS::outer_endtemplate); return;

    case stop: print_esc(chr_code == 1 ? TS::dump : TS::end_); return;
    case mark:
        print_esc(TS::mark);
        if (chr_code > 0)
            print_char('s');
        return;
    case xray:
        switch (chr_code) {
        case show_box_code: print_esc(TS::showbox); return;
        case show_the_code: print_esc(TS::showthe); return;
        case show_lists: print_esc(TS::showlists); return;
        case show_groups: print_esc(TS::showgroups); return;
        case show_tokens: print_esc(TS::showtokens); return;
        case show_ifs: print_esc(TS::showifs); return;
        default: print_esc(TS::show); return;
        }
    case make_box:
        switch (chr_code) {
        case box_code: print_esc(TS::box); return;
        case copy_code: print_esc(TS::copy); return;
        case last_box_code: print_esc(TS::lastbox); return;
        case vsplit_code: print_esc(TS::vsplit); return;
        case vtop_code: print_esc(TS::vtop); return;
        case vtop_code + vmode: print_esc(TS::vbox); return;
        default: print_esc(TS::hbox); return;
        }
    case hmove: print_esc(chr_code == 1 ? TS::moveleft : TS::moveright); return;
    case vmove: print_esc(chr_code == 1 ? TS::raise : TS::lower); return;
    case un_hbox: print_esc(chr_code == copy_code ? TS::unhcopy : TS::unhbox); return;
    case un_vbox:
        if (chr_code == copy_code)
            print_esc(TS::unvcopy);
        else if (chr_code == last_box_code)
            print_esc(TS::pagediscards);
        else if (chr_code == vsplit_code)
            print_esc(TS::splitdiscards);
        else
            print_esc(TS::unvbox);
        return;
    case remove_item:
        if (chr_code == glue_node)
            print_esc(TS::unskip);
        else if (chr_code == kern_node)
            print_esc(TS::unkern);
        else
            print_esc(TS::unpenalty);
        return;
    case hskip:
    case vskip: {
        bool h = cmd == hskip;
        switch (chr_code) {
        case fil_code: print_esc(h ? TS::hfil : TS::vfil); return;
        case fill_code: print_esc(h ? TS::hfill : TS::vfill); return;
        case ss_code: print_esc(h ? TS::hss : TS::vss); return;
        case skip_code: print_esc(h ? TS::hskip : TS::vskip); return;
        default: print_esc(h ? TS::hfilneg : TS::vfilneg); return;
        }
    }
    case leader_ship:
        if (chr_code == a_leaders)
            print_esc(TS::leaders_2);
        else if (chr_code == c_leaders)
            print_esc(TS::cleaders);
        else if (chr_code == x_leaders)
            print_esc(TS::xleaders);
        else
            print_esc(TS::shipout);
        return;
    case valign:
        if (chr_code == 0)
            print_esc(TS::valign);
        else if (chr_code == begin_L_code)
            print_esc(TS::beginL);
        else if (chr_code == end_L_code)
            print_esc(TS::endL);
        else if (chr_code == begin_R_code)
            print_esc(TS::beginR);
        else
            print_esc(TS::endR);
        return;
    case start_par: print_esc(chr_code == 0 ? TS::noindent : TS::indent); return;
    case discretionary:
        if (chr_code == 1)
            print_esc('-');
        else
            print_esc(TS::discretionary);
        return;
    case eq_no: print_esc(chr_code == 1 ? TS::leqno : TS::eqno); return;
    case left_right:
        if (chr_code == left_noad)
            print_esc(TS::left);
        else if (chr_code == middle_noad)
            print_esc(TS::middle);
        else
            print_esc(TS::right);
        return;
    case math_comp:
        switch (chr_code) {
        case ord_noad: print_esc(TS::mathord); return;
        case op_noad: print_esc(TS::mathop); return;
        case bin_noad: print_esc(TS::mathbin); return;
        case rel_noad: print_esc(TS::mathrel); return;
        case open_noad: print_esc(TS::mathopen); return;
        case close_noad: print_esc(TS::mathclose); return;
        case punct_noad: print_esc(TS::mathpunct); return;
        case inner_noad: print_esc(TS::mathinner); return;
        case under_noad: print_esc(TS::underline); return;
        default: print_esc(TS::overline); return;
        }
    case limit_switch:
        if (chr_code == limits)
            print_esc(TS::limits);
        else if (chr_code == no_limits)
            print_esc(TS::nolimits);
        else
            print_esc(TS::displaylimits);
        return;
    case above:
        switch (chr_code) {
        case over_code: print_esc(TS::over); return;
        case atop_code: print_esc(TS::atop); return;
        case delimited_code + above_code: print_esc(TS::abovewithdelims); return;
        case delimited_code + over_code: print_esc(TS::overwithdelims); return;
        case delimited_code + atop_code: print_esc(TS::atopwithdelims); return;
        default: print_esc(TS::above); return;
        }
    case math_style: printStyleName(chr_code); return;
    case case_shift: print_esc(chr_code == lc_code_base ? TS::lowercase : TS::uppercase); return;
    case message: print_esc(chr_code == 0 ? TS::message : TS::errmessage); return;
    case extension:
        switch (chr_code) {
        case open_node: print_esc(TS::openout); return;
        case write_node: print_esc(TS::write); return;
        case close_node: print_esc(TS::closeout); return;
        case special_node: print_esc(TS::special); return;
        case immediate_code: print_esc(TS::immediate); return;
        case set_language_code: print_esc(TS::setlanguage); return;
        default: print(TS::lbk_unknown_extension_bang_rbk); return;
        }
    case in_stream: print_esc(chr_code == 0 ? TS::closein : TS::openin); return;
    case char_given:
        print_esc(TS::char_);
        print_hex(chr_code);
        return;
    case math_given:
        print_esc(TS::mathchar);
        print_hex(chr_code);
        return;
    case last_item: {
        auto it = readonlyCommands.find(chr_code);
        if (it != readonlyCommands.end() && it->second) {
            print_esc(TS::empty);
            printCodepoints(it->second->name());
            return;
        }
        if ((chr_code >= int_val && chr_code <= input_line_no_code) ||
            (chr_code >= eTeX_version_code && chr_code <= eTeX_expr - int_val + mu_val + 3)) {
            if (printPrimitiveName(cmd, chr_code))
                return;
        }
        print_esc(TS::badness);
        return;
    }
    case toks_register:
        print_esc(TS::toks);
        if (chr_code != mem_bot)
            print_sa_num(chr_code);
        return;
    case assign_toks:
        if (chr_code >= toks_base) {
            print_esc(TS::toks);
            print_int(chr_code - toks_base);
            return;
        }
        switch (chr_code) {
        case output_routine_loc: print_esc(TS::output); return;
        case every_par_loc: print_esc(TS::everypar); return;
        case every_math_loc: print_esc(TS::everymath); return;
        case every_display_loc: print_esc(TS::everydisplay); return;
        case every_hbox_loc: print_esc(TS::everyhbox); return;
        case every_vbox_loc: print_esc(TS::everyvbox); return;
        case every_job_loc: print_esc(TS::everyjob); return;
        case every_cr_loc: print_esc(TS::everycr); return;
        case every_eof_loc: print_esc(TS::everyeof); return;
        default: print_esc(TS::errhelp); return;
        }
    case assign_int:
        if (chr_code < count_base) {
            printIntegerParameterName(chr_code - int_base);
        } else {
            print_esc(TS::count);
            print_int(chr_code - count_base);
        }
        return;
    case assign_dimen:
        if (chr_code < scaled_base) {
            printDimensionParameterName(chr_code - dimen_base);
        } else {
            print_esc(TS::dimen);
            print_int(chr_code - scaled_base);
        }
        return;
    case assign_glue:
    case assign_mu_glue:
        if (chr_code < skip_base) {
            printGlueParameterName(chr_code - glue_base);
        } else if (chr_code < mu_skip_base) {
            print_esc(TS::skip);
            print_int(chr_code - skip_base);
        } else {
            print_esc(TS::muskip);
            print_int(chr_code - mu_skip_base);
        }
        return;
    case assign_font_int: print_esc(chr_code == 0 ? TS::hyphenchar : TS::skewchar); return;
    case set_aux: print_esc(chr_code == vmode ? TS::prevdepth_2 : TS::spacefactor_2); return;
    case set_page_dimen:
        switch (chr_code) {
        case 0: print_esc(TS::pagegoal); return;
        case 1: print_esc(TS::pagetotal); return;
        case 2: print_esc(TS::pagestretch); return;
        case 3: print_esc(TS::pagefilstretch); return;
        case 4: print_esc(TS::pagefillstretch); return;
        case 5: print_esc(TS::pagefilllstretch); return;
        case 6: print_esc(TS::pageshrink); return;
        default: print_esc(TS::pagedepth); return;
        }
    case set_page_int:
        if (chr_code == 2)
            print_esc(TS::interactionmode);
        else if (chr_code == 1)
            print_esc(TS::insertpenalties);
        else
            print_esc(TS::deadcycles);
        return;
    case set_box_dimen:
        if (chr_code == width_offset)
            print_esc(TS::wd);
        else if (chr_code == height_offset)
            print_esc(TS::ht);
        else
            print_esc(TS::dp);
        return;
    case set_shape:
        switch (chr_code) {
        case par_shape_loc: print_esc(TS::parshape); return;
        case inter_line_penalties_loc: print_esc(TS::interlinepenalties); return;
        case club_penalties_loc: print_esc(TS::clubpenalties); return;
        case widow_penalties_loc: print_esc(TS::widowpenalties); return;
        case display_widow_penalties_loc: print_esc(TS::displaywidowpenalties); return;
        default: return;
        }
    case def_code:
        if (chr_code == cat_code_base)
            print_esc(TS::catcode);
        else if (chr_code == math_code_base)
            print_esc(TS::mathcode);
        else if (chr_code == lc_code_base)
            print_esc(TS::lccode);
        else if (chr_code == uc_code_base)
            print_esc(TS::uccode);
        else if (chr_code == sf_code_base)
            print_esc(TS::sfcode);
        else
            print_esc(TS::delcode);
        return;
    case def_family: print_size(chr_code - math_font_base); return;
    case set_font:
        print(TS::select_font);
        printFontName(chr_code);
        return;
    case register_: {
        int32_t kind;
        if (chr_code < mem_bot || chr_code > lo_mem_stat_max) {
            kind = sa_index(chr_code) / 16;
        } else {
            kind = chr_code - mem_bot;
            chr_code = null;
        }
        if (kind == int_val)
            print_esc(TS::count);
        else if (kind == dimen_val)
            print_esc(TS::dimen);
        else if (kind == glue_val)
            print_esc(TS::skip);
        else
            print_esc(TS::muskip);
        if (chr_code != null)
            print_sa_num(chr_code);
        return;
    }
    case prefix:
        if (chr_code == 1)
            print_esc(TS::long_);
        else if (chr_code == 2)
            print_esc(TS::outer);
        else if (chr_code == 8)
            print_esc(TS::protected_);
        else
            print_esc(TS::global);
        return;
    case let: print_esc(chr_code == normal ? TS::let : TS::futurelet); return;
    case shorthand_def:
        switch (chr_code) {
        case char_def_code: print_esc(TS::chardef); return;
        case math_char_def_code: print_esc(TS::mathchardef); return;
        case count_def_code: print_esc(TS::countdef); return;
        case dimen_def_code: print_esc(TS::dimendef); return;
        case skip_def_code: print_esc(TS::skipdef); return;
        case mu_skip_def_code: print_esc(TS::muskipdef); return;
        default: print_esc(TS::toksdef); return;
        }
    case read_to_cs: print_esc(chr_code == 0 ? TS::read : TS::readline); return;
    case def:
        if (chr_code == 0)
            print_esc(TS::def);
        else if (chr_code == 1)
            print_esc(TS::gdef);
        else if (chr_code == 2)
            print_esc(TS::edef);
        else
            print_esc(TS::xdef);
        return;
    case hyph_data: print_esc(chr_code == 1 ? TS::patterns : TS::hyphenation); return;
    case set_interaction:
        if (chr_code == batch_mode)
            print_esc(TS::batchmode);
        else if (chr_code == nonstop_mode)
            print_esc(TS::nonstopmode);
        else if (chr_code == scroll_mode)
            print_esc(TS::scrollmode);
        else
            print_esc(TS::errorstopmode);
        return;
    case undefined_cs: print(TS::undefined); return;
    case expand_after: print_esc(chr_code == 0 ? TS::expandafter : TS::unless); return;
    case input:
        if (chr_code == 0)
            print_esc(TS::input);
        else if (chr_code == 2)
            print_esc(TS::scantokens);
        else
            print_esc(TS::endinput);
        return;
    case if_test: {
        if (chr_code >= unless_code)
            print_esc(TS::unless);
        static constexpr TS names[] = {TS::if_,     TS::ifcat,   TS::ifnum,     TS::ifdim,    TS::ifodd,
                                       TS::ifvmode, TS::ifhmode, TS::ifmmode,   TS::ifinner,  TS::ifvoid,
                                       TS::ifhbox,  TS::ifvbox,  TS::ifx,       TS::ifeof,    TS::iftrue,
                                       TS::iffalse, TS::ifcase,  TS::ifdefined, TS::ifcsname, TS::iffontchar};
        int32_t k = chr_code % unless_code;
        print_esc(k >= 0 && k < 20 ? names[k] : TS::if_);
        return;
    }
    case fi_or_else:
        if (chr_code == fi_code)
            print_esc(TS::fi);
        else if (chr_code == or_code)
            print_esc(TS::or_);
        else
            print_esc(TS::else_);
        return;
    case convert: {
        auto it = expandingCommands.find(chr_code);
        if (it != expandingCommands.end() && it->second) {
            print_esc(TS::empty);
            printCodepoints(it->second->name());
            return;
        }
        switch (chr_code) {
        case number_code: print_esc(TS::number); return;
        case roman_numeral_code: print_esc(TS::romannumeral); return;
        case string_code: print_esc(TS::string); return;
        case meaning_code: print_esc(TS::meaning); return;
        case font_name_code: print_esc(TS::fontname); return;
        case eTeX_revision_code: print_esc(TS::eTeXrevision); return;
        case expanded_code: {
            int32_t e = escape_char();
            if (e >= 0 && e < maxCharacterCode())
                print(e);
            printASCII("expanded");
            return;
        }
        default: print_esc(TS::jobname); return;
        }
    }
    case the:
        if (chr_code == 0)
            print_esc(TS::the);
        else if (chr_code == 1)
            print_esc(TS::unexpanded);
        else
            print_esc(TS::detokenize);
        return;
    case top_bot_mark:
        switch (chr_code % marks_code) {
        case first_mark_code: print_esc(TS::firstmark); break;
        case bot_mark_code: print_esc(TS::botmark); break;
        case split_first_mark_code: print_esc(TS::splitfirstmark); break;
        case split_bot_mark_code: print_esc(TS::splitbotmark); break;
        default: print_esc(TS::topmark); break;
        }
        if (chr_code >= marks_code)
            print_char('s');
        return;
    case call:
    case long_call:
    case outer_call:
    case long_outer_call: {
        int32_t n = cmd - call;
        if (info(link(chr_code)) == protected_token)
            n += 4;
        if ((n / 4) & 1)
            print_esc(TS::protected_);
        if (n & 1)
            print_esc(TS::long_);
        if ((n / 2) & 1)
            print_esc(TS::outer);
        if (n > 0)
            print_char(' ');
        print(TS::macro);
        return;
    }
    default: print(TS::lbk_unknown_command_code_bang_rbk); return;
    }
}

void ZKTexCore::printStyleName(int32_t c)
{
    switch (c / 2) {
    case 0: print_esc(TS::displaystyle); break;
    case 1: print_esc(TS::textstyle); break;
    case 2: print_esc(TS::scriptstyle); break;
    case 3: print_esc(TS::scriptscriptstyle); break;
    default: print(TS::Unknown_style_bang); break;
    }
}

void ZKTexCore::print_meaning()
{
    print_cmd_chr(cur_cmd, cur_chr);
    if (cur_cmd >= call) {
        print_char(':');
        print_ln();
        token_show(cur_chr);
    } else if (cur_cmd == top_bot_mark && cur_chr < marks_code) {
        print_char(':');
        print_ln();
        token_show(cur_mark[cur_chr]);
    }
}

// ---- Font metrics. The fonts come with the font layer; until then every
// font is the null font, which has no characters and no parameters.

} // namespace zkt
