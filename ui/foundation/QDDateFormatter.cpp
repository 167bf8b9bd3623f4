#include "ui/foundation/QDDateFormatter.h"

#include <cmath>
#include <memory>
#include <mutex>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

struct QDDateFormatter::State {
    std::unique_ptr<icu::DateFormat> format;
    std::mutex mutex;
};

QDDateFormatter::QDDateFormatter(bool withTime, const char *locale) : _state(new State)
{
    icu::Locale where = locale ? icu::Locale(locale) : icu::Locale::getDefault();
    _state->format.reset(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kMediumRelative, withTime ? icu::DateFormat::kMedium : icu::DateFormat::kNone, where));
    // Dates stand alone in lists: "Today", not "today".
    if (_state->format) {
        UErrorCode status = U_ZERO_ERROR;
        _state->format->setContext(UDISPCTX_CAPITALIZATION_FOR_STANDALONE, status);
    }
}

QDDateFormatter::~QDDateFormatter()
{
    delete _state;
}

QDDateFormatter &QDDateFormatter::defaultFormatter()
{
    static QDDateFormatter formatter(true);
    return formatter;
}

QDDateFormatter &QDDateFormatter::shortFormatter()
{
    static QDDateFormatter formatter(false);
    return formatter;
}

QString QDDateFormatter::stringFromDate(double secondsSince1970) const
{
    if (!std::isfinite(secondsSince1970)) {
        return QString();
    }
    icu::UnicodeString text;
    {
        std::lock_guard<std::mutex> lock(_state->mutex);
        if (!_state->format) {
            return QString();
        }
        _state->format->format(secondsSince1970 * 1000.0, text);
    }
    QString result = QString::fromUtf16(reinterpret_cast<const char16_t *>(text.getBuffer()), text.length());
    if (!result.isEmpty() && result.at(0).isDigit()) {
        return QStringLiteral("on %1").arg(result);
    }
    return result;
}

QString QDDateFormatter::stringFromTimestamp(long long seconds) const
{
    return stringFromDate(double(seconds));
}
