/*
 * Converts between FILETIME tick counts and broken-down calendar fields. Ticks are split into
 * whole days and the time of day. The day counts are turned into dates and weekdays with era-based
 * proleptic Gregorian arithmetic. Both directions shift by the fixed day count between 1601 and
 * 1970, so the calendar routines only ever work relative to 1970.
 */
#include "Platform/SystemTime.h"

#include <cerrno>

namespace platform {

namespace {

constexpr uint64_t kTicksPerSecond = 10000000;
constexpr uint64_t kTicksPerDay = kTicksPerSecond * 86400;
// Days from 1601-01-01 to 1970-01-01.
constexpr int64_t kDays1601To1970 = 134774;

bool IsLeap(int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned MonthLength(int64_t y, unsigned m) {
    static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

}  // namespace

// The civil-calendar algorithms on eras of 400 years (146097 days).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Counting years from March puts February last, so the leap day needs no special case; for
    // 1970-03-01 this gives era 4, yoe 370, doy 0, doe 135139, and 4*146097 + 135139 - 719468 =
    // 59.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t& year, unsigned& month, unsigned& day) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the next civil year, because the computed year began in
    // March.
    year = yoe + era * 400 + (month <= 2);
}

// Integer % keeps the sign of z, so days before -4 use a shifted form: day -5 gives 0 % 7 + 6 = 6
// (Saturday), and day -11 gives -6 % 7 + 6 = 0 (Sunday).
unsigned WeekdayFromDays(int64_t z) {
    // 1970-01-01 was a Thursday.
    return static_cast<unsigned>(z >= -4 ? (z + 4) % 7 : (z + 5) % 7 + 6);
}

bool FileTimeToSystemTime(FileTime fileTime, SystemTime& out) {
    if (fileTime >= (1ull << 63)) {
        errno = EINVAL;
        return false;
    }
    // kFileTimeUnixEpoch splits into 134774 whole days with no rest, so it yields 1970-01-01
    // 00:00:00.000 with weekday 4.
    const int64_t days = static_cast<int64_t>(fileTime / kTicksPerDay) - kDays1601To1970;
    uint64_t rest = fileTime % kTicksPerDay;
    int64_t year = 0;
    unsigned month = 0, day = 0;
    CivilFromDays(days, year, month, day);
    out.wYear = static_cast<uint16_t>(year);
    out.wMonth = static_cast<uint16_t>(month);
    out.wDay = static_cast<uint16_t>(day);
    out.wDayOfWeek = static_cast<uint16_t>(WeekdayFromDays(days));
    out.wHour = static_cast<uint16_t>(rest / (kTicksPerSecond * 3600));
    rest %= kTicksPerSecond * 3600;
    out.wMinute = static_cast<uint16_t>(rest / (kTicksPerSecond * 60));
    rest %= kTicksPerSecond * 60;
    out.wSecond = static_cast<uint16_t>(rest / kTicksPerSecond);
    // One millisecond is 10000 ticks; ticks below a millisecond are dropped.
    out.wMilliseconds = static_cast<uint16_t>(rest % kTicksPerSecond / 10000);
    return true;
}

bool SystemTimeToFileTime(const SystemTime& t, FileTime& out) {
    // The month is checked before MonthLength indexes its table; the order of the || tests keeps a
    // month of 0 or 13 from reaching it.
    if (t.wYear < 1601 || t.wYear > 30827 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 ||
        t.wDay > MonthLength(t.wYear, t.wMonth) || t.wHour > 23 || t.wMinute > 59 ||
        t.wSecond > 59 || t.wMilliseconds > 999) {
        errno = EINVAL;
        return false;
    }
    const auto days =
        static_cast<uint64_t>(DaysFromCivil(t.wYear, t.wMonth, t.wDay) + kDays1601To1970);
    const uint64_t seconds = uint64_t{t.wHour} * 3600 + uint64_t{t.wMinute} * 60 + t.wSecond;
    out = days * kTicksPerDay + seconds * kTicksPerSecond + uint64_t{t.wMilliseconds} * 10000;
    return true;
}

}  // namespace platform
