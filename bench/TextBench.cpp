// The hot text paths, each beside a standard-library baseline doing the same work.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "GenModules/QorUtils/QorUtils.h"
#include "GenModules/QorUtils/qoString.h"

using namespace qorutils;

namespace {

// Builds exactly n bytes by repeating the 18-character pattern and cutting the tail, so n = 20
// gives "tablespace_Fields_ta" and n = 0 gives an empty string; the mix of cases and underscores
// leaves some bytes for uppercasing to change and some to leave alone.
std::string Name(size_t n) {
    std::string s;
    while (s.size() < n)
        s += "tablespace_Fields_";
    s.resize(n);
    return s;
}

void BM_ToUpper(benchmark::State& state) {
    const std::string text = Name(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(ToUpper(text));
    // The text is exactly range(0) bytes long, so bytes per pass equal the argument.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_ToUpper_StdTransform(benchmark::State& state) {
    const std::string text = Name(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // Copying on each pass keeps the input mixed-case for the next pass and counts one new
        // string per pass.
        std::string copy = text;
        std::transform(copy.begin(), copy.end(), copy.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        benchmark::DoNotOptimize(copy);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_ToUpper_Locale(benchmark::State& state) {
    // The classic locale gives this case and its facet baseline the same conversion rules.
    const std::locale loc = std::locale::classic();
    const std::string text = Name(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(ToUpper(text, &loc));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_ToUpper_Locale_StdFacet(benchmark::State& state) {
    const std::locale loc = std::locale::classic();
    const std::string text = Name(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        std::string copy = text;
        // The range form of ctype<char>::toupper converts the copy in place in one call.
        std::use_facet<std::ctype<char>>(loc).toupper(copy.data(), copy.data() + copy.size());
        benchmark::DoNotOptimize(copy);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Joins n names of 4 to 15 bytes (4 + i % 12) with commas and no trailing comma, so n = 3 gives
// "tabl,table,tables": n fields and no empty ones.
std::string Fields(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        if (i)
            s += ',';
        s += Name(4 + i % 12);
    }
    return s;
}

void BM_Split(benchmark::State& state) {
    const std::string text = Fields(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        StrVector list;
        Split(text, list, ',');
        benchmark::DoNotOptimize(list);
    }
    // Items are fields, and Fields(range(0)) makes exactly range(0) of them.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Split_StdFind(benchmark::State& state) {
    const std::string text = Fields(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        std::vector<std::string> list;
        std::string_view rest = text;
        // Each round takes the text before the next comma and drops it together with the comma,
        // and the loop stops when no comma is left.
        for (size_t at; (at = rest.find(',')) != std::string_view::npos; rest.remove_prefix(at + 1))
            list.emplace_back(rest.substr(0, at));
        // The text after the last comma is the final field, or the whole text when it has no
        // comma.
        list.emplace_back(rest);
        benchmark::DoNotOptimize(list);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SplitWrapped(benchmark::State& state) {
    // A fixed 200-field input, so this case takes no argument and reports no byte or item count.
    const std::string text = Fields(200);
    for (auto _ : state) {
        StrVector list;
        SplitByText(text, list, "\r\n", false, 60);
        benchmark::DoNotOptimize(list);
    }
}

// Zero, negatives, tiny and large magnitudes; in fixed format 6.02214076e23 prints 24 integer
// digits and 1e-7 prints a run of zeros.
const double kValues[] = {0, 1, -2.5, 3.14159265358979, 12345.678, 1e-7, 6.02214076e23};
// Values whose two-decimal forms fit 15 significant digits.
const double kMoney[] = {0, 1, -2.5, 3.14159265358979, 12345.678, 1e-7, 987654321.5};

void BM_ToStringDouble(benchmark::State& state) {
    for (auto _ : state)
        for (double v : kValues)
            benchmark::DoNotOptimize(ToString(v, -1));
    state.SetItemsProcessed(state.iterations() * std::size(kValues));
}

void BM_ToStringDouble_Decimals(benchmark::State& state) {
    for (auto _ : state)
        for (double v : kMoney)
            benchmark::DoNotOptimize(ToString(v, 2, '.'));
    state.SetItemsProcessed(state.iterations() * std::size(kMoney));
}

void BM_ToStringDouble_Snprintf(benchmark::State& state) {
    for (auto _ : state)
        for (double v : kValues) {
            char buf[64];
            // %.15g gives at most 15 significant digits plus sign and exponent, well within 64
            // bytes.
            std::snprintf(buf, sizeof buf, "%.15g", v);
            benchmark::DoNotOptimize(std::string(buf));
        }
    state.SetItemsProcessed(state.iterations() * std::size(kValues));
}

void BM_ToStringDouble_ToChars(benchmark::State& state) {
    for (auto _ : state)
        for (double v : kValues) {
            char buf[64];
            // to_chars writes no terminator, so the string is built from buf up to r.ptr.
            auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
            benchmark::DoNotOptimize(std::string(buf, r.ptr));
        }
    state.SetItemsProcessed(state.iterations() * std::size(kValues));
}

void BM_qoStringFormat(benchmark::State& state) {
    const std::string table = Name(20);
    // The width for %*s pads "x" to len characters; the fixed part is 50 characters, so the output
    // is 51 at len 1 and 2050 at len 2000.
    const int len = static_cast<int>(state.range(0));
    for (auto _ : state) {
        qoString s;
        s.Format("%s.%s: %d records, %.2f s, %*s", "SYSDB", table.c_str(), 1234, 0.25, len, "x");
        benchmark::DoNotOptimize(s);
    }
}

void BM_qoStringFormat_Snprintf(benchmark::State& state) {
    const std::string table = Name(20);
    const int len = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // The first pass writes into 1000 bytes; snprintf returns the full length n, and when n
        // does not fit, the string grows to n + 1 for the terminator. The second pass then fits
        // and trims to n, so len 1 takes one pass and len 2000 takes two.
        std::string s(1000, '\0');
        for (int pass = 0; pass < 2; ++pass) {
            int n = std::snprintf(s.data(), s.size(), "%s.%s: %d records, %.2f s, %*s", "SYSDB",
                                  table.c_str(), 1234, 0.25, len, "x");
            bool fits = static_cast<size_t>(n) < s.size();
            s.resize(static_cast<size_t>(n) + (fits ? 0 : 1));
            if (fits)
                break;
        }
        benchmark::DoNotOptimize(s);
    }
}

}  // namespace

// Text lengths of 16, 256 and 4096 bytes.
BENCHMARK(BM_ToUpper)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(BM_ToUpper_StdTransform)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(BM_ToUpper_Locale)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(BM_ToUpper_Locale_StdFacet)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(BM_Split)->Arg(10)->Arg(1000);
BENCHMARK(BM_Split_StdFind)->Arg(10)->Arg(1000);
BENCHMARK(BM_SplitWrapped);
BENCHMARK(BM_ToStringDouble);
BENCHMARK(BM_ToStringDouble_Decimals);
BENCHMARK(BM_ToStringDouble_Snprintf);
BENCHMARK(BM_ToStringDouble_ToChars);
// At 1 the text fits the baseline's first 1000-byte buffer; at 2000 it needs the second pass.
BENCHMARK(BM_qoStringFormat)->Arg(1)->Arg(2000);
BENCHMARK(BM_qoStringFormat_Snprintf)->Arg(1)->Arg(2000);
