// The reversible scrambler of the user names and passwords kept in the system
// database's user table: byte i is rotated by the key digit at position
// i modulo the key length.
//
// This is obfuscation, not protection: anyone holding a program can reverse
// it. It stays because it is the stored format of the user table, which the
// client programs and the database engine read and write alike.
//
// Self-contained (standard library only) so that the client library and the
// database engine's library link the one definition below.
#pragma once

#include <cstdint>

// The built-in key. The stored user table depends on this exact value, so it
// is defined once, here, and not read from a setting: every program and the
// engine must scramble alike.
inline constexpr char kByteRotatorKey[] = "52917364";
inline constexpr int32_t kByteRotatorKeyLength = 8;
static_assert(sizeof kByteRotatorKey == kByteRotatorKeyLength + 1);

class ByteRotator {
  public:
    // Result of SetKey when memory for the key cannot be reserved.
    static constexpr int32_t kNoMemory = 10016;
    // Result of SetKey for a negative length or one beyond the 16-bit key length.
    static constexpr int32_t kBadLength = 13;

    // A scrambler on the built-in key.
    ByteRotator();
    ~ByteRotator();
    ByteRotator(const ByteRotator&) = delete;
    ByteRotator& operator=(const ByteRotator&) = delete;

    // Replaces the key by `length` positions holding up to `length` characters
    // of `key` (the copy stops at its terminator; later positions hold 0 and
    // leave their bytes alone). A length of 0 keeps no key and succeeds; a
    // negative or over-long length keeps no key and returns kBadLength.
    int32_t SetKey(int32_t length, const char* key);

    // Rotates each of the `count` bytes right (Encode) or left (Decode) by its
    // key digit modulo 8; a digit of 0 or less, or no key, leaves bytes as they
    // are. Terminators are not looked at. Zero stays zero, non-zero stays non-zero.
    void Encode(int32_t count, void* buffer) const;
    void Decode(int32_t count, void* buffer) const;

  private:
    void Rotate(int32_t count, void* buffer, bool right) const;
    void Release();

    char* key_ = nullptr;  // keyLength_ + 1 bytes, or none
    int16_t keyLength_ = 0;
};
