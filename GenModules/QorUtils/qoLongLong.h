// qoLongLong: an unsigned 64-bit quantity kept as two 32-bit words, for file
// and directory sizes. Every carry out of the top word, borrow below zero,
// negative signed operand and narrowing that would lose bits throws code 12
// (QorExceptBaseArg) instead of wrapping; a failed operation leaves the value
// unchanged.
#pragma once

#include <compare>
#include <cstdint>

class qoLongLong {
  public:
    qoLongLong() = default;
    qoLongLong(uint32_t low, uint32_t high) : low_(low), high_(high) {}
    qoLongLong(uint32_t v) : low_(v) {}
    // A negative value throws code 12 with [0, v].
    qoLongLong(int32_t v);

    qoLongLong& operator=(uint32_t v);
    // A negative value throws code 12 with [high, v].
    qoLongLong& operator=(int32_t v);

    uint32_t Low() const { return low_; }
    uint32_t High() const { return high_; }
    uint64_t ToUInt64() const { return (static_cast<uint64_t>(high_) << 32) | low_; }

    qoLongLong& operator+=(const qoLongLong& o);
    qoLongLong& operator-=(const qoLongLong& o);
    qoLongLong& operator+=(uint32_t n);
    qoLongLong& operator-=(uint32_t n);
    // A negative number subtracts (adds) its magnitude.
    qoLongLong& operator+=(int32_t n);
    qoLongLong& operator-=(int32_t n);

    // The low word when the high word is 0, else code 12 with [high].
    uint32_t ToULong() const;
    // The low word when it fits a signed 32-bit number, else code 12 with [high, low].
    int32_t ToLong() const;

    friend bool operator==(const qoLongLong& a, const qoLongLong& b) = default;
    friend std::strong_ordering operator<=>(const qoLongLong& a, const qoLongLong& b) {
        if (a.high_ != b.high_)
            return a.high_ <=> b.high_;
        return a.low_ <=> b.low_;
    }
    // A value with a non-zero high word is above every 32-bit number.
    friend bool operator==(const qoLongLong& a, uint32_t n) { return a.high_ == 0 && a.low_ == n; }
    friend std::strong_ordering operator<=>(const qoLongLong& a, uint32_t n) {
        if (a.high_ != 0)
            return std::strong_ordering::greater;
        return a.low_ <=> n;
    }
    // Literals such as 7 compare as 32-bit numbers; a negative one is below every value.
    friend bool operator==(const qoLongLong& a, int32_t n) {
        return n >= 0 && a == static_cast<uint32_t>(n);
    }
    friend std::strong_ordering operator<=>(const qoLongLong& a, int32_t n) {
        if (n < 0)
            return std::strong_ordering::greater;
        return a <=> static_cast<uint32_t>(n);
    }

  private:
    // The word limits the checks are written against.
    static constexpr uint32_t kMin = 0;
    static constexpr uint32_t kMax = UINT32_MAX;

    uint32_t low_ = 0;
    uint32_t high_ = 0;
};

qoLongLong operator+(qoLongLong a, const qoLongLong& b);
qoLongLong operator-(qoLongLong a, const qoLongLong& b);
qoLongLong operator+(qoLongLong a, uint32_t n);
qoLongLong operator-(qoLongLong a, uint32_t n);
qoLongLong operator+(qoLongLong a, int32_t n);
qoLongLong operator-(qoLongLong a, int32_t n);
