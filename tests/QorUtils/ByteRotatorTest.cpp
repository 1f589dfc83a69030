/*
 * Tests ByteRotator, which rotates each byte right by the digit of the key character at the same
 * position, with the key repeating over the text. The digit is the character minus '0', taken
 * modulo 8, so 9 and 'a' act as 1, 8 and 0 change nothing, and bytes 0x00 and 0xFF never change.
 * The cases cover a key set through SetKey, its length limits, the built-in key a default rotator
 * uses, and Decode undoing Encode.
 */
#include "GenModules/QorUtils/ByteRotator.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Encode works in place, so the copy taken by value is scrambled and returned.
std::string Encoded(ByteRotator& r, std::string bytes) {
    r.Encode(static_cast<int32_t>(bytes.size()), bytes.data());
    return bytes;
}

TEST(ByteRotatorTest, RotatesRightByKeyDigit) {
    struct Case {
        const char* key;
        std::string in;
        std::string out;
    } cases[] = {
        {"1", "\x01", "\x80"},
        {"1", "\x41", "\xA0"},
        {"3", "\x01", "\x20"},
        {"7", "\x81", "\x03"},
        {"8", "\x41\x42", "\x41\x42"},           // a full turn changes nothing
        {"9", "\x41", "\xA0"},                   // 9 acts as 1
        {"0", "\x41", "\x41"},                   // digit 0
        {"a", "\x41", "\xA0"},                   // 'a' - '0' = 49: a turn of 1
        {"12", "\x01\x01\x01", "\x80\x40\x80"},  // the key wraps
        {"1", std::string("\0\xFF", 2), std::string("\0\xFF", 2)},
    };
    for (const Case& c : cases) {
        ByteRotator r;
        ASSERT_EQ(r.SetKey(static_cast<int32_t>(std::char_traits<char>::length(c.key)), c.key), 0);
        EXPECT_EQ(Encoded(r, c.in), c.out) << c.key;
    }
}

TEST(ByteRotatorTest, KeyCharactersBelowZeroDigitLeaveBytes) {
    ByteRotator r;
    // ' ' and a negative byte read as signed give digits below 1.
    ASSERT_EQ(r.SetKey(2, " \xB1"), 0);
    EXPECT_EQ(Encoded(r, "AB"), "AB");
}

TEST(ByteRotatorTest, KeyLongerThanItsTextLeavesTheRestAlone) {
    ByteRotator r;
    // With a key length of 4 the pattern repeats every four bytes, and only positions 0 and 4 take
    // the digit 1.
    ASSERT_EQ(r.SetKey(4, "1"), 0);
    EXPECT_EQ(Encoded(r, "\x01\x01\x01\x01\x01"), "\x80\x01\x01\x01\x80");
}

TEST(ByteRotatorTest, NoKeyChangesNothing) {
    struct Case {
        int32_t length;
        int32_t result;
    } cases[] = {{0, 0}, {-1, ByteRotator::kBadLength}, {40000, ByteRotator::kBadLength}};
    // A zero length is accepted, while -1 and 40000 return kBadLength. Either way the rotator is
    // left with no key, not even the built-in one, so Encode changes nothing.
    for (const Case& c : cases) {
        ByteRotator r;
        EXPECT_EQ(r.SetKey(c.length, "12345678"), c.result) << c.length;
        EXPECT_EQ(Encoded(r, "ABC"), "ABC") << c.length;
    }
    ByteRotator r;
    std::string text = "ABC";
    // A zero or negative length touches no byte.
    r.Encode(0, text.data());
    r.Encode(-1, text.data());
    EXPECT_EQ(text, "ABC");
}

// The user table holds texts scrambled with the built-in key: this pins its value.
TEST(ByteRotatorTest, BuiltInKeyGivesTheStoredForm) {
    ByteRotator r;
    EXPECT_EQ(Encoded(r, "ADMIN123"), "\x0A\x11\xA6\xA4\x9C\x26\xC8\x33");
}

TEST(ByteRotatorTest, DecodeRestoresEveryByteAtEveryKeyPosition) {
    ByteRotator r;
    // Each byte value repeated once per key position.
    std::string text;
    for (int b = 0; b < 256; ++b)
        text.append(kByteRotatorKeyLength, static_cast<char>(b));
    std::string scrambled = Encoded(r, text);
    // At least one byte must change, so the built-in key is not all zero turns.
    EXPECT_NE(scrambled, text);
    // Rotation only moves bits, so zero bytes stay zero and no other byte becomes zero.
    for (size_t i = 0; i < text.size(); ++i)
        EXPECT_EQ(scrambled[i] == '\0', text[i] == '\0') << i;
    r.Decode(static_cast<int32_t>(scrambled.size()), scrambled.data());
    EXPECT_EQ(scrambled, text);
}

}  // namespace
