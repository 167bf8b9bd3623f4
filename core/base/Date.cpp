#include "core/base/Date.h"

#include <sys/time.h>

#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>

#include "core/text/String.h"

namespace zkc {

namespace {

std::string formatLocalTime(int64_t unixTime, const char *format)
{
    std::time_t seconds = static_cast<std::time_t>(unixTime);
    std::tm local{};
    localtime_r(&seconds, &local);
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    stream << std::put_time(&local, format);
    return stream.str();
}

} // namespace

double currentTimeInSeconds()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_usec) / 1e6;
}

int64_t currentUnixTime()
{
    return static_cast<int64_t>(currentTimeInSeconds());
}

String dateTimeString(int64_t unixTime)
{
    return String(formatLocalTime(unixTime, "%Y-%m-%d %X"));
}

String longDateTimeString(int64_t unixTime)
{
    return String(formatLocalTime(unixTime, "%d %b %Y  %X"));
}

String dateString(int64_t unixTime)
{
    return String(formatLocalTime(unixTime, "%d %b %Y"));
}

String currentDateTimeString()
{
    return dateTimeString(currentUnixTime());
}

String timestampForNow()
{
    std::string text = formatLocalTime(currentUnixTime(), "%Y-%m-%d at %X");
    for (char &c : text) {
        if (c == ':')
            c = '.';
    }
    return String(text);
}

} // namespace zkc
