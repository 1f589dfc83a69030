/*
 * Builds the time zone record that GetTimeZoneInformation returns. SystemZone picks a source in
 * order: the footer rule of the zone file that TZ names (or /etc/localtime when TZ is unset), then
 * TZ itself read as a POSIX rule, then UTC. RuleParser turns the rule text into a bias, names and
 * switch rules. The result is cached in the shared State and rebuilt only when TZ changes. An
 * error or record injected by ScopedTimeZone takes precedence over the cache.
 */
#include "Platform/TimeZone.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

namespace platform {

namespace {

constexpr size_t kMaxZoneFileSize = 1 << 20;

class RuleParser {
  public:
    explicit RuleParser(std::string_view text) : s_(text) {}

    bool AtEnd() const { return i_ == s_.size(); }
    bool Next(char c) {
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    bool NextIsOffset() const {
        return i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-' || IsDigit(s_[i_]));
    }

    // An alphabetic name of 3 or more letters, or one quoted in <...>.
    bool Name(std::string& out) {
        size_t start = i_;
        if (Next('<')) {
            // A quoted name is everything up to '>' and must have at least 3 characters; unlike
            // the bare form it may hold digits and signs.
            size_t close = s_.find('>', i_);
            if (close == std::string_view::npos || close - i_ < 3)
                return false;
            out = s_.substr(i_, close - i_);
            i_ = close + 1;
            return true;
        }
        while (i_ < s_.size() && IsAlpha(s_[i_]))
            ++i_;
        out = s_.substr(start, i_ - start);
        return i_ - start >= 3;
    }

    // [+-]hh[:mm[:ss]] in seconds, hours up to `maxHours`.
    bool Offset(int32_t& seconds, int32_t maxHours) {
        bool negative = false;
        if (Next('-'))
            negative = true;
        else
            Next('+');
        int32_t h = 0, m = 0, sec = 0;
        // maxHours is 24 for zone offsets and 167 for switch times.
        if (!Number(h, 0, maxHours))
            return false;
        if (Next(':')) {
            if (!Number(m, 0, 59))
                return false;
            if (Next(':') && !Number(sec, 0, 59))
                return false;
        }
        seconds = (h * 3600 + m * 60 + sec) * (negative ? -1 : 1);
        return true;
    }

    // Mm.w.d, Jn or n, with an optional /time (default 02:00:00).
    bool Rule(TimeZoneRule& out) {
        out = TimeZoneRule();
        int32_t a = 0, b = 0, c = 0;
        if (Next('M')) {
            if (!Number(a, 1, 12) || !Next('.') || !Number(b, 1, 5) || !Next('.') ||
                !Number(c, 0, 6))
                return false;
            out.month = static_cast<uint16_t>(a);
            out.week = static_cast<uint16_t>(b);
            out.weekday = static_cast<uint16_t>(c);
        } else if (Next('J')) {
            if (!Number(a, 1, 365))
                return false;
            FixedDay(a, out);
        } else {
            if (!Number(a, 0, 365))
                return false;
            // The zero-based form counts day 0 as January 1; day 365 only exists in leap years and
            // is clamped to December 31, because fixed days are taken from a common year.
            FixedDay(a < 365 ? a + 1 : 365, out);
        }
        int32_t time = 2 * 3600;
        // A switch time may be negative or exceed 24 hours, and seconds are dropped; "/-1:30"
        // gives time -5400, so hour -1 and minute -30.
        if (Next('/') && !Offset(time, 167))
            return false;
        out.hour = static_cast<int16_t>(time / 3600);
        out.minute = static_cast<int16_t>(time % 3600 / 60);
        return true;
    }

  private:
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
    static bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

    bool Number(int32_t& out, int32_t low, int32_t high) {
        size_t start = i_;
        int32_t v = 0;
        // At most three digits are read; any further digits are left for the next parsing step.
        while (i_ < s_.size() && IsDigit(s_[i_]) && i_ - start < 3)
            v = v * 10 + (s_[i_++] - '0');
        if (i_ == start || v < low || v > high)
            return false;
        out = v;
        return true;
    }

    // Day n (1..365) of a common year as a fixed month and day.
    static void FixedDay(int32_t n, TimeZoneRule& out) {
        static const int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        uint16_t month = 1;
        // Walks the months of a common year: day 60 minus 31 leaves 29, which is more than
        // February's 28, leaving 1, so the result is March 1.
        while (n > kDays[month - 1])
            n -= kDays[month++ - 1];
        out.month = month;
        out.day = static_cast<uint16_t>(n);
    }

    std::string_view s_;
    size_t i_ = 0;
};

uint32_t BigEndian32(const std::string& data, size_t at) {
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k)
        v = v << 8 | static_cast<unsigned char>(data[at + k]);
    return v;
}

// The size of a zone file's data block after a header at `at` with 4- or 8-byte times.
bool DataBlockSize(const std::string& data, size_t at, uint64_t timeSize, uint64_t& size) {
    // The counts sit at offsets 20..43 of the 44-byte TZif header as six big-endian 32-bit values;
    // since they are widened to 64 bits, the size sum cannot overflow.
    if (data.size() < at + 44 || data.compare(at, 4, "TZif") != 0)
        return false;
    const uint64_t isUt = BigEndian32(data, at + 20), isStd = BigEndian32(data, at + 24),
                   leap = BigEndian32(data, at + 28), time = BigEndian32(data, at + 32),
                   type = BigEndian32(data, at + 36), chars = BigEndian32(data, at + 40);
    // Each transition has a time and a one-byte type index, each type takes 6 bytes, and each leap
    // record has a time plus a 4-byte correction.
    size = time * timeSize + time + type * 6 + chars + leap * (timeSize + 4) + isStd + isUt;
    return true;
}

TimeZoneInformation Utc() {
    TimeZoneInformation utc;
    utc.standardName = "UTC";
    return utc;
}

TimeZoneInformation SystemZone() {
    TimeZoneInformation info;
    std::string rule;
    const char* tz = std::getenv("TZ");
    if (!tz) {
        if (ReadZoneFileRule("/etc/localtime", rule) && ParseTimeZoneRule(rule, info))
            return info;
        return Utc();
    }
    std::string_view name = tz;
    if (!name.empty() && name[0] == ':')
        name.remove_prefix(1);
    if (name.empty())
        return Utc();
    std::string path(name);
    // A relative name is looked up under TZDIR when that is set and not empty, and otherwise under
    // /usr/share/zoneinfo.
    if (name[0] != '/') {
        const char* dir = std::getenv("TZDIR");
        path = std::string(dir && *dir ? dir : "/usr/share/zoneinfo") + "/" + path;
    }
    if (ReadZoneFileRule(path, rule) && ParseTimeZoneRule(rule, info))
        return info;
    // A name that is not a readable zone file may itself be a rule, such as "EST5EDT".
    if (ParseTimeZoneRule(name, info))
        return info;
    return Utc();
}

struct State {
    std::optional<TimeZoneInformation> injected;
    int32_t injectedError = 0;
    bool cached = false;
    bool cachedHasTz = false;
    std::string cachedTz;
    TimeZoneInformation cachedInfo;
};

State& TheState() {
    static State state;
    return state;
}

}  // namespace

bool ParseTimeZoneRule(std::string_view text, TimeZoneInformation& out) {
    RuleParser p(text);
    TimeZoneInformation info;
    int32_t standardOffset = 0;
    // POSIX offsets count hours west of UTC, which is the sign bias uses: "CET-1" gives
    // standardOffset -3600 and bias -60.
    if (!p.Name(info.standardName) || !p.Offset(standardOffset, 24))
        return false;
    info.bias = standardOffset / 60;
    // A rule with only a standard part leaves both switch rules at month 0, which means no
    // daylight saving.
    if (!p.AtEnd()) {
        if (!p.Name(info.daylightName))
            return false;
        // Daylight time defaults to one hour ahead of standard time, which gives a daylightBias of
        // -60; standardBias stays 0.
        int32_t daylightOffset = standardOffset - 3600;
        if (p.NextIsOffset() && !p.Offset(daylightOffset, 24))
            return false;
        info.daylightBias = (daylightOffset - standardOffset) / 60;
        if (p.AtEnd()) {
            // No rule given: the customary default.
            RuleParser defaults("M3.2.0,M11.1.0");
            // The default rule text is well formed, so the results of these calls are not checked.
            defaults.Rule(info.daylightDate);
            defaults.Next(',');
            defaults.Rule(info.standardDate);
        } else if (!p.Next(',') || !p.Rule(info.daylightDate) || !p.Next(',') ||
                   !p.Rule(info.standardDate) || !p.AtEnd()) {
            return false;
        }
    }
    out = std::move(info);
    return true;
}

bool ReadZoneFileRule(const std::string& path, std::string& rule) {
    std::ifstream in(path, std::ios::binary);
    // ENOENT is used only when errno is still 0 after the failed open.
    if (!in) {
        if (errno == 0)
            errno = ENOENT;
        return false;
    }
    // Reading one byte past the limit lets an oversized file be told apart from one exactly at the
    // limit.
    std::string data(kMaxZoneFileSize + 1, '\0');
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    data.resize(static_cast<size_t>(in.gcount()));
    uint64_t first = 0, second = 0;
    // Byte 4 is the version, and version 1 files have no footer. The version 1 block, with 4-byte
    // times, is skipped to reach the second header, whose block uses 8-byte times.
    if (data.size() > kMaxZoneFileSize || !DataBlockSize(data, 0, 4, first) || data[4] < '2' ||
        first > data.size() || !DataBlockSize(data, 44 + first, 8, second) ||
        second > data.size()) {
        errno = EINVAL;
        return false;
    }
    // The footer is the rule between two newlines right after the second data block; an empty rule
    // is rejected.
    const uint64_t footer = 44 + first + 44 + second;
    if (footer >= data.size() || data[footer] != '\n') {
        errno = EINVAL;
        return false;
    }
    size_t end = data.find('\n', footer + 1);
    if (end == std::string::npos || end == footer + 1) {
        errno = EINVAL;
        return false;
    }
    rule = data.substr(footer + 1, end - footer - 1);
    return true;
}

bool GetTimeZoneInformation(TimeZoneInformation& out) {
    State& state = TheState();
    // An injected error is checked before an injected record, so an error scope wins even inside
    // an outer scope that injected a record.
    if (state.injectedError != 0) {
        errno = state.injectedError;
        return false;
    }
    if (state.injected) {
        out = *state.injected;
        return true;
    }
    const char* tz = std::getenv("TZ");
    // The cache key is both whether TZ is set and its text, so setting, unsetting or changing TZ
    // rebuilds the record; a change to the zone file alone is not noticed.
    if (!state.cached || state.cachedHasTz != (tz != nullptr) || (tz && state.cachedTz != tz)) {
        state.cachedInfo = SystemZone();
        state.cachedHasTz = tz != nullptr;
        state.cachedTz = tz ? tz : "";
        state.cached = true;
    }
    out = state.cachedInfo;
    return true;
}

ScopedTimeZone::ScopedTimeZone(const TimeZoneInformation& info)
    : previous_(TheState().injected), previousError_(TheState().injectedError) {
    TheState().injected = info;
    TheState().injectedError = 0;
}

ScopedTimeZone::ScopedTimeZone(int32_t error)
    : previous_(TheState().injected), previousError_(TheState().injectedError) {
    // Only the error is set; a record injected by an outer scope stays in place and answers again
    // once the error is restored to 0.
    TheState().injectedError = error;
}

// Restores both saved values, so nested scopes must end in reverse order of creation.
ScopedTimeZone::~ScopedTimeZone() {
    TheState().injected = previous_;
    TheState().injectedError = previousError_;
}

}  // namespace platform
