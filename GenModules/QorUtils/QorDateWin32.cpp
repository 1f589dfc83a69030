// The local time zone of the date classes: the bias cache, the daylight-saving
// switch dates, the UTC and local conversions, the daylight and offset queries,
// and the FILETIME and SYSTEMTIME conversions.
#include <algorithm>
#include <cerrno>

#include "GenModules/QorUtils/QorDateCalc.h"
#include "GenModules/QorUtils/QorDateTime.h"
#include "Platform/SysError.h"

namespace qorDate {

using calc::Fields;

namespace {

constexpr int64_t kSecondsPerDay = 86400;

[[noreturn]] void ThrowSystem(int32_t error) {
    throw QorExceptSys(error, QOR_HERE, StrVector(), nullptr);
}

bool ReadZone(platform::TimeZoneInformation& info, bool throwFlag) {
    if (platform::GetTimeZoneInformation(info))
        return true;
    // The exception carries errno as set by the failed zone read.
    if (throwFlag)
        ThrowSystem(errno);
    return false;
}

// Minutes added to a value with the carries of the minute steps; a value
// without a date moves within its day and keeps no date.
DateTimeValue ShiftMinutes(const DateTimeValue& value, int64_t minutes) {
    Fields f = calc::Split(value);
    if (f.year == 0 && f.month == 0 && f.day == 0) {
        // Example for a value without a date: 23:30:00 plus 60 minutes gives 88200 % 86400 = 1800,
        // which is 00:30:00. And 00:10:00 minus 30 minutes gives -1200, which is raised to 85200,
        // or 23:40:00.
        int64_t s = (f.hour * 3600 + f.minute * 60 + f.second + minutes * 60) % kSecondsPerDay;
        if (s < 0)
            s += kSecondsPerDay;
        f.hour = s / 3600;
        f.minute = s % 3600 / 60;
        f.second = s % 60;
        return calc::Join(f);
    }
    // A dated value carries through days, months and years. A result outside years 1..9999 becomes
    // the invalid marker.
    calc::Step(f, kMinutes, minutes);
    if (f.year < 1 || f.year > 9999)
        return kInvalidDateTime;
    return calc::Join(f);
}

bool HasDate(const DateTimeValue& v) {
    return v.date.yyyymmdd > 0;
}

int16_t YearOf(const DateTimeValue& v) {
    // Integer division keeps the year digits: 20240305 gives 2024.
    return static_cast<int16_t>(v.date.yyyymmdd / 10000);
}

// Whether a local value lies in daylight saving (switch dates in local time).
bool InDaylightLocal(const DateTimeValue& local) {
    DateTimeValue start, end;
    // No date, or a failed zone read, counts as not in daylight saving.
    if (!HasDate(local) || !GetDaylightSwitchDates(YearOf(local), start, end, false))
        return false;
    return calc::InPeriod(local, start, end);
}

}  // namespace

// ---- cache -----------------------------------------------------------------

TimeZoneCache& GetTimeZoneCache() {
    // A function-local static gives one cache per process, built on first use. Resetting replaces
    // it whole, which also drops the cached switch dates.
    static TimeZoneCache cache;
    return cache;
}

void ResetTimeZoneCache() {
    GetTimeZoneCache() = TimeZoneCache();
}

bool EnsureTimeZoneCache(bool throwFlag) {
    TimeZoneCache& cache = GetTimeZoneCache();
    // The zone is read only while the cache is not valid, so a failed read is retried on the next
    // call.
    return cache.valid || GetTimeZoneBias(cache, throwFlag);
}

bool GetTimeZoneBias(TimeZoneCache& cache, bool throwFlag) {
    platform::TimeZoneInformation info;
    if (!ReadZone(info, throwFlag))
        return false;
    // standardBias is added only when the zone has a standard switch month. Both biases are
    // narrowed to int16_t.
    int32_t bias = info.bias + (info.standardDate.month != 0 ? info.standardBias : 0);
    cache.bias = static_cast<int16_t>(bias);
    cache.daylightBias = static_cast<int16_t>(info.daylightBias);
    cache.valid = 1;
    return true;
}

// ---- switch dates ----------------------------------------------------------

void TransitionDate(DateTimeValue& out, int16_t year, const platform::TimeZoneRule& rule) {
    // Rejects the rule's month before any work, with throwFlag true; GetDaylightSwitchDates
    // catches that exception.
    CheckDate(year, static_cast<int16_t>(rule.month), 1, true);
    Fields f{year, rule.month, 1, 0, 0, 0};
    if (rule.day != 0) {
        // A fixed day of the month.
        f.day = std::min<int64_t>(rule.day, calc::MonthLength(year, rule.month));
    } else {
        // The week-th occurrence of the weekday; week 5 is the last one.
        const unsigned first =
            platform::WeekdayFromDays(platform::DaysFromCivil(year, rule.month, 1));
        // Example: first weekday 3, rule weekday 0, week 2 gives (0 + 7 - 3) % 7 = 4, so day 1 + 4
        // + 7 = 12. With week 5 the day is 33, which in a 31-day month drops to 26. A week of 0 is
        // treated as 1.
        f.day = 1 + (rule.weekday + 7 - first) % 7 + 7 * (std::max<int64_t>(rule.week, 1) - 1);
        while (f.day > calc::MonthLength(year, rule.month))
            f.day -= 7;
    }
    // The rule's hour and minute are added as minutes with carries, so the time can roll into the
    // next day.
    calc::Step(f, kMinutes, int64_t{rule.hour} * 60 + rule.minute);
    out = calc::Join(f);
}

bool GetDaylightSwitchDates(int16_t year, DateTimeValue& start, DateTimeValue& end,
                            bool throwFlag) {
    platform::TimeZoneInformation info;
    if (!ReadZone(info, throwFlag))
        return false;
    // If either rule has no month, the zone has no daylight saving, and both outputs are reset.
    if (info.daylightDate.month == 0 || info.standardDate.month == 0) {
        // No daylight saving: no switch dates.
        start = DateTimeValue();
        end = DateTimeValue();
        return true;
    }
    TimeZoneCache::SwitchDates& last = GetTimeZoneCache().switches;
    // This is a one-entry cache keyed by year and both rules, so a changed rule is recomputed even
    // for the same year.
    if (last.valid && last.year == year && last.daylight == info.daylightDate &&
        last.standard == info.standardDate) {
        start = last.start;
        end = last.end;
        return true;
    }
    try {
        TransitionDate(start, year, info.daylightDate);
        TransitionDate(end, year, info.standardDate);
    } catch (const QorExceptBase&) {
        // Without throwFlag the failure returns false, and the cache entry is left as it was.
        if (throwFlag)
            throw;
        return false;
    }
    last = {true, year, info.daylightDate, info.standardDate, start, end};
    return true;
}

bool calc::SwitchDatesUtc(int16_t year, DateTimeValue& start, DateTimeValue& end, bool throwFlag) {
    DateTimeValue s, e;
    if (!GetDaylightSwitchDates(year, s, e, throwFlag))
        return false;
    const TimeZoneCache& cache = GetTimeZoneCache();
    if (calc::IsNull(s) || calc::IsNull(e)) {
        start = end = DateTimeValue();
        return true;
    }
    // UTC equals local plus bias. The start switch happens in standard time, so only bias is
    // added; the end switch happens in daylight time, so daylightBias is added as well. Example
    // with bias 300 and daylightBias -60: a 02:00 start becomes 07:00, and a 02:00 end becomes
    // 06:00.
    start = ShiftMinutes(s, cache.bias);
    end = ShiftMinutes(e, cache.bias + cache.daylightBias);
    return true;
}

// ---- conversions -----------------------------------------------------------

DateTimeValue LocalToUtc(const DateTimeValue& value) {
    EnsureTimeZoneCache(false);
    if (calc::IsNull(value) || calc::IsInvalid(value))
        return value;
    const TimeZoneCache& cache = GetTimeZoneCache();
    int64_t minutes = cache.bias;
    // Daylight saving is decided on the local value against local switch dates.
    if (InDaylightLocal(value))
        minutes += cache.daylightBias;
    return ShiftMinutes(value, minutes);
}

DateTimeValue UtcToLocal(const DateTimeValue& value) {
    EnsureTimeZoneCache(false);
    if (calc::IsNull(value) || calc::IsInvalid(value))
        return value;
    const TimeZoneCache& cache = GetTimeZoneCache();
    // The reverse shift is tested in UTC against the UTC switch dates, so each direction judges
    // the period in its own time base.
    int64_t minutes = -int64_t{cache.bias};
    DateTimeValue start, end;
    if (HasDate(value) && calc::SwitchDatesUtc(YearOf(value), start, end, false) &&
        calc::InPeriod(value, start, end))
        minutes -= cache.daylightBias;
    return ShiftMinutes(value, minutes);
}

// ---- daylight and offset queries -------------------------------------------

namespace {

// Daylight saving of a date: the switch dates' date numbers bound it.
bool DateInDaylight(const DateValue& date, bool throwFlag) {
    DateTimeValue start, end;
    if (!GetDaylightSwitchDates(static_cast<int16_t>(date.yyyymmdd / 10000), start, end, throwFlag))
        return false;
    // Only the date numbers are compared, with the clock at 0, so the times of the switches
    // themselves are ignored.
    return calc::InPeriod(DateTimeValue{date, 0}, DateTimeValue{start.date, 0},
                          DateTimeValue{end.date, 0});
}

bool UtcInDaylight(const DateTimeValue& value, bool throwFlag) {
    DateTimeValue start, end;
    if (!calc::SwitchDatesUtc(YearOf(value), start, end, throwFlag))
        return false;
    return calc::InPeriod(value, start, end);
}

int16_t Offset(int32_t m, int32_t* minutes, bool negate) {
    if (negate)
        m = -m;
    if (minutes)
        *minutes = m;
    // negate flips the sign. Hours truncate toward zero: -330 gives -5, with *minutes set to -330.
    return static_cast<int16_t>(m / 60);
}

}  // namespace

bool QorDate::IsDaylightSaving(bool throwFlag) const {
    if (!LoadHook())
        throw QorExceptDateTime(kErrDate, QOR_HERE, StrVector(value_.yyyymmdd));
    EnsureTimeZoneCache(throwFlag);
    if (value_.yyyymmdd == 0)
        return false;
    // The date check passes false, so only the cache read can throw here.
    return DateInDaylight(value_, false);
}

bool QorDateTime::IsDaylightSaving(bool throwFlag) const {
    if (!LoadHook())
        throw QorExceptDateTime(kErrDate, QOR_HERE, StrVector(value_.date.yyyymmdd));
    EnsureTimeZoneCache(throwFlag);
    if (calc::IsNull(value_) || !HasDate(value_))
        return false;
    return UtcInDaylight(value_, throwFlag);
}

int16_t QorDate::GetUtcOffset(int32_t* minutes, bool negate, bool throwFlag) const {
    if (!LoadHook())
        throw QorExceptDateTime(kErrDate, QOR_HERE, StrVector(value_.yyyymmdd));
    EnsureTimeZoneCache(throwFlag);
    const TimeZoneCache& cache = GetTimeZoneCache();
    if (value_.yyyymmdd == 0)
        return 0;
    int32_t m = cache.bias;
    if (DateInDaylight(value_, throwFlag))
        m += cache.daylightBias;
    return Offset(m, minutes, negate);
}

int16_t QorDateTime::GetUtcOffset(int32_t* minutes, bool negate, bool throwFlag) const {
    if (!LoadHook())
        throw QorExceptDateTime(kErrDate, QOR_HERE, StrVector(value_.date.yyyymmdd));
    EnsureTimeZoneCache(throwFlag);
    const TimeZoneCache& cache = GetTimeZoneCache();
    if (calc::IsNull(value_))
        return 0;
    int32_t m = cache.bias;
    if (HasDate(value_) && UtcInDaylight(value_, throwFlag))
        m += cache.daylightBias;
    return Offset(m, minutes, negate);
}

// ---- FILETIME and SYSTEMTIME -----------------------------------------------

FILETIME TimeTToFileTime(time_t t) {
    // Unsigned arithmetic: values far outside FILETIME's range wrap instead of overflowing.
    return static_cast<uint64_t>(static_cast<int64_t>(t)) * 10000000u +
           platform::kFileTimeUnixEpoch;
}

time_t FileTimeToTimeT(FILETIME fileTime) {
    // The division is floored: ticks of -15000000 give -1 with a remainder of -5000000, and so -2
    // seconds.
    const int64_t ticks = static_cast<int64_t>(fileTime - platform::kFileTimeUnixEpoch);
    int64_t seconds = ticks / 10000000;
    if (ticks % 10000000 < 0)
        --seconds;  // whole seconds toward the past
    return static_cast<time_t>(seconds);
}

bool TimeTToSystemTime(time_t t, SYSTEMTIME& out, bool throwFlag) {
    if (platform::FileTimeToSystemTime(TimeTToFileTime(t), out))
        return true;
    if (throwFlag)
        ThrowSystem(platform::GetLastError());
    return false;
}

bool SystemTimeToTimeT(const SYSTEMTIME& time, time_t& out, bool throwFlag) {
    FILETIME ft = 0;
    if (platform::SystemTimeToFileTime(time, ft)) {
        out = FileTimeToTimeT(ft);
        return true;
    }
    if (throwFlag)
        ThrowSystem(platform::GetLastError());
    return false;
}

SYSTEMTIME ToSystemTime(const DateTimeValue& value) {
    Fields f = calc::Split(value);
    SYSTEMTIME st;
    // Each field is narrowed to uint16_t without checks.
    st.wYear = static_cast<uint16_t>(f.year);
    st.wMonth = static_cast<uint16_t>(f.month);
    st.wDay = static_cast<uint16_t>(f.day);
    st.wHour = static_cast<uint16_t>(f.hour);
    st.wMinute = static_cast<uint16_t>(f.minute);
    st.wSecond = static_cast<uint16_t>(f.second);
    return st;
}

DateTimeValue FromSystemTime(const SYSTEMTIME& st) {
    DateTimeValue v;
    // Example: 2024, 3, 5 gives 20240305, and 14:07:09 gives 140709. The leap flag is recomputed
    // from the year, and nothing is validated.
    v.date.yyyymmdd = st.wYear * 10000 + st.wMonth * 100 + st.wDay;
    v.date.leap = IsLeapYear(static_cast<int16_t>(st.wYear));
    v.hhmmss = st.wHour * 10000 + st.wMinute * 100 + st.wSecond;
    return v;
}

}  // namespace qorDate
