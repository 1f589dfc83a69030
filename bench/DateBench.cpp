// The date paths the programs run per record: the YYYYMMDDhhmmss round trip,
// the local-time conversion and formatting, each beside a C library baseline.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>

#include "GenModules/QorUtils/QorDateTime.h"

namespace {

using qorDate::QorDateTime;

// POSIX TZ rule: UTC+1, summer time from the last Sunday of March to 03:00 on the last Sunday of
// October.
constexpr char kCet[] = "CET-1CEST,M3.5.0,M10.5.0/3";

void BM_NumberRoundTrip(benchmark::State& state) {
    // YYYYMMDDhhmmss for 2012-03-04 05:06:07.
    double v = 20120304050607.0;
    for (auto _ : state) {
        QorDateTime t(v);
        benchmark::DoNotOptimize(t.ToDouble());
    }
}

void BM_NumberRoundTripBaseline(benchmark::State& state) {
    double v = 20120304050607.0;
    for (auto _ : state) {
        char text[32];
        // %014.0f prints the 14 digits back, so the baseline is a plain text round trip.
        std::snprintf(text, sizeof text, "%014.0f", v);
        benchmark::DoNotOptimize(std::strtod(text, nullptr));
    }
}

void BM_UtcToLocal(benchmark::State& state) {
    setenv("TZ", kCet, 1);
    // The zone is cached, so it is dropped after TZ changes; the baseline calls tzset instead.
    qorDate::ResetTimeZoneCache();
    QorDateTime t(20120701100000.0);
    for (auto _ : state)
        benchmark::DoNotOptimize(qorDate::UtcToLocal(t.Value()));
}

void BM_UtcToLocalBaseline(benchmark::State& state) {
    setenv("TZ", kCet, 1);
    tzset();
    // 2012-07-01 10:00:00 UTC, the instant at 213, falls in summer time (UTC+2 locally).
    time_t t = 1341136800;
    for (auto _ : state) {
        struct tm out;
        benchmark::DoNotOptimize(localtime_r(&t, &out));
    }
}

void BM_FormatDateTime(benchmark::State& state) {
    QorDateTime t(20120304050607.0);
    for (auto _ : state)
        benchmark::DoNotOptimize(t.Format("%Y%m%d%H%M%S"));
}

void BM_FormatDateTimeBaseline(benchmark::State& state) {
    // 2012-03-04 05:06:07 UTC, the value at 229; gmtime_r applies no zone.
    time_t t = 1330837567;
    for (auto _ : state) {
        struct tm out;
        gmtime_r(&t, &out);
        char text[32];
        benchmark::DoNotOptimize(std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &out));
    }
}

}  // namespace

BENCHMARK(BM_NumberRoundTrip);
BENCHMARK(BM_NumberRoundTripBaseline);
BENCHMARK(BM_UtcToLocal);
BENCHMARK(BM_UtcToLocalBaseline);
BENCHMARK(BM_FormatDateTime);
BENCHMARK(BM_FormatDateTimeBaseline);
