#include "core/text/Format.h"
#include "core/text/TextConstants.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <locale.h>

namespace zkc {

std::vector<String> formatPieces(const String &format)
{
    std::vector<String> pieces;
    String copy = format;
    copy.makeMutable();
    unsigned long long n = copy.length();
    char32_t *text = copy.mutableCodepoints();
    unsigned long long start = 0;
    bool seenConversion = false;
    unsigned long long i = 0;
    while (n > 0 && i < n - 1) {
        if (text[i] != U'%') {
            ++i;
            continue;
        }
        if (text[i + 1] == U'%') {
            i += 2;
            continue;
        }
        if (text[i + 1] == U'@')
            text[i + 1] = U's';
        if (seenConversion) {
            pieces.push_back(copy.substring(start, i - start));
            start = i;
        }
        seenConversion = true;
        ++i;
    }
    pieces.push_back(copy.substring(start, n - start));
    return pieces;
}

void appendFormatPieces(String &result, const std::vector<String> &pieces, size_t index)
{
    for (size_t i = index; i < pieces.size(); ++i)
        result.append(pieces[i]);
}

namespace formatdetail {

namespace {

// One piece taken apart: literal text before and after its conversion (with
// "%%" already turned into "%"), and the conversion's parts.
struct Piece {
    std::string before;
    std::string after;
    bool hasConversion = false;
    bool refused = false;
    std::string flags;
    std::string width;
    bool hasPrecision = false;
    std::string precision;
    char conversion = 0;
};

void appendLiteral(std::string &out, const std::string &text, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i) {
        out += text[i];
        if (text[i] == '%' && i + 1 < to && text[i + 1] == '%')
            ++i;
    }
}

Piece parsePiece(const String &pieceText)
{
    std::string text = pieceText.stdString();
    Piece piece;
    size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        if (text[i] == '%' && i + 1 < n) {
            if (text[i + 1] == '%') {
                piece.before += '%';
                i += 2;
                continue;
            }
            break;
        }
        piece.before += text[i++];
    }
    if (i >= n)
        return piece;
    piece.hasConversion = true;
    size_t j = i + 1;
    while (j < n && std::strchr("-+ #0'", text[j])) {
        if (text[j] != '\'' && piece.flags.find(text[j]) == std::string::npos)
            piece.flags += text[j];
        ++j;
    }
    while (j < n && text[j] >= '0' && text[j] <= '9')
        piece.width += text[j++];
    if (j < n && text[j] == '.') {
        piece.hasPrecision = true;
        ++j;
        while (j < n && text[j] >= '0' && text[j] <= '9')
            piece.precision += text[j++];
    }
    // Whatever else a C conversion may hold ("*", "$", length modifiers) is
    // passed over; "*" and "$" would make the C formatter read arguments that
    // are not there, so they refuse the conversion.
    while (j < n && std::strchr("*$0123456789.hlLqjzt", text[j])) {
        if (text[j] == '*' || text[j] == '$')
            piece.refused = true;
        ++j;
    }
    if (j < n) {
        // "%@" was rewritten to "%s" when the format was cut; an "@" here had
        // something between it and its "%" and is no conversion of ours.
        char c = text[j++];
        if (std::strchr("diouxXfFeEgGaAcsp", c))
            piece.conversion = c;
        else
            piece.refused = true; // "%n" and anything unknown
    } else {
        piece.refused = true;
    }
    appendLiteral(piece.after, text, j, n);
    return piece;
}

// snprintf under the C locale, so that numbers never take the user's decimal
// comma or digit grouping.
// The format is a plain pointer: va_start on a reference parameter is undefined.
std::string cFormat(const char *spec, ...)
{
    locale_t previous = uselocale(textdetail::cLocale());
    char small[256];
    va_list arguments;
    va_start(arguments, spec);
    int length = std::vsnprintf(small, sizeof small, spec, arguments);
    va_end(arguments);
    std::string result;
    if (length >= 0 && (size_t)length < sizeof small) {
        result.assign(small, (size_t)length);
    } else if (length >= 0) {
        result.resize((size_t)length + 1);
        va_start(arguments, spec);
        std::vsnprintf(result.data(), result.size(), spec, arguments);
        va_end(arguments);
        result.resize((size_t)length);
    }
    uselocale(previous);
    return result;
}

std::string specFor(const Piece &piece, const char *length, char conversion, bool withPrecision = true)
{
    std::string spec = "%" + piece.flags + piece.width;
    if (withPrecision && piece.hasPrecision)
        spec += "." + piece.precision;
    spec += length;
    spec += conversion;
    return spec;
}

String assemble(const Piece &piece, const std::string &middle)
{
    return String(piece.before + middle + piece.after);
}

String refusedOrPlain(const Piece &piece)
{
    if (!piece.hasConversion)
        return String(piece.before);
    return assemble(piece, "!(Refused)");
}

// Text with the piece's width, left alignment and (for "s") precision; the
// precision never cuts a UTF-8 sequence in two.
std::string formatTextPart(const Piece &piece, const char *utf8, size_t byteLength)
{
    // The C formatter sees the text up to its first NUL.
    size_t length = strnlen(utf8, byteLength);
    if (piece.conversion == 's' && piece.hasPrecision) {
        size_t limit = (size_t)std::strtoull(piece.precision.c_str(), nullptr, 10);
        if (limit < length) {
            length = limit;
            while (length > 0 && ((unsigned char)utf8[length] & 0xC0) == 0x80)
                --length;
        }
    }
    std::string text(utf8, length);
    if (piece.width.empty())
        return text;
    std::string spec = "%";
    if (piece.flags.find('-') != std::string::npos)
        spec += '-';
    spec += piece.width + "s";
    return cFormat(spec.c_str(), text.c_str());
}

std::string codepointText(unsigned long long value)
{
    unsigned char buffer[4];
    size_t count = 0;
    if (value > 0 && value <= 0x10FFFF && encodeUTF8Codepoint(buffer, (char32_t)value, count) == 0)
        return std::string((const char *)buffer, count);
    return std::string();
}

bool isFloatingConversion(char c)
{
    return std::strchr("fFeEgGaA", c) != nullptr;
}

} // namespace

String formatSigned(const String &pieceText, long long value, unsigned long long unsignedValue)
{
    Piece piece = parsePiece(pieceText);
    if (!piece.hasConversion || piece.refused)
        return refusedOrPlain(piece);
    char c = piece.conversion;
    if (c == 'd' || c == 'i')
        return assemble(piece, cFormat(specFor(piece, "ll", c).c_str(), value));
    if (c == 'o' || c == 'u' || c == 'x' || c == 'X')
        return assemble(piece, cFormat(specFor(piece, "ll", c).c_str(), unsignedValue));
    if (isFloatingConversion(c))
        return assemble(piece, cFormat(specFor(piece, "", c).c_str(), (double)value));
    if (c == 'c') {
        std::string text = codepointText(value < 0 ? 0 : (unsigned long long)value);
        Piece plain = piece;
        plain.hasPrecision = false;
        return assemble(piece, formatTextPart(plain, text.data(), text.size()));
    }
    std::string text = String(value).stdString();
    return assemble(piece, formatTextPart(piece, text.data(), text.size()));
}

String formatUnsigned(const String &pieceText, unsigned long long value)
{
    Piece piece = parsePiece(pieceText);
    if (!piece.hasConversion || piece.refused)
        return refusedOrPlain(piece);
    char c = piece.conversion;
    if (c == 'd' || c == 'i' || c == 'u')
        return assemble(piece, cFormat(specFor(piece, "ll", 'u').c_str(), value));
    if (c == 'o' || c == 'x' || c == 'X')
        return assemble(piece, cFormat(specFor(piece, "ll", c).c_str(), value));
    if (isFloatingConversion(c))
        return assemble(piece, cFormat(specFor(piece, "", c).c_str(), (double)value));
    if (c == 'c') {
        std::string text = codepointText(value);
        Piece plain = piece;
        plain.hasPrecision = false;
        return assemble(piece, formatTextPart(plain, text.data(), text.size()));
    }
    std::string text = String(value).stdString();
    return assemble(piece, formatTextPart(piece, text.data(), text.size()));
}

String formatDouble(const String &pieceText, double value)
{
    Piece piece = parsePiece(pieceText);
    if (!piece.hasConversion || piece.refused)
        return refusedOrPlain(piece);
    char c = piece.conversion;
    if (isFloatingConversion(c))
        return assemble(piece, cFormat(specFor(piece, "", c).c_str(), value));
    // A real number given to an integer or text conversion: its own text.
    std::string text = String(value).stdString();
    Piece plain = piece;
    if (c != 's')
        plain.hasPrecision = false;
    return assemble(piece, formatTextPart(plain, text.data(), text.size()));
}

String formatText(const String &pieceText, const char *utf8, size_t byteLength)
{
    Piece piece = parsePiece(pieceText);
    if (!piece.hasConversion || piece.refused)
        return refusedOrPlain(piece);
    Piece plain = piece;
    if (piece.conversion != 's')
        plain.hasPrecision = false;
    return assemble(piece, formatTextPart(plain, utf8, byteLength));
}

String formatCString(const String &pieceText, const char *text)
{
    if (!text)
        return formatText(pieceText, "(null)", 6);
    return formatText(pieceText, text, std::strlen(text));
}

String formatString(const String &pieceText, const String &value)
{
    const StringStorage *s = value.storage.get();
    if (s && s->kind() == StringStorage::Kind::UTF8) {
        auto *u = static_cast<const UTF8StringStorage *>(s);
        return formatText(pieceText, u->bytes(), u->byteLength());
    }
    std::string text = value.stdString();
    return formatText(pieceText, text.data(), text.size());
}

} // namespace formatdetail

namespace textdetail {

locale_t cLocale()
{
    static locale_t locale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return locale;
}

} // namespace textdetail

} // namespace zkc
