#pragma once

// Small text and date helpers of the interface, over Qt's strings (indices
// count UTF-16 units).

#include <QString>

namespace QDExtendedEncoding {

QString stringByAppendingEllipsis(const QString &text);
// The text as it is when it already ends in "..." or "…".
QString stringByEnsuringEllipsised(const QString &text);
// White space and line breaks gone at both ends.
QString trimmedString(const QString &text);
// Every U+FFFC (an editor's token) removed.
QString stringByStrippingAttachments(const QString &text);
// Whitespace, line breaks and punctuation removed; symbols stay.
QString stringByRemovingNonAlphaNumericCharacters(const QString &text);

} // namespace QDExtendedEncoding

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
