#include "core/base/Date.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <string>

#include "core/text/Regex.h"
#include "core/text/String.h"

namespace zkc {
namespace {

// Runs the body with the process's time zone set to `zone`.
class TimeZone {
public:
    explicit TimeZone(const char *zone)
    {
        const char *old = std::getenv("TZ");
        _hadOld = old != nullptr;
        if (old)
            _old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZone()
    {
        if (_hadOld)
            setenv("TZ", _old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool _hadOld = false;
    std::string _old;
};

TEST(Dates, FormatsInLocalTime)
{
    TimeZone zone("UTC");
    // 2024-01-31 14:05:09 UTC
    const int64_t t = 1706709909;
    EXPECT_EQ(dateTimeString(t), String("2024-01-31 14:05:09"));
    EXPECT_EQ(longDateTimeString(t), String("31 Jan 2024  14:05:09"));
    EXPECT_EQ(dateString(t), String("31 Jan 2024"));
    EXPECT_EQ(dateTimeString(0), String("1970-01-01 00:00:00"));
    {
        TimeZone tokyo("Asia/Tokyo");
        EXPECT_EQ(dateTimeString(t), String("2024-01-31 23:05:09"));
        EXPECT_EQ(dateString(t + 3600), String("01 Feb 2024"));
    }
}

TEST(Dates, SameTextInAnyLocale)
{
    TimeZone zone("UTC");
    const char *previous = std::setlocale(LC_ALL, nullptr);
    std::string saved = previous ? previous : "C";
    // Any installed locale with other month names would do; the texts must
    // not change.
    for (const char *locale : {"de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8"}) {
        if (!std::setlocale(LC_ALL, locale))
            continue;
        std::locale::global(std::locale(locale));
        EXPECT_EQ(longDateTimeString(1706709909), String("31 Jan 2024  14:05:09")) << locale;
        EXPECT_EQ(dateString(1709251200), String("01 Mar 2024")) << locale;
    }
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(Dates, CurrentTime)
{
    double now = currentTimeInSeconds();
    int64_t unix = currentUnixTime();
    EXPECT_NEAR(now, static_cast<double>(std::time(nullptr)), 2.0);
    EXPECT_LE(unix - 1, static_cast<int64_t>(currentTimeInSeconds()));
    EXPECT_GE(unix, static_cast<int64_t>(now));

    std::string stamp = timestampForNow().stdString();
    // Anchored at both ends: the whole text has the shape.
    EXPECT_FALSE(regexMatchRanges(String(stamp), R"(^\d{4}-\d{2}-\d{2} at \d{2}\.\d{2}\.\d{2}$)").empty()) << stamp;
    std::string current = currentDateTimeString().stdString();
    EXPECT_FALSE(regexMatchRanges(String(current), R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$)").empty()) << current;
}

} // namespace
} // namespace zkc
