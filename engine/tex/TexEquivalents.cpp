// The table of equivalents, the hash of control-sequence names and the
// primitives.

#include "engine/tex/ZKTexCore.h"

#include <algorithm>
#include <vector>

namespace zkt {

pointer ZKTexCore::id_lookup(int32_t j, int32_t l)
{
    int32_t h = buffer[j];
    for (int32_t k = j + 1; k <= j + l - 1; k++) {
        h = h + h + buffer[k];
        while (h >= hash_prime)
            h -= hash_prime;
    }
    pointer p = h + hash_base;
    for (;;) {
        if (text(p) > 0 && length(text(p)) == l && str_eq_buf(text(p), j))
            return p;
        if (next(p) == 0) {
            if (no_new_control_sequence)
                return undefined_control_sequence;
            // Insert a new control sequence after p, then make p point to it.
            if (text(p) > 0) {
                do {
                    if (hash_used == hash_base)
                        overflow(TS::hash_size, hash_size);
                    hash_used--;
                } while (text(hash_used) != 0);
                next(p) = hash_used;
                p = hash_used;
            }
            str_room(l);
            int32_t d = cur_length();
            while (pool_ptr > str_start(str_ptr)) {
                pool_ptr--;
                strings.setCharacterAt(pool_ptr + l, str_pool(pool_ptr));
            }
            for (int32_t k = j; k <= j + l - 1; k++)
                append_char(buffer[k]);
            text(p) = make_string();
            pool_ptr += d;
            if (statisticsEnabled)
                cs_count++;
            return p;
        }
        p = next(p);
    }
}

void ZKTexCore::primitive(str_number s, int32_t c, int32_t o)
{
    if (s < maxCharacterCode()) {
        cur_val = s + single_base;
    } else {
        int32_t k = str_start(s);
        int32_t l = str_start(s + 1) - k;
        if (first + l > buf_size + 1)
            overflow(TS::buffer_size, buf_size);
        for (int32_t j = 0; j < l; j++)
            buffer[first + j] = str_pool(k + j);
        cur_val = id_lookup(first, l);
        flush_string();
        text(cur_val) = s;
    }
    eq_level(cur_val) = level_one;
    eq_type(cur_val) = quarterword(c);
    equiv(cur_val) = o;
    rememberPrimitiveName(c, o, s);
}

void ZKTexCore::generatePrimitives()
{
    no_new_control_sequence = false;
    first = 0;
    generateTeXPrimitives();
    no_new_control_sequence = true;
}

static std::vector<std::pair<int32_t, std::string>> byCode(const std::map<std::string, int32_t> &table)
{
    std::vector<std::pair<int32_t, std::string>> entries;
    for (const auto &[name, code] : table)
        entries.emplace_back(code, name);
    std::sort(entries.begin(), entries.end());
    return entries;
}

void ZKTexCore::generateDriverIntegerParameters()
{
    for (const auto &[code, name] : byCode(dynamicIntegerParameters))
        if (code >= tex_int_pars && code < etex_int_base)
            primitive(insertStringInCurrentMode(name), assign_int, int_base + code);
}

void ZKTexCore::generateDriverDimensionParameters()
{
    for (const auto &[code, name] : byCode(dynamicDimensionParameters))
        if (code >= 21 && code < dimen_pars)
            primitive(insertStringInCurrentMode(name), assign_dimen, dimen_base + code);
}

static std::u32string codepointsOf(const zkc::String &s)
{
    std::u32string out;
    for (unsigned long long k = 0; k < s.length(); k++)
        out.push_back(s.codepointAtIndex(k));
    return out;
}

void ZKTexCore::generateDriverReadonlyCommands()
{
    for (const auto &[code, command] : readonlyCommands)
        if (code > badness_code && code < eTeX_int - 1 && command)
            primitive(insertStringIntoStringPool(codepointsOf(command->name())), last_item, code);
}

void ZKTexCore::generateDriverExpandingCommands()
{
    for (const auto &[code, command] : expandingCommands)
        if (code >= etex_convert_codes && code < job_name_code && command)
            primitive(insertStringIntoStringPool(codepointsOf(command->name())), convert, code);
}

bool ZKTexCore::addReadonlyCommand(std::shared_ptr<ReadonlyCommand> command)
{
    int32_t code = readonlyCommands.empty() ? badness_code + 1 : readonlyCommands.rbegin()->first + 1;
    if (code >= eTeX_int - 1) {
        if (services)
            services->logError("ZKTexCore::initialisePrimitives() ran out of slots when allocating readonly codes "
                               "(you need to increase zktexReadonlyCodeCount");
        return false;
    }
    readonlyCommands[code] = std::move(command);
    return true;
}

bool ZKTexCore::addExpandingCommand(std::shared_ptr<ExpandingCommand> command)
{
    int32_t code = expandingCommands.empty() ? etex_convert_codes : expandingCommands.rbegin()->first + 1;
    if (code >= job_name_code)
        return false;
    expandingCommands[code] = std::move(command);
    return true;
}

int32_t *ZKTexCore::integerParameterForName(const std::string &parameterName)
{
    auto it = dynamicIntegerParameters.find(parameterName);
    if (it == dynamicIntegerParameters.end())
        return nullptr;
    return &int_par(it->second);
}

// The INITEX contents of eqtb and the hash; the code tables are laid out for
// 65536 character codes in both modes.
void ZKTexCore::initializeEquivalents()
{
    eq_type(undefined_control_sequence) = undefined_cs;
    equiv(undefined_control_sequence) = null;
    eq_level(undefined_control_sequence) = level_zero;
    for (int32_t k = active_base; k < undefined_control_sequence; k++)
        eqtb[k] = eqtb[undefined_control_sequence];

    equiv(glue_base) = zero_glue;
    eq_level(glue_base) = level_one;
    eq_type(glue_base) = glue_ref;
    for (int32_t k = glue_base + 1; k < local_base; k++)
        eqtb[k] = eqtb[glue_base];
    glue_ref_count(zero_glue) += local_base - glue_base;

    par_shape_ptr() = null;
    eq_type(par_shape_loc) = shape_ref;
    eq_level(par_shape_loc) = level_one;
    for (int32_t k = etex_pen_base; k < etex_pens; k++)
        eqtb[k] = eqtb[par_shape_loc];
    for (int32_t k = output_routine_loc; k <= toks_base + 255; k++)
        eqtb[k] = eqtb[undefined_control_sequence];
    box(0) = null;
    eq_type(box_base) = box_ref;
    eq_level(box_base) = level_one;
    for (int32_t k = box_base + 1; k <= box_base + 255; k++)
        eqtb[k] = eqtb[box_base];
    cur_font() = null_font;
    eq_type(cur_font_loc) = data;
    eq_level(cur_font_loc) = level_one;
    for (int32_t k = math_font_base; k <= math_font_base + 47; k++)
        eqtb[k] = eqtb[cur_font_loc];
    equiv(cat_code_base) = 0;
    eq_type(cat_code_base) = data;
    eq_level(cat_code_base) = level_one;
    for (int32_t k = cat_code_base + 1; k < int_base; k++)
        eqtb[k] = eqtb[cat_code_base];
    for (int32_t k = 0; k <= 65535; k++) {
        cat_code(k) = other_char;
        math_code(k) = k;
        sf_code(k) = 1000;
    }
    cat_code(carriage_return) = car_ret;
    cat_code(' ') = spacer;
    cat_code('\\') = escape;
    cat_code('%') = comment;
    cat_code(invalid_code) = invalid_char;
    cat_code(null_code) = ignore;
    for (int32_t k = '0'; k <= '9'; k++)
        math_code(k) = k + var_code;
    for (int32_t k = 'A'; k <= 'Z'; k++) {
        cat_code(k) = letter;
        cat_code(k + 'a' - 'A') = letter;
        math_code(k) = k + var_code + 0x100;
        math_code(k + 'a' - 'A') = k + 'a' - 'A' + var_code + 0x100;
        lc_code(k) = k + 'a' - 'A';
        lc_code(k + 'a' - 'A') = k + 'a' - 'A';
        uc_code(k) = k;
        uc_code(k + 'a' - 'A') = k;
        sf_code(k) = 999;
    }

    for (int32_t k = int_base; k < del_code_base; k++)
        eqtb[k].cint = 0;
    mag() = 1000;
    tolerance() = 10000;
    hang_after() = 1;
    max_dead_cycles() = 25;
    escape_char() = '\\';
    end_line_char() = carriage_return;
    for (int32_t k = 0; k < maxCharacterCode(); k++)
        del_code(k) = -1;
    del_code('.') = 0;
    for (int32_t k = dimen_base; k <= eqtb_size; k++)
        eqtb[k].sc = 0;

    hash_used = frozen_control_sequence;
    cs_count = 0;
    eq_type(frozen_dont_expand) = dont_expand;
    text(frozen_dont_expand) = str(TS::notexpanded_colon);
    text(frozen_protection) = str(TS::inaccessible);
    format_ident = str(TS::lp_INITEX_rp);
    text(end_write) = str(TS::endwrite);
    eq_level(end_write) = level_one;
    eq_type(end_write) = outer_call;
    equiv(end_write) = null;

    eTeX_mode = 0;
    max_reg_num = 255;
    max_reg_help_line = str(TS::A_register_number_must_be_between_0_and_255_dot);
    for (int32_t i = int_val; i <= mark_val; i++)
        sa_root[i] = null;
}

} // namespace zkt
