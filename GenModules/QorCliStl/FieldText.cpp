#include "GenModules/QorCliStl/FieldText.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace fieldtext {
namespace {

// Sign and digits after leading white space, saturated at the 64-bit range.
int64_t ParseWide(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Beyond this the value is saturated anyway.
    constexpr int64_t kLimit = int64_t{1} << 40;
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        if (value < kLimit)
            value = value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

}  // namespace

int32_t ParseSigned32(const std::string& text) {
    const int64_t v = ParseWide(text);
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

uint32_t ParseUnsigned32(const std::string& text) {
    const int64_t v = ParseWide(text);
    if (v > std::numeric_limits<uint32_t>::max())
        return std::numeric_limits<uint32_t>::max();
    if (v < std::numeric_limits<int32_t>::min())
        return static_cast<uint32_t>(std::numeric_limits<int32_t>::min());
    return static_cast<uint32_t>(v);
}

std::string IntegerText(const void* bytes, char type, bool isUnsigned) {
    if (type == 's') {
        int16_t v;
        std::memcpy(&v, bytes, sizeof v);
        return isUnsigned ? std::to_string(static_cast<uint16_t>(v)) : std::to_string(v);
    }
    int32_t v;
    std::memcpy(&v, bytes, sizeof v);
    if (type == 'd' || (type == 'l' && isUnsigned))
        return std::to_string(static_cast<uint32_t>(v));
    return std::to_string(v);
}

double RoundTo15Digits(double value) {
    if (std::isnan(value) || std::fabs(value) < DBL_MIN)
        return 0;
    // A value that is the nearest double to a decimal of at most 15 digits
    // with up to 6 decimals is its own 15-digit text: m / 10^k is correctly
    // rounded, so it equals value only when value is that decimal's double.
    double scale = 1;
    for (int decimals = 0; decimals <= 6; ++decimals, scale *= 10) {
        const double m = std::nearbyint(value * scale);
        if (std::fabs(m) >= 1e15)
            break;
        if (m / scale == value)
            return value;
    }
    // 15 significant digits, correctly rounded, and read back correctly rounded,
    // as printf's "%.15g" and atof do.
    char digits[40];
    const auto written = std::to_chars(digits, digits + sizeof digits, value,
                                       std::chars_format::scientific, DBL_DIG - 1);
    double back = 0;
    if (std::from_chars(digits, written.ptr, back).ec == std::errc::result_out_of_range)
        return std::copysign(HUGE_VAL, value);  // rounded up past the largest double
    return back;
}

}  // namespace fieldtext
