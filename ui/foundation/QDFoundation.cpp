#include "ui/foundation/QDFoundation.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/base/Data.h"
#include "core/platform/qt/QtBridge.h"
#include "core/text/String.h"

namespace QDExtendedEncoding {

std::optional<QByteArray> dataUsingExtendedEncoding(const QString &text, uint32_t encoding)
{
    auto data = zkc::stringFromQString(text).dataInCFStringEncoding(encoding);
    if (!data) {
        return std::nullopt;
    }
    return zkc::qByteArrayFromData(data);
}

std::optional<QString> stringWithDataExtendedEncoding(const QByteArray &data, uint32_t encoding)
{
    auto [string, ok] = zkc::String::stringFromDataInCFStringEncoding(zkc::dataFromQByteArray(data), encoding);
    if (!ok) {
        return std::nullopt;
    }
    return zkc::qStringFromString(string);
}

std::optional<QString> stringWithContentsOfFileExtendedEncoding(const QString &path, uint32_t encoding, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) {
            *error = file.errorString();
        }
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (error) {
            *error = file.errorString();
        }
        return std::nullopt;
    }
    return stringWithDataExtendedEncoding(bytes, encoding);
}

bool writeToFileExtendedEncoding(const QString &text, const QString &path, bool atomically, uint32_t encoding)
{
    auto data = dataUsingExtendedEncoding(text, encoding);
    if (!data) {
        return false;
    }
    if (atomically) {
        QSaveFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(*data) == data->size() && file.commit();
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(*data) == data->size();
}

bool containsNonASCIIChars(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() >= 128) {
            return true;
        }
    }
    return false;
}

uint32_t fnvHash(const QString &text)
{
    uint32_t h = 0x811c9dc5u;
    const int n = int(text.size());
    for (int i = 0; i < n; ++i) {
        uint32_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= n) {
                break;
            }
            const uint32_t next = text.at(++i).unicode();
            if (QChar::isLowSurrogate(next)) {
                c = QChar::surrogateToUcs4(char16_t(c), char16_t(next));
            }
        }
        h *= 0x01000193u;
        h ^= c;
    }
    return h;
}

QString stringByAppendingEllipsis(const QString &text)
{
    return text + QStringLiteral("...");
}

QString stringByEnsuringEllipsised(const QString &text)
{
    if (text.endsWith(QStringLiteral("...")) || text.endsWith(QChar(0x2026))) {
        return text;
    }
    return stringByAppendingEllipsis(text);
}

QString trimmedString(const QString &text)
{
    return text.trimmed();
}

QString leadingWhitespace(const QString &text)
{
    int i = 0;
    while (i < text.size() && (text.at(i) == QLatin1Char(' ') || text.at(i) == QLatin1Char('\t'))) {
        ++i;
    }
    return text.left(i);
}

QString lastLine(const QString &text)
{
    int last = -1;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x2028) || c == QChar(0x2029) ||
            c == QChar(0x85)) {
            last = i;
        }
    }
    return text.mid(last + 1);
}

QStringList commaSeparatedComponents(const QString &text)
{
    QStringList result;
    QString current;
    for (QChar c : text) {
        if (c == QLatin1Char(',') || c.isSpace()) {
            if (!current.isEmpty()) {
                result.append(current);
            }
            current.clear();
        } else {
            current.append(c);
        }
    }
    if (!current.isEmpty()) {
        result.append(current);
    }
    return result;
}

QString stringByStrippingLeadingSlashes(const QString &text)
{
    return text.startsWith(QLatin1Char('/')) ? text.mid(1) : text;
}

QString stringByStrippingTrailingSlashes(const QString &text)
{
    return text.endsWith(QLatin1Char('/')) ? text.left(text.size() - 1) : text;
}

QString stringByStrippingOuterSlashes(const QString &text)
{
    return stringByStrippingTrailingSlashes(stringByStrippingLeadingSlashes(text));
}

QString stringByStrippingAttachments(const QString &text)
{
    QString result = text;
    result.remove(QChar(0xFFFC));
    return result;
}

QString stringByRemovingCharacterFromCharacterSet(const QString &text, const QString &set)
{
    return stringByStrippingCharactersIn(text, set);
}

QString stringByRemovingNonAlphaNumericCharacters(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (QChar c : text) {
        if (!c.isSpace() && !c.isPunct()) {
            result.append(c);
        }
    }
    return result;
}

QString stringByKeepingOnlyCharactersIn(const QString &text, const QString &set)
{
    QString result;
    for (QChar c : text) {
        if (set.contains(c)) {
            result.append(c);
        }
    }
    return result;
}

QString stringByStrippingCharactersIn(const QString &text, const QString &set)
{
    QString result;
    for (QChar c : text) {
        if (!set.contains(c)) {
            result.append(c);
        }
    }
    return result;
}

bool containsCharactersFromCharacterSet(const QString &text, const QString &set)
{
    for (QChar c : text) {
        if (set.contains(c)) {
            return true;
        }
    }
    return false;
}

QString qdURLEncodeWithPluses(const QString &text, bool pluses)
{
    static const char *kKept = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.~";
    static const char *kHex = "0123456789ABCDEF";
    QString result;
    result.reserve(text.size() * 3);
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char(' ') && pluses) {
            result.append(QLatin1Char('+'));
            continue;
        }
        if (c.unicode() < 128 && std::strchr(kKept, char(c.unicode())) && c.unicode() != 0) {
            result.append(c);
            continue;
        }
        int units = 1;
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            units = 2;
        }
        const QByteArray bytes = text.mid(i, units).toUtf8();
        for (char b : bytes) {
            const unsigned char u = static_cast<unsigned char>(b);
            result.append(QLatin1Char('%'));
            result.append(QLatin1Char(kHex[u >> 4]));
            result.append(QLatin1Char(kHex[u & 15]));
        }
        i += units - 1;
    }
    return result;
}

namespace {

// The start of every line: 0, then the index after each break.
std::vector<long long> lineStarts(const QString &text)
{
    std::vector<long long> starts{0};
    const long long n = text.size();
    for (long long i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r')) {
            if (i + 1 < n && text.at(i + 1) == QLatin1Char('\n')) {
                ++i;
            }
            starts.push_back(i + 1);
        } else if (c == QLatin1Char('\n')) {
            starts.push_back(i + 1);
        }
    }
    return starts;
}

} // namespace

long long lineForIndex(const QString &text, long long index)
{
    if (index < 0 || index > text.size() || index == kNotFound) {
        return kNotFound;
    }
    const auto starts = lineStarts(text);
    // The last line whose start is at most the index; a break belongs to its
    // line, so an index on a break stays on the line before the next start.
    long long line = std::upper_bound(starts.begin(), starts.end(), index) - starts.begin() - 1;
    return line;
}

long long numberOfLines(const QString &text)
{
    return lineForIndex(text, text.size()) + 1;
}

LineRange rangeOfLine(const QString &text, long long line)
{
    const auto starts = lineStarts(text);
    if (line < 0 || line == kNotFound || line >= static_cast<long long>(starts.size())) {
        return {kNotFound, 0};
    }
    const long long start = starts[line];
    const long long end = line + 1 < static_cast<long long>(starts.size()) ? starts[line + 1] : text.size();
    return {start, end - start};
}

} // namespace QDExtendedEncoding

namespace ZKBridge {

QString encodeAsHex(const QByteArray &data)
{
    return QString::fromLatin1(data.toHex());
}

} // namespace ZKBridge

namespace QDUtils {

QString dummyMarqelNotificationName()
{
    static std::atomic<int> counter{0};
    return QStringLiteral("dummyMarqelNotification-%1").arg(++counter);
}

void unionObjects(QStringList &list, const QStringList &objects)
{
    for (const QString &object : objects) {
        if (!list.contains(object)) {
            list.append(object);
        }
    }
}

} // namespace QDUtils

namespace ZKDate {

QString defaultDateFormatterString(double secondsSince1970)
{
    if (!std::isfinite(secondsSince1970)) {
        return QString();
    }
    return QDateTime::fromMSecsSinceEpoch(qint64(secondsSince1970 * 1000))
        .toString(QStringLiteral("dd-MMM-yyyy HH:mm:ss"));
}

} // namespace ZKDate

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

long long daysSinceDate(double secondsSince1970)
{
    const double now = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    return static_cast<long long>(std::trunc((now - secondsSince1970) / 86400.0));
}
