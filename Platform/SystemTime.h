// The original platform's calendar records and their conversions: SYSTEMTIME
// (broken-down UTC or local time) and FILETIME (100-nanosecond intervals since
// 1601-01-01 UTC), with the proleptic Gregorian day arithmetic they rest on.
#pragma once

#include <cstdint>

namespace platform {

struct SystemTime {
    uint16_t wYear = 0;
    uint16_t wMonth = 0;
    uint16_t wDayOfWeek = 0;  // 0 = Sunday
    uint16_t wDay = 0;
    uint16_t wHour = 0;
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;
};

using FileTime = uint64_t;

// FILETIME of 1970-01-01 00:00:00 UTC.
inline constexpr FileTime kFileTimeUnixEpoch = 116444736000000000ull;

// Days from 1970-01-01 to the date (negative before it); the month is 1..12.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day);
// The date of a day count from 1970-01-01.
void CivilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day);
// The weekday (0 = Sunday) of a day count from 1970-01-01.
unsigned WeekdayFromDays(int64_t days);

// The fields of a FILETIME, weekday included. False (errno EINVAL) for values
// of 2^63 and above, as on the original platform.
bool FileTimeToSystemTime(FileTime fileTime, SystemTime& out);
// A FILETIME from the fields (weekday ignored). False (errno EINVAL) when a
// field is out of range: year 1601..30827, a valid month and day, hour 0..23,
// minute and second 0..59, milliseconds 0..999.
bool SystemTimeToFileTime(const SystemTime& time, FileTime& out);

}  // namespace platform
