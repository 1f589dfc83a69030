// The date classes' exception, validators, calendar arithmetic and masks, and
// the helpers their areas share.
#include "GenModules/QorUtils/QorDateTime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "GenModules/QorUtils/QorDateTimeInternal.h"
#include "GenModules/QorUtils/QorWinUtils.h"
#include "GenModules/QorUtils/qoString.h"

using namespace qorutils;

namespace qorDate {

using calc::Fields;
using namespace detail;

// ---- QorExceptDateTime -----------------------------------------------------

QorExceptDateTime::QorExceptDateTime(int32_t code, const StrVector& args, const char* addInfo)
    : QorExceptBaseArg(code, args, addInfo) {}

QorExceptDateTime::QorExceptDateTime(int32_t code, const ExceptLocation& location,
                                     const StrVector& args, const char* addInfo)
    : QorExceptBaseArg(code, location, args, addInfo) {}

uint16_t QorExceptDateTime::GetTextId() const {
    // A code inside the local range maps to the local base plus the code. Every other code keeps
    // the base class's text id.
    if (QorExceptBase::GetLocalRange().Contains(GetErrCode()))
        return static_cast<uint16_t>(QorExceptBase::GetLocalBase() + GetErrCode());
    return QorExceptBaseArg::GetTextId();
}

const std::string& QorExceptDateTime::GetText(const std::string& language) const {
    // "Invalid data" (18) and the other basic codes keep their basic texts.
    if (message_.empty() && QorExceptBase::GetLocalRange().Contains(GetErrCode())) {
        std::string text;
        if (LookupResText(GetTextId(), nullptr, text, true, language) == 0)
            message_ = text;
    }
    return QorExceptBaseArg::GetText(language);
}

namespace detail {

// These bounds are the years that validation and step results accept.
constexpr int64_t kMinYear = 1;
constexpr int64_t kMaxYear = 9999;

bool CheckDateWide(int64_t year, int64_t month, int64_t day, bool throwFlag) {
    // The all-zero date is the null date and passes.
    if (year == 0 && month == 0 && day == 0)
        return true;
    // Fields are checked year, month, day in that order, so the first bad one picks the code.
    // Example: 2023.2.29 has a valid month, but February 2023 has 28 days, giving kErrDay with the
    // argument "2023.2.29".
    int32_t code = 0;
    if (year < kMinYear || year > kMaxYear)
        code = kErrYear;
    else if (month < 1 || month > 12)
        code = kErrMonth;
    else if (day < 1 || day > calc::MonthLength(year, month))
        code = kErrDay;
    if (code == 0)
        return true;
    if (throwFlag)
        throw QorExceptDateTime(
            code, StrVector(qoString().Format("%lld.%lld.%lld", static_cast<long long>(year),
                                              static_cast<long long>(month),
                                              static_cast<long long>(day))));
    return false;
}

bool CheckTimeWide(int64_t hour, int64_t minute, int64_t second, bool throwFlag) {
    // Times have no null case: 0:0:0 is an ordinary valid time.
    int32_t code = 0;
    if (hour < 0 || hour > 23)
        code = kErrHour;
    else if (minute < 0 || minute > 59)
        code = kErrMinute;
    else if (second < 0 || second > 59)
        code = kErrSecond;
    if (code == 0)
        return true;
    if (throwFlag)
        throw QorExceptDateTime(
            code, StrVector(qoString().Format("%lld:%lld:%lld", static_cast<long long>(hour),
                                              static_cast<long long>(minute),
                                              static_cast<long long>(second))));
    return false;
}

bool FieldsValid(const Fields& f) {
    return CheckDateWide(f.year, f.month, f.day, false) &&
           CheckTimeWide(f.hour, f.minute, f.second, false);
}

bool DateOnlyNull(const Fields& f) {
    return f.year == 0 && f.month == 0 && f.day == 0;
}

// A step result is kept when its year stays in 1..9999, or when a value without
// a date keeps no date.
bool Acceptable(const DateTimeValue& before, const Fields& after) {
    // A value that had no date must still have none. Example: 23:00:00 without a date plus 2 hours
    // carries one day into day 1 of month 1, so the step is refused.
    if (before.date.yyyymmdd == 0)
        return DateOnlyNull(after);
    return after.year >= kMinYear && after.year <= kMaxYear;
}

// The calendar record of fields; false (all-zero record) for a year below 1,
// unless the value has no date at all.
bool FieldsToTm(const Fields& f, struct tm& out) {
    out = tm{};
    // The upper bound here is 99999, wider than kMaxYear. A value without a date still fills the
    // record, with tm_year -1900, tm_mon -1 and tm_mday 0.
    if (!DateOnlyNull(f) && (f.year < kMinYear || f.year > 99999))
        return false;
    out.tm_year = static_cast<int>(f.year - 1900);
    out.tm_mon = static_cast<int>(f.month - 1);
    out.tm_mday = static_cast<int>(f.day);
    out.tm_hour = static_cast<int>(f.hour);
    out.tm_min = static_cast<int>(f.minute);
    out.tm_sec = static_cast<int>(f.second);
    // Daylight saving of the fields taken as UTC, with whatever the cache holds.
    DateTimeValue v = calc::Join(f);
    DateTimeValue start, end;
    // tm_isdst stays 0 when the value has no date or when SwitchDatesUtc reports no switch dates.
    if (!DateOnlyNull(f) && calc::SwitchDatesUtc(static_cast<int16_t>(f.year), start, end, false))
        out.tm_isdst = calc::InPeriod(v, start, end) ? 1 : 0;
    return true;
}

// The record of a value: all-zero and false for the null value and for
// components that fail validation.
bool ValueToTm(const DateTimeValue& value, struct tm& out) {
    Fields f = calc::Split(value);
    // The null value is refused before validation, because CheckDateWide alone would accept its
    // zero date.
    if (calc::IsNull(value) || !FieldsValid(f)) {
        out = tm{};
        return false;
    }
    return FieldsToTm(f, out);
}

// strftime into 259 characters; "" when nothing was written or it did not fit.
std::string StrfTime(const struct tm& t, const std::string& mask) {
    char buf[260] = {};
    // strftime returns 0 both when the output does not fit and when it is empty, and both cases
    // give "".
    size_t n = std::strftime(buf, 259, mask.c_str(), &t);
    return n == 0 ? std::string() : std::string(buf, n);
}

// Seconds since 1970 of valid fields taken as UTC.
time_t FieldsToTimeT(const Fields& f) {
    // The day count times 86400 plus the clock seconds, with no time-zone adjustment.
    return static_cast<time_t>(platform::DaysFromCivil(f.year, static_cast<unsigned>(f.month),
                                                       static_cast<unsigned>(f.day)) *
                                   86400 +
                               f.hour * 3600 + f.minute * 60 + f.second);
}

// The UTC value of a time_t: null for 0, the invalid marker outside 1..9999.
DateTimeValue FromTimeT(time_t t) {
    if (t == 0)
        return DateTimeValue();
    int64_t s = static_cast<int64_t>(t);
    // C++ division truncates toward zero, so a negative remainder is moved into the previous day.
    // Example: t = -1 gives days 0 and rest -1, corrected to days -1 and rest 86399, which is
    // 23:59:59 of the previous day.
    int64_t days = s / 86400;
    int64_t rest = s % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // The day count is bounded before the civil conversion; the year check after it refuses
    // everything outside 1..9999 anyway.
    if (days < -800000000 || days > 800000000)
        return kInvalidDateTime;
    Fields f;
    unsigned month = 0, day = 0;
    platform::CivilFromDays(days, f.year, month, day);
    f.month = month;
    f.day = day;
    f.hour = rest / 3600;
    f.minute = rest % 3600 / 60;
    f.second = rest % 60;
    if (!FieldsValid(f) || DateOnlyNull(f))
        return kInvalidDateTime;
    return calc::Join(f);
}

int32_t SaturateToInt(int64_t v) {
    // Example: 3000000000 becomes 2147483647 instead of wrapping.
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

DateTimeValue WithDate(const DateValue& date) {
    // Time 0 makes Split yield only the date fields.
    return DateTimeValue{date, 0};
}

// One unit step on a copy; false (value unchanged) when the result is refused.
bool StepValue(DateTimeValue& value, int unit, int64_t n, bool clamp) {
    // The steps run on a split copy, so value changes only when the result is accepted.
    Fields f = calc::Split(value);
    calc::Step(f, static_cast<calc::Unit>(unit), n);
    if (clamp)
        calc::ClampDay(f);
    if (!Acceptable(value, f))
        return false;
    value = calc::Join(f);
    return true;
}

int16_t DayOfYearOf(const DateValue& date) {
    Fields f = calc::Split(WithDate(date));
    // The lengths of the months before f.month are added to the day; the m <= 12 bound ends the
    // sum for a month field above 12. Example: 2024.03.01 gives 31 + 29 + 1 = 61.
    int64_t n = f.day;
    for (int64_t m = 1; m < f.month && m <= 12; ++m)
        n += calc::MonthLength(f.year, m);
    return static_cast<int16_t>(n);
}

// The date of day n of a year; 655 when the year has no such day.
DateValue DayOfYearDate(int16_t year, int16_t dayNumber) {
    if (dayNumber < 1 || dayNumber > DaysInYear(year))
        throw QorExceptDateTime(kErrDay, StrVector(qoString().Format("%d, %d", year, dayNumber)));
    // Month lengths are subtracted while the remaining day lies beyond the current month. Example:
    // year 2023, day 60 goes 60 - 31 = 29, then 29 - 28 = 1, giving March 1.
    int64_t n = dayNumber, month = 1;
    while (calc::MonthLength(year, month) < n)
        n -= calc::MonthLength(year, month++);
    return calc::Join(Fields{year, month, n, 0, 0, 0}).date;
}

// Applies an interval's components in order (years, months, days, then the
// clock units): added, or subtracted with the day clamped after the months so
// that the result is a real date. False when the result leaves the calendar.
bool ApplyInterval(DateTimeValue& value, const DateTimeValue& interval, bool subtract, int units) {
    Fields f = calc::Split(value);
    Fields i = calc::Split(interval);
    // The loop casts 0..units-1 to Unit, so this order must follow the Unit values. When adding
    // reaches the days, the day step carries an overflow forward even for a count of 0. Example:
    // 2023.01.31 plus 1 month becomes February 31, then 2023.03.03. When subtracting, 2023.03.31
    // minus 1 month is clamped to 2023.02.28.
    const int64_t counts[] = {i.year, i.month, i.day, i.hour, i.minute, i.second};
    for (int u = 0; u < units; ++u) {
        calc::Step(f, static_cast<calc::Unit>(u), subtract ? -counts[u] : counts[u]);
        if (subtract && u == kMonths)
            calc::ClampDay(f);
    }
    if (!Acceptable(value, f))
        return false;
    value = calc::Join(f);
    return true;
}

int64_t DayNumber(const Fields& f) {
    return platform::DaysFromCivil(f.year, static_cast<unsigned>(f.month),
                                   static_cast<unsigned>(f.day));
}

// The differences of two values by unit, positive when y is later; the
// smaller units are ignored.
int64_t Difference(const DateTimeValue& x, const DateTimeValue& y, calc::Unit unit) {
    // Date units order the pair by date only. When x is later, the swapped difference is negated;
    // years skip the swap and subtract plainly. Hours, minutes and seconds recurse on the same
    // pair into the next larger unit. Example: from 2024.01.01 22:00 to 2024.01.02 01:00 in hours,
    // 1 day gives 24 + 1 - 22 = 3.
    const bool dateOnly = unit <= kDays;
    const int order = dateOnly ? (x.date.yyyymmdd > y.date.yyyymmdd ? 1 : 0) : calc::Compare(x, y);
    if (order > 0 && unit != kYears)
        return -Difference(y, x, unit);
    Fields a = calc::Split(x), b = calc::Split(y);
    switch (unit) {
        case kYears:
            return b.year - a.year;
        case kMonths:
            // Days are ignored here. Example: 2024.01.31 to 2024.02.01 counts 1 month.
            return 12 * (b.year - a.year) + b.month - a.month;
        case kDays:
            return DayNumber(b) - DayNumber(a);
        case kHours:
            return 24 * Difference(x, y, kDays) + b.hour - a.hour;
        case kMinutes:
            return 60 * Difference(x, y, kHours) + b.minute - a.minute;
        case kSeconds:
            return 60 * Difference(x, y, kMinutes) + b.second - a.second;
    }
    return 0;
}

}  // namespace detail

// ---- validators ------------------------------------------------------------

bool IsLeapYear(int16_t year) {
    // Gregorian rule: years divisible by 4 are leap years, except centuries that are not divisible
    // by 400.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int16_t DaysInMonth(int16_t year, int16_t month) {
    return static_cast<int16_t>(calc::MonthLength(year, month));
}

int16_t DaysInYear(int16_t year) {
    return IsLeapYear(year) ? 366 : 365;
}

bool CheckDate(int16_t year, int16_t month, int16_t day, bool throwFlag) {
    // The 16-bit fields widen to int64_t for the shared check.
    return CheckDateWide(year, month, day, throwFlag);
}

bool CheckTime(int16_t hour, int16_t minute, int16_t second, bool throwFlag) {
    return CheckTimeWide(hour, minute, second, throwFlag);
}

bool CheckDateNumber(int32_t n, bool throwFlag) {
    // The number is read as yyyymmdd. Example: 20240229 splits into 2024, 2 and 29.
    return CheckDateWide(n / 10000, n / 100 % 100, n % 100, throwFlag);
}

bool CheckTimeNumber(int32_t n, bool throwFlag) {
    return CheckTimeWide(n / 10000, n / 100 % 100, n % 100, throwFlag);
}

bool CheckDoubleRange(double value, bool throwFlag) {
    // Zero passes as the null value. Otherwise only the packed range from 10101 to 99991231235959
    // is checked, not the individual fields.
    if (value == 0 || (value >= 10101.0 && value <= 99991231235959.0))
        return true;
    if (throwFlag)
        throw QorExceptDateTime(kErrDateOrTime, StrVector() << value);
    return false;
}

// ---- calendar arithmetic ---------------------------------------------------

namespace calc {

namespace {

// Counts beyond these leave every calendar; the steps then mark the year so
// that the result is refused, instead of looping for long.
constexpr int64_t kMaxMonthSteps = 240000;
constexpr int64_t kMaxDaySteps = 8000000;
// Both +kOutOfCalendar and -kOutOfCalendar lie far outside 1..9999, so Acceptable refuses the
// marked result.
constexpr int64_t kOutOfCalendar = 1000000;

void AddYears(Fields& f, int64_t n) {
    f.year += n;
}
void SubYears(Fields& f, int64_t n) {
    f.year -= n;
}

void AddMonths(Fields& f, int64_t n) {
    if (n > kMaxMonthSteps) {
        f.year = kOutOfCalendar;
        return;
    }
    // Example: month 11 plus 3 gives s = 14, one more year and month 13 % 12 + 1 = 2.
    int64_t s = f.month + n;
    if (s <= 12) {
        f.month = s;
        return;
    }
    AddYears(f, (s - 1) / 12);
    f.month = (s - 1) % 12 + 1;
}

void SubMonths(Fields& f, int64_t n) {
    if (n > kMaxMonthSteps) {
        f.year = -kOutOfCalendar;
        return;
    }
    // Whole years are taken off first, then one more year is borrowed when the rest reaches the
    // month. Example: month 2 minus 14 takes off one year, leaving 2; since 2 >= 2 a second year
    // is borrowed, and the month becomes 14 - 2 = 12.
    if (n > 11) {
        SubYears(f, n / 12);
        n %= 12;
    }
    if (n >= f.month) {
        SubYears(f, 1);
        f.month += 12;
    }
    f.month -= n;
}

void AddDays(Fields& f, int64_t n) {
    // Days are walked one month at a time, so the cost grows with n; counts above kMaxDaySteps are
    // cut off. For a value with no date, month 0 has length 0, so the loop first moves it to month
    // 1.
    if (n > kMaxDaySteps) {
        f.year = kOutOfCalendar;
        return;
    }
    int64_t d = f.day + n;
    for (int64_t len; d > (len = MonthLength(f.year, f.month));) {
        d -= len;
        AddMonths(f, 1);
    }
    f.day = d;
}

void SubDays(Fields& f, int64_t n) {
    if (n > kMaxDaySteps) {
        f.year = -kOutOfCalendar;
        return;
    }
    // Example: 2024.03.05 minus 5. Here n is not below the day, so n becomes 0. Stepping back to
    // February (29 days) stops the loop, and the day becomes 29 - 0 = 29, giving 2024.02.29.
    if (n < f.day) {
        f.day -= n;
        return;
    }
    n -= f.day;
    int64_t length = 0;
    while (true) {
        SubMonths(f, 1);
        length = MonthLength(f.year, f.month);
        if (length >= n)
            break;
        n -= length;
    }
    // The rest equals a whole month, so the result is the last day of the month before. Example:
    // 2024.03.05 minus 34 leaves 29 for February and lands on January 31.
    if (n == length) {
        SubMonths(f, 1);
        f.day = MonthLength(f.year, f.month);
    } else {
        f.day = length - n;
    }
}

// Hours, minutes and seconds: `size` of the unit, carrying into `larger`.
void AddClock(Fields& f, int64_t Fields::*member, int64_t size, Unit larger, int64_t n) {
    // Example: minute 50 plus 75 gives s = 125, two more hours and minute 5.
    int64_t s = f.*member + n;
    if (s < size) {
        f.*member = s;
        return;
    }
    Step(f, larger, s / size);
    f.*member = s % size;
}

void SubClock(Fields& f, int64_t Fields::*member, int64_t size, Unit larger, int64_t n) {
    // Example: minute 10 minus 75 takes off 1 hour and leaves 15. Since 10 < 15, one more hour is
    // borrowed, and the minute becomes 70 - 15 = 55.
    if (n >= size) {
        Step(f, larger, -(n / size));
        n %= size;
    }
    if (f.*member < n) {
        Step(f, larger, -1);
        f.*member += size;
    }
    f.*member -= n;
}

}  // namespace

Fields Split(const DateTimeValue& v) {
    Fields f;
    // The packed yyyymmdd and hhmmss are split by decimal places. The invalid marker -1 splits
    // into day -1 with year and month 0, because C++ division truncates toward zero.
    const int64_t d = v.date.yyyymmdd, t = v.hhmmss;
    f.year = d / 10000;
    f.month = d / 100 % 100;
    f.day = d % 100;
    f.hour = t / 10000;
    f.minute = t / 100 % 100;
    f.second = t % 100;
    return f;
}

DateTimeValue Join(const Fields& f) {
    // Fields this far out would overflow the packed 32-bit numbers, so they give the marker
    // instead.
    if (f.year < -200000 || f.year > 200000 || std::abs(f.month) > 99 || std::abs(f.day) > 99 ||
        std::abs(f.hour) > 200000 || std::abs(f.minute) > 99 || std::abs(f.second) > 99)
        return kInvalidDateTime;
    DateTimeValue v;
    v.date.yyyymmdd = static_cast<int32_t>(f.year * 10000 + f.month * 100 + f.day);
    v.date.leap =
        v.date.yyyymmdd != 0 && ((f.year % 4 == 0 && f.year % 100 != 0) || f.year % 400 == 0);
    v.hhmmss = static_cast<int32_t>(f.hour * 10000 + f.minute * 100 + f.second);
    return v;
}

int64_t MonthLength(int64_t year, int64_t month) {
    static const int64_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

void Step(Fields& f, Unit unit, int64_t n) {
    // A negative count runs the Sub variant with its magnitude. The clock units carry through Step
    // of the next larger unit, so seconds can ripple up to years.
    const bool add = n >= 0;
    const int64_t m = add ? n : -n;
    switch (unit) {
        case kYears:
            add ? AddYears(f, m) : SubYears(f, m);
            break;
        case kMonths:
            add ? AddMonths(f, m) : SubMonths(f, m);
            break;
        case kDays:
            add ? AddDays(f, m) : SubDays(f, m);
            break;
        case kHours:
            add ? AddClock(f, &Fields::hour, 24, kDays, m)
                : SubClock(f, &Fields::hour, 24, kDays, m);
            break;
        case kMinutes:
            add ? AddClock(f, &Fields::minute, 60, kHours, m)
                : SubClock(f, &Fields::minute, 60, kHours, m);
            break;
        case kSeconds:
            add ? AddClock(f, &Fields::second, 60, kMinutes, m)
                : SubClock(f, &Fields::second, 60, kMinutes, m);
            break;
    }
}

void ClampDay(Fields& f) {
    f.day = std::min(f.day, MonthLength(f.year, f.month));
}

int Compare(const DateTimeValue& a, const DateTimeValue& b) {
    // For valid values the packed numbers grow with their fields, so numeric order is calendar
    // order.
    if (a.date.yyyymmdd != b.date.yyyymmdd)
        return a.date.yyyymmdd < b.date.yyyymmdd ? -1 : 1;
    if (a.hhmmss != b.hhmmss)
        return a.hhmmss < b.hhmmss ? -1 : 1;
    return 0;
}

bool IsNull(const DateTimeValue& v) {
    return v.date.yyyymmdd == 0 && v.hhmmss == 0;
}

bool IsInvalid(const DateTimeValue& v) {
    return v.date.yyyymmdd == -1 || v.hhmmss == -1;
}

bool InPeriod(const DateTimeValue& v, const DateTimeValue& start, const DateTimeValue& end) {
    if (IsNull(start) || IsNull(end))
        return false;
    // Example with start 2024.10.01 and end 2024.03.01: December 15 and February 10 are inside,
    // June 1 is not.
    if (Compare(start, end) <= 0)
        return Compare(start, v) <= 0 && Compare(v, end) < 0;
    return Compare(v, start) >= 0 || Compare(v, end) < 0;
}

std::string FormatFields(const Fields& f, const std::string& mask) {
    struct tm t;
    // The result of FieldsToTm is ignored, so a year it refuses is formatted from the all-zero
    // record.
    FieldsToTm(f, t);
    return StrfTime(t, mask);
}

}  // namespace calc

// ---- masks -----------------------------------------------------------------

namespace detail {

const std::string& DefaultDateMask() {
    static const std::string mask = "%Y.%m.%d.";
    return mask;
}
const std::string& DefaultTimeMask() {
    static const std::string mask = "%H:%M:%S";
    return mask;
}
const std::string& DefaultDateTimeMask() {
    static const std::string mask = "%Y.%m.%d. %H:%M:%S";
    return mask;
}

// Reads `count` digits at `p` of a text of `length` characters.
bool Digits(const char* text, size_t length, size_t p, size_t count, int16_t& out) {
    // Example: text "2024" at position 0 with count 4 gives 2024. A short text or a non-digit
    // gives false and leaves out unchanged.
    if (p + count > length)
        return false;
    int v = 0;
    for (size_t i = 0; i < count; ++i) {
        char c = text[p + i];
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    out = static_cast<int16_t>(v);
    return true;
}

[[noreturn]] void ThrowWithFields(int32_t code, const Fields& f, const std::string& mask,
                                  const ExceptLocation& where) {
    throw QorExceptDateTime(code, where, StrVector(calc::FormatFields(f, mask)));
}

}  // namespace detail

bool ParseDateMask(const char* text, const char* mask, int16_t& year, int16_t& month, int16_t& day,
                   int16_t& hour, int16_t& minute, int16_t& second, bool throwFlag,
                   size_t* endPos) {
    if (!text || !mask) {
        if (throwFlag)
            throw QorExceptDateTime(kErrDate, StrVector());
        return false;
    }
    const size_t length = std::strlen(text);
    size_t c = 0;
    const char* s = mask;
    // Each directive's text position is the position after the previous directive plus the literal
    // mask characters before this '%'. Those literals are skipped, not compared, and fields
    // without a directive keep their values. Example: "2024.03.05" with "%Y.%m.%d" reads 2024 at
    // 0, then 03 at 5 and 05 at 8, ending at 10.
    while (const char* pct = std::strchr(s, '%')) {
        size_t p = c + static_cast<size_t>(pct - s);
        // Running past the text or a trailing lone '%' returns false without throwing, even with
        // throwFlag set.
        if (p >= length || pct[1] == '\0')
            return false;
        int16_t v = 0;
        switch (pct[1]) {
            case 'Y':
                if (!Digits(text, length, p, 4, year))
                    return false;
                c = p + 4;
                break;
            case 'y':
                if (!Digits(text, length, p, 2, v))
                    return false;
                // Two-digit years 00..35 map to 2000..2035, and 36..99 map to 1936..1999.
                year = static_cast<int16_t>(v <= 35 ? 2000 + v : 1900 + v);
                c = p + 2;
                break;
            case 'm':
            case 'd':
            case 'H':
            case 'M':
            case 'S': {
                int16_t& target = pct[1] == 'm'   ? month
                                  : pct[1] == 'd' ? day
                                  : pct[1] == 'H' ? hour
                                  : pct[1] == 'M' ? minute
                                                  : second;
                if (!Digits(text, length, p, 2, target))
                    return false;
                c = p + 2;
                break;
            }
            default:
                // Any other directive consumes one character of the text.
                c = p + 1;
                break;
        }
        s = pct + 2;
    }
    // The end position is the offset after the last directive; literal text after it in the mask
    // is not counted.
    if (endPos)
        *endPos = c;
    return true;
}

}  // namespace qorDate
