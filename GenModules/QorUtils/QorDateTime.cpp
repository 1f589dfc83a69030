#include "GenModules/QorUtils/QorDateTime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "GenModules/QorUtils/QorDateCalc.h"
#include "GenModules/QorUtils/QorWinUtils.h"
#include "GenModules/QorUtils/qoString.h"

using namespace qorutils;

namespace qorDate {

using calc::Fields;

// ---- QorExceptDateTime -----------------------------------------------------

QorExceptDateTime::QorExceptDateTime(int32_t code, const StrVector& args, const char* addInfo)
    : QorExceptBaseArg(code, args, addInfo) {}

QorExceptDateTime::QorExceptDateTime(int32_t code, const ExceptLocation& location,
                                     const StrVector& args, const char* addInfo)
    : QorExceptBaseArg(code, location, args, addInfo) {}

uint16_t QorExceptDateTime::GetTextId() const {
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

namespace {

constexpr int64_t kMinYear = 1;
constexpr int64_t kMaxYear = 9999;

bool CheckDateWide(int64_t year, int64_t month, int64_t day, bool throwFlag) {
    if (year == 0 && month == 0 && day == 0)
        return true;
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
    if (before.date.yyyymmdd == 0)
        return DateOnlyNull(after);
    return after.year >= kMinYear && after.year <= kMaxYear;
}

// The calendar record of fields; false (all-zero record) for a year below 1,
// unless the value has no date at all.
bool FieldsToTm(const Fields& f, struct tm& out) {
    out = tm{};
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
    if (!DateOnlyNull(f) && calc::SwitchDatesUtc(static_cast<int16_t>(f.year), start, end, false))
        out.tm_isdst = calc::InPeriod(v, start, end) ? 1 : 0;
    return true;
}

// The record of a value: all-zero and false for the null value and for
// components that fail validation.
bool ValueToTm(const DateTimeValue& value, struct tm& out) {
    Fields f = calc::Split(value);
    if (calc::IsNull(value) || !FieldsValid(f)) {
        out = tm{};
        return false;
    }
    return FieldsToTm(f, out);
}

// strftime into 259 characters; "" when nothing was written or it did not fit.
std::string StrfTime(const struct tm& t, const std::string& mask) {
    char buf[260] = {};
    size_t n = std::strftime(buf, 259, mask.c_str(), &t);
    return n == 0 ? std::string() : std::string(buf, n);
}

// Seconds since 1970 of valid fields taken as UTC.
time_t FieldsToTimeT(const Fields& f) {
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
    int64_t days = s / 86400;
    int64_t rest = s % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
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
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

DateTimeValue WithDate(const DateValue& date) {
    return DateTimeValue{date, 0};
}

// One unit step on a copy; false (value unchanged) when the result is refused.
bool StepValue(DateTimeValue& value, int unit, int64_t n, bool clamp) {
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
    int64_t n = f.day;
    for (int64_t m = 1; m < f.month && m <= 12; ++m)
        n += calc::MonthLength(f.year, m);
    return static_cast<int16_t>(n);
}

// The date of day n of a year; 655 when the year has no such day.
DateValue DayOfYearDate(int16_t year, int16_t dayNumber) {
    if (dayNumber < 1 || dayNumber > DaysInYear(year))
        throw QorExceptDateTime(kErrDay, StrVector(qoString().Format("%d, %d", year, dayNumber)));
    int64_t n = dayNumber, month = 1;
    while (calc::MonthLength(year, month) < n)
        n -= calc::MonthLength(year, month++);
    return calc::Join(Fields{year, month, n, 0, 0, 0}).date;
}

}  // namespace

// The free operations read their operands through the hooks.
struct HookAccess {
    static bool Load(const QorDate& d) { return d.LoadHook(); }
    static bool Load(const QorDateTime& d) { return d.LoadHook(); }
};

// ---- validators ------------------------------------------------------------

bool IsLeapYear(int16_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int16_t DaysInMonth(int16_t year, int16_t month) {
    return static_cast<int16_t>(calc::MonthLength(year, month));
}

int16_t DaysInYear(int16_t year) {
    return IsLeapYear(year) ? 366 : 365;
}

bool CheckDate(int16_t year, int16_t month, int16_t day, bool throwFlag) {
    return CheckDateWide(year, month, day, throwFlag);
}

bool CheckTime(int16_t hour, int16_t minute, int16_t second, bool throwFlag) {
    return CheckTimeWide(hour, minute, second, throwFlag);
}

bool CheckDateNumber(int32_t n, bool throwFlag) {
    return CheckDateWide(n / 10000, n / 100 % 100, n % 100, throwFlag);
}

bool CheckTimeNumber(int32_t n, bool throwFlag) {
    return CheckTimeWide(n / 10000, n / 100 % 100, n % 100, throwFlag);
}

bool CheckDoubleRange(double value, bool throwFlag) {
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
    if (n == length) {
        SubMonths(f, 1);
        f.day = MonthLength(f.year, f.month);
    } else {
        f.day = length - n;
    }
}

// Hours, minutes and seconds: `size` of the unit, carrying into `larger`.
void AddClock(Fields& f, int64_t Fields::*member, int64_t size, Unit larger, int64_t n) {
    int64_t s = f.*member + n;
    if (s < size) {
        f.*member = s;
        return;
    }
    Step(f, larger, s / size);
    f.*member = s % size;
}

void SubClock(Fields& f, int64_t Fields::*member, int64_t size, Unit larger, int64_t n) {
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
    if (Compare(start, end) <= 0)
        return Compare(start, v) <= 0 && Compare(v, end) < 0;
    return Compare(v, start) >= 0 || Compare(v, end) < 0;
}

std::string FormatFields(const Fields& f, const std::string& mask) {
    struct tm t;
    FieldsToTm(f, t);
    return StrfTime(t, mask);
}

}  // namespace calc

// ---- masks -----------------------------------------------------------------

namespace {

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

}  // namespace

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
    while (const char* pct = std::strchr(s, '%')) {
        size_t p = c + static_cast<size_t>(pct - s);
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
                c = p + 1;
                break;
        }
        s = pct + 2;
    }
    if (endPos)
        *endPos = c;
    return true;
}

// ---- QorDate ---------------------------------------------------------------

QorDate::QorDate() = default;

QorDate::QorDate(const QorDate& other) : value_() {
    *this = other;
}

QorDate::QorDate(const QorDateTime& dateTime) : value_() {
    *this = dateTime.GetDate(true);
}

QorDate::QorDate(int32_t yyyymmdd) : value_() {
    if (CheckDateNumber(yyyymmdd, false)) {
        value_ = calc::Join(calc::Split(WithDate({yyyymmdd, 0}))).date;
        StoreHook();
    }
}

QorDate::QorDate(int16_t year, int16_t month, int16_t day) : value_() {
    Fields f{year, month, day, 0, 0, 0};
    if (!CheckDateWide(year, month, day, false))
        ThrowWithFields(kErrDate, f, DefaultDateMask(), QOR_HERE);
    value_ = calc::Join(f).date;
    StoreHook();
}

bool QorDate::IsNull() const {
    return !LoadHook() || value_.yyyymmdd == 0;
}

const std::string& QorDate::GetDateMask() {
    return DefaultDateMask();
}

int16_t QorDate::GetYear() const {
    return LoadHook() ? static_cast<int16_t>(value_.yyyymmdd / 10000) : -1;
}
int16_t QorDate::GetMonth() const {
    return LoadHook() ? static_cast<int16_t>(value_.yyyymmdd / 100 % 100) : -1;
}
int16_t QorDate::GetDay() const {
    return LoadHook() ? static_cast<int16_t>(value_.yyyymmdd % 100) : -1;
}

bool QorDate::Get(int16_t& year, int16_t& month, int16_t& day) const {
    if (!LoadHook())
        return false;
    Fields f = calc::Split(WithDate(value_));
    year = static_cast<int16_t>(f.year);
    month = static_cast<int16_t>(f.month);
    day = static_cast<int16_t>(f.day);
    return CheckDateWide(f.year, f.month, f.day, false);
}

int32_t QorDate::GetInt() const {
    LoadHook();
    return value_.yyyymmdd;
}

bool QorDate::IsLeapYear() const {
    return LoadHook() && value_.leap;
}

bool QorDate::IsValid(bool throwFlag) const {
    return LoadHook() && CheckDateNumber(value_.yyyymmdd, throwFlag);
}

bool QorDate::HasValue() const {
    LoadHook();
    return !IsNull();
}

int16_t QorDate::DaysInMonth() const {
    Fields f = calc::Split(WithDate(value_));
    return static_cast<int16_t>(calc::MonthLength(f.year, f.month));
}

int16_t QorDate::DayOfYear() const {
    if (!LoadHook())
        throw QorExceptDateTime(kErrDate, QOR_HERE, StrVector(value_.yyyymmdd));
    return DayOfYearOf(value_);
}

time_t QorDate::GetTimeT() const {
    if (!LoadHook())
        return -1;
    if (value_.yyyymmdd == 0)
        return 0;
    Fields f = calc::Split(WithDate(value_));
    return FieldsValid(f) ? FieldsToTimeT(f) : -1;
}

bool QorDate::GetTm(struct tm& out) const {
    if (!LoadHook())
        return false;
    return ValueToTm(WithDate(value_), out);
}

std::string QorDate::Format(const std::string& mask) const {
    if (IsNull())
        return "";
    struct tm t;
    ValueToTm(WithDate(value_), t);
    return StrfTime(t, mask);
}

std::string QorDate::FormatDate() const {
    return LoadHook() ? Format(DefaultDateMask()) : "";
}

bool QorDate::Parse(const std::string& text, const std::string& mask, bool throwFlag,
                    size_t* endPos) {
    if (!LoadHook())
        return false;
    int16_t y = 0, m = 0, d = 0, hour = 0, minute = 0, second = 0;
    if (!Get(y, m, d))
        return false;
    if (!ParseDateMask(text.c_str(), mask.c_str(), y, m, d, hour, minute, second, throwFlag,
                       endPos))
        return false;
    if (!CheckDateWide(y, m, d, throwFlag))
        return false;
    value_ = calc::Join(Fields{y, m, d, 0, 0, 0}).date;
    return StoreHook();
}

bool QorDate::Clear() {
    value_ = DateValue();
    return StoreHook();
}

bool QorDate::SetToday() {
    value_ = FromTimeT(std::time(nullptr)).date;
    return StoreHook();
}

bool QorDate::Set(int16_t year, int16_t month, int16_t day) {
    if (!LoadHook() || !CheckDateWide(year, month, day, false))
        return false;
    value_ = calc::Join(Fields{year, month, day, 0, 0, 0}).date;
    return StoreHook();
}

bool QorDate::SetTimeT(time_t t, bool throwFlag) {
    DateTimeValue v = FromTimeT(t);
    if (v.date.yyyymmdd == -1) {
        if (throwFlag)
            throw QorExceptBaseArg(kErrInvalidData, QOR_HERE,
                                   StrVector() << static_cast<long long>(t), nullptr);
        return false;
    }
    value_ = v.date;
    return StoreHook();
}

bool QorDate::SetDayOfYear(int16_t year, int16_t dayNumber) {
    value_ = DayOfYearDate(year, dayNumber);
    return StoreHook();
}

QorDate& QorDate::operator=(const QorDate& other) {
    if (this == &other)
        return *this;
    other.LoadHook();
    value_ = other.value_;
    StoreHook();
    return *this;
}

QorDate& QorDate::operator=(const QorDateTime& dateTime) {
    return *this = dateTime.GetDate(true);
}

QorDate& QorDate::operator=(int32_t yyyymmdd) {
    CheckDateNumber(yyyymmdd, true);
    value_ = calc::Join(calc::Split(WithDate({yyyymmdd, 0}))).date;
    StoreHook();
    return *this;
}

bool QorDate::Step(int unit, int64_t n, bool clamp) {
    if (!LoadHook())
        return false;
    DateTimeValue v = WithDate(value_);
    if (!StepValue(v, unit, n, clamp))
        return false;
    value_ = v.date;
    return StoreHook();
}

namespace {

// Applies an interval's components in order (years, months, days, then the
// clock units): added, or subtracted with the day clamped after the months so
// that the result is a real date. False when the result leaves the calendar.
bool ApplyInterval(DateTimeValue& value, const DateTimeValue& interval, bool subtract, int units) {
    Fields f = calc::Split(value);
    Fields i = calc::Split(interval);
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

}  // namespace

QorDate& QorDate::Add(const QorDate& interval) {
    if (!LoadHook() || !interval.LoadHook())
        return *this;
    DateTimeValue v = WithDate(value_);
    if (ApplyInterval(v, WithDate(interval.value_), false, 3)) {
        value_ = v.date;
        StoreHook();
    }
    return *this;
}

QorDate& QorDate::Subtract(const QorDate& interval) {
    if (!LoadHook() || !interval.LoadHook())
        return *this;
    DateTimeValue v = WithDate(value_);
    if (ApplyInterval(v, WithDate(interval.value_), true, 3)) {
        value_ = v.date;
        StoreHook();
    }
    return *this;
}

QorDate& QorDate::operator++() {
    AddDays(1);
    return *this;
}
QorDate& QorDate::operator--() {
    SubtractDays(1);
    return *this;
}
QorDate& QorDate::operator++(int) {
    return ++*this;
}
QorDate& QorDate::operator--(int) {
    return --*this;
}

QorDate operator+(const QorDate& a, const QorDate& interval) {
    QorDate r(a);
    return r.Add(interval);
}
QorDate operator-(const QorDate& a, const QorDate& interval) {
    QorDate r(a);
    return r.Subtract(interval);
}

namespace {

int CompareDates(const QorDate& a, const QorDate& b) {
    HookAccess::Load(a);
    HookAccess::Load(b);
    int32_t x = a.Value().yyyymmdd, y = b.Value().yyyymmdd;
    return x < y ? -1 : x > y ? 1 : 0;
}

int64_t DayNumber(const Fields& f) {
    return platform::DaysFromCivil(f.year, static_cast<unsigned>(f.month),
                                   static_cast<unsigned>(f.day));
}

// The differences of two values by unit, positive when y is later; the
// smaller units are ignored.
int64_t Difference(const DateTimeValue& x, const DateTimeValue& y, calc::Unit unit) {
    const bool dateOnly = unit <= kDays;
    const int order = dateOnly ? (x.date.yyyymmdd > y.date.yyyymmdd ? 1 : 0) : calc::Compare(x, y);
    if (order > 0 && unit != kYears)
        return -Difference(y, x, unit);
    Fields a = calc::Split(x), b = calc::Split(y);
    switch (unit) {
        case kYears:
            return b.year - a.year;
        case kMonths:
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

int DateDifference(const QorDate& x, const QorDate& y, calc::Unit unit) {
    if (!HookAccess::Load(x) || !HookAccess::Load(y))
        return -1;
    return SaturateToInt(Difference(WithDate(x.Value()), WithDate(y.Value()), unit));
}

}  // namespace

bool operator==(const QorDate& a, const QorDate& b) {
    return CompareDates(a, b) == 0;
}
std::strong_ordering operator<=>(const QorDate& a, const QorDate& b) {
    return CompareDates(a, b) <=> 0;
}

int YearsBetween(const QorDate& a, const QorDate& b) {
    return DateDifference(a, b, kYears);
}
int MonthsBetween(const QorDate& a, const QorDate& b) {
    return DateDifference(a, b, kMonths);
}
int DaysBetween(const QorDate& a, const QorDate& b) {
    return DateDifference(a, b, kDays);
}

// ---- QorDateTime -----------------------------------------------------------

namespace {

// A value from fields of a constructor: 651 for invalid fields (formatted by
// `mask`), 652 when the local conversion leaves the calendar.
DateTimeValue Construct(const Fields& f, const std::string& mask, bool local,
                        const ExceptLocation& where) {
    if (!FieldsValid(f))
        ThrowWithFields(kErrDate, f, mask, where);
    DateTimeValue v = calc::Join(f);
    if (local) {
        v = LocalToUtc(v);
        if (calc::IsInvalid(v))
            ThrowWithFields(kErrTime, f, DefaultDateTimeMask(), where);
    }
    return v;
}

}  // namespace

QorDateTime::QorDateTime() = default;

QorDateTime::QorDateTime(const QorDateTime& other) : value_() {
    *this = other;
}

QorDateTime::QorDateTime(double value, bool local) : value_() {
    SetDouble(value, local, true);
}

QorDateTime::QorDateTime(time_t t, bool local) : value_() {
    SetTimeT(t, local, true);
}

QorDateTime::QorDateTime(int16_t year, int16_t month, int16_t day, bool local)
    : value_(Construct(Fields{year, month, day, 0, 0, 0}, DefaultDateMask(), local, QOR_HERE)) {
    StoreHook();
}

QorDateTime::QorDateTime(int16_t year, int16_t month, int16_t day, int16_t hour, int16_t minute,
                         int16_t second, bool local)
    : value_(Construct(Fields{year, month, day, hour, minute, second}, DefaultDateTimeMask(), local,
                       QOR_HERE)) {
    StoreHook();
}

QorDateTime::QorDateTime(const QorDate& date) : value_() {
    *this = date;
}

bool QorDateTime::IsNull() const {
    return !LoadHook() || calc::IsNull(value_);
}

const std::string& QorDateTime::GetDateMask() {
    return DefaultDateMask();
}
const std::string& QorDateTime::GetTimeMask() {
    return DefaultTimeMask();
}
const std::string& QorDateTime::GetDateTimeMask() {
    return DefaultDateTimeMask();
}

DateTimeValue QorDateTime::View(bool local) const {
    return local ? UtcToLocal(value_) : value_;
}

bool QorDateTime::Commit(DateTimeValue value, bool local) {
    if (local) {
        value = LocalToUtc(value);
        if (calc::IsInvalid(value))
            return false;
    }
    value_ = value;
    return StoreHook();
}

int16_t QorDateTime::GetYear(bool local) const {
    return LoadHook() ? static_cast<int16_t>(calc::Split(View(local)).year) : -1;
}
int16_t QorDateTime::GetMonth(bool local) const {
    return LoadHook() ? static_cast<int16_t>(calc::Split(View(local)).month) : -1;
}
int16_t QorDateTime::GetDay(bool local) const {
    return LoadHook() ? static_cast<int16_t>(calc::Split(View(local)).day) : -1;
}
int16_t QorDateTime::GetHour(bool local) const {
    return LoadHook() ? static_cast<int16_t>(calc::Split(View(local)).hour) : -1;
}
int16_t QorDateTime::GetMinute(bool local) const {
    return LoadHook() ? static_cast<int16_t>(calc::Split(View(local)).minute) : -1;
}
int16_t QorDateTime::GetSecond(bool local) const {
    return LoadHook() ? static_cast<int16_t>(calc::Split(View(local)).second) : -1;
}

bool QorDateTime::GetDate(int16_t& year, int16_t& month, int16_t& day, bool local) const {
    if (!LoadHook())
        return false;
    Fields f = calc::Split(View(local));
    year = static_cast<int16_t>(f.year);
    month = static_cast<int16_t>(f.month);
    day = static_cast<int16_t>(f.day);
    return CheckDateWide(f.year, f.month, f.day, false);
}

bool QorDateTime::GetTime(int16_t& hour, int16_t& minute, int16_t& second, bool local) const {
    if (!LoadHook())
        return false;
    Fields f = calc::Split(View(local));
    hour = static_cast<int16_t>(f.hour);
    minute = static_cast<int16_t>(f.minute);
    second = static_cast<int16_t>(f.second);
    return CheckTimeWide(f.hour, f.minute, f.second, false);
}

bool QorDateTime::Get(int16_t& year, int16_t& month, int16_t& day, int16_t& hour, int16_t& minute,
                      int16_t& second, bool local) const {
    bool date = GetDate(year, month, day, local);
    bool time = GetTime(hour, minute, second, local);
    return date && time;
}

QorDate QorDateTime::GetDate(bool local) const {
    if (!LoadHook())
        return QorDate();
    Fields f = calc::Split(View(local));
    return QorDate(static_cast<int16_t>(f.year), static_cast<int16_t>(f.month),
                   static_cast<int16_t>(f.day));
}

int32_t QorDateTime::GetDateInt(bool local) const {
    LoadHook();
    return View(local).date.yyyymmdd;
}

bool QorDateTime::IsLeapYear(bool local) const {
    if (!LoadHook())
        return false;
    const int32_t monthDay = value_.date.yyyymmdd % 10000;
    if (local && (monthDay == 101 || monthDay == 1231))
        return UtcToLocal(value_).date.leap;
    return value_.date.leap;
}

bool QorDateTime::IsValid(bool throwFlag) const {
    return LoadHook() && CheckDateNumber(value_.date.yyyymmdd, throwFlag) &&
           CheckTimeNumber(value_.hhmmss, throwFlag);
}

bool QorDateTime::HasValue() const {
    LoadHook();
    return !IsNull();
}

int16_t QorDateTime::DaysInMonth(bool local) const {
    if (!LoadHook())
        return -1;
    Fields f = calc::Split(View(local));
    return static_cast<int16_t>(calc::MonthLength(f.year, f.month));
}

int16_t QorDateTime::DayOfYear() const {
    if (!LoadHook())
        throw QorExceptDateTime(kErrDate, QOR_HERE, StrVector(value_.date.yyyymmdd));
    return DayOfYearOf(value_.date);
}

double QorDateTime::ToDouble(bool local) const {
    if (!LoadHook())
        return -1.0;
    Fields f = calc::Split(View(local));
    char buf[96];
    std::snprintf(buf, sizeof buf, "%.4d%.2d%.2d%.2d%.2d%.2d", static_cast<int>(f.year),
                  static_cast<int>(f.month), static_cast<int>(f.day), static_cast<int>(f.hour),
                  static_cast<int>(f.minute), static_cast<int>(f.second));
    return std::strtod(buf, nullptr);
}

time_t QorDateTime::ToTimeT(bool local) const {
    if (!LoadHook())
        return -1;
    DateTimeValue v = View(local);
    if (calc::IsNull(v))
        return 0;
    Fields f = calc::Split(v);
    if (!FieldsValid(f) || DateOnlyNull(f))
        return -1;
    return FieldsToTimeT(f);
}

bool QorDateTime::GetTm(struct tm& out) const {
    if (!LoadHook())
        return false;
    return ValueToTm(value_, out);
}

std::string QorDateTime::Format(const std::string& mask, bool local) const {
    if (IsNull())
        return "";
    struct tm t;
    ValueToTm(View(local), t);
    return StrfTime(t, mask);
}

std::string QorDateTime::FormatDate(bool local) const {
    return LoadHook() ? Format(DefaultDateMask(), local) : "";
}
std::string QorDateTime::FormatTime(bool local) const {
    return LoadHook() ? Format(DefaultTimeMask(), local) : "";
}
std::string QorDateTime::FormatDateTime(bool local) const {
    return LoadHook() ? Format(DefaultDateTimeMask(), local) : "";
}

bool QorDateTime::Parse(const std::string& text, const std::string& mask, bool local,
                        bool throwFlag, size_t* endPos) {
    if (!LoadHook())
        return false;
    int16_t y = 0, m = 0, d = 0, hour = 0, minute = 0, second = 0;
    if (!Get(y, m, d, hour, minute, second, local))
        return false;
    if (!ParseDateMask(text.c_str(), mask.c_str(), y, m, d, hour, minute, second, throwFlag,
                       endPos))
        return false;
    if (!CheckDateWide(y, m, d, throwFlag) || !CheckTimeWide(hour, minute, second, throwFlag))
        return false;
    return Commit(calc::Join(Fields{y, m, d, hour, minute, second}), local);
}

bool QorDateTime::Clear() {
    value_ = DateTimeValue();
    return StoreHook();
}

QorDateTime& QorDateTime::SetNow() {
    SetTimeT(std::time(nullptr));
    return *this;
}

QorDateTime& QorDateTime::SetTimeT(time_t t) {
    SetTimeT(t, false, true);
    return *this;
}

bool QorDateTime::SetTimeT(time_t t, bool local, bool throwFlag) {
    DateTimeValue v = FromTimeT(t);
    if (local && !calc::IsInvalid(v))
        v = LocalToUtc(v);
    if (calc::IsInvalid(v)) {
        if (throwFlag)
            throw QorExceptBaseArg(kErrInvalidData, QOR_HERE,
                                   StrVector() << static_cast<long long>(t), nullptr);
        return false;
    }
    value_ = v;
    return StoreHook();
}

bool QorDateTime::SetDouble(double value, bool local, bool throwFlag) {
    return FromDouble(value, true, local, throwFlag);
}

bool QorDateTime::FromDouble(double value, bool store, bool local, bool throwFlag) {
    if (value == 0) {
        Clear();
        return true;
    }
    bool ok = CheckDoubleRange(value, false);
    DateTimeValue v = kInvalidDateTime;
    if (ok) {
        char text[64];
        int n = std::snprintf(text, sizeof text, "%%0%d.0f", 14);
        char digits[64];
        n = std::snprintf(digits, sizeof digits, text, value);
        ok = n == 14;
        if (ok) {
            int32_t time = std::atoi(digits + 8);
            digits[8] = '\0';
            int32_t date = std::atoi(digits);
            ok = CheckDateNumber(date, false) && CheckTimeNumber(time, false);
            if (ok)
                v = calc::Join(calc::Split(DateTimeValue{{date, 0}, time}));
        }
    }
    if (ok && local) {
        v = LocalToUtc(v);
        ok = !calc::IsInvalid(v);
    }
    if (!ok) {
        if (throwFlag)
            throw QorExceptDateTime(kErrInvalidData, QOR_HERE, StrVector() << value);
        return false;
    }
    value_ = v;
    return store ? StoreHook() : true;
}

QorDateTime& QorDateTime::operator=(const QorDateTime& other) {
    if (this == &other)
        return *this;
    other.LoadHook();
    value_ = other.value_;
    StoreHook();
    return *this;
}

QorDateTime& QorDateTime::operator=(double value) {
    if (value == 0)
        Clear();
    else
        FromDouble(value, true, false, true);
    return *this;
}

QorDateTime& QorDateTime::operator=(const QorDate& date) {
    Clear();
    SetDate(date, true);
    return *this;
}

bool QorDateTime::SetDate(const QorDate& date, bool local) {
    int16_t y = 0, m = 0, d = 0;
    if (!date.Get(y, m, d))
        return false;
    return SetDate(y, m, d, local);
}

bool QorDateTime::SetDate(int16_t year, int16_t month, int16_t day, bool local) {
    if (!LoadHook() || !CheckDateWide(year, month, day, false))
        return false;
    Fields f = calc::Split(View(local));
    f.year = year;
    f.month = month;
    f.day = day;
    return Commit(calc::Join(f), local);
}

bool QorDateTime::SetTime(int16_t hour, int16_t minute, int16_t second, bool local) {
    if (!LoadHook() || !CheckTimeWide(hour, minute, second, false))
        return false;
    Fields f = calc::Split(View(local));
    f.hour = hour;
    f.minute = minute;
    f.second = second;
    return Commit(calc::Join(f), local);
}

bool QorDateTime::Set(int16_t year, int16_t month, int16_t day, int16_t hour, int16_t minute,
                      int16_t second, bool local) {
    Fields f{year, month, day, hour, minute, second};
    if (!LoadHook() || !FieldsValid(f))
        return false;
    return Commit(calc::Join(f), local);
}

bool QorDateTime::SetDateInt(int32_t yyyymmdd, bool local, bool keepTime) {
    if (!CheckDateNumber(yyyymmdd, false))
        return false;
    DateTimeValue v = View(local);
    v.date.yyyymmdd = yyyymmdd;
    if (!keepTime)
        v.hhmmss = 0;
    v = calc::Join(calc::Split(v));
    if (local) {
        v = LocalToUtc(v);
        if (calc::IsInvalid(v))
            return false;
    }
    value_ = v;
    return true;
}

bool QorDateTime::SetDayOfYear(int16_t year, int16_t dayNumber) {
    value_.date = DayOfYearDate(year, dayNumber);
    return StoreHook();
}

bool QorDateTime::Step(int unit, int64_t n, bool clamp) {
    if (!LoadHook())
        return false;
    DateTimeValue v = value_;
    if (!StepValue(v, unit, n, clamp))
        return false;
    value_ = v;
    return StoreHook();
}

QorDateTime& QorDateTime::Add(const QorDateTime& interval) {
    if (!LoadHook() || !interval.LoadHook())
        return *this;
    DateTimeValue v = value_;
    if (ApplyInterval(v, interval.value_, false, 6)) {
        value_ = v;
        StoreHook();
    }
    return *this;
}

QorDateTime& QorDateTime::Subtract(const QorDateTime& interval) {
    if (!LoadHook() || !interval.LoadHook())
        return *this;
    DateTimeValue v = value_;
    if (ApplyInterval(v, interval.value_, true, 6)) {
        value_ = v;
        StoreHook();
    }
    return *this;
}

QorDateTime operator+(const QorDateTime& a, const QorDateTime& interval) {
    QorDateTime r(a);
    return r.Add(interval);
}
QorDateTime operator-(const QorDateTime& a, const QorDateTime& interval) {
    QorDateTime r(a);
    return r.Subtract(interval);
}

namespace {

int CompareDateTimes(const QorDateTime& a, const QorDateTime& b) {
    HookAccess::Load(a);
    HookAccess::Load(b);
    return calc::Compare(a.Value(), b.Value());
}

int DateTimeDifference(const QorDateTime& x, const QorDateTime& y, calc::Unit unit) {
    for (const QorDateTime* v : {&x, &y})
        if (!HookAccess::Load(*v))
            throw QorExceptDateTime(kErrDate, QOR_HERE, StrVector(v->Value().date.yyyymmdd));
    return SaturateToInt(Difference(UtcToLocal(x.Value()), UtcToLocal(y.Value()), unit));
}

}  // namespace

bool operator==(const QorDateTime& a, const QorDateTime& b) {
    return CompareDateTimes(a, b) == 0;
}
std::strong_ordering operator<=>(const QorDateTime& a, const QorDateTime& b) {
    return CompareDateTimes(a, b) <=> 0;
}

int YearsBetween(const QorDateTime& a, const QorDateTime& b) {
    return DateTimeDifference(a, b, kYears);
}
int MonthsBetween(const QorDateTime& a, const QorDateTime& b) {
    return DateTimeDifference(a, b, kMonths);
}
int DaysBetween(const QorDateTime& a, const QorDateTime& b) {
    return DateTimeDifference(a, b, kDays);
}
int HoursBetween(const QorDateTime& a, const QorDateTime& b) {
    return DateTimeDifference(a, b, kHours);
}
int MinutesBetween(const QorDateTime& a, const QorDateTime& b) {
    return DateTimeDifference(a, b, kMinutes);
}
int SecondsBetween(const QorDateTime& a, const QorDateTime& b) {
    return DateTimeDifference(a, b, kSeconds);
}

}  // namespace qorDate
