/*
 * Tests the time zone and calendar code. It covers parsing POSIX TZ rules into
 * TimeZoneInformation, reading the rule from the footer of a version 2 zone file, and taking the
 * zone from TZ or from an injected ScopedTimeZone. It also covers converting between FileTime,
 * SystemTime and day counts. ScopedTz saves and restores TZ around each case, since
 * GetTimeZoneInformation reads it from the process environment. Biases are minutes with the POSIX
 * offset's sign, so "CET-1" gives -60.
 */
#include "Platform/TimeZone.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "Platform/SystemTime.h"
#include "TempDir.h"

namespace {

using platform::TimeZoneInformation;
using platform::TimeZoneRule;

// Sets TZ for a scope (unset when `value` is null).
class ScopedTz {
  public:
    explicit ScopedTz(const char* value) {
        const char* old = std::getenv("TZ");
        // had_ separates an unset TZ from an empty one, so the destructor restores exactly the
        // previous state.
        had_ = old != nullptr;
        if (old)
            old_ = old;
        if (value)
            setenv("TZ", value, 1);
        else
            unsetenv("TZ");
    }
    ~ScopedTz() {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
    }

  private:
    std::string old_;
    bool had_ = false;
};

std::string RuleText(const TimeZoneRule& r) {
    // Shown as month/week/weekday/day@hour:minute, so "3/5/0/0@2:0" is the fifth, that is last,
    // Sunday of March at 2:00.
    return std::to_string(r.month) + "/" + std::to_string(r.week) + "/" +
           std::to_string(r.weekday) + "/" + std::to_string(r.day) + "@" + std::to_string(r.hour) +
           ":" + std::to_string(r.minute);
}

TEST(TimeZoneRuleTest, PosixRules) {
    // Without a time a switch is at 2:00, and without a daylight offset daylight is an hour ahead,
    // giving daylightBias -60. EST5EDT has no rules and gets 3/2/0 and 11/1/0. J60 counts 1..365
    // without February 29, so it is March 1; a bare 300 counts from 0, so it is October 28. Hours
    // such as 26 and -1 are kept as given. LHDT-11 against LHST-10:30 gives daylightBias -30.
    struct Case {
        const char* rule;
        int32_t bias, daylightBias;
        const char* start;  // daylight rule
        const char* end;    // standard rule
    } cases[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", -60, -60, "3/5/0/0@2:0", "10/5/0/0@3:0"},
        {"UTC0", 0, 0, "0/0/0/0@2:0", "0/0/0/0@2:0"},
        {"EST5EDT", 300, -60, "3/2/0/0@2:0", "11/1/0/0@2:0"},
        {"<+0330>-3:30", -210, 0, "0/0/0/0@2:0", "0/0/0/0@2:0"},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", -600, -60, "10/1/0/0@2:0", "4/1/0/0@3:0"},
        {"IST-2IDT,M3.4.4/26,M10.5.0", -120, -60, "3/4/4/0@26:0", "10/5/0/0@2:0"},
        {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", 120, -60, "3/5/0/0@-1:0", "10/5/0/0@0:0"},
        {"XXX3YYY2,J60/1:30,300", 180, -60, "3/0/0/1@1:30", "10/0/0/28@2:0"},
        {"LHST-10:30LHDT-11,M10.1.0,M4.1.0", -630, -30, "10/1/0/0@2:0", "4/1/0/0@2:0"},
    };
    for (const Case& c : cases) {
        TimeZoneInformation info;
        ASSERT_TRUE(platform::ParseTimeZoneRule(c.rule, info)) << c.rule;
        EXPECT_EQ(info.bias, c.bias) << c.rule;
        EXPECT_EQ(info.daylightBias, c.daylightBias) << c.rule;
        EXPECT_EQ(RuleText(info.daylightDate), c.start) << c.rule;
        EXPECT_EQ(RuleText(info.standardDate), c.end) << c.rule;
    }
}

TEST(TimeZoneRuleTest, MalformedRulesAreRefused) {
    // Refused: an empty rule, a two-letter name, a missing offset, month 13, only one rule, rules
    // without a daylight name, text after a time, week 6, J0, an offset of 99 hours, a two-letter
    // bracketed name and an unclosed bracket.
    for (const char* rule :
         {"", "C-1", "CET", "CET-1CEST,M13.1.0,M10.5.0", "CET-1CEST,M3.5.0", "CET-1,M3.5.0,M10.5.0",
          "CET-1CEST,M3.5.0,M10.5.0/3x", "CET-1CEST,M3.6.0,M10.5.0", "CET-1CEST,J0,J365", "CET-99",
          "<AB>1", "<ABC1"}) {
        TimeZoneInformation info;
        EXPECT_FALSE(platform::ParseTimeZoneRule(rule, info)) << rule;
    }
}

// A version 2 zone file without transitions whose footer holds `rule`.
std::string ZoneFile(const std::string& footer) {
    // "TZif", version '2' and 39 zero bytes make a 44-byte header with all counts zero. Neither
    // the version 1 nor the version 2 part then holds data, and the footer follows the second
    // header directly.
    std::string header = "TZif2" + std::string(39, '\0');
    return header + header + footer;
}

TEST(ZoneFileTest, FooterRule) {
    qortest::TempDir dir;
    std::string path = dir / "qor_zone";
    // The footer must be a newline, a rule and a newline. A blank or empty footer, a rule without
    // its closing newline, a file ending after one header, headers with no version byte and
    // garbage are all refused.
    struct Case {
        std::string content;
        const char* rule;  // null: refused
    } cases[] = {
        {ZoneFile("\nCET-1CEST,M3.5.0,M10.5.0/3\n"), "CET-1CEST,M3.5.0,M10.5.0/3"},
        {ZoneFile("\n\n"), nullptr},
        {ZoneFile("\nCET-1"), nullptr},
        {ZoneFile(""), nullptr},
        {"TZif2" + std::string(39, '\0'), nullptr},
        {"TZif" + std::string(40, '\0') + "TZif" + std::string(40, '\0') + "\nUTC0\n", nullptr},
        {"garbage", nullptr},
    };
    for (const Case& c : cases) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
        std::string rule;
        bool ok = platform::ReadZoneFileRule(path, rule);
        EXPECT_EQ(ok, c.rule != nullptr) << c.content.size();
        if (ok && c.rule) {
            EXPECT_EQ(rule, c.rule);
        }
    }
    std::remove(path.c_str());
    std::string rule;
    // A missing file is refused.
    EXPECT_FALSE(platform::ReadZoneFileRule("/nonexistent/zone", rule));
}

TEST(TimeZoneInformationTest, ComesFromTz) {
    qortest::TempDir dir;
    std::string file = dir / "qor_zone_tz";
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        << ZoneFile("\nAEST-10AEDT,M10.1.0,M4.1.0/3\n");
    // A rule in TZ is parsed directly, and a path, with or without a leading ':', is read as a
    // zone file. Empty TZ, an unknown name and "UTC" give bias 0 and no daylight date.
    struct Case {
        std::string tz;
        int32_t bias;
        uint16_t daylightMonth;
    } cases[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", -60, 3},
        {"", 0, 0},
        {"Nowhere/Bogus", 0, 0},
        {file, -600, 10},
        {":" + file, -600, 10},
        {"UTC", 0, 0},
    };
    for (const Case& c : cases) {
        ScopedTz tz(c.tz.c_str());
        TimeZoneInformation info;
        // Every case succeeds, even an unknown zone name.
        ASSERT_TRUE(platform::GetTimeZoneInformation(info)) << c.tz;
        EXPECT_EQ(info.bias, c.bias) << c.tz;
        EXPECT_EQ(info.daylightDate.month, c.daylightMonth) << c.tz;
    }
    std::remove(file.c_str());
}

TEST(TimeZoneInformationTest, InjectionOverridesTheSystem) {
    ScopedTz tz("UTC0");
    TimeZoneInformation info;
    {
        TimeZoneInformation injected;
        injected.bias = -60;
        // For its scope the injected zone wins over TZ.
        platform::ScopedTimeZone zone(injected);
        ASSERT_TRUE(platform::GetTimeZoneInformation(info));
        EXPECT_EQ(info.bias, -60);
        {
            // Built from an errno value, this scope makes the call fail with that errno.
            platform::ScopedTimeZone failure(EIO);
            EXPECT_FALSE(platform::GetTimeZoneInformation(info));
            EXPECT_EQ(errno, EIO);
        }
        // The injected zone answers again once the failure's scope ends.
        ASSERT_TRUE(platform::GetTimeZoneInformation(info));
        EXPECT_EQ(info.bias, -60);
    }
    ASSERT_TRUE(platform::GetTimeZoneInformation(info));
    // With both scopes ended, TZ's UTC0 answers again.
    EXPECT_EQ(info.bias, 0);
}

// FileTime counts 100 ns ticks from 1601-01-01, 10000000 per second. wDayOfWeek uses 0 for Sunday,
// so 1970-01-01, a Thursday, is 4. In the third case the ticks past whole seconds are 5670000,
// exactly 567 ms, so the round trip returns the same value.
TEST(SystemTimeTest, FileTimeConversions) {
    struct Case {
        platform::FileTime ft;
        uint16_t year, month, day, weekday, hour, minute, second, ms;
    } cases[] = {
        {platform::kFileTimeUnixEpoch, 1970, 1, 1, 4, 0, 0, 0, 0},
        {0, 1601, 1, 1, 1, 0, 0, 0, 0},
        {129749922305670000ull, 2012, 2, 29, 3, 12, 30, 30, 567},
        {platform::kFileTimeUnixEpoch - 10000000, 1969, 12, 31, 3, 23, 59, 59, 0},
    };
    for (const Case& c : cases) {
        platform::SystemTime st;
        ASSERT_TRUE(platform::FileTimeToSystemTime(c.ft, st)) << c.ft;
        EXPECT_EQ(st.wYear, c.year);
        EXPECT_EQ(st.wMonth, c.month);
        EXPECT_EQ(st.wDay, c.day);
        EXPECT_EQ(st.wDayOfWeek, c.weekday) << c.ft;
        EXPECT_EQ(st.wHour, c.hour);
        EXPECT_EQ(st.wMinute, c.minute);
        EXPECT_EQ(st.wSecond, c.second);
        EXPECT_EQ(st.wMilliseconds, c.ms);
        // back starts at 1, so the 1601 case fails if the conversion never writes it.
        platform::FileTime back = 1;
        ASSERT_TRUE(platform::SystemTimeToFileTime(st, back));
        EXPECT_EQ(back, c.ft);
    }
    platform::SystemTime st;
    // A tick count with the top bit set is refused.
    EXPECT_FALSE(platform::FileTimeToSystemTime(1ull << 63, st));
    // A year before 1601, February 29 of a non-leap year, month 13, hour 24 and day 0 each fail
    // with EINVAL.
    for (platform::SystemTime bad : {platform::SystemTime{1600, 12, 0, 31, 0, 0, 0, 0},
                                     platform::SystemTime{2011, 2, 0, 29, 0, 0, 0, 0},
                                     platform::SystemTime{2012, 13, 0, 1, 0, 0, 0, 0},
                                     platform::SystemTime{2012, 1, 0, 1, 24, 0, 0, 0},
                                     platform::SystemTime{2012, 1, 0, 0, 0, 0, 0, 0}}) {
        platform::FileTime ft = 0;
        errno = 0;
        EXPECT_FALSE(platform::SystemTimeToFileTime(bad, ft)) << bad.wYear << "-" << bad.wMonth;
        EXPECT_EQ(errno, EINVAL);
    }
}

TEST(SystemTimeTest, CivilDaysRoundTrip) {
    // Days count from 1970-01-01: -1 is 1969-12-31 and 15399 is 2012-02-29, the leap day above.
    for (int64_t days : {-719468l, -1l, 0l, 15399l, 2932896l}) {
        int64_t y = 0;
        unsigned m = 0, d = 0;
        platform::CivilFromDays(days, y, m, d);
        EXPECT_EQ(platform::DaysFromCivil(y, m, d), days);
    }
    EXPECT_EQ(platform::DaysFromCivil(1, 1, 1), -719162);
    // Weekdays use the same numbering as wDayOfWeek, 1 being Monday.
    EXPECT_EQ(platform::WeekdayFromDays(platform::DaysFromCivil(1, 1, 1)), 1u);  // a Monday
}

}  // namespace
