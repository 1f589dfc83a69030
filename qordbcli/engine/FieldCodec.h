// How the engine reads one field of a record image: the decoding shared by
// the record layer, the SQL functions that decode fields inside SQLite and
// the loadable extension that lends those functions to other SQLite programs.
// Header-only and free of the rest of the engine, so the extension builds
// from it alone.
//
// A field is known by its type letter, its width in the image and its
// unsigned flag. Comparable values: "c" of width 1, "i", "l", "s", "d" are
// integers (signed, or unsigned with the flag; "d" and "c" always unsigned);
// "F" and "f" are eight bytes whose byte order is the numeric order (-0 as +0,
// every NaN as eight zero bytes, first); longer "c" is the bytes up to the
// first zero (all bytes with the flag); "g" is the raw bytes of its span.
// SQLite orders integers numerically and blobs bytewise, which gives the
// engine's key order.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace qordb::codec {

struct Shape {
    char type = 0;
    int width = 0;
    bool isUnsigned = false;

    bool IsInteger() const {
        return type == 'i' || type == 'l' || type == 's' || type == 'd' ||
               (type == 'c' && width == 1);
    }
    bool IsReal() const { return type == 'F' || type == 'f'; }
    bool IsUnsignedInteger() const { return type == 'd' || type == 'c' || isUnsigned; }
    // A text with a terminator: shown as text up to the first zero byte.
    bool IsText() const { return type == 'c' && !isUnsigned && width > 1; }
};

inline uint64_t ReadLe(const uint8_t* p, int width) {
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return v;
}

inline void WriteLe(uint8_t* p, int width, uint64_t v) {
    for (int i = 0; i < width; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

inline int64_t ReadInteger(const Shape& s, const uint8_t* p) {
    uint64_t raw = ReadLe(p, s.width);
    if (s.IsUnsignedInteger()) {
        return static_cast<int64_t>(raw);
    }
    int shift = 64 - 8 * s.width;
    return static_cast<int64_t>(raw << shift) >> shift;
}

inline double ReadReal(const Shape& s, const uint8_t* p) {
    if (s.type == 'F') {
        return std::bit_cast<double>(ReadLe(p, 8));
    }
    return static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(ReadLe(p, 4))));
}

// The eight bytes that order doubles as numbers: big-endian bits with the sign
// bit flipped for a positive value and all bits flipped for a negative one.
inline void OrderedDouble(double value, uint8_t out[8]) {
    uint64_t bits = 0;
    if (!std::isnan(value)) {
        bits = std::bit_cast<uint64_t>(value == 0 ? 0.0 : value);
        bits = (bits >> 63) ? ~bits : bits | (uint64_t{1} << 63);
    }
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    }
}

inline std::string_view TextUpToZero(const void* field, size_t width) {
    const char* p = static_cast<const char*>(field);
    const void* zero = std::memchr(p, 0, width);
    return std::string_view(p,
                            zero ? static_cast<size_t>(static_cast<const char*>(zero) - p) : width);
}

// The bytes of a comparable value that is not an integer: a view into the
// field, or into `scratch` for "F" and "f".
inline std::string_view BlobKey(const Shape& s, const uint8_t* p, uint8_t scratch[8]) {
    if (s.IsReal()) {
        OrderedDouble(ReadReal(s, p), scratch);
        return std::string_view(reinterpret_cast<const char*>(scratch), 8);
    }
    if (s.type == 'c' && !s.isUnsigned) {
        return TextUpToZero(p, static_cast<size_t>(s.width));
    }
    return std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(s.width));
}

}  // namespace qordb::codec
