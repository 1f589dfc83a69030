// The local time zone as the original platform describes it: a bias from UTC
// and two yearly switch rules. Built from the POSIX rule in TZ, or from the
// rule in the footer of the zone file that TZ or /etc/localtime names; an
// empty, unknown or unreadable zone is UTC. Tests can inject a record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A yearly switch, in the local time in force before it.
struct TimeZoneRule {
    uint16_t month = 0;    // 1..12; 0 = the zone has no daylight saving
    uint16_t week = 0;     // 1..5 (5 = the last) weekday of the month
    uint16_t weekday = 0;  // 0 = Sunday
    uint16_t day = 0;      // a fixed day of the month instead of week and weekday; 0 = none
    int16_t hour = 2;      // may lie outside 0..23 (the switch falls on another day)
    int16_t minute = 0;

    friend bool operator==(const TimeZoneRule&, const TimeZoneRule&) = default;
};

struct TimeZoneInformation {
    int32_t bias = 0;           // minutes; UTC = local standard time + bias
    int32_t standardBias = 0;   // minutes added to bias during standard time
    TimeZoneRule standardDate;  // end of daylight saving
    int32_t daylightBias = 0;   // minutes added to bias during daylight saving
    TimeZoneRule daylightDate;  // start of daylight saving
    std::string standardName;
    std::string daylightName;
};

// The current zone. False (errno set) only when a test injected a failure.
// The record is kept until TZ changes.
bool GetTimeZoneInformation(TimeZoneInformation& out);

// Parses a POSIX TZ rule ("CET-1CEST,M3.5.0,M10.5.0/3"). Julian day rules
// ("Jn", "n") become fixed days of a common year. False when malformed.
bool ParseTimeZoneRule(std::string_view rule, TimeZoneInformation& out);
// The POSIX rule in the footer of a version 2+ zone file. False (errno set)
// when the file cannot be read or has no rule.
bool ReadZoneFileRule(const std::string& path, std::string& rule);

// Test hook: for the lifetime of the object GetTimeZoneInformation answers
// with `info`, or fails with errno `error`; the previous answer comes back
// afterwards (tests only).
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const TimeZoneInformation& info);
    explicit ScopedTimeZone(int32_t error);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  private:
    std::optional<TimeZoneInformation> previous_;
    int32_t previousError_;
};

}  // namespace platform
