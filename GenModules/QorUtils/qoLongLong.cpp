/*
 * Implements checked arithmetic for qoLongLong, a value held in a high and a low 32-bit word.
 * Every overflow, underflow, negative input or value too large for a narrower result throws
 * QorExceptBaseArg with code 12 through Throw12, carrying the words involved as arguments. Signed
 * operands become additions or subtractions of their magnitude, and the free operators work on a
 * copy of their left operand.
 */
#include "GenModules/QorUtils/qoLongLong.h"

#include "GenModules/QorUtils/QorExcept.h"

namespace {

[[noreturn]] void Throw12(const ExceptLocation& where, const StrVector& args) {
    throw QorExceptBaseArg(12, where, args, nullptr);
}

// The magnitude of a negative 32-bit number, INT32_MIN included.
uint32_t Magnitude(int32_t n) {
    // Negating in unsigned arithmetic avoids the overflow of -n: -5 gives 5, and INT32_MIN gives
    // 2147483648, which no int32_t can hold.
    return 0u - static_cast<uint32_t>(n);
}

}  // namespace

qoLongLong::qoLongLong(int32_t v) {
    // Negative values are rejected, with 0 and the value as the error arguments.
    if (v < 0)
        Throw12(QOR_HERE, StrVector() << 0u << v);
    low_ = static_cast<uint32_t>(v);
}

qoLongLong& qoLongLong::operator=(uint32_t v) {
    low_ = v;
    high_ = 0;
    return *this;
}

qoLongLong& qoLongLong::operator=(int32_t v) {
    if (v < 0)
        Throw12(QOR_HERE, StrVector() << high_ << v);
    return *this = static_cast<uint32_t>(v);
}

// The arithmetic works on copies of the words and stores them only when the
// operation succeeds; the error arguments are the words as the steps see them.
qoLongLong& qoLongLong::operator+=(const qoLongLong& o) {
    // The high words are checked first: if their sum would pass kMax the operation throws before
    // anything is stored.
    if (kMax - high_ < o.high_)
        Throw12(QOR_HERE, StrVector() << high_ << o.high_);
    uint32_t high = high_ + o.high_;
    uint32_t low;
    // When the low words would pass kMax, the carry goes into the high word: with low_ = kMax - 1
    // and o.low_ = 3 the new low word is 3 - 1 - 1 = 1 and the high word grows by one.
    if (kMax - low_ >= o.low_) {
        low = low_ + o.low_;
    } else {
        // A carry into a high word already at kMax cannot be stored, so it throws.
        if (high == kMax)
            Throw12(QOR_HERE, StrVector() << high << o.high_);
        ++high;
        low = o.low_ - (kMax - low_) - 1;
    }
    low_ = low;
    high_ = high;
    return *this;
}

qoLongLong& qoLongLong::operator-=(const qoLongLong& o) {
    // This mirrors addition: the high difference must not go below kMin, and a borrow from a high
    // word at kMin throws.
    if (high_ - kMin < o.high_)
        Throw12(QOR_HERE, StrVector() << high_ << o.high_);
    uint32_t high = high_ - o.high_;
    uint32_t low;
    if (low_ - kMin >= o.low_) {
        low = low_ - o.low_;
    } else {
        if (high == kMin)
            Throw12(QOR_HERE, StrVector() << high << o.high_);
        --high;
        // The low word wraps from the top: with low_ = kMin + 1 and o.low_ = 3 it becomes kMax + 1
        // - 3 + 1 = kMax - 1.
        low = kMax + (low_ - kMin) - o.low_ + 1;
    }
    low_ = low;
    high_ = high;
    return *this;
}

qoLongLong& qoLongLong::operator+=(uint32_t n) {
    // These word-size forms update the members in place; the throw on a high word at its limit
    // comes before any store, so low_ stays unchanged.
    if (kMax - low_ >= n) {
        low_ += n;
    } else {
        if (high_ == kMax)
            Throw12(QOR_HERE, StrVector() << high_ << n);
        ++high_;
        low_ = n - (kMax - low_) - 1;
    }
    return *this;
}

qoLongLong& qoLongLong::operator-=(uint32_t n) {
    if (low_ - kMin >= n) {
        low_ -= n;
    } else {
        if (high_ == kMin)
            Throw12(QOR_HERE, StrVector() << high_ << n);
        --high_;
        low_ = kMax + (low_ - kMin) - n + 1;
    }
    return *this;
}

qoLongLong& qoLongLong::operator+=(int32_t n) {
    // A negative operand flips the operation: adding -5 subtracts 5.
    return n < 0 ? *this -= Magnitude(n) : *this += static_cast<uint32_t>(n);
}

qoLongLong& qoLongLong::operator-=(int32_t n) {
    return n < 0 ? *this += Magnitude(n) : *this -= static_cast<uint32_t>(n);
}

uint32_t qoLongLong::ToULong() const {
    if (high_ != 0)
        Throw12(QOR_HERE, StrVector() << high_);
    return low_;
}

int32_t qoLongLong::ToLong() const {
    // A value with any high bits, or a low word above INT32_MAX such as 0x80000000, throws instead
    // of turning negative.
    if (high_ != 0 || low_ > static_cast<uint32_t>(INT32_MAX))
        Throw12(QOR_HERE, StrVector() << high_ << low_);
    return static_cast<int32_t>(low_);
}

qoLongLong operator+(qoLongLong a, const qoLongLong& b) {
    // a is taken by value, so the caller's left operand is never changed, even when the operation
    // throws.
    return a += b;
}
qoLongLong operator-(qoLongLong a, const qoLongLong& b) {
    return a -= b;
}
qoLongLong operator+(qoLongLong a, uint32_t n) {
    return a += n;
}
qoLongLong operator-(qoLongLong a, uint32_t n) {
    return a -= n;
}
qoLongLong operator+(qoLongLong a, int32_t n) {
    return a += n;
}
qoLongLong operator-(qoLongLong a, int32_t n) {
    return a -= n;
}
