// Calendar values of the library: qorDate::QorDate (a date) and
// qorDate::QorDateTime (a date with a time of day to the second), their
// exception, the default masks and text forms, and the local time zone.
//
// Values are packed decimal numbers: yyyymmdd (0 = no date) with a leap-year
// flag, and hhmmss. A QorDateTime keeps its value in UTC; operations with a
// `local` flag read or write local wall-clock fields through UtcToLocal and
// LocalToUtc. Every read calls the virtual LoadHook first and every change
// calls the virtual StoreHook afterwards, so a subclass can bind the value to
// a database field. Arithmetic that would leave the years 1..9999 is refused
// and leaves the value unchanged.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "GenModules/QorUtils/QorExcept.h"
#include "Platform/SystemTime.h"
#include "Platform/TimeZone.h"

using SYSTEMTIME = platform::SystemTime;
using FILETIME = platform::FileTime;

namespace qorDate {

struct DateValue {
    int32_t yyyymmdd = 0;  // year * 10000 + month * 100 + day; 0 = no date
    uint8_t leap = 0;      // the year is a leap year
};

struct DateTimeValue {
    DateValue date;
    int32_t hhmmss = 0;  // hour * 10000 + minute * 100 + second
};

// What conversions from out-of-calendar input yield: date -1 and time -1.
inline constexpr DateTimeValue kInvalidDateTime{{-1, 0}, -1};

// Codes 650..699 take the texts from 20650; the basic codes (0..249) keep the
// library's basic texts.
class QorExceptDateTime : public QorExceptBaseArg {
  public:
    QorExceptDateTime(int32_t code, const StrVector& args, const char* addInfo = nullptr);
    QorExceptDateTime(int32_t code, const ExceptLocation& location, const StrVector& args,
                      const char* addInfo = nullptr);

    CodeRange GetLocalRange() const override { return {650, 699}; }
    int32_t GetLocalBase() const override { return 20650; }
    uint16_t GetTextId() const override;
    const std::string& GetText(const std::string& language = "") const override;
};

// The units of the arithmetic steps, largest first.
enum DateUnit { kYears, kMonths, kDays, kHours, kMinutes, kSeconds };

// Codes of the validators.
enum DateError : int32_t {
    kErrInvalidData = 18,
    kErrDateOrTime = 650,
    kErrDate = 651,
    kErrTime = 652,
    kErrYear = 653,
    kErrMonth = 654,
    kErrDay = 655,
    kErrHour = 666,
    kErrMinute = 667,
    kErrSecond = 668,
};

bool IsLeapYear(int16_t year);
// 0 outside the months 1..12.
int16_t DaysInMonth(int16_t year, int16_t month);
int16_t DaysInYear(int16_t year);
// 0, 0, 0 is the null date and valid. Raises 653, 654 or 655 with "%d.%d.%d".
bool CheckDate(int16_t year, int16_t month, int16_t day, bool throwFlag);
// Raises 666, 667 or 668 with "%d:%d:%d".
bool CheckTime(int16_t hour, int16_t minute, int16_t second, bool throwFlag);
bool CheckDateNumber(int32_t yyyymmdd, bool throwFlag);
bool CheckTimeNumber(int32_t hhmmss, bool throwFlag);
// 0, or 10101 .. 99991231235959; else 650 with the number.
bool CheckDoubleRange(double value, bool throwFlag);

// ---- time zone -------------------------------------------------------------

// The process-wide bias record, filled at first use and kept; beside it the
// switch dates of the last year asked for, kept while the zone's rules stay.
struct TimeZoneCache {
    int16_t bias = 0;          // minutes; UTC = local standard time + bias
    int16_t daylightBias = 0;  // minutes added to bias during daylight saving
    uint8_t valid = 0;
    struct SwitchDates {
        bool valid = false;
        int16_t year = 0;
        platform::TimeZoneRule daylight, standard;
        DateTimeValue start, end;
    } switches;
};

TimeZoneCache& GetTimeZoneCache();
// Test hook: empties the cache (switch dates included) so that the next use
// reads the zone again.
void ResetTimeZoneCache();
bool EnsureTimeZoneCache(bool throwFlag);
// Fills a cache from the system; QorExceptSys (or false) when that fails.
bool GetTimeZoneBias(TimeZoneCache& cache, bool throwFlag);
// The start and end of daylight saving in a year, in local time; both null for
// a zone without daylight saving.
bool GetDaylightSwitchDates(int16_t year, DateTimeValue& start, DateTimeValue& end, bool throwFlag);
// One switch instant of a year in local time; raises the validators' codes for
// a year or month out of range.
void TransitionDate(DateTimeValue& out, int16_t year, const platform::TimeZoneRule& rule);
// Never raise. A time without a date is moved within its day; a result outside
// the years 1..9999 is the invalid marker.
DateTimeValue LocalToUtc(const DateTimeValue& value);
DateTimeValue UtcToLocal(const DateTimeValue& value);

FILETIME TimeTToFileTime(time_t t);
// Signed and 64-bit: stamps before 1970 and after 2038 keep their value.
time_t FileTimeToTimeT(FILETIME fileTime);
bool TimeTToSystemTime(time_t t, SYSTEMTIME& out, bool throwFlag);
bool SystemTimeToTimeT(const SYSTEMTIME& time, time_t& out, bool throwFlag);
SYSTEMTIME ToSystemTime(const DateTimeValue& value);
// Without validation; the leap flag from the year.
DateTimeValue FromSystemTime(const SYSTEMTIME& time);

// ---- masks -----------------------------------------------------------------

// Reads the directives %Y %y %m %d %H %M %S %% of `mask` from `text`; literal
// mask characters are skipped by count, other directives stand for one
// character. Components whose directive is absent keep their values. A null
// text or mask raises 651 when the flag is set; anything else gives false.
bool ParseDateMask(const char* text, const char* mask, int16_t& year, int16_t& month, int16_t& day,
                   int16_t& hour, int16_t& minute, int16_t& second, bool throwFlag,
                   size_t* endPos = nullptr);

// Replaces, walking from the start, the first entry's key found at each
// position by its replacement.
template <class Entry, class Text>
std::string ReplaceTokens(const Entry* table, size_t count, const std::string& text,
                          Text Entry::*key, Text Entry::*replacement) {
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        bool matched = false;
        for (size_t i = 0; i < count && !matched; ++i) {
            std::string k(table[i].*key);
            if (!k.empty() && text.compare(pos, k.size(), k) == 0) {
                out += table[i].*replacement;
                pos += k.size();
                matched = true;
            }
        }
        if (!matched)
            out += text[pos++];
    }
    return out;
}

class QorDateTime;
struct HookAccess;

// ---- QorDate ---------------------------------------------------------------

class QorDate {
  public:
    QorDate();
    QorDate(const QorDate& other);
    // The local date of the date-time.
    explicit QorDate(const QorDateTime& dateTime);
    // Set when the number is a valid date, else null.
    explicit QorDate(int32_t yyyymmdd);
    // Raises 651 with the input formatted by the default date mask when invalid.
    QorDate(int16_t year, int16_t month, int16_t day);
    virtual ~QorDate() = default;

    virtual bool IsNull() const;

    static const std::string& GetDateMask();

    int16_t GetYear() const;
    int16_t GetMonth() const;
    int16_t GetDay() const;
    bool Get(int16_t& year, int16_t& month, int16_t& day) const;
    int32_t GetInt() const;
    explicit operator int() const { return GetInt(); }
    bool IsLeapYear() const;
    bool IsValid(bool throwFlag = false) const;
    bool HasValue() const;
    int16_t DaysInMonth() const;
    int16_t DayOfYear() const;
    time_t GetTimeT() const;
    bool GetTm(struct tm& out) const;

    std::string Format(const std::string& mask) const;
    std::string FormatDate() const;
    bool Parse(const std::string& text, const std::string& mask, bool throwFlag = false,
               size_t* endPos = nullptr);
    bool IsDaylightSaving(bool throwFlag = false) const;
    int16_t GetUtcOffset(int32_t* minutes = nullptr, bool negate = false,
                         bool throwFlag = false) const;

    bool Clear();
    bool SetToday();
    bool Set(int16_t year, int16_t month, int16_t day);
    bool SetTimeT(time_t t, bool throwFlag = false);
    bool SetDayOfYear(int16_t year, int16_t dayNumber);

    QorDate& operator=(const QorDate& other);
    QorDate& operator=(const QorDateTime& dateTime);
    QorDate& operator=(int32_t yyyymmdd);

    // Refused (false, value unchanged) when the result leaves the years 1..9999.
    bool AddYears(int32_t n) { return Step(kYears, n, true); }
    bool AddMonths(int32_t n) { return Step(kMonths, n, true); }
    bool AddDays(int32_t n) { return Step(kDays, n, false); }
    bool SubtractYears(int32_t n) { return Step(kYears, -int64_t{n}, true); }
    bool SubtractMonths(int32_t n) { return Step(kMonths, -int64_t{n}, true); }
    bool SubtractDays(int32_t n) { return Step(kDays, -int64_t{n}, false); }
    // Interval arithmetic: the interval's year, month and day are the counts.
    QorDate& Add(const QorDate& interval);
    QorDate& Subtract(const QorDate& interval);

    QorDate& operator++();
    QorDate& operator--();
    // Changes the object and returns it changed.
    QorDate& operator++(int);
    QorDate& operator--(int);

    // The packed value as stored, without the hook.
    const DateValue& Value() const { return value_; }

  protected:
    // Called after every change; its result is the change's result.
    virtual bool StoreHook() { return true; }
    // Called before every read; false makes the read fail. May refresh the
    // (mutable) value.
    virtual bool LoadHook() const { return true; }

    mutable DateValue value_;

  private:
    friend struct HookAccess;
    bool Step(int unit, int64_t n, bool clamp);
    // Add (subtract false) or Subtract.
    QorDate& Shift(const QorDate& interval, bool subtract);
};

QorDate operator+(const QorDate& a, const QorDate& interval);
QorDate operator-(const QorDate& a, const QorDate& interval);
// Both hooks are called (results ignored); the leap flag takes no part.
bool operator==(const QorDate& a, const QorDate& b);
std::strong_ordering operator<=>(const QorDate& a, const QorDate& b);
// Positive when `second` is later; -1 when a hook fails.
int YearsBetween(const QorDate& first, const QorDate& second);
int MonthsBetween(const QorDate& first, const QorDate& second);
int DaysBetween(const QorDate& first, const QorDate& second);

// ---- QorDateTime -----------------------------------------------------------

class QorDateTime {
  public:
    QorDateTime();
    QorDateTime(const QorDateTime& other);
    // A YYYYMMDDhhmmss number; raises 18 when unusable.
    explicit QorDateTime(double value, bool local = false);
    // Raises QorExceptBaseArg 18 when out of the calendar.
    explicit QorDateTime(time_t t, bool local = false);
    // Raise 651 for invalid fields and 652 when the local conversion fails.
    QorDateTime(int16_t year, int16_t month, int16_t day, bool local = false);
    QorDateTime(int16_t year, int16_t month, int16_t day, int16_t hour, int16_t minute,
                int16_t second, bool local = false);
    // Local midnight of the date.
    explicit QorDateTime(const QorDate& date);
    virtual ~QorDateTime() = default;

    virtual bool IsNull() const;

    static const std::string& GetDateMask();
    static const std::string& GetTimeMask();
    static const std::string& GetDateTimeMask();

    int16_t GetYear(bool local = false) const;
    int16_t GetMonth(bool local = false) const;
    int16_t GetDay(bool local = false) const;
    int16_t GetHour(bool local = false) const;
    int16_t GetMinute(bool local = false) const;
    int16_t GetSecond(bool local = false) const;
    bool GetDate(int16_t& year, int16_t& month, int16_t& day, bool local = false) const;
    bool GetTime(int16_t& hour, int16_t& minute, int16_t& second, bool local = false) const;
    bool Get(int16_t& year, int16_t& month, int16_t& day, int16_t& hour, int16_t& minute,
             int16_t& second, bool local = false) const;
    QorDate GetDate(bool local = false) const;
    int32_t GetDateInt(bool local = false) const;
    bool IsLeapYear(bool local = false) const;
    bool IsValid(bool throwFlag = false) const;
    bool HasValue() const;
    int16_t DaysInMonth(bool local = false) const;
    int16_t DayOfYear() const;
    double ToDouble(bool local = false) const;
    double GetDouble() const { return ToDouble(false); }
    time_t ToTimeT(bool local = false) const;
    time_t GetTimeT() const { return ToTimeT(false); }
    bool GetTm(struct tm& out) const;

    std::string Format(const std::string& mask, bool local = false) const;
    std::string FormatDate(bool local = false) const;
    std::string FormatTime(bool local = false) const;
    std::string FormatDateTime(bool local = false) const;
    bool Parse(const std::string& text, const std::string& mask, bool local = false,
               bool throwFlag = false, size_t* endPos = nullptr);
    bool IsDaylightSaving(bool throwFlag = false) const;
    int16_t GetUtcOffset(int32_t* minutes = nullptr, bool negate = false,
                         bool throwFlag = false) const;

    bool Clear();
    QorDateTime& SetNow();
    QorDateTime& SetTimeT(time_t t);
    bool SetTimeT(time_t t, bool local, bool throwFlag);
    bool SetDouble(double value, bool local = false, bool throwFlag = false);
    bool FromDouble(double value, bool store, bool local, bool throwFlag);

    QorDateTime& operator=(const QorDateTime& other);
    QorDateTime& operator=(double value);
    QorDateTime& operator=(const QorDate& date);

    bool SetDate(const QorDate& date, bool local = false);
    bool SetDate(int16_t year, int16_t month, int16_t day, bool local = false);
    bool SetTime(int16_t hour, int16_t minute, int16_t second, bool local = false);
    bool Set(int16_t year, int16_t month, int16_t day, int16_t hour, int16_t minute, int16_t second,
             bool local = false);
    // Replaces the date number (and zeroes the time unless kept); calls no hook.
    bool SetDateInt(int32_t yyyymmdd, bool local = false, bool keepTime = false);
    bool SetDayOfYear(int16_t year, int16_t dayNumber);

    // Refused (false, value unchanged) when the result leaves the years 1..9999,
    // or when a time without a date would gain one.
    bool AddYears(int32_t n) { return Step(kYears, n, true); }
    bool AddMonths(int32_t n) { return Step(kMonths, n, true); }
    bool AddDays(int32_t n) { return Step(kDays, n, false); }
    bool AddHours(int32_t n) { return Step(kHours, n, false); }
    bool AddMinutes(int32_t n) { return Step(kMinutes, n, false); }
    bool AddSeconds(int32_t n) { return Step(kSeconds, n, false); }
    bool SubtractYears(int32_t n) { return Step(kYears, -int64_t{n}, true); }
    bool SubtractMonths(int32_t n) { return Step(kMonths, -int64_t{n}, true); }
    bool SubtractDays(int32_t n) { return Step(kDays, -int64_t{n}, false); }
    bool SubtractHours(int32_t n) { return Step(kHours, -int64_t{n}, false); }
    bool SubtractMinutes(int32_t n) { return Step(kMinutes, -int64_t{n}, false); }
    bool SubtractSeconds(int32_t n) { return Step(kSeconds, -int64_t{n}, false); }
    // Interval arithmetic: the interval's components are the counts.
    QorDateTime& Add(const QorDateTime& interval);
    QorDateTime& Subtract(const QorDateTime& interval);

    // The packed UTC value as stored, without the hook.
    const DateTimeValue& Value() const { return value_; }

  protected:
    // Called after every change; its result is the change's result.
    virtual bool StoreHook() { return true; }
    // Called before every read; false makes the read fail. May refresh the
    // (mutable) value.
    virtual bool LoadHook() const { return true; }

    mutable DateTimeValue value_;

  private:
    friend struct HookAccess;
    DateTimeValue View(bool local) const;
    bool Commit(DateTimeValue value, bool local);
    bool Step(int unit, int64_t n, bool clamp);
    // Add (subtract false) or Subtract.
    QorDateTime& Shift(const QorDateTime& interval, bool subtract);
};

QorDateTime operator+(const QorDateTime& a, const QorDateTime& interval);
QorDateTime operator-(const QorDateTime& a, const QorDateTime& interval);
// Both hooks are called (results ignored); the leap flag takes no part.
bool operator==(const QorDateTime& a, const QorDateTime& b);
std::strong_ordering operator<=>(const QorDateTime& a, const QorDateTime& b);
// Both values in local time; positive when `second` is later; 651 when a hook
// fails. Results beyond 32 bits are held at the 32-bit limits.
int YearsBetween(const QorDateTime& first, const QorDateTime& second);
int MonthsBetween(const QorDateTime& first, const QorDateTime& second);
int DaysBetween(const QorDateTime& first, const QorDateTime& second);
int HoursBetween(const QorDateTime& first, const QorDateTime& second);
int MinutesBetween(const QorDateTime& first, const QorDateTime& second);
int SecondsBetween(const QorDateTime& first, const QorDateTime& second);

}  // namespace qorDate
