#pragma once

#include <QString>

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
