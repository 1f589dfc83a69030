// Terminal text taken whole or not at all: the command-line arguments of the
// repair programs.
#include <gtest/gtest.h>

#include <string>

#include "Platform/Console.h"

namespace {

TEST(TerminalTextTest, WholeOnlyWhenEveryCharacterHasAPlaceInCodePage1250) {
    struct Case {
        std::string utf8;
        bool whole;
        std::string out;
    } cases[] = {
        {"-seDARNOK", true, "-seDARNOK"},
        {"", true, ""},
        {"\xc5\x90r\xc3\xa1 \xe2\x82\xac?", true, "\xd5r\xe1 \x80?"},  // "Őrá €?"
        {"-\xff", false, "-\\xFF"},
        {"a\xc3", false, "a\\xC3"},                  // cut short
        {"\xc3\x28", false, "\\xC3("},               // no continuation byte
        {"\xc0\xaf", false, "\\xC0\\xAF"},           // overlong "/"
        {"\xed\xa0\x80", false, "\\xED\\xA0\\x80"},  // a surrogate
        {"\xe4\xb8\xad"
         "x",
         false, "\\xE4\\xB8\\xADx"},                 // a character code page 1250 lacks
        {"\xef\xbf\xbd", false, "\\xEF\\xBF\\xBD"},  // U+FFFD itself
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(platform::FromTerminalExact(c.utf8, out), c.whole) << c.out;
        EXPECT_EQ(out, c.out);
    }
}

}  // namespace
