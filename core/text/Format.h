#pragma once

#include "core/text/String.h"

#include <string>
#include <type_traits>
#include <vector>

namespace zkc {

// Cuts a printf-style format into pieces: piece k holds the k-th conversion and
// the literal text after it (piece 0 also the text before the first). "%@" is
// rewritten to "%s"; "%%" is a literal percent sign.
std::vector<String> formatPieces(const String &format);

// Appends the pieces from index on, unformatted.
void appendFormatPieces(String &result, const std::vector<String> &pieces, size_t index);

namespace formatdetail {

// Each renders one piece with one value. The conversion of the piece only
// shapes the output (flags, width, precision, base); the value is always read
// as its own type, so a mismatched conversion cannot misread memory. "%n",
// "*" widths and numbered arguments are refused.
String formatSigned(const String &piece, long long value, unsigned long long unsignedValue);
String formatUnsigned(const String &piece, unsigned long long value);
String formatDouble(const String &piece, double value);
String formatText(const String &piece, const char *utf8, size_t byteLength);
String formatCString(const String &piece, const char *text);
String formatString(const String &piece, const String &value);

template <typename T>
inline constexpr bool alwaysFalse = false;

} // namespace formatdetail

// The text of one argument formatted with piece index, or "!(Missing)" when
// there is no such piece.
template <typename T>
String formatArgument(const std::vector<String> &pieces, size_t index, const T &value)
{
    if (index >= pieces.size())
        return String("!(Missing)");
    const String &piece = pieces[index];
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, String>) {
        return formatdetail::formatString(piece, value);
    } else if constexpr (std::is_same_v<D, const char *> || std::is_same_v<D, char *>) {
        return formatdetail::formatCString(piece, value);
    } else if constexpr (std::is_same_v<D, std::string>) {
        return formatdetail::formatText(piece, value.c_str(), value.size());
    } else if constexpr (std::is_enum_v<D>) {
        return formatArgument(pieces, index, static_cast<std::underlying_type_t<D>>(value));
    } else if constexpr (std::is_same_v<D, bool>) {
        return formatdetail::formatSigned(piece, value ? 1 : 0, value ? 1 : 0);
    } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) {
        using U = std::make_unsigned_t<D>;
        return formatdetail::formatSigned(piece, (long long)value, (unsigned long long)(U)value);
    } else if constexpr (std::is_integral_v<D>) {
        return formatdetail::formatUnsigned(piece, (unsigned long long)value);
    } else if constexpr (std::is_floating_point_v<D>) {
        return formatdetail::formatDouble(piece, (double)value);
    } else {
        static_assert(formatdetail::alwaysFalse<T>, "String::format: unsupported argument type");
    }
}

inline void formatIterate(String &result, const std::vector<String> &pieces, size_t index)
{
    appendFormatPieces(result, pieces, index);
}

template <typename T, typename... Rest>
void formatIterate(String &result, const std::vector<String> &pieces, size_t index, const T &first, const Rest &...rest)
{
    result.append(formatArgument(pieces, index, first));
    if constexpr (sizeof...(Rest) == 0)
        appendFormatPieces(result, pieces, index + 1);
    else
        formatIterate(result, pieces, index + 1, rest...);
}

template <typename... Args>
String String::format(const String &format, const Args &...arguments)
{
    std::vector<String> pieces = formatPieces(format);
    String result;
    formatIterate(result, pieces, 0, arguments...);
    return result;
}

} // namespace zkc
