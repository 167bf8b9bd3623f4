#pragma once

#include <cstdint>

namespace zkc {

class String;

// Seconds since the Unix epoch, with the clock's fraction.
double currentTimeInSeconds();
// The same, truncated to whole seconds.
int64_t currentUnixTime();

// Local-time texts, the same in every locale.
// "2024-01-31 14:05:09"
String dateTimeString(int64_t unixTime);
// "31 Jan 2024  14:05:09"
String longDateTimeString(int64_t unixTime);
// "31 Jan 2024"
String dateString(int64_t unixTime);
// dateTimeString of now.
String currentDateTimeString();
// "2024-01-31 at 14.05.09": usable in file names.
String timestampForNow();

} // namespace zkc
