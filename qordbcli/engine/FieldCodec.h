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
//
// Stored form of an image: as it is, or packed (Pack, below), which a reader
// tells by its length.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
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
    if constexpr (std::endian::native == std::endian::little) {
        // The widths of the integer fields, read in one load.
        switch (width) {
            case 2: {
                uint16_t v;
                std::memcpy(&v, p, 2);
                return v;
            }
            case 4: {
                uint32_t v;
                std::memcpy(&v, p, 4);
                return v;
            }
            case 8: {
                uint64_t v;
                std::memcpy(&v, p, 8);
                return v;
            }
            default:
                break;
        }
    }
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

// Whether the fields at `a` and `b` hold the same comparable value: equal for
// the key search, which binds and compares these values (a text up to its
// first zero byte, -0 as 0, every NaN alike), whatever other bytes differ.
inline bool SameValue(const Shape& s, const uint8_t* a, const uint8_t* b) {
    if (s.IsInteger()) {
        return ReadInteger(s, a) == ReadInteger(s, b);
    }
    uint8_t sa[8], sb[8];
    return BlobKey(s, a, sa) == BlobKey(s, b, sb);
}

// ---- Stored form of a record image ----------------------------------------
//
// Records are mostly zero bytes (texts padded with zeros, small numbers), so
// an image is stored packed when that saves at least kMinSaving bytes: a
// sequence of runs, each a run of non-zero bytes followed by a run of zero
// bytes. A run's head byte holds the two lengths (high and low four bits); a
// length of 15 continues in the next byte (15 + that byte, the literal's
// first), then come the literal bytes. Each run takes as many non-zero bytes,
// and then as many zeros, as there are (at most kRunMax each), so an image
// has exactly one packed form, and a reader accepts only that form. A stored
// form exactly the data length long is the image itself, one at least
// kMinSaving bytes shorter is packed, and any other is damaged.

// Below this saving a record is kept as it is: what packing saves a short
// record does not pay for unpacking it on every read.
inline constexpr size_t kMinSaving = 32;
inline constexpr size_t kRunMax = 15 + 255;

// How many of the `n` bytes at `p` are zeros before the first other byte.
inline size_t ZeroRun(const uint8_t* p, size_t n) {
    size_t k = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; k + 8 <= n; k += 8) {
            uint64_t word;
            std::memcpy(&word, p + k, 8);
            if (word != 0) {
                return k + static_cast<size_t>(std::countr_zero(word) / 8);
            }
        }
    }
    while (k < n && p[k] == 0) {
        ++k;
    }
    return k;
}

// How many of the `n` bytes at `p` are not zero before the first zero.
inline size_t NonZeroRun(const uint8_t* p, size_t n) {
    size_t k = 0;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
        for (; k + 8 <= n; k += 8) {
            uint64_t word;
            std::memcpy(&word, p + k, 8);
            // The lowest marked byte is the first zero byte.
            if (const uint64_t zeros = (word - kOnes) & ~word & kHighs) {
                return k + static_cast<size_t>(std::countr_zero(zeros) / 8);
            }
        }
    }
    while (k < n && p[k] != 0) {
        ++k;
    }
    return k;
}

// Copies `n` bytes; short copies without a call.
inline void CopyBytes(uint8_t* to, const uint8_t* from, size_t n) {
    if (n >= 8) {
        std::memcpy(to, from, n);
    } else if (n >= 4) {  // two words, overlapping unless n is 8
        uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + n - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + n - 4, &tail, 4);
    } else if (n > 0) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

// The packed form of `img` (`len` bytes) into `out`, which has room for
// len - kMinSaving bytes: its length, or 0 when the image is stored as it is
// (packing would not save kMinSaving bytes).
inline size_t Pack(const uint8_t* img, size_t len, uint8_t* out) {
    if (len <= kMinSaving) {
        return 0;
    }
    const size_t room = len - kMinSaving;
    size_t i = 0, o = 0;
    while (i < len) {
        const size_t literal = NonZeroRun(img + i, len - i < kRunMax ? len - i : kRunMax);
        const size_t rest = len - i - literal;
        const size_t zeros = ZeroRun(img + i + literal, rest < kRunMax ? rest : kRunMax);
        const size_t size = 1 + (literal >= 15) + (zeros >= 15) + literal;
        if (size > room - o) {
            return 0;
        }
        out[o++] =
            static_cast<uint8_t>((literal < 15 ? literal : 15) << 4 | (zeros < 15 ? zeros : 15));
        if (literal >= 15) {
            out[o++] = static_cast<uint8_t>(literal - 15);
        }
        if (zeros >= 15) {
            out[o++] = static_cast<uint8_t>(zeros - 15);
        }
        CopyBytes(out + o, img + i, literal);
        o += literal;
        i += literal + zeros;
    }
    return o;
}

// The image of `dataLen` bytes whose stored form is `stored` (`size` bytes)
// into `out` (null: only whether it is one). False, with `out` undefined,
// when the stored form is neither the image nor its packed form.
inline bool Unpack(const uint8_t* stored, size_t size, size_t dataLen, uint8_t* out) {
    if (size == dataLen) {
        if (out) {
            std::memcpy(out, stored, dataLen);
        }
        return true;
    }
    if (size > dataLen || dataLen - size < kMinSaving) {
        return false;
    }
    if (out) {
        std::memset(out, 0, dataLen);
    }
    const uint8_t* const end = stored + size;
    size_t pos = 0;
    // Pack writes a run without bytes only at the start or after the
    // longest run of zeros.
    bool zerosMayGoOn = true;
    while (stored < end) {
        const uint8_t head = *stored++;
        size_t literal = head >> 4, zeros = head & 15;
        if (literal == 15) {
            if (stored == end) {
                return false;
            }
            literal += *stored++;
        }
        if (zeros == 15) {
            if (stored == end) {
                return false;
            }
            zeros += *stored++;
        }
        // Only the one form Pack writes: nothing empty, every run as long as
        // the image allows (a run of bytes without zeros after it ends the
        // image unless it is the longest).
        if (static_cast<size_t>(end - stored) < literal || dataLen - pos < literal + zeros ||
            (literal == 0 && (zeros == 0 || !zerosMayGoOn)) ||
            (zeros == 0 && literal < kRunMax && stored + literal != end) ||
            NonZeroRun(stored, literal) != literal) {
            return false;
        }
        if (out) {
            CopyBytes(out + pos, stored, literal);
        }
        stored += literal;
        pos += literal + zeros;
        zerosMayGoOn = zeros == kRunMax;
    }
    return pos == dataLen;
}

// The bytes of a field of a stored image: a pointer into `stored` when the
// image is stored as it is, else into `scratch` (room for `dataLen` bytes);
// null when the stored form is damaged or the field lies outside the image.
inline const uint8_t* StoredField(const uint8_t* stored, size_t size, size_t dataLen, size_t from,
                                  size_t width, uint8_t* scratch) {
    if (from > dataLen || width > dataLen - from) {
        return nullptr;
    }
    if (size == dataLen) {
        return stored + from;
    }
    return Unpack(stored, size, dataLen, scratch) ? scratch + from : nullptr;
}

}  // namespace qordb::codec
