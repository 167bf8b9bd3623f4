// The extension commands: \openout, \write, \closeout, \special,
// \immediate and \setlanguage, the confinement of \openout's file names,
// and what a \special does at once: set the page size.

#include "engine/tex/TexSpecialText.h"
#include "engine/tex/ZKTexCore.h"

#include <cmath>

namespace zkt {

namespace {

// Scaled points in one big point.
constexpr double scaledPerBigPoint = 65781.76;

bool isSpecialWhiteSpace(char32_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool isNumberCharacter(char32_t c)
{
    return (c >= '0' && c <= '9') || c == '.';
}

// Reads the decimal number at the start of `digits` (digits with at most
// one decimal point counting); an empty number is 0.
double decimalValue(const std::u32string &digits)
{
    double value = 0;
    double scale = 0;
    for (char32_t c : digits) {
        if (c == '.') {
            if (scale != 0)
                break;
            scale = 1;
            continue;
        }
        if (scale == 0) {
            value = value * 10 + double(c - '0');
        } else {
            scale /= 10;
            value += double(c - '0') * scale;
        }
    }
    return value;
}

// Splits a size at its first character that is not a digit or a point.
struct SizePart {
    std::u32string number;
    std::u32string unit;
    bool hasUnit = false;
    size_t unitStart = 0;
};

SizePart splitSize(const std::u32string &part)
{
    SizePart out;
    size_t k = 0;
    while (k < part.size() && isNumberCharacter(part[k]))
        k++;
    out.number = part.substr(0, k);
    out.unit = part.substr(k);
    out.hasUnit = k < part.size();
    out.unitStart = k;
    return out;
}

scaled bigPointsToScaled(double bp)
{
    double sp = std::trunc(bp * scaledPerBigPoint);
    if (!(sp < double(max_dimen)))
        return max_dimen;
    if (!(sp > -double(max_dimen)))
        return -max_dimen;
    return scaled(sp);
}

} // namespace

double convertToBigPoints(const std::u32string &unit, double number)
{
    if (unit == U"pt")
        return number * 0.99626401;
    if (unit == U"px")
        return number;
    if (unit == U"in")
        return number * 72;
    if (unit == U"cm")
        return number * 28.3464567;
    if (unit == U"mm")
        return number * 2.83464567;
    if (unit == U"dd")
        return number * 1.06574803;
    if (unit == U"cc")
        return number * 12.7889764;
    return number;
}

std::u32string trimmedSpecialText(const std::u32string &text)
{
    size_t b = 0, e = text.size();
    while (b < e && isSpecialWhiteSpace(text[b]))
        b++;
    while (e > b && isSpecialWhiteSpace(text[e - 1]))
        e--;
    return text.substr(b, e - b);
}

std::optional<PaperSize> paperSizeFromSpecial(const std::u32string &text)
{
    static const std::u32string prefix = U"papersize=";
    if (text.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    size_t comma = text.find(U',', prefix.size());
    if (comma == std::u32string::npos)
        return std::nullopt;
    SizePart width = splitSize(text.substr(prefix.size(), comma - prefix.size()));
    SizePart height = splitSize(text.substr(comma + 1));
    if (!width.hasUnit || width.unitStart == 0)
        return std::nullopt;
    PaperSize size;
    size.width = convertToBigPoints(width.unit, decimalValue(width.number));
    size.height = convertToBigPoints(height.unit, decimalValue(height.number));
    return size;
}

// ---- The commands.

void ZKTexCore::do_extension()
{
    switch (cur_chr) {
    case open_node: {
        new_write_whatsit(open_node_size);
        scan_optional_equals();
        scan_file_name();
        // The file will be opened under this name (with ".tex" when it has
        // no extension); a name outside the job's folder is refused here,
        // as the opener itself would refuse it.
        for (;;) {
            pack_file_name(cur_name, cur_area, cur_ext == str(TS::empty) ? str(TS::dot_tex) : cur_ext);
            if (writeFileNameIsAllowed(name_of_file))
                break;
            if (services)
                services->logError("ZKTexCore::openOutputFile: refused to write \"" + name_of_file +
                                   "\": outputs stay inside the job's folder");
            if (cur_ext == str(TS::empty))
                cur_ext = str(TS::dot_tex);
            prompt_file_name(TS::output_file_name, TS::dot_tex);
        }
        open_name(tail()) = cur_name;
        open_area(tail()) = cur_area;
        open_ext(tail()) = cur_ext;
        break;
    }
    case write_node: {
        int32_t k = cur_cs;
        new_write_whatsit(write_node_size);
        cur_cs = k;
        scan_toks(false, false);
        write_tokens(tail()) = def_ref;
        break;
    }
    case close_node:
        new_write_whatsit(write_node_size);
        write_tokens(tail()) = null;
        break;
    case special_node:
        new_whatsit(special_node, write_node_size);
        write_stream(tail()) = null;
        scan_toks(false, true);
        write_tokens(tail()) = def_ref;
        if (!specialTextDoesNothing(link(write_tokens(tail()))))
            executeSpecialText(specialNodeText(tail()));
        break;
    case immediate_code:
        get_x_token();
        if (cur_cmd == extension && cur_chr <= close_node) {
            pointer p = tail();
            do_extension();   // append a whatsit node
            out_what(tail()); // do the action immediately
            flush_node_list(tail());
            tail() = p;
            link(p) = null;
        } else {
            back_input();
        }
        break;
    case set_language_code:
        if (std::abs(mode()) != hmode) {
            report_illegal_case();
        } else {
            new_whatsit(language_node, small_node_size);
            scan_int();
            if (cur_val <= 0 || cur_val > 255)
                clang() = 0;
            else
                clang() = cur_val;
            what_lang(tail()) = clang();
            what_lhm(tail()) = quarterword(norm_min(left_hyphen_min()));
            what_rhm(tail()) = quarterword(norm_min(right_hyphen_min()));
        }
        break;
    default: confusion(TS::ext1);
    }
}

void ZKTexCore::new_whatsit(small_number s, small_number w)
{
    pointer p = get_node(w);
    type(p) = whatsit_node;
    subtype(p) = quarterword(s);
    tail_append(p);
}

void ZKTexCore::new_write_whatsit(small_number w)
{
    new_whatsit(small_number(cur_chr), w);
    if (w != write_node_size) {
        scan_four_bit_int();
    } else {
        scan_int();
        if (cur_val < 0)
            cur_val = 17;
        else if (cur_val > 15)
            cur_val = 16;
    }
    write_stream(tail()) = cur_val;
}

void ZKTexCore::fix_language()
{
    int32_t l = (language() <= 0 || language() > 255) ? 0 : language();
    if (l != clang()) {
        new_whatsit(language_node, small_node_size);
        what_lang(tail()) = l;
        clang() = l;
        what_lhm(tail()) = quarterword(norm_min(left_hyphen_min()));
        what_rhm(tail()) = quarterword(norm_min(right_hyphen_min()));
    }
}

// ---- File names of \openout.

bool ZKTexCore::writeFileNameIsAllowed(const std::string &name)
{
    // The name as the opener sees it: blanks around it and double quotes
    // are taken off.
    std::string cleaned;
    size_t b = name.find_first_not_of(" \t");
    size_t e = name.find_last_not_of(" \t");
    if (b != std::string::npos)
        for (size_t k = b; k <= e; k++)
            if (name[k] != '"')
                cleaned.push_back(name[k]);
    if (cleaned.empty() || cleaned[0] == '/')
        return false;
    size_t start = 0;
    for (;;) {
        size_t slash = cleaned.find('/', start);
        bool last = slash == std::string::npos;
        std::string part = cleaned.substr(start, last ? std::string::npos : slash - start);
        if (!part.empty() && part[0] == '.') {
            bool allowed = (part == "." && !last) || (part == ".tex" && last);
            if (!allowed)
                return false;
        }
        if (last)
            return true;
        start = slash + 1;
    }
}

// ---- Specials.

std::u32string ZKTexCore::specialNodeText(pointer p)
{
    uint8_t old = selector;
    selector = new_string;
    show_token_list(link(write_tokens(p)), null, max_halfword - pool_ptr);
    selector = old;
    str_room(1);
    std::u32string text = currentString();
    pool_ptr = str_start(str_ptr); // erase the string
    return text;
}

bool ZKTexCore::specialTextDoesNothing(pointer p)
{
    static constexpr char32_t prefix[] = U"papersize=";
    constexpr size_t prefixLength = std::char_traits<char32_t>::length(prefix);
    size_t matched = 0, bound = 0;
    bool differs = false;
    for (; p != null; p = link(p)) {
        if (p < hi_mem_min || p > mem_end)
            return false;
        int32_t t = info(p);
        if (t >= cs_token_flag) {
            if (!differs)
                return false;
            // The escape character, the name and a space; a short text for
            // the others (print_cs).
            pointer cs = t - cs_token_flag;
            str_number name = cs >= hash_base && cs < undefined_control_sequence ? text(cs) : -1;
            bound += name >= 0 && name < str_ptr && isFirstPoolString(name) ? size_t(length(name)) + 2 : 40;
        } else {
            // Character tokens that show_token_list prints through print(),
            // one character each into a string when it is ASCII.
            int32_t cmd = tokenCommand(t), c = tokenCharacter(t);
            bool asItStands =
                t >= 0 && c < 128 &&
                (cmd == left_brace || cmd == right_brace || cmd == math_shift || cmd == tab_mark || cmd == sup_mark ||
                 cmd == sub_mark || cmd == spacer || cmd == letter || cmd == other_char);
            if (!asItStands) {
                if (!differs)
                    return false;
                bound += 8;
            } else {
                bound += 1;
                if (!differs) {
                    if (matched == 0 && isSpecialWhiteSpace(char32_t(c)))
                        continue;
                    if (char32_t(c) != prefix[matched])
                        differs = true;
                    else if (++matched == prefixLength)
                        return false;
                }
            }
        }
        if (bound > maxSpecialLength)
            return false;
    }
    return differs;
}

bool ZKTexCore::specialTextIsAcceptable(const std::u32string &text)
{
    if (text.size() <= maxSpecialLength)
        return true;
    if (services)
        services->logError("Suspiciously large special string of " + std::to_string(text.size()) +
                           " chars, igoring it");
    return false;
}

void ZKTexCore::executeSpecialText(const std::u32string &text)
{
    if (!specialTextIsAcceptable(text))
        return;
    if (auto size = paperSizeFromSpecial(trimmedSpecialText(text)))
        setPageSize(size->width, size->height);
}

void ZKTexCore::setPageSize(double width, double height)
{
    auto w = dynamicDimensionParameters.find("pdfpagewidth");
    if (w != dynamicDimensionParameters.end())
        dimen_par(w->second) = bigPointsToScaled(width);
    auto h = dynamicDimensionParameters.find("pdfpageheight");
    if (h != dynamicDimensionParameters.end())
        dimen_par(h->second) = bigPointsToScaled(height);
}

std::pair<scaled, scaled> ZKTexCore::pageOffsets()
{
    return {h_offset(), v_offset()};
}

} // namespace zkt
