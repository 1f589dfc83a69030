/*
 * Scrambles a buffer in place by rotating each byte by the digit value of the key character at its
 * position, cycling through the key. Encode and Decode rotate in opposite directions, so one
 * undoes the other under the same key. SetKey owns a zero-filled copy of the key, which Release
 * frees before every replacement and at destruction.
 */
#include "GenModules/QorUtils/ByteRotator.h"

#include <cstring>
#include <limits>
#include <new>

ByteRotator::ByteRotator() {
    SetKey(kByteRotatorKeyLength, kByteRotatorKey);
}

ByteRotator::~ByteRotator() {
    Release();
}

void ByteRotator::Release() {
    delete[] key_;
    key_ = nullptr;
    keyLength_ = 0;
}

int32_t ByteRotator::SetKey(int32_t length, const char* key) {
    Release();
    if (length < 0 || length > std::numeric_limits<int16_t>::max())
        return kBadLength;
    // The value-initialised array is all zeros, so positions after a shorter key stay 0, and
    // Rotate leaves their bytes alone.
    key_ = new (std::nothrow) char[static_cast<size_t>(length) + 1]();
    if (!key_)
        return kNoMemory;
    if (key)
        std::strncpy(key_, key, static_cast<size_t>(length));
    keyLength_ = static_cast<int16_t>(length);
    return 0;
}

void ByteRotator::Encode(int32_t count, void* buffer) const {
    Rotate(count, buffer, true);
}

void ByteRotator::Decode(int32_t count, void* buffer) const {
    Rotate(count, buffer, false);
}

void ByteRotator::Rotate(int32_t count, void* buffer, bool right) const {
    if (!key_ || keyLength_ <= 0 || !buffer)
        return;
    auto* bytes = static_cast<unsigned char*>(buffer);
    for (int32_t i = 0; i < count; ++i) {
        // The key character is read as a signed byte, as the stored format was made.
        int digit = static_cast<signed char>(key_[i % keyLength_]) - '0';
        if (digit <= 0)
            continue;
        // A digit of 8 gives shift 0 and is skipped, so a shift by 8 never happens. With key digit
        // 3, Encode turns 0x81 into 0x30 and Decode turns it back.
        unsigned shift = static_cast<unsigned>(digit) % 8;
        if (shift == 0)
            continue;
        unsigned b = bytes[i];
        b = right ? (b >> shift) | (b << (8 - shift)) : (b << shift) | (b >> (8 - shift));
        bytes[i] = static_cast<unsigned char>(b);
    }
}
