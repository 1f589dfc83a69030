/*
 * Checks that IsSafeName refuses names that would leave their directory: empty names, "..", path
 * separators, NUL and other control bytes, and names longer than maxLen. Names with "." or high
 * CP1250 bytes pass, and with maxLen 31 a name of 31 characters passes while 32 fail.
 */
#include <gtest/gtest.h>

#include <string>

#include "Platform/NameCheck.h"

namespace {

struct NameCase {
    std::string name;
    size_t maxLen;
    bool safe;
};

TEST(NameCheck, RefusesNamesThatLeaveTheirDirectory) {
    const NameCase cases[] = {
        {"SHOP", 0, true},
        {"\xC1ruk Adat", 0, true},  // accented CP1250 letters and blanks pass
        {".", 0, true},
        {"a.b", 0, true},
        {"", 0, false},
        {"..", 0, false},
        {"a..b", 0, false},
        {"../etc", 0, false},
        {"dir/name", 0, false},
        {"dir\\name", 0, false},
        {std::string("a\0b", 3), 0, false},
        {"tab\tname", 0, false},
        {"del\x7f", 0, false},
        {std::string(31, 'x'), 31, true},
        {std::string(32, 'x'), 31, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::IsSafeName(c.name, c.maxLen), c.safe) << '"' << c.name << '"';
    }
}

}  // namespace
