// The helpers that the areas of the date classes share (QorDateTime.cpp,
// QorDateTimeDate.cpp, QorDateTimeStamp.cpp): field checks, conversions to
// and from the C library's time, intervals, differences and the masks.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "GenModules/QorUtils/QorDateCalc.h"
#include "GenModules/QorUtils/QorDateTime.h"

namespace qorDate {

// The free operations read their operands through the hooks.
struct HookAccess {
    static bool Load(const QorDate& d) { return d.LoadHook(); }
    static bool Load(const QorDateTime& d) { return d.LoadHook(); }
};

namespace detail {

using calc::Fields;

bool CheckDateWide(int64_t year, int64_t month, int64_t day, bool throwFlag);

bool CheckTimeWide(int64_t hour, int64_t minute, int64_t second, bool throwFlag);

bool FieldsValid(const Fields& f);

bool DateOnlyNull(const Fields& f);

// A step result is kept when its year stays in 1..9999, or when a value without
// a date keeps no date.
bool Acceptable(const DateTimeValue& before, const Fields& after);

// The calendar record of fields; false (all-zero record) for a year below 1,
// unless the value has no date at all.
bool FieldsToTm(const Fields& f, struct tm& out);

// The record of a value: all-zero and false for the null value and for
// components that fail validation.
bool ValueToTm(const DateTimeValue& value, struct tm& out);

// strftime into 259 characters; "" when nothing was written or it did not fit.
std::string StrfTime(const struct tm& t, const std::string& mask);

// Seconds since 1970 of valid fields taken as UTC.
time_t FieldsToTimeT(const Fields& f);

// The UTC value of a time_t: null for 0, the invalid marker outside 1..9999.
DateTimeValue FromTimeT(time_t t);

int32_t SaturateToInt(int64_t v);

DateTimeValue WithDate(const DateValue& date);

// One unit step on a copy; false (value unchanged) when the result is refused.
bool StepValue(DateTimeValue& value, int unit, int64_t n, bool clamp);

int16_t DayOfYearOf(const DateValue& date);

// The date of day n of a year; 655 when the year has no such day.
DateValue DayOfYearDate(int16_t year, int16_t dayNumber);

// Applies an interval's components in order (years, months, days, then the
// clock units): added, or subtracted with the day clamped after the months so
// that the result is a real date. False when the result leaves the calendar.
bool ApplyInterval(DateTimeValue& value, const DateTimeValue& interval, bool subtract, int units);

int64_t DayNumber(const Fields& f);

// The differences of two values by unit, positive when y is later; the
// smaller units are ignored.
int64_t Difference(const DateTimeValue& x, const DateTimeValue& y, calc::Unit unit);

const std::string& DefaultDateMask();

const std::string& DefaultTimeMask();

const std::string& DefaultDateTimeMask();

// Reads `count` digits at `p` of a text of `length` characters.
bool Digits(const char* text, size_t length, size_t p, size_t count, int16_t& out);

[[noreturn]] void ThrowWithFields(int32_t code, const Fields& f, const std::string& mask,
                                  const ExceptLocation& where);

}  // namespace detail
}  // namespace qorDate
