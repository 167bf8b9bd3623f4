// The string pool procedures: making, comparing and loading strings in 8-bit
// and in Unicode mode.

#include "engine/tex/ZKTexCore.h"

namespace zkt {

int32_t ZKTexCore::length(str_number s)
{
    if (unicodeMode && s < 65535)
        return 1;
    return str_start(s + 1) - str_start(s);
}

str_number ZKTexCore::make_string()
{
    strings.ensureStartsCapacity(1);
    str_ptr++;
    str_start(str_ptr) = pool_ptr;
    return str_ptr - 1;
}

void ZKTexCore::flush_string()
{
    str_ptr--;
    pool_ptr = str_start(str_ptr);
}

bool ZKTexCore::str_eq_buf(str_number s, int32_t k)
{
    int32_t j = str_start(s);
    int32_t end = str_start(s + 1);
    while (j < end) {
        if (str_pool(j) != buffer[k])
            return false;
        j++;
        k++;
    }
    return true;
}

bool ZKTexCore::str_eq_str(str_number s, str_number t)
{
    if (length(s) != length(t))
        return false;
    if (unicodeMode && (s < 65535 || t < 65535)) {
        int32_t a = s < 65535 ? s : str_pool(str_start(s));
        int32_t b = t < 65535 ? t : str_pool(str_start(t));
        return a == b;
    }
    int32_t j = str_start(s), k = str_start(t);
    int32_t end = str_start(s + 1);
    while (j < end) {
        if (str_pool(j) != str_pool(k))
            return false;
        j++;
        k++;
    }
    return true;
}

// The stored form of the 256 single-character strings of 8-bit mode.
static void appendPrintableForm(ZKTexCore &core, int32_t k)
{
    auto hex = [](int32_t d) { return d < 10 ? '0' + d : 'a' + d - 10; };
    if (k >= 32 && k < 127) {
        core.append_char(k);
    } else {
        core.append_char('^');
        core.append_char('^');
        if (k < 64) {
            core.append_char(k + 64);
        } else if (k < 128) {
            core.append_char(k - 64);
        } else {
            core.append_char(hex(k / 16));
            core.append_char(hex(k % 16));
        }
    }
}

bool ZKTexCore::get_strings_started()
{
    strings.clear();
    pool_ptr = 0;
    if (unicodeMode) {
        strings.resize(0, 65536);
        str_ptr = 65535;
        str_start(65535) = 0;
    } else {
        strings.resize(0, 1);
        str_ptr = 0;
        str_start(0) = 0;
        for (int32_t k = 0; k < 256; k++) {
            str_room(4);
            appendPrintableForm(*this, k);
            make_string();
        }
    }
    for (int32_t i = 0; i < kBuiltinStringCount; i++) {
        const BuiltinString &b = kBuiltinStrings[i];
        str_room(b.length);
        for (int32_t k = 0; k < b.length; k++)
            append_char(uint8_t(b.text[k]));
        make_string();
    }
    return true;
}

str_number ZKTexCore::insertStringIntoStringPool(const std::u32string &s)
{
    for (char32_t c : s) {
        str_room(1);
        append_char(int32_t(c));
    }
    return make_string();
}

str_number ZKTexCore::insertUTF8IntoStringPool(const std::string &utf8)
{
    str_room(int32_t(utf8.size()));
    for (unsigned char c : utf8)
        append_char(c);
    return make_string();
}

static std::u32string decodeUTF8(const std::string &s, bool &valid)
{
    std::u32string out;
    valid = true;
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = s[i];
        char32_t cp;
        int extra;
        if (c < 0x80) {
            cp = c;
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            valid = false;
            return out;
        }
        if (i + size_t(extra) >= s.size()) {
            valid = false;
            return out;
        }
        for (int k = 1; k <= extra; k++) {
            unsigned char d = s[i + k];
            if ((d & 0xC0) != 0x80) {
                valid = false;
                return out;
            }
            cp = (cp << 6) | (d & 0x3F);
        }
        out.push_back(cp);
        i += size_t(extra) + 1;
    }
    return out;
}

str_number ZKTexCore::insertStringInCurrentMode(const std::string &utf8)
{
    if (!unicodeMode)
        return insertUTF8IntoStringPool(utf8);
    bool valid;
    std::u32string text = decodeUTF8(utf8, valid);
    if (!valid) {
        text.clear();
        for (unsigned char c : utf8)
            text.push_back(c);
    }
    return insertStringIntoStringPool(text);
}

std::u32string ZKTexCore::stringFromPoolString(str_number s)
{
    std::u32string out;
    if (unicodeMode && s < 65535) {
        out.push_back(char32_t(s));
        return out;
    }
    for (int32_t j = str_start(s); j < str_start(s + 1); j++)
        out.push_back(char32_t(str_pool(j)));
    return out;
}

std::u32string ZKTexCore::currentString()
{
    std::u32string out;
    for (int32_t j = str_start(str_ptr); j < pool_ptr; j++)
        out.push_back(char32_t(str_pool(j)));
    return out;
}

// A pool string as a name for the file services: in Unicode mode each code is
// a code point; in 8-bit mode the codes are bytes taken as UTF-8, or as
// Latin-1 when they are not valid UTF-8.
std::string ZKTexCore::stringToUTF8(str_number s)
{
    std::u32string codes = stringFromPoolString(s);
    std::string bytes;
    auto put = [&bytes](char32_t c) {
        if (c < 0x80) {
            bytes.push_back(char(c));
        } else if (c < 0x800) {
            bytes.push_back(char(0xC0 | (c >> 6)));
            bytes.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            bytes.push_back(char(0xE0 | (c >> 12)));
            bytes.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            bytes.push_back(char(0x80 | (c & 0x3F)));
        } else {
            bytes.push_back(char(0xF0 | (c >> 18)));
            bytes.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            bytes.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            bytes.push_back(char(0x80 | (c & 0x3F)));
        }
    };
    if (unicodeMode) {
        for (char32_t c : codes)
            put(c);
        return bytes;
    }
    for (char32_t c : codes)
        bytes.push_back(char(c & 0xFF));
    bool valid;
    decodeUTF8(bytes, valid);
    if (valid)
        return bytes;
    if (services)
        services->logError("pack_file_name() was not able to interpret file name as utf8, failing over to latin 1");
    bytes.clear();
    for (char32_t c : codes)
        put(c & 0xFF);
    return bytes;
}

} // namespace zkt
