/*
 * Tests QorDateTime's time-zone conversions against a zone that comes either from
 * platform::ScopedTimeZone or from the TZ variable read through tzset. The library keeps the bias
 * and switch dates in a cache for the whole process, so every zone test resets that cache when it
 * starts, after each zone change and when it ends; otherwise one test's zone would carry into the
 * next. ExpectCetLike holds expectations shared by both ways of setting a CET-like zone, so the
 * injected structure and the POSIX rule string must give the same results. Other tests compare
 * hour by hour with localtime_r, compute switch dates from rules and convert FILETIME and
 * SYSTEMTIME values.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "GenModules/QorUtils/QorDateTime.h"

namespace {

using namespace qorDate;
using platform::TimeZoneInformation;
using platform::TimeZoneRule;

// Prints an 8-digit date followed by a 6-digit time, so date 20120325 with hhmmss 20000 gives
// "20120325020000". A value whose date is 0 is a bare time and prints only the integer, so 23:30
// shows as "233000" and an all-zero value as "0".
std::string Show(const DateTimeValue& v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%08d%06d", v.date.yyyymmdd, v.hhmmss);
    return v.date.yyyymmdd == 0 ? std::to_string(v.hhmmss) : std::string(buf);
}

// The double is read as yyyymmddhhmmss through the QorDateTime constructor.
DateTimeValue Value(double yyyymmddhhmmss) {
    return QorDateTime(yyyymmddhhmmss).Value();
}

// One hour east of UTC with daylight saving from the last Sunday of March at
// 02:00 to the last Sunday of October at 03:00, as the system would give it.
TimeZoneInformation CetLike() {
    // The bias follows the rule UTC = local + bias, so local noon in January is 11:00 UTC.
    TimeZoneInformation tz;
    tz.bias = -60;
    // In summer the daylight bias adds one more hour, so noon on 1 July is 10:00 UTC.
    tz.daylightBias = -60;
    // As the TransitionDate cases read them, the fields are month, week of the month (5 = last),
    // weekday (0 = Sunday), fixed day, hour and minute.
    tz.daylightDate = TimeZoneRule{3, 5, 0, 0, 2, 0};
    tz.standardDate = TimeZoneRule{10, 5, 0, 0, 3, 0};
    return tz;
}

// This is the same zone as a POSIX TZ string: one hour east, with summer time from the last Sunday
// of March to the last Sunday of October at 03:00.
const char kCetRule[] = "CET-1CEST,M3.5.0,M10.5.0/3";

class ZoneTest : public testing::Test {
  protected:
    // TZ is saved so TearDown can restore it exactly, including the case where it was unset. The
    // cache reset makes sure no zone read by an earlier test is still in use.
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        hadTz_ = tz != nullptr;
        if (tz)
            oldTz_ = tz;
        ResetTimeZoneCache();
    }
    // The injected zone is dropped first. TZ is then restored and reread, and the final cache
    // reset makes the next reader see the system zone again.
    void TearDown() override {
        zone_.reset();
        if (hadTz_)
            setenv("TZ", oldTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        ResetTimeZoneCache();
    }
    // The zone answers with `tz` until the next one or the test's end.
    void Inject(const TimeZoneInformation& tz) {
        // The old ScopedTimeZone is destroyed before the new one is built, so only one is live at
        // a time. The cache reset is needed because a bias that was already read is kept.
        zone_.reset();
        zone_.emplace(tz);
        ResetTimeZoneCache();
    }
    // tzset makes the C library read the new TZ, and the cache reset makes QorDateTime read it
    // too.
    static void UseTz(const char* value) {
        setenv("TZ", value, 1);
        tzset();
        ResetTimeZoneCache();
    }

    // The conversions of a CET-like zone, whichever way it was set.
    static void ExpectCetLike() {
        DateTimeValue start, end;
        // The switch dates are the rule's local hours: 02:00 on 25 March and 03:00 on 28 October
        // 2012.
        ASSERT_TRUE(GetDaylightSwitchDates(2012, start, end, true));
        EXPECT_EQ(Show(start), "20120325020000");
        EXPECT_EQ(Show(end), "20121028030000");
        struct Case {
            double in;
            bool toUtc;
            const char* out;
        } cases[] = {
            {20120701120000, true, "20120701100000"},  {20120115120000, true, "20120115110000"},
            {20120115120000, false, "20120115130000"}, {20120701100000, false, "20120701120000"},
            {20111231233000, false, "20120101003000"}, {20120325013000, false, "20120325033000"},
            {20121028005959, false, "20121028025959"}, {20121028010000, false, "20121028020000"},
            {20120325030000, true, "20120325010000"},
        };
        // Cases at the edges: 01:30 UTC on 25 March is already summer time (the switch is at 01:00
        // UTC), so it becomes 03:30. 00:59:59 UTC on 28 October is still +2, while 01:00 UTC is
        // +1.
        for (const Case& c : cases) {
            DateTimeValue v = Value(c.in);
            std::string out = Show(c.toUtc ? LocalToUtc(v) : UtcToLocal(v));
            EXPECT_EQ(out, c.out) << std::fixed << c.in << (c.toUtc ? " to UTC" : " to local");
        }
        // Local midnight of 1 January of the year 1 lies before the calendar.
        EXPECT_EQ(LocalToUtc(Value(10101000000)).date.yyyymmdd, -1);
        // The daylight flag follows the UTC instant, 10:00 UTC in July against the same hour in
        // January.
        EXPECT_TRUE(QorDateTime(20120701100000.0).IsDaylightSaving(true));
        EXPECT_FALSE(QorDateTime(20120115100000.0).IsDaylightSaving(true));
        EXPECT_TRUE(QorDate(2012, 7, 1).IsDaylightSaving(true));
        EXPECT_FALSE(QorDate(2012, 10, 28).IsDaylightSaving(true));
        int32_t minutes = 0;
        // The default call returns the hour offset with the bias's sign, -2 in summer, and writes
        // -120 minutes. The call with both flags set gives the east-positive sign, +1 hour and 60
        // minutes in January.
        EXPECT_EQ(QorDateTime(20120701100000.0).GetUtcOffset(&minutes), -2);
        EXPECT_EQ(minutes, -120);
        EXPECT_EQ(QorDate(2012, 1, 15).GetUtcOffset(&minutes, true, true), 1);
        EXPECT_EQ(minutes, 60);
    }

    // optional lets a test destroy and rebuild the zone. It is constructed from a zone structure
    // or, in the cache test, from an errno value.
    std::optional<platform::ScopedTimeZone> zone_;

  private:
    // hadTz_ tells an unset TZ apart from one that was set to an empty string.
    bool hadTz_ = false;
    std::string oldTz_;
};

TEST_F(ZoneTest, InjectedCetLikeZone) {
    Inject(CetLike());
    ExpectCetLike();
}

TEST_F(ZoneTest, CetLikeZoneThroughTz) {
    UseTz(kCetRule);
    ExpectCetLike();
}

// UtcToLocal and the daylight flag agree with the C library's own reading of
// the same rule, hour by hour, for zones east and west, a southern zone whose
// daylight saving spans the new year, weekday rules and zones without it.
TEST_F(ZoneTest, AgreesWithTheSystemClock) {
    // The rules cover a zone east of UTC, a southern zone, switches at 0 and 24 hours, a zone west
    // of UTC, a negative switch hour, UTC itself, and a half-hour offset without daylight saving.
    for (const char* rule :
         {kCetRule, "AEST-10AEDT,M10.1.0,M4.1.0/3", "EET-2EEST,M4.5.5/0,M10.5.4/24", "EST5EDT",
          "<-02>2<-01>,M3.5.0/-1,M10.5.0/0", "UTC0", "<+0330>-3:30"}) {
        UseTz(rule);
        // 2024 is a leap year, so 366 days cover it.
        for (int year : {2024}) {
            struct tm first {};
            first.tm_year = year - 1900;
            first.tm_mday = 1;
            const time_t from = timegm(&first);
            int mismatches = 0;
            // Steps one hour at a time and stops after three mismatches per rule so a wrong zone
            // does not flood the output.
            for (time_t t = from; t < from + 366 * 86400 && mismatches < 3; t += 3600) {
                struct tm lt, before;
                localtime_r(&t, &lt);
                // The state one hour earlier shows whether a switch happened between that hour and
                // this one.
                const time_t earlier = t - 3600;
                localtime_r(&earlier, &before);
                QorDateTime v(t);
                DateTimeValue local = UtcToLocal(v.Value());
                char expected[32];
                std::strftime(expected, sizeof expected, "%Y%m%d%H%M%S", &lt);
                // Both the printed local time and the daylight flag must match the C library.
                bool ok = Show(local) == expected && v.IsDaylightSaving(true) == (lt.tm_isdst > 0);
                // Local times of the hour repeated after the switch back are ambiguous.
                if (before.tm_isdst == lt.tm_isdst)
                    ok = ok && Show(LocalToUtc(local)) == Show(v.Value());
                // Each failure is reported with the rule, the UTC value and both local readings.
                if (!ok) {
                    ++mismatches;
                    ADD_FAILURE() << rule << ": " << Show(v.Value()) << " UTC gave " << Show(local)
                                  << ", expected " << expected;
                }
            }
        }
    }
}

TEST_F(ZoneTest, ZoneWithoutDaylightSaving) {
    UseTz("<+0330>-3:30");
    // start and end are preset to a nonzero value, so the test shows that the call clears them to
    // 0 and still succeeds.
    DateTimeValue start = Value(20120101000000), end = start;
    EXPECT_TRUE(GetDaylightSwitchDates(2012, start, end, true));
    EXPECT_EQ(Show(start), "0");
    EXPECT_EQ(Show(end), "0");
    QorDateTime summer(20120701120000.0);
    EXPECT_FALSE(summer.IsDaylightSaving(true));
    int32_t minutes = 0;
    // 210 minutes give 3 whole hours; with the second argument false the sign flips to -3.
    EXPECT_EQ(summer.GetUtcOffset(&minutes, true, true), 3);
    EXPECT_EQ(minutes, 210);
    EXPECT_EQ(QorDate(2012, 7, 1).GetUtcOffset(nullptr, false, true), -3);
    // 12:00 UTC plus 3:30 is 15:30 local.
    EXPECT_EQ(Show(UtcToLocal(summer.Value())), "20120701153000");
    EXPECT_EQ(Show(LocalToUtc(Value(20120701153000))), "20120701120000");
}

TEST_F(ZoneTest, LocalFlagOperations) {
    Inject(CetLike());
    // A QorDate becomes local midnight: 00:00 CET on 4 March is 23:00 UTC on 3 March. Converting
    // back gives the local date.
    QorDateTime midnight(QorDate(2012, 3, 4));
    EXPECT_EQ(Show(midnight.Value()), "20120303230000");
    EXPECT_EQ(QorDate(midnight).GetInt(), 20120304);
    QorDateTime t;
    // With the local flag set, noon on 1 July is stored as 10:00 UTC.
    ASSERT_TRUE(t.Set(2012, 7, 1, 12, 0, 0, true));
    EXPECT_EQ(Show(t.Value()), "20120701100000");
    EXPECT_EQ(t.GetHour(true), 12);
    EXPECT_EQ(t.FormatDateTime(true), "2012.07.01. 12:00:00");
    EXPECT_EQ(t.ToDouble(true), 20120701120000.0);
    // The local noon is kept, but 24 December is in winter, so it is stored as 11:00 UTC.
    ASSERT_TRUE(t.SetDate(2012, 12, 24, true));  // the local time of day stays
    EXPECT_EQ(Show(t.Value()), "20121224110000");
    ASSERT_TRUE(t.SetDateInt(20120701, true, true));
    EXPECT_EQ(Show(t.Value()), "20120701100000");
    // 00:30 local on 1 January 2012 is 23:30 UTC on 31 December 2011. The leap-year checks then
    // see 2012 locally and 2011 in UTC.
    ASSERT_TRUE(t.FromDouble(20120101003000, true, true, true));
    EXPECT_EQ(Show(t.Value()), "20111231233000");
    EXPECT_TRUE(t.IsLeapYear(true));
    EXPECT_FALSE(t.IsLeapYear(false));
    EXPECT_EQ(Show(QorDateTime(2012, 7, 1, 12, 0, 0, true).Value()), "20120701100000");
    // Differences compare local days.
    EXPECT_EQ(DaysBetween(QorDateTime(20120303233000.0), QorDateTime(20120304003000.0)), 0);
    // A local value that maps outside the calendar is refused.
    EXPECT_FALSE(t.Set(1, 1, 1, 0, 30, 0, true));
    // The constructor throws where Set returns false. The argument is the local value as written.
    try {
        QorDateTime(1, 1, 1, 0, 30, 0, true);
        ADD_FAILURE();
    } catch (const QorExceptDateTime& e) {
        EXPECT_EQ(e.GetErrCode(), 652);
        EXPECT_EQ(e.GetArgs().at(0), "1.01.01. 00:30:00");
    }
    struct tm record;
    // GetTm sets tm_isdst for a summer instant.
    ASSERT_TRUE(QorDateTime(20120701100000.0).GetTm(record));
    EXPECT_EQ(record.tm_isdst, 1);
}

TEST_F(ZoneTest, TimesWithoutADateStayWithinTheDay) {
    Inject(CetLike());
    QorDateTime t;
    // A local 00:30 without a date wraps within the day to 23:30 and does not borrow a day. The
    // winter offset shows the time is treated as standard time.
    ASSERT_TRUE(t.SetTime(0, 30, 0, true));
    EXPECT_EQ(Show(t.Value()), "233000");
    EXPECT_EQ(t.GetHour(true), 0);
    EXPECT_EQ(t.GetMinute(true), 30);
    EXPECT_EQ(t.GetDateInt(true), 0);
    EXPECT_FALSE(t.IsDaylightSaving(true));
}

TEST_F(ZoneTest, TheCacheIsFilledOnceAndRetriedAfterAFailure) {
    // A zone built from EIO makes the read fail: the non-throwing call returns false and the
    // throwing one raises QorExceptSys with that code.
    zone_.emplace(EIO);
    EXPECT_FALSE(EnsureTimeZoneCache(false));
    try {
        EnsureTimeZoneCache(true);
        ADD_FAILURE();
    } catch (const QorExceptSys& e) {
        EXPECT_EQ(e.GetErrCode(), EIO);
    }
    // Without the zone the conversions apply a bias of 0.
    EXPECT_EQ(Show(LocalToUtc(Value(20120115120000))), "20120115120000");
    // Inject resets the cache, so after the failure the zone is read again.
    Inject(CetLike());
    EXPECT_EQ(Show(LocalToUtc(Value(20120115120000))), "20120115110000");
    EXPECT_EQ(GetTimeZoneCache().bias, -60);
    // The bias is kept for the process; only the reset reads it again.
    TimeZoneInformation west = CetLike();
    // Replacing the zone without a reset leaves the cached bias of -60 in place.
    west.bias = 300;
    zone_.reset();
    zone_.emplace(west);
    EXPECT_EQ(GetTimeZoneCache().bias, -60);
    ResetTimeZoneCache();
    EXPECT_TRUE(EnsureTimeZoneCache(true));
    EXPECT_EQ(GetTimeZoneCache().bias, 300);
    // The reset forgets the switch dates kept for the last year asked for too.
    DateTimeValue start, end;
    ASSERT_TRUE(GetDaylightSwitchDates(2012, start, end, true));
    EXPECT_TRUE(GetTimeZoneCache().switches.valid);
    EXPECT_EQ(GetTimeZoneCache().switches.year, 2012);
    ResetTimeZoneCache();
    EXPECT_FALSE(GetTimeZoneCache().switches.valid);
}

TEST_F(ZoneTest, TransitionDates) {
    // Traces: the last Sunday of March 2012 is the 25th. The last Thursday of October 2023 is the
    // 26th, so 24:00 moves to 00:00 on the 27th. The fourth Thursday of March 2012 is the 22nd, so
    // 26:00 gives 02:00 on the 23rd. Hour -1 on 26 March 2023 gives 23:00 on the 25th.
    struct Case {
        int16_t year;
        TimeZoneRule rule;
        const char* expected;
    } cases[] = {
        {2012, {3, 5, 0, 0, 2, 0}, "20120325020000"},    // last Sunday
        {2012, {3, 2, 0, 0, 2, 0}, "20120311020000"},    // second Sunday
        {2023, {4, 5, 5, 0, 0, 0}, "20230428000000"},    // last Friday
        {2023, {10, 5, 4, 0, 24, 0}, "20231027000000"},  // last Thursday, 24:00
        {2012, {3, 4, 4, 0, 26, 0}, "20120323020000"},   // fourth Thursday, 26:00
        {2023, {3, 5, 0, 0, -1, 0}, "20230325230000"},   // last Sunday, -1:00
        {2012, {2, 5, 3, 0, 2, 0}, "20120229020000"},    // last Wednesday in a leap February
        {2012, {12, 5, 0, 0, 2, 30}, "20121230023000"},  // last Sunday of December
        {2012, {3, 0, 0, 1, 1, 30}, "20120301013000"},   // a fixed day
    };
    for (const Case& c : cases) {
        DateTimeValue v;
        TransitionDate(v, c.year, c.rule);
        EXPECT_EQ(Show(v), c.expected);
    }
    DateTimeValue v;
    try {
        // A default-constructed rule is refused with a QorExceptDateTime.
        TransitionDate(v, 2012, TimeZoneRule{});
        ADD_FAILURE();
    } catch (const QorExceptDateTime& e) {
        EXPECT_EQ(e.GetErrCode(), 654);
    }
}

// FILETIME counts 100-nanosecond ticks from 1601: 11644473600 seconds between 1601 and 1970 times
// 10^7 gives the first case.
TEST(FileTimeTest, Conversions) {
    struct Case {
        time_t t;
        FILETIME ft;
    } cases[] = {
        {0, 116444736000000000ull},
        {-11644473600, 0},                    // 1601, before 1970
        {4102444800, 157469184000000000ull},  // 2100, after 2038
        {1330518630, 129749922300000000ull},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TimeTToFileTime(c.t), c.ft) << c.t;
        EXPECT_EQ(FileTimeToTimeT(c.ft), c.t) << c.t;
    }
    // Half a second before 1970 rounds down to -1 and not toward zero.
    EXPECT_EQ(FileTimeToTimeT(116444735995000000ull), -1);  // half a second before 1970

    SYSTEMTIME st;
    // 1330518630 is 12:30:30 UTC on 29 February 2012, a Wednesday.
    ASSERT_TRUE(TimeTToSystemTime(1330518630, st, true));
    EXPECT_EQ(st.wYear, 2012);
    EXPECT_EQ(st.wDay, 29);
    EXPECT_EQ(st.wDayOfWeek, 3);
    time_t back = 0;
    ASSERT_TRUE(SystemTimeToTimeT(st, back, true));
    EXPECT_EQ(back, 1330518630);
    DateTimeValue v = FromSystemTime(st);
    EXPECT_EQ(Show(v), "20120229123030");
    EXPECT_EQ(v.date.leap, 1);
    SYSTEMTIME round = ToSystemTime(v);
    EXPECT_EQ(round.wHour, 12);
    // ToSystemTime leaves the weekday at 0.
    EXPECT_EQ(round.wDayOfWeek, 0);

    // 1600 lies before the FILETIME epoch, so the conversion fails; the throwing variant reports
    // EINVAL.
    SYSTEMTIME bad{1600, 1, 0, 1, 0, 0, 0, 0};
    EXPECT_FALSE(SystemTimeToTimeT(bad, back, false));
    try {
        SystemTimeToTimeT(bad, back, true);
        ADD_FAILURE();
    } catch (const QorExceptSys& e) {
        EXPECT_EQ(e.GetErrCode(), EINVAL);
    }
    EXPECT_FALSE(TimeTToSystemTime(-20000000000, st, false));  // before 1601
}

}  // namespace
