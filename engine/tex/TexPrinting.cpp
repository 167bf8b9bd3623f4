// Printing: the selectors, characters, strings and numbers. There is no
// terminal; what the published program shows on the terminal is dropped and
// the transcript receives everything.

#include "engine/tex/ZKTexCore.h"

#include "core/text/Encoding.h"
#include "engine/tex/driver/LineInput.h"

#include <cstring>

#include "engine/tex/ScaledText.h"

namespace zkt {

void ZKTexCore::appendOutputBytes(TexFile f, const char *bytes, size_t n)
{
    if (f != pendingOutputFile || pendingOutputLength + n > sizeof pendingOutputBytes) {
        flushOutputBytes();
        pendingOutputFile = f;
        if (n > sizeof pendingOutputBytes) {
            services->write(f, bytes, n);
            return;
        }
    }
    std::memcpy(pendingOutputBytes + pendingOutputLength, bytes, n);
    pendingOutputLength += n;
}

void ZKTexCore::flushOutputBytes()
{
    if (pendingOutputLength == 0)
        return;
    size_t n = pendingOutputLength;
    pendingOutputLength = 0;
    if (services)
        services->write(pendingOutputFile, pendingOutputBytes, n);
}

void ZKTexCore::writeTranscriptBytes(const char *bytes, size_t n)
{
    if (!log_file || !services)
        return;
    appendOutputBytes(log_file, bytes, n);
    logFileBytesWritten += int64_t(n);
}

void ZKTexCore::writeCodeToFile(TexFile f, int32_t c)
{
    if (!f || !services)
        return;
    char bytes[4];
    size_t n;
    if (!unicodeMode) {
        bytes[0] = char(c & 0xFF);
        n = 1;
    } else if (c < 0 || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
        services->logError("ZKTexCore::printCharacterCodeToFile: error converting char code " + std::to_string(c) +
                           " to UTF-8");
        return;
    } else if (c < 0x80) [[likely]] {
        bytes[0] = char(c);
        n = 1;
    } else if (zkc::encodeCodepoint(fileOutputEncoding(), reinterpret_cast<uint8_t *>(bytes), char32_t(c), n) != 0 ||
               n == 0 || n > sizeof bytes) {
        // A character the files' encoding has no code for is left out.
        services->logError("ZKTexCore::printCharacterCodeToFile: error converting char code " + std::to_string(c) +
                           " to UTF-8");
        return;
    }
    if (f == pendingOutputFile && pendingOutputLength + n <= sizeof pendingOutputBytes) [[likely]] {
        std::memcpy(pendingOutputBytes + pendingOutputLength, bytes, n);
        pendingOutputLength += n;
    } else {
        appendOutputBytes(f, bytes, n);
    }
    if (f == log_file)
        logFileBytesWritten += int64_t(n);
}

// Written files are in the encoding the files are read in, so that a \write
// file read back (a table of contents, the .aux file) gives the same text.
// UTF-16 is the exception: the engine's own lines and line ends are written
// as bytes, so those files stay in UTF-8 rather than become a mixture.
int ZKTexCore::fileOutputEncoding()
{
    int32_t value = int_par(fileEncodingParameterCode);
    if (value == 0) [[likely]]
        return zkc::kEncodingUTF8;
    int encoding = LineInput::encodingForParameter(value).first;
    if (encoding == zkc::kEncodingUTF16LE || encoding == zkc::kEncodingUTF16BE)
        return zkc::kEncodingUTF8;
    return encoding;
}

void ZKTexCore::printCharacterCodeToFile(TexFile f, int32_t c)
{
    writeCodeToFile(f, c);
}

void ZKTexCore::printStringToFile(TexFile f, const std::u32string &s)
{
    for (char32_t c : s)
        writeCodeToFile(f, int32_t(c));
}

void ZKTexCore::print_ln()
{
    switch (selector) {
    case term_and_log:
    case log_only:
        writeTranscriptBytes("\n", 1);
        flushOutputBytes();
        file_offset = 0;
        break;
    case term_only:
    case no_print:
    case pseudo:
    case new_string: break;
    default:
        if (selector < 16 && services && write_file[selector]) {
            appendOutputBytes(write_file[selector], "\n", 1);
            flushOutputBytes();
        }
        break;
    }
}

void ZKTexCore::print_char(int32_t s)
{
    if (s == new_line_char() && selector < pseudo) {
        print_ln();
        return;
    }
    switch (selector) {
    case term_and_log:
    case log_only:
        printCharacterCodeToFile(log_file, s);
        file_offset++;
        if (file_offset == max_print_line) {
            writeTranscriptBytes("\n", 1);
            flushOutputBytes();
            file_offset = 0;
        }
        break;
    case term_only:
    case no_print: break;
    case pseudo:
        if (tally < trick_count)
            trick_buf[tally % error_line] = s;
        break;
    case new_string:
        str_room(1);
        append_char(s);
        break;
    default:
        if (selector < 16)
            printCharacterCodeToFile(write_file[selector], s);
        break;
    }
    tally++;
}

void ZKTexCore::print(str_number s)
{
    if (s >= str_ptr || s < 0) {
        s = str(TS::q_q_q);
    } else if (!isFirstPoolString(s)) {
        if (selector > pseudo) {
            print_char(s);
            return;
        }
        if (s == new_line_char() && selector < pseudo) {
            print_ln();
            return;
        }
        // A character whose string is itself (every one in Unicode mode, the
        // printable ASCII ones in 8-bit mode) is printed as it stands:
        // print_char takes it for a new line only where it was one above.
        if (unicodeMode || (s >= ' ' && s <= '~')) {
            print_char(s);
            return;
        }
        int32_t nl = new_line_char();
        new_line_char() = -1;
        for (int32_t j = str_start(s); j < str_start(s + 1); j++)
            print_char(str_pool(j));
        new_line_char() = nl;
        return;
    }
    for (int32_t j = str_start(s); j < str_start(s + 1); j++)
        print_char(str_pool(j));
}

// Prints a string character by character through print, so that characters
// which are not printable appear in their ^^ form even when the string is
// printed into another string (\message builds its text that way).
void ZKTexCore::slow_print(str_number s)
{
    if (s >= str_ptr || s < 0 || !isFirstPoolString(s)) {
        print(s);
        return;
    }
    for (int32_t j = str_start(s); j < str_start(s + 1); j++)
        print(str_pool(j));
}

void ZKTexCore::print_nl(str_number s)
{
    if (file_offset > 0 && selector >= log_only)
        print_ln();
    print(s);
}

void ZKTexCore::print_esc(str_number s)
{
    int32_t c = escape_char();
    if (c >= 0 && c < maxCharacterCode())
        print(c);
    slow_print(s);
}

void ZKTexCore::print_the_digs(int32_t k)
{
    while (k > 0) {
        k--;
        if (dig[k] < 10)
            print_char('0' + dig[k]);
        else
            print_char('A' - 10 + dig[k]);
    }
}

void ZKTexCore::print_int(int32_t n)
{
    int32_t k = 0;
    int32_t m;
    if (n < 0) {
        print_char('-');
        if (n > -100000000) {
            n = -n;
        } else {
            m = -1 - n;
            n = m / 10;
            m = (m % 10) + 1;
            k = 1;
            if (m < 10) {
                dig[0] = uint8_t(m);
            } else {
                dig[0] = 0;
                n++;
            }
        }
    }
    do {
        dig[k] = uint8_t(n % 10);
        n = n / 10;
        k++;
    } while (n != 0);
    print_the_digs(k);
}

void ZKTexCore::print_cs(int32_t p)
{
    if (p < hash_base) {
        if (p >= single_base) {
            if (p == null_cs) {
                print_esc(TS::csname);
                print_esc(TS::endcsname);
                print_char(' ');
            } else {
                print_esc(p - single_base);
                if (cat_code(p - single_base) == letter)
                    print_char(' ');
            }
        } else if (p < active_base) {
            print_esc(TS::IMPOSSIBLE_dot);
        } else {
            print(p - active_base);
        }
    } else if (p >= undefined_control_sequence) {
        print_esc(TS::IMPOSSIBLE_dot);
    } else if (text(p) < 0 || text(p) >= str_ptr) {
        print_esc(TS::NONEXISTENT_dot);
    } else {
        print_esc(text(p));
        print_char(' ');
    }
}

void ZKTexCore::sprint_cs(pointer p)
{
    if (p < hash_base) {
        if (p < single_base) {
            print(p - active_base);
        } else if (p < null_cs) {
            print_esc(p - single_base);
        } else {
            print_esc(TS::csname);
            print_esc(TS::endcsname);
        }
    } else {
        print_esc(text(p));
    }
}

void ZKTexCore::print_file_name(str_number n, str_number a, str_number e)
{
    slow_print(a);
    slow_print(n);
    slow_print(e);
}

void ZKTexCore::print_size(int32_t s)
{
    if (s == text_size)
        print_esc(TS::textfont);
    else if (s == script_size)
        print_esc(TS::scriptfont);
    else
        print_esc(TS::scriptscriptfont);
}

void ZKTexCore::print_two(int32_t n)
{
    n = (n < 0 ? -n : n) % 100;
    print_char('0' + n / 10);
    print_char('0' + n % 10);
}

void ZKTexCore::print_hex(int32_t n)
{
    int32_t k = 0;
    print_char('"');
    do {
        dig[k] = uint8_t(n % 16);
        n = n / 16;
        k++;
    } while (n != 0);
    print_the_digs(k);
}

void ZKTexCore::print_roman_int(int32_t n)
{
    int32_t j = str_start(str(TS::m2d5c2l5x2v5i));
    int32_t v = 1000;
    for (;;) {
        while (n >= v) {
            print_char(str_pool(j));
            n -= v;
        }
        if (n <= 0)
            return;
        int32_t k = j + 2;
        int32_t u = v / (str_pool(k - 1) - '0');
        if (str_pool(k - 1) == '2') {
            k += 2;
            u = u / (str_pool(k - 1) - '0');
        }
        if (n + u >= v) {
            print_char(str_pool(k));
            n += u;
        } else {
            j += 2;
            v = v / (str_pool(j - 1) - '0');
        }
    }
}

void ZKTexCore::print_current_string()
{
    for (int32_t j = str_start(str_ptr); j < pool_ptr; j++)
        print_char(str_pool(j));
}

std::string scaledText(int32_t s)
{
    std::string text;
    int64_t v = s;
    if (v < 0) {
        text += '-';
        v = -v;
    }
    text += std::to_string(v / unity);
    text += '.';
    v = 10 * (v % unity) + 5;
    int64_t delta = 10;
    do {
        if (delta > unity)
            v = v + 0100000 - 50000;
        text += char('0' + v / unity);
        v = 10 * (v % unity);
        delta *= 10;
    } while (v > delta);
    return text;
}

void ZKTexCore::print_scaled(scaled s)
{
    for (char c : scaledText(s))
        print_char(c);
}

void ZKTexCore::printString(const std::u32string &s)
{
    for (char32_t c : s)
        print_char(int32_t(c));
}

void ZKTexCore::printASCII(const char *s)
{
    while (*s)
        print_char(uint8_t(*s++));
}

void ZKTexCore::begin_diagnostic()
{
    old_setting = selector;
    if (tracing_online() <= 0 && selector == term_and_log) {
        selector--;
        if (history == spotless)
            history = warning_issued;
    }
}

void ZKTexCore::end_diagnostic(bool blank_line)
{
    print_nl(TS::empty);
    if (blank_line)
        print_ln();
    selector = old_setting;
}

} // namespace zkt
