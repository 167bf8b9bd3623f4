#pragma once

// Small text, data and date helpers of the interface, over Qt's strings
// (indices count UTF-16 units).

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace QDExtendedEncoding {

// The text in a Core Foundation string encoding; none when a character cannot
// be represented.
std::optional<QByteArray> dataUsingExtendedEncoding(const QString &text, uint32_t encoding);
// None when the bytes do not decode.
std::optional<QString> stringWithDataExtendedEncoding(const QByteArray &data, uint32_t encoding);

// The whole file decoded; none when it cannot be read (with `error` filled)
// or does not decode (with `error` left empty).
std::optional<QString> stringWithContentsOfFileExtendedEncoding(const QString &path, uint32_t encoding,
                                                                QString *error = nullptr);
// Converts and writes the file (atomically when asked); false when the text
// cannot be represented or the file cannot be written.
bool writeToFileExtendedEncoding(const QString &text, const QString &path, bool atomically, uint32_t encoding);

bool containsNonASCIIChars(const QString &text);
// FNV-1 (32 bits) over the code points.
uint32_t fnvHash(const QString &text);

QString stringByAppendingEllipsis(const QString &text);
QString stringByEnsuringEllipsised(const QString &text);
QString trimmedString(const QString &text);
QString leadingWhitespace(const QString &text);
QString lastLine(const QString &text);
QStringList commaSeparatedComponents(const QString &text);
QString stringByStrippingLeadingSlashes(const QString &text);
QString stringByStrippingTrailingSlashes(const QString &text);
QString stringByStrippingOuterSlashes(const QString &text);
QString stringByStrippingAttachments(const QString &text);
// Character sets are given as the UTF-16 units they hold.
QString stringByRemovingCharacterFromCharacterSet(const QString &text, const QString &set);
// Whitespace, line breaks and punctuation removed; symbols stay.
QString stringByRemovingNonAlphaNumericCharacters(const QString &text);
QString stringByKeepingOnlyCharactersIn(const QString &text, const QString &set);
QString stringByStrippingCharactersIn(const QString &text, const QString &set);
bool containsCharactersFromCharacterSet(const QString &text, const QString &set);
// Percent-encoding of every character outside A-Z a-z 0-9 - _ . ~ (as UTF-8
// bytes, upper-case hex); with `pluses` a blank becomes "+".
QString qdURLEncodeWithPluses(const QString &text, bool pluses);
inline QString correctlyURLEncodedStringPlusSpaces(const QString &text) { return qdURLEncodeWithPluses(text, true); }

// Lines end at LF, CR, or CR LF (counted once); not found is the largest
// signed 64-bit value.
constexpr long long kNotFound = INT64_MAX;
struct LineRange {
    long long location;
    long long length;
    bool operator==(const LineRange &other) const { return location == other.location && length == other.length; }
};
long long lineForIndex(const QString &text, long long index);
long long numberOfLines(const QString &text);
LineRange rangeOfLine(const QString &text, long long line);

} // namespace QDExtendedEncoding

namespace ZKBridge {
// Two lower-case hex digits per byte.
QString encodeAsHex(const QByteArray &data);
} // namespace ZKBridge

namespace QDUtils {
// "dummyMarqelNotification-%i" with a process-wide counter, starting at 1.
QString dummyMarqelNotificationName();
// Appends, in order, each string the list does not hold yet.
void unionObjects(QStringList &list, const QStringList &objects);
} // namespace QDUtils

namespace ZKDate {
// Seconds since 1970 as "dd-MMM-yyyy HH:mm:ss" in the local time zone.
QString defaultDateFormatterString(double secondsSince1970);
} // namespace ZKDate

// Date texts for lists: the locale's relative words for recent days,
// otherwise "on " and the date.
class QDDateFormatter {
public:
    // Medium date and time (relative); the short one has no time.
    static QDDateFormatter &defaultFormatter();
    static QDDateFormatter &shortFormatter();

    // Seconds since 1 January 1970.
    QString stringFromTimestamp(long long seconds) const;
    QString stringFromDate(double secondsSince1970) const;

    // A formatter for a locale ("en_GB"...), for tests and tools.
    QDDateFormatter(bool withTime, const char *locale = nullptr);
    ~QDDateFormatter();
    QDDateFormatter(const QDDateFormatter &) = delete;
    QDDateFormatter &operator=(const QDDateFormatter &) = delete;

private:
    struct State;
    State *_state;
};

// Whole days from the date to now, truncated towards zero.
long long daysSinceDate(double secondsSince1970);
