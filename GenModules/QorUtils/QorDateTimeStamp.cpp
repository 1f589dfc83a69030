// The date and time class QorDateTime.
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

using namespace detail;

// ---- QorDateTime -----------------------------------------------------------

namespace {

// A value from fields of a constructor: 651 for invalid fields (formatted by
// `mask`), 652 when the local conversion leaves the calendar.
DateTimeValue Construct(const Fields& f, const std::string& mask, bool local,
                        const ExceptLocation& where) {
    // Validation comes before Join, so fields that fail the check never reach the stored value;
    // the exception carries the caller's mask, which is DefaultDateMask for the three-field
    // constructor and DefaultDateTimeMask for the six-field one.
    if (!FieldsValid(f))
        ThrowWithFields(kErrDate, f, mask, where);
    // The stored value is always UTC. Fields given as local time are joined first and then
    // converted, and a conversion that leaves the calendar throws with the date-time mask whatever
    // mask the caller passed.
    DateTimeValue v = calc::Join(f);
    if (local) {
        v = LocalToUtc(v);
        if (calc::IsInvalid(v))
            ThrowWithFields(kErrTime, f, DefaultDateTimeMask(), where);
    }
    return v;
}

}  // namespace

// Leaves value_ as DateTimeValue(), the same value Clear stores, but StoreHook is not called.
QorDateTime::QorDateTime() = default;

// Starts from an empty value and delegates to copy assignment, which loads the other object's hook
// before reading its value and then stores this object's hook.
QorDateTime::QorDateTime(const QorDateTime& other) : value_() {
    *this = other;
}

// throwFlag is true, so a double that fails the range or digit checks throws. Zero takes
// FromDouble's Clear path.
QorDateTime::QorDateTime(double value, bool local) : value_() {
    SetDouble(value, local, true);
}

// A time_t whose value FromTimeT marks invalid, or that leaves the calendar after local
// conversion, throws. Per the helper, 0 gives the null value.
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

// Delegates to the QorDate assignment, which clears this value and then sets the date with local
// set to true, so the date's fields are read as local time.
QorDateTime::QorDateTime(const QorDate& date) : value_() {
    *this = date;
}

// A failed hook load counts as null, so Format and the other callers of IsNull treat such an
// object as empty.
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

// Every getter with a local flag reads through View. Only the UTC value is stored; the local form
// is recomputed on each call, using the cached zone data.
DateTimeValue QorDateTime::View(bool local) const {
    return local ? UtcToLocal(value_) : value_;
}

// Commit is the inverse of View: a local value is converted back to UTC before storing. A refused
// conversion returns false and leaves value_ and the hook untouched.
bool QorDateTime::Commit(DateTimeValue value, bool local) {
    if (local) {
        value = LocalToUtc(value);
        if (calc::IsInvalid(value))
            return false;
    }
    value_ = value;
    return StoreHook();
}

// Each single-field getter returns -1 when the hook fails to load. Otherwise it splits the whole
// view and narrows the field to int16_t.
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

// The outputs are written even when the fields fail the check, and the return value says whether
// they form a valid date. A failed hook load returns false with the outputs untouched.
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
    // Both halves run before the result is combined, so all six outputs are filled even when the
    // date part fails.
    bool date = GetDate(year, month, day, local);
    bool time = GetTime(hour, minute, second, local);
    return date && time;
}

// A failed hook load yields a default QorDate. Otherwise the date part of the view is copied field
// by field.
QorDate QorDateTime::GetDate(bool local) const {
    if (!LoadHook())
        return QorDate();
    Fields f = calc::Split(View(local));
    return QorDate(static_cast<int16_t>(f.year), static_cast<int16_t>(f.month),
                   static_cast<int16_t>(f.day));
}

int32_t QorDateTime::GetDateInt(bool local) const {
    // The load result is ignored; the date number of the view is returned even when the load
    // failed.
    LoadHook();
    return View(local).date.yyyymmdd;
}

bool QorDateTime::IsLeapYear(bool local) const {
    if (!LoadHook())
        return false;
    // The local view is computed only when the stored UTC date is 1 January or 31 December
    // (monthDay 101 or 1231), the days at a year boundary. On any other day the stored leap flag
    // is returned directly.
    const int32_t monthDay = value_.date.yyyymmdd % 10000;
    if (local && (monthDay == 101 || monthDay == 1231))
        return UtcToLocal(value_).date.leap;
    return value_.date.leap;
}

bool QorDateTime::IsValid(bool throwFlag) const {
    // Checks the stored UTC numbers, not a local view. Because of the short-circuit, a failing
    // date stops before the time check, so only the date check can throw then.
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

// The day of year is counted on the UTC date. A failed hook load throws kErrDate carrying the date
// number.
int16_t QorDateTime::DayOfYear() const {
    if (!LoadHook())
        throw QorExceptDateTime(kErrDate, QOR_HERE, StrVector(value_.date.yyyymmdd));
    return DayOfYearOf(value_.date);
}

double QorDateTime::ToDouble(bool local) const {
    if (!LoadHook())
        return -1.0;
    Fields f = calc::Split(View(local));
    // The number the digits YYYYMMDDhhmmss read as, worked out directly; a
    // field outside its digits takes the text, which then reads otherwise.
    if (f.year >= 0 && f.year <= 9999 && f.month >= 0 && f.month <= 99 && f.day >= 0 &&
        f.day <= 99 && f.hour >= 0 && f.hour <= 99 && f.minute >= 0 && f.minute <= 99 &&
        f.second >= 0 && f.second <= 99) {
        // Example: 2024-03-05 14:07:09 builds 2024, 202403, 20240305, 2024030514, 202403051407,
        // and then 20240305140709.
        int64_t digits = f.year;
        for (const int64_t part : {f.month, f.day, f.hour, f.minute, f.second})
            digits = digits * 100 + part;
        return static_cast<double>(digits);
    }
    char buf[96];
    std::snprintf(buf, sizeof buf, "%.4d%.2d%.2d%.2d%.2d%.2d", static_cast<int>(f.year),
                  static_cast<int>(f.month), static_cast<int>(f.day), static_cast<int>(f.hour),
                  static_cast<int>(f.minute), static_cast<int>(f.second));
    return std::strtod(buf, nullptr);
}

// Returns -1 when the hook fails or the fields fail validation, and 0 for the null value. Per
// FromTimeT, 0 reads back as null, so the null value survives a round trip.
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
    // The record is always taken from the stored UTC value; there is no local view here.
    return ValueToTm(value_, out);
}

std::string QorDateTime::Format(const std::string& mask, bool local) const {
    if (IsNull())
        return "";
    struct tm t;
    // The result of ValueToTm is ignored, so a value failing validation is formatted from the
    // all-zero record that ValueToTm leaves.
    ValueToTm(View(local), t);
    return StrfTime(t, mask);
}

std::string QorDateTime::FormatDate(bool local) const {
    // The hook is loaded here and again inside IsNull; a failed load gives "" either way.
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
    // The six fields start as the current value in the requested view before ParseDateMask
    // receives them. If the current value fails the field checks, Parse returns false before any
    // text is read.
    int16_t y = 0, m = 0, d = 0, hour = 0, minute = 0, second = 0;
    if (!Get(y, m, d, hour, minute, second, local))
        return false;
    if (!ParseDateMask(text.c_str(), mask.c_str(), y, m, d, hour, minute, second, throwFlag,
                       endPos))
        return false;
    // The parsed fields are checked, joined and committed, so a local parse is converted back to
    // UTC. A failed check leaves the value unchanged.
    if (!CheckDateWide(y, m, d, throwFlag) || !CheckTimeWide(hour, minute, second, throwFlag))
        return false;
    return Commit(calc::Join(Fields{y, m, d, hour, minute, second}), local);
}

bool QorDateTime::Clear() {
    // Clear's result is the result of StoreHook.
    value_ = DateTimeValue();
    return StoreHook();
}

QorDateTime& QorDateTime::SetNow() {
    // std::time gives UTC seconds. The overload it calls passes local as false and throwFlag as
    // true, so the seconds are stored without a zone shift.
    SetTimeT(std::time(nullptr));
    return *this;
}

QorDateTime& QorDateTime::SetTimeT(time_t t) {
    SetTimeT(t, false, true);
    return *this;
}

bool QorDateTime::SetTimeT(time_t t, bool local, bool throwFlag) {
    DateTimeValue v = FromTimeT(t);
    // Only a valid result is converted, so the invalid marker passes through to the check below.
    // The exception here is QorExceptBaseArg, while FromDouble throws QorExceptDateTime.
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
    // Zero clears and stores the hook even when store is false.
    if (value == 0) {
        Clear();
        return true;
    }
    bool ok = CheckDoubleRange(value, false);
    DateTimeValue v = kInvalidDateTime;
    if (ok) {
        // The 14 digits "%014.0f" writes, worked out directly: the value
        // rounded as printf rounds (to the nearest, ties to even, in the
        // current rounding mode); within the range it is positive and has at
        // most 14 digits. The date is the first 8, the time the last 6.
        const auto digits = static_cast<int64_t>(std::nearbyint(value));
        // Example: 20240305140709.0 rounds to 20240305140709, which gives time 140709 and date
        // 20240305.
        const auto time = static_cast<int32_t>(digits % 1000000);
        const auto date = static_cast<int32_t>(digits / 1000000);
        ok = CheckDateNumber(date, false) && CheckTimeNumber(time, false);
        if (ok)
            v = calc::Join(calc::Split(DateTimeValue{{date, 0}, time}));
    }
    // Local conversion happens only after the digit checks. A conversion that fails is reported
    // with the same exception as bad digits.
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
    // With store false, value_ changes but the hook is not saved.
    return store ? StoreHook() : true;
}

QorDateTime& QorDateTime::operator=(const QorDateTime& other) {
    if (this == &other)
        return *this;
    // The other object's hook is loaded first so that other.value_ is current before it is copied.
    // Both hook results are ignored.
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
    // Clearing first means a QorDate whose Get fails leaves this object cleared. It also means the
    // clock fields that SetDate keeps come from the cleared value, which UtcToLocal returns
    // unchanged.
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
    // The current clock fields of the same view are kept and only the date is replaced; Commit
    // then converts a local result back to UTC.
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
    // All six fields are validated together. The current value is not read, but the hook still has
    // to load.
    if (!LoadHook() || !FieldsValid(f))
        return false;
    return Commit(calc::Join(f), local);
}

bool QorDateTime::SetDateInt(int32_t yyyymmdd, bool local, bool keepTime) {
    if (!CheckDateNumber(yyyymmdd, false))
        return false;
    // The date number is replaced in the chosen view, and keepTime false zeroes the clock. Split
    // and Join rebuild the value, and a local value is then converted back to UTC.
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
    // Whatever DayOfYearDate returns is stored, including its result for a day the year lacks. The
    // time of day is left as it was.
    value_.date = DayOfYearDate(year, dayNumber);
    return StoreHook();
}

bool QorDateTime::Step(int unit, int64_t n, bool clamp) {
    if (!LoadHook())
        return false;
    // The step works on a copy, so a refused step leaves value_ untouched. Steps apply to the UTC
    // value.
    DateTimeValue v = value_;
    if (!StepValue(v, unit, n, clamp))
        return false;
    value_ = v;
    return StoreHook();
}

QorDateTime& QorDateTime::Shift(const QorDateTime& interval, bool subtract) {
    if (!LoadHook() || !interval.LoadHook())
        return *this;
    DateTimeValue v = value_;
    // If the interval leaves the calendar, or either hook fails to load, this object is returned
    // unchanged with no signal to the caller.
    if (ApplyInterval(v, interval.value_, subtract, 6)) {
        value_ = v;
        StoreHook();
    }
    return *this;
}

QorDateTime& QorDateTime::Add(const QorDateTime& interval) {
    return Shift(interval, false);
}

QorDateTime& QorDateTime::Subtract(const QorDateTime& interval) {
    return Shift(interval, true);
}

QorDateTime operator+(const QorDateTime& a, const QorDateTime& interval) {
    // The left operand is copied, and the result is copied out of the reference that Add returns.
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
    // Comparison is on the stored UTC values; the hook results are ignored.
    return calc::Compare(a.Value(), b.Value());
}

int DateTimeDifference(const QorDateTime& x, const QorDateTime& y, calc::Unit unit) {
    // Each operand must load its hook, or the call throws with that operand's date number.
    for (const QorDateTime* v : {&x, &y})
        if (!HookAccess::Load(*v))
            throw QorExceptDateTime(kErrDate, QOR_HERE, StrVector(v->Value().date.yyyymmdd));
    // Differences are taken between local views, so units are counted against local calendar
    // boundaries. The 64-bit result is saturated into int.
    return SaturateToInt(Difference(UtcToLocal(x.Value()), UtcToLocal(y.Value()), unit));
}

}  // namespace

bool operator==(const QorDateTime& a, const QorDateTime& b) {
    return CompareDateTimes(a, b) == 0;
}
std::strong_ordering operator<=>(const QorDateTime& a, const QorDateTime& b) {
    // The sign of the integer comparison maps to the ordering: negative means less, 0 means equal.
    return CompareDateTimes(a, b) <=> 0;
}

int YearsBetween(const QorDateTime& a, const QorDateTime& b) {
    // The result is positive when b is later than a.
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
