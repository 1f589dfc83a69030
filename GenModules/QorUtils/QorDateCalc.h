// Calendar arithmetic shared by the date classes and the time-zone code: a
// value split into wide fields, the unit steps with their carries, ordering,
// the daylight-saving period test and the text of fields.
#pragma once

#include <cstdint>
#include <string>

#include "GenModules/QorUtils/QorDateTime.h"

namespace qorDate::calc {

struct Fields {
    int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

using Unit = DateUnit;

Fields Split(const DateTimeValue& value);
// The packed value with its leap flag (0 for date 0); the invalid marker when
// the year is far outside any calendar.
DateTimeValue Join(const Fields& fields);
// The length of a month, 0 outside 1..12.
int64_t MonthLength(int64_t year, int64_t month);
// Runs the step of a unit: a negative count runs the opposite step. Steps do
// not validate and do not clamp the day.
void Step(Fields& fields, Unit unit, int64_t n);
// Clamps the day to the length of its month.
void ClampDay(Fields& fields);
// Date, then time: -1, 0 or 1.
int Compare(const DateTimeValue& a, const DateTimeValue& b);
bool IsNull(const DateTimeValue& value);
bool IsInvalid(const DateTimeValue& value);
// Inside [start, end); a period whose start lies after its end spans the new
// year. Null switch dates mean no daylight saving.
bool InPeriod(const DateTimeValue& value, const DateTimeValue& start, const DateTimeValue& end);
// The switch dates of a year moved to UTC with the cache's bias.
bool SwitchDatesUtc(int16_t year, DateTimeValue& start, DateTimeValue& end, bool throwFlag);
// Fields formatted by a mask without validation (exception arguments).
std::string FormatFields(const Fields& fields, const std::string& mask);

}  // namespace qorDate::calc
