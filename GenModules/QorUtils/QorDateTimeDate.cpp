// The date class QorDate.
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

// ---- QorDate ---------------------------------------------------------------

QorDate::QorDate() = default;

// The value is zeroed first and then filled by the copy assignment, which reads the source through
// its LoadHook. Inside a constructor the StoreHook call reaches QorDate's own version, not a
// subclass override.
QorDate::QorDate(const QorDate& other) : value_() {
    *this = other;
}

QorDate::QorDate(const QorDateTime& dateTime) : value_() {
    *this = dateTime.GetDate(true);
}

// An invalid number leaves the date null and calls no hook. The number goes through Split and Join
// instead of being stored as is, so the stored DateValue, leap flag included, is the one Join
// builds from the fields.
QorDate::QorDate(int32_t yyyymmdd) : value_() {
    if (CheckDateNumber(yyyymmdd, false)) {
        value_ = calc::Join(calc::Split(WithDate({yyyymmdd, 0}))).date;
        StoreHook();
    }
}

// The fields are gathered before the check so that the 651 error can show the rejected input in
// the default date mask.
QorDate::QorDate(int16_t year, int16_t month, int16_t day) : value_() {
    Fields f{year, month, day, 0, 0, 0};
    if (!CheckDateWide(year, month, day, false))
        ThrowWithFields(kErrDate, f, DefaultDateMask(), QOR_HERE);
    value_ = calc::Join(f).date;
    StoreHook();
}

// A failing LoadHook makes the date count as null.
bool QorDate::IsNull() const {
    return !LoadHook() || value_.yyyymmdd == 0;
}

const std::string& QorDate::GetDateMask() {
    return DefaultDateMask();
}

// Each getter cuts the packed number apart and gives -1 when the hook fails: 20240315 yields year
// 2024, month 3 and day 15.
int16_t QorDate::GetYear() const {
    return LoadHook() ? static_cast<int16_t>(value_.yyyymmdd / 10000) : -1;
}
int16_t QorDate::GetMonth() const {
    return LoadHook() ? static_cast<int16_t>(value_.yyyymmdd / 100 % 100) : -1;
}
int16_t QorDate::GetDay() const {
    return LoadHook() ? static_cast<int16_t>(value_.yyyymmdd % 100) : -1;
}

// The outputs are written even when the stored value fails the check; the result only reports
// validity.
bool QorDate::Get(int16_t& year, int16_t& month, int16_t& day) const {
    if (!LoadHook())
        return false;
    Fields f = calc::Split(WithDate(value_));
    year = static_cast<int16_t>(f.year);
    month = static_cast<int16_t>(f.month);
    day = static_cast<int16_t>(f.day);
    return CheckDateWide(f.year, f.month, f.day, false);
}

// The hook's result is ignored, and the stored number is returned whatever it holds.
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

// Reads the stored value directly and does not call LoadHook.
int16_t QorDate::DaysInMonth() const {
    Fields f = calc::Split(WithDate(value_));
    return static_cast<int16_t>(calc::MonthLength(f.year, f.month));
}

// When the hook fails it raises 651 with the stored number.
int16_t QorDate::DayOfYear() const {
    if (!LoadHook())
        throw QorExceptDateTime(kErrDate, QOR_HERE, StrVector(value_.yyyymmdd));
    return DayOfYearOf(value_);
}

// A null date gives 0. A failing hook or fields outside the calendar give -1.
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

// IsNull already calls LoadHook, so a failing hook also yields the empty string.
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

// The parse starts from the current fields, so components missing from the mask keep their values.
// For example, mask "%d.%m" on "05.07" with 20240315 stored gives 20240705. Parsed hour, minute
// and second are thrown away.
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

// FromTimeT marks a stamp outside the calendar with date -1; that case raises the base code 18
// carrying the stamp, or returns false.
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

// The result of DayOfYearDate is stored without a check here.
bool QorDate::SetDayOfYear(int16_t year, int16_t dayNumber) {
    value_ = DayOfYearDate(year, dayNumber);
    return StoreHook();
}

// Skipping self-assignment avoids an extra StoreHook call.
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

// An invalid number raises before anything is stored.
QorDate& QorDate::operator=(int32_t yyyymmdd) {
    CheckDateNumber(yyyymmdd, true);
    value_ = calc::Join(calc::Split(WithDate({yyyymmdd, 0}))).date;
    StoreHook();
    return *this;
}

// On refusal StepValue leaves the value as it was, and no StoreHook is called. Years and months
// pass clamp as true, days pass false.
bool QorDate::Step(int unit, int64_t n, bool clamp) {
    if (!LoadHook())
        return false;
    DateTimeValue v = WithDate(value_);
    if (!StepValue(v, unit, n, clamp))
        return false;
    value_ = v.date;
    return StoreHook();
}

// A failing hook on either object leaves the date unchanged. The StoreHook result is dropped
// because the method returns the object.
QorDate& QorDate::Shift(const QorDate& interval, bool subtract) {
    if (!LoadHook() || !interval.LoadHook())
        return *this;
    DateTimeValue v = WithDate(value_);
    if (ApplyInterval(v, WithDate(interval.value_), subtract, 3)) {
        value_ = v.date;
        StoreHook();
    }
    return *this;
}

QorDate& QorDate::Add(const QorDate& interval) {
    return Shift(interval, false);
}

QorDate& QorDate::Subtract(const QorDate& interval) {
    return Shift(interval, true);
}

QorDate& QorDate::operator++() {
    AddDays(1);
    return *this;
}
QorDate& QorDate::operator--() {
    SubtractDays(1);
    return *this;
}
// Postfix forms return the changed object, not a copy of the old value.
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

// Hook results are ignored. Comparing the packed numbers matches calendar order because
// year*10000+month*100+day grows with each component, and the leap flag takes no part.
int CompareDates(const QorDate& a, const QorDate& b) {
    HookAccess::Load(a);
    HookAccess::Load(b);
    int32_t x = a.Value().yyyymmdd, y = b.Value().yyyymmdd;
    return x < y ? -1 : x > y ? 1 : 0;
}

// The difference is taken on date-only values, and SaturateToInt holds results that do not fit an
// int at its limits.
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

}  // namespace qorDate
