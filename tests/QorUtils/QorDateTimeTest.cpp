/*
 * Tests the qorDate calendar types. The range checks either return false or throw
 * QorExceptDateTime with a code, an argument and a text. Unit and interval arithmetic clamps the
 * day or refuses results outside years 1..9999. The tests also cover the YYYYMMDDhhmmss number and
 * time_t forms, mask parsing and formatting. Hooked subclasses override the load and store hooks
 * so that tests can count stores, make loads fail and plant raw stored values.
 */
#include "GenModules/QorUtils/QorDateTime.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

using namespace qorDate;
using qortest::Cp1250;
using qortest::ThrownCode;

// The stored UTC value as its YYYYMMDDhhmmss number text.
std::string Show(const QorDateTime& v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", v.GetDouble());
    return buf;
}

QorDateTime At(double yyyymmddhhmmss) {
    return QorDateTime(yyyymmddhhmmss);
}

// A date-time whose hooks can be switched and counted, and whose stored value
// can be set directly.
class HookedDateTime : public QorDateTime {
  public:
    using QorDateTime::QorDateTime;
    bool load = true;
    mutable int loads = 0;
    int stores = 0;
    // Writes value_ directly, without the setters or the store hook, so tests can plant values the
    // setters would refuse.
    void SetRaw(const DateTimeValue& v) { value_ = v; }

  protected:
    bool StoreHook() override {
        ++stores;
        return true;
    }
    bool LoadHook() const override {
        ++loads;
        return load;
    }
};

class HookedDate : public QorDate {
  public:
    using QorDate::QorDate;
    bool load = true;
    void SetRaw(const DateValue& v) { value_ = v; }

  protected:
    bool LoadHook() const override { return load; }
};

TEST(DateValidationTest, DatesAndTimes) {
    qortest::LibraryTexts texts;
    // A code of 0 marks a valid input; otherwise the case gives the expected code, the argument
    // built from the fields (dots for dates, colons for times) and the message.
    struct Case {
        int16_t a, b, c;
        bool date;
        int32_t code;
        const char* arg;
        const char* text;
    } cases[] = {
        {0, 0, 0, true, 0, "", ""},
        {2012, 2, 29, true, 0, "", ""},
        {2000, 2, 29, true, 0, "", ""},
        {2011, 2, 29, true, 655, "2011.2.29", "Érvénytelen nap!"},
        {1900, 2, 29, true, 655, "1900.2.29", "Érvénytelen nap!"},
        {0, 1, 1, true, 653, "0.1.1", "Érvénytelen év!"},
        {10000, 1, 1, true, 653, "10000.1.1", "Érvénytelen év!"},
        {2012, 13, 1, true, 654, "2012.13.1", "Érvénytelen hónap!"},
        {2012, 0, 5, true, 654, "2012.0.5", "Érvénytelen hónap!"},
        {23, 59, 59, false, 0, "", ""},
        {24, 0, 0, false, 666, "24:0:0", "Érvénytelen óra!"},
        {0, 60, 0, false, 667, "0:60:0", "Érvénytelen perc!"},
        {0, 0, -1, false, 668, "0:0:-1", "Érvénytelen másodperc!"},
    };
    for (const Case& c : cases) {
        auto check = [&](bool raise) {
            return c.date ? CheckDate(c.a, c.b, c.c, raise) : CheckTime(c.a, c.b, c.c, raise);
        };
        // The non-raising call must return exactly whether the case is valid, and the raising call
        // must throw for invalid cases only.
        EXPECT_EQ(check(false), c.code == 0) << c.a << " " << c.b << " " << c.c;
        try {
            check(true);
            EXPECT_EQ(c.code, 0);
        } catch (const QorExceptDateTime& e) {
            EXPECT_EQ(e.GetErrCode(), c.code);
            EXPECT_EQ(e.GetArgs().at(0), c.arg);
            EXPECT_EQ(e.GetText(), Cp1250(c.text));
            // These checks throw without a source location, unlike the number-form failures
            // further down.
            EXPECT_FALSE(e.GetLocation().IsSet());
        }
    }
    EXPECT_EQ(DaysInMonth(2012, 2), 29);
    EXPECT_EQ(DaysInMonth(2011, 2), 28);
    EXPECT_EQ(DaysInMonth(2012, 0), 0);
    EXPECT_EQ(DaysInMonth(2012, 13), 0);
    // 2100 is divisible by 100 but not by 400, so it is not a leap year; 1900 above fails 29
    // February for the same reason, while 2000 passes.
    EXPECT_EQ(DaysInYear(2100), 365);
    EXPECT_TRUE(CheckDateNumber(20120229, false));
    // 236000 reads as 23:60:00, and minute 60 is out of range.
    EXPECT_FALSE(CheckTimeNumber(236000, false));
}

// Unit steps: the day is clamped only by the year and month steps; a result
// outside the years 1..9999 (or a dateless value gaining a date) is refused.
TEST(DateArithmeticTest, UnitSteps) {
    using Op = bool (QorDateTime::*)(int32_t);
    // For example, subtracting 38 days from 2011-03-10 takes 10 days to 28 February and 28 more to
    // 31 January. INT_MAX seconds is 24855 days plus 03:14:07, which lands on 2080-01-19 03:14:07.
    struct Case {
        double start;
        Op op;
        int32_t n;
        double expected;  // 0: refused, value unchanged
    } cases[] = {
        {20111215000000, &QorDateTime::AddMonths, 12, 20121215000000},
        {20120131000000, &QorDateTime::AddMonths, 1, 20120229000000},
        {20110131000000, &QorDateTime::AddMonths, 1, 20110228000000},
        {20120531000000, &QorDateTime::SubtractMonths, 5, 20111231000000},
        {20120331000000, &QorDateTime::AddMonths, -1, 20120229000000},
        {20120229000000, &QorDateTime::AddYears, 1, 20130228000000},
        {20110310000000, &QorDateTime::SubtractDays, 10, 20110228000000},
        {20110310000000, &QorDateTime::SubtractDays, 38, 20110131000000},
        {20111231000000, &QorDateTime::AddDays, 1, 20120101000000},
        {20120101000000, &QorDateTime::AddDays, -1, 20111231000000},
        {20111231233000, &QorDateTime::AddHours, 25, 20120102003000},
        {20120101000000, &QorDateTime::SubtractSeconds, 61, 20111231235859},
        {20120101103000, &QorDateTime::SubtractMinutes, 60, 20120101093000},
        {20120101103000, &QorDateTime::AddMinutes, 1440, 20120102103000},
        {99991215000000, &QorDateTime::AddMonths, 1, 0},
        {99991231235959, &QorDateTime::AddSeconds, 1, 0},
        {10101000000, &QorDateTime::SubtractDays, 1, 0},
        {10101000000, &QorDateTime::SubtractMonths, 1, 0},
        {20120101000000, &QorDateTime::AddDays, INT_MAX, 0},
        {20120101000000, &QorDateTime::AddDays, INT_MIN, 0},
        {20120101000000, &QorDateTime::AddYears, INT_MIN, 0},
        {20120101000000, &QorDateTime::SubtractMonths, INT_MIN, 0},
        {20120101000000, &QorDateTime::AddSeconds, INT_MAX, 20800119031407},
        {99990101000000, &QorDateTime::AddSeconds, INT_MAX, 0},
        {10101, &QorDateTime::AddMinutes, 30, 13101},  // a time without a date
        {10101, &QorDateTime::AddHours, 23, 0},
        {10101, &QorDateTime::SubtractHours, 2, 0},
    };
    // 10101 is 01:01:01 with no date: adding 30 minutes gives 01:31:01, but 23 hours forward or 2
    // back would cross midnight and is refused.
    for (const Case& c : cases) {
        HookedDateTime v(c.start);
        v.stores = 0;
        bool ok = (v.*c.op)(c.n);
        double expected = c.expected == 0 ? c.start : c.expected;
        EXPECT_EQ(ok, c.expected != 0) << std::fixed << c.start << " by " << c.n;
        EXPECT_EQ(v.GetDouble(), expected) << std::fixed << c.start << " by " << c.n;
        // A successful step stores exactly once through the hook, and a refused one never stores.
        EXPECT_EQ(v.stores, ok ? 1 : 0);
    }
    HookedDateTime null;
    // A null value has nothing to step from, so even one year is refused and the value stays null.
    EXPECT_FALSE(null.AddYears(1));
    EXPECT_TRUE(null.IsNull());
}

TEST(DateArithmeticTest, DateStepsAndOperators) {
    QorDate d(2012, 3, 1);
    // Postfix ++ returns a reference to the object itself, already advanced, rather than a copy of
    // the old value.
    QorDate& same = d++;
    EXPECT_EQ(&same, &d);
    EXPECT_EQ(d.GetInt(), 20120302);
    --d;
    --d;
    // Two days back from 2 March reaches 29 February because 2012 is a leap year; two months back
    // then gives 29 December 2011.
    EXPECT_EQ(d.GetInt(), 20120229);
    EXPECT_TRUE(d.AddMonths(-2));
    EXPECT_EQ(d.GetInt(), 20111229);
    EXPECT_FALSE(QorDate(9999, 12, 31).AddDays(1));
    EXPECT_FALSE(QorDate().AddDays(5));
}

TEST(DateArithmeticTest, Intervals) {
    QorDate start(2011, 1, 31);
    // The interval is applied as years, then months, then days: 2011-01-31 becomes 2012-01-31 and
    // then 2012-02-31, which carries two days past 29 February to 2 March, and the day step gives
    // 3 March.
    QorDate sum = start + QorDate(1, 1, 1);
    EXPECT_EQ(sum.GetInt(), 20120303);  // through 31 February 2012, carried
    EXPECT_EQ(start.GetInt(), 20110131);
    // Subtracting clamps the day after the months: a real date comes out.
    EXPECT_EQ((QorDate(2012, 3, 31) - QorDate(1, 1, 1)).GetInt(), 20110227);
    QorDateTime hour;
    // Only the hour field is set, so the value acts as a one-hour interval for + and -.
    ASSERT_TRUE(hour.Set(0, 0, 0, 1, 0, 0));
    EXPECT_EQ(Show(At(20111231233000) + hour), "20120101003000");
    EXPECT_EQ(Show(At(20120101003000) - hour), "20111231233000");
    // An interval that would leave the calendar leaves the value as it was.
    QorDateTime late = At(99991231000000);
    // As an interval this is one year, one month and one day, which would take 9999-12-31 past
    // year 9999.
    late.Add(At(10101000000));
    EXPECT_EQ(Show(late), "99991231000000");
}

TEST(DateArithmeticTest, Differences) {
    struct Case {
        double x, y;
        int (*between)(const QorDateTime&, const QorDateTime&);
        int expected;
    } cases[] = {
        {20111231000000, 20120101000000, &DaysBetween, 1},
        {20120101000000, 20111231000000, &DaysBetween, -1},
        {20000101000000, 20120101000000, &DaysBetween, 4383},
        {20111215000000, 20120101000000, &MonthsBetween, 1},
        {20110131000000, 20110201000000, &MonthsBetween, 1},
        {20110201000000, 20110131000000, &MonthsBetween, -1},
        {20110601000000, 20120101000000, &YearsBetween, 1},
        {20120101100059, 20120101100100, &SecondsBetween, 1},
        {20120101105900, 20120101110000, &HoursBetween, 1},
        {20120101110000, 20120101105900, &HoursBetween, -1},
        {20120101105930, 20120101110010, &MinutesBetween, 1},
        {10101000000, 99991231235959, &SecondsBetween, INT_MAX},
        {99991231235959, 10101000000, &SecondsBetween, INT_MIN},
    };
    // The counts are boundaries crossed, not whole units: 31 January to 1 February is one month,
    // and 10:59 to 11:00 is one hour. 4383 is 12 × 365 plus the leap days of 2000, 2004 and 2008.
    // Across the whole calendar, SecondsBetween saturates at INT_MAX and INT_MIN.
    for (const Case& c : cases)
        EXPECT_EQ(c.between(At(c.x), At(c.y)), c.expected) << std::fixed << c.x << " " << c.y;
    EXPECT_EQ(DaysBetween(QorDate(2011, 12, 31), QorDate(2012, 1, 1)), 1);
    EXPECT_EQ(MonthsBetween(QorDate(2012, 1, 1), QorDate(2011, 12, 31)), -1);
}

TEST(DateArithmeticTest, DayOfYear) {
    QorDate d;
    d.SetDayOfYear(2012, 366);
    EXPECT_EQ(d.GetInt(), 20121231);
    d.SetDayOfYear(2011, 60);
    // Day 60 of 2011 is 1 March, because January and February have 31 + 28 = 59 days.
    EXPECT_EQ(d.GetInt(), 20110301);
    EXPECT_EQ(d.DayOfYear(), 60);
    // 366 exceeds the 365 days of 2011, and 0 and -3 fall below day 1; each throws 655 and leaves
    // the date at 1 March.
    for (int16_t n : {366, 0, -3}) {
        try {
            d.SetDayOfYear(2011, n);
            ADD_FAILURE() << n;
        } catch (const QorExceptDateTime& e) {
            EXPECT_EQ(e.GetErrCode(), 655);
            EXPECT_EQ(e.GetArgs().at(0), "2011, " + std::to_string(n));
        }
    }
    EXPECT_EQ(d.GetInt(), 20110301);
    QorDateTime t = At(20120101123456);
    // Only the date changes: day 60 of leap-year 2012 is 29 February, and the time 12:34:56 is
    // kept.
    t.SetDayOfYear(2012, 60);
    EXPECT_EQ(Show(t), "20120229123456");
}

TEST(DateValueTest, ComparisonsIgnoreTheLeapFlag) {
    HookedDateTime a, b;
    // The raw value is {{date number, flag}, time}; the two values differ only in the flag.
    a.SetRaw({{20120301, 1}, 120000});
    b.SetRaw({{20120301, 0}, 120000});
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a < b);
    EXPECT_TRUE(At(20120301120000) < At(20120301120001));
    EXPECT_TRUE(At(20120302000000) > At(20120301235959));
    HookedDate c, d;
    c.SetRaw({20120301, 1});
    d.SetRaw({20120301, 0});
    EXPECT_TRUE(c == d);
    EXPECT_TRUE(QorDate(2012, 3, 1) <= QorDate(2012, 3, 1));
}

TEST(DateValueTest, FailingLoadHook) {
    HookedDateTime v(20120304120000.0);
    v.load = false;
    EXPECT_EQ(v.GetYear(), -1);
    EXPECT_TRUE(v.IsNull());
    EXPECT_EQ(v.ToDouble(), -1.0);
    EXPECT_EQ(v.ToTimeT(), -1);
    EXPECT_FALSE(v.AddDays(1));
    EXPECT_EQ(v.FormatDateTime(), "");
    EXPECT_EQ(v.GetDateInt(), 20120304);
    // Operations that need the loaded value throw 651, except the QorDate DaysBetween overload,
    // which returns -1.
    EXPECT_EQ(ThrownCode([&] { DaysBetween(At(20120101000000), v); }), 651);
    EXPECT_EQ(ThrownCode([&] { v.IsDaylightSaving(); }), 651);
    EXPECT_EQ(ThrownCode([&] { v.DayOfYear(); }), 651);
    HookedDate d(2012, 3, 4);
    d.load = false;
    EXPECT_EQ(DaysBetween(QorDate(2012, 1, 1), d), -1);
    EXPECT_EQ(d.GetYear(), -1);
    EXPECT_EQ(ThrownCode([&] { d.GetUtcOffset(); }), 651);
}

TEST(DateValueTest, NumberForm) {
    qortest::LibraryTexts texts;
    for (double v :
         {20120304120000.0, 99991231235959.0, 10101.0, 19991231235959.0, 10101000000.0, 235959.0}) {
        QorDateTime t;
        ASSERT_TRUE(t.FromDouble(v, true, false, false)) << std::fixed << v;
        EXPECT_EQ(t.ToDouble(), v) << std::fixed << v;
    }
    QorDateTime zero(20120304120000.0);
    // Zero is accepted and means null rather than an invalid date.
    EXPECT_TRUE(zero.SetDouble(0));
    EXPECT_TRUE(zero.IsNull());
    EXPECT_EQ(zero.ToDouble(), 0.0);
    for (double bad :
         {20120230120000.0, 5000.0, 10100.0, 10100.99, 100000000000000.0, 20121301000000.0,
          20120101240000.0, 101.0, -20120304120000.0, std::nan("")}) {
        // A refused value leaves the old stored value in place, and the call with true as its
        // third argument throws code 18 instead.
        QorDateTime t(20120304120000.0);
        EXPECT_FALSE(t.SetDouble(bad)) << std::fixed << bad;
        EXPECT_EQ(Show(t), "20120304120000");
        try {
            t.SetDouble(bad, false, true);
            ADD_FAILURE() << bad;
        } catch (const QorExceptDateTime& e) {
            EXPECT_EQ(e.GetErrCode(), 18);
            EXPECT_EQ(e.GetText(), Cp1250("Érvénytelen adat!"));
            // The location names the file and line of the throw.
            EXPECT_NE(qortest::ThrowSiteLine(e.GetLocation()).find("QOR_HERE"), std::string::npos)
                << e.GetLocation().File() << ":" << e.GetLocation().Line();
        }
    }
    EXPECT_EQ(ThrownCode([] { QorDateTime(20120230120000.0); }), 18);
    // The range check on its own throws 650, while the value setters above report 18.
    EXPECT_EQ(ThrownCode([] { CheckDoubleRange(5000.0, true); }), 650);
}

// The number form read and written as its 14-digit text reads and writes:
// a value is rounded as "%014.0f" rounds it (halves to even), its first 8
// digits are the date and its last 6 the time, and a stored value gives the
// number its digits spell.
TEST(DateValueTest, NumberFormFollowsItsDigits) {
    std::mt19937_64 random(7);
    // These are edge cases. 20200229235959.5 rounds half to even as 20200229235960, second 60, so
    // both setters refuse it. 20200229235958.5 rounds down to ...235958 and is taken.
    std::vector<double> values = {20200229235959.5, 20200229235958.5, 20201231235959.49999,
                                  19991231235959.5, 10101000000.5,    99991231235959.0,
                                  20200230000000.0, 20200101246000.0, 10101.0};
    for (int i = 0; i < 4000; ++i) {
        // These raw stamps run from 10000101000000 up to just below 99991231235959, and many have
        // impossible month or time digits, which both setters must refuse alike.
        const int64_t stamp = 10000101000000 + static_cast<int64_t>(random() % 89991130235959);
        const double fraction[] = {0.0, 0.5, 0.25, 0.75, 0.4999999, -0.5};
        values.push_back(static_cast<double>(stamp) + fraction[random() % std::size(fraction)]);
        // Valid stamps, so that most values are dates.
        char text[32];
        std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d",
                      static_cast<int>(1 + random() % 9999), static_cast<int>(1 + random() % 12),
                      static_cast<int>(1 + random() % 28), static_cast<int>(random() % 24),
                      static_cast<int>(random() % 60), static_cast<int>(random() % 60));
        // Half of the valid stamps get .5 added, so rounding half to even decides whether the last
        // second digit stays or moves up by one.
        values.push_back(std::strtod(text, nullptr) + (random() % 2 ? 0.5 : 0.0));
    }
    for (const double v : values) {
        char digits[32];
        // Every value lies below 10^14, so zero padding gives exactly 14 digits.
        ASSERT_EQ(std::snprintf(digits, sizeof digits, "%014.0f", v), 14);
        // The digits as a number: what the value is taken as.
        const double whole = std::strtod(digits, nullptr);
        QorDateTime taken, written;
        const bool ok = taken.SetDouble(v, false, false);
        // Setting the raw value and setting its rounded digits must agree on acceptance; only
        // accepted values are compared further.
        EXPECT_EQ(ok, written.SetDouble(whole, false, false)) << digits;
        if (!ok)
            continue;
        EXPECT_EQ(taken.ToDouble(), whole) << digits;
        // Show prints without leading zeros, so those are stripped from the digits before
        // comparing.
        EXPECT_EQ(Show(taken), std::string(digits + std::strspn(digits, "0"))) << digits;
        EXPECT_EQ(taken.GetYear(), std::atoi(std::string(digits, 4).c_str())) << digits;
        EXPECT_EQ(taken.GetSecond(), std::atoi(digits + 12)) << digits;
    }
}

TEST(DateValueTest, TimeTForm) {
    struct Case {
        time_t t;
        const char* value;
    } cases[] = {
        {1330518630, "20120229123030"},  {-1, "19691231235959"},
        {-3786825600, "18500101000000"}, {253402300799, "99991231235959"},
        {-62135596800, "10101000000"},
    };
    // Each time_t converts to its UTC stamp and back: 1330518630 is 2012-02-29 12:30:30, and -1 is
    // one second before the epoch.
    for (const Case& c : cases) {
        QorDateTime v(c.t);
        EXPECT_EQ(Show(v), c.value);
        EXPECT_EQ(v.ToTimeT(), c.t) << c.value;
    }
    QorDateTime epoch(time_t{0});
    // A time_t of 0 gives a null value, and a null value converts back to 0.
    EXPECT_TRUE(epoch.IsNull());
    EXPECT_EQ(QorDateTime().ToTimeT(), 0);
    QorDateTime v;
    // This is one second after 253402300799, which is 9999-12-31 23:59:59 in the cases above.
    EXPECT_FALSE(v.SetTimeT(253402300800, false, false));
    try {
        v.SetTimeT(253402300800);
        ADD_FAILURE();
    } catch (const QorExceptDateTime&) {
        ADD_FAILURE() << "a time_t failure is the basic argument exception";
    } catch (const QorExceptBaseArg& e) {
        EXPECT_EQ(e.GetErrCode(), 18);
        EXPECT_EQ(e.GetArgs().at(0), "253402300800");
    }
    QorDate d;
    EXPECT_TRUE(d.SetTimeT(1330518630));
    EXPECT_EQ(d.GetInt(), 20120229);
    // The date keeps only the day, so its time_t is midnight: 1330518630 − 45030 seconds
    // (12:30:30) = 1330473600.
    EXPECT_EQ(d.GetTimeT(), 1330473600);
    QorDateTime timeOnly(235959.0);
    EXPECT_EQ(timeOnly.ToTimeT(), -1);
}

TEST(DateValueTest, ConstructorsRaiseWithFormattedInput) {
    struct Case {
        std::function<void()> build;
        int32_t code;
        const char* arg;
    } cases[] = {
        {[] { QorDate(2011, 2, 29); }, 651, "2011.02.29."},
        {[] { QorDate(0, 1, 1); }, 651, "1900.01.00."},
        {[] { QorDateTime(2012, 4, 31); }, 651, "2012.04.31."},
        {[] { QorDateTime(2012, 4, 30, 24, 0, 0); }, 651, "2012.04.30. 24:00:00"},
    };
    // Invalid fields throw 651 with the input formatted as a date, or as a date and time when a
    // time was given; year 0 prints as "1900.01.00.".
    for (const Case& c : cases) {
        try {
            c.build();
            ADD_FAILURE() << c.arg;
        } catch (const QorExceptDateTime& e) {
            EXPECT_EQ(e.GetErrCode(), c.code);
            EXPECT_EQ(e.GetArgs().at(0), c.arg);
            // The location names the file and line of the throw.
            EXPECT_NE(qortest::ThrowSiteLine(e.GetLocation()).find("QOR_HERE"), std::string::npos)
                << e.GetLocation().File() << ":" << e.GetLocation().Line();
        }
    }
    EXPECT_EQ(QorDate(20110229).GetInt(), 0);  // invalid number: stays null
    QorDate d;
    // Assigning the same number raises 655, whereas the constructor from it leaves the value null.
    EXPECT_EQ(ThrownCode([&] { d = 20110229; }), 655);
}

TEST(DateMaskTest, ParseDateMask) {
    // Every field starts at 9, so a 9 in a case marks a field the mask did not set; end is the
    // offset where parsing stopped.
    struct Case {
        const char* text;
        const char* mask;
        bool ok;
        int16_t y, m, d, h, mi, s;
        size_t end;
    } cases[] = {
        {"2012.03.04.", "%Y.%m.%d.", true, 2012, 3, 4, 9, 9, 9, 10},
        {"2012-03-04", "%Y.%m.%d.", true, 2012, 3, 4, 9, 9, 9, 10},
        {"35", "%y", true, 2035, 9, 9, 9, 9, 9, 2},
        {"36", "%y", true, 1936, 9, 9, 9, 9, 9, 2},
        {"120304", "%y%m%d", true, 2012, 3, 4, 9, 9, 9, 6},
        {"12:30", "%H:%M", true, 9, 9, 9, 12, 30, 9, 5},
        {"M 07", "%a %d", true, 9, 9, 7, 9, 9, 9, 4},  // one character per other directive
        {"Mon 07", "%a %d", false, 9, 9, 9, 9, 9, 9, 0},
        {"%5", "%%%d", false, 9, 9, 9, 9, 9, 9, 0},
        {"x05", "%%%d", true, 9, 9, 5, 9, 9, 9, 3},
        {"05", "%d%", false, 5, 9, 9, 9, 9, 9, 0},
        {"201", "%Y", false, 9, 9, 9, 9, 9, 9, 0},
        {"3x", "%d", false, 9, 9, 9, 9, 9, 9, 0},
        {"2012", "%Y.%m", false, 2012, 9, 9, 9, 9, 9, 0},
    };
    // As the cases show, %Y takes four digits and %m, %d, %y, %H and %M take two, so "201" and
    // "3x" fail. Literal mask characters match any one character, so "-" passes for ".". A mask
    // literal after the text ends is skipped. %% and %a each take one character of any kind, so
    // "%5" leaves a one-digit day and fails, while "x05" parses. %y maps 35 to 2035 and 36 to
    // 1936.
    for (const Case& c : cases) {
        int16_t y = 9, m = 9, d = 9, h = 9, mi = 9, s = 9;
        size_t end = 0;
        EXPECT_EQ(ParseDateMask(c.text, c.mask, y, m, d, h, mi, s, false, &end), c.ok)
            << c.text << " " << c.mask;
        if (!c.ok)
            continue;
        EXPECT_EQ(y, c.y) << c.text;
        EXPECT_EQ(m, c.m) << c.text;
        EXPECT_EQ(d, c.d) << c.text;
        EXPECT_EQ(h, c.h) << c.text;
        EXPECT_EQ(mi, c.mi) << c.text;
        EXPECT_EQ(s, c.s) << c.text;
        EXPECT_EQ(end, c.end) << c.text;
    }
    int16_t v = 0;
    EXPECT_FALSE(ParseDateMask(nullptr, "%d", v, v, v, v, v, v, false));
    // A null text just returns false, but a null mask with raising on throws 651.
    EXPECT_EQ(ThrownCode([&] { ParseDateMask("1", nullptr, v, v, v, v, v, v, true); }), 651);
}

TEST(DateMaskTest, ParseIntoValues) {
    QorDate d;
    // Only the day is given, so the year stays 0 and the date is invalid; raising reports the year
    // code 653.
    EXPECT_FALSE(d.Parse("04", "%d"));  // year 0: invalid
    EXPECT_EQ(ThrownCode([&] { d.Parse("04", "%d", true); }), 653);
    EXPECT_TRUE(d.Parse("2012.03.04.", QorDate::GetDateMask()));
    EXPECT_EQ(d.GetInt(), 20120304);
    // A failed parse keeps the previous date.
    EXPECT_FALSE(d.Parse("2012.02.30.", QorDate::GetDateMask()));
    EXPECT_EQ(d.GetInt(), 20120304);
    QorDateTime t = At(20120304101112);
    // Parsing hours and minutes into a date-time keeps its date and its seconds (12).
    EXPECT_TRUE(t.Parse("23:45", "%H:%M"));
    EXPECT_EQ(Show(t), "20120304234512");
    EXPECT_FALSE(t.Parse("24:00", "%H:%M"));
    // 24 is out of range for %H, so raising gives the hour code 666.
    EXPECT_EQ(ThrownCode([&] { t.Parse("24:00", "%H:%M", false, true); }), 666);
    QorDateTime fresh;
    EXPECT_TRUE(fresh.Parse("12:30:15", QorDateTime::GetTimeMask()));
    // A fresh value receives only the time, with no date.
    EXPECT_EQ(Show(fresh), "123015");
}

TEST(DateMaskTest, Formatting) {
    EXPECT_EQ(QorDate(2012, 3, 4).FormatDate(), "2012.03.04.");
    EXPECT_EQ(QorDate().FormatDate(), "");
    QorDateTime t = At(20120304050607);
    EXPECT_EQ(t.FormatDateTime(), "2012.03.04. 05:06:07");
    EXPECT_EQ(t.FormatTime(), "05:06:07");
    EXPECT_EQ(t.Format("%Y%m%d%H%M%S"), "20120304050607");
    // The record carries no weekday or day of year.
    EXPECT_EQ(t.Format("%A %j"), "Sunday 001");
    // A 259-character mask gives empty text, while 258 characters come through unchanged.
    EXPECT_EQ(t.Format(std::string(259, 'x')), "");
    EXPECT_EQ(t.Format(std::string(258, 'x')), std::string(258, 'x'));
    EXPECT_EQ(QorDateTime().Format("%Y"), "");
    // Times without a date and dates before 1900 keep their fields.
    EXPECT_EQ(At(123000).FormatTime(), "12:30:00");
    EXPECT_EQ(At(18500101000000).Format("%Y%m%d%H%M%S"), "18500101000000");
    // A stored date that fails validation prints as the empty record.
    HookedDate bad;
    bad.SetRaw({20110230, 0});
    EXPECT_EQ(bad.FormatDate(), "1900.01.00.");
    struct tm record;
    EXPECT_TRUE(t.GetTm(record));
    // tm_year counts from 1900, so 2012 gives 112; a null value fills no record.
    EXPECT_EQ(record.tm_year, 112);
    EXPECT_FALSE(QorDateTime().GetTm(record));
}

TEST(DateMaskTest, ReplaceTokens) {
    struct Token {
        const char* key;
        const char* value;
    } table[] = {{"%Y", "yyyy"}, {"%m", "mm"}, {"%", "pct"}};
    // Table keys found in the text are replaced by their values, which are read through the member
    // pointers: %Y and %m are replaced whole, while in %d only the bare "%" key matches, giving
    // "pctd". A count of 0 replaces nothing.
    EXPECT_EQ(ReplaceTokens(table, 3, "%Y.%m.%d", &Token::key, &Token::value), "yyyy.mm.pctd");
    EXPECT_EQ(ReplaceTokens(table, 0, "%Y", &Token::key, &Token::value), "%Y");
}

}  // namespace
