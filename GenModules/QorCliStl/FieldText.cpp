#include "GenModules/QorCliStl/FieldText.h"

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

}  // namespace fieldtext
