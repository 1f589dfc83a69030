// Fuzzes the readers of outside text and bytes in the date and version code:
// the version data blob, POSIX time-zone rules (with the conversions through
// the zone they describe), date masks, the YYYYMMDDhhmmss number form and the
// arithmetic steps. The first byte chooses the target. Invariants checked: an
// accepted number reads back as itself; arithmetic either refuses and leaves
// the value alone or leaves a valid value; conversions never raise.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "GenModules/QorUtils/QorDateTime.h"
#include "Platform/TimeZone.h"
#include "Platform/VersionResource.h"

namespace {

using namespace qorDate;

int32_t Int(const uint8_t*& p, const uint8_t* end) {
    int32_t v = 0;
    for (int i = 0; i < 4 && p < end; ++i)
        v = v << 8 | *p++;
    return v;
}

void Rules(const std::string& text) {
    platform::TimeZoneInformation info;
    if (!platform::ParseTimeZoneRule(text, info))
        return;
    const platform::ScopedTimeZone zone(info);
    ResetTimeZoneCache();
    for (double v : {20240101000000.0, 20240331013000.0, 20241027023000.0, 10101000000.0,
                     99991231235959.0, 123000.0}) {
        QorDateTime t(v);
        DateTimeValue local = UtcToLocal(t.Value());
        LocalToUtc(local);
        t.IsDaylightSaving(false);
        t.GetUtcOffset(nullptr, true, false);
    }
    ResetTimeZoneCache();
}

void Mask(const std::string& input) {
    size_t split = input.find('\0');
    std::string text = input.substr(0, split);
    std::string mask = split == std::string::npos ? "%Y.%m.%d." : input.substr(split + 1);
    int16_t v[6] = {};
    ParseDateMask(text.c_str(), mask.c_str(), v[0], v[1], v[2], v[3], v[4], v[5], false);
    QorDateTime t(20120304050607.0);
    t.Parse(text, mask, false, false);
    if (mask.size() < 200)
        t.Format(mask);
}

void NumberAndSteps(const uint8_t* p, const uint8_t* end) {
    double value = 0;
    if (end - p >= 8) {
        std::memcpy(&value, p, 8);
        p += 8;
    }
    QorDateTime t;
    if (!t.FromDouble(value, true, false, false))
        return;
    if (t.ToDouble() != std::nearbyint(value))
        std::abort();
    while (p < end) {
        const uint8_t op = *p++;
        const int32_t n = Int(p, end);
        const DateTimeValue before = t.Value();
        bool (QorDateTime::*const steps[])(int32_t) = {
            &QorDateTime::AddYears,     &QorDateTime::AddMonths,     &QorDateTime::AddDays,
            &QorDateTime::AddHours,     &QorDateTime::AddMinutes,    &QorDateTime::AddSeconds,
            &QorDateTime::SubtractDays, &QorDateTime::SubtractMonths};
        if ((t.*steps[op % 8])(n)) {
            if (!t.IsNull() && !t.IsValid(false))
                std::abort();
        } else if (t.Value().date.yyyymmdd != before.date.yyyymmdd ||
                   t.Value().hhmmss != before.hhmmss) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const uint8_t* p = data + 1;
    const uint8_t* end = data + size;
    const std::string rest(reinterpret_cast<const char*>(p), size - 1);
    try {
        switch (data[0] % 4) {
            case 0: {
                platform::VersionInfo info;
                info.Parse(rest.data(), rest.size());
                break;
            }
            case 1:
                Rules(rest);
                break;
            case 2:
                Mask(rest);
                break;
            default:
                NumberAndSteps(p, end);
                break;
        }
    } catch (const QorExceptBase&) {
        // Raising the library's exceptions is an answer, not a fault.
    }
    return 0;
}
