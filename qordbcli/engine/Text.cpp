/*
 * Converts between numbers and text with std::from_chars and std::to_chars, which ignore the
 * locale.
 */
#include "qordbcli/engine/Text.h"

#include <charconv>
#include <cstring>

namespace qordb {

namespace {

// The whole text as a number (an optional leading '+' allowed).
template <class T>
bool ParseWhole(std::string_view text, T& value) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    // from_chars accepts a leading '-' but not '+', so one '+' is skipped here; '+' alone then
    // fails the begin != end test.
    if (begin != end && *begin == '+') {
        ++begin;
    }
    auto [ptr, ec] = std::from_chars(begin, end, value);
    // The whole text must be read: "12x", " 12" and an out-of-range value all give false.
    return ec == std::errc() && ptr == end && begin != end;
}

}  // namespace

bool ParseInt(std::string_view text, int64_t& value) {
    return ParseWhole(text, value);
}

bool ParseDouble(std::string_view text, double& value) {
    return ParseWhole(text, value);
}

std::string FormatInt(int64_t value) {
    // 24 bytes hold the longest int64 text, the 20 characters of the minimum.
    char buf[24];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    return std::string(buf, ptr);
}

std::string FormatDouble(double value) {
    char buf[64];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    return std::string(buf, ptr);
}

}  // namespace qordb
